// The time estimate and the disk-space estimate of the selected tracks.
#include "tracks/track_estimates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cdaccess/read_method.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/case_printer.h"
#include "tracks/track_list.h"

using namespace ps;

namespace {

using ps::test::PrintTo;

// A disc of tracks with the given lengths in frames, all selected.
DiscRecord discOf(const std::vector<std::int32_t>& lengths) {
    // Tracks are laid end to end from frame 0 with inclusive ends, and rows list them in number
    // order; {4501, 4501} gives track 1 frames 0..4500 and track 2 frames 4501..9001.
    DiscRecord disc;
    std::int32_t start = 0;
    int number = 1;
    for (std::int32_t length : lengths) {
        TrackRecord& track = disc.tracks[static_cast<std::size_t>(number)];
        track.start = start;
        track.end = start + length - 1;
        track.selected = true;
        disc.rows.push_back(number++);
        start += length;
    }
    disc.firstTrack = 1;
    disc.lastTrack = number - 1;
    return disc;
}

// Frames in one minute at 75 frames per second.
constexpr std::int32_t kMinute = 4500;

// One parameter row: set adjusts the settings, direct is passed as the direct-encode flag, and
// seconds is the expected estimate.
struct TimeCase {
    const char* name;
    std::function<void(Settings&)> set;
    bool direct;
    std::int64_t seconds;
};

class TimeEstimateTest : public ::testing::TestWithParam<TimeCase> {};

// Two selected tracks with 60 seconds each by the estimate's count (end - start), one not.
TEST_P(TimeEstimateTest, AddsThePhases) {
    // An end is start + length - 1, so lengths of kMinute + 1 make end - start exactly 4500.
    DiscRecord disc = discOf({kMinute + 1, kMinute + 1, 10 * kMinute});
    disc.tracks[3].selected = false;
    Settings settings;
    // CDSpeed 400 reads at 4x, so the 120 s of selected audio take 30 s; normalizing and encoding
    // start off, so each case adds only its own phase.
    settings.CDSpeed = 400;
    settings.UseNormalizing = false;
    settings.UseL3enc = false;
    settings.accessMode = access_mode::kAspi;
    GetParam().set(settings);
    // The empty job means nothing is running, so every selected row counts in full.
    EXPECT_EQ(estimateSecondsLeft(disc, settings, GetParam().direct, {}), GetParam().seconds);
}

// The last argument makes each case's name the parameter part of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeEstimateTest,
    ::testing::Values(
        // 120 s of audio at 4x: 30 s, and 2 s for each track.
        TimeCase{"ReadOnly", [](Settings&) {}, false, 30 + 4},
        TimeCase{"AnalogReadsInRealTime", [](Settings& s) { s.accessMode = access_mode::kAnalog; },
                 false, 120 + 4},
        TimeCase{"Normalize",
                 [](Settings& s) {
                     s.UseNormalizing = true;
                     // ComputerSpeed 400 normalizes at four times real time, adding another 120 /
                     // 4 = 30 s; the next case shows that 0 adds nothing.
                     s.ComputerSpeed = 400;
                 },
                 false, 30 + 30 + 4},
        TimeCase{"NormalizeWithComputerSpeedZero",
                 [](Settings& s) {
                     s.UseNormalizing = true;
                     s.ComputerSpeed = 0;
                 },
                 false, 30 + 4},
        TimeCase{"EncoderProgramAtTheBitrate",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = false;
                     s.L3encBitrate = 128000;  // index 8
                     // Twice real time per audio second gives 120 x 2 = 240 s; the extra 6 s
                     // appears only in the cases that use the encoder program (InternalCodec
                     // false).
                     s.EncodingSpeed[8] = 2.0;
                 },
                 false, 30 + 240 + 4 + 6},
        TimeCase{"EncoderProgramHighQuality",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = false;
                     s.L3encBitrate = 128000;
                     s.EncodingSpeed[8] = 1.0;
                     // The high-quality flag multiplies the encoder time by 1.61, and the fraction
                     // is dropped: 193.2 becomes 193.
                     s.L3encHQBit = true;
                 },
                 false, 30 + 193 + 4 + 6},  // 120 x 1.61 = 193.2
        TimeCase{"EncoderProgramOwnArguments",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = false;
                     s.UseOwnL3encArguments = true;
                     s.L3encHQBit = true;  // no 1.61 with own arguments
                     // With own arguments the speed comes from index 11: 120 x 0.5 = 60 s.
                     s.EncodingSpeed[11] = 0.5;
                 },
                 false, 30 + 60 + 4 + 6},
        TimeCase{"CodecHighQuality",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = true;
                     s.L3encHQBit = true;
                     // The built-in codec uses CodecHq when the flag is set: 120 x 3 = 360 s, with
                     // no extra 6 s.
                     s.CodecHq = 3.0;
                 },
                 false, 30 + 360 + 4},
        TimeCase{"CodecFactorZero",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = true;
                     s.CodecLq = 0.0;
                 },
                 false, 30 + 4},
        TimeCase{"DirectEncodeOverlapsReadAndEncode",
                 [](Settings& s) {
                     s.UseL3enc = true;
                     s.InternalCodec = true;
                     // Encoding takes 120 x 0.5 = 60 s and reading takes 30 s; with direct
                     // encoding the total is 60, not 90, since the two run together.
                     s.CodecLq = 0.5;
                 },
                 true, 60 + 4},
        TimeCase{"PartialRips",
                 [](Settings& s) {
                     s.PartialRips = true;
                     // Each track counts 20 s: 40 s at 4x is 10 s, plus the 4 s of track overhead.
                     s.PartialLength = 20;
                 },
                 false, 10 + 4},
        TimeCase{"CdSpeedZeroAddsNothing", [](Settings& s) { s.CDSpeed = 0; }, false, 4},
        TimeCase{"NeverNegative",
                 [](Settings& s) {
                     // With a negative read speed and codec factor the expectation is 0, so the
                     // result is clamped, and even the 4 s of track overhead is lost.
                     s.CDSpeed = -10;
                     s.UseL3enc = true;
                     s.InternalCodec = true;
                     s.CodecLq = -5.0;
                 },
                 false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeEstimate, DuringAJobCountsTheRowsLeftAndTheGrabbedEncodes) {
    DiscRecord disc = discOf({kMinute + 1, kMinute + 1, kMinute + 1});
    Settings settings;
    // CDSpeed 100 reads at 1x and CodecLq 1.0 encodes in real time, so each 60 s track costs 60 +
    // 60 + 2 = 122 s.
    settings.CDSpeed = 100;
    settings.UseNormalizing = false;
    settings.UseL3enc = true;
    settings.InternalCodec = true;
    settings.CodecLq = 1.0;
    settings.RipAllTracksBeforeEncoding = true;
    TimeEstimateJob job;
    job.phase = 1;
    job.rowsDone = 2;
    // With every track ripped before encoding, the frames already grabbed still have to be
    // encoded: 9000 frames are 120 s at CodecLq 1.0.
    job.grabbedFramesToEncode = 2 * 4500;
    // Last row: 60 read + 60 encode + 2; two grabbed tracks: 120 encode.
    EXPECT_EQ(estimateSecondsLeft(disc, settings, false, job), 60 + 60 + 2 + 120);
    job.phase = TimeEstimateJob::kSecondPhase;
    job.rowsDone = 3;
    job.grabbedFramesToEncode = 4500;
    // Second phase with all rows read: only the 4500 grabbed frames remain, 60 s of encoding.
    EXPECT_EQ(estimateSecondsLeft(disc, settings, false, job), 60);
    job.phase = TimeEstimateJob::kIdle;  // the rows done and grabbed frames no longer count
    // Three full rows, 366 s.
    EXPECT_EQ(estimateSecondsLeft(disc, settings, false, job), 3 * 122);
}

