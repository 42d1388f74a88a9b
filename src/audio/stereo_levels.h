#pragma once

#include <cstddef>
#include <cstdint>

namespace ps {

// The loudest sample of each channel, in 10000ths of full scale (32768), as the level
// meters show it.
struct StereoLevels {
    int left = 0;
    int right = 0;
    friend bool operator==(const StereoLevels&, const StereoLevels&) = default;
};

// The levels of a buffer of 16-bit little-endian stereo frames; a partial frame at the
// end is left out.
StereoLevels PeakLevels(const std::uint8_t* frames, std::size_t bytes);

}  // namespace ps
