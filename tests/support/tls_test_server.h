/*
 * A local TLS server for tests. TestCertificates makes a CA and a server certificate for localhost
 * once per test program, by running the openssl command-line tool in a temporary folder.
 * TlsTestServer loads them into one SSL_CTX and passes each socket accepted by TestListener to
 * serve. serve runs the handshake, calls the script with a running connection index, shuts the
 * session down and keeps what the connection gathered. TlsConnection supplies BufferedConnection's
 * send and receive over an SSL session, and ScopedCaFile points the code under test at the CA
 * through an environment variable.
 */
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/local_test_server.h"

namespace ps::test {

// A test CA and a server certificate it signed for "localhost" and 127.0.0.1, made once
// per test program with the openssl tool in a temporary folder.
struct TestCertificates {
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
    // Stays false when the temporary folder or any openssl step fails. The paths are then empty or
    // may name missing files.
    bool made = false;

    // The function-local static runs make once, and later calls get the same result, including a
    // failed one.
    static const TestCertificates& get() {
        static const TestCertificates certificates = make();
        return certificates;
    }

  private:
    static TestCertificates make() {
        TestCertificates c;
        // mkdtemp replaces the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/ps-tls-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (dir == nullptr) {
            return c;
        }
        const std::string d = dir;
        c.caFile = d + "/ca.pem";
        c.certificateFile = d + "/server.pem";
        c.keyFile = d + "/server.key";
        // A P-256 key written without a passphrase (-nodes), so the server can load it unattended.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string script =
            "cd '" + d + "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext && " +
            "openssl req -x509 -days 2" + ec +
            " -keyout ca.key -out ca.pem -subj '/CN=Platterscoop Test CA'" +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign" +
            " && openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=localhost" +
            " && openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key" +
            " -CAcreateserial -extfile ext -out server.pem) >/dev/null 2>&1";
        // The script ends in ")", and the "(" added here makes the whole chain one subshell whose
        // output is discarded. Because the steps are joined with &&, made is true only if every
        // step exited with 0.
        c.made = std::system(("(" + script).c_str()) == 0;
        // The folder goes when the test program ends.
        static std::string folder;
        // A static is used because atexit takes a function without captures. The folder is removed
        // even if making the certificates failed.
        folder = d;
        std::atexit([] { std::filesystem::remove_all(folder); });
        return c;
    }
};

// One accepted TLS connection, seen from the server's script.
class TlsConnection final : public BufferedConnection {
  public:
    TlsConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    void send(const std::string& bytes) override {
        std::size_t done = 0;
        // SSL_write may accept only part of the data, so this loops. Each piece is at most 1 MiB
        // so its length fits in int. On an error the rest is dropped without notice.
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

  protected:
    bool receive(std::string& chunk, int timeoutMs) override {
        // Bytes already decrypted inside the SSL object do not show up on the socket, so poll only
        // when nothing is buffered. A time-out or poll error returns false.
        if (SSL_pending(ssl_) == 0) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, timeoutMs) <= 0) {
                return false;
            }
        }
        char bytes[4096];
        const int n = SSL_read(ssl_, bytes, sizeof bytes);
        // Both a closed connection and an error end the read with false.
        if (n <= 0) {
            return false;
        }
        chunk.append(bytes, static_cast<std::size_t>(n));
        return true;
    }

  private:
    SSL* ssl_;
    int fd_;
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
        // The listener starts last because serve uses context_, which must already hold the
        // certificates.
        listener_ = std::make_unique<TestListener>(
            "127.0.0.1", [this](int fd, const std::atomic<bool>&) { serve(fd); });
    }
    ~TlsTestServer() {
        // The listener is stopped first so that no serve call is still using the context when it
        // is freed.
        listener_.reset();
        SSL_CTX_free(context_);
    }
    int port() const { return listener_->port(); }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void serve(int fd) {
        // Bounds each blocking read on the socket, including those inside SSL_accept, to 5 s, so a
        // silent client cannot hold serve forever.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            TlsConnection connection(ssl, fd);
            // index_ counts only connections whose handshake succeeded, starting at 0.
            script_(connection, index_++);
            SSL_shutdown(ssl);
            std::lock_guard lock(mutex_);
            // Taken under the mutex that received also takes, so a test reads a consistent list.
            received_.push_back(connection.everything);
        } else {
            // Empties OpenSSL's error queue so a failed handshake leaves nothing behind for later
            // calls on this thread.
            ERR_clear_error();
        }
        SSL_free(ssl);
    }
    Script script_;
    SSL_CTX* context_ = nullptr;
    int index_ = 0;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::unique_ptr<TestListener> listener_;
};

// Sets PLATTERSCOOP_CA_FILE for the life of the object.
class ScopedCaFile {
  public:
    // Overwrites any existing value. The destructor removes the variable rather than restoring an
    // earlier value.
    explicit ScopedCaFile(const std::string& path) {
        ::setenv("PLATTERSCOOP_CA_FILE", path.c_str(), 1);
    }
    ~ScopedCaFile() { ::unsetenv("PLATTERSCOOP_CA_FILE"); }
};

}  // namespace ps::test
