#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cdaccess/analog_cd_mode.h"
#include "cdaccess/copying_window.h"
#include "cdaccess/extraction_rig.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "virtual/virtual_cd_audio.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

using Buffer = std::vector<std::int16_t>;

Buffer music(int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-amplitude, amplitude);
    Buffer b(AnalogCdMode::kBufferBytes / 2);
    for (auto& s : b) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return b;
}

Buffer silence() {
    return Buffer(AnalogCdMode::kBufferBytes / 2, 0);
}

TEST(AnalogTrailingTrim, CutsAfterTheFirstOfTwoSilentBuffers) {
    struct Case {
        const char* name;
        std::vector<Buffer> buffers;
        std::size_t kept;
    };
    std::vector<Case> cases;
    {
        std::vector<Buffer> b(5, music(8000, 1));
        b.insert(b.end(), 4, silence());
        cases.push_back({"music then 2 s of silence", b, 6});
    }
    {
        std::vector<Buffer> b(20, music(8000, 2));
        cases.push_back({"music to the end", b, 20});
    }
    {
        std::vector<Buffer> b(18, music(8000, 3));
        b.insert(b.end(), 2, silence());
        cases.push_back({"only one buffer after the first silent one", b, 20});
    }
    {
        // Soft but falling peaks are a fade, not silence: the cut waits for the quiet.
        std::vector<Buffer> b(4, music(8000, 4));
        for (int level : {140, 100, 60}) {
            b.push_back(music(level, static_cast<unsigned>(level)));
        }
        b.insert(b.end(), 5, silence());
        // The first silent buffer still counts as falling; the cut follows the next.
        cases.push_back({"a fade-out", b, 9});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(AnalogCdMode::keptBuffers(c.buffers), c.kept) << c.name;
    }
}

// The drive of the grab, and a wait that sleeps (the virtual card has no descriptors).
struct OneDrive final : CdAudioDevices {
    CdAudioDevice* drive = nullptr;
    CdAudioDevice* device(int) override { return drive; }
};
// A wait that sleeps (the virtual card has no descriptors); once armed, its next wait
// stalls as a busy machine would, longer than the card's buffer lasts.
struct SleepingWait final : DescriptorWait {
    bool stallArmed = false;
    bool stalled = false;
    void wait(const std::vector<PollDescriptor>&, int timeoutMs) override {
        if (stallArmed && !stalled) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 1)));
    }
};

// A 2-second track played by the virtual drive and heard by the virtual card in real time,
// grabbed with the "Copying" window.
struct AnalogGrabRig {
    SteadyClock clock;
    test::TestDisc disc = test::TestDisc::make({0, 150}, 300);
    std::shared_ptr<VirtualDrive> drive = std::make_shared<VirtualDrive>(clock, disc.image);
    VirtualCdAudioDevice cd{drive};
    OneDrive devices;
    VirtualSoundCard card{clock, true};
    SleepingWait wait;
    TextTable texts;
    AbortFlags flags;
    CopyingWindow window{texts, flags};
    test::ScratchDir dir;
    std::unique_ptr<AnalogCdMode> mode;

    AnalogGrabRig() {
        devices.drive = &cd;
        card.setSource(std::make_shared<DriveSoundSource>(drive));
        AnalogCdHooks hooks;
        hooks.soundFor = [this](int) { return &card; };
        hooks.inputDevice = [] { return std::string("virtual"); };
        hooks.temporaryWavePath = [this] { return dir.file("temp.wav"); };
        hooks.progress = [this]() -> CopyingProgress* { return &window; };
        hooks.text = [this](const char* key) { return std::string(texts.text(key)); };
        mode = std::make_unique<AnalogCdMode>(devices, wait, clock, hooks);
    }
    int grabFirstTrack() {
        RecordRequest request;
        request.startSector = 0;
        request.endSector = 149;
        request.options = RecordRequest::kWriteFile;
        DiscTable table;
        ExtractionStatistics statistics;
        return mode->StartRecord(3, request, table, statistics);
    }
};

TEST(AnalogGrab, ReportsItsProgressOnTheCopyingWindow) {
    AnalogGrabRig rig;
    CopyingWindow& window = rig.window;
    std::vector<std::string> timesLeft;
    window.changed = [&](CopyingWindow::Field field) {
        if (field == CopyingWindow::Field::TimeLeft) {
            timesLeft.push_back(window.timeLeft);
        }
    };

    EXPECT_EQ(rig.grabFirstTrack(), record_result::kDone);

    EXPECT_EQ(window.speedLine, " 1.00x");
    EXPECT_EQ(window.statusLine, "Speed problems: 0");
    EXPECT_EQ(rig.mode->lastExtraction().speedProblems, 0);
    EXPECT_EQ(window.percent, 100);
    EXPECT_EQ(window.elapsed.substr(0, 3), "0:0");
    EXPECT_NE(window.elapsed, "0:00");
    // Disc write follows the sectors recorded: about 150 of 2352 bytes.
    EXPECT_EQ(window.discWrite.substr(window.discWrite.size() - 6), "Mbytes");
    EXPECT_NE(window.discWrite.substr(0, 4), "0.00");
    EXPECT_GE(std::stoi(window.readingSector), 120);
    // The time left counts down from the second second on, in whole seconds.
    ASSERT_FALSE(timesLeft.empty());
    EXPECT_EQ(timesLeft.back(), "0:00");
    EXPECT_EQ(window.peak.back(), '%');
    EXPECT_GT(window.meterRedraws, 0);
}

// A handler late by more than the card's buffer loses sound: the grab says so on the
// window and in its figures instead of passing the gap off as a good copy.
TEST(AnalogGrab, SoundLostAtTheCardCountsAsASpeedProblem) {
    AnalogGrabRig rig;
    rig.window.changed = [&](CopyingWindow::Field field) {
        if (field == CopyingWindow::Field::Percent && rig.window.percent >= 25) {
            rig.wait.stallArmed = true;
        }
    };

    rig.grabFirstTrack();

    ASSERT_TRUE(rig.wait.stalled);
    const int problems = rig.mode->lastExtraction().speedProblems;
    EXPECT_GE(problems, 1);
    EXPECT_EQ(rig.window.statusLine, "Speed problems: " + std::to_string(problems));
    EXPECT_NE(rig.window.speedLine, " 1.00x");
}

}  // namespace
}  // namespace ps
