#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tracks/disc_record.h"
#include "verify/database_lookup.h"
#include "verify/disc_toc.h"
#include "verify/rip_log.h"
#include "verify/track_sums.h"

namespace ps {

class FileSystem;
struct Settings;

// The disc's table of contents as the databases want it.
DiscToc DiscTocOf(const DiscRecord& disc);
// The place of a track among the disc's audio tracks (1-based); 0 for a data track.
std::size_t AudioIndexOf(const DiscRecord& disc, int number);

// Keeps a track's sums in its results.
void StoreTrackSums(TrackVerification& verification, const TrackSums& sums);

// The databases' verdicts for every row whose whole audio was summed.
void ApplyDatabaseResults(DiscRecord& disc, const DiscToc& toc, const AccurateRipLookup* ar,
                          const CtdbLookup* ctdb);

// What the grab's log says beyond the rows.
struct RipLogContext {
    std::string date;
    std::string drive;
    std::string accessMode;
    std::string readMethod;
    std::string accurateRipDisc;  // what the look-up of the disc said
    std::string ctdbDisc;
    // The ReplayGain of each track by its number and of the whole grab, as the log shows
    // them; missing or empty where nothing was measured.
    std::map<int, std::string> trackGains;
    std::string albumGain;
    // A whole-disc image: its one range, logged in place of the tracks' files.
    std::optional<RipLogRange> image;
    // The tracks this grab came to, by number; the other selected tracks still hold what an
    // earlier grab left and are not this grab's. Unset: every selected track.
    std::optional<std::set<int>> tracksReached;
};

// Writes `<album>.log` beside the grab's first stored file, durably and without replacing
// a file of that name ("-1", "-2", ... then). The path, or empty when nothing was stored
// or the log could not be written.
std::string WriteGrabLog(FileSystem& fileSystem, const Settings& settings, const DiscRecord& disc,
                         const DiscToc& toc, const RipLogContext& context);

}  // namespace ps
