#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/disc_toc.h"

namespace ps {

// The disc's id in the CUETools database: SHA-1 over the audio tracks' offsets relative
// to track 1, in the MusicBrainz flavour of Base64.
std::string CtdbTocId(const DiscToc& toc);
// The lookup's `toc` value: LBA starts, data tracks marked with '-', then the lead-out.
std::string CtdbTocText(const DiscToc& toc);
std::string CtdbLookupUrl(std::string_view server, const DiscToc& toc);

// The samples at each end of the disc that its checksums leave out.
inline constexpr std::uint64_t kCtdbExcludedSamples = 10 * 588;

// One rip the database knows.
struct CtdbEntry {
    std::uint32_t crc32 = 0;
    int confidence = 0;
    std::vector<std::uint32_t> trackCrcs;
};

// The entries of a lookup's XML reply (none when the disc is unknown), or nothing when the
// reply is not a well-formed answer.
std::optional<std::vector<CtdbEntry>> ParseCtdbReply(std::string_view xml);

enum class CtdbResult { Accurate, Differs, NotInDatabase, Unavailable };

struct CtdbVerdict {
    CtdbResult result = CtdbResult::Unavailable;
    int confidence = 0;  // of the matching entries
    int total = 0;       // of every entry
};

// The whole disc against every entry's disc CRC.
CtdbVerdict EvaluateCtdbDisc(const std::vector<CtdbEntry>& entries, std::uint32_t crc);
// The `index`-th audio track (1-based) against the entries' track CRCs.
CtdbVerdict EvaluateCtdbTrack(const std::vector<CtdbEntry>& entries, std::size_t index,
                              std::uint32_t crc);

// "accurate", "differs", "not_in_database", "unavailable"
std::string_view CtdbResultName(CtdbResult result);

}  // namespace ps
