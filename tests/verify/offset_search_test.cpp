/*
 * Tests FindReadOffset against a simulated drive whose true read offset is known. FakeDisc fills
 * its tracks with reproducible noise, serves reads shifted by the difference between the requested
 * offset and its own, and builds the AccurateRip chunk a database would hold for it. Each case
 * then spoils chosen sector-450 or whole-track sums in that chunk. It checks the outcome, the
 * offset found, the number of tracks matched and, for a find, how many reads were spent. A second
 * test checks that a failing reader or an abort request stops the search.
 */
#include "verify/offset_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "verify/accuraterip.h"

namespace ps {
namespace {

// Raw bytes per audio sector: 588 stereo 16-bit samples of 4 bytes.
constexpr std::size_t kSectorBytes = 2352;

// A disc of noise with tracks of the given lengths (sectors), read by a drive whose read
// offset is `driveOffset`: a read corrected by o gives sample p + o - driveOffset of the disc.
struct FakeDisc {
    // Tracks laid end to end from sector 0, with the lead-out at the sum of the lengths.
    DiscToc toc;
    // Raw disc audio, kSectorBytes per sector, starting at sector 0.
    std::vector<std::uint8_t> audio;
    // Offset in samples that a read must be corrected by to land on the true audio.
    int driveOffset = 0;
    // Count of read calls, used to check how many reads the search costs.
    int reads = 0;

    FakeDisc(const std::vector<std::int32_t>& lengths, int offset) : driveOffset(offset) {
        std::int32_t start = 0;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            toc.tracks.push_back({static_cast<int>(k) + 1, start, false});
            start += lengths[k];
        }
        toc.leadOut = start;
        audio.resize(static_cast<std::size_t>(start) * kSectorBytes);
        // A fixed linear congruential generator seeded with 99 gives the same noise on every run,
        // so the database sums can be computed ahead of time.
        std::uint32_t x = 99;
        for (auto& byte : audio) {
            x = x * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(x >> 16);
        }
    }

    // Reads sectors first..last inclusive as if corrected by offset; only when offset equals
    // driveOffset does sample i come out as disc sample first*588 + i.
    bool read(std::int32_t first, std::int32_t last, int offset, std::vector<std::uint8_t>& out) {
        ++reads;
        // Output starts as zeros, so any samples before the disc start or past the lead-out read
        // as silence.
        out.assign(static_cast<std::size_t>(last - first + 1) * kSectorBytes, 0);
        const std::int64_t samples = static_cast<std::int64_t>(audio.size() / 4);
        for (std::size_t i = 0; i < out.size() / 4; ++i) {
            // Example: first 100, driveOffset 667, offset 0 gives p = 58800 + i - 667, so the read
            // is 667 samples early.
            const std::int64_t p = static_cast<std::int64_t>(first) * 588 +
                                   static_cast<std::int64_t>(i) + offset - driveOffset;
            if (p >= 0 && p < samples) {
                std::copy_n(audio.begin() + p * 4, 4,
                            out.begin() + static_cast<std::ptrdiff_t>(i * 4));
            }
        }
        // This reader never fails; the failing case gets its own reader in the second test.
        return true;
    }

