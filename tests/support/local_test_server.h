#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ps::test {

// One accepted connection of the test server, seen from the server's script.
class ServerConnection {
  public:
    explicit ServerConnection(int fd, const std::atomic<bool>& stopping)
        : fd_(fd), stopping_(stopping) {}
    // The next line without its CR LF; false when the client closed or stayed silent.
    bool readLine(std::string& line, int timeoutMs = 5000) {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                line = buffer_.substr(0, end);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                buffer_.erase(0, end + 1);
                return true;
            }
            if (!fill(timeoutMs)) {
                return false;
            }
        }
    }
    // Bytes until `count` have arrived (the body of a request).
    bool readBytes(std::size_t count, std::string& bytes, int timeoutMs = 5000) {
        while (buffer_.size() < count) {
            if (!fill(timeoutMs)) {
                return false;
            }
        }
        bytes = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return true;
    }
    // An HTTP request: header lines up to the empty one, then Content-Length bytes.
    bool readHttpRequest(std::string& head, std::string& body) {
        head.clear();
        std::string line;
        std::size_t length = 0;
        while (readLine(line)) {
            head += line + "\r\n";
            if (line.empty()) {
                return readBytes(length, body);
            }
            if (line.rfind("Content-Length: ", 0) == 0) {
                length = std::stoul(line.substr(16));
            }
        }
        return false;
    }
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Ends the connection with a reset instead of an orderly close.
    void reset() {
        linger off{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    // Waits until the client closes or `timeoutMs` passes.
    void waitForClose(int timeoutMs = 5000) {
        while (fill(timeoutMs)) {
        }
    }
    bool stopping() const { return stopping_; }
    std::string everything;  // all bytes the client sent

  private:
    bool fill(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!stopping_) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, 20) > 0) {
                char chunk[4096];
                const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    return false;
                }
                buffer_.append(chunk, static_cast<std::size_t>(n));
                everything.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
        }
        return false;
    }
    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffer_;
};

// A TCP server on 127.0.0.1 with a port of the system's choosing. Each connection runs
// the script on the server's thread, one after the other; what each client sent is kept.
class LocalTestServer {
  public:
    using Script = std::function<void(ServerConnection&, int index)>;
    explicit LocalTestServer(Script script, const char* address = "127.0.0.1")
        : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
        ::listen(listener_, 8);
        socklen_t size = sizeof bound;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalTestServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // What the client sent on each connection so far.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(received_.size());
    }
    // Waits (up to five seconds) until `count` connections are recorded: the server
    // records one after its script has answered, which a fast client may not wait for.
    bool waitForConnections(int count) {
        for (int waited = 0; waited < 5000; waited += 5) {
            if (connections() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return connections() >= count;
    }

  private:
    void serve() {
        int index = 0;
        while (!stopping_) {
            pollfd watch{listener_, POLLIN, 0};
            if (::poll(&watch, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ServerConnection connection(fd, stopping_);
            script_(connection, index++);
            {
                std::lock_guard lock(mutex_);
                received_.push_back(connection.everything);
            }
            ::close(fd);
        }
    }
    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

}  // namespace ps::test
