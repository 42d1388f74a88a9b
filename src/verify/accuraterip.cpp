/*
 * Computes the AccurateRip identity of a disc from its table of contents and the reply file's path
 * and address from it, accumulates a track's v1 and v2 checksums over audio fed in pieces, then
 * parses a reply file and judges one track against it. `AccurateRipIdOf` gives the id used both to
 * name the file and to check every chunk of the reply. `AccurateRipSum` numbers samples from 1
 * across all `add` calls, so pieces must come in disc order. `EvaluateAccurateRip` compares the
 * finished sums with each chunk's entry for the track.
 */
#include "verify/accuraterip.h"

#include <algorithm>
#include <cstdio>

namespace ps {

namespace {

// Sum of decimal digits: 1234 gives 10, 0 gives 0.
std::uint32_t DigitSum(std::uint32_t value) {
    std::uint32_t sum = 0;
    for (; value > 0; value /= 10) {
        sum += value % 10;
    }
    return sum;
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

}  // namespace

AccurateRipId AccurateRipIdOf(const DiscToc& toc) {
    AccurateRipId id;
    std::uint32_t index = 0;
    for (const DiscToc::Track& track : toc.audioTracks()) {
        ++index;
        // id1 sums audio start frames; id2 weights each by its 1-based audio index, and a start of
        // 0 counts as 1 so the first track still adds to id2.
        const auto start = static_cast<std::uint32_t>(track.start);
        id.id1 += start;
        id.id2 += std::max<std::uint32_t>(start, 1) * index;
    }
    id.audioTracks = static_cast<int>(index);
    // The real lead-out counts, also behind a data session.
    const auto leadOut = static_cast<std::uint32_t>(toc.leadOut);
    id.id1 += leadOut;
    // The lead-out is weighted one past the last audio track: with 4 audio tracks its factor is 5.
    id.id2 += std::max<std::uint32_t>(leadOut, 1) * (index + 1);

    std::uint32_t n = 0;
    // The CDDB part uses every track, data tracks included, while id1 and id2 use audio tracks
    // only; 150 frames are added before dividing by 75 frames per second. A track at frame 0 gives
    // 2 seconds, digit sum 2.
    for (const DiscToc::Track& track : toc.tracks) {
        n += DigitSum(static_cast<std::uint32_t>(track.start + 150) / 75);
    }
    const std::uint32_t first =
        toc.tracks.empty() ? 0 : static_cast<std::uint32_t>(toc.tracks.front().start + 150) / 75;
    const std::uint32_t seconds = static_cast<std::uint32_t>(toc.leadOut + 150) / 75 - first;
    // Digit-sum total modulo 255 in the top byte, play seconds from the first track to the
    // lead-out shifted by 8, and the track count in the low byte.
    id.cddb = ((n % 255) << 24) | (seconds << 8) | static_cast<std::uint32_t>(toc.tracks.size());
    return id;
}

std::string AccurateRipId::text() const {
    char count[8];
    // The count is kept to three digits by taking it modulo 1000.
    std::snprintf(count, sizeof count, "%03d", audioTracks % 1000);
    return std::string(count) + "-" + Hex8(id1) + "-" + Hex8(id2) + "-" + Hex8(cddb);
}

std::string AccurateRipId::path() const {
    const std::string hex = Hex8(id1);
    // The last three hex digits of id1, from the last backwards, name the directories: id1
    // "0002189a" gives "a/9/8/".
    return std::string(1, hex[7]) + "/" + hex[6] + "/" + hex[5] + "/dBAR-" + text() + ".bin";
}

std::string AccurateRipId::url(std::string_view server) const {
    std::string base(server);
    // Trailing slashes of the server are dropped so the joined address has exactly one slash
    // before "accuraterip".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/accuraterip/" + path();
}

// On the first track sample positions up to kArFirstExcluded are skipped, so counting starts at
// 2940; on the last track the final 2940 samples are skipped, and a last track no longer than that
// sums nothing because lastIncluded becomes 0.
AccurateRipSum::AccurateRipSum(std::uint64_t samples, bool firstTrack, bool lastTrack)
    : samples_(samples),
      firstIncluded_(firstTrack ? kArFirstExcluded + 1 : 1),
      lastIncluded_(lastTrack ? (samples > kArLastExcluded ? samples - kArLastExcluded : 0)
                              : samples) {}

void AccurateRipSum::add(const std::uint8_t* data, std::size_t samples) {
    constexpr std::uint64_t kFrame450First = 450 * kSamplesPerSector;
    // Positions are 1-based and continue from earlier calls; each sample word is multiplied by its
    // position.
    const std::uint64_t first = position_ + 1;
    const std::uint64_t last = position_ + samples;
    // The products' low and high halves, summed apart: v1 is the low sum, v2 adds the high.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    const std::uint64_t from = std::max(first, firstIncluded_);
    const std::uint64_t to = std::min(last, lastIncluded_);
    // Only the overlap of this piece with the included range is summed; a piece wholly outside it
    // leaves the sums unchanged.
    for (std::uint64_t i = from; i <= to; ++i) {
        const std::uint64_t product = std::uint64_t{LittleEndian32(data + 4 * (i - first))} * i;
        low += product & 0xFFFFFFFFu;
        high += product >> 32;
    }
    v1_ += static_cast<std::uint32_t>(low);
    // v1 keeps the low 32 bits of the products; v2 adds their high halves too. Both wrap modulo
    // 2^32.
    v2_ += static_cast<std::uint32_t>(low) + static_cast<std::uint32_t>(high);
    // Sector 450 spans positions 264601..265188; the overlap test lets a piece that only partly
    // covers it add its share, with factors 1..588. The exclusions do not apply here.
    if (first <= kFrame450First + kSamplesPerSector && last > kFrame450First) {
        const std::uint64_t begin = std::max(first, kFrame450First + 1);
        const std::uint64_t end = std::min(last, kFrame450First + kSamplesPerSector);
        for (std::uint64_t i = begin; i <= end; ++i) {
            frame450_ += LittleEndian32(data + 4 * (i - first)) *
                         static_cast<std::uint32_t>(i - kFrame450First);
        }
    }
    position_ = last;
}

std::uint32_t Frame450Checksum(const std::uint8_t* data) {
    std::uint32_t sum = 0;
    for (std::uint32_t j = 0; j < kSamplesPerSector; ++j) {
        sum += LittleEndian32(data + 4 * j) * (j + 1);
    }
    return sum;
}

std::optional<std::vector<AccurateRipChunk>> ParseAccurateRipReply(std::string_view bytes,
                                                                   const AccurateRipId& id) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t count = static_cast<std::size_t>(id.audioTracks);
    // Each chunk is a 13-byte header (track count byte, id1, id2, cddb) and 9 bytes per track
    // (confidence byte, crc, frame450): 4 tracks give 49 bytes.
    const std::size_t chunkSize = 13 + 9 * count;
    if (count == 0 || bytes.empty() || bytes.size() % chunkSize != 0) {
        return std::nullopt;
    }
    std::vector<AccurateRipChunk> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        const std::uint8_t* c = p + at;
        // A single chunk whose header differs from the expected id rejects the whole reply.
        if (c[0] != count || LittleEndian32(c + 1) != id.id1 || LittleEndian32(c + 5) != id.id2 ||
            LittleEndian32(c + 9) != id.cddb) {
            return std::nullopt;
        }
        AccurateRipChunk chunk;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* e = c + 13 + 9 * k;
            chunk.tracks.push_back({e[0], LittleEndian32(e + 1), LittleEndian32(e + 5)});
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

ArTrackResult EvaluateAccurateRip(const std::vector<AccurateRipChunk>& chunks, std::size_t index,
                                  std::uint32_t v1, std::uint32_t v2) {
    ArTrackResult r;
    r.v1 = v1;
    r.v2 = v2;
    int v1Confidence = 0;
    int v2Confidence = 0;
    int best = 0;
    for (const AccurateRipChunk& chunk : chunks) {
        // A track index of 0 or past a chunk's track list is skipped in that chunk rather than
        // failing.
        if (index == 0 || index > chunk.tracks.size()) {
            continue;
        }
        const AccurateRipChunk::Entry& e = chunk.tracks[index - 1];
        if (e.confidence == 0 && e.crc == 0) {
            continue;  // no data for this track in this chunk
        }
        r.total += e.confidence;
        best = std::max(best, e.confidence);
        // The file never says which version a chunk holds: both are compared.
        if (e.crc == v2) {
            v2Confidence += e.confidence;
        } else if (e.crc == v1) {
            v1Confidence += e.confidence;
        }
    }
    if (v1Confidence + v2Confidence > 0) {
        r.result = ArResult::Accurate;
        r.confidence = v1Confidence + v2Confidence;
        r.version =
            v1Confidence > 0 && v2Confidence > 0 ? "v1+v2" : (v2Confidence > 0 ? "v2" : "v1");
    } else if (r.total > 0) {
        r.result = ArResult::Mismatch;
        r.confidence = best;
    } else {
        r.result = ArResult::NotInDatabase;
    }
    return r;
}

std::string_view ArResultName(ArResult result) {
    switch (result) {
        case ArResult::Accurate:
            return "accurate";
        case ArResult::Mismatch:
            return "mismatch";
        case ArResult::NotInDatabase:
            return "not_in_database";
        case ArResult::Unavailable:
            break;
    }
    // Unavailable, and any value outside the listed cases, give "unavailable".
    return "unavailable";
}

}  // namespace ps
