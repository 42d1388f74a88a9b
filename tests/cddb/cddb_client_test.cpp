/*
 * Drives CddbClient against a LocalTestServer on the loopback address that plays scripted cddbp or
 * HTTP conversations. Each test checks the exact bytes the client sends, the entry, match and site
 * lists it parses, and the outcome and message it reports. The fixture builds one client over its
 * own settings, network service, fake clock, text table and recording view, and tests change those
 * settings between queries. Time is simulated: the hooks passed to each call advance the fake
 * clock per pump and can abort after a count of pumps, so deadline tests finish quickly. Many
 * tests loop over case tables and reuse the one client within a test.
 */
#include "cddb/cddb_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/text_table.h"
#include "platform/linux/posix_network.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "support/local_test_server.h"

namespace ps {
namespace {

using test::LocalTestServer;
using test::ServerConnection;

// The disc every test asks about: its id, track count, the frame offsets of its two tracks and its
// length in seconds. They appear in this order in the query line "cddb query 0a01b802 2 150 18150
// 442" and in the layout comments that the warning test compares against.
const CddbDisc kDisc{0x0a01b802, 2, {150, 18150}, 442};

// Test view that keeps every status and label text the client shows, in order, so a test can check
// the last label the dialog would display.
struct RecordingView final : CddbDialogView {
    std::vector<std::string> statuses, labels;
    void status(const std::string& text) override { statuses.push_back(text); }
    void label(const std::string& text) override { labels.push_back(text); }
};

// A cddbp session up to the query: greeting, hello and proto answered.
bool greetAndTakeQuery(ServerConnection& c) {
    // Answers the greeting and the hello but sends nothing for proto. After a true return the
    // client is waiting on both its proto line and its query line, so the caller's next send must
    // begin with the reply to proto. Returns false when the client hangs up before its hello, so
    // callers skip the rest of their script.
    std::string line;
    c.send("201 test server ready\r\n");
    if (!c.readLine(line)) {
        return false;
    }
    c.send("200 Hello and welcome\r\n");
    return c.readLine(line) && c.readLine(line);  // proto 6 and the query
}

// A complete read answer ending in the lone "." line. From it the tests expect DTITLE split at " /
// " into artist and album, "b/c" kept whole because that slash has no spaces, the escaped \n in
// EXTD turned into a newline, and revision 3 taken from the comment header.
const char* kEntry =
    "210 rock 0a01b802 CD database entry follows\r\n# xmcd\r\n# Revision: 3\r\n"
    "DISCID=0a01b802\r\nDTITLE=Artist / Album\r\nTTITLE0=One\r\nTTITLE1=Two: b/c\r\n"
    "EXTD=Disc\\nnotes\r\nEXTT0=\r\nPLAYORDER=\r\n.\r\n";

class CddbClientTest : public ::testing::Test {
  protected:
    // Every test starts at the loopback host. The e-mail reaches the server in the hello split at
    // "@" into user and host, "me example.org".
    CddbClientTest() {
        settings.CDDBServer = "127.0.0.1";
        settings.E_MailAdress = "me@example.org";
    }
    // cddbp keeps the host from the constructor and takes only the server's port. HTTP carries
    // host and port together in CDDBServer, so a test that switches back to cddbp must reset
    // CDDBServer.
    void useCddbp(const LocalTestServer& server) { settings.CDDBTCPIPPort = server.portText(); }
    void useHttp(const LocalTestServer& server) {
        settings.CDDBConnectVia = "HTTP";
        settings.CDDBServer = "127.0.0.1:" + server.portText();
    }
    // The pump hook adds advancePerPump fake ms on each pump. The abort hook post-decrements: with
    // abortAfterPumps = 3 it answers false, false, false, then true on the fourth check. The
    // default -1 counts away from zero and does not abort within any test.
    CddbClient::Hooks hooks() {
        return {[this] { clock.advance(advancePerPump); },
                [this] { return abortAfterPumps-- == 0; }};
    }
    Settings settings;
    PosixNetworkService network;
    test::FakeClock clock;
    TextTable texts;
    RecordingView view;
    // Declared after the five objects it is given, so they are constructed before it.
    CddbClient client{settings, network, clock, texts, view};
    // Fake milliseconds added on each pump; at 0 time stands still unless a test raises it.
    int advancePerPump = 0;
    int abortAfterPumps = -1;
};

TEST_F(CddbClientTest, CddbpQuerySendsTheExactLinesAndReadsTheEntry) {
    LocalTestServer server([](ServerConnection& c, int) {
        if (greetAndTakeQuery(c)) {
            c.send("201 OK, CDDB protocol level now: 6\r\n200 rock 0a01b802 Artist / Album\r\n");
            std::string line;
            c.readLine(line);
            c.send(kEntry);
            c.waitForClose();
        }
    });
    useCddbp(server);
    // The server answers proto and query in one write. The exact 200 match makes the client send
    // the read by itself, using the category and id from that line.
    ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Exact) << client.message();
    const CddbEntry* entry = client.entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->category, "rock");
    EXPECT_EQ(entry->artist, "Artist");
    EXPECT_EQ(entry->album, "Album");
    EXPECT_EQ(entry->titles[1], "Two: b/c");
    EXPECT_EQ(entry->extendedDisc, "Disc\nnotes");
    EXPECT_EQ(client.revision(), 3);
    // close() sends quit, which lets the server's waitForClose return so the connection's
    // transcript can be recorded.
    client.close();
    // The whole transcript, byte for byte, from hello to quit.
    const std::string expected =
        "cddb hello me example.org platterscoop 1.61\r\nproto 6\r\n"
        "cddb query 0a01b802 2 150 18150 442\r\ncddb read rock 0a01b802\r\nquit\r\n";
    // Polls for up to 200 × 10 ms = 2 s for the server thread to record the connection. received()
    // holds one string per connection.
    for (int i = 0; i < 200 && server.received().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0], expected);
}

