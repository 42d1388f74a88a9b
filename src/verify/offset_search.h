#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "verify/database_lookup.h"
#include "verify/disc_toc.h"

namespace ps {

// How far the search looks either way, in samples: as far as the read offset setting goes.
inline constexpr int kOffsetSearchRange = 3000;

// Reads the sectors first..last of one audio track, corrected by `offset` samples, into
// `out` (replacing what it held). False when the read failed or was stopped.
using OffsetSearchReader = std::function<bool(std::int32_t first, std::int32_t last, int offset,
                                              std::vector<std::uint8_t>& out)>;

class OffsetSearchProgress {
  public:
    enum class Stage { Searching, Confirming };
    virtual ~OffsetSearchProgress() = default;
    // `track` is the disc's track number being read; `percent` the whole search's.
    virtual void progress(Stage stage, int track, int percent) = 0;
    virtual bool abortRequested() { return false; }
};

enum class OffsetSearchOutcome {
    Found,
    NotInDatabase,  // the disc cannot tell: nothing to compare with
    DatabaseUnavailable,
    TooFewTracks,   // fewer than two tracks the database knows that are long enough
    NoMatch,        // no offset in the range gives any track's sector 450
    TooFewMatches,  // no offset matches on two tracks, or the full sums do not confirm it
    ReadFailed,
    Aborted,
};

struct OffsetSearchResult {
    OffsetSearchOutcome outcome = OffsetSearchOutcome::NoMatch;
    int offset = 0;
    // Tracks whose sector-450 checksum matched at the offset (the best candidate's, also
    // when it was not confirmed).
    int tracksMatched = 0;
    // Tracks whose whole-track checksums confirmed it, and the lowest confidence among them.
    int tracksConfirmed = 0;
    int confidence = 0;
    // DatabaseUnavailable: the cause, as the look-up gave it.
    std::string databaseProblem;
};

// The drive's read offset from the database's sector-450 checksums of the disc: every shift
// within the range is tried on each track's raw sector 450; the shift most tracks agree on
// must then give whole-track checksums the database knows on at least two tracks.
OffsetSearchResult FindReadOffset(const DiscToc& toc, const AccurateRipLookup& lookup,
                                  const OffsetSearchReader& read, OffsetSearchProgress* progress,
                                  const std::function<void()>& pump);

// "found", "not_in_database", "unavailable", "too_few_tracks", "no_match", "too_few_matches",
// "read_failed", "aborted"
const char* OffsetSearchOutcomeName(OffsetSearchOutcome outcome);

}  // namespace ps
