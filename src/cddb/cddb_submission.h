#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cddb/cddb_client.h"

namespace ps {

// The revision number last read or submitted for a disc, program-wide.
struct CddbRevisionPair {
    int revision = -1;
    std::uint32_t discId = 0;
};

// The revision a submission of `discId` writes; the pair takes it (the caller puts
// `previous` back when the submission fails).
struct SubmissionRevision {
    int revision = 0;
    int previous = -1;
};
SubmissionRevision takeSubmissionRevision(CddbRevisionPair& pair, std::uint32_t discId);

struct CddbSubmission {
    CddbDisc disc;
    int revision = 0;
    std::string artist;
    std::string album;
    std::string category;             // lower-case CDDB category
    std::string email;                // as typed
    std::vector<std::string> titles;  // track 1..N: the title, or "artist / title"
    std::string extendedDisc;
    std::vector<std::string> extendedTracks;
    // Texts are UTF-8. Level 6 sends them so; below it the entry is ISO-8859-1.
    int protocolLevel = kCddbProtocolLevel;
};

inline constexpr std::size_t kSubmissionLimit = 50'000;

// Whether every text of the entry can be sent at its protocol level: always at level 6,
// below it only when ISO-8859-1 holds every character. An entry that does not fit is
// refused rather than sent with characters lost.
bool cddbSubmissionFitsLevel(const CddbSubmission& submission);

// Appends "KEY=value" lines of at most 79 characters each; line breaks in the value
// become "\n", never split across two lines, and carriage returns are dropped.
void appendSubmissionValue(std::string& text, std::string_view key, std::string_view value);

// The xmcd entry; none when it would be longer than kSubmissionLimit bytes or does not
// fit its protocol level.
std::optional<std::string> cddbSubmissionText(const CddbSubmission& submission);
// The six head strings of the request (the character set among them).
std::array<std::string, 6> cddbSubmissionHeads(const CddbSubmission& submission,
                                               std::size_t textLength);

// The categories of the CDDB database, as the protocol names them.
const std::vector<const char*>& cddbCategoryNames();
// Whether `name`, in any case, is one of them.
bool isCddbCategory(std::string_view name);

// Exactly one "@" and no space.
bool validCddbEmail(std::string_view email);

// The retrieved data, which becomes the undo store once applied.
struct CddbRetrieved {
    std::string artist;
    std::string album;
    std::array<std::string, CddbEntry::kMaxTitles> titles;  // by track number minus 1
    bool replacementTold = false;  // charactersReplaced was given for these names
};
CddbRetrieved retrievedFrom(const CddbEntry& entry);

// What the main window shows: artist, album and the rows' names in list order.
struct CddbShownNames {
    std::string artist;
    std::string album;
    std::vector<int> trackAtPosition;  // track number of each row
    std::vector<std::string> names;    // the row's name
};

struct CddbSwapResult {
    bool charactersReplaced = false;
    // The submission grid's titles of tracks 1..N, as the server wrote them.
    std::vector<std::string> gridTitles;
};

// Applies the retrieved data and keeps what it replaced, so a second call undoes the
// first and a third applies again.
CddbSwapResult swapCddbData(CddbRetrieved& store, CddbShownNames& shown, int trackCount);

}  // namespace ps
