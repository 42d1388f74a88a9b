#pragma once

#include <cstdint>
#include <vector>

namespace ps {

// The table of contents as the verification databases see it: every track with its
// LBA start (INDEX 01, track 1 of a plain disc at 0) and the disc's real lead-out.
struct DiscToc {
    struct Track {
        int number = 0;
        std::int32_t start = 0;
        bool data = false;
    };
    std::vector<Track> tracks;  // in disc order
    std::int32_t leadOut = 0;   // LBA of the lead-out of the last session

    // The audio tracks, in disc order.
    std::vector<Track> audioTracks() const;
    // Where the audio ends (the sector after the last audio sector): the lead-out, or
    // for a data track after the audio the end of the audio session.
    std::int32_t audioEnd() const;
    // The sectors of the n-th audio track (1-based): start and the sector after its end.
    std::int32_t audioTrackEnd(std::size_t index) const;
};

// The gap between the audio session and a data session after it.
inline constexpr std::int32_t kSessionGapSectors = 11400;

}  // namespace ps
