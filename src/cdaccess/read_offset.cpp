/*
 * Plans offset-corrected reads and carries them out. PlanOffsetRead maps a corrected sector range
 * to the raw sectors that hold it and clamps those to the readable area, and PlanOffsetReadOnDisc
 * derives that area from the disc table. ReadOffsetShifter then takes the raw sectors: it drops
 * plan.shiftBytes from the front, keeps exactly the corrected range's bytes and hands only whole
 * sectors to the sink, holding any remainder for the next push. begin must run first, and every
 * raw sector from rawFirst to rawLast, read or silent, must be pushed in order.
 */
#include "cdaccess/read_offset.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace ps {

namespace {

// Each sample frame is four bytes, so a sector is 588 * 4 = 2352 bytes.
constexpr std::int64_t kSectorBytes = kFramesPerSector * 4;

// Division rounding towards minus infinity for a positive divisor, needed because a negative
// offset near sector 0 gives negative sample positions: floorDiv(-1, 588) is -1, where plain
// division gives 0.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t q = value / divisor;
    return q * divisor > value ? q - 1 : q;
}

}  // namespace

OffsetReadPlan PlanOffsetRead(std::int32_t first, std::int32_t last, int offset,
                              std::int32_t lowestReadable, std::int32_t highestReadable) {
    OffsetReadPlan plan;
    plan.offset = offset;
    plan.first = first;
    plan.last = last;
    // An empty range keeps the default raw and read ranges of 0..-1, so active() is false and
    // nothing is dropped or zero-filled.
    if (last < first) {
        return plan;
    }
    // Raw samples [from, to) hold the corrected range.
    const std::int64_t from = std::int64_t{first} * kFramesPerSector + offset;
    const std::int64_t to = (std::int64_t{last} + 1) * kFramesPerSector + offset;
    // Worked example: first = last = 10 and offset = 30 give from = 5910 and to = 6498, so
    // rawFirst = 10, rawLast = 11 and shiftBytes = 30 * 4 = 120; unless the offset is a multiple
    // of 588, the raw range is one sector longer than the corrected one.
    plan.rawFirst = static_cast<std::int32_t>(floorDiv(from, kFramesPerSector));
    plan.rawLast = static_cast<std::int32_t>(floorDiv(to - 1, kFramesPerSector));
    plan.shiftBytes =
        static_cast<std::size_t>((from - std::int64_t{plan.rawFirst} * kFramesPerSector) * 4);
    // The readable part is empty (readFirst > readLast) when the raw sectors lie wholly outside
    // lowestReadable..highestReadable.
    plan.readFirst = std::max(plan.rawFirst, lowestReadable);
    plan.readLast = std::min(plan.rawLast, highestReadable);
    // Zero-filled samples are the corrected samples whose raw positions fall outside the readable
    // sample span: first = last = 0 with offset -30 and lowestReadable = 0 gives from = -30, so 30
    // samples.
    const std::int64_t readableFrom =
        std::max(from, std::int64_t{lowestReadable} * kFramesPerSector);
    const std::int64_t readableTo =
        std::min(to, (std::int64_t{highestReadable} + 1) * kFramesPerSector);
    plan.zeroFilledSamples = (to - from) - std::max<std::int64_t>(0, readableTo - readableFrom);
    return plan;
}

OffsetReadPlan PlanOffsetReadOnDisc(const DiscTable& table, std::int32_t first, std::int32_t last,
                                    int offset) {
    // The highest-numbered track in firstTrack..lastTrack (kept within 1..kMaxTracks) whose start
    // is at or before the sector, which is the containing track when starts ascend; 0 when the
    // sector precedes every track.
    const auto trackOf = [&table](std::int32_t sector) {
        int found = 0;
        for (int t = std::max(table.firstTrack, 1);
             t <= std::min(table.lastTrack, DiscTable::kMaxTracks); ++t) {
            if (table.tracks[static_cast<std::size_t>(t)].startSector <= sector) {
                found = t;
            }
        }
        return found;
    };
    // By default, reading starts at sector 0, so the lead-in before it is silence, and has no
    // upper bound.
    std::int32_t lowest = 0;
    std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    const int startTrack = trackOf(first);
    // When a data track precedes the range's track, reading starts at that track's start (or at
    // first, if lower), so the data track's raw sectors become silence.
    if (startTrack > table.firstTrack &&
        table.tracks[static_cast<std::size_t>(startTrack - 1)].dataTrack) {
        lowest = std::min(first, table.tracks[static_cast<std::size_t>(startTrack)].startSector);
    }
    const int endTrack = trackOf(last);
    // When the range ends in the last track, or a data track follows it, reading stops at that
    // track's endSector (or at last, if higher), so the lead-out or data track is silence.
    if (endTrack != 0 && (endTrack >= table.lastTrack ||
                          table.tracks[static_cast<std::size_t>(endTrack + 1)].dataTrack)) {
        highest = std::max(last, table.tracks[static_cast<std::size_t>(endTrack)].endSector);
    }
    // The offset is clamped to plus or minus kMaxReadOffset samples before planning.
    return PlanOffsetRead(first, last, std::clamp(offset, -kMaxReadOffset, kMaxReadOffset), lowest,
                          highest);
}

// Resets the shifter for a new plan: shiftBytes are dropped from the first bytes pushed, then
// exactly (last - first + 1) sectors of bytes are taken, or none for an empty range.
void ReadOffsetShifter::begin(const OffsetReadPlan& plan, Sink sink) {
    sink_ = std::move(sink);
    dropBytes_ = plan.shiftBytes;
    bytesToTake_ =
        std::max<std::int64_t>(0, std::int64_t{plan.last} - plan.first + 1) * kSectorBytes;
    held_.clear();
}

bool ReadOffsetShifter::push(const std::uint8_t* raw, int sectors) {
    // A negative count pushes nothing. Dropping comes before taking, and taking stops at
    // bytesToTake_, so the tail of the extra raw sector is discarded: with shiftBytes 120 and one
    // corrected sector, raw sector one gives 2232 bytes and raw sector two gives 120.
    std::int64_t bytes = std::int64_t{std::max(sectors, 0)} * kSectorBytes;
    const std::int64_t dropped =
        std::min<std::int64_t>(bytes, static_cast<std::int64_t>(dropBytes_));
    raw += dropped;
    bytes -= dropped;
    dropBytes_ -= static_cast<std::size_t>(dropped);
    const std::int64_t taken = std::min(bytes, bytesToTake_);
    held_.insert(held_.end(), raw, raw + taken);
    bytesToTake_ -= taken;
    return passWholeSectors();
}

// Silent sectors go through push one at a time, so they are dropped and taken exactly like read
// sectors; this stops at the sink's first false.
bool ReadOffsetShifter::pushSilence(int sectors) {
    static const std::array<std::uint8_t, kSectorBytes> silence{};
    for (int i = 0; i < sectors; ++i) {
        if (!push(silence.data(), 1)) {
            return false;
        }
    }
    return true;
}

// Hands all held whole sectors to the sink in one call and keeps the remainder; with less than a
// sector held the sink is not called. The passed bytes are erased even when the sink answers
// false.
bool ReadOffsetShifter::passWholeSectors() {
    const std::size_t whole = held_.size() / kSectorBytes;
    if (whole == 0) {
        return true;
    }
    const bool go = sink_(held_.data(), static_cast<int>(whole));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(whole * kSectorBytes));
    return go;
}

}  // namespace ps
