#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ps {

// One disc's data as read from a CDDB entry. Texts are ISO-8859-1 bytes, as the
// protocol sends them.
struct CddbEntry {
    static constexpr std::size_t kMaxTitles = 100;
    static constexpr std::size_t kTitleLimit = 99;
    static constexpr std::size_t kArtistLimit = 100;  // reached through DTITLE
    static constexpr std::size_t kAlbumLimit = 255;
    static constexpr std::size_t kExtendedLimit = 16384;  // per text, against endless lines

    std::string category;
    std::string discId;  // the 8 hexadecimal digits it was read under
    int revision = -1;   // -1: the entry named none
    std::string artist;
    std::string album;
    std::array<std::string, kMaxTitles> titles;  // by track number minus 1
    std::string extendedDisc;
    std::array<std::string, kMaxTitles> extendedTracks;
};

// The lines of an entry, one at a time, into a CddbEntry.
class CddbEntryReader {
  public:
    // A fresh entry for a disc of `trackCount` tracks, read under category and id.
    void start(int trackCount, std::string category, std::string discId);
    // Takes one line (without its line end). Returns true when the line ended the entry.
    bool line(std::string_view text);
    const CddbEntry& entry() const { return entry_; }
    CddbEntry& entry() { return entry_; }
    // True once the last track's title line has been read.
    bool lastTitleSeen() const { return lastTitleSeen_; }

  private:
    void dtitle(std::string_view value);
    CddbEntry entry_;
    int trackCount_ = 0;
    bool dtitleSeen_ = false;
    bool slash_ = false;
    bool lastTitleSeen_ = false;
};

// Appends an extended-data value, decoding \n, \r, \t and a backslash before any other
// character, to `target`, up to the entry's limit.
void appendExtendedValue(std::string& target, std::string_view value);

// The protocol's ISO-8859-1 as UTF-8 for the window and the terminal; control characters
// other than line feed and tab become spaces.
std::string cddbTextToUtf8(std::string_view latin1);

}  // namespace ps
