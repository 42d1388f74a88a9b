/*
 * Turns a CD's track start addresses into a MusicBrainz TOC and disc id, builds the lookup and
 * attach URLs, parses the JSON web-service reply into releases, and fetches and stores front
 * covers. MusicBrainzClient::get spaces its requests at least kMinIntervalMs apart, using
 * lastRequestMs_, which every request shares. On a 503 it retries once when Retry-After asks for a
 * short enough wait. lookup resets releases_, message_ and discId_, calls get, and turns the
 * status and the parsed reply into an outcome plus a message for the user; fetchFrontCover goes
 * through the same pacing.
 */
#include "cddb/musicbrainz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "i18n/text_table.h"
#include "net/json_value.h"
#include "net/sha1.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {

MusicBrainzToc musicBrainzToc(int firstTrack, const std::vector<std::int32_t>& startLbas,
                              const std::vector<bool>& dataTracks, std::int32_t leadOutLba) {
    MusicBrainzToc toc;
    // Without tracks, or with a data flag list of a different length, the TOC stays empty.
    if (startLbas.empty() || dataTracks.size() != startLbas.size()) {
        return toc;
    }
    std::size_t count = startLbas.size();
    // The 150 added here and to each offset shifts LBAs to sector addresses that include the
    // two-second lead-in.
    std::int32_t leadOut = leadOutLba + 150;
    const bool anyAudio =
        std::find(dataTracks.begin(), dataTracks.end(), false) != dataTracks.end();
    // For a disc of audio tracks followed by a final data track, that track is dropped, and the
    // lead-out moves to 11400 sectors before its start. Example: a data track at LBA 200000 gives
    // a lead-out of 200150 - 11400 = 188750.
    if (count > 1 && dataTracks.back() && anyAudio && !dataTracks.front()) {
        leadOut = startLbas.back() + 150 - 11400;
        --count;
    }
    toc.first = firstTrack;
    toc.last = firstTrack + static_cast<int>(count) - 1;
    toc.leadOut = leadOut;
    for (std::size_t i = 0; i < count; ++i) {
        toc.offsets.push_back(startLbas[i] + 150);
    }
    return toc;
}

std::string musicBrainzDiscId(const MusicBrainzToc& toc) {
    if (!toc.valid()) {
        return {};
    }
    char hex[16];
    std::string text;
    // The hashed text is first and last as two hex digits each, the lead-out as eight, then eight
    // hex digits for each of tracks 1 to 99, with 0 for tracks outside first..last. That makes 804
    // characters in all.
    std::snprintf(hex, sizeof hex, "%02X%02X%08X", static_cast<unsigned>(toc.first),
                  static_cast<unsigned>(toc.last), static_cast<unsigned>(toc.leadOut));
    text += hex;
    for (int track = 1; track <= 99; ++track) {
        std::uint32_t offset = 0;
        if (track >= toc.first && track <= toc.last) {
            offset = static_cast<std::uint32_t>(
                toc.offsets[static_cast<std::size_t>(track - toc.first)]);
        }
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(offset));
        text += hex;
    }
    const auto digest = sha1(text);
    std::string id =
        base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    // Base64's '+', '/' and '=' become '.', '_' and '-', so the id can stand in a URL path
    // unescaped.
    for (char& c : id) {
        c = c == '+' ? '.' : c == '/' ? '_' : c == '=' ? '-' : c;
    }
    return id;
}

std::string musicBrainzTocText(const MusicBrainzToc& toc) {
    // The TOC in decimal joined by '+': first, last, lead-out, then each offset, for example
    // "1+2+40000+150+20000".
    std::string text = std::to_string(toc.first) + "+" + std::to_string(toc.last) + "+" +
                       std::to_string(toc.leadOut);
    for (std::int32_t offset : toc.offsets) {
        text += "+" + std::to_string(offset);
    }
    return text;
}

namespace {

std::string trimmedServer(std::string server) {
    // Trailing slashes are removed so that the appended path does not start with "//". An empty
    // setting falls back to the default server.
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    return server.empty() ? std::string(kMusicBrainzDefaultServer) : server;
}

}  // namespace

std::string musicBrainzAttachUrl(const std::string& server, const MusicBrainzToc& toc) {
    return trimmedServer(server) + "/cdtoc/attach?id=" + musicBrainzDiscId(toc) +
           "&tracks=" + std::to_string(toc.last) + "&toc=" + musicBrainzTocText(toc);
}

