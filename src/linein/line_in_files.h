#pragma once

#include <array>
#include <string>

#include "linein/schedule.h"

namespace ps {

class FileSystem;

inline constexpr int kNamedTracks = 17;

// The track names of the line-in window: artist, album, the row recorded next and the
// names of rows 1..17 (index 0 unused).
struct TrackNames {
    std::string artist;
    std::string album;
    int nextTrack = 1;
    std::array<std::string, kNamedTracks + 1> names;
};

using ScheduleGrid = std::array<ScheduleCells, kScheduleRows>;

// The default files in the program directory.
std::string autoNamesPath(const std::string& programDirectory);
std::string autoTimesPath(const std::string& programDirectory);

// Reads a track-name file (section NAMES): artist, album and the next track stay when
// missing (the next track clamped to 0..17); each name missing becomes empty, so a file
// that does not exist empties all names.
void loadTrackNames(const std::string& path, TrackNames& names);
bool saveTrackNames(const std::string& path, const TrackNames& names, FileSystem& fileSystem);

// Reads a times file (section TIMES) into the 72 cells, a missing key giving an empty
// cell; the caller parses every row afterwards.
void loadTimes(const std::string& path, ScheduleGrid& grid);
bool saveTimes(const std::string& path, const ScheduleGrid& grid, FileSystem& fileSystem);

// Every row of the grid into the table.
void parseScheduleGrid(const ScheduleGrid& grid, const ScheduleTexts& texts, ScheduleTable& table);

}  // namespace ps
