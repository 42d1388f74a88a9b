/*
 * Drives a LineInSession end to end against doubles: a fake steady clock, a wall clock fixed by
 * the test, a manual session loop and a recording thread-priority double. The fixture builds a
 * session with make(), collects status texts, processed files and shut-down calls through the
 * session's callbacks, and feeds it card buffers with feed(). After each buffer, feed() advances
 * the clock by one buffer time and runs pending loop work, so timers and countdowns fire as they
 * would between real buffers. Tests then check the view's buttons and texts, the recorder's
 * tracks, and when post-processing or shut-down happens. The last test instead runs a
 * VirtualSoundCard on a real steady clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include <thread>

#include "audio/wave_audio_io.h"
#include "i18n/text_table.h"
#include "linein/line_in_session.h"
#include "platform/linux/alsa_sound.h"
#include "platform/linux/file_system_linux.h"
#include "platform/thread_priority.h"
#include "platform/wall_clock.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/recording_thread_priority.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

// Wall clock that returns whatever day value the test assigns, so schedule times are set by
// writing days.
class FixedWallClock final : public WallClock {
  public:
    double nowLocalDays() override { return days; }
    // Local date and time as days, set through dateTimeDays in SetUp and in the schedule test.
    double days = 0;
};

// An encoder that keeps what it is given and "stores" it under the take's name.
class EncoderDouble final : public RecordingEncoder {
  public:
    // Records each take's name and resets the byte count, so bytes covers only the latest take.
    bool start(const std::string& trackName, const std::string&, const std::string&) override {
        started.push_back(trackName);
        bytes = 0;
        return true;
    }
    // With diskFull set, the write fails with errno ENOSPC, so the session's failure notice can
    // quote strerror(ENOSPC); otherwise only the length is counted.
    bool chunk(const std::uint8_t*, std::size_t length) override {
        if (diskFull) {
            errno = ENOSPC;
            return false;
        }
        bytes += length;
        return true;
    }
    // With nameFree false, the output is marked not stored and carries a reason, and the session
    // must report the returned path. Otherwise "Track 1" becomes "/encoded/Track 1.mp3".
    Output finish(const std::string& fileName) override {
        finished.push_back(fileName);
        if (!nameFree) {
            return {"/encoded/temp-Ab12Cd.mp3", false, "File exists"};
        }
        return {"/encoded/" + fileName + ".mp3", true, {}};
    }
    // Counted so tests can check that an aborted or failed take cancels its output.
    void cancel() override { ++cancelled; }
    std::vector<std::string> started;
    std::vector<std::string> finished;
    std::size_t bytes = 0;
    int cancelled = 0;
    bool nameFree = true;
    bool diskFull = false;
};

class Session : public ::testing::Test {
  protected:
    // The process id in the folder name keeps separate test processes apart. Removing the folder
    // first guarantees it starts empty, which the direct-encoding test checks with is_empty.
    // Manual mode and no minimum track length let takes of a second or two count as tracks.
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() / ("ps-session-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        settings.DestinationDirectory = folder.string();
        settings.LineInRecordMode = "MANUAL";
        settings.TracksAreAtLeast35Seconds = false;
        wall.days = dateTimeDays(2026, 12, 14, 11, 59, 59);  // a Monday
    }
    void TearDown() override {
        session.reset();
        std::filesystem::remove_all(folder);
    }

    // Each call replaces the previous session, so looped test cases start fresh. The processFiles
    // callback asserts that the view reports busy while post-processing runs.
    LineInSession& make() {
        session = std::make_unique<LineInSession>(settings, fileSystem, texts, table, scheduleTexts,
                                                  clock, wall, loop, &priority);
        session->onStatus = [this](const std::string& text) { statuses.push_back(text); };
        session->processFiles = [this](const std::vector<std::string>& files) {
            EXPECT_TRUE(session->view().busy);
            processed.insert(processed.end(), files.begin(), files.end());
        };
        session->onShutDown = [this] { ++shutDowns; };
        return *session;
    }
    // Buffers of the card, 2/15 s each on the clock; the loop runs between them.
    void feed(bool sound, int buffers, int overruns = 0) {
        // Seeding with the running count fed makes each call's noise reproducible, yet different
        // from earlier calls.
        std::mt19937 random(static_cast<unsigned>(fed));
        std::uniform_int_distribution<int> sample(-8000, 8000);
        // Two 16-bit samples per stereo frame. The buffer stays all zero, that is silence, unless
        // sound is asked for.
        std::vector<std::int16_t> b(LineInRecorder::kBufferFrames * 2, 0);
        for (int i = 0; i < buffers; ++i, ++fed) {
            if (sound) {
                for (auto& s : b) {
                    s = static_cast<std::int16_t>(sample(random));
                }
            }
            // overruns is handed over as given. The overrun test shows it is read as a running
            // count.
            session->bufferFilled(reinterpret_cast<std::uint8_t*>(b.data()),
                                  LineInRecorder::kBufferBytes, overruns);
            // Integer division gives 133 ms per buffer, so 15 buffers move the clock 1995 ms.
            clock.advance(2000 / 15);
            // Lets timers that fell due run before the next buffer arrives.
            loop.runPending();
        }
    }

    std::filesystem::path folder;
    Settings settings;
    LinuxFileSystem fileSystem;
    TextTable texts;
    ScheduleTable table{};
    ScheduleTexts scheduleTexts;
    test::FakeClock clock;
    FixedWallClock wall;
    ManualSessionLoop loop{clock};
    test::RecordingThreadPriority priority;
    std::unique_ptr<LineInSession> session;
    std::vector<std::string> statuses;
    std::vector<std::string> processed;
    int shutDowns = 0;
    int fed = 0;
};

TEST_F(Session, AManualTrackOffersItsPostProcessingAsAButton) {
    struct Case {
        bool normalize;
        bool encode;
        const char* button;
        const char* waitStatus;
    };
    // Each case turns shut-down on. When normalizing is set, the button names normalizing even if
    // encoding is also set. The case with neither has no button and ends after checking that
    // nothing ran.
    for (const Case& c :
         {Case{true, false, "Start &Normalizing now",
               "STATUS: Waiting for normalization to finish."},
          Case{false, true, "Start &Encoding now", "STATUS: Waiting for encoding to finish."},
          Case{true, true, "Start &Normalizing now",
               "STATUS: Waiting for normalization and encoding to finish."},
          Case{false, false, "", nullptr}}) {
        settings.UseNormalizing = c.normalize;
        settings.UseL3enc = c.encode;
        settings.LineInShutDown = true;
        statuses.clear();
        processed.clear();
        shutDowns = 0;
        LineInSession& s = make();
        s.selectMode(RecordMode::Manual);
        s.record(false, 30);
        EXPECT_FALSE(s.view().recordEnabled);
        EXPECT_TRUE(s.view().stopEnabled && s.view().abortEnabled);
        // Eight buffers of noise, about one second.
        feed(true, 8);
        s.stop();
        ASSERT_EQ(s.recorder().tracks().size(), 1u);
        EXPECT_EQ(s.view().postButton, c.button);
        EXPECT_TRUE(s.view().recordEnabled);
        EXPECT_FALSE(s.view().stopEnabled || s.view().abortEnabled);
        // Nothing happens by itself: the button waits for the user.
        feed(false, 100);
        EXPECT_TRUE(processed.empty());
        EXPECT_EQ(shutDowns, 0);
        if (c.waitStatus == nullptr) {
            continue;
        }
        // processFiles is called with the one track's path before this returns. The status then
        // goes back to waiting, and shut-down fires once.
        s.postProcessNow();
        EXPECT_EQ(processed, std::vector<std::string>{s.recorder().tracks()[0].path});
        EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), c.waitStatus) != statuses.end());
        EXPECT_EQ(statuses.back(), "STATUS: Waiting for Record button to be pressed.");
        EXPECT_TRUE(s.view().postButton.empty());
        EXPECT_FALSE(s.view().busy);
        EXPECT_EQ(shutDowns, 1);
    }
}

TEST_F(Session, SplitTracksAreEncodedAfterTenQuietSeconds) {
    settings.UseL3enc = true;
    LineInSession& s = make();
    s.selectMode(RecordMode::AutoSplit);
    s.record(false, 30);
    // Five silent buffers come before the sound, so the take does not begin at the first buffer.
    feed(false, 5);
    feed(true, 40);
    // Fourteen silent buffers, about 1.9 s, end the track and re-arm the recorder.
    feed(false, 14);  // the pause ends the track ...
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    EXPECT_TRUE(s.recorder().armed());  // ... and the session waits for the next
    EXPECT_EQ(s.view().postButton, "&Encoding starts in 10 seconds.");
    // Sound coming back before the countdown ran out starts the next track instead.
    feed(true, 30);
    EXPECT_TRUE(s.recorder().recording());
    EXPECT_TRUE(s.view().postButton.empty());
    feed(false, 14);
    ASSERT_EQ(s.recorder().tracks().size(), 2u);
    // 40 silent buffers, about 5.3 s, leave 5 of the 10 countdown seconds.
    feed(false, 40);
    EXPECT_EQ(s.view().postButton, "&Encoding starts in 5 seconds.");
    EXPECT_TRUE(processed.empty());
    // Another 40 buffers pass the end of the countdown, so both tracks are processed together, in
    // order.
    feed(false, 40);
    ASSERT_EQ(processed.size(), 2u);
    EXPECT_EQ(processed[1], s.recorder().tracks()[1].path);
    EXPECT_FALSE(s.recorder().armed());
    EXPECT_TRUE(s.view().recordEnabled);
    EXPECT_EQ(statuses.back(), "STATUS: Waiting for Record button to be pressed.");
    EXPECT_EQ(shutDowns, 0);
}

TEST_F(Session, SplitTracksWithoutPostProcessingCountDownToTheShutDown) {
    settings.LineInShutDown = true;
    LineInSession& s = make();
    s.selectMode(RecordMode::AutoSplit);
    s.record(false, 30);
    feed(true, 40);
    // Thirteen silent buffers end the track and start the shut-down countdown.
    feed(false, 13);
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    EXPECT_EQ(s.view().shutDownText, "Shutting down in 130 seconds.");
    // One more buffer leaves the text at 130. Thirty more, about 4 s, bring it to 126.
    feed(false, 1);
    EXPECT_EQ(s.view().shutDownText, "Shutting down in 130 seconds.");
    feed(false, 30);
    EXPECT_EQ(s.view().shutDownText, "Shutting down in 126 seconds.");
    EXPECT_EQ(shutDowns, 0);
    // After 60 more buffers the shut-down has fired once, with no post-processing, and the
    // recorder is disarmed.
    feed(false, 60);
    EXPECT_EQ(shutDowns, 1);
    EXPECT_TRUE(s.view().shutDownText.empty());
    EXPECT_FALSE(s.recorder().armed());
    EXPECT_TRUE(processed.empty());
}

TEST_F(Session, AnEditedAutomaticStopTakesEffectOnceTheFieldSettled) {
    LineInSession& s = make();
    s.selectMode(RecordMode::Manual);
    // With the first argument true, the value given back is clamped: 0 gives 1, and 500 gives 100.
    EXPECT_EQ(s.record(true, 0), 1);
    EXPECT_EQ(s.record(true, 500), 100);
    s.abort();
    s.record(false, 30);
    feed(true, 10);
    s.autoStopEdited(true, 1);
    // 460 buffers are about 61 s of sound. Winding the clock back after each one keeps its time
    // still, so the edited stop is never applied.
    for (int i = 0; i < 460; ++i) {
        feed(true, 1);
        clock.advance(-2000 / 15);  // the field has not settled yet
    }
    EXPECT_TRUE(s.recorder().recording());
    // Three seconds on the clock let the edit settle, and the next buffer ends the take.
    clock.advance(3000);
    feed(true, 1);
    EXPECT_FALSE(s.recorder().recording());
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    EXPECT_TRUE(s.view().recordEnabled);
}

TEST_F(Session, TheScheduleContinuesAfterThePostProcessingOfItsRecording) {
    settings.UseNormalizing = true;
    parseScheduleRow({"", "12:00", "5"}, scheduleTexts, table[0]);
    parseScheduleRow({"", "12:10", "5"}, scheduleTexts, table[1]);
    LineInSession& s = make();
    // A manual take the user stopped earlier in the session does not stop the schedule.
    s.selectMode(RecordMode::Manual);
    s.record(false, 30);
    feed(true, 3);
    s.stop();
    // Runs the work queued by stop() before the mode changes.
    loop.runPending();
    s.selectMode(RecordMode::Scheduled);
    EXPECT_TRUE(loop.timerActive());
    EXPECT_FALSE(s.view().recordEnabled);
    // The wall clock is still at 11:59:59 from SetUp, so the first row's time is shown as today.
    EXPECT_EQ(statuses.back(), "STATUS: Waiting until Today 12:00:00");
    wall.days = dateTimeDays(2026, 12, 14, 12, 0, 0);
    feed(true, 6);
    EXPECT_TRUE(s.recorder().recording());
    EXPECT_TRUE(s.view().stopEnabled && s.view().abortEnabled);
    feed(true, 30);
    // At 12:00:06 the next buffers end the scheduled take and its post-processing runs.
    wall.days = dateTimeDays(2026, 12, 14, 12, 0, 6);
    feed(true, 6);
    // The manual take, never post-processed, goes along with the schedule's first.
    ASSERT_EQ(processed.size(), 2u);
    EXPECT_TRUE(loop.timerActive());
    EXPECT_EQ(statuses.back(), "STATUS: Waiting until Today 12:10:00");
    EXPECT_FALSE(s.view().recordEnabled);

    // Stopped by the user, the schedule waits for Record after the post-processing.
    wall.days = dateTimeDays(2026, 12, 14, 12, 10, 0);
    feed(true, 6);
    ASSERT_TRUE(s.recorder().recording());
    s.stop();
    // Running the loop lets the post-processing of the stopped take finish before the timer and
    // status are checked.
    loop.runPending();
    EXPECT_EQ(processed.size(), 3u);
    EXPECT_FALSE(loop.timerActive());
    EXPECT_TRUE(s.view().recordEnabled);
    EXPECT_EQ(statuses.back(),
              "STATUS: Waiting for Record button to be pressed to continue time scheduling.");
    s.record(false, 30);
    // Pressing Record again restarts the schedule's timer.
    EXPECT_TRUE(loop.timerActive());
}

TEST_F(Session, CardOverrunsDuringATakeAreSpeedProblems) {
    LineInSession& s = make();
    s.selectMode(RecordMode::Manual);
    // The running overrun count is 2 before the take. The take sees 2, 3 and 5, so it loses 5 - 2
    // = 3 buffers.
    feed(false, 3, 2);  // overruns while only the meter runs lose nothing that is kept
    s.record(false, 30);
    feed(true, 5, 2);
    feed(true, 5, 3);
    feed(true, 5, 5);
    s.stop();
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    EXPECT_EQ(s.recorder().tracks()[0].droppedBuffers, 3);
    // Fifteen buffers at 2/15 s of sound each make 2 s, hence 00:00:02.
    EXPECT_EQ(s.recorder().tracks()[0].rowText, "00:00:02,  3 Speed problems");
    EXPECT_EQ(s.recorder().totalDropped(), 3);
    EXPECT_EQ(statuses.back(), "STATUS: Waiting for Record button to be pressed.");
    EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), "Speed problems: 3") != statuses.end());
}

TEST_F(Session, ThePriorityIsRaisedWhileRecordingAndARefusalIsNoFault) {
    for (const bool grant : {true, false}) {
        // A fresh double is assigned in place, because make() hands the session a pointer to this
        // member.
        priority = test::RecordingThreadPriority{};
        priority.grant = grant;
        LineInSession& s = make();
        std::vector<std::string> messages;
        s.onMessage = [&](const std::string& key) { messages.push_back(key); };
        s.selectMode(RecordMode::Manual);
        s.record(false, 30);
        feed(true, 1);
        EXPECT_EQ(priority.raised, grant);
        EXPECT_EQ(s.priorityRaised(), grant);
        EXPECT_EQ(s.priorityRefused(), !grant);
        // More buffers raise the priority only once per take.
        feed(true, 5);
        EXPECT_EQ(priority.raises, 1);
        s.stop();
        EXPECT_FALSE(priority.raised);
        // A restore happens only when the raise was granted. A refusal produces no message.
        EXPECT_EQ(priority.restores, grant ? 1 : 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(s.recorder().tracks().size(), 1u);
        s.record(false, 30);
        feed(true, 3);
        s.abort();
        EXPECT_FALSE(priority.raised);
        // The aborted second take also restored the priority and counted a second raise.
        EXPECT_EQ(priority.raises, 2);
    }
}

TEST_F(Session, TakesEncodedWhileRecordedAreNotEncodedAgain) {
    settings.UseL3enc = true;
    EncoderDouble encoder;
    LineInSession& s = make();
    // Set after make() and before record(), so the take writes to the encoder instead of a wave
    // file.
    s.recorder().directEncoder = &encoder;
    s.selectMode(RecordMode::Manual);
    s.record(false, 30);
    feed(true, 10);
    EXPECT_TRUE(std::filesystem::is_empty(folder));  // no wave file, not even a temporary one
    s.stop();
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    EXPECT_EQ(s.recorder().tracks()[0].path, "/encoded/Track 1.mp3");
    // Every byte of the ten buffers reached the encoder.
    EXPECT_EQ(encoder.bytes, 10u * LineInRecorder::kBufferBytes);
    // Ten buffers are about 1.3 s of sound, shown as 00:00:01.
    EXPECT_EQ(s.recorder().tracks()[0].rowText, "00:00:01,  Copied OK");
    EXPECT_TRUE(s.view().postButton.empty());
    // Thrown away, the take's output goes with it.
    s.record(false, 30);
    feed(true, 5);
    s.abort();
    EXPECT_EQ(encoder.cancelled, 1);
    // The aborted take was cancelled and never finished, so only the first take reached finish().
    EXPECT_EQ(encoder.finished.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// An encoded take whose output gets no name of its own is reported where it is, not as
// stored under the take's name.
TEST_F(Session, AnEncodedTakeThatGetsNoNameIsReportedWhereItIsKept) {
    settings.UseL3enc = true;
    EncoderDouble encoder;
    encoder.nameFree = false;
    LineInSession& s = make();
    std::vector<std::string> notices;
    s.onNotice = [&](const std::string& text) { notices.push_back(text); };
    s.recorder().directEncoder = &encoder;
    s.selectMode(RecordMode::Manual);
    s.record(false, 30);
    feed(true, 10);
    s.stop();
    // Lets the queued notice reach onNotice before it is checked.
    loop.runPending();
    ASSERT_EQ(s.recorder().tracks().size(), 1u);
    const RecordedTrack& t = s.recorder().tracks()[0];
    EXPECT_EQ(t.path, "/encoded/temp-Ab12Cd.mp3");
    EXPECT_FALSE(t.stored);
    EXPECT_EQ(t.rowText, "00:00:01, kept under a temporary name");
    EXPECT_EQ(notices,
              std::vector<std::string>{"The recording could not be given its name: File "
                                       "exists\nIt is kept in:\n/encoded/temp-Ab12Cd.mp3"});
}

// An encoder whose writes fail ends the take, and the user learns why.
TEST_F(Session, AnEncoderThatCannotWriteEndsTheTakeWithItsReason) {
    settings.UseL3enc = true;
    EncoderDouble encoder;
    encoder.diskFull = true;
    LineInSession& s = make();
    std::vector<std::string> notices;
    std::vector<std::string> messages;
    s.onNotice = [&](const std::string& text) { notices.push_back(text); };
    s.onMessage = [&](const std::string& key) { messages.push_back(key); };
    s.recorder().directEncoder = &encoder;
    s.selectMode(RecordMode::Manual);
    s.record(false, 30);
    feed(true, 3);
    // The writer thread meets the full disk in its own time; the next buffer ends the take.
    for (int wait = 0; wait < 500 && s.recorder().recording(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feed(true, 1);
    }
    EXPECT_FALSE(s.recorder().recording());
    // A failed take leaves no track and goes through onNotice, not through onMessage.
    EXPECT_TRUE(s.recorder().tracks().empty());
    EXPECT_EQ(encoder.cancelled, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(notices, std::vector<std::string>{"The recording failed: " +
                                                std::string(std::strerror(ENOSPC))});
    EXPECT_TRUE(s.view().recordEnabled);
}

// A card that runs at its own pace loses sound when the handler is late by more than the
// card's buffer; the take must say so instead of " Copied OK".
TEST_F(Session, SoundLostAtALateCardIsReportedOnTheTrack) {
    struct Case {
        int stallMs;
        bool lost;
    };
    // A 900 ms stall is well over four buffers of 133 ms, about 533 ms, while no stall must lose
    // nothing.
    for (const Case& c : {Case{0, false}, Case{900, true}}) {
        // A real steady clock, so the virtual card delivers sound at its own pace.
        SteadyClock steady;
        ManualSessionLoop realLoop(steady);
        LineInSession s(settings, fileSystem, texts, table, scheduleTexts, steady, wall, realLoop);
        VirtualSoundCard card(steady, true);
        // Two seconds of sound.
        std::vector<std::uint8_t> sound(2 * 176400);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            sound[i] = static_cast<std::uint8_t>(i * 37 % 251);
        }
        card.setSource(std::make_shared<MemorySoundSource>(std::move(sound)));
        AudioIn in(card);
        in.setStereo(true);
        in.setFrameRate(44100);
        in.setQuantization(16);
        in.setBufferSize(LineInRecorder::kBufferBytes);
        int buffers = 0;
        in.onBufferFilled = [&](std::uint8_t* data, int& size) {
            // Hands the card's running xrun count to the session as its overrun count.
            s.bufferFilled(data, size, in.xrunCount());
            if (++buffers == 4 && c.stallMs > 0) {
                // Longer than the card's four buffers of 133 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
            }
            return true;
        };
        s.selectMode(RecordMode::Manual);
        s.record(false, 30);
        ASSERT_TRUE(in.record()) << in.errorText();
        PollDescriptorWait wait;
        const std::int64_t until = steady.nowMs() + 5000;
        // Ends after 14 buffers, when the device closes, or after 5 s, whichever comes first.
        while (in.deviceOpen() && buffers < 14 && steady.nowMs() < until) {
            in.waitAndService(wait, 100);
            realLoop.runPending();
        }
        in.stopAtOnce();
        s.stop();
        ASSERT_EQ(s.recorder().tracks().size(), 1u) << c.stallMs;
        const RecordedTrack& track = s.recorder().tracks()[0];
        EXPECT_EQ(track.droppedBuffers > 0, c.lost) << c.stallMs;
        EXPECT_EQ(track.rowText.find("Speed problems") != std::string::npos, c.lost)
            << track.rowText;
        EXPECT_EQ(s.recorder().totalDropped(), track.droppedBuffers);
        // Deletes the recorded file, because both cases record into the same folder.
        std::filesystem::remove(track.path);
    }
}

}  // namespace
}  // namespace ps
