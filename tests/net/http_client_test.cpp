#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/socket_error_text.h"
#include "net/url.h"
#include "platform/clock.h"
#include "platform/linux/posix_network.h"
#include "support/fake_clock.h"
#include "support/local_test_server.h"

namespace ps {
namespace {

struct UrlCase {
    const char* url;
    UrlParts parts;
};

TEST(Url, SplitsProtocolCredentialsHostPortAndPath) {
    const UrlCase cases[] = {
        {"http://host/~cddb/cddb.cgi", {"http", "", "", "host", "", "/~cddb/cddb.cgi"}},
        {"http://me:secret@host:8080/a?b", {"http", "me", "secret", "host", "8080", "/a?b"}},
        {"ftp://a@b@host", {"ftp", "a@b", "", "host", "", ""}},
        {"/only/a/path", {"http", "", "", "", "", "/only/a/path"}},
        {"proxy.example:3128", {"", "", "", "proxy.example", "3128", ""}},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const UrlParts p = splitUrl(c.url);
        EXPECT_EQ(p.protocol, c.parts.protocol);
        EXPECT_EQ(p.user, c.parts.user);
        EXPECT_EQ(p.password, c.parts.password);
        EXPECT_EQ(p.host, c.parts.host);
        EXPECT_EQ(p.port, c.parts.port);
        EXPECT_EQ(p.path, c.parts.path);
    }
    EXPECT_EQ(base64Encode("user:pass"), "dXNlcjpwYXNz");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(httpDocumentName("/~cddb/cddb.cgi?x=1"), "cddb.cgi");
    EXPECT_EQ(httpDocumentName("/"), "document.htm");
}

TEST(SocketErrorText, NamesTheNumbersOfTheTable) {
    EXPECT_EQ(socketErrorText(0), "No Error");
    EXPECT_EQ(socketErrorText(10061), "Connection refused");
    EXPECT_EQ(socketErrorText(11004), "No Data");
    EXPECT_EQ(socketErrorText(10072), "Not a WinSock error");
}

TEST(HttpHeader, DirectProxyAndSpecialRequestsCarryExactlyTheirLines) {
    HttpRequest request;
    request.url = "http://cddb.example/~cddb/cddb.cgi";
    request.body = std::string(31, 'x') + "\r\n";
    EXPECT_EQ(httpRequestHeader(request, httpTarget(request, request.url)),
              "POST /~cddb/cddb.cgi HTTP/1.0\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: QX130\r\n"
              "Content-Length: 33\r\n\r\n");

    request.proxy = "proxy.example";
    request.proxyPort = "3128";
    request.proxyUsername = "user";
    request.proxyPassword = "pass";
    const HttpTarget viaProxy = httpTarget(request, request.url);
    EXPECT_EQ(viaProxy.connectHost, "proxy.example");
    EXPECT_EQ(viaProxy.connectPort, "3128");
    EXPECT_EQ(httpRequestHeader(request, viaProxy),
              "POST http://cddb.example/~cddb/cddb.cgi HTTP/1.0\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: QX130\r\n"
              "Content-Length: 33\r\n"
              "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");

    HttpRequest special;
    special.kind = HttpKind::PostSpecial;
    special.url = "http://cddb.example/~cddb/submit.cgi";
    special.headStrings = {"A: 1", "B: 2", "C: 3", "D: 4", "E: 5"};
    EXPECT_EQ(httpRequestHeader(special, httpTarget(special, special.url)),
              "POST /~cddb/submit.cgi HTTP/1.0\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n");
}

class HttpExchange : public ::testing::Test {
  protected:
    HttpResponse run(HttpRequest request, Clock& clock, int deadlineMs = HttpClient::kDeadlineMs) {
        HttpClient client(network, clock, deadlineMs);
        HttpClient::Hooks hooks;
        hooks.pump = [&] {
            ++pumps;
            if (advance)
                fake.advance(advance);
        };
        hooks.docBegin = [&] { ++docBegins; };
        return client.request(request, hooks);
    }
    PosixNetworkService network;
    SteadyClock steady;
    test::FakeClock fake;
    int advance = 0;
    int pumps = 0;
    int docBegins = 0;
};

TEST_F(HttpExchange, PostsTheBodyAndTakesTheAnswerUpToTheClose) {
    test::LocalTestServer server([](test::ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n210 Found\r\nline\r\n.\r\n");
    });
    HttpRequest request;
    request.url = "http://127.0.0.1:" + server.portText() + "/~cddb/cddb.cgi";
    request.body = "cmd=x\r\n";
    const HttpResponse response = run(request, steady);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.reasonPhrase, "OK");
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_EQ(response.body, "210 Found\r\nline\r\n.\r\n");
    EXPECT_EQ(docBegins, 1);
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(server.received().at(0),
              "POST /~cddb/cddb.cgi HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: QX130\r\nContent-Length: 7\r\n\r\ncmd=x\r\n");
}

TEST_F(HttpExchange, AProxyGetsTheFullUrlAndItsOwnCredentialsOnly) {
    test::LocalTestServer proxy([](test::ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\n\r\n200 fine\r\n");
    });
    HttpRequest request;
    request.url = "http://cddb.example/~cddb/cddb.cgi";
    request.proxy = "127.0.0.1:" + proxy.portText();
    request.proxyUsername = "user";
    request.proxyPassword = "pass";
    request.body = "cmd=x\r\n";
    const HttpResponse response = run(request, steady);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "200 fine\r\n");
    EXPECT_EQ(proxy.received().at(0),
              "POST http://cddb.example/~cddb/cddb.cgi HTTP/1.0\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: QX130\r\n"
              "Content-Length: 7\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\ncmd=x\r\n");
}

