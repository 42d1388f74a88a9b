/*
 * Computes one audio track's sums from sectors fed in disc order: AccurateRip v1, v2 and
 * sector-450 values, a CRC-32 of every byte fed, and the CUETools database CRC of the track's
 * body. TrackSumsBuilder sorts each sector into Before, Head, Body, Tail or After, runs each byte
 * once through its part's CRC, and folds closed parts into the whole with Crc32Combine, keeping
 * the Body's CRC apart. CtdbDiscCrc joins the tracks' body CRCs.
 */
#include "verify/track_sums.h"

#include <algorithm>

#include "verify/ctdb.h"
#include "verify/hashes.h"

namespace ps {

namespace {

constexpr std::size_t kSectorBytes = 2352;
constexpr std::int32_t kExcludedSectors =
    static_cast<std::int32_t>(kCtdbExcludedSamples / kSamplesPerSector);

std::int32_t TrackStart(const DiscToc& toc, std::size_t index) {
    const auto audio = toc.audioTracks();
    // Indexes outside 1..size, 0 included, give sector 0.
    return index >= 1 && index <= audio.size() ? audio[index - 1].start : 0;
}

std::uint64_t SamplesOf(std::int32_t first, std::int32_t end) {
    // Zero for an empty or inverted range, which would otherwise wrap the unsigned product.
    return end > first ? static_cast<std::uint64_t>(end - first) * kSamplesPerSector : 0;
}

// The sectors of a track that the CUETools database sums count.
std::pair<std::int32_t, std::int32_t> BodyOf(const DiscToc& toc, std::size_t index) {
    const std::int32_t start = TrackStart(toc, index);
    const std::int32_t end = toc.audioTrackEnd(index);
    // The first track skips the excluded head, clamped to its end; the last stops kExcludedSectors
    // early but never before `first`. With kExcludedSectors of 10, a lone track over sectors
    // 0–1000 has body 10–990.
    const std::int32_t first = index == 1 ? std::min(end, start + kExcludedSectors) : start;
    const std::int32_t last =
        index == toc.audioTracks().size() ? std::max(first, end - kExcludedSectors) : end;
    return {first, last};
}

}  // namespace

TrackSumsBuilder::TrackSumsBuilder(const DiscToc& toc, std::size_t index)
    : start_(TrackStart(toc, index)),
      end_(toc.audioTrackEnd(index)),
      next_(start_),
      ar_(SamplesOf(start_, end_), index == 1, index == toc.audioTracks().size()) {
    const auto body = BodyOf(toc, index);
    bodyFirst_ = body.first;
    bodyEnd_ = body.second;
}

TrackSumsBuilder::Part TrackSumsBuilder::partOf(std::int32_t sector) const {
    if (sector < start_) {
        return Part::Before;
    }
    if (sector >= end_) {
        return Part::After;
    }
    if (sector < bodyFirst_) {
        return Part::Head;
    }
    return sector < bodyEnd_ ? Part::Body : Part::Tail;
}

void TrackSumsBuilder::closePart() {
    if (part_ == Part::None) {
        return;
    }
    if (part_ == Part::Body) {
        // The Body's CRC is kept on its own for ctdbCrc before being folded into the whole.
        bodyCrc_ = partCrc_;
    }
    crc_ = Crc32Combine(crc_, partCrc_, partLength_);
    part_ = Part::None;
    partCrc_ = 0;
    partLength_ = 0;
}

void TrackSumsBuilder::add(std::int32_t sector, const std::uint8_t* data, int sectors) {
    for (int i = 0; i < sectors;) {
        // A run of sectors of one part takes one CRC step over all of them.
        const std::int32_t s = sector + i;
        const Part part = partOf(s);
        int run = 1;
        while (i + run < sectors && partOf(s + run) == part) {
            ++run;
        }
        if (part != part_) {
            closePart();
            part_ = part;
        }
        const std::uint8_t* p = data + static_cast<std::size_t>(i) * kSectorBytes;
        const std::size_t bytes = static_cast<std::size_t>(run) * kSectorBytes;
        partCrc_ = Crc32Update(partCrc_, p, bytes);
        partLength_ += bytes;
        if (part != Part::Before && part != Part::After) {
            // Only track sectors in exact order feed AccurateRip: a gap or repeat sets broken_ and
            // that run is left out of ar_, though it still counts in the CRC.
            if (s != next_) {
                broken_ = true;
            } else {
                next_ += run;
                ar_.add(p, static_cast<std::size_t>(run) * kSamplesPerSector);
            }
        }
        i += run;
    }
}

TrackSums TrackSumsBuilder::result() const {
    TrackSums sums;
    // Needs no break, every sector up to end_, and a non-empty track.
    sums.complete = !broken_ && next_ == end_ && end_ > start_;
    sums.v1 = ar_.v1();
    sums.v2 = ar_.v2();
    sums.hasFrame450 = ar_.hasFrame450();
    sums.frame450 = ar_.frame450();
    // result() is const, so an open part is combined into the answer without being closed.
    sums.crc32 = part_ == Part::None ? crc_ : Crc32Combine(crc_, partCrc_, partLength_);
    sums.ctdbCrc = part_ == Part::Body ? partCrc_ : bodyCrc_;
    return sums;
}

std::uint32_t CtdbDiscCrc(const DiscToc& toc, const std::vector<std::uint32_t>& trackCrcs) {
    std::uint32_t crc = 0;
    // Each body CRC joins with its body's byte length, giving the CRC of all bodies laid end to
    // end.
    for (std::size_t k = 0; k < trackCrcs.size(); ++k) {
        const auto body = BodyOf(toc, k + 1);
        const std::uint64_t length =
            body.second > body.first
                ? static_cast<std::uint64_t>(body.second - body.first) * kSectorBytes
                : 0;
        crc = Crc32Combine(crc, trackCrcs[k], length);
    }
    return crc;
}

}  // namespace ps
