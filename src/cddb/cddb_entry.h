#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ps {

// One disc's data as read from a CDDB entry. Texts are UTF-8, decoded as the server's
// lines arrive (cddbServerText).
struct CddbEntry {
    static constexpr std::size_t kMaxTitles = 100;
    static constexpr std::size_t kTitleLimit = 99;
    static constexpr std::size_t kArtistLimit = 100;  // reached through DTITLE
    static constexpr std::size_t kAlbumLimit = 255;
    static constexpr std::size_t kExtendedLimit = 16384;  // per text, against endless lines
    static constexpr std::size_t kTextLimit = 262144;     // of `text`

    std::string category;
    std::string discId;  // the 8 hexadecimal digits it was read under
    int revision = -1;   // -1: the entry named none
    std::string artist;
    std::string album;
    std::array<std::string, kMaxTitles> titles;  // by track number minus 1
    std::string extendedDisc;
    std::array<std::string, kMaxTitles> extendedTracks;
    // The lines as read, from the server's "210" line to the ".", each ended by a line
    // feed, so the entry can be kept for a later run; empty when longer than kTextLimit.
    std::string text;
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
    bool textTooLong_ = false;
};

// Appends an extended-data value, decoding \n, \r, \t and a backslash before any other
// character, to `target`, up to the entry's limit.
void appendExtendedValue(std::string& target, std::string_view value);

// A line of the server as UTF-8: at protocol level 6 and above the server sends UTF-8 (a
// line that is not well-formed is taken as ISO-8859-1, as some old entries hold it),
// below that ISO-8859-1.
std::string cddbServerText(std::string_view line, int protocolLevel);

// A server text for the window and the terminal: control characters other than line
// feed and tab become spaces. A text that is not UTF-8 is taken as ISO-8859-1.
std::string cddbTextToUtf8(std::string_view text);

}  // namespace ps
