#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ps {

// Error numbers of the socket layer, in the numbering the protocol texts use.
namespace socket_error {
inline constexpr int kNone = 0;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNotConnected = 10057;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
// The secure layer's handshake failed (the certificate or the protocol); tlsFailure() says why.
inline constexpr int kTlsFailed = 12001;
}  // namespace socket_error

// What a socket tells its owner. Every call comes from NetSocket::poll, on the thread
// that polls, never from a thread of the socket's own.
class SocketListener {
  public:
    virtual ~SocketListener() = default;
    // The look-up ended; 0 and the address in lookupResult(), or an error number.
    virtual void onLookupDone(int error) = 0;
    virtual void onConnected(int error) = 0;
    // Bytes wait to be received (called again on every poll while some are left).
    virtual void onDataAvailable() = 0;
    // The peer closed (0) or the connection broke (an error number); once per connection.
    virtual void onClosed(int error) = 0;
    // The TLS handshake that startTls began ended: 0, or kTlsFailed and the socket closed.
    virtual void onTlsReady(int error) { (void)error; }
};

// A non-blocking TCP socket over IPv4. Every operation returns at once; results arrive
// through the listener during poll().
class NetSocket {
  public:
    virtual ~NetSocket() = default;
    virtual void setListener(SocketListener* listener) = 0;
    // Starts looking up `host`, cancelling a look-up still running. A dotted address is
    // taken as it is; an empty name ends with kInvalidArgument.
    virtual void lookUp(const std::string& host) = 0;
    // The first address the last successful look-up found, as dotted text.
    virtual std::string lookupResult() const = 0;
    // Starts connecting to a dotted address; 0 when started (onConnected follows), else
    // an error number and nothing follows.
    virtual int connect(const std::string& address, int port) = 0;
    // Queues bytes; what the system does not take at once goes out when it can.
    virtual void send(std::string_view bytes) = 0;
    // Copies at most `capacity` received bytes; the count.
    virtual std::size_t receive(char* buffer, std::size_t capacity) = 0;
    // On a connected socket with nothing sent or received since (or only a proxy's
    // tunnel), starts a TLS handshake for `serverName`. The certificate must chain to
    // the system's trusted store, or to the PEM file PLATTERSCOOP_CA_FILE names, and
    // name the server; there is no way around that check. onTlsReady reports the end;
    // send and receive then carry the plain text through the secure layer.
    virtual void startTls(const std::string& serverName) = 0;
    // Why the last handshake failed, in the secure layer's words.
    virtual std::string tlsFailure() const = 0;
    // Closes at once, discarding unsent bytes; no notification follows.
    virtual void close() = 0;
    // Waits at most `waitMs` for something to happen and delivers what is due.
    virtual void poll(int waitMs) = 0;
};

// Makes sockets.
class NetworkService {
  public:
    virtual ~NetworkService() = default;
    virtual std::unique_ptr<NetSocket> createSocket() = 0;
};

}  // namespace ps
