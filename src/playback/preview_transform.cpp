/*
 * Applies and undoes the analysis plan's level change on 16-bit preview blocks. Each block's
 * compression strength comes from how far its level lies below the reference. Each sample's gain
 * blends that strength with the nearer neighbour's, and modify and restore run the same gain
 * forwards and backwards.
 */
#include "playback/preview_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ps {

double PreviewStrength(const PreviewPlan& plan, std::ptrdiff_t block) {
    if (plan.referenceLevel == 0 || plan.compression == 0 || block < 0 ||
        static_cast<std::size_t>(block) >= plan.blockLevels.size()) {
        return 0.0;
    }
    const double level = plan.blockLevels[static_cast<std::size_t>(block)];
    // With L = 32,767, G = 16,383 and P = 50, the strength is about 0.5 × 50 / 100 = 0.25.
    return (plan.referenceLevel - level) / plan.referenceLevel * plan.compression / 100.0;
}

double PreviewGain(const PreviewPlan& plan, std::size_t block, int sampleIndex) {
    const auto k = static_cast<std::ptrdiff_t>(block);
    const double own = PreviewStrength(plan, k);
    const double neighbour = PreviewStrength(plan, sampleIndex < kPreviewHalfBlock ? k - 1 : k + 1);
    // The own weight is 1 at sample 5,880 and falls to 0.5 at either end. With strength 0.25 for
    // this block and 0 for the previous one, sample 0 gets 0.5 × 1.25 + 0.5 × 1 = 1.125.
    const double w =
        1.0 - std::abs(sampleIndex - kPreviewHalfBlock) / double{kPreviewHalfBlock} * 0.5;
    return w * (1.0 + own) + (1.0 - w) * (1.0 + neighbour);
}

void ModifyPreviewBlock(const PreviewPlan& plan, std::size_t block, std::int16_t* samples,
                        std::size_t count) {
    const double limit = std::abs(plan.referenceLevel);
    count = std::min(count, std::size_t{kPreviewBlockSamples});
    for (std::size_t i = 0; i < count; ++i) {
        // The product is taken in full width and held at the 16-bit ends, so a loud
        // sample with a gain above 1 never wraps to the other sign.
        double value = std::trunc(samples[i] * PreviewGain(plan, block, static_cast<int>(i)));
        value = std::clamp(value, -32768.0, 32767.0);
        // The reference level clips the sound before F is applied.
        value = std::clamp(value, -limit, limit);
        value *= plan.factor;
        value = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
        samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
}

void RestorePreviewBlock(const PreviewPlan& plan, std::size_t block, std::int16_t* samples,
                         std::size_t count) {
    count = std::min(count, std::size_t{kPreviewBlockSamples});
    for (std::size_t i = 0; i < count; ++i) {
        const double gain = PreviewGain(plan, block, static_cast<int>(i));
        // A zero gain or a zero F leaves the sample undivided.
        double value = gain != 0 ? std::trunc(samples[i] / gain) : samples[i];
        value = plan.factor != 0 ? std::trunc(value / plan.factor) : value;
        samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
}

}  // namespace ps
