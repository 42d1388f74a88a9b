/*
 * Finds a drive's read offset from AccurateRip data in two passes. First, a few raw sectors around
 * sector 450 of each usable track are read at offset 0, and a rolling checksum is slid across
 * every shift in range; a shift whose checksum equals a known sector-450 sum becomes a candidate.
 * Second, candidates are ranked, and each is confirmed by reading whole tracks at that offset and
 * checking their full AccurateRip sums. Progress is reported between reads, the pump runs before
 * every abort check, and a failed read counts as an abort when one was asked for.
 */
#include "verify/offset_search.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "verify/accuraterip.h"

namespace ps {

namespace {

constexpr std::int32_t kFrame450 = 450;
// The raw sectors around sector 450 that hold every shift of the range.
constexpr std::int32_t kWindowBefore =
    (kOffsetSearchRange + static_cast<int>(kSamplesPerSector) - 1) /
    static_cast<int>(kSamplesPerSector);
// One sector more than before, so that the sample entering after the last shift, one sector past
// that window's start, is still inside the buffer even when the range is a whole number of
// sectors.
constexpr std::int32_t kWindowAfter = kWindowBefore + 1;
// The number of tracks needed both to keep searching and to accept an offset.
constexpr int kConfirmTracks = 2;

// Each sample is four bytes, read as one little-endian word.
std::uint32_t Word(const std::uint8_t* data, std::size_t sample) {
    const std::uint8_t* p = data + sample * 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct SearchTrack {
    std::size_t index = 0;  // among the audio tracks, 1-based
    int number = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;                    // the sector after the track
    std::map<std::uint32_t, int> frame450s;  // known sector-450 sums, with confidence
};

// Confidence is the sum, over the matched tracks, of the confidences of the sums they matched.
struct Candidate {
    std::vector<std::size_t> tracks;  // places in the search list
    int confidence = 0;
};

}  // namespace

// Only a Found lookup is searched. Otherwise the result says which database state stopped the
// search and carries the lookup's problem text.
OffsetSearchResult FindReadOffset(const DiscToc& toc, const AccurateRipLookup& lookup,
                                  const OffsetSearchReader& read, OffsetSearchProgress* progress,
                                  const std::function<void()>& pump) {
    OffsetSearchResult result;
    if (lookup.status == LookupStatus::NotInDatabase) {
        result.outcome = OffsetSearchOutcome::NotInDatabase;
        return result;
    }
    if (lookup.status != LookupStatus::Found) {
        result.outcome = OffsetSearchOutcome::DatabaseUnavailable;
        result.databaseProblem = lookup.problem;
        return result;
    }
    const std::vector<DiscToc::Track> audio = toc.audioTracks();
    std::vector<SearchTrack> tracks;
    for (std::size_t index = 1; index <= audio.size(); ++index) {
        SearchTrack t;
        t.index = index;
        t.number = audio[index - 1].number;
        t.start = audio[index - 1].start;
        t.end = toc.audioTrackEnd(index);
        // The track must reach past the window's last sector; shorter tracks are left out of the
        // search.
        if (t.end - t.start < kFrame450 + kWindowAfter + 1) {
            continue;
        }
        const std::size_t slot = AccurateRipSlot(toc, index);
        for (const AccurateRipChunk& chunk : lookup.chunks) {
            if (slot == 0 || slot > chunk.tracks.size()) {
                continue;
            }
            const AccurateRipChunk::Entry& e = chunk.tracks[slot - 1];
            // A silent sector 450 sums to 0 at every shift: no evidence.
            if (e.confidence > 0 && e.frame450 != 0) {
                // Equal sums from different chunks add their confidences together.
                t.frame450s[e.frame450] += e.confidence;
            }
        }
        if (!t.frame450s.empty()) {
            tracks.push_back(std::move(t));
        }
    }
    // Fewer than kConfirmTracks tracks with known sums could never confirm an offset.
    if (tracks.size() < static_cast<std::size_t>(kConfirmTracks)) {
        result.outcome = OffsetSearchOutcome::TooFewTracks;
        return result;
    }

    // Runs the pump first so that an abort request can arrive, then reports whether an abort was
    // asked for.
    const auto stopped = [&] {
        if (pump) {
            pump();
        }
        return progress != nullptr && progress->abortRequested();
    };
    // The search reads a few sectors per track, the confirmation two whole tracks: give
    // each half of the bar.
    std::map<int, Candidate> candidates;
    std::vector<std::uint8_t> raw;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const SearchTrack& t = tracks[k];
        if (progress != nullptr) {
            // The search stage fills 0 to 49 percent. Example: with 4 tracks, the fourth (k = 3)
            // reports 50 * 3 / 4 = 37.
            progress->progress(OffsetSearchProgress::Stage::Searching, t.number,
                               static_cast<int>(50 * k / tracks.size()));
        }
        if (stopped()) {
            result.outcome = OffsetSearchOutcome::Aborted;
            return result;
        }
        const std::int32_t first = t.start + kFrame450 - kWindowBefore;
        const std::int32_t last = t.start + kFrame450 + kWindowAfter;
        // The window spans sector 450 minus kWindowBefore through plus kWindowAfter, inclusive, so
        // the read must return all of those sectors.
        if (!read(first, last, 0, raw) ||
            raw.size() < static_cast<std::size_t>(last - first + 1) * kSamplesPerSector * 4) {
            result.outcome =
                stopped() ? OffsetSearchOutcome::Aborted : OffsetSearchOutcome::ReadFailed;
            return result;
        }
        // The window of shift s starts at sample `base + s` of the raw data; each step
        // to the next shift updates the weighted sum from the plain one.
        const std::size_t base = static_cast<std::size_t>(kWindowBefore) * kSamplesPerSector;
        // `base` is sector 450 at shift 0, so the first window, at shift -kOffsetSearchRange,
        // starts that many samples earlier; kWindowBefore keeps this non-negative.
        std::size_t from = base - kOffsetSearchRange;
        std::uint32_t weighted = Frame450Checksum(raw.data() + from * 4);
        std::uint32_t plain = 0;
        for (std::size_t j = 0; j < kSamplesPerSector; ++j) {
            plain += Word(raw.data(), from + j);
        }
        for (int s = -kOffsetSearchRange; s <= kOffsetSearchRange; ++s) {
            if (const auto hit = t.frame450s.find(weighted); hit != t.frame450s.end()) {
                Candidate& c = candidates[s];
                if (c.tracks.empty() || c.tracks.back() != k) {
                    c.tracks.push_back(k);
                    c.confidence += hit->second;
                }
            }
            const std::uint32_t leaving = Word(raw.data(), from);
            const std::uint32_t entering = Word(raw.data(), from + kSamplesPerSector);
            // The window moves one sample. Subtracting the plain sum lowers every weight by one,
            // which drops the leaving sample to weight 0, and the entering sample takes the top
            // weight, kSamplesPerSector. All arithmetic wraps modulo 2^32.
            weighted = weighted - plain + static_cast<std::uint32_t>(kSamplesPerSector) * entering;
            plain = plain - leaving + entering;
            ++from;
        }
    }
    if (candidates.empty()) {
        result.outcome = OffsetSearchOutcome::NoMatch;
        return result;
    }

