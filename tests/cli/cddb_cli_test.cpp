/*
 * Runs the program's cddb query, sites and submit commands against local servers that take a CDDB
 * server's part, with the virtual drive's demo disc as the disc in question. Queries go over the
 * line protocol to cddbPServer's scripted exchange. Sites and submissions go over HTTP to servers
 * that record each request, so the test can read what was sent. CliHome gives each test a home
 * directory whose cdplayer.ini keeps state between runs, and the revision and category tests
 * depend on that state. The last test starts the program itself with fork and execve so that it
 * can send SIGINT while a query waits.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"
#include "support/local_test_server.h"

namespace ps {
namespace {

using test::LocalTestServer;
using test::ServerConnection;

// The demo disc of the virtual drive has the id 23008a05.
const char* kDemoEntry =
    "210 misc 23008a05 entry\r\n# Revision: 7\r\nDISCID=23008a05\r\n"
    "DTITLE=Quiet Band / Caf\xe9 Songs\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three/3\r\n"
    "TTITLE3=Four\r\nTTITLE4=Five\r\n.\r\n";

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A cddbp server that answers the query with `queryAnswer` and a read with `entry`.
LocalTestServer cddbpServer(std::string queryAnswer, std::string entry) {
    // The script greets with 201, answers the first line with 200, then reads two more lines
    // before sending "201 OK" and queryAnswer. If the next line is a cddb read, it sends entry. An
    // entry without the terminating "." line is followed by a reset, so the client sees the entry
    // cut off. Otherwise the server waits up to 2000 for the client to close.
    return LocalTestServer([queryAnswer, entry](ServerConnection& c, int) {
        std::string line;
        c.send("201 ready\r\n");
        c.readLine(line);
        c.send("200 hello\r\n");
        c.readLine(line);
        c.readLine(line);
        c.send("201 OK\r\n" + queryAnswer);
        if (c.readLine(line) && line.rfind("cddb read", 0) == 0) {
            c.send(entry);
            if (entry.find("\r\n.\r\n") == std::string::npos) {
                c.reset();
                return;
            }
        }
        c.waitForClose(2000);
    });
}

// For the line protocol, host and port are separate settings; a contact address is set because a
// query without one is refused.
std::string cddbSettings(const LocalTestServer& server) {
    return "--set E-MailAdress=me@example.org --set CDDBServer=127.0.0.1 --set CDDBTCPIPPort=" +
           server.portText();
}

// A single 200 answer gives the outcome "exact". With --apply the entry is read, printed and
// stored.
TEST(CddbCli, QueryAppliesAnExactMatchAndStoresItInCdplayerIni) {
    test::CliHome home;
    LocalTestServer server =
        cddbpServer("200 misc 23008a05 Quiet Band / Cafe Songs\r\n", kDemoEntry);
    const test::CliRun run =
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                     "cddb query --apply --json " + cddbSettings(server), false);
    EXPECT_EQ(run.status, 0) << run.output;
    // The match keeps the query line's "Cafe Songs". The entry's album is the read DTITLE,
    // converted from the byte \xe9 to UTF-8 \xc3\xa9. The slash in the track title "Three/3" is
    // left alone.
    EXPECT_EQ(
        run.output,
        "{\"disc_id\":\"23008a05\",\"outcome\":\"exact\",\"message\":\"\",\"matches\":[{"
        "\"category\":\"misc\",\"disc_id\":\"23008a05\",\"artist\":\"Quiet Band\",\"album\":"
        "\"Cafe Songs\"}],\"entry\":{\"category\":\"misc\",\"disc_id\":\"23008a05\","
        "\"revision\":7,\"artist\":\"Quiet Band\",\"album\":\"Caf\xc3\xa9 Songs\",\"tracks\":["
        "\"One\",\"Two\",\"Three/3\",\"Four\",\"Five\"],\"extd\":\"\",\"extt\":[\"\",\"\",\"\","
        "\"\",\"\"]}}\n");
    const std::string stored = readFile(home.path() / "cdplayer.ini");
    EXPECT_NE(stored.find("artist=Quiet Band"), std::string::npos) << stored;
    // The server's ISO-8859-1 byte is stored as UTF-8, the names as the server wrote them.
    EXPECT_NE(stored.find("title=Caf\xc3\xa9 Songs"), std::string::npos);
    // Track titles are stored by their zero-based TTITLE number, so TTITLE2 appears as "2=".
    EXPECT_NE(stored.find("2=Three/3"), std::string::npos);
}

TEST(CddbCli, MatchesAreListedAndABrokenEntryIsNeverStored) {
    test::CliHome home;
    {
        // Without --match or --apply, several matches are only listed, no entry is read, and entry
        // is printed as null.
        LocalTestServer server =
            cddbpServer("210 multiple\r\nrock 23008a05 A / B\r\nfolk 23008a05 C / D\r\n.\r\n", "");
        const test::CliRun run = test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                                              "cddb query --json " + cddbSettings(server), false);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("\"outcome\":\"multiple\""), std::string::npos) << run.output;
        EXPECT_NE(
            run.output.find("{\"category\":\"folk\",\"disc_id\":\"23008a05\",\"artist\":\"C\","
                            "\"album\":\"D\"}"),
            std::string::npos);
        EXPECT_NE(run.output.find("\"entry\":null"), std::string::npos);
    }
    // The state after the listing run; the failed run below must leave it byte for byte.
    const std::string before = readFile(home.path() / "cdplayer.ini");
    LocalTestServer broken =
        cddbpServer("210 multiple\r\nrock 23008a05 A / B\r\nfolk 23008a05 C / D\r\n.\r\n",
                    "210 folk 23008a05 entry\r\nDTITLE=Half / Way\r\nTTITLE0=cut");
    // --match counts from 1, so 2 picks the folk match, whose entry arrives without its
    // terminating line and is then cut off by a reset.
    const test::CliRun run =
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                     "cddb query --match 2 --apply --json " + cddbSettings(broken), false);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("\"outcome\":\"error\""), std::string::npos) << run.output;
    EXPECT_EQ(readFile(home.path() / "cdplayer.ini"), before);
}

TEST(CddbCli, SitesAndSubmissionReachTheServer) {
    test::CliHome home;
    LocalTestServer sites([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        // The HTTP body holds the 210 list of sites, ended by a "." line.
        c.send("HTTP/1.0 200 OK\r\n\r\n210 sites\r\nx.example http 80 /cddb N1 E2 Here\r\n.\r\n");
    });
    // Over HTTP, the port is given inside CDDBServer as host:port.
    const test::CliRun listed =
        test::runCli(home, "",
                     "cddb sites --json --set E-MailAdress=me@example.org --set "
                     "CDDBConnectVia=HTTP --set CDDBServer=127.0.0.1:" +
                         sites.portText(),
                     false);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(
        listed.output,
        "{\"sites\":[{\"host\":\"x.example\",\"description\":\"Here\",\"port\":\"1\","
        "\"path\":\"/cddb\",\"latitude\":\"N1  E2\"}],\"outcome\":\"sites\",\"message\":\"\"}\n");

    LocalTestServer submit([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\n\r\n200 OK, submission has been sent.\r\n");
    });
    const test::CliRun sent =
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                     "cddb submit --category Rock --json --set E-MailAdress=me@example.org --set "
                     "CDDBServer=127.0.0.1:" +
                         submit.portText(),
                     false);
    EXPECT_EQ(sent.status, 0) << sent.output;
    // The answer is printed without the line ending the server put after it.
    EXPECT_NE(sent.output.find("\"answer\":\"OK, submission has been sent.\"}"), std::string::npos)
        << sent.output;
    ASSERT_EQ(submit.received().size(), 1u);
    const std::string request = submit.received()[0];
    // The category given as "Rock" is sent as "rock". This home has read no entry for the disc, so
    // the body carries revision 0.
    EXPECT_EQ(
        request.rfind("POST /~cddb/submit.cgi HTTP/1.0\r\nCategory: rock\r\nDiscid: 23008a05\r\n"
                      "User-Email: me@example.org\r\nSubmit-Mode: submit\r\n"
                      "Charset: UTF-8\r\nContent-Length: ",
                      0),
        0u)
        << request;
    EXPECT_NE(request.find("\r\n\r\n# xmcd\n"), std::string::npos);
    EXPECT_NE(request.find("# Revision: 0\n"), std::string::npos);

    // Only a category of the database is sent.
    const test::CliRun refused =
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                     "cddb submit --category nonsense --set E-MailAdress=me@example.org --set "
                     "CDDBServer=127.0.0.1:" +
                         submit.portText());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("\"nonsense\" is not a CDDB category"), std::string::npos)
        << refused.output;
    EXPECT_EQ(submit.received().size(), 1u);
    // The body holds the demo disc's own titles, since nothing was applied in this home.
    EXPECT_NE(request.find(
                  "DTITLE=The Virtual Players / Platterscoop Demo Disc\nTTITLE0=Morning Tones\n"),
              std::string::npos);
}

// The revision read from the server outlives the process: each later submission of the
// disc sends the next one, and a refused submission does not use one up.
TEST(CddbCli, SubmissionsCountOnFromTheRevisionRead) {
    test::CliHome home;
    {
        // Applying the entry stores its revision 7 in this home.
        LocalTestServer server =
            cddbpServer("200 misc 23008a05 Quiet Band / Cafe Songs\r\n", kDemoEntry);
        ASSERT_EQ(test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                               "cddb query --apply " + cddbSettings(server), false)
                      .status,
                  0);
    }
    // index counts the server's connections from 0, so only the second submission is answered with
    // 500.
    LocalTestServer submit([](ServerConnection& c, int index) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send(index == 1 ? "HTTP/1.0 200 OK\r\n\r\n500 Invalid entry\r\n"
                          : "HTTP/1.0 200 OK\r\n\r\n200 OK, submission has been sent.\r\n");
    });
    const std::string arguments =
        "cddb submit --category misc --set E-MailAdress=me@example.org "
        "--set CDDBServer=127.0.0.1:" +
        submit.portText();
    // The first submission succeeds with 8. The second sends 9 and is refused with status 1. The
    // third sends 9 again because the refusal did not use it up.
    const int expectedStatus[] = {0, 1, 0};
    for (int status : expectedStatus) {
        EXPECT_EQ(test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo", arguments, false).status,
                  status);
    }
    const std::vector<std::string> requests = submit.received();
    ASSERT_EQ(requests.size(), 3u);
    const char* expectedRevision[] = {"# Revision: 8\n", "# Revision: 9\n", "# Revision: 9\n"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find(expectedRevision[i]), std::string::npos) << requests[i];
    }
}

// The values of every `key` line of an entry, joined as the lines continue each other.
std::string joinedValues(const std::string& entry, const std::string& key) {
    std::string value;
    for (std::size_t at = entry.find("\n" + key); at != std::string::npos;
         at = entry.find("\n" + key, at + 1)) {
        const std::size_t start = at + 1 + key.size();
        value += entry.substr(start, entry.find('\n', start) - start);
    }
    return value;
}

// A correction sent in a later run than the query keeps the entry's category and its
// extended data, longer than a cdplayer.ini value can hold; --category still names
// another category, and without a query it is needed.
TEST(CddbCli, SubmissionAfterARestartKeepsTheCategoryAndExtendedDataRead) {
    test::CliHome home;
    LocalTestServer submit([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\n\r\n200 OK, submission has been sent.\r\n");
    });
    const std::string arguments =
        "cddb submit --set E-MailAdress=me@example.org "
        "--set CDDBServer=127.0.0.1:" +
        submit.portText();
    // With no earlier query and no --category, the submission cannot know the category: it fails,
    // names --category, and sends nothing.
    const test::CliRun unread =
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo", arguments, true);
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.output.find("--category"), std::string::npos) << unread.output;
    EXPECT_TRUE(submit.received().empty());

    // 300 characters are split into five EXTD lines of 60. The first EXTD holds an escaped \n as
    // two characters, which must come back unchanged.
    const std::string longText(300, 'x');
    std::string entry =
        "210 jazz 23008a05 entry\r\n# Revision: 3\r\nDISCID=23008a05\r\n"
        "DTITLE=Quiet Band / Songs\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\n"
        "TTITLE3=Four\r\nTTITLE4=Five\r\nEXTD=Live at the Blue Room.\\nSide A\r\n";
    for (std::size_t at = 0; at < longText.size(); at += 60) {
        entry += "EXTD=" + longText.substr(at, 60) + "\r\n";
    }
    entry += "EXTT1=Guest: Ann\r\nPLAYORDER=\r\n.\r\n";
    {
        // This query has no --apply, yet the later runs still submit its category and extended
        // data.
        LocalTestServer server = cddbpServer("200 jazz 23008a05 Quiet Band / Songs\r\n", entry);
        ASSERT_EQ(test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                               "cddb query " + cddbSettings(server), false)
                      .status,
                  0);
    }
    ASSERT_EQ(test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo", arguments, false).status, 0);
    ASSERT_EQ(
        test::runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo", arguments + " --category rock", false)
            .status,
        0);
    const std::vector<std::string> requests = submit.received();
    ASSERT_EQ(requests.size(), 2u);
    const char* expectedCategory[] = {"Category: jazz\r\n", "Category: rock\r\n"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find(expectedCategory[i]), std::string::npos) << requests[i];
        // Both submissions carry the whole joined EXTD and EXTT1; --category rock changes only the
        // category.
        EXPECT_EQ(joinedValues(requests[i], "EXTD="), "Live at the Blue Room.\\nSide A" + longText);
        EXPECT_EQ(joinedValues(requests[i], "EXTT1="), "Guest: Ann");
    }
}

// Whatever stops an exchange before it starts still gives the command's JSON record.
TEST(CddbCli, RefusalsBeforeTheExchangeStillPrintTheirJson) {
    test::CliHome home;
    LocalTestServer server =
        cddbpServer("210 multiple\r\nrock 23008a05 A / B\r\nfolk 23008a05 C / D\r\n.\r\n", "");
    // An empty contact address, and no port, because no exchange may start.
    const std::string noEmail = "--set E-MailAdress= --set CDDBServer=127.0.0.1";
    const char* kDemo = "PLATTERSCOOP_VIRTUAL_DRIVE=demo";
    // expectedStart must begin the output; expectedMessage may occur anywhere in it.
    const struct {
        const char* environment;
        std::string arguments;
        const char* expectedStart;
        const char* expectedMessage;
    } cases[] = {
        {kDemo, "cddb query --json " + noEmail,
         "{\"disc_id\":\"23008a05\",\"outcome\":\"error\",\"message\":\"set a real e-mail",
         "\"matches\":[],\"entry\":null}"},
        {kDemo, "cddb sites --json " + noEmail, "{\"sites\":[],\"outcome\":\"error\"", "e-mail"},
        {kDemo, "cddb submit --category rock --json " + noEmail,
         "{\"disc_id\":\"23008a05\",\"outcome\":\"error\",\"revision\":null", "e-mail"},
        {"PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=nodisc",
         "cddb query --json " + cddbSettings(server),
         "{\"disc_id\":null,\"outcome\":\"error\",\"message\":\"", "\"entry\":null}"},
        {kDemo, "cddb query --match 3 --json " + cddbSettings(server),
         "{\"disc_id\":\"23008a05\",\"outcome\":\"error\",\"message\":\"there is no match 3\"",
         "\"album\":\"D\"}],\"entry\":null}"},
    };
    for (const auto& c : cases) {
        const test::CliRun run = test::runCli(home, c.environment, c.arguments, false);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.output.rfind(c.expectedStart, 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.expectedMessage), std::string::npos) << run.output;
        // Even a refused command ends its record with a newline.
        EXPECT_EQ(run.output.back(), '\n');
    }
}

// Ctrl+C while the server keeps the query waiting ends the command in order, with its
// record, instead of killing it.
TEST(CddbCli, CtrlCEndsAWaitingQueryWithItsRecord) {
    test::CliHome home;
    std::atomic<bool> connected{false};
    // The server never answers and holds the connection open for up to 20000, so the query stays
    // waiting.
    LocalTestServer server([&connected](ServerConnection& c, int) {
        connected = true;
        c.waitForClose(20000);
    });
    const std::vector<std::string> arguments = {PS_CLI_PATH, "cddb",
                                                "query",     "--json",
                                                "--set",     "E-MailAdress=me@example.org",
                                                "--set",     "CDDBServer=127.0.0.1",
                                                "--set",     "CDDBTCPIPPort=" + server.portText()};
    // The test's own variables are listed before the inherited environment.
    std::vector<std::string> environment = {"PLATTERSCOOP_HOME=" + home.path().string(),
                                            "PLATTERSCOOP_VIRTUAL_DRIVE=demo"};
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    // A pipe catches the child's standard output so the exact record can be compared.
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes its standard output into the pipe, closes both ends, and replaces itself
    // with the program; 127 marks a failed execve.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(PS_CLI_PATH, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The loop waits up to 1000 steps of 10 ms for the connection. Closing the write end first
    // lets the read below see the end of the stream when the child exits.
    for (int i = 0; i < 1000 && !connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(connected);
    // The extra 200 ms let the program reach its wait for the answer before SIGINT arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGINT);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The program must end by exiting with status 1 after printing the record, not by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output,
              "{\"disc_id\":\"23008a05\",\"outcome\":\"error\",\"message\":\"interrupted "
              "(Ctrl+C)\",\"matches\":[],\"entry\":null}\n");
}

}  // namespace
}  // namespace ps
