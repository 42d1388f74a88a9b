#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_entry.h"
#include "net/http_client.h"
#include "net/line_buffer.h"
#include "platform/net_socket.h"

namespace ps {

struct Settings;
class TextTable;
class Clock;
class FileSystem;

// The service's hosts and paths where the settings leave them open.
inline constexpr const char* kCddbDefaultHttpPath = "/~cddb/cddb.cgi";
inline constexpr const char* kCddbMainWebCgiUrl = "http://gnudb.org/cgi-bin/cddb.cgi";
inline constexpr const char* kCddbSubmitPath = "/~cddb/submit.cgi";
inline constexpr const char* kCddbHomepage = "https://gnudb.org/";
inline constexpr const char* kCddbClientName = "platterscoop";
inline constexpr const char* kCddbClientVersion = "1.61";
// The protocol level the client asks for: level 6 sends and answers in UTF-8, the lower
// levels in ISO-8859-1.
inline constexpr int kCddbProtocolLevel = 6;
// Holds the body of an HTTP answer while it is processed, in the program directory.
inline constexpr const char* kCddbAnswerFileName = "cddbanswer.txt";

// What a query needs of the disc (from the disc id's numbers).
struct CddbDisc {
    std::uint32_t discId = 0;
    int trackCount = 0;
    std::vector<std::int32_t> frameOffsets;
    std::int32_t lengthSeconds = 0;
};

struct CddbMatch {
    std::string category;
    std::string discId;
    std::string artist;
    std::string album;
};

struct CddbSite {
    // A new row's placeholders stand until the site's lines fill them.
    std::string host;
    std::string description = "0";
    std::string port = "1";
    std::string path = "[none]";
    std::string latitude = "3";
};

// The three rows shown before any list was fetched and after the list could not be had.
std::vector<CddbSite> defaultCddbSites();

enum class CddbOutcome {
    Exact,         // an entry was read
    Multiple,      // 210: matches to choose from (an entry follows a choice)
    Inexact,       // 211: likewise
    NotFound,      // 202
    InvalidId,     // 501
    Sites,         // the site list arrived
    DefaultSites,  // no list: the default rows stand in
    Submitted,     // the submission was answered
    Error,         // the message says why
    Aborted,
};

// What the dialog shows while the exchange runs. Texts of the server are UTF-8, decoded
// by the protocol level; texts of the text table are in its character set.
class CddbDialogView {
  public:
    virtual ~CddbDialogView() = default;
    virtual void status(const std::string&) {}
    virtual void label(const std::string&) {}
    virtual void caption(const std::string&) {}
    virtual void animation(bool /*running*/) {}
    virtual void log(const std::string&) {}
};

// The query "cddb query ..." line's numbers as cddbp and as HTTP write them.
std::string cddbQueryLine(const CddbDisc& disc);
std::string cddbHttpQueryForm(const CddbDisc& disc, const Settings& settings);
// The URL of a request: the query and read CGI, or the main web CGI for "[none]".
std::string cddbQueryUrl(const Settings& settings);
// `server` ("host[:port]", plain HTTP, or with its scheme, "https://host") and `path`.
std::string cddbServerUrl(const std::string& server, const std::string& path);

// Whether an entry is a warning dressed as names: titles that tell the user to update,
// download or get in touch, or offsets and a length that contradict the disc's own.
bool cddbEntryIsWarning(const CddbEntry& entry, const CddbDisc& disc);

// The CDDB dialog's exchange with a server, over cddbp or HTTP as the settings choose.
// Each call runs until the dialog has something to show (an entry, a match list, an
// answer or a failure), calling `pump` all along so windows stay alive, and ends early
// when `aborted` turns true. Every stage waits at most kLineTimeoutMs for a complete
// line, and each stage (the greeting, the hello, the query with its list, the read of an
// entry, an HTTP request) ends after the stage deadline whatever trickles in meanwhile,
// so no server can keep it waiting.
class CddbClient {
  public:
    static constexpr int kLineTimeoutMs = 30'000;
    static constexpr int kStageDeadlineMs = 60'000;
    static constexpr int kSitesTimeoutMs = 30'000;
    static constexpr std::size_t kMaxListRows = 1000;
    static constexpr std::size_t kMaxEntryLines = 100'000;

    struct Hooks {
        std::function<void()> pump;
        std::function<bool()> aborted;
    };

    CddbClient(const Settings& settings, NetworkService& network, Clock& clock,
               const TextTable& texts, CddbDialogView& view);
    ~CddbClient();

    CddbOutcome query(const CddbDisc& disc, const Hooks& hooks);
    // After Multiple or Inexact: reads the entry of match `row`.
    CddbOutcome readMatch(std::size_t row, const Hooks& hooks);
    // The site list from `host` (mode 0).
    CddbOutcome fetchSites(const std::string& host, const Hooks& hooks);
    // Posts a submission text with its head strings to the submit CGI of the server.
    CddbOutcome submit(const std::string& text, const std::array<std::string, 6>& headStrings,
                       const Hooks& hooks);
    // Ends an open cddbp connection.
    void close();
    // Keeps the body of each HTTP answer in `path` while it is processed; every request
    // deletes the file first and processing deletes it afterwards. Without this call no
    // file is kept.
    void keepAnswersIn(std::string path, FileSystem* fileSystem);
    // Shortens (or lengthens) the stage deadline.
    void setStageDeadline(int milliseconds) { stageDeadlineMs_ = milliseconds; }

