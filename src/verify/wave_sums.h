#pragma once

#include <string>
#include <vector>

#include "verify/disc_toc.h"
#include "verify/track_sums.h"

namespace ps {

// The sums of one audio track taken from existing wave files.
struct WaveTrackSums {
    std::size_t audioIndex = 0;  // 1-based among the disc's audio tracks
    std::string file;
    TrackSums sums;
};

// Sums wave files (16-bit stereo 44.1 kHz) after the fact: one file per audio track in
// disc order (each from its track's INDEX 01, pregaps of the next track appended), or one
// file holding all of the disc's audio from track 1 on. Empty with `error` set when the
// files do not fit the disc or cannot be read.
std::vector<WaveTrackSums> SumWaveFiles(const DiscToc& toc, const std::vector<std::string>& files,
                                        std::string& error);

}  // namespace ps
