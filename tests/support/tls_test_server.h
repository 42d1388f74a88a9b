#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ps::test {

// A test CA and a server certificate it signed for "localhost" and 127.0.0.1, made once
// per test program with the openssl tool in a temporary folder.
struct TestCertificates {
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
    bool made = false;

    static const TestCertificates& get() {
        static const TestCertificates certificates = make();
        return certificates;
    }

  private:
    static TestCertificates make() {
        TestCertificates c;
        char pattern[] = "/tmp/ps-tls-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (dir == nullptr) {
            return c;
        }
        const std::string d = dir;
        c.caFile = d + "/ca.pem";
        c.certificateFile = d + "/server.pem";
        c.keyFile = d + "/server.key";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string script =
            "cd '" + d + "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext && " +
            "openssl req -x509 -days 2" + ec +
            " -keyout ca.key -out ca.pem -subj '/CN=Platterscoop Test CA'" +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign" +
            " && openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=localhost" +
            " && openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key" +
            " -CAcreateserial -extfile ext -out server.pem) >/dev/null 2>&1";
        c.made = std::system(("(" + script).c_str()) == 0;
        // The folder goes when the test program ends.
        static std::string folder;
        folder = d;
        std::atexit([] { std::filesystem::remove_all(folder); });
        return c;
    }
};

// One accepted TLS connection, seen from the server's script.
class TlsConnection {
  public:
    TlsConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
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
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int n =
                SSL_write(ssl_, bytes.data() + done,
                          static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1u << 20)));
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    std::string everything;

  private:
    bool fill(int timeoutMs) {
        if (SSL_pending(ssl_) == 0) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, timeoutMs) <= 0) {
                return false;
            }
        }
        char chunk[4096];
        const int n = SSL_read(ssl_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        everything.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    SSL* ssl_;
    int fd_;
    std::string buffer_;
};

// A TLS server on 127.0.0.1 with the test certificates; each connection runs the script
// after the handshake, one after the other; a failed handshake runs nothing.
class TlsTestServer {
  public:
    using Script = std::function<void(TlsConnection&, int index)>;
    explicit TlsTestServer(Script script) : script_(std::move(script)) {
        const TestCertificates& certificates = TestCertificates::get();
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, certificates.certificateFile.c_str());
        SSL_CTX_use_PrivateKey_file(context_, certificates.keyFile.c_str(), SSL_FILETYPE_PEM);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &bound.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
        ::listen(listener_, 8);
        socklen_t size = sizeof bound;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsTestServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    int port() const { return port_; }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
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
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                TlsConnection connection(ssl, fd);
                script_(connection, index++);
                SSL_shutdown(ssl);
                std::lock_guard lock(mutex_);
                received_.push_back(connection.everything);
            } else {
                ERR_clear_error();
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }
    Script script_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// Sets PLATTERSCOOP_CA_FILE for the life of the object.
class ScopedCaFile {
  public:
    explicit ScopedCaFile(const std::string& path) {
        ::setenv("PLATTERSCOOP_CA_FILE", path.c_str(), 1);
    }
    ~ScopedCaFile() { ::unsetenv("PLATTERSCOOP_CA_FILE"); }
};

}  // namespace ps::test
