/*
 * Checks the mb query command and the --names auto path of grab against a local TLS test server
 * that returns fixed JSON. The client reaches the server through the MusicBrainzServer setting and
 * trusts it through the CA file in the environment. Release JSON comes from demoRelease, so the
 * disc id, track titles and ISRCs in the expected output follow from its arguments. The tests
 * check exact or partial JSON output, the exit status and the keys written to cdplayer.ini. The
 * last test builds a cue/bin image so that CD-Text supplies the names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/cli_run.h"
#include "support/tls_test_server.h"

namespace ps {
namespace {

// The demo disc of the virtual drive, as MusicBrainz counts it.
constexpr const char* kDemoDiscId = "Rtouh3kThDhPvremH9AirXt6C2g-";

// Reads a whole file as bytes, here the stored disc database.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string demoRelease(const char* id, const char* title, int medium, int media) {
    std::string tracks;
    for (int i = 1; i <= 5; ++i) {
        tracks += std::string(i > 1 ? "," : "") + "{\"position\":" + std::to_string(i) +
                  ",\"title\":\"" + title + " " + std::to_string(i) +
                  "\",\"recording\":{\"isrcs\":[\"SEABC260000" + std::to_string(i) + "\"]}}";
    }
    std::string mediaJson;
    for (int m = 1; m <= media; ++m) {
        mediaJson += std::string(m > 1 ? "," : "") + "{\"position\":" + std::to_string(m) +
                     ",\"discs\":[{\"id\":\"" + (m == medium ? kDemoDiscId : "x") +
                     "\"}],\"tracks\":[" + tracks + "]}";
    }
    return std::string("{\"id\":\"") + id + "\",\"title\":\"" + title +
           "\",\"date\":\"1999-01-02\",\"country\":\"DE\",\"artist-credit\":[{\"name\":\"Caf"
           "\\u00e9 Band\"}],\"media\":[" +
           mediaJson + "]}";
}

// Each connection gets the same status and body with a matching Content-Length, but only after a
// complete HTTP head has been read; otherwise nothing is sent. status and body are captured by
// value so the handler does not depend on this function's parameters.
test::TlsTestServer serviceAnswering(std::string status, std::string body) {
    return test::TlsTestServer([status, body](test::TlsConnection& c, int) {
        std::string head;
        if (c.readHttpHead(head)) {
            c.send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
        }
    });
}

// Quotes the CA file path for the shell; without it the client would not accept the test server's
// certificate.
std::string environment() {
    return "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_CA_FILE='" +
           test::TestCertificates::get().caFile + "'";
}

// Points the client at the test server's port on localhost.
std::string serverSetting(const test::TlsTestServer& server) {
    return " --set MusicBrainzServer=https://localhost:" + std::to_string(server.port());
}

// The first query applies nothing, so its entry is null. The second picks the second listed
// release and stores its names in cdplayer.ini.
TEST(MbCli, ReleasesAreListedAndTheChosenOnesNamesAreApplied) {
    test::CliHome home;
    test::TlsTestServer server =
        serviceAnswering("200 OK", "{\"releases\":[" + demoRelease("r1", "Songs", 1, 1) + "," +
                                       demoRelease("r2", "Box", 2, 2) + "]}");
    const test::CliRun listed =
        test::runCli(home, environment(), "mb query --json" + serverSetting(server), false);
    EXPECT_EQ(listed.status, 0);
    // The whole output, trailing newline included, must match; both releases are listed with the
    // outcome "multiple".
    EXPECT_EQ(listed.output,
              std::string("{\"disc_id\":\"") + kDemoDiscId +
                  "\",\"outcome\":\"multiple\",\"message\":\"\",\"releases\":["
                  "{\"id\":\"r1\",\"title\":\"Songs\",\"artist\":\"Caf\xc3\xa9 Band\",\"date\":"
                  "\"1999-01-02\",\"country\":\"DE\",\"medium\":1,\"media\":1},"
                  "{\"id\":\"r2\",\"title\":\"Box\",\"artist\":\"Caf\xc3\xa9 Band\",\"date\":"
                  "\"1999-01-02\",\"country\":\"DE\",\"medium\":2,\"media\":2}],\"entry\":null}\n");

    const test::CliRun applied = test::runCli(
        home, environment(), "mb query --release 2 --apply --json" + serverSetting(server), false);
    EXPECT_EQ(applied.status, 0) << applied.output;
    // Only the start of the entry is fixed: the album artist, the album, the year cut from the
    // date, and the first track, whose artist is empty.
    EXPECT_NE(applied.output.find("\"entry\":{\"artist\":\"Caf\xc3\xa9 Band\",\"album\":\"Box\","
                                  "\"year\":\"1999\",\"tracks\":[{\"title\":\"Box 1\",\"artist\":"
                                  "\"\",\"isrc\":\"SEABC2600001\"},"),
              std::string::npos)
        << applied.output;
    const std::string stored = readFile(home.path() / "cdplayer.ini");
    EXPECT_NE(stored.find("title=Box"), std::string::npos) << stored;
    EXPECT_NE(stored.find("0=Box 1"), std::string::npos) << stored;
    // DiscOf=2/2 comes from the demo id sitting on medium 2 of 2 media, Year from the first four
    // characters of "1999-01-02", and ISRC1..ISRC5 from the track positions.
    for (const char* fact :
         {"MusicBrainzRelease=r2", "MusicBrainzDisc=Rtouh3kThDhPvremH9AirXt6C2g-", "DiscOf=2/2",
          "Year=1999", "ISRC1=SEABC2600001", "ISRC5=SEABC2600005"}) {
        EXPECT_NE(stored.find(fact), std::string::npos) << fact << "\n" << stored;
    }
}

// A 404 ends with status 1 and a not_found message. The page link is built on the configured
// server, and only the start of its toc is checked.
TEST(MbCli, AnUnknownDiscNamesThePageToAddItOn) {
    test::CliHome home;
    test::TlsTestServer server = serviceAnswering("404 Not Found", "{\"error\":\"Not Found\"}");
    const test::CliRun run =
        test::runCli(home, environment(), "mb query" + serverSetting(server), false);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(std::string("Disc id ") + kDemoDiscId + ": not_found"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("https://localhost:" + std::to_string(server.port()) +
                              "/cdtoc/attach?id=" + kDemoDiscId + "&tracks=5&toc=1+5+"),
              std::string::npos)
        << run.output;
}

// --names auto asks the sources in the user's order and says which one answered; a source
// that does not know the disc hands on to the next.
TEST(MbCli, NamesAutoWalksTheOrderAndSaysWhichSourceAnswered) {
    // Each case names the source order, the server status, the source expected to answer and the
    // disc artist it supplies.
    struct Case {
        const char* order;
        const char* status;
        const char* answer;
        const char* artist;
    };
    const std::string found = "{\"releases\":[" + demoRelease("r1", "Songs", 1, 1) + "]}";
    const Case cases[] = {
        {"musicbrainz,user", "200 OK", "MusicBrainz", "Caf\xc3\xa9 Band"},
        {"user,musicbrainz", "200 OK", "the disc database", "The Virtual Players"},
        {"cdtext,musicbrainz,user", "404 Not Found", "CD-Text", "The Virtual Players"},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh home and server, so no case sees names stored by another case.
        SCOPED_TRACE(c.order);
        test::CliHome home;
        test::TlsTestServer server = serviceAnswering(c.status, found);
        const test::CliRun run = test::runCli(
            home, environment(),
            "grab --test --tracks 1 --names auto --json --set NameSources=" + std::string(c.order) +
                " --set DestinationDirectory='" + home.path().string() + "'" +
                serverSetting(server));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(std::string("grab: Names from ") + c.answer + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(std::string("{\"disc\":{\"artist\":\"") + c.artist + "\""),
                  std::string::npos)
            << run.output;
    }
}

// A disc that carries its names as CD-Text: the CD-Text step of the order answers with
// them when the sources before it do not know the disc.
TEST(MbCli, NamesAutoTakesTheNamesTheDiscCarries) {
    // The block scope closes both streams, so their content is flushed before the program reads
    // the image. 300 sectors of 2352 bytes last 4 seconds at 75 sectors a second, and track 2
    // starts at 00:02:00, so each track gets 150 sectors.
    test::CliHome home;
    {
        std::ofstream bin(home.path() / "disc.bin", std::ios::binary);
        const std::string sector(2352, '\x11');
        for (int i = 0; i < 2 * 150; ++i) {
            bin << sector;
        }
        std::ofstream cue(home.path() / "disc.cue", std::ios::binary);
        cue << "PERFORMER \"Quiet Quartet\"\nTITLE \"Evening\"\nFILE \"disc.bin\" BINARY\n"
               "  TRACK 01 AUDIO\n    TITLE \"Dusk\"\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    TITLE \"Night\"\n    INDEX 01 00:02:00\n";
    }
    // The virtual drive reads this cue sheet with no faults. The home is fresh, so the user source
    // is asked first and CD-Text supplies the names.
    const test::CliRun run =
        test::runCli(home,
                     "PLATTERSCOOP_VIRTUAL_DRIVE='" + (home.path() / "disc.cue").string() +
                         "' PLATTERSCOOP_VIRTUAL_FAULTS=",
                     "grab --test --tracks 1 --names auto --json --set NameSources=user,cdtext"
                     " --set DestinationDirectory='" +
                         home.path().string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("grab: Names from CD-Text\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("{\"disc\":{\"artist\":\"Quiet Quartet\""), std::string::npos)
        << run.output;
    // The first track's name comes from its TITLE line.
    EXPECT_NE(run.output.find("\"name\":\"Dusk\""), std::string::npos) << run.output;
}

}  // namespace
}  // namespace ps
