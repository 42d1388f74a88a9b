/*
 * Turns an HttpRequest into HTTP/1.0 exchanges and follows relocations. httpTarget decides where
 * to connect and what the request target is: direct, through a proxy with an absolute URL, or
 * through a CONNECT tunnel for https. httpRequestHeader builds the header from that target.
 * Exchange then drives one socket through look-up, connect, tunnel, TLS, header and body as
 * listener callbacks arrive while run polls. HttpClient::request repeats this for each relocation
 * hop, sharing one deadline and one HttpResponse, and rebuilds the URL from each Location.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "net/socket_error_text.h"
#include "platform/clock.h"
#include "platform/net_socket.h"

namespace ps {

namespace {

// Passes each byte through unsigned char so bytes above 127 are valid tolower arguments.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

HttpTarget httpTarget(const HttpRequest& request, const std::string& url) {
    const UrlParts parts = splitUrl(url);
    HttpTarget target;
    target.hostHeader = parts.host;
    target.user = parts.user;
    target.password = parts.password;
    // An empty path is requested as "/".
    const std::string path = parts.path.empty() ? "/" : parts.path;
    target.secure = lowerCase(parts.protocol) == "https";
    // Default ports follow the scheme: 443 for https, 80 otherwise.
    const std::string port = parts.port.empty() ? (target.secure ? "443" : "80") : parts.port;
    if (target.secure) {
        target.tlsName = parts.host;
        // For https the Host header carries an explicit port; for example, host h with port 8443
        // sends "h:8443".
        if (!parts.port.empty()) {
            target.hostHeader += ":" + parts.port;
        }
    }
    // Direct connections and https through a proxy both send the plain path. For https the proxy
    // only carries a CONNECT tunnel to host:port, so the request itself goes end to end.
    if (request.proxy.empty() || target.secure) {
        target.connectHost = parts.host;
        target.connectPort = port;
        target.requestPath = path;
        if (!request.proxy.empty()) {
            target.tunnelTo = parts.host + ":" + port;
            const UrlParts proxy = splitUrl(request.proxy);
            target.connectHost = proxy.host;
            // A proxy given without a port in its text takes request.proxyPort.
            target.connectPort = proxy.port.empty() ? request.proxyPort : proxy.port;
        }
        return target;
    }
    target.viaProxy = true;
    target.requestPath = (parts.protocol.empty() ? std::string("http") : parts.protocol) + "://" +
                         parts.host + (parts.port.empty() ? "" : ":" + parts.port) + path;
    const UrlParts proxy = splitUrl(request.proxy);
    target.connectHost = proxy.host;
    target.connectPort = proxy.port.empty() ? request.proxyPort : proxy.port;
    return target;
}

std::string httpRequestHeader(const HttpRequest& request, const HttpTarget& target) {
    std::string header =
        (request.kind == HttpKind::Get ? "GET " : "POST ") + target.requestPath + " HTTP/1.0\r\n";
    const auto line = [&header](const std::string& text) { header += text + "\r\n"; };
    // The kinds differ in headers. GET sends Host, agent, extra lines and URL credentials.
    // PostSpecial sends only the caller's non-empty head strings. Other POSTs send type, agent, a
    // Content-Length of the body's byte count, and credentials.
    if (request.kind == HttpKind::Get) {
        line("Host: " + target.hostHeader);
        if (!request.agent.empty()) {
            line("User-Agent: " + request.agent);
        }
        for (const std::string& extra : request.extraHeaders) {
            line(extra);
        }
        if (!target.user.empty()) {
            line("Authorization: Basic " + base64Encode(target.user + ":" + target.password));
        }
    } else if (request.kind == HttpKind::PostSpecial) {
        for (const std::string& head : request.headStrings) {
            if (!head.empty()) {
                line(head);
            }
        }
    } else {
        if (!request.contentType.empty()) {
            line("Content-Type: " + request.contentType);
        }
        if (!request.agent.empty()) {
            line("User-Agent: " + request.agent);
        }
        line("Content-Length: " + std::to_string(request.body.size()));
        if (!target.user.empty()) {
            line("Authorization: Basic " + base64Encode(target.user + ":" + target.password));
        }
    }
    // Proxy credentials go into the request only when it travels to the proxy in the clear; a
    // tunnel carries them on CONNECT instead.
    if (target.viaProxy && target.tunnelTo.empty() && !request.proxyUsername.empty()) {
        line("Proxy-Authorization: Basic " +
             base64Encode(request.proxyUsername + ":" + request.proxyPassword));
    }
    // The empty line ends the header; the body is sent separately.
    header += "\r\n";
    return header;
}

std::string httpDocumentName(const std::string& path) {
    // Example: "/a/b/?q=1" drops the query to "/a/b/", trims the slash to "/a/b" and gives "b"; a
    // path of only slashes gives "document.htm".
    std::string p = path.substr(0, path.find('?'));
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    if (p.empty() || p == "/") {
        return "document.htm";
    }
    return p.substr(p.rfind('/') + 1);
}

namespace {

int portNumber(const std::string& text) {
    // At most five digits keeps stoi within int range; -1 marks an empty or non-numeric port.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return -1;
    }
    return std::stoi(text);
}

// One connection: look-up, connect, send, and the answer up to the close.
class Exchange final : public SocketListener {
  public:
    enum class Phase { LookingUp, Connecting, Tunnel, Securing, Header, Body, Done };

    Exchange(NetSocket& socket, Clock& clock, const HttpClient::Hooks& hooks,
             HttpResponse& response, std::int64_t deadlineAtMs, bool readFailures)
        : socket_(socket),
          clock_(clock),
          hooks_(hooks),
          response_(response),
          deadlineAtMs_(deadlineAtMs),
          readFailures_(readFailures) {}

    // Runs the exchange; true when the answer asks for a relocation to `location`.
    bool run(const HttpTarget& target, const std::string& bytes, const std::string& body) {
        // The target must outlive run, since the callbacks read it through target_.
        target_ = &target;
        header_ = bytes;
        body_ = body;
        // The socket calls back into this object during poll, so the listener is set before the
        // look-up and removed before run returns.
        socket_.setListener(this);
        lastActivity_ = clock_.nowMs();
        socket_.lookUp(target.connectHost);
        // Each pass polls the socket, then lets the host pump its events. It then checks for
        // abort, for the idle limit since the last callback, and for the deadline shared across
        // relocations.
        while (phase_ != Phase::Done) {
            socket_.poll(10);
            if (phase_ == Phase::Done) {
                break;
            }
            if (hooks_.pump) {
                hooks_.pump();
            }
            if (hooks_.aborted && hooks_.aborted()) {
                fail(kHttpAborted);
            } else if (const std::int64_t now = clock_.nowMs();
                       now - lastActivity_ >= HttpClient::kIdleTimeoutMs || now >= deadlineAtMs_) {
                fail(kHttpTimedOut);
            }
        }
        socket_.close();
        socket_.setListener(nullptr);
        return relocate_;
    }
    std::string location;  // the Location value of a relocation

    void onLookupDone(int error) override {
        lastActivity_ = clock_.nowMs();
        if (error != 0) {
            fail(kHttpLookupFailed);
            return;
        }
        // A port that is not a number fails with the same connect message, using kInvalidArgument.
        const int port = portNumber(target_->connectPort);
        const int started = port < 0 ? socket_error::kInvalidArgument
                                     : socket_.connect(socket_.lookupResult(), port);
        if (started != 0) {
            fail("can't connect: " + socketErrorText(started) + " (Error #" +
                 std::to_string(started) + ")");
            return;
        }
        phase_ = Phase::Connecting;
    }
    void onConnected(int error) override {
        lastActivity_ = clock_.nowMs();
        if (error != 0) {
            failWithError(error);
            return;
        }
        // With a tunnel, the proxy is first asked to CONNECT and TLS starts once it agrees. https
        // without a proxy goes straight to TLS, and plain http sends the request now.
        if (!target_->tunnelTo.empty()) {
            phase_ = Phase::Tunnel;
            std::string connect =
                "CONNECT " + target_->tunnelTo + " HTTP/1.0\r\nHost: " + target_->tunnelTo + "\r\n";
            if (!proxyAuthorization.empty()) {
                connect += "Proxy-Authorization: Basic " + proxyAuthorization + "\r\n";
            }
            socket_.send(connect + "\r\n");
        } else if (target_->secure) {
            phase_ = Phase::Securing;
            socket_.startTls(target_->tlsName);
        } else {
            sendRequest();
        }
    }
    void onTlsReady(int error) override {
        lastActivity_ = clock_.nowMs();
        // A late TLS result, after a failure or in any other phase, is ignored.
        if (phase_ != Phase::Securing) {
            return;
        }
        if (error != 0) {
            fail(std::string(kHttpSecureFailed) + " (" + target_->tlsName +
                 "): " + socket_.tlsFailure());
            return;
        }
        sendRequest();
    }
    std::string proxyAuthorization;  // Base64 of the proxy's user and password, for CONNECT
    void onDataAvailable() override {
        lastActivity_ = clock_.nowMs();
        char chunk[8192];
        // The tunnel phase ends as soon as the proxy's answer is complete. The loop below then
        // does not run until TLS is ready, because Securing is neither Header nor Body.
        while (phase_ == Phase::Tunnel) {
            const std::size_t n = socket_.receive(chunk, sizeof chunk);
            if (n == 0) {
                return;
            }
            pending_.append(chunk, n);
            takeTunnelAnswer();
        }
        while (phase_ == Phase::Header || phase_ == Phase::Body) {
            const std::size_t n = socket_.receive(chunk, sizeof chunk);
            if (n == 0) {
                return;
            }
            // Once the header's blank line has been seen, later chunks go straight to the body.
            if (phase_ == Phase::Body) {
                takeBody(chunk, n);
            } else {
                pending_.append(chunk, n);
                takeHeaderLines();
            }
        }
    }
    void onClosed(int error) override {
        if (phase_ == Phase::Done) {
            return;
        }
        // With HTTP/1.0 the server closing the connection marks the end of the body, so a clean
        // close in the Body phase is success.
        if (error != 0) {
            failWithError(error);
        } else if (phase_ != Phase::Body) {
            if (response_.statusCode == 0) {
                fail(kHttpClosedEarly);
            } else if (relocationPending_) {
                relocate_ = true;
                phase_ = Phase::Done;
            } else {
                phase_ = Phase::Done;  // a header and no body
            }
        } else {
            phase_ = Phase::Done;
        }
    }

  private:
    void sendRequest() {
        // The phase moves to Header before sending, so any answer that arrives is parsed as the
        // response header.
        phase_ = Phase::Header;
        socket_.send(header_);
        // sendBegin runs between the header and the body.
        if (hooks_.sendBegin) {
            hooks_.sendBegin();
        }
        socket_.send(body_);
    }

    // The proxy's answer to CONNECT: a 2xx status and the empty line open the tunnel;
    // nothing else may follow before the handshake.
    void takeTunnelAnswer() {
        std::size_t end;
        // Lines are split on '\n' with a trailing '\r' dropped; the first line is kept as the
        // proxy's status.
        while (phase_ == Phase::Tunnel && (end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (tunnelStatus_.empty()) {
                tunnelStatus_ = line;
            } else if (line.empty()) {
                // Example: "HTTP/1.0 200 Connection established" has '2' at index 9. Any byte
                // already waiting after the blank line refuses the tunnel, since it would come
                // before the TLS handshake.
                const bool opened = tunnelStatus_.size() > 9 && tunnelStatus_[9] == '2' &&
                                    tunnelStatus_.rfind("HTTP/1.", 0) == 0 && pending_.empty();
                if (!opened) {
                    fail(std::string(kHttpTunnelRefused) + ": " + tunnelStatus_);
                    return;
                }
                phase_ = Phase::Securing;
                socket_.startTls(target_->tlsName);
            }
        }
        // A line that grows to kMaxHeaderLine without a newline ends the exchange.
        if (phase_ == Phase::Tunnel && pending_.size() >= HttpClient::kMaxHeaderLine) {
            fail(kHttpHeaderTooLong);
        }
    }

    void fail(const std::string& reason) {
        // Clearing relocate_ makes run return false, so request stops at this failure.
        response_.localFailure = true;
        response_.statusCode = kHttpLocalFailure;
        response_.reasonPhrase = reason;
        relocate_ = false;
        phase_ = Phase::Done;
    }
    void failWithError(int error) {
        fail(socketErrorText(error) + " (Error #" + std::to_string(error) + ")");
    }

    void takeHeaderLines() {
        std::size_t end;
        while (phase_ == Phase::Header && (end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            headerLine(line);
        }
        if (phase_ == Phase::Header && pending_.size() >= HttpClient::kMaxHeaderLine) {
            fail(kHttpHeaderTooLong);
        }
        // Bytes after the blank line in the same chunk are the start of the body; the swap empties
        // pending_ before takeBody.
        if (phase_ == Phase::Body && !pending_.empty()) {
            std::string first;
            first.swap(pending_);
            takeBody(first.data(), first.size());
        }
    }

    void headerLine(const std::string& line) {
        if (line.empty()) {
            // On the blank line, a pending relocation ends the exchange without reading the body.
            if (relocationPending_) {
                relocate_ = true;
                phase_ = Phase::Done;
            } else if (response_.statusCode == 0) {
                fail(kHttpNoStatusLine);
            } else {
                phase_ = Phase::Body;
            }
            return;
        }
        response_.headers.push_back(line);
        // More than 200 header lines fail the exchange.
        if (response_.headers.size() > 200) {
            fail(kHttpTooManyHeaders);
            return;
        }
        if (line.rfind("HTTP/1.0", 0) == 0 || line.rfind("HTTP/1.1", 0) == 0) {
            // Example: "HTTP/1.1 301 Moved" gives code "301" from index 9 and reason "Moved" from
            // index 13. A code that does not parse as positive becomes 500.
            const std::string code = line.size() > 9 ? line.substr(9, 3) : "";
            response_.statusCode = std::atoi(code.c_str());
            if (response_.statusCode <= 0) {
                response_.statusCode = 500;
            }
            response_.reasonPhrase = line.size() > 13 ? line.substr(13) : "";
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            const std::string name = lowerCase(line.substr(0, colon));
            // The value starts two characters after the colon. "X:" and "X: " both give an empty
            // value.
            const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
            if (name == "content-length") {
                response_.contentLength = std::atoll(value.c_str());
            } else if (name == "content-type") {
                response_.contentType = value;
            } else if (name == "location") {
                relocationPending_ = true;
                location = value;
            }
        }
        // Checked after every line: an error status drops any relocation. When failures are not
        // read, the exchange ends right after the status line, leaving headers and body unread.
        if (response_.statusCode >= 400) {
            relocationPending_ = false;
            if (!readFailures_) {
                phase_ = Phase::Done;  // closed at once
            }
        }
    }

    void takeBody(const char* bytes, std::size_t count) {
        // docBegin fires once, on the first body bytes of this hop.
        if (!response_.bodyBegun) {
            response_.bodyBegun = true;
            if (hooks_.docBegin) {
                hooks_.docBegin();
            }
        }
        // An answer over kMaxBody fails without keeping the chunk.
        if (response_.body.size() + count > HttpClient::kMaxBody) {
            fail(kHttpAnswerTooLarge);
            return;
        }
        response_.body.append(bytes, count);
    }

    NetSocket& socket_;
    Clock& clock_;
    const HttpClient::Hooks& hooks_;
    HttpResponse& response_;
    const HttpTarget* target_ = nullptr;
    std::string header_;
    std::string body_;
    std::string pending_;
    Phase phase_ = Phase::LookingUp;
    std::int64_t lastActivity_ = 0;
    std::int64_t deadlineAtMs_;
    bool relocationPending_ = false;
    bool relocate_ = false;
    bool readFailures_;
    std::string tunnelStatus_;
};

std::string joinUrl(const UrlParts& parts) {
    // Rebuilds a URL from its parts, with "http" and "/" as defaults; credentials are left out
    // because request applies them itself.
    return (parts.protocol.empty() ? std::string("http") : parts.protocol) + "://" + parts.host +
           (parts.port.empty() ? "" : ":" + parts.port) + (parts.path.empty() ? "/" : parts.path);
}

}  // namespace

HttpResponse HttpClient::request(const HttpRequest& request, const Hooks& hooks) {
    HttpResponse response;
    UrlParts current = splitUrl(request.url);
    // Credentials of the URL belong to its host and go nowhere else.
    std::string user = current.user;
    std::string password = current.password;
    const std::string credentialHost = current.host;
    // One deadline covers the whole chain of relocations, not each hop.
    const std::int64_t deadlineAtMs = clock_.nowMs() + deadlineMs_;
    for (;;) {
        HttpTarget target = httpTarget(request, joinUrl(current));
        // Example: a relocation from host A to host B sends no credentials, and a later relocation
        // back to A sends them again.
        if (current.host == credentialHost) {
            target.user = user;
            target.password = password;
        } else {
            target.user.clear();
            target.password.clear();
        }
        // The document name follows the current hop, so it reflects the final URL. The per-hop
        // fields are reset while relocations keeps counting.
        response.documentName = httpDocumentName(current.path.empty() ? "/" : current.path);
        response.statusCode = 0;
        response.localFailure = false;
        response.reasonPhrase.clear();
        response.headers.clear();
        response.body.clear();
        response.bodyBegun = false;
        // Each hop gets a new socket, released when the loop iteration ends.
        std::unique_ptr<NetSocket> socket = network_.createSocket();
        // A GET reads a failure's headers and body too: services say there why and when
        // to come back (Retry-After).
        Exchange exchange(*socket, clock_, hooks, response, deadlineAtMs,
                          request.kind == HttpKind::Get);
        // proxyAuthorization is used only on a CONNECT; a plain proxy's credentials travel in the
        // request header.
        if (!request.proxyUsername.empty()) {
            exchange.proxyAuthorization =
                base64Encode(request.proxyUsername + ":" + request.proxyPassword);
        }
        if (!exchange.run(target, httpRequestHeader(request, target), request.body)) {
            return response;
        }
        // The counter is raised before the check, so with kMaxRelocations = N the (N+1)th
        // relocation fails.
        if (++response.relocations > kMaxRelocations) {
            response.statusCode = kHttpLocalFailure;
            response.localFailure = true;
            response.reasonPhrase = kHttpTooManyRelocations;
            return response;
        }
        // A Location starting with '/' replaces only the path, keeping scheme, host and port.
        if (!exchange.location.empty() && exchange.location.front() == '/') {
            current.path = exchange.location;
        } else {
            const UrlParts next = splitUrl(exchange.location);
            // Compared case-insensitively; a move from https to anything else fails instead of
            // being followed.
            if (lowerCase(current.protocol) == "https" && lowerCase(next.protocol) != "https") {
                response.statusCode = kHttpLocalFailure;
                response.localFailure = true;
                response.reasonPhrase = kHttpInsecureRelocation;
                return response;
            }
            current.protocol = next.protocol;
            current.host = next.host;
            current.port = next.port;
            current.path = next.path;
            // Credentials in a Location are taken only when it points at the original host.
            if (!next.user.empty() && next.host == credentialHost) {
                user = next.user;
                password = next.password;
            }
        }
    }
}

}  // namespace ps
