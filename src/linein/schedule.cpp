/*
 * Parses, checks and formats the cells of the recording schedule and answers timing questions
 * about its entries. Times are day counts from 1899-12-30 with the time of day as a fraction. An
 * entry's start encodes its kind: 0 plus a time recurs every day, 1..7 plus a time recurs on that
 * weekday (1 is Sunday), and larger values are a calendar date and time. The cell normalisers and
 * parseScheduleRow turn typed text into entries, and the due, wait and over tests plus the status
 * texts read those entries against the current time.
 */
#include "linein/schedule.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "i18n/safe_format.h"
#include "i18n/text_table.h"

namespace ps {

namespace {

// Months are shifted so the year starts in March, which puts the leap day at the end of the year.
// Eras of 400 years make negative years work, and the result counts days from 1970-01-01.
long daysFromCivil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The day count of 1899-12-30, subtracted so that date 0 of the schedule's scale falls on that
// day.
const long kEpoch = daysFromCivil(1899, 12, 30);

// The inverse of daysFromCivil, again from a 1970-01-01 day count.
void civilFromDays(long z, int& year, int& month, int& day) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Whole numbers separated by `separator`; false on anything else.
bool numbers(const std::string& text, char separator, std::vector<int>& out) {
    // An empty text, an empty part (as in "12--3" or a trailing separator) or a part longer than
    // five digits fails. The five-digit cap keeps std::stoi from overflowing.
    out.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            return false;
        }
        out.push_back(std::stoi(part));
        at = end + 1;
    }
    return true;
}

bool validDate(int y, int m, int d) {
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1) {
        return false;
    }
    int cy = 0;
    int cm = 0;
    int cd = 0;
    // A date is valid only if it survives a round trip: 2023-02-30 comes back as March 2 and is
    // rejected.
    civilFromDays(daysFromCivil(y, m, d), cy, cm, cd);
    return cy == y && cm == m && cd == d;
}

bool parseDate(const std::string& text, double& days) {
    std::vector<int> n;
    int y = 0;
    int m = 0;
    int d = 0;
    // Three layouts are accepted: year-month-day with '-', day.month.year with '.', and
    // month/day/year with '/'.
    if (numbers(text, '-', n) && n.size() == 3) {
        y = n[0], m = n[1], d = n[2];
    } else if (numbers(text, '.', n) && n.size() == 3) {
        d = n[0], m = n[1], y = n[2];
    } else if (numbers(text, '/', n) && n.size() == 3) {
        m = n[0], d = n[1], y = n[2];
    } else {
        return false;
    }
    if (!validDate(y, m, d)) {
        return false;
    }
    days = dateTimeDays(y, m, d);
    return true;
}

// A leading decimal number of a length part (16-bit, as typed).
int leadingNumber(const std::string& text) {
    // Leading blanks are skipped and reading stops at the first non-digit, so "90 min" gives 90
    // and "abc" gives 0. Digits stop once the value reaches 100000, and the result is capped at
    // 32767.
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           value < 100000) {
        value = value * 10 + (text[at++] - '0');
    }
    return static_cast<int>(std::min(value, 32767L));
}

std::string timeText(double days) {
    return formatTime(days);
}

// How far into the current occurrence of a recurring entry `now` is, in days.
double sinceOccurrence(const ScheduleEntry& entry, double now) {
    // A daily entry compares times of day, wrapping by one day. A weekday entry compares weekday
    // plus time, wrapping by seven. For example, a Monday 22:00 entry (2.9167) at Tuesday 01:00
    // (3.0417) is 0.125 days, or 3 hours, in.
    const int code = entry.dayCode();
    const double t = timeOfDay(now);
    if (code == 0) {
        double x = t - (entry.start - std::floor(entry.start));
        return x < 0 ? x + 1 : x;
    }
    double x = weekdayOf(now) + t - entry.start;
    return x < 0 ? x + 7 : x;
}

}  // namespace

