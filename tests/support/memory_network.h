/*
 * A network service kept in memory: MemoryNetwork holds host names, listeners keyed by
 * "address:port" and certificate names, and each MemorySocket it creates looks up, connects, sends
 * and receives against those maps. Calls such as lookUp, connect and startTls only record what is
 * pending, and poll() then delivers at most one event per call to the socket's listener. The far
 * end of each connection is a MemoryPeer shared by the socket and the network's lastPeer, so a
 * test can queue bytes for the client, close or reset it, and read what the client sent.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/net_socket.h"

namespace ps::test {

// The far end of a connection of the memory network, as a scripted peer sees it.
class MemoryPeer {
  public:
    void send(std::string_view bytes) { toClient += bytes; }
    void close() { closed = true; }
    // Ends the connection with a reset: what the client has not received is lost.
    void reset() { closed = resetByPeer = true; }
    std::string received;  // everything the client sent
    // Bytes waiting for the client's receive(); poll() reports them with onDataAvailable until
    // they are drained, unless the peer was reset.
    std::string toClient;
    bool closed = false;
    bool resetByPeer = false;
};

// A network in memory: host names, and peers listening on address and port that answer
// what the client sends. Events come only from poll(), like the system's.
class MemoryNetwork final : public NetworkService {
  public:
    struct Listener {
        std::function<void(MemoryPeer&)> opened;
        std::function<void(MemoryPeer&)> received;  // after each send of the client
    };
    void addHost(std::string name, std::string address) {
        hosts_[std::move(name)] = std::move(address);
    }
    // A second listen on the same address and port replaces the first listener.
    void listen(const std::string& address, int port, Listener listener) {
        listeners_[address + ":" + std::to_string(port)] = std::move(listener);
    }
    // A peer that speaks TLS with a certificate trusted for `certificateFor`.
    void listenSecure(const std::string& address, int port, std::string certificateFor,
                      Listener listener) {
        certificates_[address + ":" + std::to_string(port)] = std::move(certificateFor);
        listen(address, port, std::move(listener));
    }
    // Set by each connect that finds a listener, so a test can script the newest connection; it
    // keeps that peer alive after the socket drops its own.
    std::shared_ptr<MemoryPeer> lastPeer;

    std::unique_ptr<NetSocket> createSocket() override;

  private:
    friend class MemorySocket;
    std::map<std::string, std::string> hosts_;
    std::map<std::string, Listener> listeners_;
    std::map<std::string, std::string> certificates_;  // by address:port
};

class MemorySocket final : public NetSocket {
  public:
    explicit MemorySocket(MemoryNetwork& network) : network_(network) {}
    void setListener(SocketListener* listener) override { listener_ = listener; }
    void lookUp(const std::string& host) override {
        lookupPending_ = true;
        if (host.empty()) {
            lookupError_ = socket_error::kInvalidArgument;
        } else if (isDotted(host)) {
            lookupError_ = 0;
            pendingAddress_ = host;
        } else if (auto it = network_.hosts_.find(host); it != network_.hosts_.end()) {
            lookupError_ = 0;
            pendingAddress_ = it->second;
        } else {
            lookupError_ = socket_error::kHostNotFound;
        }
    }
    // Empty until a poll() has delivered a successful lookup.
    std::string lookupResult() const override { return address_; }
    // Fails at once only for a socket that already has a peer, an address that is not dotted or a
    // port outside 1 to 65535; with no listener it still returns 0, and the refusal comes at the
    // next poll().
    int connect(const std::string& address, int port) override {
        if (peer_) {
            return 10056;
        }
        if (!isDotted(address) || port <= 0 || port > 65535) {
            return socket_error::kInvalidArgument;
        }
        auto it = network_.listeners_.find(address + ":" + std::to_string(port));
        connectPending_ = true;
        if (it == network_.listeners_.end()) {
            connectError_ = socket_error::kConnectionRefused;
            return 0;
        }
        connectError_ = 0;
        // Points into the network's map, whose entries stay where they are as other listeners are
        // added.
        listener_it_ = &it->second;
        const auto certificate = network_.certificates_.find(it->first);
        certificateFor_ =
            certificate == network_.certificates_.end() ? std::string() : certificate->second;
        peer_ = std::make_shared<MemoryPeer>();
        network_.lastPeer = peer_;
        return 0;
    }
    // Before the connection is reported, bytes wait in unsent_; afterwards the peer's received
    // callback runs at once, so its reply is already in toClient at the next poll().
    void send(std::string_view bytes) override {
        if (!peer_ || !connected_) {
            unsent_ += bytes;
            return;
        }
        peer_->received += bytes;
        if (listener_it_->received) {
            listener_it_->received(*peer_);
        }
    }
    // Copies at most `capacity` bytes and leaves the rest: with capacity 4 and "HELLO" waiting, it
    // returns "HELL" and keeps "O".
    std::size_t receive(char* buffer, std::size_t capacity) override {
        if (!peer_ || !connected_) {
            return 0;
        }
        const std::size_t n = std::min(capacity, peer_->toClient.size());
        peer_->toClient.copy(buffer, n);
        peer_->toClient.erase(0, n);
        return n;
    }
    // A listener added without a certificate fails as "wrong version number", and one trusted for
    // another name fails as a hostname mismatch.
    void startTls(const std::string& serverName) override {
        tlsPending_ = true;
        tlsFailure_.clear();
        if (!peer_ || !connected_) {
            tlsFailure_ = "not connected";
        } else if (certificateFor_.empty()) {
            tlsFailure_ = "wrong version number";
        } else if (certificateFor_ != serverName) {
            tlsFailure_ = "certificate rejected: hostname mismatch";
        }
    }
    std::string tlsFailure() const override { return tlsFailure_; }
    // Drops whatever is pending without any event; lastPeer can still hold the peer.
    void close() override {
        tlsPending_ = false;
        peer_.reset();
        connected_ = connectPending_ = lookupPending_ = false;
        unsent_.clear();
    }
    // Checks in a fixed order, TLS, then lookup, then connect, then data or close, and returns
    // after the first event it delivers.
    void poll(int) override {
        if (tlsPending_) {
            tlsPending_ = false;
            const bool failed = !tlsFailure_.empty();
            // A failed handshake drops the peer and counts as the close report, so no onClosed
            // follows it.
            if (failed) {
                peer_.reset();
                connected_ = false;
                closedReported_ = true;
            }
            if (listener_ != nullptr) {
                listener_->onTlsReady(failed ? socket_error::kTlsFailed : 0);
            }
            return;
        }
        if (lookupPending_) {
            lookupPending_ = false;
            if (lookupError_ == 0) {
                address_ = pendingAddress_;
            }
            if (listener_ != nullptr) {
                listener_->onLookupDone(lookupError_);
            }
            return;
        }
        if (connectPending_) {
            connectPending_ = false;
            if (connectError_ == 0) {
                connected_ = true;
                closedReported_ = false;
                // The peer's opened runs before the listener hears of the connection, so a
                // greeting it sends is already waiting.
                if (listener_it_->opened) {
                    listener_it_->opened(*peer_);
                }
                // The queue is emptied before onConnected; the earlier bytes then go out after it,
                // and only if the listener has not closed the socket meanwhile.
                std::string queued;
                std::swap(queued, unsent_);
                if (listener_ != nullptr) {
                    listener_->onConnected(0);
                }
                if (!queued.empty() && peer_) {
                    send(queued);
                }
            } else {
                peer_.reset();
                if (listener_ != nullptr) {
                    listener_->onConnected(connectError_);
                }
            }
            return;
        }
        if (!peer_ || !connected_) {
            return;
        }
        // Waiting data comes before a close, so a closed peer stays readable until drained, while
        // a reset peer goes straight to onClosed with kConnectionReset and its unread bytes are
        // lost.
        if (!peer_->toClient.empty() && !peer_->resetByPeer) {
            if (listener_ != nullptr) {
                listener_->onDataAvailable();
            }
        } else if (peer_->closed && !closedReported_) {
            closedReported_ = true;
            connected_ = false;
            const int error = peer_->resetByPeer ? socket_error::kConnectionReset : 0;
            peer_.reset();
            if (listener_ != nullptr) {
                listener_->onClosed(error);
            }
        }
    }

  private:
    static bool isDotted(const std::string& text) {
        int dots = 0;
        for (char c : text) {
            if (c == '.') {
                ++dots;
            } else if (c < '0' || c > '9') {
                return false;
            }
        }
        return dots == 3;
    }

    MemoryNetwork& network_;
    SocketListener* listener_ = nullptr;
    MemoryNetwork::Listener* listener_it_ = nullptr;
    std::shared_ptr<MemoryPeer> peer_;
    bool lookupPending_ = false;
    int lookupError_ = 0;
    std::string pendingAddress_;
    std::string address_;
    bool connectPending_ = false;
    int connectError_ = 0;
    bool connected_ = false;
    // Keeps onClosed to one report per connection.
    bool closedReported_ = false;
    bool tlsPending_ = false;
    std::string certificateFor_;
    std::string tlsFailure_;
    std::string unsent_;
};

// Each socket keeps a reference to this network, so the network must outlive the sockets it
// creates.
inline std::unique_ptr<NetSocket> MemoryNetwork::createSocket() {
    return std::make_unique<MemorySocket>(*this);
}

}  // namespace ps::test
