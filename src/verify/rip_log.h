#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/accuraterip.h"
#include "verify/ctdb.h"
#include "verify/disc_toc.h"

namespace ps {

// One track's lines of the rip log.
struct RipLogTrack {
    int number = 0;
    std::string file;
    std::int32_t start = 0;  // sectors of the disc
    std::int32_t end = 0;    // the sector after the track
    int peakPercent = -1;    // -1 unknown
    bool tested = false;
    std::uint32_t testCrc = 0;
    std::uint32_t copyCrc = 0;
    ArTrackResult accurateRip;
    CtdbVerdict ctdb;
    int lostSynchs = 0;
    int speedProblems = 0;
    std::vector<std::string> notes;  // suspicious positions and what changed the stored file
    std::string status;              // the row's status
    bool copyOk = true;
    std::string replayGain;  // "-6.48 dB, peak 0.988831"; empty when not measured
};

// The one range of a whole-disc image rip, written in place of the tracks' file blocks; the
// tracks' verification follows it.
struct RipLogRange {
    std::string file;
    std::string cueSheet;
    std::int32_t start = 0;  // sectors of the disc
    std::int32_t end = 0;    // the sector after the range
    int peakPercent = -1;    // -1 unknown
    bool tested = false;
    std::uint32_t testCrc = 0;  // CRC-32 of the whole range
    std::uint32_t copyCrc = 0;
    int lostSynchs = 0;
    int speedProblems = 0;
    std::string status;
};

struct RipLogData {
    std::string version;
    std::string date;  // local date and time as text
    std::string artist;
    std::string album;
    std::string drive;
    int readOffset = 0;
    std::string accessMode;
    std::string readMethod;
    std::vector<std::pair<std::string, std::string>> audioSettings;
    DiscToc toc;
    std::string accurateRipId;    // empty when AccurateRip is off
    std::string ctdbTocId;        // empty when the CUETools database is off
    std::string accurateRipDisc;  // what the look-up of the disc said
    std::string ctdbDisc;
    std::vector<RipLogTrack> tracks;
    std::optional<RipLogRange> range;  // an image rip
    std::string albumReplayGain;       // likewise, over the whole grab; empty when not measured
};

// The log's text, UTF-8, its last line the SHA-256 of everything above it.
std::string RipLogText(const RipLogData& data);

inline constexpr std::string_view kRipLogChecksumLabel = "Log checksum (SHA-256): ";

enum class RipLogCheck { Intact, Altered, NoChecksum };
RipLogCheck CheckRipLog(std::string_view text);

// "m:ss.ff" of a sector count.
std::string SectorTime(std::int32_t sectors);

}  // namespace ps
