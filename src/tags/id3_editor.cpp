/*
 * Prepares the values the ID3 editor shows and stores what it returns. OpenId3Editor copies the
 * tag fields and settings into an Id3EditorValues, and AcceptId3Editor copies them back. Both pass
 * through LimitId3EditorValues, so the stored texts never exceed their limits. The sorted genre
 * list is built once from GenreTable and searched by exact text.
 */
#include "tags/id3_editor.h"

#include <algorithm>

#include "settings/settings.h"
#include "text/utf8.h"

namespace ps {

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letters compare without regard to ASCII case. When one string runs out first, the shorter sorts
// first, so "Pop" precedes "Pop-Folk" and the empty name precedes all others; strings of equal
// length that match apart from case fall back to byte order.
bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return LowerAscii(x) == LowerAscii(y);
    });
    if (mismatch.first == a.end() || mismatch.second == b.end()) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    // Non-ASCII bytes compare as unsigned values, so they sort after all ASCII bytes.
    const auto x = static_cast<unsigned char>(LowerAscii(*mismatch.first));
    const auto y = static_cast<unsigned char>(LowerAscii(*mismatch.second));
    return x < y;
}

std::string Cut(const std::string& text, std::size_t limit) {
    return std::string(firstCharacters(text, limit));
}

}  // namespace

const std::vector<std::string>& SortedGenreNames() {
    // The list is built on the first call and kept for the program's life, so later calls return
    // the same vector.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list(GenreTable().begin(), GenreTable().end());
        std::stable_sort(list.begin(), list.end(), CaseInsensitiveLess);
        return list;
    }();
    return names;
}

int SortedGenreIndex(const std::string& genre) {
    const auto& names = SortedGenreNames();
    // The match is exact and case-sensitive, unlike the sort order.
    const auto found = std::find(names.begin(), names.end(), genre);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

Id3EditorValues OpenId3Editor(TagFields& fields, Settings& settings, const WmaAttributes& wma) {
    const int genre = fields.track.genre;
    // Opening has a side effect: an out-of-range genre other than kNoGenre is reset in both the
    // fields and the settings.
    if (genre >= kGenreCount && genre != kNoGenre) {
        fields.track.genre = kDefaultGenre;
        settings.ID3Genre = kDefaultGenre;
    }
    Id3EditorValues values;
    values.title = fields.editorTitle;
    values.artist = fields.track.artist;
    values.album = fields.track.album;
    values.year = fields.track.year;
    values.comment = fields.track.comment;
    values.albumArtist = fields.albumArtist;
    values.discNumber = fields.discNumber;
    values.discCount = fields.discCount;
    values.appendChecksum = settings.ID3AppendChecksum;
    values.genre = std::string(GenreName(fields.track.genre));
    values.wma = wma;
    // Over-long stored texts appear cut in the editor, while the fields themselves stay whole
    // until the values are accepted.
    LimitId3EditorValues(values);
    return values;
}

void LimitId3EditorValues(Id3EditorValues& values) {
    values.title = Cut(values.title, kTagTextLimit);
    values.artist = Cut(values.artist, kTagTextLimit);
    values.album = Cut(values.album, kTagTextLimit);
    values.comment = Cut(values.comment, kTagTextLimit);
    values.albumArtist = Cut(values.albumArtist, kTagTextLimit);
    values.year = Cut(values.year, kId3YearLimit);
    values.discNumber = std::clamp(values.discNumber, 0, kDiscNumberLimit);
    values.discCount = std::clamp(values.discCount, 0, kDiscNumberLimit);
    values.wma.description = Cut(values.wma.description, kWmaTextLimit);
    values.wma.copyright = Cut(values.wma.copyright, kWmaTextLimit);
    values.wma.coverUrl = Cut(values.wma.coverUrl, kWmaTextLimit);
    values.wma.promotionUrl = Cut(values.wma.promotionUrl, kWmaTextLimit);
}

void AcceptId3Editor(const Id3EditorValues& entered, TagFields& fields, Settings& settings,
                     WmaAttributes& wma) {
    // The function works on a copy so the caller's values stay as entered.
    Id3EditorValues values = entered;
    LimitId3EditorValues(values);
    fields.editorTitle = values.title;
    fields.track.artist = values.artist;
    fields.track.album = values.album;
    fields.track.year = values.year;
    fields.track.comment = values.comment;
    fields.albumArtist = values.albumArtist;
    fields.discNumber = values.discNumber;
    fields.discCount = values.discCount;
    settings.ID3Year = values.year;
    settings.ID3Comment = values.comment;
    settings.ID3AppendChecksum = values.appendChecksum;
    // Empty is checked before GenreNumber, so the empty selection gives kNoGenre rather than the
    // index of the table's empty entry.
    if (values.genre.empty()) {
        fields.track.genre = kNoGenre;
    } else if (const int number = GenreNumber(values.genre); number >= 0) {
        fields.track.genre = static_cast<std::uint8_t>(number);
    }
    // The settings always mirror the resulting genre, including one left unchanged.
    settings.ID3Genre = fields.track.genre;
    wma = values.wma;
}

}  // namespace ps
