// The line-in window's track-name and times files (Auto.Nam, Auto.Tim, or any the user
// loads): their reading, the parse of every schedule row and a save of what was read.
#include <string>

#include "fuzz_support.h"
#include "linein/line_in_files.h"
#include "platform/linux/file_system_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ps::fuzz::writeInput(ps::fuzz::asText(data, size), "Auto.Nam");
    ps::LinuxFileSystem fileSystem;

    ps::TrackNames names;
    ps::loadTrackNames(path, names);
    if (names.nextTrack < 0 || names.nextTrack > ps::kNamedTracks) {
        __builtin_trap();
    }

    ps::ScheduleGrid grid{};
    ps::loadTimes(path, grid);
    const ps::ScheduleTexts texts;
    ps::ScheduleTable table{};
    ps::parseScheduleGrid(grid, texts, table);
    for (const ps::ScheduleCells& row : grid) {
        (void)ps::normaliseDateCell(row.date, texts);
        (void)ps::normaliseTimeCell(row.time);
        (void)ps::normaliseLengthCell(row.length);
    }
    const double now = ps::dateTimeDays(2026, 12, 13, 12);
    const int next = ps::nextDueEntry(table, now);
    (void)ps::waitingStatus(table, next, now, texts);
    for (const ps::ScheduleEntry& entry : table) {
        if (entry.length != 0) {
            (void)ps::recordingStatus("Track 1", entry, now, texts);
            (void)ps::scheduleRecordingOver(entry, now);
        }
    }

    const std::string saved = ps::fuzz::writeInput("", "Saved.Tim");
    (void)ps::saveTimes(saved, grid, fileSystem);
    (void)ps::saveTrackNames(saved + ".Nam", names, fileSystem);
    return 0;
}
