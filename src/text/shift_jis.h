#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ps {

// MS-JIS (Microsoft's Shift-JIS, code page 932) as UTF-8, as CD-Text of character code
// 0x80 holds Japanese: one byte for ASCII and half-width katakana, two for the rest.
// A byte or pair without a character becomes U+FFFD; NUL bytes are dropped.
std::string shiftJisToUtf8(std::string_view bytes);

namespace shift_jis_detail {

// Lead bytes 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC; 0 where the
// pair has no character.
inline constexpr std::size_t kLeadCount = 60;
inline constexpr std::size_t kTrailCount = 188;
extern const std::array<std::uint16_t, kLeadCount * kTrailCount> kDoubleByte;

}  // namespace shift_jis_detail

}  // namespace ps
