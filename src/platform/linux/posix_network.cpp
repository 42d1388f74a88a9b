/*
 * Implements the network socket interface over nonblocking IPv4 POSIX sockets, with an optional
 * TLS layer from OpenSSL. Nothing runs by itself: the owner calls poll() over and over, and each
 * call delivers listener events in a fixed priority, namely a finished look-up, a failed startTls,
 * handshake progress, secure data, then the plain connect, data or close. Name look-ups run
 * getaddrinfo on a detached thread that shares a Lookup record with the socket. Outgoing bytes
 * queue in pending_ until the socket can take them. errno values become the interface's numeric
 * codes through socketErrorFromErrno, and closedReported_ keeps onClosed to a single call per
 * connection.
 */
#include "platform/linux/posix_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace ps {

int socketErrorFromErrno(int errnoValue) {
    // Codes not listed here, and ENETDOWN, both give 10050; EPIPE and ECONNRESET both give a
    // connection reset.
    switch (errnoValue) {
        case 0:
            return socket_error::kNone;
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return socket_error::kInvalidArgument;
        case EMFILE:
            return 10024;
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EMSGSIZE:
            return 10040;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return socket_error::kNetworkUnreachable;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return socket_error::kConnectionAborted;
        case ECONNRESET:
            return socket_error::kConnectionReset;
        case EPIPE:
            return socket_error::kConnectionReset;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return socket_error::kNotConnected;
        case ETIMEDOUT:
            return socket_error::kTimedOut;
        case ECONNREFUSED:
            return socket_error::kConnectionRefused;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return socket_error::kHostUnreachable;
        default:
            return 10050;
    }
}

namespace {

// One look-up's result, shared with its thread, which may outlive the socket.
struct Lookup {
    // The mutex guards the three fields below, which the look-up thread writes and poll() reads.
    std::mutex mutex;
    bool done = false;
    int error = 0;
    std::string address;
};

bool dottedAddress(const std::string& host) {
    in_addr address{};
    // Only the dotted IPv4 form passes, and such a host needs no look-up thread.
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The secure layer's last error on this thread, as text.
std::string sslErrorText() {
    // Takes the oldest queued error and discards the rest. An empty queue means the peer went away
    // mid-handshake with no library error, hence the fixed text.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "the connection ended during the handshake";
    }
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A client context that trusts the system's store and the extra file the environment
// names; peers are always verified.
SSL_CTX* newClientContext(std::string& failure) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        failure = sslErrorText();
        return nullptr;
    }
    // Refuses protocols older than TLS 1.2, and fails the handshake when the certificate cannot be
    // verified.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // HTTP/1.0 answers end with the connection; many servers skip the close alert.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
    // Partial writes let SSL_write return after part of pending_. The moving-buffer mode allows a
    // retry from pending_.data() after an append has moved the string.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (const char* extra = std::getenv("PLATTERSCOOP_CA_FILE"); extra != nullptr && *extra) {
        // A CA file that is named but cannot be read fails the whole context, with the reason in
        // `failure`.
        if (SSL_CTX_load_verify_locations(context, extra, nullptr) != 1) {
            failure = std::string("cannot read the CA file ") + extra + ": " + sslErrorText();
            SSL_CTX_free(context);
            return nullptr;
        }
    }
    return context;
}

class PosixSocket final : public NetSocket {
  public:
    ~PosixSocket() override { close(); }

    void setListener(SocketListener* listener) override { listener_ = listener; }

    void lookUp(const std::string& host) override {
        lookup_ = std::make_shared<Lookup>();
        // An empty host or a dotted address completes at once; the result still reaches the
        // listener only through the next poll().
        if (host.empty() || dottedAddress(host)) {
            lookup_->done = true;
            lookup_->error = host.empty() ? socket_error::kInvalidArgument : 0;
            lookup_->address = host;
            return;
        }
        // A second lookUp replaces lookup_, so a result from the earlier thread lands in a record
        // nobody reads.
        std::shared_ptr<Lookup> shared = lookup_;
        try {
            std::thread([shared, host] {
                addrinfo hints{};
                hints.ai_family = AF_INET;
                hints.ai_socktype = SOCK_STREAM;
                addrinfo* found = nullptr;
                const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
                std::string address;
                if (status == 0 && found != nullptr) {
                    char text[INET_ADDRSTRLEN] = {};
                    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
                    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
                    address = text;
                }
                if (found != nullptr) {
                    ::freeaddrinfo(found);
                }
                // Only the first address found is kept. EAI_AGAIN becomes a try-again error, and
                // every other failure becomes host not found.
                std::lock_guard lock(shared->mutex);
                shared->done = true;
                shared->error = address.empty()
                                    ? (status == EAI_AGAIN ? socket_error::kTryAgain
                                                           : socket_error::kHostNotFound)
                                    : 0;
                shared->address = address;
            }).detach();
        } catch (const std::system_error&) {
            // The thread could not be started, so the look-up completes as a temporary failure.
            lookup_->done = true;
            lookup_->error = socket_error::kTryAgain;
        }
    }

