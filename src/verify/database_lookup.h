#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "verify/accuraterip.h"
#include "verify/ctdb.h"
#include "verify/disc_toc.h"

namespace ps {

class Clock;
class NetworkService;

// One answer of a database server: its HTTP status (0 when none came) and body; the
// reason phrase of the status, or why no answer came (the name not resolved, the
// connection refused).
struct DatabaseAnswer {
    int status = 0;
    std::string body;
    std::string reason;
};

// Fetches a database reply. The program's realisation goes through the HTTP client; tests
// give their own.
class DatabaseFetcher {
  public:
    virtual ~DatabaseFetcher() = default;
    virtual DatabaseAnswer fetch(const std::string& url) = 0;
};

class HttpDatabaseFetcher final : public DatabaseFetcher {
  public:
    HttpDatabaseFetcher(NetworkService& network, Clock& clock, std::function<void()> pump = {},
                        std::function<bool()> aborted = {});
    DatabaseAnswer fetch(const std::string& url) override;

  private:
    NetworkService& network_;
    Clock& clock_;
    std::function<void()> pump_;
    std::function<bool()> aborted_;
};

enum class LookupStatus { Found, NotInDatabase, Unavailable };

struct AccurateRipLookup {
    LookupStatus status = LookupStatus::Unavailable;
    std::vector<AccurateRipChunk> chunks;
    // Why the database could not be asked, with the address tried; empty otherwise.
    std::string problem;
};

struct CtdbLookup {
    LookupStatus status = LookupStatus::Unavailable;
    std::vector<CtdbEntry> entries;
};

// The look-ups of a disc, each asked once per disc and server and kept.
class DatabaseLookup {
  public:
    explicit DatabaseLookup(DatabaseFetcher& fetcher) : fetcher_(fetcher) {}
    AccurateRipLookup accurateRip(const std::string& server, const DiscToc& toc);
    CtdbLookup ctdb(const std::string& server, const DiscToc& toc);

  private:
    DatabaseFetcher& fetcher_;
    std::map<std::string, AccurateRipLookup> arCache_;
    std::map<std::string, CtdbLookup> ctdbCache_;
};

// Where a track's entry stands in an AccurateRip reply: its place among all tracks of the
// table of contents (a data track first takes slot 1).
std::size_t AccurateRipSlot(const DiscToc& toc, std::size_t audioIndex);

}  // namespace ps
