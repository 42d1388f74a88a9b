/*
 * Builds the xmcd text and request heads for a CDDB submission, checks category and e-mail, and
 * swaps retrieved names with those shown. cddbSubmissionText first refuses an entry its protocol
 * level cannot carry, then writes the comment header, the DISCID line and one key per field
 * through appendSubmissionValue, converting the whole text to ISO-8859-1 below level 6.
 * swapCddbData exchanges a CddbRetrieved store with the shown names, so alternate calls apply and
 * undo.
 */
#include "cddb/cddb_submission.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cddb/cdplayer_ini.h"
#include "cddb/disc_id.h"
#include "text/utf8.h"

namespace ps {

SubmissionRevision takeSubmissionRevision(CddbRevisionPair& pair, std::uint32_t discId) {
    // A pair kept for another disc does not count, so that disc's first submission writes revision
    // 0; a pair holding 3 for this disc gives previous 3 and revision 4, and keeps 4.
    if (pair.discId != discId) {
        pair.revision = -1;
    }
    SubmissionRevision result;
    result.previous = pair.revision;
    result.revision = pair.revision + 1;
    pair.revision = result.revision;
    return result;
}

void appendSubmissionValue(std::string& text, std::string_view key, std::string_view value) {
    constexpr std::size_t kLineLimit = 79;
    const std::string head = std::string(key) + "=";
    std::string line = head;
    const auto endLine = [&] {
        text += line + "\n";
        line = head;
    };
    for (std::size_t at = 0; at < value.size();) {
        const char c = value[at];
        if (c == '\r') {
            ++at;
            continue;
        }
        if (c == '\n') {
            // The two-character "\n" escape is never split: a line already past 77 characters is
            // ended first, so no line exceeds 79, "KEY=" included.
            if (line.size() > kLineLimit - 2) {
                endLine();
            }
            line += "\\n";
            ++at;
            continue;
        }
        // A character is never split across two lines: each line stays UTF-8 of its own.
        const std::size_t length = std::max<std::size_t>(utf8SequenceLength(value, at), 1);
        if (line.size() + length > kLineLimit) {
            endLine();
        }
        line.append(value.substr(at, length));
        at += length;
    }
    // The last line is always written, so an empty value still gives a bare "KEY=" line.
    text += line + "\n";
}

bool cddbSubmissionFitsLevel(const CddbSubmission& s) {
    if (s.protocolLevel >= 6) {
        return true;
    }
    bool fits = fitsLatin1(s.artist) && fitsLatin1(s.album) && fitsLatin1(s.extendedDisc);
    for (const auto& texts : {s.titles, s.extendedTracks}) {
        for (const std::string& text : texts) {
            fits = fits && fitsLatin1(text);
        }
    }
    return fits;
}

std::optional<std::string> cddbSubmissionText(const CddbSubmission& s) {
    if (!cddbSubmissionFitsLevel(s)) {
        return std::nullopt;
    }
    std::string text = "# xmcd\n";
    text += "# Copyright (C) the contributors to the CDDB database.\n";
    text += "#\n# Track frame offsets:\n";
    for (std::int32_t offset : s.disc.frameOffsets) {
        text += "#\t" + std::to_string(offset) + "\n";
    }
    text += "#\n# Disc length: " + std::to_string(s.disc.lengthSeconds) + " seconds\n#\n";
    text += "# Revision: " + std::to_string(s.revision) + "\n";
    text += "# Processed by: the gnudb server software, copyright its authors.\n";
    text += std::string("# Submitted via: ") + kCddbClientName + " " + kCddbClientVersion + "\n#\n";
    text += "DISCID=" + cddbDiscIdProtocolText(s.disc.discId) + "\n";
    appendSubmissionValue(text, "DTITLE", s.artist + " / " + s.album);
    // Each track from 0 to trackCount minus 1 gets a TTITLE and, below, an EXTT line, empty where
    // the vectors are shorter than the track count.
    for (int i = 0; i < s.disc.trackCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        appendSubmissionValue(text, "TTITLE" + std::to_string(i),
                              at < s.titles.size() ? s.titles[at] : "");
    }
    appendSubmissionValue(text, "EXTD", s.extendedDisc);
    for (int i = 0; i < s.disc.trackCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        appendSubmissionValue(text, "EXTT" + std::to_string(i),
                              at < s.extendedTracks.size() ? s.extendedTracks[at] : "");
    }
    text += "PLAYORDER=\n";
    if (s.protocolLevel < 6) {
        text = utf8ToLatin1(text);  // it fits: checked above
    }
    // The limit is checked after the conversion, so it counts the bytes as sent.
    if (text.size() > kSubmissionLimit) {
        return std::nullopt;
    }
    return text;
}

// textLength goes into Content-Length as given, so the caller passes the size of the text it
// sends.
std::array<std::string, 6> cddbSubmissionHeads(const CddbSubmission& s, std::size_t textLength) {
    return {"Category: " + s.category,
            "Discid: " + cddbDiscIdProtocolText(s.disc.discId),
            "User-Email: " + s.email,
            "Submit-Mode: submit",
            std::string("Charset: ") + (s.protocolLevel >= 6 ? "UTF-8" : "ISO-8859-1"),
            "Content-Length: " + std::to_string(textLength)};
}

bool validCddbEmail(std::string_view email) {
    return std::count(email.begin(), email.end(), '@') == 1 &&
           email.find(' ') == std::string_view::npos;
}

CddbRetrieved retrievedFrom(const CddbEntry& entry) {
    CddbRetrieved retrieved;
    retrieved.artist = entry.artist;
    retrieved.album = entry.album;
    retrieved.titles = entry.titles;
    return retrieved;
}

const std::vector<const char*>& cddbCategoryNames() {
    static const std::vector<const char*> names = {"blues",  "classical", "country",   "data",
                                                   "folk",   "jazz",      "misc",      "newage",
                                                   "reggae", "rock",      "soundtrack"};
    return names;
}

bool isCddbCategory(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        // Only ASCII letters are lowered, and the result must equal a name exactly: "Rock" passes,
        // "rock " does not.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return std::any_of(cddbCategoryNames().begin(), cddbCategoryNames().end(),
                       [&](const char* known) { return lower == known; });
}

