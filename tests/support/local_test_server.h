#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ps::test {

// What a test server's script reads from one accepted connection: lines, counted bytes and
// HTTP requests over whatever transport the server speaks; every byte the client sent is
// kept.
class BufferedConnection {
  public:
    virtual ~BufferedConnection() = default;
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
    // An HTTP request's head, up to and with its empty line.
    bool readHttpHead(std::string& head) {
        head.clear();
        std::string line;
        while (readLine(line)) {
            head += line + "\r\n";
            if (line.empty()) {
                return true;
            }
        }
        return false;
    }
    // An HTTP request: its head, then Content-Length bytes.
    bool readHttpRequest(std::string& head, std::string& body) {
        if (!readHttpHead(head)) {
            return false;
        }
        const std::size_t at = head.find("\r\nContent-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
        return readBytes(length, body);
    }
    virtual void send(const std::string& bytes) = 0;
    std::string everything;  // all bytes the client sent

  protected:
    // Appends what arrives within `timeoutMs`; false when nothing can arrive any more.
    virtual bool receive(std::string& chunk, int timeoutMs) = 0;

  private:
    bool fill(int timeoutMs) {
        std::string chunk;
        if (!receive(chunk, timeoutMs)) {
            return false;
        }
        buffer_ += chunk;
        everything += chunk;
        return true;
    }
    std::string buffer_;
};

// One accepted plain TCP connection of the test server.
class ServerConnection final : public BufferedConnection {
  public:
    explicit ServerConnection(int fd, const std::atomic<bool>& stopping)
        : fd_(fd), stopping_(stopping) {}
    void send(const std::string& bytes) override {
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
        std::string chunk;
        while (receive(chunk, timeoutMs)) {
            everything += chunk;
            chunk.clear();
        }
    }
    bool stopping() const { return stopping_; }

  protected:
    bool receive(std::string& chunk, int timeoutMs) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!stopping_) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, 20) > 0) {
                char bytes[4096];
                const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
                if (n <= 0) {
                    return false;
                }
                chunk.append(bytes, static_cast<std::size_t>(n));
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
        }
        return false;
    }

  private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

// A listening TCP socket on a port of the system's choosing; a thread of its own hands each
// accepted connection to `accepted`, one after the other, and closes it afterwards. The
// flag it passes turns true when the listener is being destroyed.
class TestListener {
  public:
    TestListener(const char* address,
                 std::function<void(int fd, const std::atomic<bool>& stopping)> accepted)
        : accepted_(std::move(accepted)) {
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
    ~TestListener() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

  private:
    void serve() {
        while (!stopping_) {
            pollfd watch{listener_, POLLIN, 0};
            if (::poll(&watch, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            accepted_(fd, stopping_);
            ::close(fd);
        }
    }
    std::function<void(int fd, const std::atomic<bool>& stopping)> accepted_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A TCP server on 127.0.0.1 with a port of the system's choosing. Each connection runs
// the script on the server's thread, one after the other; what each client sent is kept.
class LocalTestServer {
  public:
    using Script = std::function<void(ServerConnection&, int index)>;
    explicit LocalTestServer(Script script, const char* address = "127.0.0.1")
        : script_(std::move(script)),
          listener_(std::make_unique<TestListener>(
              address,
              [this](int fd, const std::atomic<bool>& stopping) { serve(fd, stopping); })) {}
    int port() const { return listener_->port(); }
    std::string portText() const { return std::to_string(port()); }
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
    void serve(int fd, const std::atomic<bool>& stopping) {
        ServerConnection connection(fd, stopping);
        script_(connection, index_++);
        std::lock_guard lock(mutex_);
        received_.push_back(connection.everything);
    }
    Script script_;
    int index_ = 0;
    std::mutex mutex_;
    std::vector<std::string> received_;
    // Last, so that its thread stops before the members it serves with go.
    std::unique_ptr<TestListener> listener_;
};

}  // namespace ps::test
