/*
 * Runs one socket contract over two rigs: a PosixRig with real local plain and TLS servers, and a
 * MemoryRig whose MemoryNetwork scripts the same servers. SetUp gets a socket from the rig's
 * NetworkService and wires an Events listener to it. Events records each notification and drains
 * received bytes into data. Tests call poll() until the wanted event arrives. They check that
 * look-ups, connects, data, closes and TLS results are reported only inside poll and only once.
 * They also check that close() and socket destruction silence further notifications.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/posix_network.h"
#include "platform/net_socket.h"
#include "support/case_printer.h"
#include "support/local_test_server.h"
#include "support/memory_network.h"
#include "support/tls_test_server.h"

namespace ps {
namespace {

// Records every callback argument in order, so tests can assert both the value and the count of
// each notification.
struct Events final : SocketListener {
    std::vector<int> lookups, connects, closes, tls;
    int dataCalls = 0;
    std::string data;
    NetSocket* socket = nullptr;
    void onLookupDone(int error) override { lookups.push_back(error); }
    void onConnected(int error) override { connects.push_back(error); }
    // Reads in 64-byte chunks until receive returns 0, so one notification may append several
    // chunks.
    void onDataAvailable() override {
        ++dataCalls;
        char chunk[64];
        while (std::size_t n = socket->receive(chunk, sizeof chunk)) {
            data.append(chunk, n);
        }
    }
    void onClosed(int error) override { closes.push_back(error); }
    void onTlsReady(int error) override { tls.push_back(error); }
};

// A realisation of the socket interface with a greeting echo server beside it: the
// server sends "hello", echoes every line, closes after "bye" and resets after "reset".
struct NetRig {
    // Each rig serves an echo port and a TLS port, and names a port where a connection is refused.
    virtual ~NetRig() = default;
    virtual NetworkService& network() = 0;
    virtual int echoPort() = 0;
    virtual int refusedPort() = 0;
    // A server with a certificate for "localhost" from the test CA: "hello", then echoes.
    virtual int tlsPort() = 0;
};

// Shared by the Posix TLS server. It greets once, then echoes each line with CRLF until the peer
// sends "bye" or readLine fails, and knows no "reset".
void echoLines(const std::function<bool(std::string&)>& readLine,
               const std::function<void(const std::string&)>& send) {
    send("hello\r\n");
    std::string line;
    while (readLine(line) && line != "bye") {
        send(line + "\r\n");
    }
}

struct PosixRig final : NetRig {
    PosixNetworkService service;
    // The plain echo server. On "reset" it announces "going" and resets the connection, so the
    // client sees both data and a reset.
    test::LocalTestServer server{[](test::ServerConnection& c, int) {
        c.send("hello\r\n");
        std::string line;
        while (c.readLine(line)) {
            if (line == "bye") {
                return;
            }
            if (line == "reset") {
                c.send("going\r\n");
                c.reset();
                return;
            }
            c.send(line + "\r\n");
        }
    }};
    test::TlsTestServer tlsServer{[](test::TlsConnection& c, int) {
        echoLines([&c](std::string& line) { return c.readLine(line); },
                  [&c](const std::string& bytes) { c.send(bytes); });
    }};
    NetworkService& network() override { return service; }
    int echoPort() override { return server.port(); }
    // Relies on nothing listening on local port 1.
    int refusedPort() override { return 1; }
    int tlsPort() override { return tlsServer.port(); }
};

struct MemoryRig final : NetRig {
    test::MemoryNetwork service;
    MemoryRig() {
        // Lets "localhost" resolve in the memory network, as it does through the system resolver.
        service.addHost("localhost", "127.0.0.1");
        service.listen("127.0.0.1", 7000,
                       {[](test::MemoryPeer& p) { p.send("hello\r\n"); },
                        [](test::MemoryPeer& p) {
                            std::string::size_type end;
                            // Handles every complete line now buffered and leaves a partial line
                            // in received for the next call.
                            while ((end = p.received.find('\n')) != std::string::npos) {
                                std::string line = p.received.substr(0, end);
                                p.received.erase(0, end + 1);
                                // Strips one trailing '\r' so "bye\r\n" matches "bye".
                                if (!line.empty() && line.back() == '\r') {
                                    line.pop_back();
                                }
                                if (line == "bye") {
                                    p.close();
                                } else if (line == "reset") {
                                    p.send("going\r\n");
                                    p.reset();
                                } else {
                                    p.send(line + "\r\n");
                                }
                            }
                        }});
        // The TLS listener takes its received and opened handlers as fields, set below.
        test::MemoryNetwork::Listener secure;
        secure.received = [](test::MemoryPeer& p) {
            std::string::size_type end;
            while ((end = p.received.find('\n')) != std::string::npos) {
                const std::string line =
                    p.received.substr(0, end - (end > 0 && p.received[end - 1] == '\r'));
                p.received.erase(0, end + 1);
                if (line == "bye") {
                    p.close();
                } else {
                    p.send(line + "\r\n");
                }
            }
        };
        secure.opened = [](test::MemoryPeer& p) { p.send("hello\r\n"); };
        // Served only to clients that ask for "localhost" during startTls, which lets the
        // wrong-name case fail.
        service.listenSecure("127.0.0.1", 7443, "localhost", secure);
    }
    NetworkService& network() override { return service; }
    int echoPort() override { return 7000; }
    // Nothing listens on 7001, so a connect there is refused.
    int refusedPort() override { return 7001; }
    int tlsPort() override { return 7443; }
};

struct RigFactory {
    std::string name;
    std::function<std::unique_ptr<NetRig>()> make;
};

using test::PrintTo;

class NetSocketContract : public ::testing::TestWithParam<RigFactory> {
  protected:
    void SetUp() override {
        rig = GetParam().make();
        socket = rig->network().createSocket();
        // The listener drains through this pointer, so it must point at the socket the fixture
        // currently owns.
        events.socket = socket.get();
        socket->setListener(&events);
    }
    bool pollUntil(const std::function<bool()>& done) {
        // Polls at most 500 times for 10 ms each, about five seconds, stopping as soon as done()
        // holds.
        for (int i = 0; i < 500 && !done(); ++i) {
            socket->poll(10);
        }
        return done();
    }
    std::unique_ptr<NetRig> rig;
    std::unique_ptr<NetSocket> socket;
    Events events;
};

TEST_P(NetSocketContract, LookUpReportsOnlyWhilePolledWithTheFirstAddressOrAnError) {
    struct Case {
        std::string host;
        bool succeeds;
        std::string address;
        // With error -1, the case accepts any non-zero error; otherwise that exact code is
        // required.
        int error = -1;  // -1: any error
    };
    for (const Case& c :
         {Case{"127.0.0.1", true, "127.0.0.1"}, Case{"localhost", true, "127.0.0.1"},
          Case{"", false, "", socket_error::kInvalidArgument},
          Case{"no-such-host.invalid", false, ""}}) {
        SCOPED_TRACE(c.host);
        events.lookups.clear();
        socket->lookUp(c.host);
        // lookUp must not call the listener synchronously; results arrive only from poll.
        EXPECT_TRUE(events.lookups.empty()) << "a notification outside poll";
        ASSERT_TRUE(pollUntil([&] { return !events.lookups.empty(); }));
        ASSERT_EQ(events.lookups.size(), 1u);
        if (c.succeeds) {
            EXPECT_EQ(events.lookups[0], 0);
            EXPECT_EQ(socket->lookupResult(), c.address);
        } else if (c.error >= 0) {
            EXPECT_EQ(events.lookups[0], c.error);
        } else {
            EXPECT_NE(events.lookups[0], 0);
        }
    }
}

TEST_P(NetSocketContract, ConnectsExchangesBytesAndReportsThePeersCloseOnce) {
    ASSERT_EQ(socket->connect("127.0.0.1", rig->echoPort()), 0);
    ASSERT_TRUE(pollUntil([&] { return !events.connects.empty(); }));
    EXPECT_EQ(events.connects, std::vector<int>{0});
    ASSERT_TRUE(pollUntil([&] { return events.data == "hello\r\n"; }));
    socket->send("ping\r\n");
    // data keeps growing across notifications, so the echo shows up appended to the greeting.
    ASSERT_TRUE(pollUntil([&] { return events.data == "hello\r\nping\r\n"; }));
    socket->send("bye\r\n");
    ASSERT_TRUE(pollUntil([&] { return !events.closes.empty(); }));
    // Extra polls after the close would reveal a second onClosed if the socket reported the same
    // close again.
    for (int i = 0; i < 10; ++i) {
        socket->poll(5);
    }
    // A close after "bye" is orderly, so its error is 0.
    EXPECT_EQ(events.closes, std::vector<int>{0});
}

// A reset is reported as such once, even when a receive met it first.
TEST_P(NetSocketContract, APeersResetIsReportedWithItsErrorOnce) {
    ASSERT_EQ(socket->connect("127.0.0.1", rig->echoPort()), 0);
    ASSERT_TRUE(pollUntil([&] { return events.data == "hello\r\n"; }));
    socket->send("reset\r\n");
    // The server sends "going" before resetting, so a receive may meet the reset first. The close
    // must still carry kConnectionReset, and only once.
    ASSERT_TRUE(pollUntil([&] { return !events.closes.empty(); }));
    for (int i = 0; i < 10; ++i) {
        socket->poll(5);
    }
    EXPECT_EQ(events.closes, std::vector<int>{socket_error::kConnectionReset});
}

TEST_P(NetSocketContract, ARefusedConnectionAndABadAddressAreReported) {
    ASSERT_EQ(socket->connect("127.0.0.1", rig->refusedPort()), 0);
    ASSERT_TRUE(pollUntil([&] { return !events.connects.empty(); }));
    EXPECT_EQ(events.connects, std::vector<int>{socket_error::kConnectionRefused});
    // A malformed address is refused synchronously by connect's return value, not through a
    // notification.
    EXPECT_EQ(socket->connect("not-an-address", rig->echoPort()), socket_error::kInvalidArgument);
}

TEST_P(NetSocketContract, CloseStopsEveryNotification) {
    ASSERT_EQ(socket->connect("127.0.0.1", rig->echoPort()), 0);
    ASSERT_TRUE(pollUntil([&] { return !events.connects.empty(); }));
    socket->lookUp("localhost");
    // close() right after lookUp must swallow the pending look-up result along with any greeting
    // data.
    socket->close();
    for (int i = 0; i < 20; ++i) {
        socket->poll(5);
    }
    EXPECT_TRUE(events.lookups.empty());
    EXPECT_TRUE(events.closes.empty());
    EXPECT_EQ(events.dataCalls, 0);
}

// Look-ups finish on threads of their own while their owners poll, and some owners are
// gone before their look-up ends: the survivors each hear once, the others never.
TEST_P(NetSocketContract, TenLookUpsFinishWhileHalfTheirSocketsAreDestroyed) {
    // Five rounds vary the timing between the look-up threads and the destruction of their
    // sockets.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<NetSocket>> sockets;
        std::vector<Events> heard(10);
        for (int i = 0; i < 10; ++i) {
            sockets.push_back(rig->network().createSocket());
            heard[i].socket = sockets.back().get();
            sockets.back()->setListener(&heard[i]);
            // Sockets 0, 3, 6 and 9 look up an unresolvable name; the rest look up localhost.
            sockets.back()->lookUp(i % 3 == 0 ? "no-such-host.invalid" : "localhost");
        }
        for (int i = 0; i < 10; i += 2) {
            // Even sockets (0, 2, 4, 6, 8) are destroyed while their look-ups may still be
            // running.
            sockets[i].reset();
        }
        for (int i = 1; i < 10; i += 2) {
            for (int tries = 0; tries < 500 && heard[i].lookups.empty(); ++tries) {
                sockets[i]->poll(10);
            }
            ASSERT_EQ(heard[i].lookups.size(), 1u) << "socket " << i;
            // Among the survivors 1, 3, 5, 7 and 9, only 3 and 9 (i % 3 == 0) must report an
            // error.
            EXPECT_EQ(heard[i].lookups[0] == 0, i % 3 != 0) << "socket " << i;
        }
        for (int i = 0; i < 10; i += 2) {
            // The Events of destroyed sockets still live in heard, so any late delivery to them
            // would show here.
            EXPECT_TRUE(heard[i].lookups.empty()) << "socket " << i;
        }
    }
}

TEST_P(NetSocketContract, ATlsConnectionCarriesTextBothWaysAndEndsWithThePeer) {
    // The test CA is trusted only while trust is in scope.
    test::ScopedCaFile trust(test::TestCertificates::get().caFile);
    ASSERT_EQ(socket->connect("127.0.0.1", rig->tlsPort()), 0);
    ASSERT_TRUE(pollUntil([&] { return !events.connects.empty(); }));
    ASSERT_EQ(events.connects, std::vector<int>{0});
    socket->startTls("localhost");
    // startTls, like lookUp, must report its result only from within poll.
    EXPECT_TRUE(events.tls.empty()) << "a notification outside poll";
    ASSERT_TRUE(pollUntil([&] { return !events.tls.empty(); }));
    // On failure, tlsFailure() is printed to show why the handshake failed.
    ASSERT_EQ(events.tls, std::vector<int>{0}) << socket->tlsFailure();
    ASSERT_TRUE(pollUntil([&] { return events.data == "hello\r\n"; }));
    socket->send("ping\r\n");
    ASSERT_TRUE(pollUntil([&] { return events.data == "hello\r\nping\r\n"; }));
    socket->send("bye\r\n");
    ASSERT_TRUE(pollUntil([&] { return !events.closes.empty(); }));
    EXPECT_EQ(events.closes, std::vector<int>{0});
}

// A peer that cannot prove it is the server asked for ends the connection with a reason;
// nothing is ever exchanged in plain text instead.
TEST_P(NetSocketContract, AHandshakeWithTheWrongNameOrAPlainPeerFailsAndCloses) {
    test::ScopedCaFile trust(test::TestCertificates::get().caFile);
    struct Case {
        const char* what;
        bool plainPeer;
        const char* serverName;
    };
    for (const Case& c :
         {Case{"other name", false, "other.example"}, Case{"plain peer", true, "localhost"}}) {
        SCOPED_TRACE(c.what);
        // A fresh socket and listener for each case, so the first case's failure cannot leak into
        // the second.
        socket = rig->network().createSocket();
        events = Events{};
        events.socket = socket.get();
        socket->setListener(&events);
        // The plain-peer case starts TLS against the plain echo server, which answers with text
        // instead of a handshake.
        ASSERT_EQ(socket->connect("127.0.0.1", c.plainPeer ? rig->echoPort() : rig->tlsPort()), 0);
        ASSERT_TRUE(pollUntil([&] { return !events.connects.empty(); }));
        socket->startTls(c.serverName);
        ASSERT_TRUE(pollUntil([&] { return !events.tls.empty(); }));
        EXPECT_EQ(events.tls, std::vector<int>{socket_error::kTlsFailed});
        EXPECT_FALSE(socket->tlsFailure().empty());
        // Sent after the failed handshake; it must never reach the peer in clear and come back.
        socket->send("secret\r\n");
        for (int i = 0; i < 10; ++i) {
            socket->poll(5);
        }
        // Only the plain server's greeting, received before startTls, may appear; no echo of
        // "secret".
        EXPECT_TRUE(events.data.empty() || events.data == "hello\r\n");
        // A failed handshake is reported through onTlsReady only, not as a close.
        EXPECT_TRUE(events.closes.empty());
    }
}

// The test CA is trusted only through the variable; the system's store does not know it.
TEST(PosixTls, AnUnknownAuthorityIsRejectedWithTheCertificateNamed) {
    ASSERT_TRUE(test::TestCertificates::get().made);
    // No ScopedCaFile here, so the test CA is unknown to the socket.
    PosixRig rig;
    auto socket = rig.network().createSocket();
    Events events;
    events.socket = socket.get();
    socket->setListener(&events);
    ASSERT_EQ(socket->connect("127.0.0.1", rig.tlsPort()), 0);
    for (int i = 0; i < 500 && events.connects.empty(); ++i) {
        socket->poll(10);
    }
    ASSERT_EQ(events.connects, std::vector<int>{0});
    socket->startTls("localhost");
    for (int i = 0; i < 500 && events.tls.empty(); ++i) {
        socket->poll(10);
    }
    EXPECT_EQ(events.tls, std::vector<int>{socket_error::kTlsFailed});
    // The failure text must name the certificate as the cause.
    EXPECT_NE(socket->tlsFailure().find("certificate"), std::string::npos) << socket->tlsFailure();
}

INSTANTIATE_TEST_SUITE_P(
    All, NetSocketContract,
    ::testing::Values(RigFactory{"Memory", [] { return std::make_unique<MemoryRig>(); }},
                      RigFactory{"Posix", [] { return std::make_unique<PosixRig>(); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ps