    const std::vector<CddbMatch>& matches() const { return matches_; }
    const std::vector<CddbSite>& sites() const { return sites_; }
    // The entry, when one was read completely.
    const CddbEntry* entry() const { return entryComplete_ ? &reader_.entry() : nullptr; }
    // Why the exchange ended (the server's line, decoded, or a text of the table).
    const std::string& message() const { return message_; }
    // The server's answer to a submission.
    const std::string& answer() const { return answer_; }
    // Where the last exchange went: the URL over HTTP, "host:port" over cddbp.
    const std::string& address() const { return address_; }
    // Whether the exchange ended with a failed HTTP request (the message says why); the
    // dialog reports that in a message box of its own rather than in its label.
    bool httpFailed() const { return httpFailed_; }
    // The outcome of the query itself (exact, multiple, inexact), kept after a read.
    CddbOutcome queryOutcome() const { return queryOutcome_; }
    // The revision the last query learnt for the disc: the entry's, or 0 when the disc
    // was not found; none when it learnt nothing.
    std::optional<int> revision() const { return revision_; }
    // The cddbp connection broke after it was made (the dialog says "Oops, ..." and
    // closes); the message holds the socket's error.
    bool socketError() const { return socketError_; }
    // The protocol level the server's texts were read at: the level it answered "proto"
    // with over cddbp, the level asked for over HTTP.
    int protocolLevel() const { return protocolLevel_; }
    // The bytes sent over cddbp, for the log.
    const std::string& sentBytes() const { return sent_; }

  private:
    class SocketEvents;
    friend class SocketEvents;
    enum class Transport { Socket, Http };

    CddbOutcome runSocket(const Hooks& hooks, int state, const std::string& host);
    CddbOutcome runLoop(const Hooks& hooks);
    // After an HTTP answer without a list: the default sites once the list's time is up.
    CddbOutcome waitForSitesTimeout(const Hooks& hooks);
    CddbOutcome httpRequest(int request, const Hooks& hooks);
    bool feedAnswer(const std::string& body);
    static bool refusesProtocolLevel(const std::string& body);
    void processLine(const std::string& raw);
    // Takes the answer to "proto" when `line` is one; false when it is not.
    bool takeProtoAnswer(const std::string& line, int code);
    void processStateLine(const std::string& line);
    void sendLine(const std::string& line);
    // The message of a failed HTTP request, by its reason.
    std::string httpFailureMessage(const std::string& reason, const std::string& url) const;
    void finish(CddbOutcome outcome, std::string message = {});
    void failHttp(const HttpResponse& response, const std::string& url);
    // The site list could not be had in time: the default rows stand in.
    void showDefaultSites();
    void failWithServerLine(const std::string& line);
    void takeMatchLine(const std::string& line);
    void takeSiteLine(const std::string& line);
    void startRead(const std::string& category, const std::string& discId);
    void exactMatch(const std::string& line);
    std::string text(const char* key) const;
    // `message` with a line naming the address tried.
    std::string withAddress(const std::string& message) const;
    std::string helloSuffix() const;
    void deleteAnswerFile() const;
    // The answer's body under the answer file's name, complete and on the disk.
    void writeAnswerFile(const std::string& body);

    const Settings& settings_;
    NetworkService& network_;
    Clock& clock_;
    const TextTable& texts_;
    CddbDialogView& view_;
    Transport transport_ = Transport::Socket;
    std::unique_ptr<NetSocket> socket_;
    std::unique_ptr<SocketEvents> events_;
    LineBuffer buffer_;
    CddbDisc disc_;
    int mode_ = 1;
    int state_ = 0;
    bool listFlag_ = false;
    int listCode_ = 0;
    bool finished_ = false;
    bool httpFailed_ = false;
    CddbOutcome outcome_ = CddbOutcome::Error;
    CddbOutcome queryOutcome_ = CddbOutcome::Error;
    std::string message_;
    std::string answer_;
    std::string server_;
    std::string address_;
    std::string sitesHost_;
    std::string matchCategory_;
    std::string matchDiscId_;
    std::vector<CddbMatch> matches_;
    std::vector<CddbSite> sites_;
    CddbEntryReader reader_;
    bool entryComplete_ = false;
    bool entryForOtherDisc_ = false;
    std::size_t entryLines_ = 0;
    std::int64_t lastLineMs_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t stageStartMs_ = 0;
    int stageDeadlineMs_ = kStageDeadlineMs;
    std::string sent_;
    std::optional<int> revision_;
    int protocolLevel_ = kCddbProtocolLevel;
    int httpLevel_ = kCddbProtocolLevel;  // what HTTP requests ask for; lowered on refusal
    bool protoAnswerDue_ = false;         // the next line may answer "proto"
    bool socketError_ = false;
    std::string answerPath_;
    FileSystem* fileSystem_ = nullptr;
};

}  // namespace ps
