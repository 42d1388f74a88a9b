/*
 * Checks, converts and cuts UTF-8 text with utf8SequenceLength as the one validator: the functions
 * that walk a text step by the lengths it returns, and those that go on past a bad byte move one
 * byte at a time, so all of them agree on what is well-formed.
 */
#include "text/utf8.h"

namespace ps {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Writes one or two bytes, enough for code points below U+0800; its only caller passes single
// bytes.
void appendCodePoint(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char c = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        // C0 and C1 would start overlong two-byte forms and F5 and up code points beyond U+10FFFF;
        // a lone continuation byte also ends here.
        return 0;
    }
    // The size test comes first so that byte(1) and the later bytes exist; only the second byte
    // has a narrowed range, so E0 80 80 (an overlong U+0000) fails here while E0 A0 80 passes.
    if (text.size() - at < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        appendCodePoint(out, c);
    }
    return out;
}

std::string utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8SequenceLength(utf8, at);
        const auto c = static_cast<unsigned char>(utf8[at]);
        if (length == 1) {
            out += static_cast<char>(c);
        } else if (length == 2 && c <= 0xC3) {
            // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9; leads up to C3 cover U+0080..U+00FF.
            out += static_cast<char>(((c & 0x1F) << 6) |
                                     (static_cast<unsigned char>(utf8[at + 1]) & 0x3F));
        } else {
            out += '?';
        }
        // A bad byte yields one "?" and moves one byte on; a longer character yields one "?" for
        // all its bytes.
        at += length == 0 ? 1 : length;
    }
    return out;
}

bool fitsLatin1(std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8SequenceLength(utf8, at);
        if (length == 0 || length > 2 ||
            (length == 2 && static_cast<unsigned char>(utf8[at]) > 0xC3)) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string utf8OrLatin1(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : latin1ToUtf8(text);
}

std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    // Back over continuation bytes to the start of the sequence the cut falls into; a
    // sequence that ends exactly at the cut is kept.
    std::size_t start = end;
    while (start > 0 && isContinuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    // With text 61 C3 A9 and maxBytes 2, start backs to 1, whose sequence is 2 bytes while only 1
    // fits, so the result is "a"; a byte that starts no valid sequence gives length 0 and the cut
    // stays where it is.
    if (start < end && utf8SequenceLength(text, start) > end - start) {
        end = start;
    }
    return text.substr(0, end);
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        const std::size_t length = utf8SequenceLength(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

std::string replaceControlCharacters(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8SequenceLength(utf8, at);
        const auto c = static_cast<unsigned char>(utf8[at]);
        // C1 controls U+0080..U+009F are encoded C2 80..C2 9F; the c < 0x20 test only meets single
        // bytes, as every multi-byte lead is C2 or above.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[at + 1]) < 0xA0;
        if (length == 0 || c1 || c < 0x20 || c == 0x7F) {
            out += replacement;
        } else {
            out.append(utf8, at, length);
        }
        at += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace ps
