/*
 * Asks the verification databases over HTTP and remembers their answers. HttpDatabaseFetcher turns
 * an HTTP response into a DatabaseAnswer, reducing a purely local failure to status 0.
 * DatabaseLookup builds each URL, fetches it through any DatabaseFetcher, maps the status and body
 * to a lookup result, and caches that result by URL, so a disc asked twice of one server costs one
 * request. AccurateRipSlot maps an audio track to its entry in an AccurateRip reply.
 */
#include "verify/database_lookup.h"

#include "net/http_client.h"

namespace ps {

HttpDatabaseFetcher::HttpDatabaseFetcher(NetworkService& network, Clock& clock,
                                         std::function<void()> pump, std::function<bool()> aborted)
    : network_(network), clock_(clock), pump_(std::move(pump)), aborted_(std::move(aborted)) {}

DatabaseAnswer HttpDatabaseFetcher::fetch(const std::string& url) {
    HttpRequest request;
    request.kind = HttpKind::Get;
    request.url = url;
    request.agent = "Platterscoop/" PS_VERSION;
    HttpClient client(network_, clock_);
    // The pump and abort callbacks go along with the request; they are empty when the fetcher was
    // built without them.
    const HttpResponse response = client.request(request, {pump_, aborted_, {}, {}});
    DatabaseAnswer answer;
    // A local failure (no connection, timed out) carries no answer of the server.
    answer.status =
        response.statusCode == kHttpLocalFailure && !response.bodyBegun && response.headers.empty()
            ? 0
            : response.statusCode;
    answer.body = response.body;
    answer.reason = response.reasonPhrase;
    return answer;
}

// 404 gives NotInDatabase, and a readable 200 gives Found. A 200 that fails to parse stays
// Unavailable with a problem text. Status 0 reports the reason, or "no answer", and any other
// status reads like "HTTP 503 Service Unavailable from" followed by the URL.
AccurateRipLookup DatabaseLookup::accurateRip(const std::string& server, const DiscToc& toc) {
    const AccurateRipId id = AccurateRipIdOf(toc);
    const std::string url = id.url(server);
    if (const auto kept = arCache_.find(url); kept != arCache_.end()) {
        return kept->second;
    }
    AccurateRipLookup lookup;
    const DatabaseAnswer answer = fetcher_.fetch(url);
    if (answer.status == 404) {
        lookup.status = LookupStatus::NotInDatabase;
    } else if (answer.status == 200) {
        if (auto chunks = ParseAccurateRipReply(answer.body, id)) {
            lookup.status = LookupStatus::Found;
            lookup.chunks = std::move(*chunks);
        } else {
            lookup.problem = "unreadable reply from " + url;
        }
    } else if (answer.status == 0) {
        lookup.problem =
            (answer.reason.empty() ? std::string("no answer") : answer.reason) + ", asking " + url;
    } else {
        lookup.problem = "HTTP " + std::to_string(answer.status) +
                         (answer.reason.empty() ? "" : " " + answer.reason) + " from " + url;
    }
    // An unanswered request may succeed later; only answers are kept.
    if (answer.status != 0) {
        arCache_[url] = lookup;
    }
    return lookup;
}

// This follows the AccurateRip rules, except that a readable reply with no entries counts as
// NotInDatabase. An unreadable 200 or any other status leaves the lookup Unavailable with no
// problem text, and that result is cached like every answered request.
CtdbLookup DatabaseLookup::ctdb(const std::string& server, const DiscToc& toc) {
    const std::string url = CtdbLookupUrl(server, toc);
    if (const auto kept = ctdbCache_.find(url); kept != ctdbCache_.end()) {
        return kept->second;
    }
    CtdbLookup lookup;
    const DatabaseAnswer answer = fetcher_.fetch(url);
    if (answer.status == 404) {
        lookup.status = LookupStatus::NotInDatabase;
    } else if (answer.status == 200) {
        if (auto entries = ParseCtdbReply(answer.body)) {
            lookup.status = entries->empty() ? LookupStatus::NotInDatabase : LookupStatus::Found;
            lookup.entries = std::move(*entries);
        }
    }
    if (answer.status != 0) {
        ctdbCache_[url] = lookup;
    }
    return lookup;
}

// Audio tracks are counted up to `audioIndex`, and the answer is their 1-based place among all
// tracks. Example: a data track, then two audio tracks: audio track 1 takes slot 2. An index of 0,
// or one past the audio tracks, gives 0.
std::size_t AccurateRipSlot(const DiscToc& toc, std::size_t audioIndex) {
    std::size_t seen = 0;
    for (std::size_t k = 0; k < toc.tracks.size(); ++k) {
        if (!toc.tracks[k].data && ++seen == audioIndex) {
            // A data track after the audio does not shift the slots; one before does.
            return k + 1;
        }
    }
    return 0;
}

}  // namespace ps
