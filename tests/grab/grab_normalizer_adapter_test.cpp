/*
 * Tests that GrabNormalizerAdapter rewrites a wave file toward the NormalizeTo peak, records old
 * and new figures in TrackCopyResults and reports failures through the attached UI. Each fixture
 * test starts from a 30-sector half-scale tone and a recording UI. Settings are changed after the
 * adapter is built, so the tests rely on it reading them when normalize runs.
 */
#include "grab/grab_normalizer_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_fixtures.h"
#include "settings/settings.h"
#include "support/grab_doubles.h"

namespace ps {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 30 sectors of a tone whose peak is 16384 (50 % of full scale).
test::Bytes HalfScaleTone() {
    test::Bytes audio = test::Silence(30);
    // Each sample takes two bytes, so the sample count is half the byte count.
    const std::size_t samples = audio.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        // Integer division gives each pair of consecutive samples the same value, and the phase
        // advances 0.05 per pair.
        const double phase = static_cast<double>(i / 2) * 0.05;
        test::PutSample(audio, i, static_cast<int>(std::lround(16384 * std::sin(phase))));
    }
    return audio;
}

class GrabNormalizerAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.UseNormalizing = true;
        settings.NormalizeTo = 98;
        test::WriteAll(wave, test::WaveBytes(HalfScaleTone()));
        adapter.attach(&ui, nullptr, {});
    }

    test::TempDir dir;
    // Declared after dir because its initializer calls dir.file.
    std::string wave = dir.file("temp.wav");
    Settings settings;
    TextTable texts;
    test::RecordingGrabUi ui;
    // Members initialize in declaration order, so settings and texts exist before the adapter
    // binds to them.
    GrabNormalizerAdapter adapter{settings, texts};
    TrackCopyResults results;
};

// The simple engine with the condition [40, 60]: the scanned peak (50 %) lies inside it,
// the rip's peak (95 %) outside, so only a rip peak that is really used changes the file.
TEST_F(GrabNormalizerAdapterTest, TheRipPeakIsUsedWhenTheReadMethodHasOne) {
    settings.NormalizeLimit = true;
    settings.NormalizeLow = 40;
    settings.NormalizeHigh = 60;
    const test::Bytes before = test::ReadAll(wave);

    adapter.normalize(wave, results);
    // With no rip peak source, the scanned 50 % peak lies inside [40, 60], so the file stays as it
    // is.
    EXPECT_EQ(adapter.lastOutcome().code, normalize_result::Unchanged);
    EXPECT_EQ(results.oldPeak, 50);
    EXPECT_EQ(results.newPeak, 50);
    EXPECT_EQ(test::ReadAll(wave), before);

    // 31130 / 32767 is about 95 %, which lies outside [40, 60], so normalizing goes ahead.
    adapter.setRipPeakSource([] { return PeakLevels{31130, -31130}; });
    adapter.normalize(wave, results);
    EXPECT_EQ(adapter.lastOutcome().code, normalize_result::Modified);
    EXPECT_EQ(results.oldPeak, 95);
    EXPECT_EQ(results.newPeak, 51);  // 16384 x 32767 / 31130 x 0.98
    // The simple engine knows no averages or ratios.
    EXPECT_EQ(results.oldAverage, -1);
    EXPECT_EQ(results.newCompact, -1);
    EXPECT_NE(test::ReadAll(wave), before);
    EXPECT_THAT(ui.messages, IsEmpty());
}

TEST_F(GrabNormalizerAdapterTest, AdvancedEngineFillsAllSixFiguresAndDescribesItsMode) {
    settings.AdvancedNormalizing = true;
    // This rip peak equals the tone's own peak, so oldPeak stays at 50.
    adapter.setRipPeakSource([] { return PeakLevels{16384, -16384}; });

    EXPECT_EQ(adapter.description(), "Changing peak level to 98%. No compression");
    adapter.normalize(wave, results);

    EXPECT_EQ(adapter.lastOutcome().code, normalize_result::Modified);
    EXPECT_EQ(results.oldPeak, 50);
    EXPECT_EQ(results.newPeak, 98);
    EXPECT_GT(results.oldAverage, 40);
    EXPECT_GT(results.newAverage, results.oldAverage);
    EXPECT_GT(results.oldCompact, 0);
    EXPECT_GT(results.newCompact, 0);
}

TEST_F(GrabNormalizerAdapterTest, AFailureIsShownAndLeavesTheFiguresEmpty) {
    adapter.normalize(dir.file("missing.wav"), results);

    // A figure of -1 means it was never filled.
    EXPECT_EQ(results.oldPeak, -1);
    EXPECT_EQ(results.newPeak, -1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_THAT(ui.messages[0].text, HasSubstr(dir.file("missing.wav")));
    EXPECT_EQ(ui.messages[0].title, "Platterscoop");
}

TEST(GrabNormalizerAdapter, SimpleEngineHasNoDescriptionOfItsOwn) {
    Settings settings;
    TextTable texts;
    GrabNormalizerAdapter adapter{settings, texts};
    // Without AdvancedNormalizing, the description is empty.
    EXPECT_EQ(adapter.description(), "");
}

}  // namespace
}  // namespace ps