// The client asks for level 6 (UTF-8) and reads the server's texts by the level the
// server answers with: below 6 they are ISO-8859-1.
TEST_F(CddbClientTest, ServerTextsAreDecodedByTheLevelTheServerAnswers) {
    struct Case {
        const char* protoAnswer;
        const char* title;  // as the server sends it
        int level;
    };
    // Expected levels by answer: 201 names the new level, 502 keeps 6, 201 with 5 lowers the
    // level, and 501 leaves the client at level 1.
    const Case cases[] = {
        {"201 OK, CDDB protocol level now: 6\r\n", "\xe6\x97\xa5\xe6\x9c\xac Zwei \xc3\x9c", 6},
        {"502 Protocol level already at 6\r\n", "\xe6\x97\xa5\xe6\x9c\xac Zwei \xc3\x9c", 6},
        {"201 OK, CDDB protocol level now: 5\r\n", "\xe6\x97\xa5\xe6\x9c\xac Zwei \xdc", 5},
        {"501 Illegal protocol level.\r\n", "\xe6\x97\xa5\xe6\x9c\xac Zwei \xdc", 1},
    };
    for (const Case& k : cases) {
        const std::string protoAnswer = k.protoAnswer;
        // At the lower levels the title holds ISO-8859-1 only: "\xe6\x97\xa5" is read as
        // three Latin-1 characters, as the server meant them.
        const std::string title = k.title;
        LocalTestServer server([protoAnswer, title](ServerConnection& c, int) {
            if (greetAndTakeQuery(c)) {
                c.send(protoAnswer + "200 rock 0a01b802 Artist / Album\r\n");
                std::string line;
                c.readLine(line);
                c.send("210 rock 0a01b802 entry\r\nDISCID=0a01b802\r\nDTITLE=A / B\r\nTTITLE0=" +
                       title + "\r\nTTITLE1=x\r\n.\r\n");
                c.waitForClose();
            }
        });
        useCddbp(server);
        ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Exact) << client.message();
        ASSERT_NE(client.entry(), nullptr);
        EXPECT_EQ(client.protocolLevel(), k.level) << k.protoAnswer;
        // Below level 6, each byte of 0x80 or above is taken as Latin-1 and re-encoded as two
        // UTF-8 bytes. So 0xe6 becomes C3 A6, 0x97 becomes C2 97, and the lone 0xdc of the
        // lower-level title ends as C3 9C, the same tail as the level-6 title.
        EXPECT_EQ(client.entry()->titles[0],
                  k.level >= 6 ? "\xe6\x97\xa5\xe6\x9c\xac Zwei \xc3\x9c"
                               : "\xc3\xa6\xc2\x97\xc2\xa5\xc3\xa6\xc2\x9c\xc2\xac Zwei \xc3\x9c")
            << k.protoAnswer;
        // The same client runs every case, and close() ends each exchange before the next server
        // starts.
        client.close();
    }
}

TEST_F(CddbClientTest, InexactMatchesAreListedAndTheChosenOneIsRead) {
    LocalTestServer server([](ServerConnection& c, int) {
        if (greetAndTakeQuery(c)) {
            // Three inexact rows. The third has no " / ", and the test expects its whole text as
            // the artist.
            c.send(
                "211 Found inexact matches, list follows\r\nrock 11111111 First / One\r\n"
                "jazz 22222222 Second / Two\r\nblues 33333333 Third\r\n.\r\n");
            std::string line;
            c.readLine(line);
            c.send(
                std::string("210 jazz 22222222 entry\r\nDISCID=0a01b802,22222222\r\n"
                            "DTITLE=Second / Two\r\nTTITLE0=a\r\nTTITLE1=b\r\n.\r\n"));
            c.waitForClose();
        }
    });
    useCddbp(server);
    // An inexact list reads nothing yet: entry() stays null until a match is chosen.
    ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Inexact) << client.message();
    ASSERT_EQ(client.matches().size(), 3u);
    EXPECT_EQ(client.matches()[2].artist, "Third");
    EXPECT_EQ(client.matches()[1].album, "Two");
    EXPECT_EQ(client.entry(), nullptr);
    // readMatch takes an index into matches(), 1 here, and reads by that row's category and id,
    // "jazz 22222222". It returns Inexact for the entry it reads.
    ASSERT_EQ(client.readMatch(1, hooks()), CddbOutcome::Inexact) << client.message();
    ASSERT_NE(client.entry(), nullptr);
    EXPECT_EQ(client.entry()->artist, "Second");
    EXPECT_NE(client.sentBytes().find("cddb read jazz 22222222\r\n"), std::string::npos);
}

