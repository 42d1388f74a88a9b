/*
 * Drives the time-scheduled mode on each pass: it reports the clock, lets a running scheduled
 * recording end once its time is over and the recorder's fade has finished, then either starts the
 * first due row or reports what it waits for. current_ holds the row being recorded, and finished_
 * the row just recorded, which is skipped until it stops being due so its last seconds are not
 * recorded again. lastWaitStart_ and lastWeekday_ keep timer passes from resending an unchanged
 * waiting status. Nothing happens until start sets running_, and a shutdown decision clears it
 * again.
 */
#include "linein/schedule_runner.h"

#include "linein/line_in_recorder.h"
#include "settings/settings.h"

namespace ps {

// The entry to wait for and the days until it; the occurrence just recorded (still due
// for the seconds of its fade) waits for its next one. With another entry due, 0.
int ScheduleRunner::nextEntry(double now, double& wait) const {
    int next = -1;
    wait = 0;
    // Rows of length 0 are skipped; a due row other than finished_ ends the search at once,
    // otherwise the smallest non-negative wait wins.
    for (int i = 0; i < kScheduleRows; ++i) {
        const ScheduleEntry& e = table_[static_cast<std::size_t>(i)];
        if (e.length == 0) {
            continue;
        }
        if (i != finished_ && scheduleDue(e, now)) {
            wait = 0;
            return i;
        }
        const double w = scheduleWait(e, now);
        // The strict < keeps the earlier row on equal waits: waits 0.5, 0.2 and 0.2 in rows 0 to 2
        // give row 1.
        if (w >= 0 && (next < 0 || w < wait)) {
            next = i;
            wait = w;
        }
    }
    return next;
}

void ScheduleRunner::start(double now) {
    running_ = true;
    pass(now, false);
}

void ScheduleRunner::pass(double now, bool fromTimer) {
    if (!running_) {
        return;
    }
    if (onClock) {
        onClock(texts_.shortDays[static_cast<std::size_t>(weekdayOf(now) - 1)] + " " +
                formatDate(now) + " " + formatTime(now));
    }
    if (current_ >= 0) {
        const ScheduleEntry& entry = table_[static_cast<std::size_t>(current_)];
        if (!recorder_.scheduledFadeDone() && scheduleRecordingOver(entry, now)) {
            recorder_.endScheduled(entry.length >= 10);
        }
        if (!recorder_.scheduledFadeDone()) {
            return;
        }
        recorder_.stop();
        // The occurrence just recorded is not recorded again in its last seconds.
        finished_ = current_;
        current_ = -1;
        lastWaitStart_ = -1;
        double gap = -1;
        // With no row left the gap stays -1, so the shutdown test fails and the runner keeps
        // waiting.
        if (nextEntry(now, gap) < 0) {
            gap = -1;
        }
        if (settings_.LineInShutDown && gap > kShutdownGapDays) {
            running_ = false;
            if (onStatus) {
                onStatus(texts_.waitTomorrow);
            }
            const bool postProcessing =
                settings_.UseNormalizing || (settings_.UseL3enc && !settings_.DirectEncode);
            if (!postProcessing && onShutdown) {
                onShutdown();
            }
            return;
        }
    }
    if (finished_ >= 0 && !scheduleDue(table_[static_cast<std::size_t>(finished_)], now)) {
        finished_ = -1;
    }
    int due = -1;
    for (int i = 0; i < kScheduleRows && due < 0; ++i) {
        if (i != finished_ && scheduleDue(table_[static_cast<std::size_t>(i)], now)) {
            due = i;
        }
    }
    if (due >= 0) {
        current_ = due;
        const std::string status = recordingStatus(
            recorder_.trackName(), table_[static_cast<std::size_t>(due)], now, texts_);
        if (onStatus) {
            onStatus(status);
        }
        recorder_.timeStamp = fileNameTimeStamp(now);
        recorder_.startScheduled(status);
        return;
    }
    double wait = 0;
    const int next = nextEntry(now, wait);
    // -2 differs from the -1 set at construction and after each recording, so the first waiting
    // status after either is always sent.
    const double start = next < 0 ? -2 : table_[static_cast<std::size_t>(next)].start;
    if (fromTimer && start == lastWaitStart_ && weekdayOf(now) == lastWeekday_) {
        return;
    }
    lastWaitStart_ = start;
    lastWeekday_ = weekdayOf(now);
    if (onStatus) {
        onStatus(waitingStatus(table_, next, now, texts_));
    }
}

}  // namespace ps