TEST(TimeEstimate, ShowsHoursModuloNinetyNine) {
    const TextTable texts;
    EXPECT_EQ(formatTimeLeft(texts, 0), "Total time left: 00:00:00");
    EXPECT_EQ(formatTimeLeft(texts, 3 * 3600 + 25 * 60 + 7), "Total time left: 03:25:07");
    // 100 hours wrap to 1 because hours are shown modulo 99.
    EXPECT_EQ(formatTimeLeft(texts, 100 * 3600 + 59), "Total time left: 01:00:59");
    // A negative count shows as zero.
    EXPECT_EQ(formatTimeLeft(texts, -5), "Total time left: 00:00:00");
}

TEST(DiskSpaceEstimate, CodecBytesPerSecond) {
    // The number before Bit/s is taken as kbit/s and divided by 8: 128 gives 16000 bytes per
    // second, even without the k.
    EXPECT_EQ(codecBytesPerSecond("128 Bit/s, 44,100 Hz, Stereo"), 16000);
    EXPECT_EQ(codecBytesPerSecond("Layer-3, ~64 kBit/s, 44,100 Hz"), 8000);
    EXPECT_EQ(codecBytesPerSecond("MPEG 160 kBit/s, 44,100 Hz"), 20000);
    // A text with no bitrate and no leading number, like this PCM mode or an empty string,
    // estimates 0 bytes.
    EXPECT_EQ(codecBytesPerSecond("PCM, 44,100 Hz"), 0);
    EXPECT_EQ(codecBytesPerSecond(""), 0);
    // The PCM converter's formats: no bitrate in the text, the leading number is the rate.
    EXPECT_EQ(codecBytesPerSecond("22,050 Hz, 8 Bit, Mono"), 22050);
    // Rate x bytes per sample x channels: 44100 x 2 x 2 = 176400, and 8000 x 2 x 1 = 16000.
    EXPECT_EQ(codecBytesPerSecond("44,100 Hz, 16 Bit, Stereo"), 176400);
    EXPECT_EQ(codecBytesPerSecond("8,000 Hz, 16 Bit, Mono"), 16000);
    // The lossless and quality-chosen modes name no bitrate: FLAC at 60 % of the wave,
    // Vorbis at its qualities' nominal rates; Opus names its own.
    EXPECT_EQ(codecBytesPerSecond("Level 5"), 105840);
    // Level 0 matches level 5: any level gives 60 % of 176400.
    EXPECT_EQ(codecBytesPerSecond("Level 0"), 105840);
    // Qualities map to kbit/s times 125: quality 5 is 160 kbit/s, -1 is 45 and 10 is 500.
    EXPECT_EQ(codecBytesPerSecond("Quality 5"), 20000);
    EXPECT_EQ(codecBytesPerSecond("Quality -1"), 45 * 125);
    EXPECT_EQ(codecBytesPerSecond("Quality 10"), 500 * 125);
    EXPECT_EQ(codecBytesPerSecond("160 kBit/s"), 20000);
}

