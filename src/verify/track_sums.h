#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "verify/accuraterip.h"
#include "verify/disc_toc.h"

namespace ps {

// What the verification needs of one track.
struct TrackSums {
    bool complete = false;  // the whole track passed, in order
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
    bool hasFrame450 = false;
    std::uint32_t frame450 = 0;
    // CRC-32 of the track less the disc's first and last 5880 samples, for the CUETools
    // database.
    std::uint32_t ctdbCrc = 0;
    std::uint32_t crc32 = 0;  // of every sample that passed, the track's range or not
};

// The sums of the `index`-th audio track (1-based) of the disc, fed with the sectors of a
// rip as they pass (a range that starts or ends elsewhere is fine: only the track's own
// sectors count for the database sums). Each byte passes one CRC step only: the parts are
// summed apart and put together.
class TrackSumsBuilder {
  public:
    TrackSumsBuilder(const DiscToc& toc, std::size_t index);
    void add(std::int32_t sector, const std::uint8_t* data, int sectors);
    TrackSums result() const;

  private:
    enum class Part { None, Before, Head, Body, Tail, After };
    Part partOf(std::int32_t sector) const;
    void closePart();

    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
    std::int32_t bodyFirst_ = 0;  // the excluded head and tail, in sectors
    std::int32_t bodyEnd_ = 0;
    std::int32_t next_ = 0;
    bool broken_ = false;
    AccurateRipSum ar_;
    Part part_ = Part::None;
    std::uint32_t partCrc_ = 0;
    std::uint64_t partLength_ = 0;
    std::uint32_t crc_ = 0;  // of the parts closed so far
    std::uint32_t bodyCrc_ = 0;
};

// The CUETools database's CRC of the whole disc from the tracks' `ctdbCrc`s, in disc order.
std::uint32_t CtdbDiscCrc(const DiscToc& toc, const std::vector<std::uint32_t>& trackCrcs);

}  // namespace ps
