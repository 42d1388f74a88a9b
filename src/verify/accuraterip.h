#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/disc_toc.h"

namespace ps {

// The AccurateRip identity of a disc: audio track count, the two offset sums and the
// CDDB id over every track.
struct AccurateRipId {
    int audioTracks = 0;
    std::uint32_t id1 = 0;
    std::uint32_t id2 = 0;
    std::uint32_t cddb = 0;

    // "004-0002189a-00087f33-1f02e004"
    std::string text() const;
    // "a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin", under "accuraterip/" of the server.
    std::string path() const;
    // The address of the reply file under a server's base address.
    std::string url(std::string_view server) const;
};

AccurateRipId AccurateRipIdOf(const DiscToc& toc);

inline constexpr std::size_t kSamplesPerSector = 588;
// The samples of the disc's first and last track that no checksum covers.
inline constexpr std::uint64_t kArFirstExcluded = 5 * kSamplesPerSector - 1;
inline constexpr std::uint64_t kArLastExcluded = 5 * kSamplesPerSector;

// The v1 and v2 checksums of one track, fed with its audio in order (in pieces of any
// size), and the checksum of sector 450 that the read offset is found with.
class AccurateRipSum {
  public:
    // `samples` is the track's length; the exclusions of the disc's first and last track.
    AccurateRipSum(std::uint64_t samples, bool firstTrack, bool lastTrack);

    // Stereo samples as the disc holds them, 4 bytes each (little-endian left, right).
    void add(const std::uint8_t* data, std::size_t samples);

    std::uint32_t v1() const { return v1_; }
    std::uint32_t v2() const { return v2_; }
    std::uint64_t samplesSeen() const { return position_; }
    // False for a track shorter than 451 sectors.
    bool hasFrame450() const { return samples_ >= 451 * kSamplesPerSector; }
    std::uint32_t frame450() const { return frame450_; }

  private:
    std::uint64_t samples_;
    std::uint64_t firstIncluded_;
    std::uint64_t lastIncluded_;
    std::uint64_t position_ = 0;  // samples seen so far
    std::uint32_t v1_ = 0;
    std::uint32_t v2_ = 0;
    std::uint32_t frame450_ = 0;
};

// The checksum of the 588 samples from `data` with factors 1..588: what the reply's
// third field holds for sector 450 of a track.
std::uint32_t Frame450Checksum(const std::uint8_t* data);

// One submitted set of checksums of a reply file.
struct AccurateRipChunk {
    struct Entry {
        int confidence = 0;
        std::uint32_t crc = 0;
        std::uint32_t frame450 = 0;
    };
    std::vector<Entry> tracks;
};

// The reply file: every chunk, or nothing when it is short, garbled or for another disc.
std::optional<std::vector<AccurateRipChunk>> ParseAccurateRipReply(std::string_view bytes,
                                                                   const AccurateRipId& id);

enum class ArResult { Accurate, Mismatch, NotInDatabase, Unavailable };

// What the database says of one track's checksums.
struct ArTrackResult {
    ArResult result = ArResult::Unavailable;
    int confidence = 0;   // matching submissions; the best seen for a mismatch
    int total = 0;        // every submission for the track
    std::string version;  // "v1", "v2" or "v1+v2" when accurate
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
};

// The result of the `index`-th audio track (1-based) of the disc.
ArTrackResult EvaluateAccurateRip(const std::vector<AccurateRipChunk>& chunks, std::size_t index,
                                  std::uint32_t v1, std::uint32_t v2);

// "accurate", "mismatch", "not_in_database", "unavailable"
std::string_view ArResultName(ArResult result);

}  // namespace ps
