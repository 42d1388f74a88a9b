/*
 * Tests the schedule helpers: normalising the date, time and length cells as typed, parsing a row
 * into a ScheduleEntry, weekday and date arithmetic on day numbers, choosing the due and next
 * entries, the status texts, and deciding when a recording is over, including across midnight and
 * clock changes. An entry keeps its start as a count of days with the time of day as the fraction,
 * and its length in seconds. The last two tests round-trip the track-names file and the times file
 * through a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "linein/line_in_files.h"
#include "linein/schedule.h"
#include "platform/linux/file_system_linux.h"

namespace ps {
namespace {

// Default texts; the expected strings below are the ones they produce.
const ScheduleTexts kTexts;

TEST(ScheduleCells, AreNormalisedWhenLeft) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // A bare number is taken as seconds (90 → 01:30), overflowing minutes or seconds carry over
    // (1:75 → 02:15, 59:60 → 01:00:00), and a zero, empty or unreadable length gives an empty
    // cell.
    const Case lengths[] = {
        {"90", "01:30"}, {"1:75", "02:15"}, {"2:0:0", "02:00:00"}, {"0:0", ""},
        {"", ""},        {"abc", ""},       {"59:60", "01:00:00"}, {"24:0:0", "24:00:00"}};
    for (const Case& c : lengths) {
        EXPECT_EQ(normaliseLengthCell(c.typed), c.shown) << c.typed;
    }
    // Weekday names are matched by prefix in any case, a day.month.year date is rewritten as
    // year-month-day, and an impossible date is emptied.
    const Case dates[] = {{"mon", "Monday"},
                          {"MON", "Monday"},
                          {"monday", "Monday"},
                          {"xyz", ""},
                          {"", ""},
                          {"2026-12-24", "2026-12-24"},
                          {"24.12.2026", "2026-12-24"},
                          {"2026-02-30", ""}};
    for (const Case& c : dates) {
        EXPECT_EQ(normaliseDateCell(c.typed, kTexts), c.shown) << c.typed;
    }
    // Seconds are added when missing, and an hour past 23 or text that is not a time gives an
    // empty cell.
    const Case times[] = {
        {"7:05", "07:05:00"}, {"23:59:59", "23:59:59"}, {"25:00", ""}, {"noon", ""}};
    for (const Case& c : times) {
        EXPECT_EQ(normaliseTimeCell(c.typed), c.shown) << c.typed;
    }
}

TEST(ScheduleRow, ParsesIntoItsEntry) {
    ScheduleEntry entry;
    parseScheduleRow({"Monday", "20:00", "01:30"}, kTexts, entry);
    // A weekly entry's dayCode is its weekday (Sunday 1, so Monday 2), and its start is that
    // number plus the time of day: 2 + 20/24 ≈ 2.833.
    EXPECT_EQ(entry.dayCode(), 2);
    EXPECT_NEAR(entry.start, 2 + 20.0 / 24, 1e-9);
    EXPECT_EQ(entry.length, 90);

    // An empty date gives dayCode 0, the every-day entry.
    parseScheduleRow({"", "06:00", "01:00:00"}, kTexts, entry);  // every day
    EXPECT_EQ(entry.dayCode(), 0);
    EXPECT_EQ(entry.length, 3600);

    const ScheduleEntry kept = entry;
    // A row that fails to parse leaves the whole entry as it was.
    parseScheduleRow({"xyz", "06:00", "10"}, kTexts, entry);  // unreadable date: unchanged
    EXPECT_EQ(entry.start, kept.start);
    parseScheduleRow({"", "6 o'clock", "10"}, kTexts, entry);  // unreadable time: unchanged
    EXPECT_EQ(entry.length, kept.length);

    // A zero length empties the entry, resetting its start as well.
    parseScheduleRow({"2026-12-24", "18:00", "0:0"}, kTexts, entry);  // zero length clears
    EXPECT_EQ(entry.length, 0);
    EXPECT_EQ(entry.start, 0);

    parseScheduleRow({"2026-12-24", "18:00", "5"}, kTexts, entry);
    // A dated entry starts at the absolute day number of its date and time, which puts its dayCode
    // above the seven weekdays.
    EXPECT_NEAR(entry.start, dateTimeDays(2026, 12, 24, 18), 1e-9);
    EXPECT_GT(entry.dayCode(), 7);
}

TEST(ScheduleDates, KnowTheirWeekdays) {
    // Weekdays run from 1 for Sunday to 7 for Saturday; the time of day does not change the
    // weekday.
    EXPECT_EQ(weekdayOf(dateTimeDays(2026, 12, 13)), 1);  // a Sunday
    EXPECT_EQ(weekdayOf(dateTimeDays(2026, 12, 19, 23, 59)), 7);
    EXPECT_EQ(formatDate(dateTimeDays(2000, 2, 29)), "2000-02-29");
    // lengthInDays converts seconds into days.
    EXPECT_NEAR(lengthInDays(24 * 3600), 1.0, 1e-12);  // a whole day ends a day later
}

TEST(ScheduleTiming, DueWaitAndEnd) {
    const double sunday = dateTimeDays(2026, 12, 13);
    ScheduleTable table{};
    parseScheduleRow({"", "22:00", "01:00:00"}, kTexts, table[0]);      // every day
    parseScheduleRow({"Tuesday", "08:00", "30:00"}, kTexts, table[1]);  // weekly
    parseScheduleRow({"2026-12-13", "12:00", "10"}, kTexts, table[2]);  // once, passed at 13:00

    // At 13:00 on Sunday nothing is due, and the every-day entry's 22:00 start is 9 h away, so
    // 9/24 of a day.
    const double at13 = sunday + 13.0 / 24;
    EXPECT_EQ(firstDueEntry(table, at13), -1);
    EXPECT_EQ(nextDueEntry(table, at13), 0);
    EXPECT_NEAR(timeUntilNextDue(table, at13), 9.0 / 24, 1e-9);
    EXPECT_EQ(waitingStatus(table, 0, at13, kTexts), "STATUS: Waiting until Today 22:00:00");
    // At 22:30 today's start has passed, so the wait names tomorrow's start.
    EXPECT_EQ(waitingStatus(table, 0, sunday + 22.5 / 24, kTexts),
              "STATUS: Waiting until Tomorrow 22:00:00");
    EXPECT_EQ(waitingStatus(table, 1, at13, kTexts), "STATUS: Waiting until Tuesday 08:00:00");
    // Index -1 means no entry to wait for.
    EXPECT_EQ(waitingStatus(table, -1, at13, kTexts),
              "STATUS: There are no queued times to wait for.");

    EXPECT_EQ(firstDueEntry(table, sunday + 22.25 / 24), 0);
    // 2.2/24 of a day past Sunday's midnight plus two days is Tuesday 08:12, inside the 08:00
    // start and its 30 minutes.
    EXPECT_EQ(firstDueEntry(table, sunday + 2 + 8.2 / 24), 1);  // Tuesday 08:12
    EXPECT_EQ(firstDueEntry(table, sunday + 12.0 / 24 + 5.0 / 86400), 2);

    // Long recordings stop 3 s early (the fade-out follows); short ones at their length.
    const ScheduleEntry once = table[2];
    // A 10 s entry is over from 7 s on, a 5 s entry only at 5 s, and a 60 s entry from 57 s on.
    EXPECT_FALSE(scheduleRecordingOver(once, once.start + 6.9 / 86400));
    EXPECT_TRUE(scheduleRecordingOver(once, once.start + 7.01 / 86400));
    ScheduleEntry brief = once;
    brief.length = 5;
    EXPECT_FALSE(scheduleRecordingOver(brief, brief.start + 4.9 / 86400));
    EXPECT_TRUE(scheduleRecordingOver(brief, brief.start + 5.01 / 86400));
    ScheduleEntry minute = once;
    minute.length = 60;
    EXPECT_FALSE(scheduleRecordingOver(minute, minute.start + 56.9 / 86400));
    EXPECT_TRUE(scheduleRecordingOver(minute, minute.start + 57.01 / 86400));
}

TEST(ScheduleTiming, RecordingsAcrossMidnightAndClockChangesEndOnTheWallClock) {
    const double saturday = dateTimeDays(2026, 12, 19);
    ScheduleTable table{};
    parseScheduleRow({"", "23:30", "01:00:00"}, kTexts, table[0]);  // every day, into the next
    // Still due and not over at 00:15: the recording runs to 00:30 as planned.
    const double quarterPast = saturday + 1 + 0.25 / 24;
    EXPECT_TRUE(scheduleDue(table[0], quarterPast));
    EXPECT_FALSE(scheduleRecordingOver(table[0], quarterPast));
    EXPECT_TRUE(scheduleRecordingOver(table[0], saturday + 1 + 0.5 / 24));
    // The end is named by the weekday it falls on, even for an every-day entry.
    EXPECT_EQ(recordingStatus("Track 1", table[0], saturday + 23.5 / 24, kTexts),
              "STATUS: Recording Track 1 until Sunday 00:30:00");

    ScheduleEntry weekly;
    parseScheduleRow({"Saturday", "23:00", "02:00:00"}, kTexts, weekly);
    // The Saturday 23:00 entry runs for 2 h, to Sunday 01:00, so at 00:30 it is still running.
    EXPECT_FALSE(scheduleRecordingOver(weekly, saturday + 1 + 0.5 / 24));  // Sunday 00:30
    EXPECT_TRUE(scheduleRecordingOver(weekly, saturday + 1 + 1.0 / 24));
    EXPECT_EQ(recordingStatus("A", weekly, saturday + 23.0 / 24, kTexts),
              "STATUS: Recording A until Sunday 01:00:00");

    // The clock springs from 02:00 to 03:00: an entry from 02:30 for an hour is due at
    // once, and ends at 03:30 wall-clock time, less its 3 s.
    ScheduleEntry spring;
    parseScheduleRow({"", "02:30", "01:00:00"}, kTexts, spring);
    const double march = dateTimeDays(2027, 3, 28);
    EXPECT_TRUE(scheduleDue(spring, march + 3.0 / 24));
    EXPECT_FALSE(scheduleRecordingOver(spring, march + 3.0 / 24));
    EXPECT_TRUE(scheduleRecordingOver(spring, march + 3.5 / 24));
    // Falling back from 03:00 to 02:00 does not make a finished recording start again
    // before its time, nor keep one running: at 02:10 (the second time) it is due again
    // as the wall clock says, and over at 02:30 + 1 h.
    ScheduleEntry autumn;
    parseScheduleRow({"", "01:30", "01:00:00"}, kTexts, autumn);
    const double october = dateTimeDays(2027, 10, 31);
    // 2.1/24 and 2.5/24 of a day are 02:06 and 02:30 on the wall clock.
    EXPECT_TRUE(scheduleDue(autumn, october + 2.1 / 24));
    EXPECT_TRUE(scheduleRecordingOver(autumn, october + 2.5 / 24));
}

class LineInFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each process gets its own folder, cleared first.
        folder =
            std::filesystem::temp_directory_path() / ("ps-linein-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    LinuxFileSystem fileSystem;
};

TEST_F(LineInFiles, TrackNamesRoundTripAndMissingKeysEmptyTheNames) {
    // Both files are fixed names joined to the folder given, and the root folder gives no doubled
    // slash.
    EXPECT_EQ(autoNamesPath(folder.string()), (folder / "Auto.Nam").string());
    EXPECT_EQ(autoTimesPath("/"), "/Auto.Tim");
    TrackNames names;
    names.artist = "Low";
    names.album = "Things We Lost";
    names.nextTrack = 4;
    names.names[1] = "Monkey";
    names.names[3] = "Nix";
    // Row 17 is the highest row the counter may point to, as the clamping cases below show.
    names.names[17] = "Last";
    const std::string path = autoNamesPath(folder.string());
    ASSERT_TRUE(saveTrackNames(path, names, fileSystem));
    TrackNames back;
    // A stale name shows that loading clears the rows the file does not hold.
    back.names[2] = "stale";
    loadTrackNames(path, back);
    EXPECT_EQ(back.artist, "Low");
    EXPECT_EQ(back.album, "Things We Lost");
    EXPECT_EQ(back.nextTrack, 4);
    EXPECT_EQ(back.names[1], "Monkey");
    EXPECT_EQ(back.names[2], "");
    EXPECT_EQ(back.names[3], "");  // "Nix" reads as missing
    EXPECT_EQ(back.names[17], "Last");

    struct Case {
        const char* next;
        int row;
    };
    // NextTrackToRecord is clamped to the rows 0 to 17: 40 becomes 17, -3 becomes 0, and 9 is
    // kept.
    for (const Case& c : {Case{"40", 17}, Case{"-3", 0}, Case{"9", 9}}) {
        std::ofstream(folder / "clamp.Nam") << "[NAMES]\nNextTrackToRecord=" << c.next << "\n";
        TrackNames clamped;
        loadTrackNames((folder / "clamp.Nam").string(), clamped);
        EXPECT_EQ(clamped.nextTrack, c.row) << c.next;
    }

    // A missing file clears the names but keeps the artist, the album and the counter.
    TrackNames missing = back;
    loadTrackNames((folder / "none.Nam").string(), missing);
    EXPECT_EQ(missing.artist, "Low");  // artist, album and the counter stay
    EXPECT_EQ(missing.nextTrack, 4);
    EXPECT_EQ(missing.names[1], "");
}

TEST_F(LineInFiles, TimesRoundTripAndAMissingFileClearsTheSchedule) {
    ScheduleGrid grid{};
    grid[0] = {"Monday", "20:00:00", "01:30"};
    grid[23] = {"2026-12-24", "18:00:00", "02:00:00"};
    const std::string path = autoTimesPath(folder.string());
    ASSERT_TRUE(saveTimes(path, grid, fileSystem));
    ScheduleGrid back{};
    // A filled row shows that loading empties the rows the file does not hold.
    back[5] = {"x", "y", "z"};
    loadTimes(path, back);
    EXPECT_EQ(back[0].date, "Monday");
    EXPECT_EQ(back[23].length, "02:00:00");
    EXPECT_EQ(back[5].date, "");
    ScheduleTable table{};
    parseScheduleGrid(back, kTexts, table);
    // "01:30" parses to 90 s and "02:00:00" to 7200 s.
    EXPECT_EQ(table[0].length, 90);
    EXPECT_EQ(table[23].length, 7200);

    // A missing times file empties the grid, so every parsed entry ends up with zero length.
    loadTimes((folder / "none.Tim").string(), back);
    parseScheduleGrid(back, kTexts, table);
    for (const ScheduleEntry& e : table) {
        EXPECT_EQ(e.length, 0);
    }
}

}  // namespace
}  // namespace ps