// Expected bytes for three tracks: the sum and the most held at one time. In
// DeleteWaveAfterEachTrack the sum counts only the MP3s while the maximum adds one wave.
struct SpaceCase {
    const char* name;
    std::function<void(Settings&)> set;
    bool direct;
    std::int64_t sum;
    std::int64_t maximum;
};

class DiskSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

// Three selected tracks of 60 seconds (4500 frames, 10,584,000 bytes of wave).
TEST_P(DiskSpaceTest, SumsAndTheMaximum) {
    const DiscRecord disc = discOf({kMinute, kMinute, kMinute});
    Settings settings;
    settings.UseL3enc = false;
    settings.DeleteWave = false;
    GetParam().set(settings);
    const DiskSpaceEstimate estimate =
        estimateDiskSpace(disc, settings, GetParam().direct, 1 << 20);
    EXPECT_EQ(estimate.sum, GetParam().sum);
    EXPECT_EQ(estimate.maximum, GetParam().maximum);
    EXPECT_DOUBLE_EQ(estimate.neededMb, static_cast<double>(GetParam().maximum) / 1048576.0);
    EXPECT_DOUBLE_EQ(estimate.freeMb, 1.0);
}

// Each wave is 4500 frames of 2352 bytes plus 44 bytes, 10,584,044 bytes; each MP3 is 60 s at
// 16000 bytes per second, 960,000 bytes.
constexpr std::int64_t kWave = 4500 * 2352 + 44;
constexpr std::int64_t kMp3 = 60 * 16000;  // 128 kbit/s

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskSpaceTest,
    ::testing::Values(SpaceCase{"Waves", [](Settings&) {}, false, 3 * kWave, 3 * kWave},
                      SpaceCase{"PartialRips",
                                [](Settings& s) {
                                    s.PartialRips = true;
                                    // Each wave holds 30 s at 176400 bytes per second, plus the 44
                                    // bytes.
                                    s.PartialLength = 30;
                                },
                                false, 3 * (30 * 176400 + 44), 3 * (30 * 176400 + 44)},
                      SpaceCase{"EncoderKeepsTheWaves",
                                [](Settings& s) {
                                    s.UseL3enc = true;
                                    s.InternalCodec = false;
                                    s.L3encBitrate = 128000;
                                },
                                false, 3 * (kWave + kMp3), 3 * (kWave + kMp3)},
                      SpaceCase{"DeleteWaveAfterEachTrack",
                                [](Settings& s) {
                                    s.UseL3enc = true;
                                    s.InternalCodec = true;
                                    s.CodecMode = "128 Bit/s, 44,100 Hz, Stereo";
                                    // Each wave is deleted after its track: three MP3s remain, and
                                    // the peak is the last track's wave and MP3 beside the two
                                    // earlier MP3s.
                                    s.DeleteWave = true;
                                },
                                false, 3 * kMp3, 2 * kMp3 + kWave + kMp3},
                      SpaceCase{"DeleteWaveAfterAllTracksKeepsThemMeanwhile",
                                [](Settings& s) {
                                    s.UseL3enc = true;
                                    s.InternalCodec = true;
                                    s.DeleteWave = true;
                                    // Deleting only after all tracks keeps every wave meanwhile,
                                    // so both totals count all waves and MP3s.
                                    s.RipAllTracksBeforeEncoding = true;
                                },
                                false, 3 * (kWave + kMp3), 3 * (kWave + kMp3)},
                      SpaceCase{"DirectEncodeWritesNoWave",
                                [](Settings& s) {
                                    s.UseL3enc = true;
                                    // Direct encoding writes no wave, so only the three MP3s
                                    // count.
                                    s.InternalCodec = true;
                                },
                                true, 3 * kMp3, 3 * kMp3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiskSpaceEstimate, NothingSelectedNeedsNothing) {
    DiscRecord disc = discOf({kMinute, kMinute});
    disc.tracks[1].selected = disc.tracks[2].selected = false;
    // No free-space value leaves freeKnown false, and the text then shows 0.00 free.
    const DiskSpaceEstimate estimate = estimateDiskSpace(disc, Settings{}, false, std::nullopt);
    EXPECT_EQ(estimate.sum, 0);
    EXPECT_FALSE(estimate.freeKnown);
    EXPECT_EQ(formatDiskNeeded(TextTable{}, estimate), "Disk: needed: 0.00 Mb, free: 0.00 Mb");
}

// The warn question through the track list, with a drive of a given free space.
struct OneTrackSource : TrackListSource {
    int accessMode() const override { return access_mode::kAspi; }
    bool helperStartupFailed() const override { return false; }
    int getDiskInfo() override { return 256; }
    int getLowest() override { return 1; }
    int getHighest() override { return 1; }
    std::int32_t getTrackInfo(int) override { return 0; }
    std::int32_t getTotalTime() override { return 45 * kMinute; }  // 454 MB of wave
    bool isDataTrack(int) override { return false; }
    std::uint32_t identifyAndStore() override { return 0; }
    bool discUnchanged() override { return true; }
    CdplayerRead readCdplayer(std::uint32_t, bool, int, int, const std::function<bool(int)>&,
                              const DefaultTrackNames&) override {
        return {};
    }
};

// Records each question and its title, and answers with answer, which the test flips.
struct AnsweringUi : TrackListUi {
    bool answer = false;
    std::vector<std::string> questions;
    std::vector<std::string> titles;
    void showNotice(const std::string&, const std::string&) override {}
    bool askYesNo(const std::string& text, const std::string& title) override {
        questions.push_back(text);
        titles.push_back(title);
        return answer;
    }
    void beep() override {}
};

// Free space is set in MiB and reported in bytes; unset means the drive cannot be asked.
struct MegabytesFree : FreeSpace {
    std::optional<std::uint64_t> megabytes;
    std::optional<std::uint64_t> freeBytes(const std::string&) const override {
        return megabytes ? std::optional<std::uint64_t>(*megabytes * 1048576) : std::nullopt;
    }
};

TEST(DiskSpaceEstimate, WarnAsksOnlyWhenTheSpaceIsShort) {
    DiscRecord disc;
    Settings settings;
    settings.UseL3enc = false;
    TextTable texts;
    OneTrackSource source;
    AnsweringUi ui;
    MegabytesFree free;
    free.megabytes = 100;
    TrackListModel model(disc, settings, texts, source, ui, free);
    ASSERT_TRUE(model.refresh());
    EXPECT_TRUE(ui.questions.empty());  // the refresh never warns
    EXPECT_EQ(model.statusDisk(), "Disk: needed: 454.22 Mb, free: 100.00 Mb");

    // 454 MB are needed and 100 MB are free, so the warn asks, and the false answer makes the
    // update return false.
    EXPECT_FALSE(model.updateDiskSpaceEstimate(true));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0],
              "Required diskspace is 454 MB but only 100 MB is available.\nDo you want to proceed "
              "anyway?");
    EXPECT_EQ(ui.titles[0], "Insufficent diskspace");
    ui.answer = true;
    EXPECT_TRUE(model.updateDiskSpaceEstimate(true));

    free.megabytes = 500;
    // 500 MB is enough, so no question is asked and the update passes.
    EXPECT_TRUE(model.updateDiskSpaceEstimate(true));
    free.megabytes.reset();  // a drive that cannot be asked is not short of space
    EXPECT_TRUE(model.updateDiskSpaceEstimate(true));
    // Only the two short-space checks asked.
    EXPECT_EQ(ui.questions.size(), 2u);
}

}  // namespace