    // Most tracks first, then the most submissions, then the smaller shift.
    std::vector<std::pair<int, Candidate>> ranked(candidates.begin(), candidates.end());
    // candidates is ordered by ascending shift and the sort is stable, so a tie on |shift| keeps
    // the negative shift first: -3 ranks before +3.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second.tracks.size() != b.second.tracks.size()) {
            return a.second.tracks.size() > b.second.tracks.size();
        }
        if (a.second.confidence != b.second.confidence) {
            return a.second.confidence > b.second.confidence;
        }
        return std::abs(a.first) < std::abs(b.first);
    });
    // If no candidate is confirmed, the best-ranked shift is still reported, with TooFewMatches.
    result.outcome = OffsetSearchOutcome::TooFewMatches;
    result.offset = ranked.front().first;
    result.tracksMatched = static_cast<int>(ranked.front().second.tracks.size());

    for (const auto& [offset, candidate] : ranked) {
        // The ranking puts track counts in descending order, so once one candidate is short of
        // tracks, all later ones are too.
        if (candidate.tracks.size() < static_cast<std::size_t>(kConfirmTracks)) {
            break;
        }
        int confirmed = 0;
        int lowest = 0;
        // The candidate's tracks are tried in search order until two confirm. A track that does
        // not confirm uses a read but does not end the try.
        for (const std::size_t k : candidate.tracks) {
            if (confirmed == kConfirmTracks) {
                break;
            }
            const SearchTrack& t = tracks[k];
            if (progress != nullptr) {
                progress->progress(OffsetSearchProgress::Stage::Confirming, t.number,
                                   50 + 25 * confirmed);
            }
            if (stopped()) {
                result.outcome = OffsetSearchOutcome::Aborted;
                return result;
            }
            // The last sector is inclusive, hence end - 1, and the read is shifted by the
            // candidate offset.
            if (!read(t.start, t.end - 1, offset, raw)) {
                result.outcome =
                    stopped() ? OffsetSearchOutcome::Aborted : OffsetSearchOutcome::ReadFailed;
                return result;
            }
            const std::uint64_t samples =
                static_cast<std::uint64_t>(t.end - t.start) * kSamplesPerSector;
            // A short or long read cannot be summed over the track's length, so the track is
            // skipped rather than failed.
            if (raw.size() != samples * 4) {
                continue;
            }
            // The first and last flags come from the track's place among the audio tracks, not
            // from its slot.
            AccurateRipSum sum(samples, t.index == 1, t.index == audio.size());
            sum.add(raw.data(), samples);
            const ArTrackResult r = EvaluateAccurateRip(
                lookup.chunks, AccurateRipSlot(toc, t.index), sum.v1(), sum.v2());
            if (r.result == ArResult::Accurate) {
                // Reports the weakest of the confirmed tracks' confidences.
                lowest = confirmed == 0 ? r.confidence : std::min(lowest, r.confidence);
                ++confirmed;
            }
        }
        if (confirmed >= kConfirmTracks) {
            result.outcome = OffsetSearchOutcome::Found;
            result.offset = offset;
            result.tracksMatched = static_cast<int>(candidate.tracks.size());
            result.tracksConfirmed = confirmed;
            result.confidence = lowest;
            break;
        }
    }
    // Reached after a finished search whether or not an offset was confirmed; early returns send
    // no final progress.
    if (progress != nullptr) {
        progress->progress(OffsetSearchProgress::Stage::Confirming, 0, 100);
    }
    return result;
}

// Values outside the enum give "unknown".
const char* OffsetSearchOutcomeName(OffsetSearchOutcome outcome) {
    switch (outcome) {
        case OffsetSearchOutcome::Found:
            return "found";
        case OffsetSearchOutcome::NotInDatabase:
            return "not_in_database";
        case OffsetSearchOutcome::DatabaseUnavailable:
            return "unavailable";
        case OffsetSearchOutcome::TooFewTracks:
            return "too_few_tracks";
        case OffsetSearchOutcome::NoMatch:
            return "no_match";
        case OffsetSearchOutcome::TooFewMatches:
            return "too_few_matches";
        case OffsetSearchOutcome::ReadFailed:
            return "read_failed";
        case OffsetSearchOutcome::Aborted:
            return "aborted";
    }
    return "unknown";
}

}  // namespace ps
