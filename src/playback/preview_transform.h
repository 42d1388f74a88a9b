#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ps {

// What the advanced analysis planned for a wave file, as the preview applies it while it
// plays: the block levels, the reference level that also clips the modified sound, the
// compression strength and the gain applied after it.
struct PreviewPlan {
    std::vector<std::uint16_t> blockLevels;  // G, one per block of 23,520 bytes
    int referenceLevel = 32767;              // L
    int compression = 0;                     // P, percent; 0: none
    double factor = 1.0;                     // F
};

inline constexpr int kPreviewBlockBytes = 23520;
inline constexpr int kPreviewBlockSamples = kPreviewBlockBytes / 2;  // both channels
inline constexpr int kPreviewHalfBlock = kPreviewBlockSamples / 2;

// The compression strength of block j: (L - G[j]) / L x P / 100; 0 when L or P is 0 or
// the block does not exist.
double PreviewStrength(const PreviewPlan& plan, std::ptrdiff_t block);

// The gain of sample i (0..11,759, both channels counted) of block k: the block's own
// strength at its middle, blending towards the neighbour's at its ends.
double PreviewGain(const PreviewPlan& plan, std::size_t block, int sampleIndex);

// Turns the original samples of block k into the modified ones in place.
void ModifyPreviewBlock(const PreviewPlan& plan, std::size_t block, std::int16_t* samples,
                        std::size_t count);

// Turns modified samples back into (nearly) the original ones: each sample divided by the
// gain and then by F, cut to a whole number after each division.
void RestorePreviewBlock(const PreviewPlan& plan, std::size_t block, std::int16_t* samples,
                         std::size_t count);

}  // namespace ps