// A path whose folders do not exist yet still reports free space, taken from the disk it will be
// made on; an empty path reports none.
TEST(DiskSpaceEstimate, AFolderNotMadeYetCountsTheDiskItWillBeMadeOn) {
    const FilesystemFreeSpace space;
    const std::string missing = ::testing::TempDir() + "/not-made-yet/nor-this";
    ASSERT_TRUE(space.freeBytes(::testing::TempDir()).has_value());
    const auto free = space.freeBytes(missing);
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(space.freeBytes("").has_value());
}

// A copy faster than any drive (an unthrottled virtual read) counts as 72x.
TEST(CdSpeedAverage, StaysWithinWhatADriveCanDoHoweverFastTheCopy) {
    struct Case {
        std::int16_t current;
        std::int64_t measured;
        std::int16_t expected;
    };
    // Each case is {current, measured, expected}. The result is the integer mean after each value
    // is capped at 7200: (100 + 300) / 2 = 200 and (1 + 2) / 2 = 1. The pair (100, 32767) gives
    // (100 + 7200) / 2 = 3650, and 2,000,000,000,000 is capped the same way.
    for (const Case& c :
         {Case{100, 300, 200}, Case{1, 2, 1}, Case{7200, 7200, 7200}, Case{400, 7200, 3800},
          Case{32767, 32767, 7200}, Case{100, 32767, 3650}, Case{32767, 400, 3800},
          Case{30000, 40000, 7200}, Case{100, 2'000'000'000'000, 3650}, Case{2, 0, 1}}) {
        EXPECT_EQ(averagedCdSpeed(c.current, c.measured), c.expected)
            << c.current << " and " << c.measured;
    }
}
