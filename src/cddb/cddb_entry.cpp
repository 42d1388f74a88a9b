/*
 * Turns the lines of a CDDB entry into a CddbEntry and converts server text to UTF-8.
 * CddbEntryReader::start resets the entry and every flag and must come before each entry's lines.
 * line then keeps a copy of each line and routes DTITLE, TTITLE, EXTT, EXTD and the revision
 * comment to their fields, until a line starting with '.' ends the entry. A key that repeats
 * appends to what its earlier lines gave, each field under its own byte limit.
 */
#include "cddb/cddb_entry.h"

#include <algorithm>
#include <cctype>

#include "text/utf8.h"

namespace ps {
namespace {

// The number of "KEYn=": -1 when it is not a small number.
int keyNumber(std::string_view afterKey, std::string_view& value) {
    const auto equals = afterKey.find('=');
    // The digits must lie between the key and an '=' at most three places in: "12=Song" gives 12
    // and value "Song", while "=Song" or "1234=x" give -1, so n stays within 0..999.
    if (equals == std::string_view::npos || equals == 0 || equals > 3) {
        return -1;
    }
    int n = 0;
    for (char c : afterKey.substr(0, equals)) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    value = afterKey.substr(equals + 1);
    return n;
}

// Appends up to the limit in bytes, never ending inside a character.
void appendLimited(std::string& target, std::string_view value, std::size_t limit) {
    if (target.size() < limit) {
        target.append(cutUtf8(value, limit - target.size()));
    }
}

}  // namespace

void appendExtendedValue(std::string& target, std::string_view value) {
    // Copying stops once target reaches kExtendedLimit, so repeated lines cannot grow it further;
    // a backslash at the very end of value is dropped, and a backslash before any other character
    // gives that character.
    for (std::size_t i = 0; i < value.size() && target.size() < CddbEntry::kExtendedLimit; ++i) {
        char c = value[i];
        if (c == '\\') {
            if (++i == value.size()) {
                break;
            }
            c = value[i];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        target += c;
    }
    // Bytes were copied one at a time, so the limit can fall inside a multi-byte character;
    // cutting back keeps target from ending inside one.
    if (target.size() >= CddbEntry::kExtendedLimit) {
        target.resize(cutUtf8(target, CddbEntry::kExtendedLimit).size());
    }
}

std::string cddbServerText(std::string_view line, int protocolLevel) {
    return protocolLevel >= 6 ? utf8OrLatin1(line) : latin1ToUtf8(line);
}

std::string cddbTextToUtf8(std::string_view text) {
    std::string out;
    const std::string utf8 = utf8OrLatin1(text);
    out.reserve(utf8.size());
    // Line feeds and tabs stay; every other control character becomes a space.
    for (std::size_t start = 0; start <= utf8.size();) {
        const std::size_t end = std::min(utf8.find_first_of("\n\t", start), utf8.size());
        out += replaceControlCharacters(std::string_view(utf8).substr(start, end - start), ' ');
        if (end < utf8.size()) {
            out += utf8[end];
        }
        start = end + 1;
    }
    return out;
}

void CddbEntryReader::start(int trackCount, std::string category, std::string discId) {
    entry_ = CddbEntry{};
    entry_.category = std::move(category);
    entry_.discId = std::move(discId);
    trackCount_ = trackCount;
    dtitleSeen_ = slash_ = lastTitleSeen_ = textTooLong_ = false;
}

bool CddbEntryReader::line(std::string_view text) {
    // Once the copy has passed kTextLimit it stays empty for the rest of the entry, since only
    // start clears textTooLong_.
    if (!textTooLong_ && entry_.text.size() + text.size() < CddbEntry::kTextLimit) {
        entry_.text.append(text).push_back('\n');
    } else {
        textTooLong_ = true;
        entry_.text.clear();
    }
    if (!text.empty() && text.front() == '.') {
        return true;
    }
    std::string_view value;
    if (text.rfind("# Revision:", 0) == 0) {
        std::string_view number = text.substr(11);
        while (!number.empty() && number.front() == ' ') {
            number.remove_prefix(1);
        }
        int revision = 0;
        std::size_t digits = 0;
        // At most nine digits keep revision within int; "# Revision:  12" gives 12, and with no
        // digit the entry keeps its -1.
        while (digits < number.size() && digits < 9 && number[digits] >= '0' &&
               number[digits] <= '9') {
            revision = revision * 10 + (number[digits++] - '0');
        }
        if (digits > 0) {
            entry_.revision = revision;
        }
    } else if (text.rfind("DTITLE=", 0) == 0) {
        dtitle(text.substr(7));
    } else if (text.rfind("TTITLE", 0) == 0) {
        const int n = keyNumber(text.substr(6), value);
        // Repeated lines of one track number append to that title; the line for track number
        // trackCount_ minus 1 marks the last title as seen.
        if (n >= 0 && n < static_cast<int>(CddbEntry::kMaxTitles)) {
            appendLimited(entry_.titles[static_cast<std::size_t>(n)], value,
                          CddbEntry::kTitleLimit);
            if (n == trackCount_ - 1) {
                lastTitleSeen_ = true;
            }
        }
    } else if (text.rfind("EXTT", 0) == 0) {
        // Only the first 100 bytes of the line count, key included, as with EXTD's 5-byte key plus
        // 95 below; unlike TTITLE, the track number must also be below trackCount_.
        const std::string_view looked = cutUtf8(text, 100);
        const int n = keyNumber(looked.substr(4), value);
        if (n >= 0 && n < trackCount_ && n < static_cast<int>(CddbEntry::kMaxTitles)) {
            appendExtendedValue(entry_.extendedTracks[static_cast<std::size_t>(n)], value);
        }
    } else if (text.rfind("EXTD=", 0) == 0) {
        appendExtendedValue(entry_.extendedDisc, cutUtf8(text.substr(5), 95));
    }
    return false;
}

void CddbEntryReader::dtitle(std::string_view value) {
    // The first DTITLE line of an entry drops any artist and album; later lines continue them.
    if (!dtitleSeen_) {
        dtitleSeen_ = true;
        entry_.artist.clear();
        entry_.album.clear();
    }
    if (slash_) {
        appendLimited(entry_.album, value, CddbEntry::kAlbumLimit);
        return;
    }
    const std::size_t before = entry_.artist.size();
    appendLimited(entry_.artist, value.substr(0, value.find('/')), CddbEntry::kArtistLimit);
    // i counts the bytes actually appended, so it points at the '/' or at the first byte the
    // artist limit cut off; the trailing-space trim below does not move it.
    std::size_t i = entry_.artist.size() - before;
    if (!entry_.artist.empty() && entry_.artist.back() == ' ') {
        entry_.artist.pop_back();
    }
    if (i == value.size()) {
        return;  // ended within the artist part: a later line continues the artist
    }
    // For "Pink Floyd / The Wall" the artist part "Pink Floyd " is trimmed to "Pink Floyd", i is
    // 11 at the '/', steps past it and one space, and the album becomes "The Wall".
    if (value[i] == '/') {
        ++i;
        if (i < value.size() && value[i] == ' ') {
            ++i;
        }
        slash_ = true;
        entry_.album.clear();
        appendLimited(entry_.album, value.substr(i), CddbEntry::kAlbumLimit);
    }
    // Reached when the artist limit cut the value before any slash, or when nothing followed the
    // slash; a slash-free value that fit whole returned above, leaving album as it was.
    if (entry_.album.empty()) {
        entry_.album = entry_.artist;
    }
}

}  // namespace ps
