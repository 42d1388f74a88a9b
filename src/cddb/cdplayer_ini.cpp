/*
 * Keeps per-disc data in a profile file: artist, album, track names, a play order, an auto-query
 * marker and the last CDDB revision, each in the section named by the disc number. Every write
 * loads the file afresh from path_, serializes it before changing it and goes through
 * saveIfChanged, which needs a file system and leaves an unchanged file alone. The file is not
 * touched for disc number 0. read runs the auto-query check, then the play order, then the titles
 * in that order.
 */
#include "cddb/cdplayer_ini.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "cddb/cddb_submission.h"
#include "cddb/disc_id.h"
#include "settings/file_paths.h"
#include "settings/profile_file.h"
#include "settings/settings.h"

namespace ps {

namespace {

constexpr int kHighestTrack = 99;
constexpr std::string_view kArtistKey = "artist";
constexpr std::string_view kTitleKey = "title";
constexpr std::string_view kNumTracksKey = "numtracks";
constexpr std::string_view kOrderKey = "order";
constexpr std::string_view kCddbRevisionKey = "cddbrevision";

std::string trackKey(int track) {
    // Keys count from zero: track 1 is stored under "0".
    return std::to_string(track - 1);
}

std::optional<std::string> readValue(const ProfileFile& file, const std::string& section,
                                     std::string_view key) {
    // A stored value equal to kProfileMissing is taken as missing too.
    std::string value = file.readText(section, key, kProfileMissing);
    if (value == kProfileMissing) {
        return std::nullopt;
    }
    return value;
}

// A token of digits only, as a number; nullopt for anything else. Numbers far beyond any
// track number stop counting early so that a long run of digits cannot overflow.
std::optional<int> orderToken(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Capping at 10000 keeps value*10 far inside int; any capped number lies beyond track 99
        // and is skipped later. "007" gives 7, "12a" and "" give none.
        value = std::min(value * 10 + (c - '0'), 10000);
    }
    return value;
}

}  // namespace

std::string replaceFileNameCharacters(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
            c = '-';
        }
    }
    return out;
}

std::string playOrderText(const std::vector<int>& listOrder) {
    std::string text;
    for (const int track : listOrder) {
        // Tracks are written 0-based, each with a trailing space: {3, 1, 2} gives "2 0 1 ".
        // Writing stops at the first entry that does not fit, so the value never ends inside a
        // number.
        const std::string entry = std::to_string(track - 1) + " ";
        if (text.size() + entry.size() > kProfileValueMax) {
            break;
        }
        text += entry;
    }
    return text;
}

std::vector<int> parsePlayOrder(std::string_view order, int firstTrack, int lastTrack) {
    const int first = std::max(firstTrack, 1);
    const int last = std::min(lastTrack, kHighestTrack);
    std::vector<int> result;
    if (last < first) {
        return result;
    }
    // count is how many tracks the result holds; each track of first..last appears in it exactly
    // once.
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    // A value cut at the length limit may end in part of a number.
    if (order.size() >= kProfileValueMax && order.back() != ' ') {
        const std::size_t lastSpace = order.rfind(' ');
        order =
            lastSpace == std::string_view::npos ? std::string_view() : order.substr(0, lastSpace);
    }
    std::array<bool, kHighestTrack + 1> placed{};
    // Empty tokens from doubled spaces, non-numbers, tracks outside first..last and repeats are
    // skipped. With first 1, last 4 and "2 0 2 9 ", this takes tracks 3 and 1, the loop below adds
    // 2 and 4, giving 3 1 2 4.
    while (!order.empty() && result.size() < count) {
        const std::size_t space = order.find(' ');
        const std::string_view token = order.substr(0, space);
        order = space == std::string_view::npos ? std::string_view() : order.substr(space + 1);
        const std::optional<int> k = orderToken(token);
        if (!k) {
            continue;
        }
        const int track = *k + 1;
        if (track < first || track > last || placed[track]) {
            continue;
        }
        placed[track] = true;
        result.push_back(track);
    }
    for (int track = first; track <= last; ++track) {
        if (!placed[track]) {
            result.push_back(track);
        }
    }
    return result;
}

bool cdplayerStoreEnabled(const Settings& settings, std::uint32_t discNumber) {
    return settings.StoreInCdplayer_ini && discNumber != 0;
}

CdplayerIni CdplayerIni::inProgramDirectory(const std::string& programDirectory,
                                            FileSystem* fileSystem) {
    return CdplayerIni(pathInDirectory(programDirectory, std::string(kCdplayerIniName)),
                       fileSystem);
}

