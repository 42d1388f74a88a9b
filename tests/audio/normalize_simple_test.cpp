/*
 * Exercises the simple normalizing pass on small WAVE files written into a temporary directory.
 * Each test builds audio with WaveOf and Samples16, writes it through the fixture's helper, runs
 * SimpleNormalize, NormalizeWaveFile or ScanPeak, and compares the outcome code, the reported
 * statistics and the samples or bytes read back. The cases pin down the arithmetic: gain from peak
 * and target percentage, rounding half away from zero, clipping at the 16-bit limits, the 8-bit
 * midpoint, skipping a peak already within the limits, and keeping header and trailing bytes
 * intact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/normalize_fixtures.h"
#include "settings/settings.h"

namespace ps::test {
namespace {

using namespace normalize_result;

class SimpleNormalizeTest : public ::testing::Test {
  protected:
    // Writes the bytes into the temporary directory and returns the path; calls that reuse the
    // default name overwrite the previous file.
    std::string write(const Bytes& file, const std::string& name = "song.wav") {
        const std::string path = dir_.file(name);
        WriteAll(path, file);
        return path;
    }
    TempDir dir_;
    Settings settings_;
};

TEST_F(SimpleNormalizeTest, ScalesToTheTargetRoundingHalfAwayFromZero) {
    struct Case {
        int target;
        std::vector<int> in;
        std::vector<int> out;
    };
    // Worked values: in the first case 8191 * 1.95994 = 16053.9 rounds to 16054; in the second 3 *
    // 0.5 = 1.5 goes to 2 and -3 to -2; in the third the gain 32767 / 20000 * 1.1 = 1.8022 maps
    // 100 to 180 and 20000 to 36043, which clips to 32767.
    const Case cases[] = {
        // Peak 16384 (50 %) to 98 %: gain 32767 / 16384 * 0.98 = 1.95994.
        {98,
         {16384, -16384, 1, -1, 3, -3, 100, -100, 8191, 0},
         {32112, -32112, 2, -2, 6, -6, 196, -196, 16054, 0}},
        // Gain exactly 0.5: the halves go away from zero.
        {50,
         {32767, -32768, 3, -3, 5, -5, 1, -1, 2, -2},
         {16384, -16384, 2, -2, 3, -3, 1, -1, 1, -1}},
        // Over 100 % the loudest samples clip at the limits instead of wrapping.
        {110, {20000, -20000, 100, -100}, {32767, -32768, 180, -180}},
    };
    for (const Case& c : cases) {
        // The target is a percentage of full scale.
        settings_.NormalizeTo = static_cast<std::int16_t>(c.target);
        const std::string path = write(WaveOf(Samples16(c.in)));
        const NormalizeOutcome outcome = SimpleNormalize(path, settings_, std::nullopt);
        EXPECT_EQ(outcome.code, Modified) << c.target;
        EXPECT_EQ(AudioSamples(path), c.out) << c.target;
        // Only the 110 % case clips, through its samples 20000 and -20000.
        EXPECT_EQ(outcome.clippedSamples, c.target == 110 ? 2 : 0);
    }
}

TEST_F(SimpleNormalizeTest, LongAudioIsScaledSampleForSampleWhereverItStartsInTheFile) {
    // Audio over several of the engine's reads, with loud samples throughout that clip at
    // 110 %, and a piece boundary inside nearly every read.
    std::vector<int> in(700001);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A slow sine of amplitude 15000 plus a fixed ripple between -150 and 150.
        in[i] = static_cast<int>(15000 * std::sin(static_cast<double>(i) * 0.001)) +
                static_cast<int>(i * 7919 % 301) - 150;
    }
    // Every 4099th sample from 17 is a spike. Because 4099 is odd the spikes alternate: 17 becomes
    // -32768, 4116 becomes 32000, and so on, which makes -32768 the file's peak.
    for (std::size_t i = 17; i < in.size(); i += 4099) {
        in[i] = i % 2 == 0 ? 32000 : -32768;
    }
    settings_.NormalizeTo = 110;
    const double gain = 110 / 100.0;  // the loudest sample is -32768
    std::vector<int> expected;
    std::int64_t clipped = 0;
    for (const int s : in) {
        // Reference rounding: add a half with the sample's sign, then truncate toward zero. For
        // example 32000 * 1.1 + 0.5 = 35200.5, which counts as clipped and is clamped to 32767.
        const double v = s * gain + (s < 0 ? -0.5 : 0.5);
        // Values strictly between -32769 and 32768 truncate into the 16-bit range, so only values
        // outside that span count as clipped.
        clipped += v >= 32768.0 || v <= -32769.0;
        expected.push_back(static_cast<int>(std::clamp(v, -32768.0, 32767.0)));
    }
    const Bytes wave = WaveOf(Samples16(in));
    // A chunk of odd length before the data chunk puts the audio at an odd offset.
    const Bytes junk{'J', 'U', 'N', 'K', 1, 0, 0, 0, 'x'};
    // Offset 44 is the plain header. Inserting the 9-byte chunk (8 bytes of id and length plus 1
    // byte of content) at byte 36, just before the data chunk, moves the audio to 53.
    for (const std::size_t offset : {std::size_t{44}, std::size_t{53}}) {
        Bytes file = wave;
        if (offset == 53) {
            file.insert(file.begin() + 36, junk.begin(), junk.end());
        }
        const std::string path = write(file);
        const NormalizeOutcome outcome = SimpleNormalize(path, settings_, std::nullopt);
        EXPECT_EQ(outcome.code, Modified) << offset;
        EXPECT_EQ(outcome.clippedSamples, clipped) << offset;
        const Bytes out = ReadAll(path);
        ASSERT_EQ(out.size(), file.size()) << offset;
        // Everything before the audio, header and inserted chunk alike, must come back unchanged.
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + offset, out.begin())) << offset;
        std::vector<int> samples;
        // Decodes little-endian 16-bit samples from the audio's offset onward.
        for (std::size_t i = offset; i + 1 < out.size(); i += 2) {
            samples.push_back(static_cast<std::int16_t>(out[i] | (out[i + 1] << 8)));
        }
        EXPECT_EQ(samples, expected) << offset;
    }
}

TEST_F(SimpleNormalizeTest, EightBitSamplesAreScaledAroundTheMiddleAndTruncated) {
    // 8-bit peak (192 - 128) * 256 = 16384, so the gain is 32767 / 16384 at 100 %.
    settings_.NormalizeTo = 100;
    // 128 is the midpoint and stays 128. 130 is +512 in 16-bit terms and about 1023.97 after the
    // gain; dividing by 256 and dropping the fraction gives +3, so it becomes 131 and not 132.
    const Bytes audio{192, 64, 128, 130, 127, 129};
    // Mono, 22050 Hz, 8 bits per sample; the header is still 44 bytes, as the slice below assumes.
    const std::string path = write(WaveOf(audio, 1, 22050, 8));
    EXPECT_EQ(SimpleNormalize(path, settings_, std::nullopt).code, Modified);
    const Bytes file = ReadAll(path);
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), (Bytes{255, 0, 128, 131, 126, 129}));
}

TEST_F(SimpleNormalizeTest, PeakInsideTheLimitsLeavesTheFileAlone) {
    // With limits on, a peak between 92 % and 99 % of full scale is left as it is.
    settings_.NormalizeLimit = true;
    settings_.NormalizeLow = 92;
    settings_.NormalizeHigh = 99;
    struct Case {
        int peak;
        int code;
    };
    // 31129 is 95 %, 29000 is 88.5 %, 32700 is 99.8 %.
    for (const Case c : {Case{31129, Unchanged}, Case{29000, Modified}, Case{32700, Modified}}) {
        const Bytes original = WaveOf(Samples16({c.peak, -100, 50, 7}));
        const std::string path = write(original);
        const NormalizeOutcome outcome = SimpleNormalize(path, settings_, std::nullopt);
        EXPECT_EQ(outcome.code, c.code) << c.peak;
        // An unchanged file must be byte-identical, and a modified one must differ.
        EXPECT_EQ(ReadAll(path) == original, c.code == Unchanged) << c.peak;
        // oldPeak is a percentage: the peak divided by 327.67, one hundredth of 32767.
        EXPECT_NEAR(outcome.statistics.oldPeak, c.peak / 327.67, 1e-9);
    }
}

TEST_F(SimpleNormalizeTest, TheGrabPassesTheRipsPeakInsteadOfAScan) {
    settings_.NormalizeTo = 50;
    // The rip found 32767 / -32768 (gain 0.5) though the file's own peak is 1000.
    const std::string path = write(WaveOf(Samples16({1000, -1000, 3, -3})));
    // Source 0 uses the peak levels passed in and skips the scan, so 1000 scales to 500 and 3 to
    // 1.5, which rounds to 2.
    const NormalizeOutcome outcome =
        NormalizeWaveFile(path, 0, settings_, PeakLevels{32767, -32768});
    EXPECT_EQ(outcome.code, Modified);
    EXPECT_EQ(AudioSamples(path), (std::vector<int>{500, -500, 2, -2}));
    EXPECT_NEAR(outcome.statistics.newPeak, 500 / 327.67, 1e-9);

    // Source 1 scans the file: its peak 500 goes to 50 % of full scale.
    EXPECT_EQ(NormalizeWaveFile(path, 1, settings_, PeakLevels{32767, -32768}).code, Modified);
    // With the scanned peak of 500 the gain is 16383.5 / 500 = 32.767: 500 becomes 16383.5,
    // rounded to 16384, and 2 becomes 65.5, rounded to 66.
    EXPECT_EQ(AudioSamples(path), (std::vector<int>{16384, -16384, 66, -66}));
}

TEST_F(SimpleNormalizeTest, ScanPeakFindsTheExtremesAndReportsProgress) {
    // 70,000 samples of 5 with one high and one low extreme far apart; the low one lies in the
    // last piece.
    std::vector<int> samples(70000, 5);
    samples[123] = 20000;
    samples[65000] = -31000;
    const std::string path = write(WaveOf(Samples16(samples)));
    RecordingProgress progress;
    const ScanPeakResult scan = ScanPeak(path, {&progress, {}, nullptr, 1, 1});
    // 1 means success; the missing file checked at the end gives -2.
    EXPECT_EQ(scan.code, 1);
    EXPECT_EQ(scan.peak.largest, 20000);
    EXPECT_EQ(scan.peak.smallest, -31000);
    EXPECT_EQ(progress.progressCalls, 3);  // pieces of 30,000 samples
    EXPECT_EQ(progress.lastPercent, 100);
    // lastLevel is the larger magnitude of the two extremes, 31000.
    EXPECT_EQ(progress.lastLevel, 31000);

    EXPECT_EQ(ScanPeak(dir_.file("missing.wav")).code, -2);
}

TEST_F(SimpleNormalizeTest, ShowsItsStagesAndTheConditionLine) {
    // Only NormalizeLimit differs from default Settings, so the condition line carries the target
    // and both limits exactly as they are set there.
    settings_.NormalizeLimit = true;
    const std::string path = write(WaveOf(Samples16({1000, -1000})));
    RecordingProgress progress;
    // Index 2 of 3 goes in through the context and must reach the progress display unchanged.
    SimpleNormalize(path, settings_, std::nullopt, {&progress, {}, nullptr, 2, 3});
    EXPECT_EQ(progress.stages, (std::vector{NormalizeProgress::Stage::FindingPeak,
                                            NormalizeProgress::Stage::Normalizing}));
    EXPECT_EQ(progress.lastName, "song.wav");
    EXPECT_EQ(progress.lastIndex, 2);
    EXPECT_EQ(progress.lastCount, 3);
    EXPECT_EQ(progress.descriptionKey, "Norm1Rip");
    EXPECT_EQ(progress.descriptionNumbers, (std::vector<int>{98, 91, 99}));
}

TEST_F(SimpleNormalizeTest, KeepsTheTagBlockBehindTheAudio) {
    settings_.NormalizeTo = 50;
    const Bytes tail{'P', 'l', 'a', 't', 't', 'e', 'r', 's', 'c',
                     'o', 'o', 'p', 'T', 'A', 'G', 0,   'x'};
    // A 17-byte block follows the 44-byte header and two samples, outside the data chunk.
    const std::string path = write(Concat({WaveOf(Samples16({32767, -32768})), tail}));
    EXPECT_EQ(SimpleNormalize(path, settings_, std::nullopt).code, Modified);
    const Bytes file = ReadAll(path);
    // Length unchanged: header, two 2-byte samples, then the tail.
    ASSERT_EQ(file.size(), 44u + 4 + tail.size());
    // 32767 at gain 0.5 is 16383.5, rounded away from zero to 16384.
    EXPECT_EQ(GetSample(Bytes(file.begin() + 44, file.begin() + 48), 0), 16384);
    EXPECT_EQ(Bytes(file.begin() + 48, file.end()), tail);
}

}  // namespace
}  // namespace ps::test
