/*
 * Finds each channel's peak in interleaved 16-bit stereo frames, scaled to 0..10000. A trailing
 * partial frame is ignored.
 */
#include "audio/stereo_levels.h"

#include <algorithm>
#include <cstdlib>

namespace ps {

namespace {

int SampleAt(const std::uint8_t* bytes) {
    // Little-endian: low byte first.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

StereoLevels PeakLevels(const std::uint8_t* frames, std::size_t bytes) {
    int left = 0;
    int right = 0;
    for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
        left = std::max(left, std::abs(SampleAt(frames + at)));
        right = std::max(right, std::abs(SampleAt(frames + at + 2)));
    }
    // abs(-32768) gives 10000; 16384 gives 5000.
    return {left * 10000 / 32768, right * 10000 / 32768};
}

}  // namespace ps
