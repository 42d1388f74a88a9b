#include "verify/track_sums.h"

#include <algorithm>

#include "verify/ctdb.h"
#include "verify/hashes.h"

namespace ps {

namespace {

constexpr std::size_t kSectorBytes = 2352;

std::int32_t TrackStart(const DiscToc& toc, std::size_t index) {
    const auto audio = toc.audioTracks();
    return index >= 1 && index <= audio.size() ? audio[index - 1].start : 0;
}

std::uint64_t SamplesOf(std::int32_t first, std::int32_t end) {
    return end > first ? static_cast<std::uint64_t>(end - first) * kSamplesPerSector : 0;
}

}  // namespace

SectorRunCrc::SectorRunCrc(std::int32_t first, std::int32_t end, std::uint64_t skipHead,
                           std::uint64_t skipTail)
    : first_(first), end_(end), skipHead_(skipHead), next_(first) {
    const std::uint64_t samples = SamplesOf(first, end);
    lastIncluded_ = samples > skipTail ? samples - skipTail : 0;
}

void SectorRunCrc::add(std::int32_t sector, const std::uint8_t* data, int sectors) {
    for (int i = 0; i < sectors; ++i) {
        const std::int32_t s = sector + i;
        if (s < first_ || s >= end_) {
            continue;
        }
        if (s != next_) {
            broken_ = true;
            continue;
        }
        ++next_;
        // Samples [from, to) of this sector lie inside the counted part.
        const std::uint64_t base = static_cast<std::uint64_t>(s - first_) * kSamplesPerSector;
        const std::uint64_t from = std::max(base, skipHead_);
        const std::uint64_t to = std::min(base + kSamplesPerSector, lastIncluded_);
        if (from < to) {
            const std::uint8_t* p = data + static_cast<std::size_t>(i) * kSectorBytes;
            crc_ = Crc32Update(crc_, p + 4 * (from - base), 4 * (to - from));
        }
    }
}

TrackSumsBuilder::TrackSumsBuilder(const DiscToc& toc, std::size_t index)
    : start_(TrackStart(toc, index)),
      end_(toc.audioTrackEnd(index)),
      next_(start_),
      ar_(SamplesOf(start_, end_), index == 1, index == toc.audioTracks().size()),
      ctdb_(start_, end_, index == 1 ? kCtdbExcludedSamples : 0,
            index == toc.audioTracks().size() ? kCtdbExcludedSamples : 0) {}

void TrackSumsBuilder::add(std::int32_t sector, const std::uint8_t* data, int sectors) {
    if (sectors <= 0) {
        return;
    }
    crc_ = Crc32Update(crc_, data, static_cast<std::size_t>(sectors) * kSectorBytes);
    ctdb_.add(sector, data, sectors);
    for (int i = 0; i < sectors; ++i) {
        const std::int32_t s = sector + i;
        if (s < start_ || s >= end_) {
            continue;
        }
        if (s != next_) {
            broken_ = true;
            continue;
        }
        ++next_;
        ar_.add(data + static_cast<std::size_t>(i) * kSectorBytes, kSamplesPerSector);
    }
}

TrackSums TrackSumsBuilder::result() const {
    TrackSums sums;
    sums.complete = !broken_ && next_ == end_ && end_ > start_;
    sums.v1 = ar_.v1();
    sums.v2 = ar_.v2();
    sums.hasFrame450 = ar_.hasFrame450();
    sums.frame450 = ar_.frame450();
    sums.ctdbCrc = ctdb_.value();
    sums.crc32 = crc_;
    return sums;
}

}  // namespace ps
