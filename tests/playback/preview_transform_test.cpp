#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "playback/preview_transform.h"
#include "support/case_printer.h"

namespace ps {
namespace {

// L = 20000 and P = 50 over three blocks with levels 10000, 20000 and 0: the strengths are
// 0.25, 0 and 0.5.
PreviewPlan ThreeBlocks(double factor) {
    PreviewPlan plan;
    plan.blockLevels = {10000, 20000, 0};
    plan.referenceLevel = 20000;
    plan.compression = 50;
    plan.factor = factor;
    return plan;
}

TEST(PreviewTransform, StrengthsAndGainsBlendTowardsTheNeighbours) {
    const PreviewPlan plan = ThreeBlocks(1.0);
    EXPECT_DOUBLE_EQ(PreviewStrength(plan, 0), 0.25);
    EXPECT_DOUBLE_EQ(PreviewStrength(plan, 1), 0.0);
    EXPECT_DOUBLE_EQ(PreviewStrength(plan, 2), 0.5);
    EXPECT_DOUBLE_EQ(PreviewStrength(plan, -1), 0.0);
    EXPECT_DOUBLE_EQ(PreviewStrength(plan, 3), 0.0);
    // The first block fades in from the neutral gain 1, towards block 1 (strength 0).
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 0, 0), 1.125);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 0, 2940), 1.1875);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 0, 5880), 1.25);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 0, 11759), 1.0 + 0.25 * (1.0 - 5879.0 / 5880.0 * 0.5));
    // The middle block blends with block 0 before its middle and block 2 after it.
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 1, 0), 1.125);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 1, 5880), 1.0);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 1, 8820), 1.125);
    // The last block fades out to the neutral gain.
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 2, 5880), 1.5);
    EXPECT_DOUBLE_EQ(PreviewGain(plan, 2, 2940), 1.375);

    PreviewPlan none = plan;
    none.compression = 0;
    EXPECT_DOUBLE_EQ(PreviewGain(none, 0, 5880), 1.0);
    none = plan;
    none.referenceLevel = 0;
    EXPECT_DOUBLE_EQ(PreviewGain(none, 2, 5880), 1.0);
}

struct SampleCase {
    const char* name;
    PreviewPlan plan;
    std::size_t block;
    int index;
    std::int16_t in;
    std::int16_t out;
};

using test::PrintTo;

class PreviewSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(PreviewSamples, GainCutClipAndFactorRoundedHalfAwayFromZero) {
    const SampleCase& c = GetParam();
    std::vector<std::int16_t> block(kPreviewBlockSamples, 0);
    block[static_cast<std::size_t>(c.index)] = c.in;
    ModifyPreviewBlock(c.plan, c.block, block.data(), block.size());
    EXPECT_EQ(block[static_cast<std::size_t>(c.index)], c.out);
}

PreviewPlan Loud(int level, int compression, double factor) {
    PreviewPlan plan;
    plan.blockLevels = {0, 0};
    plan.referenceLevel = level;
    plan.compression = compression;
    plan.factor = factor;
    return plan;
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, PreviewSamples,
    ::testing::Values(
        SampleCase{"EdgeOfTheFirstBlock", ThreeBlocks(1.0), 0, 0, 1000, 1125},
        // 1187.5 is cut to 1187 (and -1187.5 to -1187) before the factor.
        SampleCase{"QuarterCutTowardsZero", ThreeBlocks(1.0), 0, 2940, 1000, 1187},
        SampleCase{"NegativeCutTowardsZero", ThreeBlocks(1.0), 0, 2940, -1000, -1187},
        // 1187 x 1.5 = 1780.5 rounds away from zero.
        SampleCase{"FactorRoundsHalfUp", ThreeBlocks(1.5), 0, 2940, 1000, 1781},
        SampleCase{"FactorRoundsHalfDown", ThreeBlocks(1.5), 0, 2940, -1000, -1781},
        // 19000 x 1.25 = 23750 is limited to L = 20000 before F.
        SampleCase{"ClippedAtTheReferenceLevel", ThreeBlocks(1.5), 0, 5880, 19000, 30000},
        SampleCase{"NegativeClipped", ThreeBlocks(1.0), 2, 5880, -15000, -20000},
        // Without compression only F and the limit at L change the sound.
        SampleCase{"NoCompressionOnlyFactor", Loud(20000, 0, 0.5), 0, 100, 1001, 501},
        SampleCase{"NoCompressionStillClips", Loud(20000, 0, 1.0), 0, 100, 25000, 20000},
        // Full scale with a gain of 2 holds at the ends instead of wrapping.
        SampleCase{"FullScaleNeverWraps", Loud(32767, 100, 1.0), 0, 5880, 32767, 32767},
        SampleCase{"NegativeFullScaleNeverWraps", Loud(32767, 100, 1.0), 0, 5880, -32768, -32767},
        // A gain above 2 (compression over 100 %) still holds at the ends.
        SampleCase{"LargeGainHolds", Loud(32767, 250, 1.0), 0, 5880, 30000, 32767}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewTransform, RestoringGivesBackTheOriginalWithinTheRounding) {
    const PreviewPlan plan = ThreeBlocks(1.2);
    std::vector<std::int16_t> original(kPreviewBlockSamples);
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<std::int16_t>((static_cast<int>(i * 37) % 20001) - 10000);
    }
    for (std::size_t block = 0; block < 3; ++block) {
        std::vector<std::int16_t> samples = original;
        ModifyPreviewBlock(plan, block, samples.data(), samples.size());
        RestorePreviewBlock(plan, block, samples.data(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_LE(std::abs(samples[i] - original[i]), 2)
                << "block " << block << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace ps
