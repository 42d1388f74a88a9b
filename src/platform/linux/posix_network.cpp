#include "platform/linux/posix_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace ps {

int socketErrorFromErrno(int errnoValue) {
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
    std::mutex mutex;
    bool done = false;
    int error = 0;
    std::string address;
};

bool dottedAddress(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

class PosixSocket final : public NetSocket {
  public:
    ~PosixSocket() override { close(); }

    void setListener(SocketListener* listener) override { listener_ = listener; }

    void lookUp(const std::string& host) override {
        lookup_ = std::make_shared<Lookup>();
        if (host.empty() || dottedAddress(host)) {
            lookup_->done = true;
            lookup_->error = host.empty() ? socket_error::kInvalidArgument : 0;
            lookup_->address = host;
            return;
        }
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
                std::lock_guard lock(shared->mutex);
                shared->done = true;
                shared->error = address.empty()
                                    ? (status == EAI_AGAIN ? socket_error::kTryAgain
                                                           : socket_error::kHostNotFound)
                                    : 0;
                shared->address = address;
            }).detach();
        } catch (const std::system_error&) {
            lookup_->done = true;
            lookup_->error = socket_error::kTryAgain;
        }
    }

    std::string lookupResult() const override { return address_; }

    int connect(const std::string& address, int port) override {
        if (fd_ >= 0) {
            return 10056;
        }
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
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
            connecting_ = true;  // reported on the next poll like any other
        } else if (errno == EINPROGRESS) {
            connecting_ = true;
        } else {
            const int error = socketErrorFromErrno(errno);
            ::close(fd_);
            fd_ = -1;
            return error;
        }
        connected_ = false;
        closedReported_ = false;
        receiveError_ = 0;
        pending_.clear();
        return 0;
    }

    void send(std::string_view bytes) override {
        pending_.append(bytes);
        flush();
    }

    std::size_t receive(char* buffer, std::size_t capacity) override {
        if (fd_ < 0 || !connected_ || capacity == 0) {
            return 0;
        }
        const ssize_t got = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && receiveError_ == 0) {
            // The system reports a reset only once: kept for the poll to deliver.
            receiveError_ = socketErrorFromErrno(errno);
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    void close() override {
        lookup_.reset();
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
        if (deliverLookup()) {
            return;
        }
        if (fd_ < 0) {
            if (lookup_ && waitMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
                deliverLookup();
            } else if (waitMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            }
            return;
        }
        pollfd watch{fd_, 0, 0};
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
            const ssize_t got = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got > 0) {
                if (listener_ != nullptr) {
                    listener_->onDataAvailable();
                }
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
        lookup_.reset();
        if (listener_ != nullptr) {
            listener_->onLookupDone(error);
        }
        return true;
    }

    void flush() {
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
        if (closedReported_) {
            return;
        }
        closedReported_ = true;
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
};

}  // namespace

std::unique_ptr<NetSocket> PosixNetworkService::createSocket() {
    return std::make_unique<PosixSocket>();
}

}  // namespace ps
