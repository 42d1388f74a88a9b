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
    test::TestDisc disc;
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
    ExtractionStatistics statistics;
    // What a grab that encodes as it records handed to the encoder.
    bool encodes = false;
    bool failingEncoder = false;
    std::vector<std::uint8_t> encoded;
    bool encoderFinished = false;
    bool encoderCancelled = false;

    explicit AnalogGrabRig(test::TestDisc d = test::TestDisc::make({0, 150}, 300))
        : disc(std::move(d)) {
        devices.drive = &cd;
        card.setSource(std::make_shared<DriveSoundSource>(drive));
        AnalogCdHooks hooks;
        hooks.soundFor = [this](int) { return &card; };
        hooks.inputDevice = [](int) { return std::string("virtual"); };
        hooks.temporaryWavePath = [this] { return dir.file("temp.wav"); };
        hooks.progress = [this]() -> CopyingProgress* { return &window; };
        hooks.text = [this](const char* key) { return std::string(texts.text(key)); };
        hooks.directEncoder = [this] {
            DirectEncoderHooks encoder;
            if (encodes) {
                encoder.start = [] { return true; };
                encoder.chunk = [this](const std::uint8_t* data, std::size_t length) {
                    encoded.insert(encoded.end(), data, data + length);
                    return !failingEncoder;
                };
                encoder.finish = [this](std::uint32_t) { encoderFinished = true; };
                encoder.cancel = [this] { encoderCancelled = true; };
            }
            return encoder;
        };
        mode = std::make_unique<AnalogCdMode>(devices, wait, clock, hooks);
    }
    static RecordRequest firstTrack() {
        RecordRequest request;
        request.startSector = 0;
        request.endSector = 149;
        request.options = RecordRequest::kWriteFile;
        return request;
    }
    int grab(const RecordRequest& request) {
        DiscTable table;
        return mode->StartRecord(3, request, table, statistics);
    }
    int grabFirstTrack() { return grab(firstTrack()); }
    bool lostSound() const { return mode->lastExtraction().speedProblems > 0; }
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
    // Left by a digital copy in the shared window.
    window.setSynchLine("Synchronization = 0");

    EXPECT_EQ(rig.grabFirstTrack(), record_result::kDone);

    EXPECT_EQ(window.synchLine, "");
    EXPECT_EQ(window.speedLine, "Current CD read speed: 1.00x");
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

// A card that cannot record stops the grab with the card as the cause, not as an abort
// by the user, and leaves no file behind.
TEST(AnalogGrab, ACardThatCannotRecordIsNotAnAbort) {
    AnalogGrabRig rig;
    rig.card.setOpenError("device busy");
    EXPECT_EQ(rig.grabFirstTrack(), record_result::kSoundCardFailed);
    EXPECT_FALSE(std::filesystem::exists(rig.dir.file("temp.wav")));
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
    EXPECT_NE(rig.window.speedLine, "Current CD read speed: 1.00x");
    EXPECT_EQ(rig.window.speedLine.rfind("Current CD read speed: ", 0), 0u);
}

// One track of 2 s (150 sectors): silence, `musicSectors` of music from `musicFrom` on,
// silence.
struct QuietEdges {
    int musicFrom = 40;
    int musicSectors = 70;
};
test::TestDisc QuietEdgedTrack(QuietEdges edges = {}) {
    test::TestDisc disc = test::TestDisc::make({0}, 150);
    std::fill_n(disc.bytes->begin(), edges.musicFrom * kRawSectorBytes, 0);
    std::fill(disc.bytes->begin() + (edges.musicFrom + edges.musicSectors) * kRawSectorBytes,
              disc.bytes->end(), 0);
    return disc;
}

// Where the track's music lies in a recording, and how much lies before and after it;
// checks that those are silence.
struct MusicPlace {
    bool found = false;
    std::size_t before = 0;  // bytes
    std::size_t after = 0;
};
MusicPlace FindMusic(const test::TestDisc& disc, const test::Bytes& recording,
                     QuietEdges edges = {}) {
    const auto music =
        disc.bytes->begin() + static_cast<std::ptrdiff_t>(edges.musicFrom * kRawSectorBytes);
    const auto bytes = static_cast<std::ptrdiff_t>(edges.musicSectors * kRawSectorBytes);
    const auto at = std::search(recording.begin(), recording.end(), music, music + bytes);
    MusicPlace place;
    if (at == recording.end()) {
        return place;
    }
    const auto behind = at + bytes;
    place.found = std::all_of(recording.begin(), at, [](std::uint8_t b) { return b == 0; }) &&
                  std::all_of(behind, recording.end(), [](std::uint8_t b) { return b == 0; });
    place.before = static_cast<std::size_t>(at - recording.begin());
    place.after = static_cast<std::size_t>(recording.end() - behind);
    return place;
}