std::string musicBrainzLookupUrl(const std::string& server, const MusicBrainzToc& toc) {
    return trimmedServer(server) + "/ws/2/discid/" + musicBrainzDiscId(toc) +
           "?toc=" + musicBrainzTocText(toc) +
           "&inc=recordings+artist-credits+isrcs+release-groups+labels&cdstubs=no&fmt=json";
}

std::string musicBrainzUserAgent(const std::string& contact) {
    std::string agent = std::string("platterscoop/") + PS_VERSION;
    std::string clean;
    for (char c : contact) {
        // Control characters, DEL and parentheses are removed from the contact so that it cannot
        // close the agent's parenthesised comment. For example, "me (at) x" becomes "me at x".
        // Bytes of 0x80 and above are kept.
        if (static_cast<unsigned char>(c) >= 0x20 && c != '(' && c != ')' && c != 0x7F) {
            clean += c;
        }
    }
    if (!clean.empty()) {
        agent += " ( " + clean + " )";
    }
    return agent;
}

namespace {

std::string artistCredit(const JsonValue& owner, std::string* firstArtistId = nullptr) {
    std::string text;
    // Each credit adds its name and its join phrase, so "A" with " & " followed by "B" gives "A &
    // B". The artist id is taken from the first credit whose artist has a non-empty id.
    for (const JsonValue& credit : owner.array("artist-credit")) {
        text += credit.string("name") + credit.string("joinphrase");
        if (firstArtistId != nullptr && firstArtistId->empty()) {
            if (const JsonValue* artist = credit.find("artist")) {
                *firstArtistId = artist->string("id");
            }
        }
    }
    return text;
}

bool holdsDisc(const JsonValue& medium, const std::string& discId) {
    const std::vector<JsonValue>& discs = medium.array("discs");
    return std::any_of(discs.begin(), discs.end(),
                       [&](const JsonValue& disc) { return disc.string("id") == discId; });
}

MusicBrainzRelease releaseOf(const JsonValue& release, const JsonValue& medium, int media) {
    MusicBrainzRelease r;
    r.id = release.string("id");
    r.title = release.string("title");
    r.artist = artistCredit(release, &r.artistId);
    r.date = release.string("date");
    r.country = release.string("country");
    r.barcode = release.string("barcode");
    if (const JsonValue* group = release.find("release-group")) {
        r.releaseGroupId = group->string("id");
    }
    // The label and the catalog number are each taken from the first label-info entry that has
    // one, so they can come from different entries.
    for (const JsonValue& info : release.array("label-info")) {
        if (const JsonValue* label = info.find("label"); label != nullptr && r.label.empty()) {
            r.label = label->string("name");
        }
        if (r.catalogNumber.empty()) {
            r.catalogNumber = info.string("catalog-number");
        }
    }
    if (const JsonValue* art = release.find("cover-art-archive")) {
        r.frontArt = art->flag("front");
    }
    // A medium without a position counts as medium 1.
    r.medium = static_cast<int>(medium.integer("position", 1));
    r.media = media;
    for (const JsonValue& track : medium.array("tracks")) {
        MusicBrainzTrack t;
        t.title = track.string("title");
        t.trackId = track.string("id");
        t.artist = artistCredit(track);
        // The recording fills in a title or artist the track lacks. Only its first ISRC is kept,
        // and only when that ISRC is a string.
        if (const JsonValue* recording = track.find("recording")) {
            t.recordingId = recording->string("id");
            if (t.title.empty()) {
                t.title = recording->string("title");
            }
            if (t.artist.empty()) {
                t.artist = artistCredit(*recording);
            }
            const std::vector<JsonValue>& isrcs = recording->array("isrcs");
            if (!isrcs.empty() && isrcs.front().type == JsonValue::Type::String) {
                t.isrc = isrcs.front().text;
            }
        }
        r.tracks.push_back(std::move(t));
    }
    return r;
}

}  // namespace

