/*
 * Drives the command-line program end to end for its play and preview commands and checks what
 * reaches the test sound device. Each test runs the program in a CliHome through runCli, then
 * compares the bytes that the ALSA test configuration captures in its output file with what the
 * code under test predicts: the demo virtual disc's own sectors for play, and the block-by-block
 * preview plan applied to the file for preview. Table-driven cases pin the exit status and message
 * for bad input, with 1 for what cannot be played and 2 for usage errors.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "playback/song_preview.h"
#include "settings/settings.h"
#include "support/alsa_test_config.h"
#include "support/cli_run.h"
#include "support/tone_wave.h"
#include "virtual/disc_image.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// The whole file as raw bytes, header included; a file that cannot be opened yields an empty
// vector, so a comparison against it fails visibly rather than throwing.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PlayCli, AVirtualDrivesTrackIsHeardOnTheAlsaDeviceFromItsStart) {
    test::AlsaTestConfig& alsa = test::AlsaTestConfig::instance();
    // Removing the capture first means sound left by an earlier test cannot satisfy the comparison
    // at the end.
    fs::remove(alsa.output());
    CliHome home;
    const auto run = runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                            "play --track 2 --seconds 1 --device pstest_out");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto disc = demoDisc();
    const ImageTrack* track = disc->track(2);
    ASSERT_NE(track, nullptr);
    // The length as the track list gives it, every sector counted.
    const int seconds = (disc->trackEnd(*track) - track->start + 1) / 75;
    // The division truncates: 1500 sectors give 20 s and the line "Playing track 2 (00:20)", while
    // 200 s would be shown as 03:20.
    char announced[64];
    std::snprintf(announced, sizeof announced, "Playing track 2 (%02d:%02d)", seconds / 60,
                  seconds % 60);
    EXPECT_NE(run.output.find(announced), std::string::npos) << run.output;

    // The start is widened before multiplying, so the byte offset cannot overflow int on a long
    // image.
    const std::int64_t from = std::int64_t{track->start} * kImageSectorBytes;
    // The file device takes the sound as fast as it comes, so the whole range arrives
    // within the second: up to, not including, the track's last sector.
    const std::int64_t length =
        std::int64_t{disc->trackEnd(*track) - track->start} * kImageSectorBytes;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(length));
    // The expected sound is read straight from the image, so the test holds for whatever the demo
    // disc contains.
    ASSERT_TRUE(disc->read(from, expected.size(), expected.data()));
    EXPECT_EQ(ReadBytes(alsa.output()), expected);
}

// Only an upper bound is checked: 8 s is far above the 0.5 s asked for, so a slow machine passes,
// but a player that ignores --seconds and plays the whole track does not.
TEST(PlayCli, StopsAfterTheGivenSeconds) {
    test::AlsaTestConfig::instance();
    CliHome home;
    const auto started = std::chrono::steady_clock::now();
    const auto run = runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo",
                            "play --track 1 --seconds 0.5 --device pstest_out");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST(PlayCli, WrongTracksUsageAndCardsThatCannotPlay) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    // Status 1 marks a request that parsed but cannot be carried out, such as a missing track or
    // an unknown card; status 2 marks a command line that does not parse.
    const Case cases[] = {
        {"play --track 99", 1, "the disc has no track 99"},
        {"play", 2, "usage: platterscoop-cli play --track N"},
        {"play --track 1 --seconds soon", 2, "usage:"},
        {"play --track 1 --device ps_no_such_card", 1, "ps_no_such_card:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Each case gets a fresh home so that no case sees settings or files left by another.
        CliHome home;
        const auto run = runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=demo", c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Nothing is announced as playing that did not start.
        EXPECT_EQ(run.output.find("Playing track"), std::string::npos) << run.output;
    }
}

// Writes a wave file whose second half is six times louder than its first, so that the preview's
// compression plan has different blocks to tell apart.
class PreviewCli : public ::testing::Test {
  protected:
    void SetUp() override {
        wave_ = home_.path() / "song.wav";
        // A quiet start and a loud end, so that the compression differs between blocks.
        test::writeToneWave(wave_, 6 * 5880, 4000, 0.03);
        std::vector<std::uint8_t> bytes = ReadBytes(wave_);
        // The loop starts past the 44-byte header and three stretches of 23520 bytes, and steps
        // one 16-bit sample at a time; the i + 1 bound keeps a trailing odd byte from being read
        // as half a sample.
        for (std::size_t i = 44 + 3 * 23520; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, bytes.data() + i, 2);
            sample = static_cast<std::int16_t>(sample * 6);
            std::memcpy(bytes.data() + i, &sample, 2);
        }
        // The scaled bytes replace the file in place, header unchanged, so the preview reads the
        // louder version.
        std::ofstream(wave_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    CliHome home_;
    fs::path wave_;
};

TEST_F(PreviewCli, TheSamplesOnTheAlsaDeviceAreThePlannedTransformOfTheFile) {
    test::AlsaTestConfig& alsa = test::AlsaTestConfig::instance();
    fs::remove(alsa.output());
    const auto run = runCli(home_, "",
                            "preview " + wave_.string() +
                                " --device pstest_out --set AdvancedNormalizing=1"
                                " --set UseNormalizing=1 --set NormalizeTo=90"
                                " --set CompressionWhen=ALWAYS --set MaximumCompressWith=50"
                                " --set CompressCondition=0");
    ASSERT_EQ(run.status, 0) << run.output;

    // These settings mirror the --set options passed above, so the analysis here plans the same
    // transform as the program run.
    Settings settings;
    settings.AdvancedNormalizing = settings.UseNormalizing = true;
    settings.NormalizeTo = 90;
    settings.CompressionWhen = "ALWAYS";
    settings.MaximumCompressWith = 50;
    settings.CompressCondition = false;
    const AnalyseOutcome outcome =
        AnalyseAndModify(wave_.string(), ParametersFromSettings(settings), {false, false});
    const PreviewSource source = PreviewSourceFromAnalysis(wave_.string(), outcome);
    // Without these two checks, a plan with no compression and a factor of 1 would let the
    // untouched file pass as the expected output.
    ASSERT_GT(source.plan.compression, 0);
    ASSERT_NE(source.plan.factor, 1.0);

    std::vector<std::uint8_t> input = ReadBytes(wave_);
    // Samples are taken after the 44-byte header, as interleaved 16-bit values.
    std::vector<std::int16_t> expected((input.size() - 44) / 2);
    std::memcpy(expected.data(), input.data() + 44, expected.size() * 2);
    // The plan is applied block by block with a running block index, as the preview does; the last
    // block may be shorter, hence the min.
    for (std::size_t at = 0, block = 0; at < expected.size(); at += kPreviewBlockSamples) {
        ModifyPreviewBlock(source.plan, block++, expected.data() + at,
                           std::min<std::size_t>(kPreviewBlockSamples, expected.size() - at));
    }
    const std::vector<std::uint8_t> played = ReadBytes(alsa.output());
    // The capture holds bare samples with no header, so it is compared from its first byte.
    std::vector<std::int16_t> samples(played.size() / 2);
    std::memcpy(samples.data(), played.data(), samples.size() * 2);
    EXPECT_EQ(samples, expected);
}

TEST_F(PreviewCli, FilesItCannotPlayAndCardsThatCannotPlayGiveTheirMessages) {
    // A file with a wave name but text inside, to reach the format message.
    std::ofstream(home_.path() / "notes.wav") << "no samples here";
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"preview " + (home_.path() / "notes.wav").string(), 1, "is not a 16 bit, stereo"},
        {"preview " + wave_.string() + " --device ps_no_such_card", 1, "ps_no_such_card:"},
        {"preview", 2, "usage: platterscoop-cli preview FILE"},
        {"preview " + wave_.string() + " --set NoSuchKey=1", 2, "NoSuchKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // All cases share home_, which holds the wave written in SetUp.
        const auto run = runCli(home_, "", c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace ps
