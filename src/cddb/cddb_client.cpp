/*
 * Looks up a disc in a CDDB-style database, reads the chosen entry, fetches the server list and
 * submits entries, over a cddbp socket or HTTP POST. Over the socket, SocketEvents fills buffer_
 * and each complete line runs through processLine into the state machine of processStateLine.
 * Meanwhile runLoop polls until finish sets finished_. Over HTTP, httpRequest sends one request,
 * and feedAnswer pushes its body through the same line path, in the state the socket would be in.
 * finish records outcome and message and closes the socket, except that Multiple and Inexact keep
 * it open for readMatch.
 */
#include "cddb/cddb_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "cddb/disc_id.h"
#include "i18n/text_table.h"
#include "net/socket_error_text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "text/utf8.h"

namespace ps {

namespace {

// The response code: the line's leading decimal number (0 for none).
int responseCode(const std::string& line) {
    // At most four leading digits count: "210 Found" gives 210 and a line without digits gives 0.
    int code = 0;
    for (std::size_t i = 0; i < line.size() && i < 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// The next word from `at` on; a line shorter than `at` (a bare "210", say) has none.
std::string word(const std::string& line, std::size_t& at) {
    // `at` is clamped first, and then left after the word; no word gives an empty string.
    at = std::min(at, line.size());
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') {
        ++at;
    }
    return line.substr(start, at - start);
}

// The stage of a cddbp state: a new stage starts the stage deadline again, a state
// within the same stage (the lines of a match list) does not.
int stageOf(int state) {
    // States 2 and 3 (the query answer and its list) share one stage, as do 10 and 11. So only a
    // move between stages restarts stageStartMs_.
    switch (state) {
        case 2:
        case 3:
            return 2;
        case 10:
        case 11:
            return 11;
        default:
            return state;
    }
}

// Only ASCII letters change; other bytes, UTF-8 among them, stay as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::vector<CddbSite> defaultCddbSites() {
    // Every default site uses the default server, port and path; only description and latitude
    // differ.
    const auto row = [](const char* description, const char* latitude) {
        CddbSite site;
        site.host = std::string(kDefaultCddbServer);
        site.description = description;
        site.port = "8880";
        site.path = kCddbDefaultHttpPath;
        site.latitude = latitude;
        return site;
    };
    return {row("Random US site", "N000.00  W000.00"), row("gnudb, Europe", "N000.00  E000.00"),
            row("gnudb, any site", "N000.00  E000.00")};
}

std::string cddbQueryLine(const CddbDisc& disc) {
    // Two tracks at 150 and 20000 on a 300-second disc give "cddb query <id> 2 150 20000 300".
    std::string line = "cddb query " + cddbDiscIdProtocolText(disc.discId) + " " +
                       std::to_string(disc.trackCount) + " ";
    for (std::int32_t offset : disc.frameOffsets) {
        line += std::to_string(offset) + " ";
    }
    return line + std::to_string(disc.lengthSeconds);
}

std::string cddbQueryUrl(const Settings& settings) {
    // The path "[none]" means the main web CGI address instead of the configured server.
    if (settings.CDDBHTTPPath == "[none]") {
        return kCddbMainWebCgiUrl;
    }
    return cddbServerUrl(settings.CDDBServer, settings.CDDBHTTPPath);
}

std::string cddbServerUrl(const std::string& server, const std::string& path) {
    // A server given with its scheme ("https://host") keeps it.
    return (server.find("://") != std::string::npos ? server : "http://" + server) + path;
}

namespace {

std::string helloSuffixOf(const Settings& settings) {
    // The hello joins e-mail, client name and version with '+', and the line ends in CRLF.
    return "&hello=" + settings.eMailPlusForm() + "+" + kCddbClientName + "+" + kCddbClientVersion +
           "&proto=" + std::to_string(kCddbProtocolLevel) + "\r\n";
}

}  // namespace

std::string cddbHttpQueryForm(const CddbDisc& disc, const Settings& settings) {
    // The same fields as the socket query line, joined with '+' for the form body.
    std::string form = "cmd=cddb+query+" + cddbDiscIdProtocolText(disc.discId) + "+" +
                       std::to_string(disc.trackCount);
    for (std::int32_t offset : disc.frameOffsets) {
        form += "+" + std::to_string(offset);
    }
    return form + "+" + std::to_string(disc.lengthSeconds) + helloSuffixOf(settings);
}

class CddbClient::SocketEvents final : public SocketListener {
  public:
    explicit SocketEvents(CddbClient& client) : client_(client) {}
    void onLookupDone(int error) override {
        CddbClient& c = client_;
        // Each socket event counts as activity for the line timeout of runLoop.
        c.lastLineMs_ = c.clock_.nowMs();
        // The user needs the address to tell a mistyped server or port from a network
        // that is down.
        if (error != 0) {
            c.finish(CddbOutcome::Error, c.withAddress(c.text("NoHostCDDB")));
            return;
        }
        c.view_.log("Lookup done");
        const std::string& portText = c.settings_.CDDBTCPIPPort;
        int port = 0;
        for (char ch : portText) {
            // A non-digit or a value past 100000 sets 100000, and the test keeps it there. So
            // "8880" gives 8880, "88a0" gives 100000 and an empty text gives 0.
            port = ch >= '0' && ch <= '9' && port < 100000 ? port * 10 + (ch - '0') : 100000;
        }
        const int started = c.socket_->connect(c.socket_->lookupResult(), port);
        if (started != 0) {
            // The code connect returned goes into the message.
            c.finish(CddbOutcome::Error, c.withAddress(c.texts_.format("NoConnectCDDB", started)));
        }
    }
    void onConnected(int error) override {
        CddbClient& c = client_;
        c.lastLineMs_ = c.clock_.nowMs();
        // A refused connection gets its own message; other errors carry their code.
        if (error == socket_error::kConnectionRefused) {
            c.finish(CddbOutcome::Error, c.withAddress(c.text("NoServerCDDB")));
        } else if (error != 0) {
            c.finish(CddbOutcome::Error, c.withAddress(c.texts_.format("NoConnectCDDB", error)));
        } else {
            c.view_.log("Connected");
        }
    }
    void onDataAvailable() override {
        CddbClient& c = client_;
        char chunk[LineBuffer::kCapacity];
        while (!c.finished_) {
            const std::size_t room = c.buffer_.room();
            // At most the buffer's free room is read, so the buffer never holds more than it can.
            // A full buffer ends the loop.
            const std::size_t n = room == 0 ? 0 : c.socket_->receive(chunk, room);
            if (n == 0) {
                break;
            }
            c.buffer_.append(chunk, n);
            std::string line;
            // Lines are handled as soon as they are complete, and handling stops the moment one of
            // them finishes the run.
            while (!c.finished_ && c.buffer_.nextLine(line)) {
                c.processLine(line);
            }
        }
        // A full buffer without a line end means a line longer than the buffer can hold.
        if (!c.finished_ && c.buffer_.overflowed()) {
            c.finish(CddbOutcome::Error, c.text("LineLongCDDB"));
        }
    }
    void onClosed(int error) override {
        CddbClient& c = client_;
        // A close after the run has ended, our own close included, is ignored.
        if (c.finished_) {
            return;
        }
        if (error == 0) {
            // Error 0 means the server closed the connection before the exchange reached its end.
            c.finish(CddbOutcome::Error, c.withAddress(c.text("ClosedCDDB")));
            return;
        }
        // The connection broke after it was made: the socket error the dialog reports
        // with its own message.
        const std::string detail =
            socketErrorText(error) + " (Error #" + std::to_string(error) + ")";
        c.view_.log(detail);
        c.socketError_ = true;
        c.finish(CddbOutcome::Error, c.text("OopsCDDB") + " " + detail);
    }

