/*
 * Runs a line-in recording session on top of a recorder and a schedule runner, plus a simple loop
 * that front ends without their own event loop can drive. The constructor wires the recorder's and
 * runner's callbacks into the session. Message boxes, post-processing and shut-down are queued
 * through the SessionLoop, and a shared alive flag makes any step that runs after destruction do
 * nothing. Each card buffer goes through bufferFilled, which applies a settled auto-stop edit,
 * follows thread priority, clears stale countdowns, ends faded schedule entries and advances
 * countdowns. Every change to the buttons or texts lands in view_ and is announced through
 * onChanged.
 */
#include "linein/line_in_session.h"

#include <algorithm>

#include "i18n/safe_format.h"
#include "i18n/text_table.h"
#include "linein/recording_chain.h"
#include "platform/clock.h"
#include "platform/thread_priority.h"
#include "platform/wall_clock.h"
#include "settings/settings.h"

namespace ps {

// Steps pile up in call order and run only when the owner calls runPending().
void ManualSessionLoop::defer(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

// Replaces any earlier tick; the first tick is due one full interval from now, not at once.
void ManualSessionLoop::startTimer(int intervalMs, std::function<void()> tick) {
    tick_ = std::move(tick);
    intervalMs_ = intervalMs;
    nextTickMs_ = clock_.nowMs() + intervalMs;
}

void ManualSessionLoop::stopTimer() {
    tick_ = nullptr;
}

// The outer loop repeats because a step may defer further steps. Swapping first lets those new
// steps collect in an empty steps_, and they run in the next round.
void ManualSessionLoop::runPending() {
    while (!steps_.empty()) {
        std::vector<std::function<void()>> steps;
        steps.swap(steps_);
        for (auto& step : steps) {
            step();
        }
    }
    // The tick fires at most once per call, however many intervals have passed, and the next one
    // is measured from now rather than from the missed due time.
    if (tick_ && clock_.nowMs() >= nextTickMs_) {
        nextTickMs_ = clock_.nowMs() + intervalMs_;
        // A copy keeps the running function alive if the tick calls stopTimer or startTimer and so
        // replaces tick_.
        const std::function<void()> tick = tick_;
        tick();
    }
}

// runner_ is built from *recorder_, so recorder_ must stay declared before runner_ in the class.
LineInSession::LineInSession(Settings& settings, FileSystem& fileSystem, const TextTable& texts,
                             const ScheduleTable& table, const ScheduleTexts& scheduleTexts,
                             Clock& clock, WallClock& wallClock, SessionLoop& loop,
                             ThreadPriority* priority)
    : settings_(settings),
      texts_(texts),
      clock_(clock),
      wallClock_(wallClock),
      loop_(loop),
      priority_(priority),
      recorder_(std::make_unique<LineInRecorder>(settings, fileSystem, texts)),
      runner_(std::make_unique<ScheduleRunner>(table, *recorder_, scheduleTexts, settings)) {
    // Status texts and finished tracks are forwarded at once, inside the recorder's buffer
    // handling.
    recorder_->onStatus = [this](const std::string& s) { status(s); };
    recorder_->onTrackFinished = [this](const RecordedTrack& track) { trackFinished(track); };
    // The message box is deferred until the buffer handler has returned. Record is re-enabled only
    // when the recorder is neither armed nor in scheduled mode.
    recorder_->onMessage = [this](const std::string& key) {
        later([this, key] {
            if (!recorder_->armed() && recorder_->mode != RecordMode::Scheduled) {
                buttons(true, false, false);
            }
            if (onMessage) {
                onMessage(key);
            }
        });
    };
    recorder_->onNotice = [this](const std::string& text) {
        later([this, text] {
            if (!recorder_->armed() && recorder_->mode != RecordMode::Scheduled) {
                buttons(true, false, false);
            }
            if (onNotice) {
                onNotice(text);
            }
        });
    };
    recorder_->onRecovered = [this](const std::string& text) {
        later([this, text] {
            // With onRecovered unset the text goes to onNotice; with both unset nothing is shown.
            if (const auto& tell = onRecovered ? onRecovered : onNotice) {
                tell(text);
            }
        });
    };
    runner_->onStatus = [this](const std::string& s) { status(s); };
    runner_->onClock = [this](const std::string& s) {
        if (onClock) {
            onClock(s);
        }
    };
    // The runner's shut-down request is deferred like the message boxes.
    runner_->onShutdown = [this] { later([this] { shutDown(); }); };
}

// Clearing the flag first turns any step still queued in the loop into a no-op, because those
// steps capture this.
LineInSession::~LineInSession() {
    *alive_ = false;
    loop_.stopTimer();
    recorder_->close();
    // After close the recorder should no longer be recording, so a priority raised for a take is
    // restored.
    followPriority();
}

std::string LineInSession::text(const char* key, int occurrence) const {
    return std::string(texts_.text(key, occurrence));
}

// The step keeps only a weak reference, so it is skipped once the session's shared flag is gone or
// set to false.
void LineInSession::later(std::function<void()> step) {
    std::weak_ptr<bool> alive = alive_;
    loop_.defer([alive, step = std::move(step)] {
        const auto on = alive.lock();
        if (on && *on) {
            step();
        }
    });
}

// A take encoded as it was recorded is neither normalized nor encoded again.
bool LineInSession::needsNormalizing() const {
    return recordingNeedsNormalizing(settings_) && recorder_->directEncoder == nullptr;
}

// The same rule as for normalizing: a take with a direct encoder needs no encoding afterwards.
bool LineInSession::needsEncoding() const {
    return recordingNeedsEncoding(settings_) && recorder_->directEncoder == nullptr;
}

void LineInSession::status(const std::string& text) {
    if (onStatus) {
        onStatus(text);
    }
}

void LineInSession::changed() {
    if (onChanged) {
        onChanged();
    }
}

// All three buttons are set together and onChanged fires once.
void LineInSession::buttons(bool record, bool stop, bool abort) {
    view_.recordEnabled = record;
    view_.stopEnabled = stop;
    view_.abortEnabled = abort;
    changed();
}

// Acts only when the recording state differs from the last one seen in boosting_. The raise is
// requested once when a take starts, and normal priority is restored only when that raise
// succeeded.
void LineInSession::followPriority() {
    const bool recording = recorder_->recording();
    if (priority_ == nullptr || recording == boosting_) {
        return;
    }
    boosting_ = recording;
    if (recording) {
        // Without the right to raise it the take runs at normal priority; it is asked
        // once a take.
        priorityRaised_ = priority_->raiseAboveNormal();
        // priorityRefused_ stays set until the next take asks again.
        priorityRefused_ = !priorityRaised_;
    } else if (priorityRaised_) {
        priority_->restoreNormal();
        priorityRaised_ = false;
    }
}

bool LineInSession::bufferFilled(std::uint8_t* data, int size, int cardOverruns) {
    // An auto-stop edit takes effect once kMinutesSettleMs has passed since the last edit, and
    // each edit restarts the wait. For example, an edit at 10000 ms is ignored by a buffer at
    // 12500 ms and applied by one at 13000 ms; -1 means nothing is pending.
    if (autoStopEditedMs_ >= 0 && clock_.nowMs() - autoStopEditedMs_ >= kMinutesSettleMs) {
        autoStopEditedMs_ = -1;
        recorder_->autoStop = pendingAutoStop_;
        recorder_->autoStopMinutes = std::clamp(pendingMinutes_, 1, 100);
    }
    recorder_->noteCardOverruns(cardOverruns);
    // Sampling the recording state before and after the buffer shows whether a take started inside
    // this buffer.
    const bool wasRecording = recorder_->recording();
    const bool keep = recorder_->bufferFilled(data, size);
    const bool recording = recorder_->recording();
    followPriority();
    if (recording && !wasRecording &&
        (countdown_ != Countdown::None || !view_.postButton.empty() ||
         !view_.shutDownText.empty())) {
        // A new track: the countdown of the previous one waits for its end.
        countdown_ = Countdown::None;
        view_.postButton.clear();
        view_.shutDownText.clear();
        changed();
    }
    // When a scheduled take's fade has finished while an entry is current, a pass is forced
    // outside the timer so the runner ends it.
    if (recorder_->mode == RecordMode::Scheduled && recorder_->scheduledFadeDone() &&
        runner_->currentEntry() >= 0) {
        // The fade-out is over: the schedule ends the recording now.
        schedulePass(false);
    }
    // A countdown advances only between takes, refreshed by each buffer.
    if (countdown_ != Countdown::None && !recorder_->recording()) {
        runCountdown();
    }
    return keep;
}

int LineInSession::record(bool autoStop, int minutes) {
    // Returns the clamped value: 0 becomes 1 and 250 becomes 100.
    minutes = std::clamp(minutes, 1, 100);
    recorder_->autoStop = autoStop;
    recorder_->autoStopMinutes = minutes;
    autoStopEditedMs_ = -1;
    view_.postButton.clear();
    view_.shutDownText.clear();
    countdown_ = Countdown::None;
    userStopped_ = false;
    // In scheduled mode Record only starts the schedule. All buttons go off here and afterPass
    // sets them again.
    if (recorder_->mode == RecordMode::Scheduled) {
        buttons(false, false, false);
        startSchedule();
        return minutes;
    }
    recorder_->record(true);
    buttons(false, true, true);
    return minutes;
}

// Only stored here; bufferFilled applies the values after they have settled.
void LineInSession::autoStopEdited(bool autoStop, int minutes) {
    pendingAutoStop_ = autoStop;
    pendingMinutes_ = minutes;
    autoStopEditedMs_ = clock_.nowMs();
}

void LineInSession::stop() {
    // trackFinished reads userStopped_: a split recording the user stopped is handled like a
    // manual one, and a stopped schedule is not restarted.
    userStopped_ = true;
    if (recorder_->mode == RecordMode::Scheduled) {
        // The timer and runner stop before the recorder so that no pass starts a new take in
        // between.
        loop_.stopTimer();
        runner_->stop();
        recorder_->stop();
        status(text("WaitContLineIn"));
    } else {
        recorder_->stop();
    }
    followPriority();
    buttons(true, false, false);
}

void LineInSession::abort() {
    loop_.stopTimer();
    runner_->stop();
    countdown_ = Countdown::None;
    recorder_->abort();
    followPriority();
    // The waiting text depends on the mode: scheduled mode keeps waiting for the schedule to
    // continue.
    status(text(recorder_->mode == RecordMode::Scheduled ? "WaitContLineIn" : "WaitingLineIn"));
    buttons(true, false, false);
}

void LineInSession::close() {
    loop_.stopTimer();
    runner_->stop();
    countdown_ = Countdown::None;
    recorder_->close();
    followPriority();
}

bool LineInSession::modeLocked() const {
    // A split recording that is armed and waiting also locks the mode, not just a running take.
    return recorder_->recording() ||
           (recorder_->armed() && recorder_->mode == RecordMode::AutoSplit);
}

void LineInSession::selectMode(RecordMode mode) {
    view_.postButton.clear();
    view_.shutDownText.clear();
    countdown_ = Countdown::None;
    // Scheduled mode starts the schedule without aborting the recorder; every other mode throws
    // away any take first.
    if (mode == RecordMode::Scheduled) {
        recorder_->mode = RecordMode::Scheduled;
        buttons(false, false, false);
        startSchedule();
        return;
    }
    loop_.stopTimer();
    runner_->stop();
    recorder_->abort();
    followPriority();
    status(text("WaitingLineIn"));
    recorder_->mode = mode;
    buttons(true, false, false);
}

void LineInSession::scheduleEdited() {
    if (runner_->running()) {
        schedulePass(false);
    }
}

void LineInSession::trackFinished(const RecordedTrack& track) {
    // The end time is the start of the countdown that runCountdown measures.
    trackEndedMs_ = clock_.nowMs();
    if (onTrackFinished) {
        onTrackFinished(track);
    }
    const bool normalize = needsNormalizing();
    const bool encode = needsEncoding();
    const bool post = normalize || encode;
    const RecordMode mode = recorder_->mode;
    // A manual take, or a split recording the user stopped, only offers the post-processing button
    // and re-enables Record.
    if (mode == RecordMode::Manual || (mode == RecordMode::AutoSplit && userStopped_)) {
        if (post) {
            // The encode label appears only when encoding is needed without normalizing.
            view_.postButton = text(encode && !normalize ? "EncNowLineIn" : "NormNowLineIn");
        }
        buttons(true, false, false);
        return;
    }
    // A split recording that goes on gets a post-processing countdown. When no post-processing is
    // needed and shut-down is set, it gets a shut-down countdown instead.
    if (mode == RecordMode::AutoSplit) {
        if (post) {
            countdown_ = Countdown::PostProcess;
        } else if (settings_.LineInShutDown) {
            countdown_ = Countdown::ShutDown;
            view_.shutDownText = text("Off130LineIn");
        }
        changed();
        return;
    }
    // The schedule: post-processing follows at once, after the recorder has let go.
    scheduleEnded_ = !userStopped_;
    if (post) {
        later([this] { postProcess(); });
    }
}

void LineInSession::runCountdown() {
    // Seconds left = (11000 - elapsed) / 1000, kept within 0..10. For example, 2500 ms after the
    // end gives 8500 / 1000 = 8, and just over 10000 ms gives 0.
    const std::int64_t left = kPostProcessDelayMs - (clock_.nowMs() - trackEndedMs_);
    const int seconds = static_cast<int>(std::clamp<std::int64_t>(left / 1000, 0, 10));
    if (countdown_ == Countdown::PostProcess) {
        const bool encodeOnly = needsEncoding() && !needsNormalizing();
        const FormatArg args[] = {seconds};
        view_.postButton = formatChecked(text(encodeOnly ? "EncInLineIn" : "NormInLineIn"), args);
        if (seconds == 0) {
            countdown_ = Countdown::None;
            // At zero the recorder's waiting is abandoned and the post-processing is queued, so it
            // runs after this buffer has returned.
            recorder_->abort();
            later([this] { postProcess(); });
        }
        changed();
        return;
    }
    // The shut-down text adds kShutDownExtraSeconds, so 8 seconds left shows as 128.
    const FormatArg args[] = {seconds + kShutDownExtraSeconds};
    view_.shutDownText = formatChecked(text("ShutDownLineIn", 2), args);
    if (seconds == 0) {
        countdown_ = Countdown::None;
        recorder_->abort();
        view_.shutDownText.clear();
        status(text("WaitingLineIn"));
        buttons(true, false, false);
        later([this] { shutDown(); });
        return;
    }
    changed();
}

void LineInSession::postProcessNow() {
    // Pressing the button during a countdown cancels it the same way the countdown's own end
    // would.
    if (countdown_ == Countdown::PostProcess) {
        countdown_ = Countdown::None;
        recorder_->abort();
    }
    postProcess();
}

void LineInSession::postProcess() {
    // processFiles may pump the event loop, so a nested call returns at once. The Depth guard
    // still counts every call on the stack for inPostProcessing().
    if (postProcessing_) {
        return;
    }
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(postProcessDepth_);
    const bool normalize = needsNormalizing();
    const bool encode = needsEncoding();
    // The unprocessed list is taken even when nothing needs processing, so those files are not
    // handed over later.
    const std::vector<std::string> files = recorder_->takeUnprocessed();
    view_.postButton.clear();
    if (normalize || encode) {
        postProcessing_ = true;
        // The schedule timer is stopped while processing runs; startSchedule below starts it again
        // for a finished schedule.
        loop_.stopTimer();
        view_.stopEnabled = false;
        view_.abortEnabled = false;
        if (recorder_->mode == RecordMode::Scheduled) {
            view_.recordEnabled = false;
        }
        status(text(normalize && encode ? "WaitNormEncLineIn"
                    : normalize         ? "WaitNormLineIn"
                                        : "WaitEncLinein"));
        view_.busy = true;
        changed();
        if (processFiles && !files.empty()) {
            processFiles(files);
        }
        view_.busy = false;
        postProcessing_ = false;
    }
    // A schedule that ended by itself starts again; otherwise the session waits, with Record
    // enabled.
    if (recorder_->mode == RecordMode::Scheduled && scheduleEnded_) {
        changed();
        startSchedule();
    } else {
        status(text(recorder_->mode == RecordMode::Scheduled ? "WaitContLineIn" : "WaitingLineIn"));
        view_.recordEnabled = true;
        changed();
    }
    // Shut-down is requested after every post-processing pass when the setting is on, including
    // after a schedule restart.
    if (settings_.LineInShutDown) {
        shutDown();
    }
}

void LineInSession::shutDown() {
    if (onShutDown) {
        onShutDown();
    }
}

void LineInSession::startSchedule() {
    // A Stop before this start (in another mode, or of the schedule before Record) is
    // not a stop of this schedule.
    userStopped_ = false;
    scheduleEnded_ = false;
    // The runner gets the local time as a day count. The timer then passes every kSchedulePassMs
    // (500 ms), and afterPass sets the buttons now instead of at the first tick.
    runner_->start(wallClock_.nowLocalDays());
    loop_.startTimer(kSchedulePassMs, [this] { schedulePass(true); });
    afterPass(false);
}

void LineInSession::schedulePass(bool fromTimer) {
    // Passes that arrive after the user left scheduled mode are ignored.
    if (recorder_->mode != RecordMode::Scheduled) {
        return;
    }
    // The earlier state lets afterPass turn Stop and Abort off only when an entry has just stopped
    // recording.
    const bool wasRecording = runner_->currentEntry() >= 0;
    runner_->pass(wallClock_.nowLocalDays(), fromTimer);
    afterPass(wasRecording);
}

void LineInSession::afterPass(bool wasRecording) {
    // Once the runner stops, the timer goes too and Record is enabled again.
    if (!runner_->running()) {
        loop_.stopTimer();
        view_.recordEnabled = true;
    }
    if (runner_->currentEntry() >= 0) {
        // A scheduled recording can be stopped or thrown away.
        view_.stopEnabled = true;
        view_.abortEnabled = true;
    } else if (wasRecording) {
        view_.stopEnabled = false;
        view_.abortEnabled = false;
    }
    followPriority();
    changed();
}

}  // namespace ps
