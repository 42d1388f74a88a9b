/*
 * Converts Shift-JIS bytes to UTF-8 in one pass: NULs are dropped, ASCII and half-width katakana
 * map by arithmetic, and any other byte is taken as the lead of a pair whose leadIndex row and
 * trailIndex column select a kDoubleByte entry.
 */
#include "text/shift_jis.h"

namespace ps {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// 0x81..0x9F give rows 0..30 and 0xE0..0xFC rows 31..59, the 60 rows of kLeadCount.
int leadIndex(unsigned char b) {
    if (b >= 0x81 && b <= 0x9F) {
        return b - 0x81;
    }
    if (b >= 0xE0 && b <= 0xFC) {
        return b - 0xE0 + 0x1F;
    }
    return -1;
}

// 0x40..0x7E give columns 0..62 and 0x80..0xFC columns 63..187, the 188 of kTrailCount; 0x7F is no
// trail byte.
int trailIndex(unsigned char b) {
    if (b >= 0x40 && b <= 0x7E) {
        return b - 0x40;
    }
    if (b >= 0x80 && b <= 0xFC) {
        return b - 0x80 + 0x3F;
    }
    return -1;
}

}  // namespace

std::string shiftJisToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            continue;
        }
        if (b < 0x80) {
            appendUtf8(out, b);
            continue;
        }
        if (b >= 0xA1 && b <= 0xDF) {
            appendUtf8(out, 0xFF61 + (b - 0xA1));  // half-width katakana
            continue;
        }
        const int lead = leadIndex(b);
        const int trail =
            i + 1 < bytes.size() ? trailIndex(static_cast<unsigned char>(bytes[i + 1])) : -1;
        // Only the lead is consumed, so a byte that failed as a trail is read again on the next
        // turn as a character of its own.
        if (lead < 0 || trail < 0) {
            appendUtf8(out, kReplacement);
            continue;
        }
        ++i;
        const std::uint16_t c = shift_jis_detail::kDoubleByte[static_cast<std::size_t>(lead) *
                                                                  shift_jis_detail::kTrailCount +
                                                              static_cast<std::size_t>(trail)];
        appendUtf8(out, c != 0 ? c : kReplacement);
    }
    return out;
}

}  // namespace ps