TEST_F(CddbClientTest, HttpQueryPostsTheFormsAndReadsAfterAnExactMatch) {
    // index counts connections. Each HTTP/1.0 request is its own connection: 0 for the query and 1
    // for the read.
    LocalTestServer server([](ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send(index == 0 ? "HTTP/1.0 200 OK\r\n\r\n200 rock 0a01b802 Artist / Album\r\n"
                          : std::string("HTTP/1.0 200 OK\r\n\r\n") + kEntry);
    });
    useHttp(server);
    ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Exact) << client.message();
    ASSERT_NE(client.entry(), nullptr);
    EXPECT_EQ(client.entry()->titles[0], "One");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    // In the form body spaces become "+" and the hello carries the e-mail as user and host.
    // Content-Length counts the body including its final CRLF.
    const std::string query =
        "cmd=cddb+query+0a01b802+2+150+18150+442&hello=me+example.org+platterscoop+1.61&proto="
        "6\r\n";
    EXPECT_EQ(received[0],
              "POST /~cddb/cddb.cgi HTTP/1.0\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "User-Agent: QX130\r\nContent-Length: " +
                  std::to_string(query.size()) + "\r\n\r\n" + query);
    // The read is checked by its body only, after the blank line that ends the headers.
    EXPECT_NE(received[1].find("\r\n\r\ncmd=cddb+read+rock+0a01b802&hello=me+example.org+"
                               "platterscoop+1.61&proto=6\r\n"),
              std::string::npos);
}

// Records what reaches a final name, with its content at that moment.
struct RecordingFileSystem final : FileSystem {
    std::vector<std::pair<std::string, std::string>> moved;
    // Copies the file's content before moving it, so the recorded content is what lands at the
    // final name; the real move follows.
    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        std::ifstream in(from, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        moved.emplace_back(to, content.str());
        return test::RealFileSystem().moveWithoutReplace(from, to);
    }
    // This and the remaining overrides forward to a fresh test::RealFileSystem on each call, so
    // moved is the only state this class keeps.
    bool replaceFile(const std::string& from, const std::string& to) override {
        return test::RealFileSystem().replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        return test::RealFileSystem().createFile(path, permissions);
    }
    std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                const std::string& suffix, unsigned permissions,
                                std::string& path) override {
        return test::RealFileSystem().createUniqueFile(directory, prefix, suffix, permissions,
                                                       path);
    }
    std::FILE* openUnlocked(const std::string& path) override {
        return test::RealFileSystem().openUnlocked(path);
    }
    bool syncFile(std::FILE* file) override { return test::RealFileSystem().syncFile(file); }
    bool ensureDirectory(const std::string& path) override {
        return test::RealFileSystem().ensureDirectory(path);
    }
    bool removeFile(const std::string& path) override {
        return test::RealFileSystem().removeFile(path);
    }
};

TEST_F(CddbClientTest, EachHttpAnswerPassesThroughTheAnswerFileWhichIsThenDeleted) {
    LocalTestServer server([](ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send(index == 0 ? "HTTP/1.0 200 OK\r\n\r\n200 rock 0a01b802 Artist / Album\r\n"
                          : std::string("HTTP/1.0 200 OK\r\n\r\n") + kEntry);
    });
    // Naming the directory after the process id keeps concurrent test processes apart.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("ps-answer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string answer = (directory / kCddbAnswerFileName).string();
    RecordingFileSystem files;
    // Routes the HTTP answers through files and this path.
    client.keepAnswersIn(answer, &files);
    useHttp(server);
    // A stale file at the answer path must not block the moves, and its text must not appear in
    // what is recorded.
    std::ofstream(answer) << "left over";
    ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Exact) << client.message();
    // One move per request, each carrying exactly the body after the HTTP headers. The file is
    // gone once the query returns.
    EXPECT_EQ(files.moved,
              (std::vector<std::pair<std::string, std::string>>{
                  {answer, "200 rock 0a01b802 Artist / Album\r\n"}, {answer, kEntry}}));
    EXPECT_FALSE(std::filesystem::exists(answer));

    // A failed request leaves no answer file either.
    std::ofstream(answer) << "left over";
    // The test relies on nothing listening on loopback port 1, so the request fails before any
    // answer arrives.
    settings.CDDBServer = "127.0.0.1:1";
    EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
    EXPECT_FALSE(std::filesystem::exists(answer));
    std::filesystem::remove_all(directory);
}

