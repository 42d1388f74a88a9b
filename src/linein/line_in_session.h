#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linein/line_in_recorder.h"
#include "linein/schedule_runner.h"

namespace ps {

class Clock;
class WallClock;
class FileSystem;
class TextTable;
class ThreadPriority;
struct Settings;

// The event loop a recording session runs on.
class SessionLoop {
  public:
    virtual ~SessionLoop() = default;
    // Runs `step` on the same thread once the current event (a buffer, a button) has
    // returned, so that the recorder has let go of the track first.
    virtual void defer(std::function<void()> step) = 0;
    // Calls `tick` every `intervalMs` until stopped; starting again replaces it.
    virtual void startTimer(int intervalMs, std::function<void()> tick) = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;
};

// A loop of plain steps for a front end without an event loop of its own (the command
// line) and for tests: the owner calls runPending() between the card's buffers.
class ManualSessionLoop final : public SessionLoop {
  public:
    explicit ManualSessionLoop(Clock& clock) : clock_(clock) {}
    void defer(std::function<void()> step) override;
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override;
    bool timerActive() const override { return static_cast<bool>(tick_); }
    // Every deferred step, then the timer when it is due.
    void runPending();

  private:
    Clock& clock_;
    std::vector<std::function<void()>> steps_;
    std::function<void()> tick_;
    int intervalMs_ = 0;
    std::int64_t nextTickMs_ = 0;
};

// What the window shows of the session beside the recorder's texts.
struct SessionView {
    bool recordEnabled = true;
    bool stopEnabled = false;
    bool abortEnabled = false;
    std::string postButton;    // "Start &Normalizing now", a countdown, or empty: hidden
    std::string shutDownText;  // the shut-down countdown, or empty: hidden
    bool busy = false;         // post-processing runs: the window takes no input
};

// One line-in recording session: the recorder and its schedule, and every decision about
// what follows a finished track (the post-processing button or countdown, re-arming,
// the schedule's continuation, the shut-down). Front ends forward the user's events and
// the card's buffers and show view() whenever onChanged fires.
class LineInSession {
  public:
    static constexpr int kPostProcessDelayMs = 11000;
    static constexpr int kShutDownExtraSeconds = 120;
    // An edited automatic stop takes effect this long after the last change.
    static constexpr int kMinutesSettleMs = 3000;
    static constexpr int kSchedulePassMs = 500;

    LineInSession(Settings& settings, FileSystem& fileSystem, const TextTable& texts,
                  const ScheduleTable& table, const ScheduleTexts& scheduleTexts, Clock& clock,
                  WallClock& wallClock, SessionLoop& loop, ThreadPriority* priority = nullptr);
    ~LineInSession();
    LineInSession(const LineInSession&) = delete;
    LineInSession& operator=(const LineInSession&) = delete;

    std::function<void(const std::string&)> onStatus;
    std::function<void()> onChanged;
    // A message box to show (run after the buffer's handler returned).
    std::function<void(const std::string& key)> onMessage;
    // A message box of the recorder's own text (a take kept cut short or under a
    // temporary name, left-over takes that were kept), shown as plain text.
    std::function<void(const std::string& text)> onNotice;
    // The notice of kept left-over takes, when it is to be told apart from the faults
    // above; without it that notice goes to onNotice.
    std::function<void(const std::string& text)> onRecovered;
    std::function<void(const RecordedTrack&)> onTrackFinished;
    std::function<void(const std::string&)> onClock;
    // Normalizes and encodes the files recorded since the last time, as the settings say.
    std::function<void(const std::vector<std::string>&)> processFiles;
    std::function<void()> onShutDown;

    LineInRecorder& recorder() { return *recorder_; }
    const LineInRecorder& recorder() const { return *recorder_; }
    const ScheduleRunner& runner() const { return *runner_; }
    const SessionView& view() const { return view_; }
    RecordMode mode() const { return recorder_->mode; }
    // The user-interface thread runs above normal priority while a track is recorded,
    // when the system lets it; a refusal only leaves it at normal priority.
    bool priorityRaised() const { return priorityRaised_; }
    bool priorityRefused() const { return priorityRefused_; }

    // The card's buffer; `cardOverruns` is the card's count of overruns so far (its
    // growth during a take counts as lost buffers). False: the card stops.
    bool bufferFilled(std::uint8_t* data, int size, int cardOverruns = 0);

    // Record: the minutes of the automatic stop, clamped to 1..100, are returned for the
    // field to show.
    int record(bool autoStop, int minutes);
    void stop();
    void abort();
    void postProcessNow();
    // The automatic stop was edited; it follows after the field settled.
    void autoStopEdited(bool autoStop, int minutes);
    // The mode cannot change while a track is recorded or a split recording waits.
    bool modeLocked() const;
    // Opening the window and the page or split choice: mode 3 starts the schedule.
    void selectMode(RecordMode mode);
    // The schedule was edited: a forced pass when it runs.
    void scheduleEdited();
    // Closing: the running track is thrown away.
    void close();
    // True while the post-processing is on the stack (its batch pumps the event loop): the
    // session must not be destroyed until it has returned.
    bool inPostProcessing() const { return postProcessDepth_ > 0; }
    // Keeps the takes an earlier session left in the destination (the front end calls
    // it once it listens, as the session starts; the recorder does it before each take).
    std::vector<std::string> recoverLeftovers() { return recorder_->recoverLeftovers(); }

  private:
    enum class Countdown { None, PostProcess, ShutDown };

    bool needsNormalizing() const;
    bool needsEncoding() const;
    void trackFinished(const RecordedTrack& track);
    void runCountdown();
    void postProcess();
    void shutDown();
    void startSchedule();
    void schedulePass(bool fromTimer);
    void afterPass(bool wasRecording);
    void followPriority();
    void later(std::function<void()> step);
    void buttons(bool record, bool stop, bool abort);
    void changed();
    void status(const std::string& text);
    std::string text(const char* key, int occurrence = 1) const;

    Settings& settings_;
    const TextTable& texts_;
    Clock& clock_;
    WallClock& wallClock_;
    SessionLoop& loop_;
    ThreadPriority* priority_;
    std::unique_ptr<LineInRecorder> recorder_;
    std::unique_ptr<ScheduleRunner> runner_;
    // Deferred steps hold this; a step that runs after the session ended does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SessionView view_;
    Countdown countdown_ = Countdown::None;
    std::int64_t trackEndedMs_ = 0;
    bool userStopped_ = false;
    bool scheduleEnded_ = false;
    bool postProcessing_ = false;
    int postProcessDepth_ = 0;
    bool boosting_ = false;  // a take runs: the priority was asked to rise
    bool priorityRaised_ = false;
    bool priorityRefused_ = false;
    bool pendingAutoStop_ = false;
    int pendingMinutes_ = 0;
    std::int64_t autoStopEditedMs_ = -1;
};

}  // namespace ps
