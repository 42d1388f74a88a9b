#pragma once

#include <functional>
#include <string>

#include "linein/schedule.h"

namespace ps {

class LineInRecorder;
struct Settings;

// The schedule timer of the time-scheduled mode: every pass (each 500 ms, and forced
// after an edit or the end of a fade) it starts the first due entry's recording, ends a
// recording whose time is over (after its fade-out), and otherwise tells what it waits
// for. `now` is the wall clock's local date-time on each pass, so clock changes count.
class ScheduleRunner {
  public:
    ScheduleRunner(const ScheduleTable& table, LineInRecorder& recorder, const ScheduleTexts& texts,
                   const Settings& settings)
        : table_(table), recorder_(recorder), texts_(texts), settings_(settings) {}

    std::function<void(const std::string&)> onStatus;
    std::function<void(const std::string&)> onClock;
    // The schedule ended a recording and the computer is to shut down.
    std::function<void()> onShutdown;

    // Selecting the page, opening the window in this mode, Record in this mode.
    void start(double now);
    void stop() { running_ = false; }
    void pass(double now, bool fromTimer);

    bool running() const { return running_; }
    int currentEntry() const { return current_; }

  private:
    int nextEntry(double now, double& wait) const;

    const ScheduleTable& table_;
    LineInRecorder& recorder_;
    const ScheduleTexts& texts_;
    const Settings& settings_;
    bool running_ = false;
    int current_ = -1;
    int finished_ = -1;  // the entry whose occurrence was just recorded
    double lastWaitStart_ = -1;
    int lastWeekday_ = -1;
};

}  // namespace ps