// The silences around the music go down to what the request keeps, as with a read, and
// the noise trim still cuts the drive's silence after the play. A long quiet start makes
// the recording, which begins one buffer before the first notes, shorter than the track:
// its leading silence is judged over what was recorded. The card may lose sound on a busy
// machine; such a grab says so and is tried again.
TEST(AnalogGrab, TrimsTheSilencesToWhatTheRequestKeeps) {
    struct Case {
        const char* name;
        QuietEdges edges;
        std::int16_t keep;      // sectors, at both ends
        std::size_t maxBefore;  // sectors
        std::size_t maxAfter;
    };
    // The first sector of the file stays, and the sector with the first sound may begin
    // quiet. Behind the music the analysis judges whole buffers of 20 sectors: the quiet
    // end of the buffer with the last sound stays.
    const Case cases[] = {
        {"keeps none", {}, 0, 2, 20},
        {"keeps ten sectors", {}, 10, 12, 30},
        {"keeps none of a recording shorter than the track", {110, 30}, 0, 2, 20},
        {"keeps ten sectors of a recording shorter than the track", {110, 30}, 10, 12, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 0; attempt < 3; ++attempt) {
            AnalogGrabRig rig(QuietEdgedTrack(c.edges));
            RecordRequest request = AnalogGrabRig::firstTrack();
            request.leadingSilenceLimit = c.keep;
            request.trailingSilenceLimit = c.keep;
            ASSERT_EQ(rig.grab(request), record_result::kDone);
            if (rig.lostSound()) {
                continue;
            }
            const test::Bytes file = test::ReadFileBytes(rig.dir.file("temp.wav"));
            ASSERT_GT(file.size(), 44u);
            const MusicPlace place =
                FindMusic(rig.disc, test::Bytes(file.begin() + 44, file.end()), c.edges);
            ASSERT_TRUE(place.found);
            EXPECT_LE(place.before, c.maxBefore * kRawSectorBytes);
            EXPECT_LE(place.after, c.maxAfter * kRawSectorBytes);
            // The peak figures are the analysis's.
            EXPECT_GT(rig.statistics.highestSample, 9000);
            EXPECT_LT(rig.statistics.lowestSample, -9000);
            EXPECT_EQ(rig.window.peak, "30%");
            break;
        }
    }
}

// Skipped sectors are recorded but not written; the window's disc write counts without them.
TEST(AnalogGrab, DiscWriteLeavesOutTheSkippedSectors) {
    AnalogGrabRig rig;
    RecordRequest request = AnalogGrabRig::firstTrack();
    request.skipSectors = 30;
    ASSERT_EQ(rig.grab(request), record_result::kDone);
    const int recorded = std::stoi(rig.window.readingSector);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f Mbytes", (recorded - 30) * 2352.0 / 1048576.0);
    EXPECT_EQ(rig.window.discWrite, expected);
}

// Encoding as it records: the encoder gets the music without the noise behind it, and no
// temp.wav is made; an encoder that fails ends the grab and is cancelled.
TEST(AnalogGrab, DirectEncodingFeedsTheEncoder) {
    {
        AnalogGrabRig rig(QuietEdgedTrack());
        rig.encodes = true;
        ASSERT_EQ(rig.grabFirstTrack(), record_result::kDone);
        EXPECT_FALSE(std::filesystem::exists(rig.dir.file("temp.wav")));
        EXPECT_TRUE(rig.encoderFinished);
        EXPECT_FALSE(rig.encoderCancelled);
        if (!rig.lostSound()) {
            const MusicPlace place = FindMusic(rig.disc, rig.encoded);
            ASSERT_TRUE(place.found);
            EXPECT_LT(place.after, 40 * kRawSectorBytes);
        }
    }
    {
        AnalogGrabRig rig(QuietEdgedTrack());
        rig.encodes = true;
        rig.failingEncoder = true;
        EXPECT_EQ(rig.grabFirstTrack(), record_result::kNotStarted);
        EXPECT_TRUE(rig.window.abortFlags().track);
        EXPECT_TRUE(rig.encoderCancelled);
        EXPECT_FALSE(rig.encoderFinished);
    }
}

// A clock that, once ticking, moves on by a millisecond each time it is read, as a busy
// machine's clock may between two readings close together.
class TickingClock final : public Clock {
  public:
    std::int64_t nowMs() override { return ticking ? now++ : now; }
    void sleepMs(int ms) override { now += ms; }
    std::int64_t now = 5000;
    bool ticking = false;
};

// A play that begins as the card starts recording is heard from its first byte on, in one
// piece, however often the clock moves between the card's reading and the drive's.
TEST(VirtualDriveSound, TheCardHearsAPlayFromItsFirstByteWhileTheClockMoves) {
    TickingClock clock;
    const test::TestDisc disc = test::TestDisc::make({0, 150}, 300);
    auto drive = std::make_shared<VirtualDrive>(clock, disc.image);
    VirtualSoundCard card(clock, true);
    card.setSource(std::make_shared<DriveSoundSource>(drive));
    std::string error;
    auto stream = card.open(WaveDirection::Capture, "virtual", PcmFormat{}, 23520, 4, error);
    ASSERT_TRUE(stream && stream->start()) << error;
    ASSERT_EQ(drive->play(0, 150).status, scsi_status::kDone);

    std::vector<std::uint8_t> heard;
    std::vector<std::uint8_t> buffer(94080);
    clock.ticking = true;
    for (int round = 0; round < 5; ++round) {
        clock.now += 100;
        const long got = stream->read(buffer.data(), buffer.size());
        ASSERT_GT(got, 0);
        heard.insert(heard.end(), buffer.begin(), buffer.begin() + got);
    }
    const auto& bytes = *disc.bytes;
    const auto sound = std::search(heard.begin(), heard.end(), bytes.begin(), bytes.begin() + 64);
    ASSERT_TRUE(sound != heard.end()) << "the play's first notes are missing";
    EXPECT_LE(sound - heard.begin(), 4 * 44);  // no more than the clock moved
    EXPECT_TRUE(std::all_of(heard.begin(), sound, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(sound, heard.end(), bytes.begin()));
}

}  // namespace
}  // namespace ps