double dateTimeDays(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<double>(daysFromCivil(year, month, day) - kEpoch) +
           (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

int weekdayOf(double days) {
    const long d = static_cast<long>(std::floor(days));
    // Day 0 (1899-12-30) was a Saturday, so 0 maps to 7 and 1 to Sunday's 1. The double modulo
    // keeps days before it in 1..7.
    return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

double timeOfDay(double days) {
    return days - std::floor(days);
}

std::string formatDate(double days) {
    int y = 0;
    int m = 0;
    int d = 0;
    civilFromDays(static_cast<long>(std::floor(days)) + kEpoch, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

std::string fileNameTimeStamp(double days) {
    // The date and time are joined and made fit for a file name by replacing '/' and ':'.
    std::string stamp = formatDate(days) + " " + formatTime(days);
    std::replace(stamp.begin(), stamp.end(), '/', '-');
    std::replace(stamp.begin(), stamp.end(), ':', '.');
    return stamp;
}

std::string formatTime(double days) {
    // Seconds are rounded and taken modulo a day, so 23:59:59.6 shows as 00:00:00.
    const long seconds = std::lround(timeOfDay(days) * 86400.0) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

bool parseTime(const std::string& raw, double& fraction) {
    std::vector<int> n;
    // Accepts h:mm or h:mm:ss, with the hour 0..23 and the rest 0..59.
    if (!numbers(trim(raw), ':', n) || n.size() < 2 || n.size() > 3) {
        return false;
    }
    const int s = n.size() == 3 ? n[2] : 0;
    if (n[0] > 23 || n[1] > 59 || s > 59) {
        return false;
    }
    fraction = (n[0] * 3600.0 + n[1] * 60.0 + s) / 86400.0;
    return true;
}

bool parseDateTime(const std::string& raw, double& days) {
    const std::string text = trim(raw);
    // Only the part before the first blank must be a date. The time after it is optional, but if
    // present it must parse.
    const std::size_t blank = text.find(' ');
    double date = 0;
    if (!parseDate(text.substr(0, blank), date)) {
        return false;
    }
    double time = 0;
    if (blank != std::string::npos && !parseTime(text.substr(blank + 1), time)) {
        return false;
    }
    days = date + time;
    return true;
}

int ScheduleEntry::dayCode() const {
    return static_cast<int>(std::floor(start));
}

ScheduleTexts ScheduleTexts::from(const TextTable& table) {
    ScheduleTexts t;
    static const char* const kShort[] = {"SunLineIn", "MonLineIn", "TueLineIn", "WedLineIn",
                                         "ThuLineIn", "FriLineIn", "SatLineIn"};
    static const char* const kLong[] = {"SundayLineIn",    "MondayLineIn",   "TuesdayLineIn",
                                        "WednesdayLineIn", "ThursdayLineIn", "FridayLineIn",
                                        "SaturdayLineIn"};
    // The tables list Sunday first, matching weekdayOf's 1 for Sunday.
    for (int i = 0; i < 7; ++i) {
        t.shortDays[static_cast<std::size_t>(i)] = std::string(table.text(kShort[i]));
        t.longDays[static_cast<std::size_t>(i)] = std::string(table.text(kLong[i]));
    }
    t.today = table.text("TodayLineIn");
    t.waitUntil = table.text("Wait1LineIn");
    t.waitTomorrow = table.text("Wait2LineIn");
    t.waitToday = table.text("Wait3LineIn");
    t.nothingQueued = table.text("Wait4LineIn");
    t.recordingUntil = table.text("RecUntilLineIn");
    return t;
}

std::string normaliseDateCell(const std::string& raw, const ScheduleTexts& texts) {
    const std::string text = trim(raw);
    if (text.empty()) {
        return "";
    }
    // A cell whose first three letters match a short day name becomes that long name. Otherwise it
    // becomes a formatted date; the time part is dropped, and unreadable text gives "".
    const std::string head = lower(text.substr(0, 3));
    for (std::size_t i = 0; i < 7; ++i) {
        if (head == lower(texts.shortDays[i].substr(0, 3))) {
            return texts.longDays[i];
        }
    }
    double days = 0;
    return parseDateTime(text, days) ? formatDate(days) : "";
}

std::string normaliseTimeCell(const std::string& text) {
    double fraction = 0;
    return parseTime(text, fraction) ? formatTime(fraction) : "";
}

bool readLength(const std::string& text, int& hours, int& minutes, int& seconds) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // At most three colon-separated parts are read, so in "1:2:3:4" the last part is "3:4" and
    // reads as 3.
    while (parts.size() < 3) {
        const std::size_t colon = text.find(':', at);
        parts.push_back(
            text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) {
            break;
        }
        at = colon + 1;
    }
    hours = minutes = seconds = 0;
    if (parts.size() == 1) {
        seconds = leadingNumber(parts[0]);
    } else if (parts.size() == 2) {
        minutes = leadingNumber(parts[0]);
        seconds = leadingNumber(parts[1]);
    } else {
        hours = leadingNumber(parts[0]);
        minutes = leadingNumber(parts[1]);
        seconds = leadingNumber(parts[2]);
    }
    // Overflow carries upward: "90" becomes 1 minute 30 seconds and "1:75:00" becomes 2:15:00. A
    // total of zero returns false.
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    return hours > 0 || minutes > 0 || seconds > 0;
}

std::string normaliseLengthCell(const std::string& text) {
    int h = 0;
    int m = 0;
    int s = 0;
    if (trim(text).empty() || !readLength(text, h, m, s)) {
        return "";
    }
    char out[32];
    // The hours are shown only when there are any.
    if (h < 1) {
        std::snprintf(out, sizeof out, "%02d:%02d", m, s);
    } else {
        std::snprintf(out, sizeof out, "%02d:%02d:%02d", h, m, s);
    }
    return out;
}

void parseScheduleRow(const ScheduleCells& cells, const ScheduleTexts& texts,
                      ScheduleEntry& entry) {
    // A cell equal to a long day name gives codes 1..7, and an empty cell gives 0 (every day). Any
    // other text must be a date, marked -1; an unreadable date leaves the entry unchanged.
    const std::string date = trim(cells.date);
    int dayCode = 0;
    double calendar = 0;
    if (!date.empty()) {
        const std::string lowered = lower(date);
        for (std::size_t i = 0; i < 7 && dayCode == 0; ++i) {
            if (lowered == lower(texts.longDays[i])) {
                dayCode = static_cast<int>(i) + 1;
            }
        }
        if (dayCode == 0) {
            if (!parseDateTime(date, calendar)) {
                return;
            }
            dayCode = -1;
        }
    }
    double time = 0;
    const bool hasTime = !trim(cells.time).empty();
    if (hasTime && !parseTime(cells.time, time)) {
        return;
    }
    int h = 0;
    int m = 0;
    int s = 0;
    // An empty or zero length clears the entry, while a missing time leaves it unchanged.
    if (trim(cells.length).empty() || !readLength(cells.length, h, m, s)) {
        entry = ScheduleEntry{};
        return;
    }
    if (!hasTime) {
        return;
    }
    // A calendar entry keeps only the date of its cell and takes its time from the time cell.
    entry.start = dayCode < 0 ? std::floor(calendar) + time : dayCode + time;
    entry.length = h * 3600 + m * 60 + s;
}

// Whole days are counted apart from the remainder, so 90000 s gives 1 + 3600/86400 days.
double lengthInDays(std::int32_t seconds) {
    const std::int32_t hours = seconds / 3600;
    const std::int32_t minutes = seconds % 3600 / 60;
    const std::int32_t rest = seconds % 60;
    return hours / 24 + ((hours % 24) * 3600.0 + minutes * 60.0 + rest) / 86400.0;
}

bool scheduleDue(const ScheduleEntry& entry, double now) {
    if (entry.length == 0) {
        return false;
    }
    const double d = lengthInDays(entry.length);
    // A one-off entry is due within [start, start + length); a recurring one is due while its
    // current occurrence has lasted less than the length.
    if (!entry.recurring()) {
        return now >= entry.start && now < entry.start + d;
    }
    return sinceOccurrence(entry, now) < d;
}

double scheduleWait(const ScheduleEntry& entry, double now) {
    if (entry.length == 0) {
        return -1;
    }
    const int code = entry.dayCode();
    // A past one-off entry gives -1. Recurring entries wrap to the next day or week: a daily 06:00
    // entry checked at 07:00 waits 23 hours.
    if (code > 7) {
        return entry.start > now ? entry.start - now : -1;
    }
    const double t = timeOfDay(now);
    if (code == 0) {
        const double w = entry.start - t;
        return w < 0 ? w + 1 : w;
    }
    const double w = entry.start - (weekdayOf(now) + t);
    return w < 0 ? w + 7 : w;
}

bool scheduleRecordingOver(const ScheduleEntry& entry, double now) {
    // Lengths over 9 seconds count as over 3 seconds early: a 60-second entry is over after 57
    // seconds.
    const std::int32_t effective = entry.length > 9 ? entry.length - 3 : entry.length;
    const double d = lengthInDays(effective);
    if (!entry.recurring()) {
        return now < entry.start || now >= entry.start + d;
    }
    return sinceOccurrence(entry, now) >= d;
}

int firstDueEntry(const ScheduleTable& table, double now) {
    // Rows are checked in order, so the lowest due row wins.
    for (int i = 0; i < kScheduleRows; ++i) {
        if (scheduleDue(table[static_cast<std::size_t>(i)], now)) {
            return i;
        }
    }
    return -1;
}

int nextDueEntry(const ScheduleTable& table, double now) {
    int best = -1;
    double bestWait = 0;
    for (int i = 0; i < kScheduleRows; ++i) {
        const ScheduleEntry& e = table[static_cast<std::size_t>(i)];
        // Empty and already-due rows are skipped. The strict comparison keeps the earlier row when
        // two waits are equal.
        if (e.length == 0 || scheduleDue(e, now)) {
            continue;
        }
        const double w = scheduleWait(e, now);
        if (w >= 0 && (best < 0 || w < bestWait)) {
            best = i;
            bestWait = w;
        }
    }
    return best;
}

double timeUntilNextDue(const ScheduleTable& table, double now) {
    // 0 means something is due now, and -1 means nothing is queued.
    if (firstDueEntry(table, now) >= 0) {
        return 0;
    }
    const int next = nextDueEntry(table, now);
    return next < 0 ? -1 : scheduleWait(table[static_cast<std::size_t>(next)], now);
}

std::string waitingStatus(const ScheduleTable& table, int index, double now,
                          const ScheduleTexts& texts) {
    if (index < 0) {
        return texts.nothingQueued;
    }
    const ScheduleEntry& e = table[static_cast<std::size_t>(index)];
    const int code = e.dayCode();
    if (code > 7) {
        return texts.waitUntil + formatDate(e.start) + " " + timeText(e.start);
    }
    if (code >= 1) {
        return texts.waitUntil + texts.longDays[static_cast<std::size_t>(code - 1)] + " " +
               timeText(e.start);
    }
    // A daily entry whose time of day has already passed waits until tomorrow, otherwise until
    // today.
    return (timeOfDay(now) > e.start ? texts.waitTomorrow : texts.waitToday) + timeText(e.start);
}

std::string recordingStatus(const std::string& track, const ScheduleEntry& entry, double now,
                            const ScheduleTexts& texts) {
    // The end's whole day picks the wording: 0 is today for a daily entry, 1..7 is a weekday, and
    // a weekday entry past Saturday wraps, so code 8 becomes (8 - 1) % 7 = 0, Sunday. Calendar
    // entries show the end date.
    const double end = entry.start + lengthInDays(entry.length);
    const int code = static_cast<int>(std::floor(end));
    std::string when;
    if (code == 0) {
        when = texts.today;
    } else if (code <= 7) {
        int weekday = code;
        if (entry.dayCode() == 0) {
            // An every-day recording that ends after midnight ends on the following day.
            weekday = (code + weekdayOf(now)) % 7;
            weekday = weekday == 0 ? 7 : weekday;
        }
        when = texts.longDays[static_cast<std::size_t>(weekday - 1)];
    } else if (entry.dayCode() >= 1 && entry.dayCode() <= 7) {
        // A Saturday recording that ends after midnight ends on Sunday.
        when = texts.longDays[static_cast<std::size_t>((code - 1) % 7)];
    } else {
        when = formatDate(end) + " " + timeText(end);
    }
    // Calendar ends already carry their time from the date branch, so only the other branches
    // append it here.
    if (code < 8 || (entry.dayCode() >= 1 && entry.dayCode() <= 7)) {
        when += " " + timeText(end);
    }
    const FormatArg args[] = {track, when};
    return formatChecked(texts.recordingUntil, args);
}

}  // namespace ps