bool CdplayerIni::writeThrough(std::string_view section, std::string_view key,
                               std::string_view value) const {
    // A fresh ProfileFile from path_ on each call, so only this one key changes against what the
    // file holds now.
    ProfileFile file(path_);
    const std::string before = file.serialize();
    // Fails when writeText fails or when there is no file system to save through.
    return file.writeText(section, key, value) && saveIfChanged(file, before);
}

bool CdplayerIni::saveIfChanged(const ProfileFile& file, const std::string& before) const {
    if (fileSystem_ == nullptr) {
        // Without a file system nothing can be saved, and false is returned even when nothing
        // changed.
        return false;
    }
    // Nothing to write: the file is left alone, so a run that changes nothing cannot put
    // back what it read over an entry another run stored meanwhile.
    return file.serialize() == before || file.save(*fileSystem_);
}

bool CdplayerIni::store(std::uint32_t discNumber, const CdplayerEntry& entry) const {
    return storeEntry(discNumber, entry, false);
}

bool CdplayerIni::storeUnlessKnown(std::uint32_t discNumber, const CdplayerEntry& entry) const {
    return storeEntry(discNumber, entry, true);
}

bool CdplayerIni::storeEntry(std::uint32_t discNumber, const CdplayerEntry& entry,
                             bool unlessKnown) const {
    if (discNumber == 0) {
        return false;
    }
    const std::string section = cdPlayerDiscNumberText(discNumber);
    ProfileFile file(path_);
    // storeUnlessKnown keeps a disc whose section already has an artist key, and reports success
    // without writing.
    if (unlessKnown && readValue(file, section, kArtistKey).has_value()) {
        return true;
    }
    const std::string before = file.serialize();
    file.writeText(section, kArtistKey, entry.artist);
    file.writeText(section, kTitleKey, entry.album);
    // numtracks is lastTrack minus firstTrack plus 1 as given, not clamped to 1..99 as the loops
    // below are.
    file.writeText(section, kNumTracksKey, std::to_string(entry.lastTrack - entry.firstTrack + 1));
    const int first = std::max(entry.firstTrack, 1);
    const int last = std::min(entry.lastTrack, kHighestTrack);
    std::vector<int> listOrder;
    // The order follows the rows as listed; rows for tracks outside first..last are left out.
    for (const CdplayerTrack& row : entry.rows) {
        if (row.track >= first && row.track <= last) {
            listOrder.push_back(row.track);
        }
    }
    for (int track = first; track <= last; ++track) {
        const auto row = std::find_if(entry.rows.begin(), entry.rows.end(),
                                      [track](const CdplayerTrack& r) { return r.track == track; });
        // Only tracks with a row get a name written, from the first row for that track; other
        // track keys keep what the file held.
        if (row != entry.rows.end()) {
            file.writeText(section, trackKey(track), row->name);
        }
    }
    file.writeText(section, kOrderKey, playOrderText(listOrder));
    return saveIfChanged(file, before);
}

bool CdplayerIni::readAutoQueryMarker(std::uint32_t discNumber) const {
    if (discNumber == 0) {
        return false;
    }
    const std::string section = cdPlayerDiscNumberText(discNumber);
    const std::optional<std::string> marker = readValue(ProfileFile(path_), section, kNumTracksKey);
    // A marker other than kAutoQueryDue, such as a stored track count or kAutoQueryDone, means no
    // auto query; a missing key or the due marker leads on.
    if (marker && *marker != kAutoQueryDue) {
        return false;
    }
    // The due marker stays until markQueried replaces it, so each read before that reports the
    // query as due again.
    writeThrough(section, kNumTracksKey, kAutoQueryDue);
    // Only what the file holds afterwards counts: a file that cannot be written must not
    // start a query on every refresh.
    const std::optional<std::string> readBack =
        readValue(ProfileFile(path_), section, kNumTracksKey);
    return readBack && *readBack == kAutoQueryDue;
}

bool CdplayerIni::markQueried(std::uint32_t discNumber) const {
    if (discNumber == 0) {
        return false;
    }
    return writeThrough(cdPlayerDiscNumberText(discNumber), kNumTracksKey, kAutoQueryDone);
}

bool CdplayerIni::storeCddbRevision(std::uint32_t discNumber, const CddbRevisionPair& pair) const {
    // A negative revision means none is known, and nothing is stored.
    if (discNumber == 0 || pair.revision < 0) {
        return false;
    }
    return writeThrough(cdPlayerDiscNumberText(discNumber), kCddbRevisionKey,
                        std::to_string(pair.revision) + " " + cddbDiscIdProtocolText(pair.discId));
}

