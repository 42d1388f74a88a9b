/*
 * Drives SongPreview over a generated tone wave file and compares what reaches a sound card with
 * the input passed block by block through ModifyPreviewBlock. A test sets a source file and plan,
 * calls play(), then pumps the preview's output with service() or waitAndService() until playing()
 * is false; the card records the bytes it was given. The virtual card runs on the fake clock,
 * while one test writes through an ALSA device into a file. Further cases check the messages for
 * unplayable files and for cards that fail to open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/text_table.h"
#include "platform/linux/alsa_sound.h"
#include "playback/song_preview.h"
#include "support/alsa_test_config.h"
#include "support/fake_clock.h"
#include "support/tone_wave.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Skip drops the first bytes, here the 44-byte canonical RIFF header of the wave files, leaving
// raw sample data.
std::vector<std::uint8_t> ReadBytes(const fs::path& path, std::uintmax_t skip = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skip));
    return bytes;
}

// Reads the bytes as 16-bit samples in host byte order; an odd trailing byte is dropped by the
// halving.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class SongPreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder named after it, cleared first so files from an earlier run
        // cannot leak in.
        folder_ = fs::temp_directory_path() /
                  ("ps-preview-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        wave_ = folder_ / "song.wav";
        // Ten and a half blocks: the last buffer is a short one.
        test::writeToneWave(wave_, 10 * 5880 + 2940, 9000, 0.05);
        // One level per block: ten whole blocks plus the short eleventh.
        plan_.blockLevels = {9000, 4000, 9000, 2000, 9000, 9000, 500, 9000, 9000, 9000, 9000};
        plan_.referenceLevel = 9000;
        plan_.compression = 60;
        plan_.factor = 1.3;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The samples of the file, each block through the planned change.
    std::vector<std::int16_t> Expected() const {
        std::vector<std::int16_t> samples = Samples(ReadBytes(wave_, 44));
        // Walks the samples in whole blocks, numbering them as the preview does; only the last
        // call is shorter: 10 × 11760 = 117600 samples fill whole blocks, leaving 5880 for the
        // eleventh.
        for (std::size_t at = 0, block = 0; at < samples.size(); at += kPreviewBlockSamples) {
            ModifyPreviewBlock(plan_, block++, samples.data() + at,
                               std::min<std::size_t>(kPreviewBlockSamples, samples.size() - at));
        }
        return samples;
    }

    // Plays through to the end, servicing the output as an event loop would.
    void PlayToTheEnd(SongPreview& preview, DescriptorWait* wait) {
        // Bounded at 100000 turns so a preview that never stops fails the assertion below instead
        // of hanging.
        for (int turns = 0; preview.playing() && turns < 100000; ++turns) {
            if (wait != nullptr) {
                preview.output().waitAndService(*wait, 50);
            } else {
                preview.output().service();
            }
        }
        ASSERT_FALSE(preview.playing());
    }

    fs::path folder_;
    fs::path wave_;
    PreviewPlan plan_;
    TextTable texts_;
    test::FakeClock clock_;
};

TEST_F(SongPreviewTest, PlaysTheModifiedBlocksShowingThePositionAndClosesAtTheEnd) {
    VirtualSoundCard card(clock_, false);
    SongPreview preview(card, texts_);
    preview.setSource({wave_.string(), plan_});
    std::vector<std::string> shown;
    int stopped = 0;
    preview.onPosition = [&] { shown.push_back(preview.playedText()); };
    preview.onStopped = [&] { ++stopped; };
    // The message text is printed only when play() fails.
    ASSERT_TRUE(preview.play()) << preview.message().text;
    PlayToTheEnd(preview, nullptr);

    EXPECT_EQ(Samples(card.played()), Expected());
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(preview.fileOpen());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "00:00");
    // 8 blocks (188,160 bytes) were read when the ninth buffer was filled: one second.
    EXPECT_EQ(shown[7], "00:00");
    // A second of this stereo 16-bit audio is 44100 × 4 = 176400 bytes: seven blocks (164640
    // bytes) still show 00:00, eight (188160) pass it.
    EXPECT_EQ(shown[8], "00:01");
}

TEST_F(SongPreviewTest, SwitchingToTheOriginalTurnsTheQueuedBuffersBack) {
    // A reference level above the loudest modified sample: nothing clips, so the
    // change can be undone within the rounding.
    plan_.referenceLevel = 32767;
    VirtualSoundCard card(clock_, false);
    SongPreview preview(card, texts_);
    preview.setSource({wave_.string(), plan_});
    ASSERT_TRUE(preview.play());
    // Four buffers were filled as modified but none reached the card yet.
    preview.setModified(false);
    PlayToTheEnd(preview, nullptr);

    const std::vector<std::int16_t> original = Samples(ReadBytes(wave_, 44));
    const std::vector<std::int16_t> played = Samples(card.played());
    ASSERT_EQ(played.size(), original.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        // Only the first four blocks went through both modify and restore, so only they may differ
        // by the rounding; the rest are never transformed.
        if (i < 4u * kPreviewBlockSamples) {
            ASSERT_LE(std::abs(played[i] - original[i]), 2) << i;
        } else {
            ASSERT_EQ(played[i], original[i]) << i;
        }
    }
}

TEST_F(SongPreviewTest, TheSamplesReachingAnAlsaFileDeviceAreTheTransformOfTheInput) {
    test::AlsaTestConfig& alsa = test::AlsaTestConfig::instance();
    // Removes the device's output file first so the comparison sees only this run's samples.
    fs::remove(alsa.output());
    AlsaWaveDevices devices;
    PollDescriptorWait wait;
    SongPreview preview(devices, texts_);
    // pstest_out is a device from the test ALSA configuration that writes its samples to
    // alsa.output() with no wave header, as the unskipped comparison below shows.
    preview.setDevice("pstest_out");
    preview.setSource({wave_.string(), plan_});
    ASSERT_TRUE(preview.play()) << preview.message().text;
    PlayToTheEnd(preview, &wait);
    EXPECT_EQ(Samples(ReadBytes(alsa.output())), Expected());
}

TEST_F(SongPreviewTest, FilesItCannotPlayAndCardsThatCannotPlayAreNamedAndNothingPlays) {
    std::ofstream(folder_ / "notes.wav") << "these are no samples";
    // An 8-bit mono wave file.
    {
        std::ofstream out(folder_ / "mono8.wav", std::ios::binary);
        const std::uint8_t header[44] = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W', 'A', 'V',
                                         'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                         1,   0,   0x11, 0x2B, 0,   0,   0x11, 0x2B, 0,   0,   1,
                                         0,   8,   0,    'd',  'a', 't', 'a',  4,    0,   0,   0};
        out.write(reinterpret_cast<const char*>(header), 44);
        out.write("\x80\x80\x80\x80", 4);
    }
    struct Case {
        fs::path file;
        std::string openError;
        std::string expectedStart;
    };
    const std::string cardProblem(texts_.text("CardProbLineIn"));
    const std::vector<Case> cases = {
        {folder_ / "absent.wav", "", "Could not find the file:"},
        {folder_ / "notes.wav", "",
         "The file " + (folder_ / "notes.wav").string() + "\nis not a 16 bit, stereo, 44.1 KHz"},
        {folder_ / "mono8.wav", "",
         "The file " + (folder_ / "mono8.wav").string() + "\nis not a 16 bit, stereo, 44100 Hz"},
        {wave_, "Device or resource busy", cardProblem},
    };
    // Each case gets a fresh card and preview; rfind(prefix, 0) == 0 checks that the message
    // starts with the expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        VirtualSoundCard card(clock_, false);
        // An empty open error lets the card open, so the first three cases fail on the file alone.
        card.setOpenError(c.openError);
        SongPreview preview(card, texts_);
        preview.setSource({c.file.string(), plan_});
        EXPECT_FALSE(preview.play());
        EXPECT_EQ(preview.message().text.rfind(c.expectedStart, 0), 0u) << preview.message().text;
        EXPECT_FALSE(preview.playing());
        EXPECT_FALSE(preview.fileOpen());
        EXPECT_TRUE(card.played().empty());
    }
    // The mono file's message describes its format; the card's names the card and why.
    VirtualSoundCard card(clock_, false);
    SongPreview mono(card, texts_);
    mono.setSource({(folder_ / "mono8.wav").string(), plan_});
    // The result of play() is not checked here; only the message text matters.
    mono.play();
    EXPECT_NE(mono.message().text.find("mono, 8 bit, 11025 Hz"), std::string::npos);
    card.setOpenError("Device or resource busy");
    SongPreview busy(card, texts_);
    busy.setDevice("hw:7");
    busy.setSource({wave_.string(), plan_});
    busy.play();
    EXPECT_NE(busy.message().text.find("hw:7: Device or resource busy"), std::string::npos);
}

}  // namespace
}  // namespace ps
