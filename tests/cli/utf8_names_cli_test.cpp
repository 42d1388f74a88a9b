#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/local_test_server.h"
#include "text/utf8.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::LocalTestServer;
using test::runCli;
using test::ServerConnection;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const std::string kArtist = "Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir";
const std::string kAlbum = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac";
// Latin-1 accents, Greek, Japanese, Arabic, emoji joined by zero-width joiners, the
// nine file-name characters, a 300-byte title and one of exactly 30 bytes whose last
// character starts at byte 29.
const std::vector<std::string> kTitles = {
    "Zwei \xc3\x9c",
    "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c",
    "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
    "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 Family",
    "Second: Wind/Rain",
    repeated("\xe6\x97\xa5", 100),
    std::string(28, 'x') + "\xc3\xa9",
};

// A disc of one short track per title, named by its CUE sheet in UTF-8.
fs::path writeDisc(const fs::path& dir) {
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    const std::string sector(2352, '\0');
    for (std::size_t i = 0; i < kTitles.size() * 150; ++i) {
        bin << sector;
    }
    std::ofstream cue(dir / "disc.cue", std::ios::binary);
    cue << "PERFORMER \"" << kArtist << "\"\nTITLE \"" << kAlbum
        << "\"\nFILE \"disc.bin\" BINARY\n";
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02zu AUDIO\n", i + 1);
        char index[64];
        std::snprintf(index, sizeof index, "    INDEX 01 00:%02zu:00\n", i * 2);
        cue << head << "    TITLE \"" << kTitles[i] << "\"\n" << index;
    }
    return dir / "disc.cue";
}

// The title field of the track tag block behind a wave file's audio.
std::string blockTitle(const fs::path& wave) {
    const std::string bytes = readFile(wave);
    const auto at = bytes.rfind(std::string("PlatterscoopTAG\0", 16));
    if (at == std::string::npos) {
        return "(no block)";
    }
    const std::string field = bytes.substr(at + 16, 30);
    return field.substr(0, field.find('\0'));
}

// The names reach the file names, the tag block, the JSON and a submission whole from
// the user's own entry in the disc database: UTF-8 all the way, only the file names lose
// the nine characters, and a name too long for the file system is cut between two
// characters.
TEST(Utf8NamesCli, EveryNameTravelsWholeFromTheDatabaseToTheFilesAndTheServer) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const std::string image = "PLATTERSCOOP_VIRTUAL_DRIVE=" + writeDisc(home.path()).string() +
                              " PLATTERSCOOP_VIRTUAL_FAULTS=";
    std::ofstream(home.path() / "platterscoop.ini") << "[MAIN]\nDefaultDrive=PLATTER\n";
    // The entry as a store writes it: the 300-byte title cut to the 255 bytes a value
    // holds, between two characters. (The sheet's names reach the program only as CD-Text,
    // which holds no characters beyond ISO-8859-1.)
    const auto toc = runCli(home, image, "toc --json --set DefaultDrive=PLATTER", false);
    const auto numberAt = toc.output.find("\"cdplayer_number\":\"");
    ASSERT_NE(numberAt, std::string::npos) << toc.output;
    const std::string number =
        toc.output.substr(numberAt + 19, toc.output.find('"', numberAt + 19) - numberAt - 19);
    const std::string stored = repeated("\xe6\x97\xa5", 85);
    {
        std::ofstream entry(home.path() / "cdplayer.ini", std::ios::binary);
        entry << "[" << number << "]\nartist=" << kArtist << "\ntitle=" << kAlbum
              << "\nnumtracks=" << kTitles.size() << "\n";
        for (std::size_t i = 0; i < kTitles.size(); ++i) {
            entry << i << "=" << (i == 6 ? stored : kTitles[i]) << "\n";
        }
    }
    const auto run = runCli(home, image,
                            "grab --json --set DefaultDrive=PLATTER --set AppendID3toWavFile=True "
                            "--set DestinationDirectory=" +
                                out.string(),
                            false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(isValidUtf8(run.output));

    // The grab leaves the entry as it was.
    const std::string database = readFile(home.path() / "cdplayer.ini");
    EXPECT_NE(database.find("artist=" + kArtist + "\n"), std::string::npos) << database;
    EXPECT_NE(database.find("6=" + stored + "\n"), std::string::npos);

    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        const std::string listed = i == 6 ? stored : kTitles[i];
        EXPECT_NE(run.output.find("\"name\":\"" + listed + "\""), std::string::npos)
            << i << ": " << run.output;
        std::string stem = kArtist + " - " + (i == 5 ? "Second- Wind-Rain" : listed);
        // Room is kept for a number ("-100.wav") behind the name.
        stem = std::string(cutUtf8(stem, 255 - 8));
        const fs::path wave = out / (stem + ".wav");
        EXPECT_TRUE(fs::exists(wave)) << i << ": " << stem;
        EXPECT_EQ(blockTitle(wave), std::string(cutUtf8(listed, 30))) << i;
    }
    EXPECT_EQ(blockTitle(out / (kArtist + " - " + kTitles[7] + ".wav")), kTitles[7]);

    // A later run submits the names as written, not as the files are named.
    LocalTestServer submit([](ServerConnection& c, int) {
        std::string head, body;
        c.readHttpRequest(head, body);
        c.send("HTTP/1.0 200 OK\r\n\r\n200 OK, submission has been sent.\r\n");
    });
    const auto sent = runCli(home, image,
                             "cddb submit --category misc --set DefaultDrive=PLATTER --set "
                             "E-MailAdress=me@example.org --set CDDBServer=127.0.0.1:" +
                                 submit.portText(),
                             false);
    ASSERT_EQ(sent.status, 0) << sent.output;
    ASSERT_EQ(submit.received().size(), 1u);
    const std::string request = submit.received()[0];
    EXPECT_NE(request.find("\r\nCharset: UTF-8\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("DTITLE=" + kArtist + " / " + kAlbum + "\n"), std::string::npos)
        << request;
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NE(request.find("TTITLE" + std::to_string(i) + "=" + kTitles[i] + "\n"),
                  std::string::npos)
            << i << ": " << request;
    }
}

// Control characters in a name never reach the terminal: JSON escapes them, C1 and DEL
// included, and the output stays UTF-8.
TEST(Utf8NamesCli, JsonEscapesEveryControlCharacter) {
    CliHome home;
    std::ofstream(home.path() / "disc.bin", std::ios::binary) << std::string(2352 * 150, '\0');
    std::ofstream(home.path() / "disc.cue", std::ios::binary)
        << "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    "
           "TITLE \"a\x07"
           "b\xc2\x85"
           "c\x7f"
           "d\"\n"
           "    INDEX 01 00:00:00\n";
    std::ofstream(home.path() / "platterscoop.ini") << "[MAIN]\nDefaultDrive=PLATTER\n";
    const auto run = runCli(home,
                            "PLATTERSCOOP_VIRTUAL_DRIVE=" + (home.path() / "disc.cue").string() +
                                " PLATTERSCOOP_VIRTUAL_FAULTS=",
                            "grab --test --json --set DefaultDrive=PLATTER", false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(R"("name":"a\u0007b\u0085c\u007fd")"), std::string::npos)
        << run.output;
    EXPECT_TRUE(isValidUtf8(run.output));
}

}  // namespace
}  // namespace ps
