/*
 * Reads and writes the line-in window's two profile files, the track names (section NAMES) and the
 * recording schedule (section TIMES), with one ProfileFile key per value. Loaders fill structures
 * the caller owns in place; savers build a fresh profile and write it to disk only when every
 * value was accepted. The default files are named in the program directory.
 */
#include "linein/line_in_files.h"

#include <algorithm>

#include "settings/profile_file.h"

namespace ps {

namespace {

std::string inDirectory(std::string directory, const char* name) {
    // Trailing slashes are stripped but a lone "/" is kept: "/opt/ps//" gives "/opt/ps/Auto.Nam"
    // and "/" gives "/Auto.Nam".
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory == "/" ? directory + name : directory + "/" + name;
}

// The value of a key, "" when missing (the "Nix" rule).
std::string value(ProfileFile& file, const std::string& key, bool& present) {
    file.setKey(key);
    const std::string text = file.readText();
    // `present` tells a key set to an empty string from a missing key, since both return "".
    present = text != kProfileMissing;
    return present ? text : "";
}

}  // namespace

std::string autoNamesPath(const std::string& programDirectory) {
    return inDirectory(programDirectory, "Auto.Nam");
}
std::string autoTimesPath(const std::string& programDirectory) {
    return inDirectory(programDirectory, "Auto.Tim");
}

void loadTrackNames(const std::string& path, TrackNames& names) {
    ProfileFile file(path);
    file.setSection("NAMES");
    bool present = false;
    std::string text = value(file, "Artist", present);
    if (present) {
        names.artist = text;
    }
    text = value(file, "Album", present);
    if (present) {
        names.album = text;
    }
    text = value(file, "NextTrackToRecord", present);
    if (present) {
        // Out-of-range numbers are pulled into 0..17: 25 becomes 17 and -3 becomes 0.
        names.nextTrack = std::clamp(profileInt(text), 0, kNamedTracks);
    }
    for (int n = 1; n <= kNamedTracks; ++n) {
        // Unlike the fields above, every name is overwritten whether its key exists or not.
        names.names[static_cast<std::size_t>(n)] =
            value(file, "Track " + std::to_string(n), present);
    }
}

bool saveTrackNames(const std::string& path, const TrackNames& names, FileSystem& fileSystem) {
    ProfileFile file;
    file.setSection("NAMES");
    bool ok = true;
    auto put = [&](const std::string& key, const std::string& text) {
        file.setKey(key);
        // The write comes before `&& ok` so one failed key does not stop later keys being written;
        // ok only records that one failed.
        ok = file.writeText(text) && ok;
    };
    put("Artist", names.artist);
    put("Album", names.album);
    put("NextTrackToRecord", std::to_string(names.nextTrack));
    for (int n = 1; n <= kNamedTracks; ++n) {
        put("Track " + std::to_string(n), names.names[static_cast<std::size_t>(n)]);
    }
    // saveAs runs only when every write succeeded, so a partial profile never reaches the disk.
    return ok && file.saveAs(path, fileSystem);
}

void loadTimes(const std::string& path, ScheduleGrid& grid) {
    ProfileFile file(path);
    file.setSection("TIMES");
    bool present = false;
    for (int n = 1; n <= kScheduleRows; ++n) {
        // Keys are numbered from 1 and rows from 0: "Date 1" fills grid[0].
        ScheduleCells& row = grid[static_cast<std::size_t>(n - 1)];
        row.date = value(file, "Date " + std::to_string(n), present);
        row.time = value(file, "Time " + std::to_string(n), present);
        row.length = value(file, "Length " + std::to_string(n), present);
    }
}

bool saveTimes(const std::string& path, const ScheduleGrid& grid, FileSystem& fileSystem) {
    ProfileFile file;
    file.setSection("TIMES");
    bool ok = true;
    for (int n = 1; n <= kScheduleRows; ++n) {
        const ScheduleCells& row = grid[static_cast<std::size_t>(n - 1)];
        for (const auto& [key, text] :
             {std::pair{"Date ", &row.date}, {"Time ", &row.time}, {"Length ", &row.length}}) {
            // The const char* prefix plus the number gives keys such as "Length 3", matching
            // loadTimes.
            file.setKey(key + std::to_string(n));
            ok = file.writeText(*text) && ok;
        }
    }
    return ok && file.saveAs(path, fileSystem);
}

void parseScheduleGrid(const ScheduleGrid& grid, const ScheduleTexts& texts, ScheduleTable& table) {
    for (std::size_t i = 0; i < grid.size(); ++i) {
        parseScheduleRow(grid[i], texts, table[i]);
    }
}

}  // namespace ps