TEST_F(HttpExchange, FailuresEndWithTheirStatusAndReason) {
    test::LocalTestServer notFound([](test::ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 404 Not Found\r\n\r\n");
    });
    test::LocalTestServer headerOnly([](test::ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.1 200 OK\r\n\r\n");
    });
    struct Case {
        std::string url;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + notFound.portText() + "/x", 404, "Not Found"},
        {"http://127.0.0.1:" + headerOnly.portText() + "/x", 200, "OK"},
        {"http://no-such-host.invalid/x", 404, "can't resolve hostname to IP address"},
        {"http://127.0.0.1:1/x", 404, "Connection refused (Error #10061)"},
        {"http://127.0.0.1:port/x", 404, "can't connect: Invalid argument (Error #10022)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        docBegins = 0;
        const HttpResponse response = run(request, steady);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.reasonPhrase, c.reason);
        EXPECT_EQ(docBegins, 0);
    }
}

TEST_F(HttpExchange, RelocationsAreFollowedFiveTimesWithoutTakingCredentialsElsewhere) {
    int hops = 0;
    test::LocalTestServer other(
        [&](test::ServerConnection& c, int) {
            std::string head, body;
            c.readHttpRequest(head, body);
            c.send("HTTP/1.0 200 OK\r\n\r\nmoved here\n");
        },
        "127.0.0.2");
    test::LocalTestServer server([&](test::ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        if (index == 0) {
            c.send("HTTP/1.0 302 Found\r\nLocation: /second\r\n\r\n");
        } else if (index == 1) {
            c.send("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.2:" + std::to_string(hops) +
                   "/third\r\n\r\n");
        } else {
            c.send("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n");
        }
    });
    hops = other.port();
    HttpRequest request;
    request.url = "http://me:secret@127.0.0.1:" + server.portText() + "/first";
    const HttpResponse response = run(request, steady);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "moved here\n");
    server.waitForConnections(2);
    other.waitForConnections(1);
    ASSERT_EQ(server.received().size(), 2u);
    EXPECT_NE(server.received()[1].find("POST /second HTTP/1.0\r\n"), std::string::npos);
    EXPECT_NE(server.received()[1].find("Authorization: Basic bWU6c2VjcmV0"), std::string::npos);
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_EQ(other.received()[0].find("Authorization"), std::string::npos);

    request.url = "http://127.0.0.1:" + server.portText() + "/loop";
    const HttpResponse looping = run(request, steady);
    EXPECT_EQ(looping.statusCode, 404);
    EXPECT_EQ(looping.reasonPhrase, "Too many relocations");
    server.waitForConnections(2 + 6);
    EXPECT_EQ(server.connections(), 2 + 6);
}