  private:
    CddbClient& client_;
};

// events_ is made once, bound to this client, and set as the listener of each new socket.
CddbClient::CddbClient(const Settings& settings, NetworkService& network, Clock& clock,
                       const TextTable& texts, CddbDialogView& view)
    : settings_(settings),
      network_(network),
      clock_(clock),
      texts_(texts),
      view_(view),
      events_(std::make_unique<SocketEvents>(*this)) {}

CddbClient::~CddbClient() {
    close();
}

std::string CddbClient::text(const char* key) const {
    return std::string(texts_.text(key));
}

std::string CddbClient::helloSuffix() const {
    return helloSuffixOf(settings_);
}

void CddbClient::close() {
    // The listener is detached before the socket is released, so no event reaches this client
    // after close.
    if (socket_) {
        socket_->close();
        socket_->setListener(nullptr);
        socket_.reset();
    }
}

// An empty path or a null file system turns the answer copies off.
void CddbClient::keepAnswersIn(std::string path, FileSystem* fileSystem) {
    answerPath_ = std::move(path);
    fileSystem_ = fileSystem;
}

void CddbClient::deleteAnswerFile() const {
    if (!answerPath_.empty() && fileSystem_ != nullptr) {
        fileSystem_->removeFile(answerPath_);
    }
}

// The old copy goes first. The body is written to a temporary name with a random suffix, trying up
// to eight names, then moved onto the path without replacing anything. So the answer file appears
// only once it is complete.
void CddbClient::writeAnswerFile(const std::string& body) {
    deleteAnswerFile();
    if (answerPath_.empty() || fileSystem_ == nullptr) {
        return;
    }
    std::random_device seed;
    std::string temp;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 8 && file == nullptr; ++attempt) {
        temp = answerPath_ + "." + std::to_string(seed() % 1000000) + ".tmp";
        file = fileSystem_->createFile(temp, 0600);
    }
    if (file == nullptr) {
        view_.log("Can't create " + answerPath_);
        return;
    }
    bool ok = std::fwrite(body.data(), 1, body.size(), file) == body.size();
    // Sync and fclose run even after an earlier failure, so the file is always closed; only the
    // move depends on every step before it.
    ok = fileSystem_->syncFile(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && fileSystem_->moveWithoutReplace(temp, answerPath_) == MoveResult::Moved;
    if (!ok) {
        // The body is processed from memory all the same; only the copy is missing.
        fileSystem_->removeFile(temp);
        view_.log("Can't write " + answerPath_);
    }
}

CddbOutcome CddbClient::query(const CddbDisc& disc, const Hooks& hooks) {
    // Each query starts from clean state. mode_ 1 marks a query, and httpLevel_ goes back to the
    // full level, so a lowering from an earlier query does not carry over. queryOutcome_ stays
    // Error until an answer sets it.
    close();
    disc_ = disc;
    revision_.reset();
    mode_ = 1;
    matches_.clear();
    entryComplete_ = false;
    queryOutcome_ = CddbOutcome::Error;
    server_ = settings_.CDDBServer;
    httpLevel_ = kCddbProtocolLevel;
    view_.caption(texts_.format("Caption4CDDB", server_));
    view_.label("");
    view_.animation(true);
    if (settings_.cddbViaHttp()) {
        transport_ = Transport::Http;
        return httpRequest(2, hooks);
    }
    transport_ = Transport::Socket;
    // The socket path starts in state 0, waiting for the server's greeting.
    return runSocket(hooks, 0, server_);
}

CddbOutcome CddbClient::readMatch(std::size_t row, const Hooks& hooks) {
    // A row past the list fails at once without touching the view.
    if (row >= matches_.size()) {
        return CddbOutcome::Error;
    }
    const CddbMatch match = matches_[row];
    view_.status(text("RetrCDDB"));
    view_.caption(texts_.format("Caption4CDDB", server_));
    view_.label("");
    view_.animation(true);
    buffer_.clear();
    startRead(match.category, match.discId);
    // Over HTTP, request 110 reads the entry with a new request.
    if (transport_ == Transport::Http) {
        return httpRequest(110, hooks);
    }
    // Over the socket, the read needs the connection that finish left open after a Multiple or
    // Inexact list.
    if (!socket_) {
        finish(CddbOutcome::Error, text("ClosedCDDB"));
        return outcome_;
    }
    finished_ = false;
    httpFailed_ = false;
    sendLine("cddb read " + match.category + " " + match.discId);
    state_ = 11;
    // Both timers restart, so the read gets a full stage deadline of its own.
    lastLineMs_ = stageStartMs_ = clock_.nowMs();
    return runLoop(hooks);
}

CddbOutcome CddbClient::fetchSites(const std::string& host, const Hooks& hooks) {
    close();
    // mode_ 0 means a server-list fetch: errors then wait for the list timeout (see finish), and
    // runLoop applies no line timeout.
    mode_ = 0;
    sitesHost_ = host;
    server_ = host;
    sites_.clear();
    view_.caption(texts_.format("Caption4CDDB", host));
    view_.label("");
    view_.animation(true);
    startMs_ = clock_.nowMs();
    if (settings_.cddbViaHttp()) {
        transport_ = Transport::Http;
        httpRequest(53, hooks);
        // Only failHttp or the default sites finish a failed HTTP fetch early; otherwise the fetch
        // waits out the list timeout.
        return finished_ ? outcome_ : waitForSitesTimeout(hooks);
    }
    transport_ = Transport::Socket;
    // State 49 starts the list dialogue: greeting, hello, proto 4, then sites.
    return runSocket(hooks, 49, host);
}

CddbOutcome CddbClient::submit(const std::string& submissionText,
                               const std::array<std::string, 6>& headStrings, const Hooks& hooks) {
    close();
    mode_ = 3;
    server_ = settings_.CDDBServer;
    answer_.clear();
    // A submission always goes over HTTP POST, whatever the transport setting.
    transport_ = Transport::Http;
    view_.caption(texts_.format("Caption4CDDB", server_));
    view_.animation(true);
    view_.status(text("ConnCDDB"));
    HttpRequest request;
    request.kind = HttpKind::PostSpecial;
    request.url = cddbServerUrl(server_, kCddbSubmitPath);
    address_ = request.url;
    request.headStrings = headStrings;
    request.body = submissionText;
    if (settings_.UseProxy) {
        request.proxy = settings_.ProxyServer;
        request.proxyPort = settings_.ProxyPort;
        request.proxyUsername = settings_.ProxyUsername;
        request.proxyPassword = settings_.ProxyPassword;
    }
    finished_ = false;
    httpFailed_ = false;
    deleteAnswerFile();
    HttpClient client(network_, clock_, stageDeadlineMs_);
    const HttpResponse response = client.request(
        request, {hooks.pump, hooks.aborted, [this] { view_.status(text("SubmitCDDB")); }, {}});
    view_.animation(false);
    // The abort is checked only after the request returns.
    if (hooks.aborted && hooks.aborted()) {
        finish(CddbOutcome::Aborted);
        return outcome_;
    }
    if (response.failed()) {
        failHttp(response, request.url);
        return outcome_;
    }
    if (!response.body.empty()) {
        // The copy is written and removed at once; writeAnswerFile still reports a failed write in
        // the log.
        writeAnswerFile(response.body);
        deleteAnswerFile();
    }
    // The answer is cut to one byte short of the buffer. A leading "200" is dropped with the
    // character after it, so "200 OK" becomes "OK".
    answer_ = response.body.substr(0, LineBuffer::kCapacity - 1);
    if (answer_.rfind("200", 0) == 0) {
        // The min keeps a bare "200" from indexing past its end.
        answer_ = answer_.substr(std::min<std::size_t>(4, answer_.size()));
    }
    finish(CddbOutcome::Submitted);
    return outcome_;
}

CddbOutcome CddbClient::runSocket(const Hooks& hooks, int state, const std::string& host) {
    finished_ = false;
    httpFailed_ = false;
    socketError_ = false;
    protocolLevel_ = kCddbProtocolLevel;
    protoAnswerDue_ = false;
    state_ = state;
    buffer_.clear();
    sent_.clear();
    socket_ = network_.createSocket();
    socket_->setListener(events_.get());
    view_.status(text("FindHostCDDB"));
    // address_ names host and port in the connection error messages.
    address_ = host + ":" + settings_.CDDBTCPIPPort;
    startMs_ = lastLineMs_ = stageStartMs_ = clock_.nowMs();
    // Only the lookup starts here; its event connects, and the connection's data drives the
    // states.
    socket_->lookUp(host);
    return runLoop(hooks);
}

CddbOutcome CddbClient::runLoop(const Hooks& hooks) {
    while (!finished_) {
        // A poll of up to 10 ms, during which the socket events may finish the run.
        socket_->poll(10);
        if (finished_) {
            break;
        }
        if (hooks.pump) {
            hooks.pump();
        }
        const std::int64_t now = clock_.nowMs();
        if (hooks.aborted && hooks.aborted()) {
            socket_->close();
            finish(CddbOutcome::Aborted);
        } else if (mode_ == 0 && now - startMs_ > kSitesTimeoutMs) {
            showDefaultSites();
        } else if (mode_ != 0 && (now - lastLineMs_ >= kLineTimeoutMs ||
                                  now - stageStartMs_ >= stageDeadlineMs_)) {
            finish(CddbOutcome::Error, texts_.format("TimeOutCDDB", server_));
        }
    }
    return outcome_;
}

CddbOutcome CddbClient::waitForSitesTimeout(const Hooks& hooks) {
    // Only an abort, the list timeout or something else that sets finished_ ends this loop.
    while (!finished_) {
        const std::int64_t before = clock_.nowMs();
        if (hooks.pump) {
            hooks.pump();
        }
        if (hooks.aborted && hooks.aborted()) {
            finish(CddbOutcome::Aborted);
        } else if (clock_.nowMs() - startMs_ > kSitesTimeoutMs) {
            showDefaultSites();
        } else if (clock_.nowMs() - before < 10) {
            // Nothing to do but wait; a pump that returns at once must not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return outcome_;
}

CddbOutcome CddbClient::httpRequest(int request, const Hooks& hooks) {
    finished_ = false;
    httpFailed_ = false;
    protocolLevel_ = httpLevel_;
    HttpRequest http;
    http.url = cddbQueryUrl(settings_);
    // Request 2 is the query, 10 and 110 read an entry, and any other value, 53 here, fetches the
    // server list.
    switch (request) {
        case 2:
            view_.status(text("QueryCDDB"));
            http.body = cddbHttpQueryForm(disc_, settings_);
            break;
        case 10:
        case 110:
            view_.status(text("RetrCDDB"));
            http.body = "cmd=cddb+read+" + matchCategory_ + "+" + matchDiscId_ + helloSuffix();
            break;
        default:
            view_.status(text("AskingCDDB"));
            http.body = "cmd=sites&hello=" + settings_.eMailPlusForm() + "+" + kCddbClientName +
                        "+" + kCddbClientVersion + "&proto=4\r\n";
            // The list is always asked at level 4 and of sitesHost_, not of the configured query
            // address.
            protocolLevel_ = 4;
            http.url = cddbServerUrl(sitesHost_, kCddbDefaultHttpPath);
            break;
    }
    address_ = http.url;
    // After a refusal, the level in the body is lowered: at level 5 "&proto=" carries 5.
    if (protocolLevel_ != kCddbProtocolLevel) {
        const std::string asked = "&proto=" + std::to_string(kCddbProtocolLevel);
        if (const auto at = http.body.find(asked); at != std::string::npos) {
            http.body.replace(at, asked.size(), "&proto=" + std::to_string(protocolLevel_));
        }
    }
    if (settings_.UseProxy) {
        http.proxy = settings_.ProxyServer;
        http.proxyPort = settings_.ProxyPort;
        http.proxyUsername = settings_.ProxyUsername;
        http.proxyPassword = settings_.ProxyPassword;
    }
    deleteAnswerFile();
    HttpClient client(network_, clock_, stageDeadlineMs_);
    bool sitesTimedOut = false;
    // Ends the request on a user abort or, for a list fetch, at the list timeout; sitesTimedOut
    // tells the two apart.
    const auto abortRequest = [&] {
        if (hooks.aborted && hooks.aborted()) {
            return true;
        }
        sitesTimedOut = mode_ == 0 && clock_.nowMs() - startMs_ > kSitesTimeoutMs;
        return sitesTimedOut;
    };
    const HttpResponse response = client.request(http, {hooks.pump, abortRequest, {}, {}});
    view_.log("StatusCode = " + std::to_string(response.statusCode));
    if (sitesTimedOut) {
        showDefaultSites();
        return outcome_;
    }
    if (hooks.aborted && hooks.aborted()) {
        finish(CddbOutcome::Aborted);
        return outcome_;
    }
    if (response.failed()) {
        failHttp(response, http.url);
        return outcome_;
    }
    // A refused level is asked again one level lower: from the full level to 5, then to 4, where
    // the httpLevel_ > 4 test stops it. The list request is left out because it already asks at 4.
    if (request != 53 && httpLevel_ > 4 && refusesProtocolLevel(response.body)) {
        // A server that does not speak this level is asked again one level lower; from
        // level 5 down its texts are ISO-8859-1.
        httpLevel_ = httpLevel_ == kCddbProtocolLevel ? 5 : 4;
        view_.log("Protocol level refused; asking at level " + std::to_string(httpLevel_));
        return httpRequest(request, hooks);
    }
    buffer_.clear();
    // The request picks the state the body is parsed in, the same state the socket dialogue would
    // be in at that answer.
    if (request == 2) {
        state_ = 2;
    } else if (request == 53) {
        // listFlag_ is cleared so that the first line of the body is taken as the list header.
        listFlag_ = false;
        state_ = 53;
    } else {
        state_ = 11;
    }
    if (!response.body.empty()) {
        writeAnswerFile(response.body);
    }
    feedAnswer(response.body);
    deleteAnswerFile();
    // State 101 means an exact match was found over HTTP; a second request reads its entry.
    if (!finished_ && state_ == 101) {
        return httpRequest(10, hooks);
    }
    // A body that ended without an outcome is an answer the states did not understand.
    if (!finished_) {
        finish(CddbOutcome::Error, text("NotUnderstoodCDDB"));
    }
    return outcome_;
}

namespace {

bool holdsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

// The offsets and length an entry's comment lines give; empty and -1 when it has none.
void entryLayout(const std::string& text, std::vector<std::int32_t>& offsets, long& seconds) {
    // Offsets are collected from the comment lines after "track frame offsets", until a comment
    // line without a leading number or a line that is not a comment. "# Disc length: 2400 seconds"
    // gives 2400. At most 200 offsets are kept.
    bool inOffsets = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the text's end, because find gives npos.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] != '#') {
            inOffsets = false;
            continue;
        }
        const std::string lower = lowerCase(line);
        if (lower.find("track frame offsets") != std::string::npos) {
            inOffsets = true;
            continue;
        }
        if (const auto length = lower.find("disc length:"); length != std::string::npos) {
            // atol starts just past the twelve characters of "disc length:".
            seconds = std::atol(lower.c_str() + length + 12);
            inOffsets = false;
            continue;
        }
        const std::size_t digits = line.find_first_not_of("# \t");
        if (inOffsets && digits != std::string::npos &&
            std::isdigit(static_cast<unsigned char>(line[digits])) && offsets.size() < 200) {
            offsets.push_back(static_cast<std::int32_t>(std::atol(line.c_str() + digits)));
        } else {
            inOffsets = false;
        }
    }
}

}  // namespace

bool cddbEntryIsWarning(const CddbEntry& entry, const CddbDisc& disc) {
    // A title asking for an action together with something about the program.
    std::vector<std::string> texts = {entry.artist, entry.album};
    // Only as many titles as the disc has tracks are checked, and never more than the entry holds.
    for (int i = 0; i < disc.trackCount && i < static_cast<int>(CddbEntry::kMaxTitles); ++i) {
        texts.push_back(entry.titles[static_cast<std::size_t>(i)]);
    }
    for (const std::string& text : texts) {
        const std::string lower = lowerCase(text);
        if (holdsAny(lower, {"update", "upgrade", "download", "contact"}) &&
            holdsAny(lower, {"client", "software", "program", "version", "application", "player",
                             "http", "www.", "@", "support"})) {
            return true;
        }
    }
    std::vector<std::int32_t> offsets;
    long seconds = -1;
    entryLayout(entry.text, offsets, seconds);
    constexpr std::int32_t kToleranceFrames = 10 * 75;
    if (!offsets.empty()) {
        // A different number of offsets marks the entry as a warning at once.
        if (static_cast<int>(offsets.size()) != disc.trackCount ||
            disc.frameOffsets.size() != offsets.size()) {
            return true;
        }
        for (std::size_t i = 1; i < offsets.size(); ++i) {
            const std::int32_t theirs = offsets[i] - offsets[i - 1];
            const std::int32_t ours = disc.frameOffsets[i] - disc.frameOffsets[i - 1];
            // Track lengths may differ by up to 750 frames (10 seconds): theirs 20000 against ours
            // 20900 differs by 900 and marks the entry.
            if (std::abs(theirs - ours) > kToleranceFrames) {
                return true;
            }
        }
    }
    // seconds stays -1 when the entry has no length line, and then the length is not compared.
    return seconds >= 0 && disc.lengthSeconds > 0 && std::labs(seconds - disc.lengthSeconds) > 10;
}

bool CddbClient::refusesProtocolLevel(const std::string& body) {
    // Only the first line counts: "501 Illegal protocol level" has code 501 and the word "level".
    const std::string first = lowerCase(body.substr(0, body.find('\n')));
    const int code = responseCode(first);
    return (code == 500 || code == 501) && first.find("level") != std::string::npos;
}

bool CddbClient::feedAnswer(const std::string& body) {
    std::size_t at = 0;
    std::string line;
    while (!finished_ && at < body.size()) {
        // The body goes through the fixed buffer in pieces no larger than its free room, exactly
        // as socket data would.
        const std::size_t n = std::min(buffer_.room(), body.size() - at);
        buffer_.append(body.data() + at, n);
        at += n;
        while (!finished_ && buffer_.nextLine(line)) {
            processLine(line);
        }
        if (!finished_ && buffer_.overflowed()) {
            finish(CddbOutcome::Error, text("LineLongCDDB"));
        }
        // At state 101 the rest of the body is left unread, so that the caller can send the read
        // request.
        if (state_ == 101) {
            return true;
        }
    }
    return finished_;
}

std::string CddbClient::httpFailureMessage(const std::string& reason,
                                           const std::string& url) const {
    if (reason == kHttpLookupFailed) {
        return texts_.format("CantFindCDDB", url);
    }
    // Timeout reasons are matched by prefix, so extra detail after them does not matter.
    if (reason.rfind(kHttpTimedOut, 0) == 0) {
        return texts_.format("TimeOutCDDB", url);
    }
    if (reason == "File Not Found") {
        return texts_.format("NoFileCDDB", url);
    }
    // The client's own reasons, in the language of the texts.
    static const std::pair<const char*, const char*> kOwnReasons[] = {
        {kHttpClosedEarly, "HttpClosedCDDB"},    {kHttpHeaderTooLong, "HttpHeaderCDDB"},
        {kHttpTooManyHeaders, "HttpHeaderCDDB"}, {kHttpNoStatusLine, "HttpNoStatusCDDB"},
        {kHttpAnswerTooLarge, "HttpLargeCDDB"},  {kHttpTooManyRelocations, "HttpMovedCDDB"},
    };
    // These do not name the address; the user needs it to tell a wrong server from a
    // network that is down.
    const std::string address = "\n" + texts_.format("AddressCDDB", url);
    for (const auto& [own, key] : kOwnReasons) {
        if (reason == own) {
            return text(key) + address;
        }
    }
    return reason + address;
}

std::string CddbClient::withAddress(const std::string& message) const {
    return message + "\n" + texts_.format("AddressCDDB", address_);
}

void CddbClient::sendLine(const std::string& line) {
    // sent_ keeps the lines sent even when there is no socket.
    sent_ += line + "\r\n";
    if (socket_) {
        socket_->send(line + "\r\n");
    }
}

// The state is set directly rather than through finish, so an HTTP failure ends a list fetch at
// once instead of waiting for the default sites.
void CddbClient::failHttp(const HttpResponse& response, const std::string& url) {
    view_.log("POST Failed !");
    view_.log("StatusCode   = " + std::to_string(response.statusCode));
    view_.log("ReasonPhrase = " + response.reasonPhrase);
    view_.animation(false);
    finished_ = true;
    httpFailed_ = true;
    outcome_ = CddbOutcome::Error;
    message_ = httpFailureMessage(response.reasonPhrase, url);
}

void CddbClient::showDefaultSites() {
    finished_ = true;
    sites_ = defaultCddbSites();
    outcome_ = CddbOutcome::DefaultSites;
    view_.animation(false);
    view_.label(text("DefSiteCDDB"));
    view_.caption(text("Caption5CDDB") + sitesHost_);
    view_.status("");
    // The list fetch ends here with the built-in sites, and the socket is released.
    close();
}

void CddbClient::finish(CddbOutcome outcome, std::string message) {
    // In a list fetch an error does not end the run: the message is kept, the socket closed, and
    // the loop waits for the list timeout.
    if (outcome == CddbOutcome::Error && mode_ == 0) {
        // The list may still be late; without it the default sites stand in once its
        // time is up.
        message_ = std::move(message);
        if (socket_) {
            socket_->close();
        }
        return;
    }
    finished_ = true;
    outcome_ = outcome;
    message_ = std::move(message);
    if (outcome == CddbOutcome::Error) {
        view_.animation(false);
        view_.label(message_);
    }
    // Multiple and Inexact keep the connection open so that readMatch can send "cddb read" over
    // it.
    if (socket_ && outcome != CddbOutcome::Multiple && outcome != CddbOutcome::Inexact) {
        socket_->close();
    }
}

void CddbClient::failWithServerLine(const std::string& line) {
    // A refused hello, or a refusal naming the client or its e-mail address (over HTTP
    // the hello travels with each command), is about the settings: the line alone does
    // not say what to do.
    const std::string lower = lowerCase(line);
    // States 1 and 50 are answers to the hello, and 431 is a refused hello whatever its wording.
    bool refusesClient = state_ == 1 || state_ == 50 || responseCode(line) == 431;
    for (const char* word : {"email", "e-mail", "developer", "client", "hello"}) {
        refusesClient = refusesClient || lower.find(word) != std::string::npos;
    }
    finish(CddbOutcome::Error, refusesClient ? line + "\n" + text("ClientRefusedCDDB") : line);
}

bool CddbClient::takeProtoAnswer(const std::string& line, int code) {
    protoAnswerDue_ = false;
    // The last number on the line is the level, taken only past position 3, so a bare "502" keeps
    // the current level.
    if (code == 201 || code == 502) {
        // "201 OK, CDDB protocol level now: 6", "502 Protocol level already at 6".
        const std::size_t digits = line.find_last_of("0123456789");
        if (digits != std::string::npos && digits > 3) {
            // Walks back from the last digit to the start of its number: "... level now: 6" gives
            // 6.
            const std::size_t start = line.find_last_not_of("0123456789", digits) + 1;
            protocolLevel_ = std::atoi(line.c_str() + start);
        }
        return true;
    }
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((code == 500 || code == 501) && lower.find("level") != std::string::npos) {
        // The level is refused: the server stays at its first level, ISO-8859-1.
        protocolLevel_ = 1;
        return true;
    }
    // Any other line goes on to the state machine, with the flag already cleared; an early query
    // answer is handled so.
    return false;
}

void CddbClient::processLine(const std::string& raw) {
    // Decoded once, here: below level 6 the server's texts are ISO-8859-1.
    const std::string line = cddbServerText(raw, protocolLevel_);
    const int stage = stageOf(state_);
    processStateLine(line);
    if (stageOf(state_) != stage) {
        // The stage deadline restarts only after a line has moved the dialogue into another stage.
        stageStartMs_ = clock_.nowMs();
    }
}

void CddbClient::processStateLine(const std::string& line) {
    view_.log("Remote> " + line);
    lastLineMs_ = clock_.nowMs();
    const int code = responseCode(line);
    if (protoAnswerDue_ && takeProtoAnswer(line, code)) {
        return;
    }
    switch (state_) {
        case 0:
            // The greeting (200 or 201) is answered with the hello; other codes below 400 are
            // ignored.
            if (code == 200 || code == 201) {
                view_.status(text("LoggInCDDB"));
                sendLine("cddb hello " + settings_.eMailSpaceForm() + " " + kCddbClientName + " " +
                         kCddbClientVersion);
                state_ = 1;
            } else if (code >= 400) {
                failWithServerLine(line);
            }
            return;
        case 1:
            if (code == 200) {
                view_.status(text("QueryCDDB"));
                // proto and the query are sent together before any answer; the proto answer comes
                // first and is taken by takeProtoAnswer.
                sendLine("proto " + std::to_string(kCddbProtocolLevel));
                protoAnswerDue_ = true;
                sendLine(cddbQueryLine(disc_));
                state_ = 2;
            } else if (code >= 400) {
                failWithServerLine(line);
            }
            return;
        case 2:
            if (code == 200) {
                // State 10 is set before exactMatch, which moves on to 11 or 101; so over the
                // socket the stage change resets the deadline.
                state_ = 10;
                exactMatch(line);
            } else if (code == 210 || code == 211) {
                listFlag_ = false;
                listCode_ = code;
                state_ = 3;
                takeMatchLine(line);
            } else if (code == 202 || code == 501) {
                view_.status(text(code == 202 ? "NotFoundCDDB" : "InvDiscIDCDDB"));
                view_.animation(false);
                view_.label(text("SorryCDDB"));
                if (code == 202) {
                    // revision_ 0 marks a disc the database does not have yet.
                    revision_ = 0;
                }
                sendLine("quit");
                finish(code == 202 ? CddbOutcome::NotFound : CddbOutcome::InvalidId, line);
            } else if (code >= 400 && code != 502) {
                failWithServerLine(line);
            }
            return;
        case 3:
            takeMatchLine(line);
            return;
        case 11: {
            // A cap on entry lines, so an endless answer cannot run on forever.
            if (++entryLines_ > kMaxEntryLines) {
                finish(CddbOutcome::Error, text("LimitCDDB"));
                return;
            }
            // Error codes count only on lines of three characters or more; entry text may start
            // with digits.
            if (code >= 400 && code < 1000 && line.size() >= 3) {
                failWithServerLine(line);
                return;
            }
            if (code == 210) {
                std::size_t at = 4;
                const std::string category = word(line, at);
                const std::string id = word(line, at);
                // A 210 header naming another category or id marks the entry as another disc's,
                // compared without case.
                if (lowerCase(category) != lowerCase(matchCategory_) ||
                    lowerCase(id) != lowerCase(matchDiscId_)) {
                    entryForOtherDisc_ = true;
                }
            } else if (line.rfind("DISCID=", 0) == 0) {
                // One or more ids, separated by commas; the one read must be among them.
                const std::string ids = lowerCase(line.substr(7)) + ",";
                // "DISCID=abc,def" becomes "abc,def," and the id read must appear with its
                // trailing comma, so "de" does not match "def".
                if (ids.find(lowerCase(matchDiscId_) + ",") == std::string::npos) {
                    entryForOtherDisc_ = true;
                }
            }
            const bool ended = reader_.line(line);
            if (reader_.entry().revision >= 0) {
                revision_ = reader_.entry().revision;
            }
            if (ended) {
                if (entryForOtherDisc_) {
                    finish(CddbOutcome::Error, text("OtherDiscCDDB"));
                    return;
                }
                if (cddbEntryIsWarning(reader_.entry(), disc_)) {
                    sendLine("quit");
                    finish(CddbOutcome::Error, text("FakeEntryNames"));
                    return;
                }
                sendLine("quit");
                entryComplete_ = true;
                // The outcome the query set (Exact, Multiple or Inexact) is the outcome of the
                // completed read.
                finish(queryOutcome_);
                return;
            }
            // Once the last title line is in, the status shows that only the closing lines remain.
            if (reader_.lastTitleSeen()) {
                view_.status(text("DisconnectCDDB"));
            }
            return;
        }
        case 49:
            if (code == 200 || code == 201) {
                view_.status(text("LoggInCDDB"));
                sendLine("cddb hello " + settings_.eMailSpaceForm() + " " + kCddbClientName + " " +
                         kCddbClientVersion);
                state_ = 50;
            } else if (code >= 400) {
                failWithServerLine(line);
            }
            return;
        case 50:
            if (code >= 400) {
                failWithServerLine(line);
            } else if (code != 0) {
                // Any non-error code answers the hello; a line without a code is ignored. The
                // level becomes 4 right away, before its answer.
                sendLine("proto 4");
                protocolLevel_ = 4;
                state_ = 51;
            }
            return;
        case 51:
            if (code == 200 || code == 201 || code == 502) {
                view_.status(text("AskingCDDB"));
                listFlag_ = false;
                sendLine("sites");
                state_ = 52;
            } else if (code >= 400) {
                failWithServerLine(line);
            }
            return;
        case 52:
            // The first line after "sites" is its header, which takeSiteLine takes as the list
            // header.
            state_ = 53;
            if (code >= 400) {
                failWithServerLine(line);
                return;
            }
            takeSiteLine(line);
            return;
        case 53:
            // Once the list has started, a line starting with a number of 400 or more is taken as
            // a site, not an error.
            if (!listFlag_ && code >= 400) {
                failWithServerLine(line);
                return;
            }
            takeSiteLine(line);
            return;
        default:
            return;
    }
}

void CddbClient::exactMatch(const std::string& line) {
    view_.status(text("RetrCDDB"));
    std::size_t at = 4;
    const std::string category = word(line, at);
    // "200 rock 12345678 Artist / Album" gives category "rock", id "12345678", artist "Artist" and
    // album "Album"; the id is cut to eight characters.
    const std::string id = word(line, at).substr(0, 8);
    if (at < line.size()) {
        ++at;
    }
    CddbMatch match{category, id, "", ""};
    const std::string rest = line.substr(std::min(at, line.size()));
    const std::size_t slash = rest.find('/');
    match.artist = rest.substr(0, slash);
    if (!match.artist.empty() && match.artist.back() == ' ') {
        match.artist.pop_back();
    }
    if (slash != std::string::npos) {
        std::size_t start = slash + 1;
        if (start < rest.size() && rest[start] == ' ') {
            ++start;
        }
        match.album = rest.substr(start);
    }
    // Both names are cut to 255 bytes without splitting a UTF-8 character.
    match.artist = std::string(cutUtf8(match.artist, 255));
    match.album = std::string(cutUtf8(match.album, 255));
    matches_ = {match};
    queryOutcome_ = CddbOutcome::Exact;
    startRead(category, id);
    if (transport_ == Transport::Http) {
        // Over HTTP, state 101 tells httpRequest to send the read request after this body.
        state_ = 101;
    } else {
        sendLine("cddb read " + category + " " + id);
        state_ = 11;
    }
}

void CddbClient::startRead(const std::string& category, const std::string& discId) {
    matchCategory_ = category;
    matchDiscId_ = discId;
    // The reader starts over with the disc's track count; the line count and other-disc flag reset
    // with it.
    reader_.start(disc_.trackCount, category, discId);
    entryComplete_ = false;
    entryForOtherDisc_ = false;
    entryLines_ = 0;
}

void CddbClient::takeMatchLine(const std::string& line) {
    // The first call takes the 210 or 211 line itself as the list header and empties the old list.
    if (!listFlag_) {
        matches_.clear();
        listFlag_ = true;
        return;
    }
    if (!line.empty() && line.front() == '.') {
        view_.animation(false);
        view_.label(text("ClickCDDB"));
        view_.caption(text(listCode_ == 210 ? "Caption3CDDB" : "Caption2CDDB"));
        queryOutcome_ = listCode_ == 210 ? CddbOutcome::Multiple : CddbOutcome::Inexact;
        finish(queryOutcome_);
        return;
    }
    // Rows past kMaxListRows are dropped, but lines are still read until the closing ".".
    if (matches_.size() >= kMaxListRows) {
        return;
    }
    std::size_t at = 0;
    CddbMatch match;
    match.category = word(line, at);
    match.discId = word(line, at);
    if (at < line.size()) {
        ++at;
    }
    const std::string rest = line.substr(std::min(at, line.size()));
    const std::size_t slash = rest.find('/');
    match.artist = rest.substr(0, slash);
    if (!match.artist.empty() && match.artist.back() == ' ') {
        match.artist.pop_back();
    }
    // Artist and album are cut to 99 bytes each.
    match.artist.resize(std::min<std::size_t>(match.artist.size(), 99));
    if (slash != std::string::npos) {
        std::size_t start = slash + 1;
        if (start < rest.size() && rest[start] == ' ') {
            ++start;
        }
        match.album = rest.substr(start, 99);
    }
    matches_.push_back(std::move(match));
}

void CddbClient::takeSiteLine(const std::string& line) {
    if (!listFlag_) {
        sites_.clear();
        listFlag_ = true;
        return;
    }
    if (!line.empty() && line.front() == '.') {
        view_.animation(false);
        view_.label(text("SelSiteCDDB"));
        view_.caption(text("Caption1CDDB"));
        finish(CddbOutcome::Sites);
        return;
    }
    std::size_t at = 0;
    // A site line holds host, protocol, port, path, latitude and longitude, then a description
    // that may hold spaces.
    const std::string host = word(line, at);
    const std::string protocol = word(line, at);
    const std::string port = word(line, at);
    const std::string path = word(line, at);
    const std::string latitude = word(line, at);
    const std::string longitude = word(line, at);
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const std::string description = line.substr(std::min(at, line.size()));
    if (host.empty()) {
        return;
    }
    // Consecutive lines for the same host merge into one site: the cddbp line gives the port and
    // the http line the path.
    if (sites_.empty() || sites_.back().host != host) {
        if (sites_.size() >= kMaxListRows) {
            return;
        }
        CddbSite site;
        site.host = host;
        sites_.push_back(std::move(site));
    }
    CddbSite& site = sites_.back();
    if (protocol == "cddbp") {
        site.port = port;
    } else if (protocol == "http") {
        site.path = path;
    }
    // Position and description come from the last line seen for the host.
    site.latitude = latitude + "  " + longitude;
    site.description = description;
}

}  // namespace ps
