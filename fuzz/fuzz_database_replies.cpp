// What the verification databases answer: an AccurateRip reply file for a disc chosen by
// the first byte, and the XML of a CUETools database look-up.
#include <string>

#include "fuzz_support.h"
#include "verify/accuraterip.h"
#include "verify/ctdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = ps::fuzz::asText(data, size);
    ps::AccurateRipId id;
    id.audioTracks = size > 0 ? data[0] % 100 : 0;
    id.id1 = size > 4 ? static_cast<std::uint32_t>(data[1]) | (std::uint32_t{data[2]} << 8) |
                            (std::uint32_t{data[3]} << 16) | (std::uint32_t{data[4]} << 24)
                      : 0;
    if (const auto chunks = ps::ParseAccurateRipReply(bytes, id)) {
        for (std::size_t slot = 0; slot <= static_cast<std::size_t>(id.audioTracks) + 1; ++slot) {
            ps::EvaluateAccurateRip(*chunks, slot, 1, 2);
        }
    }
    if (const auto entries = ps::ParseCtdbReply(bytes)) {
        ps::EvaluateCtdbDisc(*entries, 1);
        ps::EvaluateCtdbTrack(*entries, 1, 1);
    }
    return 0;
}
