#include "cddb/cddb_entry.h"

#include <algorithm>
#include <cctype>

namespace ps {
namespace {

// The number of "KEYn=": -1 when it is not a small number.
int keyNumber(std::string_view afterKey, std::string_view& value) {
    const auto equals = afterKey.find('=');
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

void appendLimited(std::string& target, std::string_view value, std::size_t limit) {
    if (target.size() < limit) {
        target.append(value.substr(0, limit - target.size()));
    }
}

}  // namespace

void appendExtendedValue(std::string& target, std::string_view value) {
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
}

std::string cddbTextToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x20 && c != '\n' && c != '\t') {
            out += ' ';
        } else if (c == 0x7f || (c >= 0x80 && c < 0xa0)) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

void CddbEntryReader::start(int trackCount, std::string category, std::string discId) {
    entry_ = CddbEntry{};
    entry_.category = std::move(category);
    entry_.discId = std::move(discId);
    trackCount_ = trackCount;
    dtitleSeen_ = slash_ = lastTitleSeen_ = false;
}

bool CddbEntryReader::line(std::string_view text) {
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
        if (n >= 0 && n < static_cast<int>(CddbEntry::kMaxTitles)) {
            appendLimited(entry_.titles[static_cast<std::size_t>(n)], value,
                          CddbEntry::kTitleLimit);
            if (n == trackCount_ - 1) {
                lastTitleSeen_ = true;
            }
        }
    } else if (text.rfind("EXTT", 0) == 0) {
        const std::string_view looked = text.substr(0, 100);
        const int n = keyNumber(looked.substr(4), value);
        if (n >= 0 && n < trackCount_ && n < static_cast<int>(CddbEntry::kMaxTitles)) {
            appendExtendedValue(entry_.extendedTracks[static_cast<std::size_t>(n)], value);
        }
    } else if (text.rfind("EXTD=", 0) == 0) {
        appendExtendedValue(entry_.extendedDisc, text.substr(5, 95));
    }
    return false;
}

void CddbEntryReader::dtitle(std::string_view value) {
    if (!dtitleSeen_) {
        dtitleSeen_ = true;
        entry_.artist.clear();
        entry_.album.clear();
    }
    if (slash_) {
        appendLimited(entry_.album, value, CddbEntry::kAlbumLimit);
        return;
    }
    std::size_t i = 0;
    while (i < value.size() && value[i] != '/' && entry_.artist.size() < CddbEntry::kArtistLimit) {
        entry_.artist += value[i++];
    }
    if (!entry_.artist.empty() && entry_.artist.back() == ' ') {
        entry_.artist.pop_back();
    }
    if (i == value.size()) {
        return;  // ended within the artist part: a later line continues the artist
    }
    if (value[i] == '/') {
        ++i;
        if (i < value.size() && value[i] == ' ') {
            ++i;
        }
        slash_ = true;
        entry_.album.clear();
        appendLimited(entry_.album, value.substr(i), CddbEntry::kAlbumLimit);
    }
    if (entry_.album.empty()) {
        entry_.album = entry_.artist;
    }
}

}  // namespace ps