    // The database's entry of each track: its true v2 sum and sector-450 sum.
    AccurateRipChunk trueChunk(int confidence) const {
        // Sums are computed on the unshifted audio, so they match only reads at the true offset.
        AccurateRipChunk chunk;
        const std::vector<DiscToc::Track> tracks = toc.audioTracks();
        for (std::size_t k = 1; k <= tracks.size(); ++k) {
            const std::int32_t start = tracks[k - 1].start;
            const std::uint64_t samples =
                static_cast<std::uint64_t>(toc.audioTrackEnd(k) - start) * 588;
            // The first and last flags tell the sum that the track lies at a disc edge.
            AccurateRipSum sum(samples, k == 1, k == tracks.size());
            sum.add(audio.data() + static_cast<std::size_t>(start) * kSectorBytes, samples);
            // A track with no sector-450 sum gets 0 in its place.
            chunk.tracks.push_back({confidence, sum.v2(), sum.hasFrame450() ? sum.frame450() : 0});
        }
        return chunk;
    }
};

// Found cases show that offsets of -3000 and 667 are found, while 3001 is out of reach and gives
// NoMatch.
TEST(OffsetSearch, FindsAndConfirmsTheOffsetOrSaysWhyTheDiscCannotTell) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> lengths;
        int driveOffset;
        LookupStatus status;
        // Which tracks keep their true sector-450 and whole-track sums in the reply.
        std::vector<bool> true450;
        std::vector<bool> trueCrc;
        // The expected result, with offset and tracksMatched expected as 0 where the search stops
        // before matching.
        OffsetSearchOutcome outcome;
        int offset;
        int tracksMatched;
    };
    using O = OffsetSearchOutcome;
    // Three tracks of 500, 520 and 480 sectors, used by most cases.
    const std::vector<std::int32_t> three{500, 520, 480};
    const Case cases[] = {
        {"found", three, 667, LookupStatus::Found, {1, 1, 1}, {1, 1, 1}, O::Found, 667, 3},
        {"negative", three, -1164, LookupStatus::Found, {1, 1, 1}, {1, 1, 1}, O::Found, -1164, 3},
        {"the edge of the range",
         three,
         -3000,
         LookupStatus::Found,
         {1, 1, 1},
         {1, 1, 1},
         O::Found,
         -3000,
         3},
        {"two tracks suffice",
         three,
         30,
         LookupStatus::Found,
         {1, 0, 1},
         {1, 0, 1},
         O::Found,
         30,
         2},
        {"not in the database",
         three,
         0,
         LookupStatus::NotInDatabase,
         {},
         {},
         O::NotInDatabase,
         0,
         0},
        {"database not answering",
         three,
         0,
         LookupStatus::Unavailable,
         {},
         {},
         O::DatabaseUnavailable,
         0,
         0},
        {"one track", {1200}, 6, LookupStatus::Found, {1}, {1}, O::TooFewTracks, 0, 0},
        {"one long track",
         {300, 1200},
         6,
         LookupStatus::Found,
         {1, 1},
         {1, 1},
         O::TooFewTracks,
         0,
         0},
        {"another pressing", three, 6, LookupStatus::Found, {0, 0, 0}, {0, 0, 0}, O::NoMatch, 0, 0},
        {"beyond the range",
         three,
         3001,
         LookupStatus::Found,
         {1, 1, 1},
         {1, 1, 1},
         O::NoMatch,
         0,
         0},
        {"one track matches",
         three,
         6,
         LookupStatus::Found,
         {0, 1, 0},
         {1, 1, 1},
         O::TooFewMatches,
         6,
         1},
        {"whole tracks differ",
         three,
         6,
         LookupStatus::Found,
         {1, 1, 1},
         {1, 0, 0},
         O::TooFewMatches,
         6,
         3},
    };
    // Each case gets a fresh disc, so the read count starts at zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisc disc(c.lengths, c.driveOffset);
        AccurateRipLookup lookup;
        lookup.status = c.status;
        AccurateRipChunk chunk = disc.trueChunk(12);
        // The loop is bounded by true450, so cases with empty vectors keep the true chunk; a false
        // entry XORs that sum with 0x5A5A5A5A so it no longer matches.
        for (std::size_t k = 0; k < chunk.tracks.size() && k < c.true450.size(); ++k) {
            if (!c.true450[k]) {
                chunk.tracks[k].frame450 ^= 0x5A5A5A5A;
            }
            if (!c.trueCrc[k]) {
                chunk.tracks[k].crc ^= 0x5A5A5A5A;
            }
        }
        lookup.chunks = {chunk};
        // No progress object and an empty pump function are passed; the search must run without
        // either.
        const OffsetSearchResult r = FindReadOffset(
            disc.toc, lookup,
            [&disc](std::int32_t first, std::int32_t last, int offset,
                    std::vector<std::uint8_t>& out) { return disc.read(first, last, offset, out); },
            nullptr, {});
        EXPECT_EQ(r.outcome, c.outcome) << OffsetSearchOutcomeName(r.outcome);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.tracksMatched, c.tracksMatched);
        // Confirmation stops after two whole tracks, even when three matched.
        if (c.outcome == O::Found) {
            EXPECT_EQ(r.tracksConfirmed, 2);
            EXPECT_EQ(r.confidence, 12);
            // A few sectors per track to search, two whole tracks to confirm.
            EXPECT_EQ(disc.reads, static_cast<int>(c.lengths.size()) + 2);
        }
    }
}

// A reader that returns false stops the search with ReadFailed.
TEST(OffsetSearch, AFailedReadOrAnAbortEndsTheSearch) {
    FakeDisc disc({500, 520, 480}, 667);
    AccurateRipLookup lookup;
    lookup.status = LookupStatus::Found;
    lookup.chunks = {disc.trueChunk(3)};
    const OffsetSearchReader failing = [](std::int32_t, std::int32_t, int,
                                          std::vector<std::uint8_t>&) { return false; };
    EXPECT_EQ(FindReadOffset(disc.toc, lookup, failing, nullptr, {}).outcome,
              OffsetSearchOutcome::ReadFailed);

    // Requests an abort once progress has been reported twice.
    struct Stopper : OffsetSearchProgress {
        int calls = 0;
        void progress(Stage, int, int) override { ++calls; }
        bool abortRequested() override { return calls >= 2; }
    } stopper;
    // Counts calls to the pump function, which the search must call while it runs.
    int pumps = 0;
    const OffsetSearchResult r = FindReadOffset(
        disc.toc, lookup,
        [&disc](std::int32_t first, std::int32_t last, int offset, std::vector<std::uint8_t>& out) {
            return disc.read(first, last, offset, out);
        },
        &stopper, [&pumps] { ++pumps; });
    // The abort lands after the first read, and the pump has been called by then.
    EXPECT_EQ(r.outcome, OffsetSearchOutcome::Aborted);
    EXPECT_EQ(disc.reads, 1);
    EXPECT_GT(pumps, 0);
}

}  // namespace
}  // namespace ps
