/*
 * Checks the MusicBrainz side of the program: disc ids and attach links built from a table of
 * contents, the JSON parser, the client's look-up and cover fetch against a local TLS server, and
 * the order of name sources. The service tests build a ServiceRig whose server answers the nth
 * connection with the nth canned HTTP answer and leaves any later connection unanswered. Each rig
 * points the settings at that server and trusts its test CA through a scoped file. Its fake clock
 * lets the client's waits between requests pass at once. Track starts are written as absolute
 * addresses and shifted by 150 before use.
 */
#include "cddb/musicbrainz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/text_table.h"
#include "net/json_value.h"
#include "platform/clock.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/posix_network.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/tls_test_server.h"
#include "tracks/name_sources.h"

namespace ps {
namespace {

// Turns absolute addresses, which count the 150-sector lead-in, into the zero-based LBAs that
// musicBrainzToc takes: 150 becomes 0 and 12767 becomes 12617.
std::vector<std::int32_t> lbas(std::initializer_list<std::int32_t> absolute) {
    std::vector<std::int32_t> out;
    for (std::int32_t a : absolute) {
        out.push_back(a - 150);
    }
    return out;
}

// The published examples: a plain disc, an enhanced disc (its data session left out and
// the lead-out put before it), a short plain disc; and a mixed-mode disc, whose data
// track 1 counts like audio.
TEST(MusicBrainzDiscId, MatchesThePublishedExamples) {
    // starts and leadOutLba are zero-based LBAs, data marks each data track, and last is the last
    // track number the id must count.
    struct Case {
        const char* what;
        std::vector<std::int32_t> starts;
        std::vector<bool> data;
        std::int32_t leadOutLba;
        const char* id;
        int last;
    };
    // Eleven starts, whose last entry is the data track; the enhanced case expects last 10 because
    // that track is left out.
    const std::vector<std::int32_t> liquid =
        lbas({150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455, 281735});
    std::vector<bool> liquidData(11, false);
    liquidData.back() = true;
    const Case cases[] = {
        {"plain", lbas({150, 15363, 32314, 46592, 63414, 80489}), std::vector<bool>(6, false),
         95312, "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", 6},
        {"enhanced", liquid, liquidData, 300000, "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-", 10},
        {"short", lbas({150, 11563, 25174, 45863}), std::vector<bool>(4, false), 55220,
         "nljDXdC8B_pDwbdY1vZJvdrAZI4-", 4},
        {"mixed mode",
         lbas({150, 15363, 32314, 46592, 63414, 80489}),
         {true, false, false, false, false, false},
         95312,
         "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts at track 1, so the tocs differ only in their starts, data flags and
        // lead-out.
        const MusicBrainzToc toc = musicBrainzToc(1, c.starts, c.data, c.leadOutLba);
        EXPECT_EQ(toc.last, c.last);
        EXPECT_EQ(musicBrainzDiscId(toc), c.id);
    }
    // The lead-out passed is 300000, but the toc's lead-out is 270335, which is exactly 11400
    // below the data track's absolute start 281735.
    const MusicBrainzToc enhanced = musicBrainzToc(1, liquid, liquidData, 300000);
    EXPECT_EQ(enhanced.leadOut, 270335);
    // The attach link carries the id, the audio track count and a toc of first, last, lead-out and
    // the ten audio starts, all as absolute addresses.
    EXPECT_EQ(musicBrainzAttachUrl("https://musicbrainz.org/", enhanced),
              "https://musicbrainz.org/cdtoc/attach?id=9AQWqQ0eCCwktwPPrIUIYkUw2Uo-&tracks=10"
              "&toc=1+10+270335+150+12767+40487+63225+93410+118115+151865+184340+215260+247455");
}

TEST(JsonValue, MalformedAndHostileDocumentsAreErrors) {
    const std::string deep(100000, '[');
    for (const std::string& text :
         {std::string(""), std::string("{"), std::string("{\"a\":}"), std::string("[1,]"),
          std::string("\"\\ud800\""), std::string("\"a\nb\""), std::string("{} x"),
          std::string("-"), std::string("tru"), std::string("\"\\u12\""), deep}) {
        SCOPED_TRACE(text.substr(0, 20));
        const JsonParseResult result = parseJson(text);
        EXPECT_FALSE(result.value);
        EXPECT_FALSE(result.error.empty());
    }
    // The escaped é and the surrogate pair must decode to their UTF-8 bytes, and -1.5e2 must read
    // as the integer -150.
    const JsonParseResult ok =
        parseJson(R"( {"t":"\u00e9\ud83c\udfb5\"","n":-1.5e2,"a":[true,null],"o":{}} )");
    ASSERT_TRUE(ok.value);
    EXPECT_EQ(ok.value->string("t"), "\xC3\xA9\xF0\x9F\x8E\xB5\"");
    EXPECT_EQ(ok.value->integer("n"), -150);
    EXPECT_EQ(ok.value->array("a").size(), 2u);
}

// The disc of the service tests: four tracks, "nljDXdC8B_pDwbdY1vZJvdrAZI4-".
MusicBrainzToc testToc() {
    return musicBrainzToc(1, lbas({150, 11563, 25174, 45863}), std::vector<bool>(4, false), 55220);
}
constexpr const char* kTestDiscId = "nljDXdC8B_pDwbdY1vZJvdrAZI4-";

// Builds count track objects joined by commas. Track 2 is credited to "Guest" and the others to
// "Band". Track i has id "t"+i, recording "r"+i and ISRC "SEXYZ2600"+i+"00", so track 3 gets
// SEXYZ2600300.
std::string tracksJson(const char* prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += std::string(i > 1 ? "," : "") + "{\"id\":\"t" + std::to_string(i) +
                "\",\"position\":" + std::to_string(i) + ",\"title\":\"" + prefix + " " +
                std::to_string(i) + "\",\"artist-credit\":[{\"name\":\"" +
                (i == 2 ? "Guest" : "Band") + "\",\"joinphrase\":\"\"}],\"recording\":{\"id\":\"r" +
                std::to_string(i) + "\",\"isrcs\":[\"SEXYZ2600" + std::to_string(i) + "00\"]}}";
    }
    return text;
}

// Two releases of the disc, the second a two-disc set whose second medium it is.
std::string twoReleases() {
    // The disc list that marks a medium as holding the test disc. It sits on medium 1 of the first
    // release and on medium 2 of the second, whose medium 1 holds a disc with another id.
    const std::string ours = "\"discs\":[{\"id\":\"" + std::string(kTestDiscId) + "\"}]";
    return R"({"id":")" + std::string(kTestDiscId) + R"(","releases":[)" +
           R"({"id":"aaaa-1","title":"Songs","date":"2001-05-02","country":"SE","barcode":"123",)"
           R"("artist-credit":[{"name":"Band","joinphrase":" & ","artist":{"id":"ar1"}},{"name":"Friends"}],)"
           R"("label-info":[{"catalog-number":"CAT1","label":{"name":"Label One"}}],)"
           R"("cover-art-archive":{"front":true},"release-group":{"id":"rg1"},)"
           R"("media":[{"position":1,)" +
           ours + R"(,"tracks":[)" + tracksJson("Song", 4) +
           R"(]}]},)"
           R"({"id":"bbbb-2","title":"Songs [Deluxe]","date":"2003","country":"XE","barcode":"",)"
           R"("artist-credit":[{"name":"Band"}],"media":[)"
           R"({"position":1,"discs":[{"id":"other"}],"tracks":[)" +
           tracksJson("Other", 4) + R"(]},{"position":2,)" + ours + R"(,"tracks":[)" +
           tracksJson("Deluxe", 4) + R"(]}]}]})";
}

// extra is put before Content-Length, so each header in it must end with its own \r\n.
std::string httpAnswer(const std::string& status, const std::string& body,
                       const std::string& extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// answers_ is declared first so it exists before the server whose handler reads it. The handler
// indexes answers_ only when a connection arrives, so a test may replace the answers after
// construction. client comes last because it refers to settings, network, clock and texts.
struct ServiceRig {
    explicit ServiceRig(std::vector<std::string> answers)
        : answers_(std::move(answers)), server([this](test::TlsConnection& c, int index) {
              std::string head;
              // An answer is sent only after a full request head has been read, and only to a
              // connection whose index has an answer.
              if (c.readHttpHead(head) && static_cast<std::size_t>(index) < answers_.size()) {
                  c.send(answers_[static_cast<std::size_t>(index)]);
              }
          }) {
        // The port comes from the server, so server must be built before this constructor body
        // runs.
        settings.MusicBrainzServer = "https://localhost:" + std::to_string(server.port());
        settings.E_MailAdress = "me@example.org";
    }
    MusicBrainzOutcome lookup() { return client.lookup(testToc(), {}); }

    std::vector<std::string> answers_;
    test::TlsTestServer server;
    test::ScopedCaFile trust{test::TestCertificates::get().caFile};
    Settings settings;
    PosixNetworkService network;
    test::FakeClock clock;  // waits pass at once
    TextTable texts;
    MusicBrainzClient client{settings, network, clock, texts};
};

// The exact request; a second one keeps a second's distance from the first.
TEST(MusicBrainzService, SendsTheLookUpWithTheProgramsNameAndContactOverHttps) {
    // Each look-up opens its own connection, so two answers are needed; two releases give
    // Multiple.
    ServiceRig rig({httpAnswer("200 OK", twoReleases()), httpAnswer("200 OK", twoReleases())});
    ASSERT_EQ(rig.lookup(), MusicBrainzOutcome::Multiple) << rig.client.message();
    // The fake clock moves only when the client waits. A gap of at least kMinIntervalMs therefore
    // shows that the second request was held back.
    const std::int64_t first = rig.clock.nowMs();
    ASSERT_EQ(rig.lookup(), MusicBrainzOutcome::Multiple) << rig.client.message();
    EXPECT_GE(rig.clock.nowMs() - first, MusicBrainzClient::kMinIntervalMs);
    ASSERT_EQ(rig.server.received().size(), 2u);
    EXPECT_EQ(rig.server.received()[1], rig.server.received()[0]);
    // The toc ends in absolute starts with lead-out 55370, the request is HTTP/1.0, and the
    // User-Agent carries the contact address from the settings.
    EXPECT_EQ(rig.server.received()[0],
              "GET /ws/2/discid/" + std::string(kTestDiscId) +
                  "?toc=1+4+55370+150+11563+25174+45863"
                  "&inc=recordings+artist-credits+isrcs+release-groups+labels&cdstubs=no&fmt=json"
                  " HTTP/1.0\r\nHost: localhost:" +
                  std::to_string(rig.server.port()) +
                  "\r\nUser-Agent: platterscoop/" PS_VERSION
                  " ( me@example.org )\r\n"
                  "Accept: application/json\r\n\r\n");
}

TEST(MusicBrainzService, ListsEachReleaseWithTheMediumThatHoldsTheDisc) {
    ServiceRig rig({httpAnswer("200 OK", twoReleases())});
    ASSERT_EQ(rig.lookup(), MusicBrainzOutcome::Multiple) << rig.client.message();
    const auto& releases = rig.client.releases();
    ASSERT_EQ(releases.size(), 2u);
    const MusicBrainzRelease& first = releases[0];
    // The two credited names are joined by the first one's joinphrase " & "; the last name has
    // none.
    EXPECT_EQ(first.artist, "Band & Friends");
    EXPECT_EQ(first.title, "Songs");
    EXPECT_EQ(first.country, "SE");
    EXPECT_EQ(first.date, "2001-05-02");
    EXPECT_EQ(first.label, "Label One");
    EXPECT_EQ(first.catalogNumber, "CAT1");
    EXPECT_EQ(first.barcode, "123");
    EXPECT_TRUE(first.frontArt);
    // medium*10+media checks both numbers at once: 11 is medium 1 of 1, and 22 is medium 2 of 2.
    EXPECT_EQ(first.medium * 10 + first.media, 11);
    const MusicBrainzRelease& set = releases[1];
    EXPECT_EQ(set.medium * 10 + set.media, 22);
    ASSERT_EQ(set.tracks.size(), 4u);
    EXPECT_EQ(set.tracks[0].title, "Deluxe 1");

    DiscRecord disc;
    disc.firstTrack = 1;
    disc.lastTrack = 4;
    // titles is filled by track number, as the checks of indexes 1 and 4 show.
    std::vector<std::string> titles;
    applyMusicBrainzRelease(set, kTestDiscId, disc, titles);
    EXPECT_EQ(titles[1], "Deluxe 1");
    EXPECT_EQ(titles[4], "Deluxe 4");
    EXPECT_EQ(disc.album, "Songs [Deluxe]");
    EXPECT_EQ(disc.releaseYear, "2003");
    EXPECT_EQ(disc.discNumber * 10 + disc.discCount, 22);
    EXPECT_EQ(disc.musicBrainzReleaseId, "bbbb-2");
    EXPECT_EQ(disc.musicBrainzDiscId, kTestDiscId);
    // Track 2's credit differs from the release artist and is kept. Track 1's "Band" equals the
    // release artist, so its artist is left empty.
    EXPECT_EQ(disc.tracks[2].metadata.artist, "Guest");
    EXPECT_EQ(disc.tracks[1].metadata.artist, "");
    EXPECT_EQ(disc.tracks[3].metadata.isrc, "SEXYZ2600300");
    EXPECT_EQ(disc.tracks[3].metadata.musicBrainzRecordingId, "r3");
}

// Every failure is an outcome with a message; a busy service is waited out once when it
// says how long, and the unknown disc's message names the page to add it on. A failure
// names the server asked.
TEST(MusicBrainzService, FailuresOfTheServiceAreOutcomesWithAMessage) {
    // inMessage is a fragment the client's message must contain; requests is how many requests the
    // server must have seen.
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        MusicBrainzOutcome outcome;
        const char* inMessage;
        std::size_t requests;
    };
    // Retry-After 1 is waited out on the fake clock and the request is sent again, making two
    // requests. With 3600 the client gives up after one. The huge body is 9u<<20, which is 9437184
    // spaces inside an array.
    const Case cases[] = {
        {"not found",
         {httpAnswer("404 Not Found", R"({"error":"Not Found"})")},
         MusicBrainzOutcome::NotFound,
         "/cdtoc/attach?id=nljDXdC8B_pDwbdY1vZJvdrAZI4-&tracks=4",
         1},
        {"busy, then found",
         {httpAnswer("503 Service Unavailable", "{}", "Retry-After: 1\r\n"),
          httpAnswer("200 OK", twoReleases())},
         MusicBrainzOutcome::Multiple,
         "",
         2},
        {"busy for long",
         {httpAnswer("503 Service Unavailable", "{}", "Retry-After: 3600\r\n")},
         MusicBrainzOutcome::Error,
         "busy",
         1},
        {"malformed",
         {httpAnswer("200 OK", R"({"releases":[{"id":)")},
         MusicBrainzOutcome::Error,
         "cannot be read",
         1},
        {"huge",
         {httpAnswer("200 OK", "[" + std::string(9u << 20, ' ') + "]")},
         MusicBrainzOutcome::Error,
         "Answer too large",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig per case restarts the answer indexes at 0.
        ServiceRig rig(c.answers);
        EXPECT_EQ(rig.lookup(), c.outcome);
        EXPECT_NE(rig.client.message().find(c.inMessage), std::string::npos)
            << rig.client.message();
        EXPECT_EQ(rig.server.received().size(), c.requests);
        // Each Error message ends with a line naming the server address from the settings.
        if (c.outcome == MusicBrainzOutcome::Error) {
            EXPECT_NE(rig.client.message().find("\nAddress: " + rig.settings.MusicBrainzServer),
                      std::string::npos)
                << rig.client.message();
        }
    }
}

TEST(MusicBrainzService, AnUntrustedServerGetsNoRequest) {
    ServiceRig rig({httpAnswer("200 OK", twoReleases())});
    ::unsetenv("PLATTERSCOOP_CA_FILE");
    EXPECT_EQ(rig.lookup(), MusicBrainzOutcome::Error);
    EXPECT_NE(rig.client.message().find("Secure connection failed"), std::string::npos)
        << rig.client.message();
    EXPECT_NE(rig.client.message().find("certificate"), std::string::npos);
    // Connections may be recorded, but none may carry a single byte of the request.
    for (const std::string& bytes : rig.server.received()) {
        EXPECT_EQ(bytes, "");
    }
}

TEST(MusicBrainzService, TheFrontCoverFollowsItsRedirectAndIsStoredUnderAUniqueName) {
    const std::string image = "\x89PNG\r\n\x1a\nimage bytes";
    std::string location;
    // Built with no answers, then given them, because the redirect must name the server's port,
    // which is known only once it runs.
    ServiceRig rig({});
    rig.answers_ = {"HTTP/1.1 307 Temporary Redirect\r\nLocation: https://localhost:" +
                        std::to_string(rig.server.port()) + "/images/front.png\r\n\r\n",
                    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n" + image};
    rig.client.setCoverArtServer("https://localhost:" + std::to_string(rig.server.port()));
    const std::string bytes = rig.client.fetchFrontCover("aaaa-1", {});
    ASSERT_EQ(bytes, image) << rig.client.message();
    ASSERT_EQ(rig.server.received().size(), 2u);
    // rfind(prefix, 0) == 0 tests that the request starts with prefix.
    EXPECT_EQ(rig.server.received()[0].rfind("GET /release/aaaa-1/front HTTP/1.0\r\n", 0), 0u);
    // The contact address from the settings must not reach the cover-art server.
    EXPECT_EQ(rig.server.received()[0].find("me@example.org"), std::string::npos);
    EXPECT_EQ(rig.server.received()[1].rfind("GET /images/front.png HTTP/1.0\r\n", 0), 0u);

    // The process id keeps parallel test runs out of each other's directories.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ps-cover-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    LinuxFileSystem fileSystem;
    // Storing the same bytes twice must give two different files. The function gets no name, only
    // the bytes, yet must choose .png.
    const std::string first = storeCoverPicture(fileSystem, dir.string(), bytes);
    const std::string second = storeCoverPicture(fileSystem, dir.string(), bytes);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(std::filesystem::path(first).extension(), ".png");
    std::ifstream in(first, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), image);
    std::filesystem::remove_all(dir);
}

TEST(NameSources, TheOrderKeepsKnownSourcesOnceAndAppendsTheRest) {
    // An empty setting gives the full default order. Spaces and case are ignored, "bogus" is
    // dropped, the second cddb is kept once, and the missing user and musicbrainz are appended in
    // default order.
    EXPECT_EQ(nameSourceSetting(nameSourceOrder("")), "user,musicbrainz,cddb,cdtext");
    EXPECT_EQ(nameSourceSetting(nameSourceOrder(" CDText, cddb,bogus,cddb")),
              "cdtext,cddb,user,musicbrainz");
    std::vector<NameSource> asked;
    // The walk asks sources in order and stops at the first that answers true; cdtext is never
    // asked here.
    const auto answered =
        walkNameSources(nameSourceOrder("cddb,musicbrainz"), [&](NameSource source) {
            asked.push_back(source);
            return source == NameSource::MusicBrainz;
        });
    EXPECT_EQ(answered, NameSource::MusicBrainz);
    EXPECT_EQ(asked, (std::vector<NameSource>{NameSource::Cddb, NameSource::MusicBrainz}));
}

}  // namespace
}  // namespace ps
