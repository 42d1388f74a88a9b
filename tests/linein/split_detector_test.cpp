#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linein/split_detector.h"

namespace ps {
namespace {

using Buffer = std::vector<std::int16_t>;

Buffer noise(int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-amplitude, amplitude);
    Buffer b(kSplitBufferFrames * 2);
    for (auto& s : b) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return b;
}

Buffer silence() {
    return Buffer(kSplitBufferFrames * 2, 0);
}

// A slow tone: large, but hardly any sample differs much from the one before.
Buffer tone(double amplitude) {
    Buffer b(kSplitBufferFrames * 2);
    for (std::size_t f = 0; f < kSplitBufferFrames; ++f) {
        b[f * 2] = b[f * 2 + 1] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(f * 0.0628)));
    }
    return b;
}

TEST(SplitUpperValue, FollowsTheRunningPair) {
    struct Case {
        std::vector<int> series;
        int upper;
    };
    const Case cases[] = {{{5, 1, 2}, 1}, {{3, 5, 4}, 4},    {{7}, 0},
                          {{}, 0},        {{1, 2, 3, 4}, 3}, {{9, 9, 9}, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(splitUpperValue(c.series.data(), c.series.size()), c.upper)
            << ::testing::PrintToString(c.series);
    }
}

// Feeds buffers to a detector as the recorder does and reports what it decided.
struct DetectorRun {
    SplitDetector detector;
    std::vector<SplitAction> actions;
    Buffer previous = silence();
    int buffers = 0;
    std::int64_t elapsedMs() const { return buffers * 2000 / 15 + 300; }

    explicit DetectorRun(int sensitivity, bool atLeast35 = false) {
        detector.setSensitivity(sensitivity);
        detector.setAtLeast35Seconds(atLeast35);
        detector.reset();
    }
    SplitAction feed(Buffer b) {
        const SplitAction a = detector.analyse(b.data(), previous.data(), elapsedMs());
        previous = b;
        ++buffers;
        actions.push_back(a);
        return a;
    }
    void feed(const Buffer& b, int count) {
        for (int i = 0; i < count; ++i) {
            feed(b);
        }
    }
    // Index of the first buffer with that action, or -1.
    int first(SplitAction action) const {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (actions[i] == action) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

TEST(SplitDetector, SoundStartsWithTheFirstBusyLoudBuffer) {
    SplitDetector detector;
    detector.reset();
    EXPECT_FALSE(detector.soundStarts(silence().data()));
    EXPECT_FALSE(detector.soundStarts(tone(600).data()));      // loud enough but calm
    EXPECT_FALSE(detector.soundStarts(noise(300, 1).data()));  // busy but too soft
    EXPECT_TRUE(detector.soundStarts(noise(4000, 2).data()));
}

TEST(SplitDetector, PausesCutWhereTheRulesPutThem) {
    struct Case {
        const char* name;
        int sensitivity;
        bool atLeast35;
        int musicBuffers;
        int pauseBuffers;
        int cutAt;  // first CutAfter, -1 none
    };
    const Case cases[] = {
        // Three quiet buffers start a countdown of ten: the cut follows the tenth.
        {"countdown", 5, false, 50, 20, 50 + 2 + 9},
        {"countdown at 9", 9, false, 50, 20, 50 + 2 + 9},
        // The most demanding setting cuts on the first quiet buffer.
        {"sensitivity 1", 1, false, 50, 20, 50},
        // Two quiet buffers are no pause.
        {"short gap", 5, false, 50, 2, -1},
        // A pause 20 s into the track is not a split when tracks last 35 s.
        {"35 seconds", 5, true, 150, 30, -1},
        {"after 35 seconds", 5, true, 270, 30, 270 + 2 + 9},
    };
    for (const Case& c : cases) {
        DetectorRun run(c.sensitivity, c.atLeast35);
        for (int i = 0; i < c.musicBuffers; ++i) {
            run.feed(noise(8000, static_cast<unsigned>(i)));
        }
        run.feed(silence(), c.pauseBuffers);
        run.feed(noise(8000, 999), 3);
        EXPECT_EQ(run.first(SplitAction::CutAfter), c.cutAt) << c.name;
    }
}

TEST(SplitDetector, TheCountdownFadesItsLastFiveBuffersToNothing) {
    DetectorRun run(5);
    for (int i = 0; i < 20; ++i) {
        run.feed(noise(8000, static_cast<unsigned>(i)));
    }
    run.feed(silence(), 3);
    // The tone is calm enough to keep the countdown going; its last buffers fade out.
    std::vector<Buffer> tail;
    for (int i = 0; i < 9; ++i) {
        Buffer b = Buffer(kSplitBufferFrames * 2, 100);
        run.detector.analyse(b.data(), run.previous.data(), run.elapsedMs());
        tail.push_back(b);
    }
    EXPECT_EQ(tail[3].front(), 100);  // p = 5: untouched
    EXPECT_EQ(tail[4].front(), 100);  // p = 4: starts at full level
    EXPECT_EQ(tail[4].back(), 100 * (5 * 5880 - 5879) / 29400);
    EXPECT_EQ(tail[8].back(), 0);
    EXPECT_EQ(run.detector.splitPending(), 0);
}

TEST(SplitDetector, SoundComingBackDuringTheCountdownCutsAtOnceWithALongerPreRoll) {
    DetectorRun run(5);
    for (int i = 0; i < 50; ++i) {
        run.feed(noise(8000, static_cast<unsigned>(i)));
    }
    run.feed(silence(), 6);
    Buffer loud = noise(8000, 77);
    loud[0] = 5000;
    Buffer kept = loud;
    Buffer before = tone(1000);
    run.previous = before;
    EXPECT_EQ(run.detector.analyse(kept.data(), run.previous.data(), run.elapsedMs()),
              SplitAction::CutAfter);
    EXPECT_EQ(kept, silence());            // the buffer is cleared
    EXPECT_EQ(run.previous[2 * 5879], 0);  // the one before faded out
    EXPECT_EQ(run.detector.preRoll, 4);
}

TEST(SplitDetector, SoundComingBackEarlyCancelsTheCountdown) {
    DetectorRun run(5);
    for (int i = 0; i < 50; ++i) {
        run.feed(noise(8000, static_cast<unsigned>(i)));
    }
    run.feed(silence(), 4);
    EXPECT_GT(run.detector.splitPending(), 6);
    run.feed(noise(8000, 500));
    EXPECT_EQ(run.detector.splitPending(), 0);
    run.feed(noise(8000, 501), 20);
    EXPECT_EQ(run.first(SplitAction::CutAfter), -1);
}

TEST(SplitDetector, AFadeIsNoPauseAndALoudOnsetAfterItCutsBeforeTheOnset) {
    DetectorRun run(5);
    for (int i = 0; i < 15; ++i) {
        run.feed(noise(1500, static_cast<unsigned>(i)));  // a soft passage
    }
    for (int i = 0; i < 3; ++i) {
        run.feed(tone(1400 - 100 * i));  // the level falls steadily
    }
    EXPECT_EQ(run.detector.splitPending(), 0);
    EXPECT_GT(run.detector.fadeWatch(), 0);
    EXPECT_EQ(run.feed(noise(8000, 42)), SplitAction::CutBefore);
    EXPECT_EQ(run.detector.preRoll, 3);
    EXPECT_EQ(run.first(SplitAction::CutAfter), -1);
}

}  // namespace
}  // namespace ps