    // Set only when poll() delivers a successful look-up, and unchanged by failed ones.
    std::string lookupResult() const override { return address_; }

    int connect(const std::string& address, int port) override {
        if (fd_ >= 0) {
            // A second connect on an open socket returns the same code that EISCONN maps to.
            return 10056;
        }
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        // Needs a dotted IPv4 address, not a host name, and a port from 1 to 65535.
        if (port <= 0 || port > 65535 ||
            ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
            return socket_error::kInvalidArgument;
        }
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            return socketErrorFromErrno(errno);
        }
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
            // Even an immediate success goes through poll(): POLLOUT fires with SO_ERROR 0 and
            // onConnected reports no error.
            connecting_ = true;  // reported on the next poll like any other
        } else if (errno == EINPROGRESS) {
            connecting_ = true;
        } else {
            const int error = socketErrorFromErrno(errno);
            ::close(fd_);
            fd_ = -1;
            return error;
        }
        // Resets the per-connection state so that a closed socket can be used again; a return of 0
        // only means the attempt has started.
        connected_ = false;
        closedReported_ = false;
        receiveError_ = 0;
        pending_.clear();
        return 0;
    }

    void send(std::string_view bytes) override {
        // Before the connection is up, flush() sends nothing and the bytes wait in pending_.
        pending_.append(bytes);
        flush();
    }

    std::size_t receive(char* buffer, std::size_t capacity) override {
        // Once TLS is active, data comes only from decrypted_, which pollSecure() fills, and never
        // straight from the socket.
        if (ssl_ != nullptr || !decrypted_.empty()) {
            const std::size_t n = std::min(capacity, decrypted_.size());
            decrypted_.copy(buffer, n);
            decrypted_.erase(0, n);
            return n;
        }
        if (fd_ < 0 || !connected_ || capacity == 0) {
            return 0;
        }
        const ssize_t got = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && receiveError_ == 0) {
            // The system reports a reset only once: kept for the poll to deliver.
            receiveError_ = socketErrorFromErrno(errno);
        }
        // Returns 0 for no data, an orderly close or an error alike; poll() tells these apart.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    void startTls(const std::string& serverName) override {
        tlsFailure_.clear();
        // Failures here are not reported at once: tlsOutcome_ makes the next poll() call
        // onTlsReady with the failure and close the connection.
        if (fd_ < 0 || !connected_ || ssl_ != nullptr) {
            tlsFailure_ = "not connected";
            tlsOutcome_ = socket_error::kTlsFailed;
            return;
        }
        context_ = newClientContext(tlsFailure_);
        if (context_ != nullptr) {
            ssl_ = SSL_new(context_);
        }
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 ||
            SSL_set_tlsext_host_name(ssl_, serverName.c_str()) != 1 ||
            SSL_set1_host(ssl_, serverName.c_str()) != 1) {
            if (tlsFailure_.empty()) {
                tlsFailure_ = sslErrorText();
            }
            tlsOutcome_ = socket_error::kTlsFailed;
            return;
        }
        handshaking_ = true;
        wantWrite_ = true;  // the client speaks first
    }

    std::string tlsFailure() const override { return tlsFailure_; }

    void close() override {
        // Dropping lookup_ discards a pending look-up result. The listener is not told about this
        // close.
        lookup_.reset();
        freeTls();
        if (fd_ >= 0) {
            // Linger on with no time: unsent bytes are dropped and the peer sees a reset.
            linger off{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
            ::close(fd_);
            fd_ = -1;
        }
        connecting_ = connected_ = false;
        pending_.clear();
    }

    void poll(int waitMs) override {
        // Each branch returns, so a poll() with a finished look-up does nothing else in that
        // round.
        if (deliverLookup()) {
            return;
        }
        if (tlsOutcome_ >= 0) {
            const int outcome = tlsOutcome_;
            tlsOutcome_ = -1;
            finishHandshake(outcome);
            return;
        }
        if (handshaking_) {
            pollHandshake(waitMs);
            return;
        }
        if (ssl_ != nullptr) {
            pollSecure(waitMs);
            return;
        }
        if (fd_ < 0) {
            // With no socket yet but a look-up running, this sleeps at most 5 ms and checks again;
            // a 100 ms wait sleeps only 5.
            if (lookup_ && waitMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
                deliverLookup();
            } else if (waitMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            }
            return;
        }
        pollfd watch{fd_, 0, 0};
        // Write readiness is watched while connecting or while bytes are queued; read readiness
        // only once connected.
        if (connecting_ || !pending_.empty()) {
            watch.events |= POLLOUT;
        }
        if (connected_) {
            watch.events |= POLLIN;
        }
        if (::poll(&watch, 1, waitMs) <= 0) {
            return;
        }
        if (connecting_) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
            connecting_ = false;
            // The listener may close or reconnect inside onConnected, so a changed or closed fd
            // stops this round before flush().
            const int fd = fd_;
            if (error != 0) {
                ::close(fd_);
                fd_ = -1;
            } else {
                connected_ = true;
            }
            if (listener_ != nullptr) {
                listener_->onConnected(socketErrorFromErrno(error));
            }
            if (fd != fd_ || fd_ < 0) {
                return;
            }
            flush();
            return;
        }
        if ((watch.revents & POLLOUT) != 0) {
            flush();
        }
        if (fd_ >= 0 && (watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char probe = 0;
            // Peeks one byte so the data stays for receive(). A peek of 0 bytes is an orderly
            // close, reported with error 0.
            const ssize_t got = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got > 0) {
                if (listener_ != nullptr) {
                    listener_->onDataAvailable();
                }
                // Data comes first; an error that receive() kept earlier closes the connection
                // right after, unless the listener already closed it.
                if (fd_ >= 0 && receiveError_ != 0) {
                    reportClosed(receiveError_);
                }
            } else if (receiveError_ != 0) {
                reportClosed(receiveError_);
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                reportClosed(got == 0 ? 0 : socketErrorFromErrno(errno));
            }
        }
    }

  private:
    void freeTls() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (context_ != nullptr) {
            SSL_CTX_free(context_);
            context_ = nullptr;
        }
        handshaking_ = false;
        wantWrite_ = false;
        secureEnded_ = false;
        decrypted_.clear();
    }

    void pollHandshake(int waitMs) {
        // Waits in whichever direction the last SSL_connect asked for.
        pollfd watch{fd_, static_cast<short>(wantWrite_ ? POLLOUT : POLLIN), 0};
        if (::poll(&watch, 1, waitMs) <= 0) {
            return;
        }
        ERR_clear_error();
        const int result = SSL_connect(ssl_);
        if (result == 1) {
            finishHandshake(0);
            return;
        }
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = error == SSL_ERROR_WANT_WRITE;
            return;
        }
        // A failed certificate check is reported by its verification reason, any other failure by
        // the library's error text.
        const long verify = SSL_get_verify_result(ssl_);
        tlsFailure_ = verify != X509_V_OK ? std::string("certificate rejected: ") +
                                                X509_verify_cert_error_string(verify)
                                          : sslErrorText();
        finishHandshake(socket_error::kTlsFailed);
    }

    // On failure the connection is closed and closedReported_ is set, so the listener hears
    // onTlsReady and no onClosed. On success the bytes queued before the handshake are sent.
    void finishHandshake(int outcome) {
        handshaking_ = false;
        if (outcome != 0) {
            freeTls();
            if (fd_ >= 0) {
                ::close(fd_);
                fd_ = -1;
            }
            connected_ = false;
            closedReported_ = true;
            pending_.clear();
        }
        if (listener_ != nullptr) {
            listener_->onTlsReady(outcome);
        }
        if (outcome == 0) {
            flush();
        }
    }

    // Reads what the secure layer has into `decrypted_` and reports it; the end of the
    // stream follows the last bytes.
    void pollSecure(int waitMs) {
        // Waits on the socket only when nothing is buffered, either in decrypted_ or inside the
        // TLS layer.
        if (decrypted_.empty() && !secureEnded_ && SSL_pending(ssl_) == 0) {
            pollfd watch{fd_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&watch, 1, waitMs) <= 0) {
                return;
            }
            if ((watch.revents & POLLOUT) != 0) {
                flush();
            }
        }
        int secureError = 0;
        // Reads 16 KiB chunks until the layer wants more input, the stream ends, or 1 MiB
        // (1,048,576 bytes) is buffered.
        while (!secureEnded_ && fd_ >= 0 && decrypted_.size() < (1u << 20)) {
            char chunk[16384];
            ERR_clear_error();
            const int got = SSL_read(ssl_, chunk, sizeof chunk);
            if (got > 0) {
                decrypted_.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            const int error = SSL_get_error(ssl_, got);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                break;
            }
            secureEnded_ = true;
            // An orderly close_notify ends with error 0; any other end counts as a connection
            // reset.
            if (error != SSL_ERROR_ZERO_RETURN) {
                secureError = socket_error::kConnectionReset;
            }
            ERR_clear_error();
        }
        // Buffered data is reported before the end. The close comes on a later poll, once
        // receive() has emptied decrypted_.
        if (!decrypted_.empty()) {
            if (listener_ != nullptr) {
                listener_->onDataAvailable();
            }
            return;
        }
        if (secureEnded_) {
            reportClosed(secureError);
        }
    }

    bool deliverLookup() {
        if (!lookup_) {
            return false;
        }
        int error = 0;
        {
            std::lock_guard lock(lookup_->mutex);
            if (!lookup_->done) {
                return false;
            }
            error = lookup_->error;
            if (error == 0) {
                address_ = lookup_->address;
            }
        }
        // Cleared before the callback, so the listener may start another look-up from inside
        // onLookupDone.
        lookup_.reset();
        if (listener_ != nullptr) {
            listener_->onLookupDone(error);
        }
        return true;
    }

    void flush() {
        if (ssl_ != nullptr) {
            while (!handshaking_ && fd_ >= 0 && connected_ && !pending_.empty()) {
                ERR_clear_error();
                // Each write is capped at 1 GiB so that the length fits in an int.
                const int sent =
                    SSL_write(ssl_, pending_.data(),
                              static_cast<int>(std::min<std::size_t>(pending_.size(), 1u << 30)));
                if (sent > 0) {
                    pending_.erase(0, static_cast<std::size_t>(sent));
                    continue;
                }
                const int error = SSL_get_error(ssl_, sent);
                // A write that wants to read or write waits for the next poll; any other failure
                // closes the connection as a reset.
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    reportClosed(socket_error::kConnectionReset);
                }
                return;
            }
            return;
        }
        while (fd_ >= 0 && connected_ && !pending_.empty()) {
            const ssize_t sent =
                ::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                pending_.erase(0, static_cast<std::size_t>(sent));
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                reportClosed(socketErrorFromErrno(errno));
                return;
            }
        }
    }

    void reportClosed(int error) {
        // Only the first report per connection reaches the listener; connect() clears the flag
        // again.
        if (closedReported_) {
            return;
        }
        closedReported_ = true;
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        connected_ = false;
        pending_.clear();
        if (listener_ != nullptr) {
            listener_->onClosed(error);
        }
    }

    SocketListener* listener_ = nullptr;
    std::shared_ptr<Lookup> lookup_;
    std::string address_;
    int fd_ = -1;
    bool connecting_ = false;
    bool connected_ = false;
    bool closedReported_ = false;
    int receiveError_ = 0;
    std::string pending_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool handshaking_ = false;
    bool wantWrite_ = false;
    bool secureEnded_ = false;
    int tlsOutcome_ = -1;  // a failure of startTls itself, delivered by the next poll
    std::string tlsFailure_;
    std::string decrypted_;
};

}  // namespace

std::unique_ptr<NetSocket> PosixNetworkService::createSocket() {
    // Each call makes a new, unconnected socket with no listener.
    return std::make_unique<PosixSocket>();
}

}  // namespace ps