// Silence ends a request after the idle time; an answer that keeps coming a byte at a
// time ends at the deadline.
TEST_F(HttpExchange, ASilentOrTricklingServerTimesOut) {
    enum class Server { Silent, SilentAfterTheHeader, AByteAtATime };
    for (const Server kind : {Server::Silent, Server::SilentAfterTheHeader, Server::AByteAtATime}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::LocalTestServer server([&](test::ServerConnection& c, int) {
            std::string head, body;
            c.readHttpRequest(head, body);
            if (kind != Server::Silent) {
                c.send("HTTP/1.0 200 OK\r\n\r\n");
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (kind == Server::AByteAtATime && !c.stopping() &&
                   std::chrono::steady_clock::now() < end) {
                for (const char ch : std::string("100 still working\r\n")) {
                    c.send(std::string(1, ch));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            c.waitForClose();
        });
        HttpRequest request;
        request.url = "http://127.0.0.1:" + server.portText() + "/x";
        advance = kind == Server::AByteAtATime ? 100 : 1000;
        const std::int64_t started = fake.nowMs();
        const int deadline = kind == Server::AByteAtATime ? 4000 : HttpClient::kDeadlineMs;
        const HttpResponse response = run(request, fake, deadline);
        advance = 0;
        EXPECT_EQ(response.statusCode, 404);
        EXPECT_EQ(response.reasonPhrase, "Connection timed out");
        if (kind == Server::AByteAtATime) {
            EXPECT_LT(fake.nowMs() - started, 4000 + 1000);
        }
    }
}

}  // namespace
}  // namespace ps

#include "support/memory_network.h"

namespace ps {
namespace {

// HTTPS: through a proxy's CONNECT tunnel with the handshake for the origin's name, a
// handshake that fails is named with its reason, and a relocation to plain HTTP is
// refused rather than followed.
TEST(HttpsRequests, TunnelHandshakeFailureAndDowngradeAreHandled) {
    test::MemoryNetwork network;
    network.addHost("web.test", "10.0.0.1");
    network.addHost("proxy.test", "10.0.0.9");
    int plainConnections = 0;
    network.listen("10.0.0.1", 80,
                   {[&plainConnections](test::MemoryPeer&) { ++plainConnections; }, {}});
    network.listenSecure(
        "10.0.0.1", 443, "web.test",
        {{}, [](test::MemoryPeer& p) {
             if (!p.closed && p.received.find("\r\n\r\n") != std::string::npos) {
                 p.send("HTTP/1.0 302 Found\r\nLocation: http://web.test/x\r\n\r\n");
                 p.close();
             }
         }});
    network.listenSecure("10.0.0.9", 3128, "web.test",
                         {{}, [](test::MemoryPeer& p) {
                              if (p.received.rfind("CONNECT ", 0) == 0 &&
                                  p.received.find("\r\n\r\n") == p.received.size() - 4) {
                                  p.send("HTTP/1.0 200 Connection established\r\n\r\n");
                              } else if (!p.closed && p.received.find("GET /doc HTTP/1.0\r\n") !=
                                                          std::string::npos) {
                                  p.send("HTTP/1.0 200 OK\r\n\r\nsecret body");
                                  p.close();
                              }
                          }});
    test::FakeClock clock;
    HttpClient client(network, clock);
    HttpRequest request;
    request.kind = HttpKind::Get;
    request.agent = "agent/1";
    const HttpClient::Hooks hooks{[&clock] { clock.advance(1000); }, {}, {}, {}};

    request.url = "https://web.test/doc";
    request.proxy = "proxy.test:3128";
    request.proxyUsername = "me";
    request.proxyPassword = "pw";
    HttpResponse tunnelled = client.request(request, hooks);
    EXPECT_EQ(tunnelled.statusCode, 200) << tunnelled.reasonPhrase;
    EXPECT_EQ(tunnelled.body, "secret body");
    EXPECT_EQ(
        network.lastPeer->received.rfind(
            "CONNECT web.test:443 HTTP/1.0\r\nHost: web.test:443\r\n"
            "Proxy-Authorization: Basic bWU6cHc=\r\n\r\nGET /doc HTTP/1.0\r\nHost: web.test\r\n"
            "User-Agent: agent/1\r\n\r\n",
            0),
        0u)
        << network.lastPeer->received;

    request.proxy.clear();
    request.url = "https://10.0.0.1/doc";  // the certificate names web.test only
    const HttpResponse mismatch = client.request(request, hooks);
    EXPECT_TRUE(mismatch.localFailure);
    EXPECT_EQ(mismatch.reasonPhrase.rfind("Secure connection failed (10.0.0.1): certificate", 0),
              0u)
        << mismatch.reasonPhrase;

    request.url = "https://web.test/doc";
    const HttpResponse downgrade = client.request(request, hooks);
    EXPECT_TRUE(downgrade.localFailure);
    EXPECT_EQ(downgrade.reasonPhrase, kHttpInsecureRelocation);
    EXPECT_EQ(plainConnections, 0);
}

}  // namespace
}  // namespace ps
