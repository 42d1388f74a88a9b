#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/url.h"

namespace ps {

class Clock;
class NetworkService;

// Get sends no body: the address says everything (database look-ups).
enum class HttpKind { Post, PostSpecial, Get };

struct HttpRequest {
    HttpKind kind = HttpKind::Post;
    std::string url;
    std::string proxy;  // host or URL of the proxy; empty: none
    std::string proxyPort = "80";
    std::string proxyUsername;
    std::string proxyPassword;
    std::string agent = "QX130";
    std::string contentType = "application/x-www-form-urlencoded";
    // Complete header lines of a POSTSPECIAL request; empty ones are left out.
    std::array<std::string, 6> headStrings;
    std::string body;
    // Further header lines of a GET request ("Accept: application/json").
    std::vector<std::string> extraHeaders;
};

// Local failures end a request with this status and one of the reasons below.
inline constexpr int kHttpLocalFailure = 404;
inline constexpr const char* kHttpLookupFailed = "can't resolve hostname to IP address";
inline constexpr const char* kHttpAborted = "Connection aborted on request";
inline constexpr const char* kHttpTimedOut = "Connection timed out";
// The client's own reasons for answers it cannot take; the callers name them in their texts.
inline constexpr const char* kHttpClosedEarly = "Connection closed without an answer";
inline constexpr const char* kHttpHeaderTooLong = "Header line too long";
inline constexpr const char* kHttpNoStatusLine = "Answer without a status line";
inline constexpr const char* kHttpTooManyHeaders = "Too many header lines";
inline constexpr const char* kHttpAnswerTooLarge = "Answer too large";
inline constexpr const char* kHttpTooManyRelocations = "Too many relocations";
inline constexpr const char* kHttpInsecureRelocation =
    "Relocation from HTTPS to plain HTTP refused";
// Begins the reason of a failed TLS handshake, which the secure layer's words follow.
inline constexpr const char* kHttpSecureFailed = "Secure connection failed";
inline constexpr const char* kHttpTunnelRefused = "The proxy refused the tunnel";

struct HttpResponse {
    int statusCode = 0;
    std::string reasonPhrase;
    std::vector<std::string> headers;  // raw header lines, of the last answer
    bool bodyBegun = false;            // at least one body byte arrived
    std::string body;
    std::string contentType;
    long long contentLength = -1;
    std::string documentName;
    int relocations = 0;
    bool localFailure = false;  // the status is the client's own (kHttpLocalFailure)
    bool failed() const { return statusCode >= 400; }
};

// What a request was sent as: the connection's target, and the header.
struct HttpTarget {
    std::string connectHost;
    std::string connectPort;
    std::string requestPath;
    std::string hostHeader;
    std::string user;
    std::string password;
    bool viaProxy = false;
    // https: TLS for `tlsName` once connected, through a CONNECT tunnel to `tunnelTo`
    // when a proxy stands between.
    bool secure = false;
    std::string tlsName;
    std::string tunnelTo;
};

// Where a request for `url` goes with the proxy settings of `request`.
HttpTarget httpTarget(const HttpRequest& request, const std::string& url);
// The request header, empty line included, for `target`.
std::string httpRequestHeader(const HttpRequest& request, const HttpTarget& target);
// The last element of the path, without a query; "document.htm" for "/".
std::string httpDocumentName(const std::string& path);

// An HTTP/1.0 client (http and https): one request at a time, the connection closed after each. The
// request runs to its end inside request(), which keeps calling `pump` so the caller's
// windows stay alive; notifications of the socket arrive on the calling thread. A request
// ends with kHttpTimedOut after the deadline, relocations included, however slowly its
// answer keeps arriving.
class HttpClient {
  public:
    static constexpr int kIdleTimeoutMs = 30'000;  // no byte for so long ends the request
    static constexpr int kDeadlineMs = 60'000;
    static constexpr int kMaxRelocations = 5;
    static constexpr std::size_t kMaxBody = 8u << 20;
    static constexpr std::size_t kMaxHeaderLine = 8192;

    struct Hooks {
        std::function<void()> pump;
        std::function<bool()> aborted;
        std::function<void()> sendBegin;
        std::function<void()> docBegin;
    };

    HttpClient(NetworkService& network, Clock& clock, int deadlineMs = kDeadlineMs)
        : network_(network), clock_(clock), deadlineMs_(deadlineMs) {}
    HttpResponse request(const HttpRequest& request, const Hooks& hooks);

  private:
    NetworkService& network_;
    Clock& clock_;
    int deadlineMs_;
};

}  // namespace ps