CddbSwapResult swapCddbData(CddbRetrieved& store, CddbShownNames& shown, int trackCount) {
    CddbSwapResult result;
    // A track count above kMaxTitles or below zero is clamped, so titles is never indexed out of
    // range.
    const int n = std::clamp(trackCount, 0, static_cast<int>(CddbEntry::kMaxTitles));
    for (int i = 0; i < n; ++i) {
        // The names stay as the server wrote them; a file named after one gets "-" for
        // the nine characters, which charactersReplaced tells.
        const std::string& title = store.titles[static_cast<std::size_t>(i)];
        // gridTitles and the replacement check read store before any swap, so they see what store
        // held when the call began.
        result.gridTitles.push_back(title);
        result.charactersReplaced |= replaceFileNameCharacters(title) != title;
    }
    for (std::size_t p = 0; p < shown.names.size() && p < shown.trackAtPosition.size(); ++p) {
        const int track = shown.trackAtPosition[p];
        // Rows whose track is outside 1..n keep their name; rows beyond the shorter of the two
        // vectors are not looked at.
        if (track >= 1 && track <= n) {
            std::swap(shown.names[p], store.titles[static_cast<std::size_t>(track - 1)]);
        }
    }
    result.charactersReplaced |= replaceFileNameCharacters(store.artist) != store.artist;
    // Told once: the names swapped back by an undo are the user's, and a redo brings the
    // same server names again.
    if (store.replacementTold) {
        result.charactersReplaced = false;
    }
    store.replacementTold = store.replacementTold || result.charactersReplaced;
    // After these swaps store holds what was shown before, which lets the next call undo this one.
    std::swap(shown.artist, store.artist);
    std::swap(shown.album, store.album);
    return result;
}

}  // namespace ps