MusicBrainzReply parseMusicBrainzReply(std::string_view body, const std::string& discId,
                                       int trackCount) {
    MusicBrainzReply reply;
    JsonParseResult parsed = parseJson(body);
    if (!parsed.value) {
        reply.error = parsed.error;
        return reply;
    }
    const JsonValue& root = *parsed.value;
    if (root.type != JsonValue::Type::Object) {
        reply.error = "not an object";
        return reply;
    }
    reply.readable = true;
    // A reply with no "releases" key but with tracks is read as a CD stub.
    if (root.find("releases") == nullptr && !root.array("tracks").empty()) {
        // A CD stub: names someone typed in, without a release.
        MusicBrainzRelease stub;
        stub.title = root.string("title");
        stub.artist = root.string("artist");
        stub.barcode = root.string("barcode");
        stub.medium = stub.media = 1;
        for (const JsonValue& track : root.array("tracks")) {
            stub.tracks.push_back({track.string("title"), track.string("artist"), {}, {}, {}});
        }
        // The stub is offered only when its track count matches the disc's; otherwise the reply is
        // readable but holds no release.
        if (static_cast<int>(stub.tracks.size()) == trackCount) {
            reply.releases.push_back(std::move(stub));
        }
        return reply;
    }
    for (const JsonValue& release : root.array("releases")) {
        if (reply.releases.size() >= MusicBrainzClient::kMaxReleases) {
            break;
        }
        const std::vector<JsonValue>& media = release.array("media");
        const JsonValue* chosen = nullptr;
        // A medium whose disc list holds this disc id is preferred. Failing that, the first medium
        // with the disc's track count is used, and a release with neither is skipped.
        for (const JsonValue& medium : media) {
            if (holdsDisc(medium, discId)) {
                chosen = &medium;
                break;
            }
        }
        for (const JsonValue& medium : media) {
            if (chosen == nullptr &&
                static_cast<int>(medium.array("tracks").size()) == trackCount) {
                chosen = &medium;
            }
        }
        if (chosen != nullptr) {
            reply.releases.push_back(releaseOf(release, *chosen, static_cast<int>(media.size())));
        }
    }
    return reply;
}

std::string storeCoverPicture(FileSystem& fileSystem, const std::string& directory,
                              const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    // A PNG signature selects ".png"; every other picture is saved as ".jpg".
    const bool png = bytes.rfind("\x89PNG", 0) == 0;
    std::string path;
    std::FILE* file =
        fileSystem.createUniqueFile(directory, "cover-", png ? ".png" : ".jpg", 0644, path);
    if (file == nullptr) {
        return {};
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                         fileSystem.syncFile(file);
    const bool closed = std::fclose(file) == 0;
    // A picture that was not fully written, synced and closed is removed, and an empty path is
    // returned.
    if (!written || !closed) {
        fileSystem.removeFile(path);
        return {};
    }
    return path;
}

MusicBrainzClient::MusicBrainzClient(const Settings& settings, NetworkService& network,
                                     Clock& clock, const TextTable& texts)
    : settings_(settings), network_(network), clock_(clock), texts_(texts) {}

HttpResponse MusicBrainzClient::get(const std::string& url, const std::string& accept,
                                    bool withContact, const Hooks& hooks) {
    HttpRequest request;
    request.kind = HttpKind::Get;
    request.url = url;
    request.agent = musicBrainzUserAgent(withContact ? settings_.E_MailAdress : std::string());
    request.extraHeaders = {"Accept: " + accept};
    if (settings_.UseProxy && !settings_.ProxyServer.empty()) {
        request.proxy = settings_.ProxyServer;
        // A proxy without a port uses port 80.
        request.proxyPort = settings_.ProxyPort.empty() ? "80" : settings_.ProxyPort;
        request.proxyUsername = settings_.ProxyUsername;
        request.proxyPassword = settings_.ProxyPassword;
    }
    lastRequestHeader_ = httpRequestHeader(request, httpTarget(request, url));
    for (int attempt = 0;; ++attempt) {
        // Waits until kMinIntervalMs have passed since the previous request. Every 20 ms it checks
        // for an abort and pumps, so the caller stays responsive.
        if (lastRequestMs_ >= 0) {
            while (clock_.nowMs() - lastRequestMs_ < kMinIntervalMs) {
                if (hooks.aborted && hooks.aborted()) {
                    HttpResponse aborted;
                    aborted.statusCode = kHttpLocalFailure;
                    aborted.localFailure = true;
                    aborted.reasonPhrase = kHttpAborted;
                    return aborted;
                }
                if (hooks.pump) {
                    hooks.pump();
                }
                clock_.sleepMs(20);
            }
        }
        lastRequestMs_ = clock_.nowMs();
        HttpClient client(network_, clock_);
        HttpResponse response = client.request(request, {hooks.pump, hooks.aborted, {}, {}});
        // Only the first 503 leads to a retry; every other response, and a second 503, is returned
        // as it is.
        if (response.statusCode != 503 || attempt > 0) {
            return response;
        }
        long long retryMs = -1;
        for (const std::string& line : response.headers) {
            // The header name is compared in lower case, and its value is read as whole seconds. A
            // line without anything after the colon is passed over.
            std::string name = line.substr(0, line.find(':'));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "retry-after" && line.size() > name.size() + 1) {
                retryMs = std::atoll(line.c_str() + name.size() + 1) * 1000;
            }
        }
        if (retryMs < 0 || retryMs > kMaxRetryWaitMs) {
            return response;
        }
        // Moves the last request time so that the pacing loop waits exactly retryMs. For example,
        // "Retry-After: 2" gives a wait until now + 2000 ms.
        lastRequestMs_ = clock_.nowMs() + retryMs - kMinIntervalMs;
    }
}

