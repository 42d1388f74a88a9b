#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cdaccess/disc_table.h"

namespace ps {

// The drive's read offset: a drive with offset N delivers the sample that belongs at
// position p at raw position p + N. A read corrected by N takes every sample from N
// samples later in the raw stream, across sector boundaries.
inline constexpr int kMaxReadOffset = 3000;
inline constexpr int kFramesPerSector = 588;

// Which raw sectors a corrected range of sectors is made of, and which of them can be
// read. Raw sectors outside the readable area (the lead-in before it, the lead-out or a
// data track after it) are silence.
struct OffsetReadPlan {
    int offset = 0;
    std::int32_t first = 0;  // the corrected range
    std::int32_t last = -1;
    std::int32_t rawFirst = 0;  // the raw sectors that hold the corrected range
    std::int32_t rawLast = -1;
    std::int32_t readFirst = 0;  // the readable part of them
    std::int32_t readLast = -1;
    // Bytes of raw sector rawFirst before the first corrected sample.
    std::size_t shiftBytes = 0;
    // Samples of the corrected range that are zeros because their raw sector cannot be read.
    std::int64_t zeroFilledSamples = 0;

    // Whether reads are displaced at all: a zero offset, or a range with nothing readable,
    // reads as it always did.
    bool active() const { return offset != 0 && readFirst <= readLast; }
    int silentSectorsBefore() const { return readFirst - rawFirst; }
    int silentSectorsAfter() const { return rawLast - readLast; }
};

// The plan for the inclusive corrected range first..last with `offset` samples, where
// sectors lowestReadable..highestReadable can be read.
OffsetReadPlan PlanOffsetRead(std::int32_t first, std::int32_t last, int offset,
                              std::int32_t lowestReadable, std::int32_t highestReadable);

// The same within a disc's audio area: from sector 0, or from the range's track when a
// data track comes before it, up to the lead-out, or the end of the range's track when
// a data track follows it.
OffsetReadPlan PlanOffsetReadOnDisc(const DiscTable& table, std::int32_t first, std::int32_t last,
                                    int offset);

// Turns the raw sectors of a plan, pushed in order (read or silent), into whole corrected
// sectors for `sink`. The corrected range's samples are passed on, nothing before or
// after them.
class ReadOffsetShifter {
  public:
    // The processing of whole corrected sectors; false stops the copy.
    using Sink = std::function<bool(std::uint8_t* data, int sectors)>;

    void begin(const OffsetReadPlan& plan, Sink sink);
    bool push(const std::uint8_t* raw, int sectors);
    bool pushSilence(int sectors);

  private:
    bool passWholeSectors();

    Sink sink_;
    std::size_t dropBytes_ = 0;     // still to be dropped before the first corrected sample
    std::int64_t bytesToTake_ = 0;  // corrected bytes not yet taken in
    // Corrected bytes taken in but not yet passed on: less than a sector between pushes.
    std::vector<std::uint8_t> held_;
};

}  // namespace ps
