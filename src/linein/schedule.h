#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ps {

class TextTable;

// Date-time values are days since 30 December 1899 (a Saturday) with the time of day in
// the fraction, in local wall-clock time.
double dateTimeDays(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// 1 = Sunday … 7 = Saturday.
int weekdayOf(double days);
double timeOfDay(double days);
// The short date format "yyyy-mm-dd" and the time format "hh:mm:ss" of this system.
std::string formatDate(double days);
std::string formatTime(double days);
// The date and time for a file name: "2026-12-14 12.00.00" (no ":" or "/" in it).
std::string fileNameTimeStamp(double days);
// Reads "yyyy-mm-dd", "dd.mm.yyyy" or "mm/dd/yyyy", optionally followed by a blank and
// a time; false when the text is no date.
bool parseDateTime(const std::string& text, double& days);
// Reads "h:mm" or "h:mm:ss" as a fraction of a day; false when it is no time.
bool parseTime(const std::string& text, double& fraction);

inline constexpr int kScheduleRows = 24;

// One row of the schedule: `start` is a date-time for a calendar entry, or day code
// (0 every day, 1 Sunday … 7 Saturday) plus the time of day for a recurring one;
// `length` in seconds, 0 = no entry.
struct ScheduleEntry {
    double start = 0;
    std::int32_t length = 0;
    int dayCode() const;
    bool recurring() const { return dayCode() <= 7; }
};

struct ScheduleCells {
    std::string date;
    std::string time;
    std::string length;
};

// The texts the schedule shows, from the text table.
struct ScheduleTexts {
    std::array<std::string, 7> shortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    std::string today = "Today";
    std::string waitUntil = "STATUS: Waiting until ";
    std::string waitTomorrow = "STATUS: Waiting until Tomorrow ";
    std::string waitToday = "STATUS: Waiting until Today ";
    std::string nothingQueued = "STATUS: There are no queued times to wait for.";
    std::string recordingUntil = "STATUS: Recording %s until %s";
    static ScheduleTexts from(const TextTable& table);
};

// The cells as the grid shows them once the user leaves them; unreadable text empties
// the cell.
std::string normaliseDateCell(const std::string& text, const ScheduleTexts& texts);
std::string normaliseTimeCell(const std::string& text);
std::string normaliseLengthCell(const std::string& text);
// "1:75" → 0 h 2 min 15 s; false when nothing above 0 is given.
bool readLength(const std::string& text, int& hours, int& minutes, int& seconds);

// A row into its entry. The entry stays as it was when the date or time cannot be read;
// an empty or zero length clears it.
void parseScheduleRow(const ScheduleCells& cells, const ScheduleTexts& texts, ScheduleEntry& entry);

// A length in seconds as days, whole days split off first.
double lengthInDays(std::int32_t seconds);

// The entry records at `now`. A recurring recording that runs past midnight (or the end
// of the week) stays due until its full length has passed.
bool scheduleDue(const ScheduleEntry& entry, double now);
// Days until the entry is next due; negative when it takes no part (a passed calendar
// entry, no entry).
double scheduleWait(const ScheduleEntry& entry, double now);
// The recording of `entry` is over: its length less 3 s (for lengths above 9 s) has
// passed since the start of the occurrence being recorded.
bool scheduleRecordingOver(const ScheduleEntry& entry, double now);

using ScheduleTable = std::array<ScheduleEntry, kScheduleRows>;

// The first due entry, or -1.
int firstDueEntry(const ScheduleTable& table, double now);
// The not-due entry with the smallest wait (the earlier row on equal waits), or -1.
int nextDueEntry(const ScheduleTable& table, double now);
// For the shutdown decision: 0 when one is due, else the smallest wait, -1 with none.
double timeUntilNextDue(const ScheduleTable& table, double now);
// The status while waiting for `entry` (-1: none queued).
std::string waitingStatus(const ScheduleTable& table, int entry, double now,
                          const ScheduleTexts& texts);
// "STATUS: Recording <track> until <end>".
std::string recordingStatus(const std::string& track, const ScheduleEntry& entry, double now,
                            const ScheduleTexts& texts);

// Over this many days to the next entry, a schedule that may shut down does so.
inline constexpr double kShutdownGapDays = 0.0104166666642413;

}  // namespace ps