bool CdplayerIni::storeValues(
    std::uint32_t discNumber,
    const std::vector<std::pair<std::string, std::string>>& values) const {
    if (discNumber == 0) {
        return false;
    }
    ProfileFile file(path_);
    const std::string before = file.serialize();
    const std::string section = cdPlayerDiscNumberText(discNumber);
    for (const auto& [key, value] : values) {
        // An empty value clears a kept one; it adds no key of its own.
        if (value.empty() && !readValue(file, section, key).has_value()) {
            continue;
        }
        // A failed write returns before saving, so none of the values reaches the file.
        if (!file.writeText(section, key, value)) {
            return false;
        }
    }
    return saveIfChanged(file, before);
}

std::optional<std::string> CdplayerIni::readDiscValue(std::uint32_t discNumber,
                                                      std::string_view key) const {
    if (discNumber == 0) {
        return std::nullopt;
    }
    return readValue(ProfileFile(path_), cdPlayerDiscNumberText(discNumber), key);
}

bool CdplayerIni::readCddbRevision(std::uint32_t discNumber, CddbRevisionPair& pair) const {
    if (discNumber == 0) {
        return false;
    }
    const std::optional<std::string> value =
        readValue(ProfileFile(path_), cdPlayerDiscNumberText(discNumber), kCddbRevisionKey);
    // "<revision> <8 hexadecimal digits>"; anything else counts as nothing kept.
    if (!value) {
        return false;
    }
    const std::size_t space = value->find(' ');
    // The revision may have 1 to 9 digits, so it fits an int, and exactly 8 characters must follow
    // the space: "4 8a0b3c0d" gives revision 4 and disc id 0x8a0b3c0d.
    if (space == std::string::npos || space == 0 || space > 9 || value->size() != space + 9) {
        return false;
    }
    int revision = 0;
    for (std::size_t i = 0; i < space; ++i) {
        if ((*value)[i] < '0' || (*value)[i] > '9') {
            return false;
        }
        revision = revision * 10 + ((*value)[i] - '0');
    }
    std::uint32_t discId = 0;
    for (std::size_t i = space + 1; i < value->size(); ++i) {
        // Hexadecimal digits count in either case; pair is only written once every check passed.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*value)[i])));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        discId = discId << 4 | static_cast<std::uint32_t>(digit);
    }
    pair = {revision, discId};
    return true;
}

std::vector<int> CdplayerIni::readPlayOrder(std::uint32_t discNumber, int firstTrack,
                                            int lastTrack) const {
    std::optional<std::string> order;
    if (discNumber != 0) {
        order = readValue(ProfileFile(path_), cdPlayerDiscNumberText(discNumber), kOrderKey);
    }
    // With no stored order, or disc number 0, parsePlayOrder gets an empty text and gives
    // first..last ascending.
    return parsePlayOrder(order.value_or(std::string()), firstTrack, lastTrack);
}

CdplayerTitles CdplayerIni::readTitles(std::uint32_t discNumber, const std::vector<int>& order,
                                       const std::function<bool(int track)>& isDataTrack,
                                       const DefaultTrackNames& defaults) const {
    ProfileFile file;
    // For disc number 0 the file stays empty, so every track takes its default name and artist and
    // album stay empty optionals.
    if (discNumber != 0) {
        file.load(path_);
    }
    const std::string section = cdPlayerDiscNumberText(discNumber);
    CdplayerTitles titles;
    for (const int track : order) {
        CdplayerTitle title;
        title.track = track;
        // Tracks outside 1..99 have no key and take the default name; an empty isDataTrack counts
        // every track as not data.
        const std::optional<std::string> stored = track >= 1 && track <= kHighestTrack
                                                      ? readValue(file, section, trackKey(track))
                                                      : std::nullopt;
        title.submissionTitle =
            stored ? *stored : defaultTrackName(defaults, track, isDataTrack && isDataTrack(track));
        title.listName = title.submissionTitle;
        titles.tracks.push_back(std::move(title));
    }
    titles.artist = readValue(file, section, kArtistKey);
    titles.album = readValue(file, section, kTitleKey);
    return titles;
}

CdplayerRead CdplayerIni::read(std::uint32_t discNumber, bool autoQuery, int firstTrack,
                               int lastTrack, const std::function<bool(int track)>& isDataTrack,
                               const DefaultTrackNames& defaults) const {
    CdplayerRead result;
    // The marker check comes first and may write the file; the titles then follow result.order, so
    // they come in play order.
    if (autoQuery) {
        result.autoQueryDue = readAutoQueryMarker(discNumber);
    }
    result.order = readPlayOrder(discNumber, firstTrack, lastTrack);
    result.titles = readTitles(discNumber, result.order, isDataTrack, defaults);
    return result;
}

}  // namespace ps
