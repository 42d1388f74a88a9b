#include "cddb/cddb_submission.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cddb/cdplayer_ini.h"
#include "cddb/disc_id.h"

namespace ps {

SubmissionRevision takeSubmissionRevision(CddbRevisionPair& pair, std::uint32_t discId) {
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
    for (char c : value) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            if (line.size() > kLineLimit - 2) {
                endLine();
            }
            line += "\\n";
            continue;
        }
        if (line.size() == kLineLimit) {
            endLine();
        }
        line += c;
    }
    text += line + "\n";
}

std::optional<std::string> cddbSubmissionText(const CddbSubmission& s) {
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
    if (text.size() > kSubmissionLimit) {
        return std::nullopt;
    }
    return text;
}

std::array<std::string, 5> cddbSubmissionHeads(const CddbSubmission& s, std::size_t textLength) {
    return {"Category: " + s.category, "Discid: " + cddbDiscIdProtocolText(s.disc.discId),
            "User-Email: " + s.email, "Submit-Mode: submit",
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
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return std::any_of(cddbCategoryNames().begin(), cddbCategoryNames().end(),
                       [&](const char* known) { return lower == known; });
}

CddbSwapResult swapCddbData(CddbRetrieved& store, CddbShownNames& shown, int trackCount) {
    CddbSwapResult result;
    const int n = std::clamp(trackCount, 0, static_cast<int>(CddbEntry::kMaxTitles));
    for (int i = 0; i < n; ++i) {
        std::string& title = store.titles[static_cast<std::size_t>(i)];
        result.gridTitles.push_back(title);
        const std::string replaced = replaceFileNameCharacters(title);
        result.charactersReplaced |= replaced != title;
        title = replaced;
    }
    for (std::size_t p = 0; p < shown.names.size() && p < shown.trackAtPosition.size(); ++p) {
        const int track = shown.trackAtPosition[p];
        if (track >= 1 && track <= n) {
            std::swap(shown.names[p], store.titles[static_cast<std::size_t>(track - 1)]);
        }
    }
    const std::string artist = replaceFileNameCharacters(store.artist);
    result.charactersReplaced |= artist != store.artist;
    store.artist = artist;
    std::swap(shown.artist, store.artist);
    std::swap(shown.album, store.album);
    return result;
}

}  // namespace ps
