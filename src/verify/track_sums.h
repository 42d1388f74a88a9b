#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/accuraterip.h"
#include "verify/disc_toc.h"

namespace ps {

// CRC-32 of a run of disc sectors, less some samples at its ends, fed in disc order with
// sectors outside the run ignored. Complete only when every sector of the run came once.
class SectorRunCrc {
  public:
    SectorRunCrc(std::int32_t first, std::int32_t end, std::uint64_t skipHead,
                 std::uint64_t skipTail);
    void add(std::int32_t sector, const std::uint8_t* data, int sectors);
    bool complete() const { return !broken_ && next_ == end_; }
    std::uint32_t value() const { return crc_; }

  private:
    std::int32_t first_;
    std::int32_t end_;
    std::uint64_t skipHead_;
    std::uint64_t lastIncluded_;  // 1-based sample position
    std::int32_t next_;
    bool broken_ = false;
    std::uint32_t crc_ = 0;
};

// What the verification needs of one track.
struct TrackSums {
    bool complete = false;  // the whole track passed, in order
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
    bool hasFrame450 = false;
    std::uint32_t frame450 = 0;
    std::uint32_t ctdbCrc = 0;
    std::uint32_t crc32 = 0;  // of every sample that passed, the track's range or not
};

// The sums of the `index`-th audio track (1-based) of the disc, fed with the sectors of a
// rip as they pass (a range that starts or ends elsewhere is fine: only the track's own
// sectors count for the database sums).
class TrackSumsBuilder {
  public:
    TrackSumsBuilder(const DiscToc& toc, std::size_t index);
    void add(std::int32_t sector, const std::uint8_t* data, int sectors);
    TrackSums result() const;
    std::int32_t start() const { return start_; }
    std::int32_t end() const { return end_; }

  private:
    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
    std::int32_t next_ = 0;
    bool broken_ = false;
    AccurateRipSum ar_;
    SectorRunCrc ctdb_;
    std::uint32_t crc_ = 0;
};

}  // namespace ps
