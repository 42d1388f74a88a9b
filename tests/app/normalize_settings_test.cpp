/*
 * Checks the normalize window. FillNormalizeSettings and ApplyNormalizeSettings must round-trip a
 * Settings record, apart from one combination that is made consistent. NormalizeControlRules
 * decides which controls may be used, and ParametersFromForm turns the form into engine
 * parameters. NormalizeNowSettings lends the window's values to Settings for a run, and
 * RunNormalizeBatch normalizes the checked files, reporting stages to a NormalizeProgress.
 */
#include "app/normalize_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

TEST(NormalizeSettingsTest, OkWithoutChangesKeepsTheRecord) {
    Settings changed;
    changed.AdvancedNormalizing = true;
    changed.UseNormalizing = true;
    changed.PeakOrAverage = "AVERAGE";
    changed.CompressionWhen = "ONLY WHEN NEEDED";
    changed.MaximumCompressWith = 35;
    changed.AverageCondition = true;
    changed.NormalizeToNewFile = true;
    changed.CompressLimit = 0;
    Settings applied = changed;
    ApplyNormalizeSettings(FillNormalizeSettings(changed), applied);
    EXPECT_EQ(applied, changed);

    // "Only when needed" cannot go with the peak target (the default), where it acts as
    // "Never" anyway: the window shows and stores "Never".
    const Settings defaults;
    // Only CompressionWhen may differ from the defaults, so it is reset before the whole record is
    // compared.
    applied = defaults;
    ApplyNormalizeSettings(FillNormalizeSettings(defaults), applied);
    EXPECT_EQ(applied.CompressionWhen, "NEVER");
    applied.CompressionWhen = defaults.CompressionWhen;
    EXPECT_EQ(applied, defaults);
}

// Values are clamped to 0 to 100 both when a field is left and on Ok, and Ok stores a value that
// is not a number as 0.
TEST(NormalizeSettingsTest, PercentFieldsStayWithinZeroAndHundred) {
    EXPECT_EQ(PercentFieldOnLeave("150"), "100");
    EXPECT_EQ(PercentFieldOnLeave("-5"), "0");
    EXPECT_EQ(PercentFieldOnLeave("42"), "42");
    Settings settings;
    NormalizeSettingsForm form = FillNormalizeSettings(settings);
    form.normalizeTo = "120";
    form.averageHigh = "x";
    ApplyNormalizeSettings(form, settings);
    EXPECT_EQ(settings.NormalizeTo, 100);
    EXPECT_EQ(settings.AverageHigh, 0);
}

// Index 2 of compressionWhen is the "only when needed" choice. With the average target it stays
// selected, and the slider's 40 reaches the parameters.
TEST(NormalizeSettingsTest, OnlyWhenNeededNeedsTheAverageTarget) {
    NormalizeSettingsForm form = FillNormalizeSettings(Settings{});
    form.useNormalizing = true;
    form.peakMode = false;
    form.compressionWhen = 2;
    form.maximumCompress = 40;
    NormalizeControls controls = NormalizeControlRules(form);
    EXPECT_TRUE(controls.whenNeeded);
    EXPECT_EQ(controls.compressionWhen, 2);
    EXPECT_TRUE(controls.slider);
    EXPECT_EQ(ParametersFromForm(form).compression, 40);

    // With the peak target, the rules move the choice to index 0 and disable the slider and the
    // don't-compress box, and the parameters get a compression of 0.
    form.peakMode = true;
    controls = NormalizeControlRules(form);
    EXPECT_FALSE(controls.whenNeeded);
    EXPECT_EQ(controls.compressionWhen, 0);
    EXPECT_FALSE(controls.slider);
    EXPECT_FALSE(controls.dontCompressBox);
    EXPECT_EQ(ParametersFromForm(form).compression, 0);

    // Without normalizing the targets and conditions cannot be used.
    form.useNormalizing = false;
    form.peakCondition = true;
    controls = NormalizeControlRules(form);
    EXPECT_FALSE(controls.targets || controls.peakTargetField || controls.peakConditionBox ||
                 controls.peakConditionFields);
}

TEST(NormalizeSettingsTest, NormalizeNowLendsTheWindowsValuesOnly) {
    Settings settings;
    NormalizeSettingsForm form = FillNormalizeSettings(settings);
    form.normalizeTo = "120";
    form.useNormalizing = true;
    {
        // While this object lives, Settings holds the window's values, already clamped (120
        // becomes 100). When it is destroyed, only the lent fields go back to their earlier values
        // (98, not normalizing), so ComputerSpeed keeps the 777 written in the meantime.
        NormalizeNowSettings lent(form, settings);
        EXPECT_EQ(settings.NormalizeTo, 100);
        EXPECT_TRUE(settings.UseNormalizing);
        settings.ComputerSpeed = 777;  // what the engine measured meanwhile
    }
    EXPECT_EQ(settings.NormalizeTo, 98);
    EXPECT_FALSE(settings.UseNormalizing);
    EXPECT_EQ(settings.ComputerSpeed, 777);
}

TEST(NormalizeSettingsTest, TheBatchTakesOnlyCheckedRowsAndCountsThem) {
    // Records each stage as "name index/count", so the count can be checked.
    struct Stages final : NormalizeProgress {
        std::vector<std::string> seen;
        void stage(Stage, const std::string& name, int index, int count) override {
            seen.push_back(name + " " + std::to_string(index) + "/" + std::to_string(count));
        }
    } progress;
    const auto dir = std::filesystem::temp_directory_path() / "ps_normalize_batch_test";
    std::filesystem::create_directories(dir);
    // The tone has a peak of 8000, which the check on oldPeak relies on.
    test::writeToneWave(dir / "a.wav", 44100, 8000.0, 0.05);
    test::writeToneWave(dir / "b.wav", 44100, 8000.0, 0.05);
    // The second field marks a row as checked. Only row 1 is checked, and neither row has results
    // yet.
    std::vector<NormalizeBatchRow> rows{{(dir / "a.wav").string(), false, std::nullopt},
                                        {(dir / "b.wav").string(), true, std::nullopt}};
    NormalizeSettingsForm form = FillNormalizeSettings(Settings{});
    form.useNormalizing = true;
    std::vector<std::size_t> done;
    NormalizeContext context;
    context.progress = &progress;
    EXPECT_TRUE(RunNormalizeBatch(rows, ParametersFromForm(form), false, context,
                                  [&done](std::size_t row) { done.push_back(row); }));
    // The callback is given indices into rows, so the skipped row 0 never shows up.
    EXPECT_EQ(done, std::vector<std::size_t>{1});
    EXPECT_FALSE(rows[0].results.has_value());
    ASSERT_TRUE(rows[1].results.has_value());
    // A peak of 8000 out of 32767 is about 24.4 percent, checked to within 1.
    EXPECT_NEAR(rows[1].results->oldPeak, 8000.0 / 32767 * 100, 1.0);
    ASSERT_FALSE(progress.seen.empty());
    // Every stage reports " 1/1", so the batch counts only the checked rows, with a 1-based index,
    // not both rows.
    for (const std::string& stage : progress.seen) {
        EXPECT_NE(stage.find(" 1/1"), std::string::npos) << stage;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ps
