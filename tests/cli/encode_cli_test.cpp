/*
 * Runs the encode command on a one-second tone wave using a fake encoder script, linked as "lame"
 * into each test's own home. The script logs its arguments to a file and behaves as the mode
 * variable tells it. Encode fixes the destination directory, an ID3 tag and the bitrate. The tests
 * then check the JSON line, the logged arguments, the output's name and the 128-byte ID3v1 tag it
 * must end with; for failing inputs they check exit status 1 and a message instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio/track_tag.h"
#include "support/cli_run.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// An ID3v1 tag is the file's last 128 bytes: "TAG", then a 30-byte title, then the artist starting
// at offset 33.
constexpr std::size_t kTagSize = 128;

// A CD-format wave file of one second of a tone.
void WriteTone(const fs::path& path) {
    test::writeToneWave(path, 44100, 12000, 0.0627);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode and stream iterators keep every byte, including the tag's NUL padding.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class EncodeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(out);
        fs::create_directories(home.path() / "bin");
        // The symlink makes the default encoder path used by Encode run the test script from the
        // data directory.
        fs::create_symlink(PS_TEST_DATA_DIR "/fake_encoder.sh", home.path() / "bin" / "lame");
        WriteTone(input);
    }
    // The command with the fake encoder (in `mode`) or another encoder.
    test::CliRun Encode(const std::string& file, const std::string& mode = "",
                        const std::string& encoder = "") {
        // An empty encoder selects the fake one. Any other path is passed on as it stands, even
        // one that does not exist.
        const std::string program =
            encoder.empty() ? (home.path() / "bin" / "lame").string() : encoder;
        // The bitrate is set in bits per second, so the encoder receives 112000 / 1000 = 112 after
        // -b.
        return runCli(home,
                      "FAKE_ENCODER_LOG='" + log.string() + "' FAKE_ENCODER_MODE='" + mode + "'",
                      "encode --json '" + file + "' --set L3encFilename=" + program +
                          " --set DestinationDirectory=" + out.string() +
                          " --set UseID3Tag=true --set L3encBitrate=112000",
                      false);
    }

    CliHome home;
    fs::path out = home.path() / "out";
    fs::path input = home.path() / "Tone.wav";
    fs::path log = home.path() / "args.txt";
};

TEST_F(EncodeCli, FakeEncoderOutputIsTaggedAndNamedAfterTheInput) {
    const auto run = Encode(input.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "{\"file\":\"" + input.string() + "\",\"started\":true,\"output\":\"" +
                              (out / "Tone.mp3").string() + "\",\"tag_written\":true}\n");
    // The output grows under a temporary name of this run's own, "temp-" and six characters.
    const std::vector<std::string> arguments = ReadLines(log);
    // The fake encoder logs one argument per line: the input, the temporary output, -b and the
    // bitrate.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], input.string());
    EXPECT_TRUE(
        std::regex_match(arguments[1], std::regex(out.string() + "/temp-[A-Za-z0-9]{6}\\.mp3")))
        << arguments[1];
    EXPECT_EQ(arguments[2], "-b");
    EXPECT_EQ(arguments[3], "112");
    const std::string mp3 = ReadFile(out / "Tone.mp3");
    ASSERT_GT(mp3.size(), kTagSize);
    // The fake encoder writes this text, so the file must hold its output rather than the wave.
    EXPECT_EQ(mp3.compare(0, 18, "encoded audio data"), 0);
    // The explicit length keeps the NUL in the compared string. The title field holds the input's
    // stem "Tone" followed by NUL padding.
    EXPECT_EQ(mp3.substr(mp3.size() - kTagSize, 8), std::string("TAGTone\0", 8));
    // Once the output is renamed to Tone.mp3, the temporary name must be gone.
    EXPECT_FALSE(fs::exists(arguments[1]));
    EXPECT_TRUE(fs::exists(input));  // a chosen file is never deleted
}

// A wave the grab stored with its track tag block: the block gives the tag and the name.
TEST_F(EncodeCli, AGrabbedWaveTakesItsTagAndNameFromItsTrackTagBlock) {
    TrackTagFields fields;
    fields.title = "Morning Tones";
    fields.artist = "Band";
    const std::string block = BuildTrackTag(fields, 0, "Band - Morning Tones", {});
    // Append mode puts the block after the wave's own data.
    std::ofstream(input, std::ios::binary | std::ios::app) << block;

    const auto run = Encode(input.string());
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path named = out / "Band - Morning Tones.mp3";
    EXPECT_NE(run.output.find("\"output\":\"" + named.string() + "\""), std::string::npos)
        << run.output;
    const std::string mp3 = ReadFile(named);
    ASSERT_GT(mp3.size(), kTagSize);
    // The title comes from the block, not from the file's stem "Tone".
    EXPECT_EQ(mp3.substr(mp3.size() - kTagSize, 16), std::string("TAGMorning Tones"));
    // 33 is the 3 bytes of "TAG" plus the 30-byte title field.
    EXPECT_EQ(mp3.substr(mp3.size() - kTagSize + 33, 4), "Band");
}

TEST_F(EncodeCli, FailuresAreReportedWithExitStatusOne) {
    struct Case {
        const char* name;
        std::string file;
        std::string mode;
        std::string encoder;
        std::string message;
    };
    const fs::path text = home.path() / "notes.wav";
    std::ofstream(text) << "not a wave file";
    // The "no encoder" case names a program path that was never created.
    const std::vector<Case> cases = {
        {"no output", input.string(), "nooutput", "", "wrote no output"},
        {"encoder fails", input.string(), "fail", "", "the encoder failed"},
        {"missing input", (home.path() / "none.wav").string(), "", "", "Could not open"},
        {"not a wave", text.string(), "", "", "is not a supported wav file"},
        {"no encoder", input.string(), "", (home.path() / "bin" / "nothing").string(),
         "Could not start:"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case that produced it.
        SCOPED_TRACE(c.name);
        const auto run = Encode(c.file, c.mode, c.encoder);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(EncodeCli, RealLameMakesAnMpegFileWithTheTagAtItsEnd) {
    if (!fs::exists("/usr/bin/lame")) {
        GTEST_SKIP() << "lame is not installed";
    }
    const auto run = Encode(input.string(), "", "/usr/bin/lame");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string mp3 = ReadFile(out / "Tone.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    const auto b0 = static_cast<unsigned char>(mp3[0]);
    const auto b1 = static_cast<unsigned char>(mp3[1]);
    // An MPEG frame starts with 11 set sync bits: 0xFF, then the top three bits of the next byte.
    // The file may instead start with an ID3v2 header.
    const bool frameSync = b0 == 0xFF && (b1 & 0xE0) == 0xE0;
    EXPECT_TRUE(frameSync || mp3.compare(0, 3, "ID3") == 0);
    EXPECT_EQ(mp3.substr(mp3.size() - kTagSize, 8), std::string("TAGTone\0", 8));
}

}  // namespace
}  // namespace ps