MusicBrainzOutcome MusicBrainzClient::lookup(const MusicBrainzToc& toc, const Hooks& hooks) {
    releases_.clear();
    message_.clear();
    discId_ = musicBrainzDiscId(toc);
    // An empty id means the TOC was not valid, so there is nothing to look up.
    if (discId_.empty()) {
        message_ = texts_.format("MbFailedNames", std::string(texts_.text("MbNoAudioNames")));
        return MusicBrainzOutcome::Error;
    }
    const std::string server = settings_.MusicBrainzServer.empty() ? kMusicBrainzDefaultServer
                                                                   : settings_.MusicBrainzServer;
    // A failure names the server, so that a mistyped setting is told from a service that
    // is down.
    const std::string address = "\n" + texts_.format("AddressCDDB", server);
    const HttpResponse response =
        get(musicBrainzLookupUrl(server, toc), "application/json", true, hooks);
    if (response.localFailure && response.reasonPhrase == kHttpAborted) {
        return MusicBrainzOutcome::Aborted;
    }
    // A real 404 means the disc is unknown. The message carries the attach URL so the user can add
    // the disc.
    if (response.statusCode == 404 && !response.localFailure) {
        message_ = texts_.format("MbNotFoundNames", musicBrainzAttachUrl(server, toc));
        return MusicBrainzOutcome::NotFound;
    }
    // Reached only when the single retry also got a 503.
    if (response.statusCode == 503) {
        message_ = std::string(texts_.text("MbBusyNames")) + address;
        return MusicBrainzOutcome::Error;
    }
    if (response.statusCode != 200) {
        const std::string reason = response.localFailure ? response.reasonPhrase
                                                         : std::to_string(response.statusCode) +
                                                               " " + response.reasonPhrase;
        message_ = texts_.format("MbFailedNames", reason) + address;
        return MusicBrainzOutcome::Error;
    }
    // The track count lets the parser pick the right medium and reject a stub of another length.
    const int trackCount = toc.last - toc.first + 1;
    MusicBrainzReply reply = parseMusicBrainzReply(response.body, discId_, trackCount);
    if (!reply.readable) {
        message_ = texts_.format("MbBadReplyNames", reply.error) + address;
        return MusicBrainzOutcome::Error;
    }
    releases_ = std::move(reply.releases);
    if (releases_.empty()) {
        message_ = texts_.format("MbNotFoundNames", musicBrainzAttachUrl(server, toc));
        return MusicBrainzOutcome::NotFound;
    }
    // Found and Multiple differ only by the number of releases kept, which is at most
    // kMaxReleases.
    return releases_.size() == 1 ? MusicBrainzOutcome::Found : MusicBrainzOutcome::Multiple;
}

std::string MusicBrainzClient::fetchFrontCover(const std::string& releaseId, const Hooks& hooks) {
    message_.clear();
    // The id may hold only hex digits and '-', so it goes into the URL path unescaped.
    const bool plainId = !releaseId.empty() &&
                         std::all_of(releaseId.begin(), releaseId.end(),
                                     [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
    if (!plainId) {
        message_ = texts_.format("CoverFailedNames", std::string(texts_.text("CoverNoIdNames")));
        return {};
    }
    // No contact is sent to the cover server. The returned body is the picture's bytes, or empty
    // with message_ set on failure.
    const HttpResponse response =
        get(coverArtServer_ + "/release/" + releaseId + "/front", "image/*", false, hooks);
    if (response.statusCode != 200 || response.body.empty()) {
        message_ = texts_.format("CoverFailedNames", response.localFailure
                                                         ? response.reasonPhrase
                                                         : std::to_string(response.statusCode) +
                                                               " " + response.reasonPhrase) +
                   "\n" + texts_.format("AddressCDDB", coverArtServer_);
        return {};
    }
    return response.body;
}

}  // namespace ps