// A refusal of the client or its e-mail address says where to set them.
TEST_F(CddbClientTest, NotFoundInvalidAndRefusedAnswersEndTheExchange) {
    const std::string kRefusedHint =
        "The server accepts only registered client names and a real e-mail address. Enter "
        "your e-mail address in \"CDDB Settings\".";
    struct Case {
        const char* name;
        std::function<void(ServerConnection&)> script;
        CddbOutcome outcome;
        std::string message;
    };
    // In the first two scripts the comma expression sends the refusal whether or not the greeting
    // succeeded.
    const Case cases[] = {
        {"202", [](ServerConnection& c) { greetAndTakeQuery(c), c.send("202 No match\r\n"); },
         CddbOutcome::NotFound, "202 No match"},
        {"501", [](ServerConnection& c) { greetAndTakeQuery(c), c.send("501 Bad id\r\n"); },
         CddbOutcome::InvalidId, "501 Bad id"},
        {"hello refused",
         [](ServerConnection& c) {
             std::string line;
             // Greets with 200 and refuses the hello itself. The expected message appends the hint
             // after a newline.
             c.send("200 ready\r\n");
             c.readLine(line);
             c.send("500 Unknown developer email\r\n");
         },
         CddbOutcome::Error, "500 Unknown developer email\n" + kRefusedHint},
        {"client refused with the query",
         [](ServerConnection& c) {
             greetAndTakeQuery(c);
             c.send("500 Unknown client, use a registered name\r\n");
         },
         CddbOutcome::Error, "500 Unknown client, use a registered name\n" + kRefusedHint},
        {"greeting refused", [](ServerConnection& c) { c.send("432 No connections allowed\r\n"); },
         CddbOutcome::Error, "432 No connections allowed"},
        {"read refused",
         [](ServerConnection& c) {
             greetAndTakeQuery(c);
             // The proto and query answers come in one write. The 200 makes the client read, and
             // the server refuses that read with 401, an error reported without the hint.
             c.send("502 already\r\n200 rock 0a01b802 A / B\r\n");
             std::string line;
             c.readLine(line);
             c.send("401 rock 0a01b802 No such CDDB entry.\r\n");
         },
         CddbOutcome::Error, "401 rock 0a01b802 No such CDDB entry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures c by reference; the server ends within this iteration, before c moves to the
        // next case.
        LocalTestServer server([&](ServerConnection& connection, int) {
            c.script(connection);
            // The bounded wait keeps a client that holds the connection open from stalling each
            // case for more than 2 s.
            connection.waitForClose(2000);
        });
        useCddbp(server);
        EXPECT_EQ(client.query(kDisc, hooks()), c.outcome);
        EXPECT_EQ(client.message(), c.message);
        EXPECT_EQ(client.entry(), nullptr);
    }
    // No case read an entry, so no revision was set.
    EXPECT_EQ(client.revision(), std::nullopt);

    // A server that cannot be reached is named with the port tried.
    settings.CDDBTCPIPPort = "1";
    EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
    EXPECT_EQ(client.message(), "No server available\nAddress: 127.0.0.1:1");
    // Port 1 is still set from the previous query, which is why the unknown host is reported as
    // "no-such-host.invalid:1".
    settings.CDDBServer = "no-such-host.invalid";
    EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
    EXPECT_EQ(client.message(), "Server name unknown\nAddress: no-such-host.invalid:1");
    // The failure text also becomes the view's last label.
    EXPECT_EQ(view.labels.back(), client.message());
    EXPECT_EQ(client.address(), "no-such-host.invalid:1");
}

TEST(CddbUrls, TheMainWebHostAndSitesWithoutHttpUseItsCgi) {
    // The settings file does not exist, so the values come from the defaults and the overrides.
    const std::string absent =
        (std::filesystem::temp_directory_path() / "ps-absent-settings.ini").string();
    struct Case {
        std::vector<std::pair<std::string, std::string>> overrides;
        std::string url;
    };
    // The default server gets /~cddb/cddb.cgi. gnudb.org alone gets /cgi-bin/cddb.cgi unless
    // CDDBHTTPPath names another path. Another host with the path "[none]" gives the gnudb.org
    // cgi. A full https URL keeps its scheme and port and gets the default path.
    const Case cases[] = {
        {{}, "http://gnudb.gnudb.org/~cddb/cddb.cgi"},
        {{{"CDDBServer", "gnudb.org"}}, "http://gnudb.org/cgi-bin/cddb.cgi"},
        {{{"CDDBServer", "gnudb.org"}, {"CDDBHTTPPath", "/other.cgi"}},
         "http://gnudb.org/other.cgi"},
        {{{"CDDBServer", "cddb.example"}, {"CDDBHTTPPath", "[none]"}},
         "http://gnudb.org/cgi-bin/cddb.cgi"},
        {{{"CDDBServer", "https://cddb.example:8443"}}, "https://cddb.example:8443/~cddb/cddb.cgi"},
    };
    for (const Case& c : cases) {
        Settings settings;
        loadSettings(settings, absent, SettingsEnvironment{}, c.overrides);
        EXPECT_EQ(cddbQueryUrl(settings), c.url);
    }
}

TEST_F(CddbClientTest, HttpFailuresAreNamedByTheirReason) {
    LocalTestServer missing([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 404 File Not Found\r\n\r\n");
    });
    // Accepts the connection and never answers, so only the client's time limit ends the wait.
    LocalTestServer silent([](ServerConnection& c, int) { c.waitForClose(); });
    settings.CDDBConnectVia = "HTTP";
    // Moves fake time 1000 ms per pump, so the wait on the silent server runs out after few pumps.
    advancePerPump = 1000;
    // Each message names the reason and the full URL tried. A refused connection instead puts the
    // URL on a second line after "Address: ".
    const struct {
        std::string server;
        std::string message;
    } cases[] = {
        {"no-such-host.invalid", "Can't find host: http://no-such-host.invalid/~cddb/cddb.cgi"},
        {"127.0.0.1:" + missing.portText(),
         "File not found: http://127.0.0.1:" + missing.portText() + "/~cddb/cddb.cgi"},
        {"127.0.0.1:" + silent.portText(),
         "No answer from: http://127.0.0.1:" + silent.portText() + "/~cddb/cddb.cgi"},
        {"127.0.0.1:1",
         "Connection refused (Error #10061)\nAddress: http://127.0.0.1:1/~cddb/cddb.cgi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        settings.CDDBServer = c.server;
        EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
        EXPECT_EQ(client.message(), c.message);
        EXPECT_TRUE(client.httpFailed());
    }
    // The site list reports a failed request the same way, not with the default sites.
    EXPECT_EQ(client.fetchSites("127.0.0.1:" + missing.portText(), hooks()), CddbOutcome::Error);
    EXPECT_TRUE(client.httpFailed());
}

TEST_F(CddbClientTest, SiteListIsAskedForAndRowsOfOneHostAreJoined) {
    LocalTestServer server([](ServerConnection& c, int) {
        std::string line;
        c.send("200 ready\r\n");
        c.readLine(line);
        c.send("200 hello\r\n");
        c.readLine(line);
        // The client asks for proto 4 on this exchange, as the sentBytes check below shows, and
        // 502 leaves it there.
        c.send("502 Protocol level already 4\r\n");
        c.readLine(line);
        // The two a.example rows, one per protocol, become one site that takes its port from the
        // cddbp row and its path from the http row. b.example has only an http row.
        c.send(
            "210 OK, site information follows\r\n"
            "a.example cddbp 8880 - N050.00 W001.00 Somewhere, Far\r\n"
            "a.example http 80 /~cddb/cddb.cgi N050.00 W001.00 Somewhere, Far\r\n"
            "b.example http 80 /cgi/cddb N010.00 E002.00 Elsewhere\r\n.\r\n");
        c.waitForClose();
    });
    useCddbp(server);
    ASSERT_EQ(client.fetchSites("127.0.0.1", hooks()), CddbOutcome::Sites) << client.message();
    ASSERT_EQ(client.sites().size(), 2u);
    const CddbSite& a = client.sites()[0];
    EXPECT_EQ(a.host, "a.example");
    EXPECT_EQ(a.port, "8880");
    EXPECT_EQ(a.path, "/~cddb/cddb.cgi");
    // Latitude and longitude are joined with two spaces.
    EXPECT_EQ(a.latitude, "N050.00  W001.00");
    EXPECT_EQ(a.description, "Somewhere, Far");
    const CddbSite& b = client.sites()[1];
    EXPECT_EQ(b.port, "1");  // the placeholder of a site without cddbp
    EXPECT_EQ(b.path, "/cgi/cddb");
    // No quit yet: the client has not been closed, and this fixture's client has sent nothing
    // else.
    EXPECT_EQ(client.sentBytes(),
              "cddb hello me example.org platterscoop 1.61\r\nproto 4\r\nsites\r\n");
}

TEST_F(CddbClientTest, SiteListFallsBackToTheDefaultSitesAfter30Seconds) {
    LocalTestServer server([](ServerConnection& c, int) {
        // Greets and then trickles a comment line by line, never reaching the list.
        c.send("200 ready\r\n");
        // Reads with a 20 ms limit between lines, so it keeps sending until the server is stopped.
        while (!c.stopping()) {
            c.send("# still here\r\n");
            std::string line;
            c.readLine(line, 20);
        }
    });
    LocalTestServer html([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\n\r\n<html>No list here</html>\r\n");
    });
    useCddbp(server);
    // 500 fake ms per pump, so the 30 s of the test's name pass after more than 60 pumps.
    advancePerPump = 500;
    // A server that never gets to the list, a host that cannot be found and an HTTP
    // answer without a list: each waits out the list's time before the default rows
    // stand in.
    const struct {
        const char* via;
        std::string host;
    } cases[] = {{"TCP/IP", "127.0.0.1"},
                 {"TCP/IP", "no-such-host.invalid"},
                 {"HTTP", "127.0.0.1:" + html.portText()}};
    for (const auto& [via, host] : cases) {
        SCOPED_TRACE(host);
        // The cddbp cases keep the port set by useCddbp. The HTTP case carries its port in the
        // host passed to fetchSites.
        settings.CDDBConnectVia = via;
        const std::int64_t started = clock.nowMs();
        ASSERT_EQ(client.fetchSites(host, hooks()), CddbOutcome::DefaultSites);
        // Fake time must exceed the limit, showing the fallback waited out the full time before
        // giving up.
        EXPECT_GT(clock.nowMs() - started, CddbClient::kSitesTimeoutMs);
        ASSERT_EQ(client.sites().size(), 3u);
        EXPECT_EQ(client.sites()[0].description, "Random US site");
        EXPECT_EQ(client.sites()[0].host, "gnudb.gnudb.org");
        EXPECT_EQ(view.labels.back(), "Select one of the default sites.");
    }
}

// A connection the server breaks is a socket error the dialog reports as such; one it
// closes in order is not.
TEST_F(CddbClientTest, ABrokenConnectionIsASocketErrorAndAClosedOneIsNot) {
    for (const bool broken : {true, false}) {
        SCOPED_TRACE(broken ? "reset" : "closed");
        LocalTestServer server([broken](ServerConnection& c, int) {
            greetAndTakeQuery(c);
            c.send("200 rock 0a01b802 A / B\r\n");
            std::string line;
            c.readLine(line);
            // A partial entry with no closing "." line, so only the way the connection ends tells
            // the two cases apart.
            c.send("210 rock 0a01b802 entry\r\nDTITLE=A / B\r\n");
            if (broken) {
                c.reset();
            }
        });
        useCddbp(server);
        EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
        // Only the reset counts as a socket error. The orderly close is reported with the address
        // instead.
        EXPECT_EQ(client.socketError(), broken);
        EXPECT_EQ(
            client.message(),
            broken ? "Oops, a winsock error occured. Connection reset by peer (Error #10054)"
                   : "The server closed the connection.\nAddress: 127.0.0.1:" + server.portText());
        EXPECT_EQ(client.entry(), nullptr);
    }
}

TEST_F(CddbClientTest, AbortEndsTheExchangeAtOnce) {
    LocalTestServer server([](ServerConnection& c, int) { c.waitForClose(); });
    useCddbp(server);
    // Aborts on the fourth pump check. Without the abort, the silent server would keep the query
    // waiting.
    abortAfterPumps = 3;
    EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Aborted);
    EXPECT_EQ(client.entry(), nullptr);
}

// Sends "100 ..." lines a byte at a time, each line well within the line time-out,
// until the test ends (or five seconds have passed, so a client without a deadline
// still comes to an end and fails the test instead of hanging).
void trickle(ServerConnection& c) {
    // A real-time cap, separate from the fake clock the client uses.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!c.stopping() && std::chrono::steady_clock::now() < end) {
        // 19 bytes a line with a 1 ms pause after each, so a new line starts about every 19 ms or
        // more.
        for (const char ch : std::string("100 still working\r\n")) {
            c.send(std::string(1, ch));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Each stage ends at its deadline however steadily a server trickles lines that lead
// nowhere.
TEST_F(CddbClientTest, EveryStageEndsAtItsDeadlineWhateverTricklesIn) {
    struct Case {
        const char* stage;
        bool http;
        std::function<void(ServerConnection&)> script;
    };
    const Case cases[] = {
        {"greeting", false, trickle},
        {"hello", false,
         [](ServerConnection& c) {
             std::string line;
             c.send("201 ready\r\n");
             c.readLine(line);
             trickle(c);
         }},
        {"query", false,
         [](ServerConnection& c) {
             if (greetAndTakeQuery(c)) {
                 trickle(c);
             }
         }},
        {"read", false,
         [](ServerConnection& c) {
             std::string line;
             if (greetAndTakeQuery(c) &&
                 (c.send("200 rock 0a01b802 A / B\r\n"), c.readLine(line))) {
                 c.send("210 rock 0a01b802 entry\r\nDTITLE=A / B\r\n");
                 trickle(c);
             }
         }},
        {"HTTP answer", true,
         [](ServerConnection& c) {
             std::string head, body;
             c.readHttpRequest(head, body);
             c.send("HTTP/1.0 200 OK\r\n\r\n");
             trickle(c);
         }},
    };
    // The check below allows under 8000 fake ms for the whole query. Trickled lines must therefore
    // not push a stage's deadline forward.
    constexpr int kDeadline = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        LocalTestServer server([&](ServerConnection& connection, int) { c.script(connection); });
        settings.CDDBConnectVia = c.http ? "HTTP" : "TCP/IP";
        // Reset on every case because useHttp left host:port in CDDBServer.
        settings.CDDBServer = "127.0.0.1";
        c.http ? useHttp(server) : useCddbp(server);
        client.setStageDeadline(kDeadline);
        advancePerPump = 100;
        const std::int64_t started = clock.nowMs();
        EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
        client.close();
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(client.message().rfind("No answer from: ", 0), 0u) << client.message();
        EXPECT_LT(clock.nowMs() - started, 2 * kDeadline);
        EXPECT_EQ(client.entry(), nullptr);
    }
}

// Servers that misbehave: each ends with a clear outcome within bounded time, and only
// a complete entry of the disc counts as one.
TEST_F(CddbClientTest, HostileServersEndWithAClearOutcome) {
    // One MiB of 'x' with no line end.
    const std::string megabyte(1 << 20, 'x');
    const auto entryWith = [](const std::string& lines) {
        return std::string("210 rock 0a01b802 entry\r\nDTITLE=A / B\r\n") + lines + ".\r\n";
    };
    std::string manyMatches = "211 inexact\r\n";
    // Ids run from 00001000 to 00009999 and repeat after 9000 rows, so the list contains
    // duplicates.
    for (int i = 0; i < 10'000; ++i) {
        manyMatches += "rock 0000" + std::to_string(1000 + i % 9000) + " Artist / Album\r\n";
    }
    manyMatches += ".\r\n";
    std::string manyTitles;
    // 10,000 repeats of one key at 50 bytes each, about 500,000 bytes aimed at titles[1].
    for (int i = 0; i < 10'000; ++i) {
        manyTitles += "TTITLE1=" + std::string(50, 't') + "\r\n";
    }
    struct Case {
        const char* name;
        std::string query;  // the answer to the query; empty: the script below
        std::string entry;  // the answer to the read
        CddbOutcome outcome;
        bool entryRead;
        std::function<void(ServerConnection&)> raw;  // the whole conversation, over cddbp
    };
    // The length 15 in the NUL case keeps the embedded NUL byte: 8 bytes for "TTITLE0=", then a,
    // NUL, b, 0x80, 0xff, CR and LF. Built from a plain char*, the string would stop at the NUL.
    const std::vector<Case> cases = {
        {"no greeting", "", "", CddbOutcome::Error, false,
         [](ServerConnection& c) { c.waitForClose(); }},
        {"a line of 1 MiB", megabyte, "", CddbOutcome::Error, false, {}},
        {"10,000 matches", manyMatches, "", CddbOutcome::Inexact, false, {}},
        {"10,000 title lines",
         "200 rock 0a01b802 A / B\r\n",
         entryWith(manyTitles),
         CddbOutcome::Exact,
         true,
         {}},
        {"a huge title number",
         "200 rock 0a01b802 A / B\r\n",
         entryWith("TTITLE99999999999=x\r\n"),
         CddbOutcome::Exact,
         true,
         {}},
        {"a DTITLE of 100 KB",
         "200 rock 0a01b802 A / B\r\n",
         entryWith("DTITLE=" + std::string(100'000, 'd') + "\r\n"),
         CddbOutcome::Error,
         false,
         {}},
        {"NUL and high bytes",
         "200 rock 0a01b802 A / B\r\n",
         entryWith(std::string("TTITLE0=a\0b\x80\xff\r\n", 15)),
         CddbOutcome::Exact,
         true,
         {}},
        {"reset inside the entry", "200 rock 0a01b802 A / B\r\n", "", CddbOutcome::Error, false,
         [](ServerConnection& c) {
             greetAndTakeQuery(c);
             c.send("200 rock 0a01b802 A / B\r\n");
             std::string line;
             c.readLine(line);
             // Cuts the entry mid-title, then resets the connection.
             c.send("210 rock 0a01b802 entry\r\nDTITLE=A / B\r\nTTITLE0=hal");
             c.reset();
         }},
        {"one byte a second", "", "", CddbOutcome::Error, false,
         [](ServerConnection& c) {
             // 19 bytes at 40 ms each take about 0.76 s of real time, while the client's fake
             // clock moves 1000 ms per pump.
             for (char ch : std::string("201 ready, slowly\r\n")) {
                 c.send(std::string(1, ch));
                 std::this_thread::sleep_for(std::chrono::milliseconds(40));
                 if (c.stopping()) {
                     return;
                 }
             }
         }},
        {"HTML instead of CDDB",
         "<html><body>Moved</body></html>\r\n",
         "",
         CddbOutcome::Error,
         false,
         {}},
        {"a bare 210 without category and id",
         "200 rock 0a01b802 A / B\r\n",
         "210\r\nDTITLE=A / B\r\n.\r\n",
         CddbOutcome::Error,
         false,
         {}},
        {"an entry of another disc",
         "200 rock 0a01b802 A / B\r\n",
         "210 rock deadbeef entry\r\nDISCID=deadbeef\r\nDTITLE=X / Y\r\n.\r\n",
         CddbOutcome::Error,
         false,
         {}},
    };
    for (bool http : {false, true}) {
        for (const Case& c : cases) {
            // Over HTTP the raw scripts don't apply, except "no greeting", which becomes a request
            // left unanswered.
            if (http && c.raw && std::string(c.name) != "no greeting") {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (http ? " over HTTP" : " over cddbp"));
            LocalTestServer server([&](ServerConnection& connection, int index) {
                if (http) {
                    std::string head, body;
                    connection.readHttpRequest(head, body);
                    if (c.raw) {
                        connection.waitForClose();
                        return;
                    }
                    // Connection 0 gets the query answer; any later connection gets the entry.
                    connection.send("HTTP/1.0 200 OK\r\n\r\n" + (index == 0 ? c.query : c.entry));
                    return;
                }
                if (c.raw) {
                    c.raw(connection);
                } else if (greetAndTakeQuery(connection)) {
                    connection.send(c.query);
                    std::string line;
                    // Over cddbp the server takes the read command only when the case has an entry
                    // to send.
                    if (!c.entry.empty() && connection.readLine(line)) {
                        connection.send(c.entry);
                    }
                }
                connection.waitForClose(1000);
            });
            // Fresh settings for each case. The client was built over this member, so it sees the
            // reset values on the next query.
            settings = Settings{};
            settings.E_MailAdress = "me@example.org";
            settings.CDDBServer = "127.0.0.1";
            http ? useHttp(server) : useCddbp(server);
            advancePerPump = 1000;
            const auto started = std::chrono::steady_clock::now();
            const CddbOutcome outcome = client.query(kDisc, hooks());
            client.close();
            EXPECT_EQ(outcome, c.outcome) << client.message();
            EXPECT_EQ(client.entry() != nullptr, c.entryRead);
            // Whatever the server sends, the match list must stay within kMaxListRows and
            // titles[1] within kTitleLimit.
            EXPECT_LE(client.matches().size(), CddbClient::kMaxListRows);
            if (client.entry() != nullptr) {
                EXPECT_LE(client.entry()->titles[1].size(), CddbEntry::kTitleLimit);
            }
            // A real-time bound of 20 s per case, checked apart from the fake clock.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// A server that does not speak level 6 over HTTP is asked again at 5; its texts are then
// ISO-8859-1, and the read asks at the same level.
TEST_F(CddbClientTest, HttpFallsBackToALowerLevelWhenTheServerRefusesLevelSix) {
    LocalTestServer server([](ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        // Any request at level 6 is refused with 501. The retried query at level 5 arrives as
        // connection 1 and the read as connection 2.
        if (body.find("&proto=6") != std::string::npos) {
            c.send("HTTP/1.0 200 OK\r\n\r\n501 Illegal CDDB protocol level.\r\n");
        } else if (index == 1) {
            c.send("HTTP/1.0 200 OK\r\n\r\n200 rock 0a01b802 Artist / Album\r\n");
        } else {
            // The Latin-1 bytes 0xc4 and 0xf6 are expected back as the UTF-8 pairs C3 84 and C3
            // B6.
            c.send(
                "HTTP/1.0 200 OK\r\n\r\n210 rock 0a01b802 entry\r\nDISCID=0a01b802\r\n"
                "DTITLE=Die \xc4rzte / Album\r\nTTITLE0=Zw\xf6lf\r\nTTITLE1=x\r\n.\r\n");
        }
    });
    useHttp(server);
    ASSERT_EQ(client.query(kDisc, hooks()), CddbOutcome::Exact) << client.message();
    ASSERT_NE(client.entry(), nullptr);
    EXPECT_EQ(client.protocolLevel(), 5);
    EXPECT_EQ(client.entry()->artist, "Die \xc3\x84rzte");
    EXPECT_EQ(client.entry()->titles[0], "Zw\xc3\xb6lf");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_NE(received[1].find("cmd=cddb+query+0a01b802+2+150+18150+442&hello="),
              std::string::npos);
    EXPECT_NE(received[1].find("&proto=5\r\n"), std::string::npos);
    EXPECT_NE(received[2].find("cmd=cddb+read+rock+0a01b802&hello="), std::string::npos);
    EXPECT_NE(received[2].find("&proto=5\r\n"), std::string::npos);
}

// A minimal entry for the warning check: the names are set directly, and the raw text carries the
// given comment lines before DISCID.
CddbEntry entryWith(const std::string& title, const std::string& comments) {
    CddbEntry entry;
    entry.artist = "Artist";
    entry.album = "Album";
    entry.titles[0] = title;
    entry.titles[1] = "Two";
    entry.text = "210 rock 0a01b802 entry\n# xmcd\n#\n" + comments + "DISCID=0a01b802\n.\n";
    return entry;
}

TEST(CddbWarningEntries, TitlesThatAskForAnUpdateAndContradictingLayoutsAreWarnings) {
    // A layout that agrees with kDisc: offsets 150 and 18150 and a length of 442 seconds.
    const std::string layout =
        "# Track frame offsets:\n#\t150\n#\t18150\n#\n# Disc length: 442 seconds\n";
    struct Case {
        const char* what;
        std::string title;
        std::string comments;
        bool warning;
    };
    // Ordinary titles containing words like "Please" or "Download" pass. Titles that ask for an
    // update or a download, or give a contact, are warnings. So is a layout with a third offset, a
    // second offset of 40150 instead of 18150, or a disc length of 2000 instead of 442 seconds.
    const Case cases[] = {
        {"names", "Please Please Me", layout, false},
        {"a song about downloads", "Download", layout, false},
        {"no layout", "One", "", false},
        {"update your client", "Please update your CDDB client", layout, true},
        {"download a version", "Download the new version at http://example.org", "", true},
        {"contact", "Contact support@example.org", layout, true},
        {"more tracks", "One", "# Track frame offsets:\n#\t150\n#\t18150\n#\t30000\n", true},
        {"other lengths", "One", "# Track frame offsets:\n#\t150\n#\t40150\n", true},
        {"other disc length", "One", "# Disc length: 2000 seconds\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cddbEntryIsWarning(entryWith(c.title, c.comments), kDisc), c.warning);
    }
}

TEST_F(CddbClientTest, AWarningEntryIsReportedAndNeverOffered) {
    LocalTestServer server([](ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        // The names themselves ask for an update and a download, so the entry that is read counts
        // as a warning.
        c.send(
            index == 0
                ? "HTTP/1.0 200 OK\r\n\r\n200 misc 0a01b802 Please update / your client\r\n"
                : "HTTP/1.0 200 OK\r\n\r\n210 misc 0a01b802 entry\r\n# xmcd\r\n"
                  "DISCID=0a01b802\r\nDTITLE=Please update / your client\r\n"
                  "TTITLE0=Download the latest version\r\nTTITLE1=from www.example.org\r\n.\r\n");
    });
    useHttp(server);
    // A warning entry makes the query fail and leaves no entry for the dialog to apply.
    EXPECT_EQ(client.query(kDisc, hooks()), CddbOutcome::Error);
    EXPECT_EQ(client.entry(), nullptr);
    EXPECT_EQ(client.message(), "The server sent a warning instead of names; nothing was applied.");
}

}  // namespace
}  // namespace ps
