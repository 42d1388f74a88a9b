/*
 * Drives the line-in recorder with synthetic buffers and checks the wave files it leaves in a
 * per-process temporary folder. A Recorder fixture builds recorders on a shared settings object
 * and a SlowDisk file system, collects their message, notice and status callbacks, and offers
 * helpers that feed buffers and read back headers and samples. Each buffer is kBufferFrames frames
 * of two 16-bit samples, 23520 bytes, and 176400 bytes make a second, so one buffer lasts 2/15 s.
 * Tests call record, feed, then stop, abort or close, and inspect tracks(), the files and the
 * collected callbacks.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "audio/track_tag.h"
#include "audio/wave_file.h"
#include "i18n/text_table.h"
#include "linein/line_in_recorder.h"
#include "platform/linux/file_system_linux.h"
#include "settings/settings.h"
#include "support/faulty_file_system.h"

namespace ps {
namespace {

using Buffer = std::vector<std::int16_t>;

// Fills one buffer with seeded random samples in -8000..8000, so the same seed gives the same
// buffer and tests can compare file contents against a fresh call.
Buffer music(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    Buffer b(LineInRecorder::kBufferFrames * 2);
    for (auto& s : b) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return b;
}

// All-zero samples, what the recorder hears from a muted input and what automatic splitting treats
// as a pause.
Buffer quiet() {
    return Buffer(LineInRecorder::kBufferFrames * 2, 0);
}

// A file system whose commits to the disk can be held up, as a slow disk holds the writer.
class SlowDisk final : public FileSystem {
  public:
    // Every call but syncFile goes straight to the real Linux file system, so files land on the
    // disk as usual.
    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        return real.moveWithoutReplace(from, to);
    }
    bool replaceFile(const std::string& from, const std::string& to) override {
        return real.replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        return real.createFile(path, permissions);
    }
    std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                const std::string& suffix, unsigned permissions,
                                std::string& path) override {
        return real.createUniqueFile(directory, prefix, suffix, permissions, path);
    }
    std::FILE* openUnlocked(const std::string& path) override { return real.openUnlocked(path); }
    // The stall comes before the real sync and the count after it; both are atomic because the
    // test thread changes the stall and reads the count while the recorder's writer calls this.
    bool syncFile(std::FILE* file) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        ++syncs;
        return real.syncFile(file);
    }
    bool ensureDirectory(const std::string& path) override { return real.ensureDirectory(path); }
    bool removeFile(const std::string& path) override { return real.removeFile(path); }
    LinuxFileSystem real;
    std::atomic<int> stallMs{0};
    std::atomic<int> syncs{0};
};

// Fixture: each test gets an empty folder named after the process id, so parallel test processes
// do not share takes, and the settings start in manual mode.
class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() / ("ps-recorder-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        settings.DestinationDirectory = folder.string();
        settings.LineInRecordMode = "MANUAL";
        settings.TracksAreAtLeast35Seconds = false;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Without a file system argument the recorder writes through the fixture's SlowDisk, whose
    // stall is zero unless a test raises it.
    std::unique_ptr<LineInRecorder> make(int ringSlots = LineInRecorder::kDefaultRingSlots) {
        return make(disk, ringSlots);
    }
    // The callbacks append to the fixture's vectors, so a test clears those itself when it reuses
    // the fixture for several recorders.
    std::unique_ptr<LineInRecorder> make(FileSystem& fileSystem,
                                         int ringSlots = LineInRecorder::kDefaultRingSlots) {
        auto r = std::make_unique<LineInRecorder>(settings, fileSystem, texts, ringSlots);
        r->onMessage = [this](const std::string& key) { messages.push_back(key); };
        r->onNotice = [this](const std::string& text) { notices.push_back(text); };
        r->onStatus = [this](const std::string& text) { statuses.push_back(text); };
        return r;
    }
    // The temporary takes in the destination.
    std::vector<std::string> takeFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("temp-take-")) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }
    // The header's data length agrees with the file: whole frames behind the 44 bytes.
    static void expectHeaderMatchesSize(const std::string& path) {
        // Fails the test, but only returns from this helper, when the file is shorter than a
        // header; callers go on to their next check.
        const auto size = std::filesystem::file_size(path);
        ASSERT_GE(size, 44u) << path;
        EXPECT_EQ(headerDataLength(path), size - 44) << path;
        EXPECT_EQ((size - 44) % 4, 0u) << path;
    }
    // Taken by value because bufferFilled wants a writable pointer; the passed size is always one
    // whole buffer.
    static void feed(LineInRecorder& r, Buffer b) {
        ASSERT_TRUE(r.bufferFilled(reinterpret_cast<std::uint8_t*>(b.data()),
                                   LineInRecorder::kBufferBytes));
    }
    static void feed(LineInRecorder& r, const Buffer& b, int count) {
        for (int i = 0; i < count; ++i) {
            feed(r, b);
        }
    }
    // Assumes a 44-byte header at the front and reads everything behind it as samples, including
    // any tag block that follows the audio.
    static std::vector<std::int16_t> samplesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::int16_t> out((bytes.size() - 44) / 2);
        std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
        return out;
    }
    // Bytes 40 to 43 of the canonical header hold the data length; they are copied in host order,
    // which matches the little-endian wave format on a little-endian host.
    static std::uint32_t headerDataLength(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        char header[44] = {};
        in.read(header, 44);
        std::uint32_t length = 0;
        std::memcpy(&length, header + 40, 4);
        return length;
    }

    std::filesystem::path folder;
    Settings settings;
    SlowDisk disk;
    TextTable texts;
    std::vector<std::string> messages;
    std::vector<std::string> notices;
    std::vector<std::string> statuses;
};

// Five buffers heard before record and ten after: the track keeps the last two of the five as
// pre-roll, so it is 12 buffers long, 12 × 23520 / 176400 = 1.6 s, and starts at buffer 3, 3 ×
// 2/15 = 0.4 s.
TEST_F(Recorder, ManualTrackReachesBackTwoBuffersAndFadesBothEnds) {
    auto r = make();
    r->names.nextTrack = 3;  // an empty name cell in row 3
    feed(*r, music(1), 5);
    r->record();
    feed(*r, music(2), 10);
    r->stop();
    ASSERT_EQ(r->tracks().size(), 1u);
    const RecordedTrack& t = r->tracks()[0];
    EXPECT_EQ(t.path, (folder / "Track 3.wav").string());
    EXPECT_EQ(t.name, "Track 3");
    EXPECT_TRUE(takeFiles().empty());
    EXPECT_DOUBLE_EQ(t.lengthSeconds, 12 * 23520 / 176400.0);
    EXPECT_DOUBLE_EQ(t.startSeconds, 3 * 2.0 / 15);
    EXPECT_EQ(t.rowText, "00:00:02,  Copied OK");
    EXPECT_EQ(r->names.nextTrack, 4);
    const auto samples = samplesOf(t.path);
    EXPECT_EQ(headerDataLength(t.path), samples.size() * 2);
    // Pre-roll buffers occupy samples 0 to 2 × 5880 × 2 − 1, so index 2 × 5880 × 2 + 7 lies in the
    // third buffer of the file, music(2), past the fade-in.
    EXPECT_EQ(samples[0], 0);                           // the pre-roll fades in from nothing
    EXPECT_EQ(samples[samples.size() - 1], 0);          // and the last buffer fades out
    EXPECT_EQ(samples[2 * 5880 * 2 + 7], music(2)[7]);  // the first recorded buffer as heard
}

// A take of nothing but silence (a muted or unplugged input) is kept and said so; one
// that heard music is not.
TEST_F(Recorder, ASilentTakeIsReported) {
    // The same steps run for a silent take and a musical one, so the notice is tied to the silence
    // alone.
    for (const bool silent : {true, false}) {
        notices.clear();
        auto r = make();
        r->record();
        feed(*r, silent ? quiet() : music(3), 6);
        r->stop();
        ASSERT_EQ(r->tracks().size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(r->tracks()[0].path));
        const bool told = std::find(notices.begin(), notices.end(),
                                    "The recording is silent - check the input.") != notices.end();
        EXPECT_EQ(told, silent);
    }
}

// With ArtistAsDirectory the file goes into a folder named after the artist and takes the name of
// row 1.
TEST_F(Recorder, TheTagBlockFollowsTheAudioWhenAsked) {
    settings.AppendID3toWavFile = true;
    settings.ArtistAsDirectory = true;
    auto r = make();
    r->names.artist = "Band";
    r->names.names[1] = "Opening";
    r->record();
    feed(*r, music(3), 4);
    r->stop();
    ASSERT_EQ(r->tracks().size(), 1u);
    const std::string path = r->tracks()[0].path;
    EXPECT_EQ(path, (folder / "Band" / "Opening.wav").string());
    // The header counts the audio only; the block lies behind it and names the file.
    EXPECT_EQ(headerDataLength(path), 4u * 23520);
    EXPECT_GT(std::filesystem::file_size(path), 44u + 4 * 23520);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    WaveFormatInfo info;
    // The header must still parse as a wave file with the tag block appended, and the block must
    // be found from that header.
    ASSERT_TRUE(ReadWaveFormat(file, info));
    std::fclose(file);
    std::string finalName;
    EXPECT_TRUE(ReadTrackTag(path, info, true, false, nullptr, finalName));
    EXPECT_NE(finalName.find("Opening"), std::string::npos) << finalName;
}

// Buffers 0 to 9 are quiet, so the first track's sound starts at buffer 10 and its pre-roll at
// buffer 8; the second sound starts at buffer 10 + 60 + 25 = 95.
TEST_F(Recorder, AutomaticSplittingCutsAtThePauses) {
    settings.LineInRecordMode = "AUTO SPLIT TRACKS";
    auto r = make();
    ASSERT_EQ(r->mode, RecordMode::AutoSplit);
    r->names.names[1] = "Opening";
    r->record();
    feed(*r, quiet(), 10);  // waiting for sound
    EXPECT_FALSE(r->recording());
    // Each buffer gets its own seed, so no two buffers of the take are alike.
    for (int i = 0; i < 60; ++i) {
        feed(*r, music(100 + i));
    }
    feed(*r, quiet(), 25);
    for (int i = 0; i < 40; ++i) {
        feed(*r, music(300 + i));
    }
    feed(*r, quiet(), 25);
    ASSERT_EQ(r->tracks().size(), 2u);
    EXPECT_EQ(r->tracks()[0].path, (folder / "Opening.wav").string());
    EXPECT_EQ(r->tracks()[1].path, (folder / "Track 2.wav").string());
    // Each starts two buffers before its sound and ends ten buffers into the pause, after
    // the three quiet buffers that started the countdown.
    EXPECT_DOUBLE_EQ(r->tracks()[0].startSeconds, 8 * 2.0 / 15);
    EXPECT_DOUBLE_EQ(r->tracks()[0].lengthSeconds, (2 + 60 + 2 + 10) * 23520 / 176400.0);
    EXPECT_DOUBLE_EQ(r->tracks()[1].startSeconds, (10 + 60 + 25 - 2) * 2.0 / 15);
    EXPECT_DOUBLE_EQ(r->tracks()[1].lengthSeconds, (2 + 40 + 2 + 10) * 23520 / 176400.0);
    EXPECT_TRUE(r->armed());  // re-armed for the next piece
    const auto first = samplesOf(r->tracks()[0].path);
    EXPECT_EQ(first.back(), 0);  // faded out before the cut
}

// Typed minutes are clamped into 1..100 when recording starts; 7 lies inside and is kept.
TEST_F(Recorder, AutoStopMinutesAreClamped) {
    struct Case {
        int typed;
        int used;
    };
    for (const Case& c : {Case{0, 1}, Case{500, 100}, Case{7, 7}}) {
        auto r = make();
        r->autoStop = true;
        r->autoStopMinutes = c.typed;
        r->record();
        EXPECT_EQ(r->autoStopMinutes, c.used);
        r->abort();
    }
    // One minute of sound ends the track by itself (the elapsed time counts 300 ms more).
    auto r = make();
    r->autoStop = true;
    r->autoStopMinutes = 1;
    r->record();
    // 446 buffers are 446 × 2/15 ≈ 59.5 s of audio, still short of the minute; the next buffer
    // ends the track.
    feed(*r, music(5), 446);
    EXPECT_TRUE(r->recording());
    feed(*r, music(5), 1);
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(r->tracks().size(), 1u);
}

// 80 buffers are fed with a 2 ms pause each, then the test waits up to two seconds for the
// writer's first sync.
TEST_F(Recorder, TheHeaderIsKeptUpToDateOnTheDiskWhileRecording) {
    auto r = make();
    r->record();
    for (int i = 0; i < 80; ++i) {
        feed(*r, music(9));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // faster than a card, but paced
    }
    for (int i = 0; i < 2000 && disk.syncs == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(takeFiles().size(), 1u);
    const std::string temp = takeFiles()[0];
    EXPECT_EQ(r->totalDropped(), 0);
    // 75 buffers are 75 × 23520 = 1764000 bytes, exactly 10 s at 176400 bytes a second; the header
    // counts those though 80 were fed.
    EXPECT_EQ(headerDataLength(temp), 75u * 23520);  // a crash now keeps ten seconds
    r->stop();
}

// Every sync stalls two seconds and the ring has only 16 slots, so the writer falls far behind;
// feeding 200 buffers must still finish within 1.5 s, showing bufferFilled never waits for the
// disk.
TEST_F(Recorder, ASlowDiskNeverHoldsTheHandlerAndLossesAreReported) {
    disk.stallMs = 2000;
    auto r = make(16);
    r->record();
    const auto begin = std::chrono::steady_clock::now();
    feed(*r, music(3), 200);
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
    EXPECT_GT(r->speedProblems(), 0);
    EXPECT_EQ(statuses.back(), "Speed problems: " + std::to_string(r->speedProblems()));
    disk.stallMs = 0;
    r->stop();
    ASSERT_EQ(r->tracks().size(), 1u);
    EXPECT_EQ(r->tracks()[0].droppedBuffers, r->totalDropped());
    // The first 11 characters of the row text are the time, a comma and two spaces, as in
    // "00:00:02,  "; the rest counts the dropped buffers.
    EXPECT_EQ(r->tracks()[0].rowText.substr(11),
              std::to_string(r->totalDropped()) + " Speed problems");
    // Recording started before any buffer arrived, so there is no pre-roll and the length is just
    // the buffers that were not dropped.
    EXPECT_DOUBLE_EQ(r->tracks()[0].lengthSeconds, (200 - r->totalDropped()) * 23520 / 176400.0);
}

// The writer falls behind a slow disk again and again while the handler wraps the ring
// around it: every buffer that reaches the file must be whole and in order, none twice.
TEST_F(Recorder, AWriterBehindASlowDiskNeverWritesATornOrRepeatedBuffer) {
    // A 60 ms stall per sync against a 1 ms pause every four buffers keeps the writer behind for
    // most of the take.
    disk.stallMs = 60;
    auto r = make(16);
    r->record();
    constexpr int kBuffers = 400;
    for (int i = 0; i < kBuffers; ++i) {
        // Every sample of buffer i holds 100 + i, so a buffer mixing two stamps is torn and a
        // stamp that does not rise is repeated or out of order.
        Buffer stamped(LineInRecorder::kBufferFrames * 2, static_cast<std::int16_t>(100 + i));
        feed(*r, stamped);
        if (i % 4 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    r->stop();
    ASSERT_EQ(r->tracks().size(), 1u);
    const auto samples = samplesOf(r->tracks()[0].path);
    const std::size_t perBuffer = LineInRecorder::kBufferFrames * 2;
    ASSERT_EQ(samples.size() % perBuffer, 0u);
    const std::size_t written = samples.size() / perBuffer;
    EXPECT_GT(r->totalDropped(), 0);  // the disk really was too slow
    // Every fed buffer is either in the file or counted as dropped, never both and never lost
    // silently.
    EXPECT_EQ(written + static_cast<std::size_t>(r->totalDropped()), std::size_t{kBuffers});
    // The ends are faded; the stamps of every buffer between them are checked.
    int previous = 0;
    // The first two and last two buffers are skipped because the fades change their samples.
    for (std::size_t b = 2; b + 2 < written; ++b) {
        const std::int16_t stamp = samples[b * perBuffer];
        for (std::size_t k = 0; k < perBuffer; ++k) {
            ASSERT_EQ(samples[b * perBuffer + k], stamp) << "buffer " << b << " is torn";
        }
        ASSERT_GT(stamp, previous) << "buffer " << b << " is out of order or repeated";
        previous = stamp;
    }
}

// Closing the window refuses any further buffer; in both cases no track and no file, not even a
// temporary take, remains.
TEST_F(Recorder, AbortAndCloseLeaveNothingBehind) {
    for (bool closeWindow : {false, true}) {
        auto r = make();
        r->record();
        feed(*r, music(4), 20);
        if (closeWindow) {
            r->close();
            Buffer b = music(4);
            EXPECT_FALSE(r->bufferFilled(reinterpret_cast<std::uint8_t*>(b.data()),
                                         LineInRecorder::kBufferBytes));
        } else {
            r->abort();
        }
        EXPECT_TRUE(r->tracks().empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

TEST_F(Recorder, AnUnwritableDestinationIsReported) {
    // The destination is a subfolder that is never created, so the take cannot be opened; after
    // three buffers recording has stopped and exactly one message key was sent.
    settings.DestinationDirectory = (folder / "missing").string();
    auto r = make();
    r->record();
    feed(*r, music(1), 3);
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(messages, std::vector<std::string>{"OpenFailLineIn"});
}

// Whatever the disk does to a take, its audio stays on the disk and the recorder says
// where and what happened.
TEST_F(Recorder, ATakeTheDiskFailsIsKeptAndReportedAsItIs) {
    // 44 + 50 × 23520 + 1001 is 1001 bytes into the 51st buffer, and 1001 is not a multiple of 4,
    // so the disk fills partway through a frame.
    constexpr long kFullAt = 44 + 50 * 23520 + 1001;  // in the middle of a frame
    struct Case {
        const char* what;
        test::FailingCall failing;
        long fullAtByte;
        bool everyNameTaken;
        bool longName;
    };
    const Case cases[] = {
        {"disk full at byte N", test::FailingCall::None, kFullAt, false, false},
        {"rename fails", test::FailingCall::Move, -1, false, false},
        {"every numbered name taken", test::FailingCall::None, -1, true, false},
        {"a name over the limit", test::FailingCall::None, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        messages.clear();
        notices.clear();
        test::FaultyFileSystem faulty;
        faulty.failing = c.failing;
        faulty.fullAtByte = c.fullAtByte;
        // Track 1.wav and Track 1 (2) to Track 1 (999) are all taken, leaving no numbered name for
        // the take.
        if (c.everyNameTaken) {
            std::ofstream(folder / "Track 1.wav") << "mine";
            for (int n = 2; n < 1000; ++n) {
                std::ofstream(folder / ("Track 1 (" + std::to_string(n) + ").wav")) << "mine";
            }
        }
        auto r = make(faulty);
        if (c.longName) {
            std::string name;
            for (int i = 0; i < 150; ++i) {
                name += "\xC3\xA9";  // é: 300 bytes in all
            }
            r->names.names[1] = name;
        }
        r->record();
        const bool writeFails = c.fullAtByte >= 0;
        // The loop ends early once the recorder disarms itself; with a full disk the 2 ms pause
        // lets the writer reach the failure while buffers still come.
        for (int i = 0; i < 400 && r->armed(); ++i) {
            feed(*r, music(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(writeFails ? 2 : 0));
            // Stopping after buffer index 60 makes 61 buffers, which is the size checked for the
            // rename and long-name cases.
            if (!writeFails && i == 60) {
                r->stop();
            }
        }
        ASSERT_FALSE(r->recording());
        ASSERT_EQ(messages, std::vector<std::string>{});
        ASSERT_EQ(r->tracks().size(), 1u);
        const RecordedTrack& t = r->tracks()[0];
        ASSERT_TRUE(std::filesystem::exists(t.path)) << t.path;
        expectHeaderMatchesSize(t.path);
        EXPECT_DOUBLE_EQ(t.lengthSeconds, (std::filesystem::file_size(t.path) - 44) / 176400.0);
        if (writeFails) {
            EXPECT_TRUE(t.cutShort);
            EXPECT_TRUE(t.stored);
            EXPECT_EQ(t.path, (folder / "Track 1.wav").string());
            EXPECT_EQ(t.problem, std::strerror(ENOSPC));
            EXPECT_NE(t.rowText.find("cut short, kept"), std::string::npos) << t.rowText;
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("cut short"), std::string::npos) << notices[0];
            if (c.fullAtByte >= 0) {
                // The kept file ends at the last whole frame before the full byte: (kFullAt − 44)
                // / 4 × 4 = 50 × 23520 + 1000 bytes of audio.
                EXPECT_EQ(std::filesystem::file_size(t.path), 44u + (kFullAt - 44) / 4 * 4);
            }
        } else if (c.longName) {
            EXPECT_TRUE(t.stored);
            const std::string file = std::filesystem::path(t.path).filename().string();
            // Each é is two bytes, so a cut must fall on an even count of them to end on a whole
            // character within 255 bytes.
            EXPECT_LE(file.size(), 255u);
            EXPECT_TRUE(file.ends_with("\xC3\xA9.wav")) << "cut inside a character";
            EXPECT_EQ(std::filesystem::file_size(t.path), 44u + 61 * 23520);
        } else {
            EXPECT_FALSE(t.stored);
            EXPECT_FALSE(t.cutShort);
            // When the final name cannot be taken, the audio stays in the temporary take, which
            // becomes the track's path.
            EXPECT_EQ(takeFiles(), std::vector<std::string>{t.path});
            EXPECT_EQ(std::filesystem::file_size(t.path), 44u + 61 * 23520);
            EXPECT_EQ(t.problem, std::strerror(c.everyNameTaken ? EEXIST : EXDEV));
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find(t.path), std::string::npos) << notices[0];
            if (c.everyNameTaken) {
                std::ifstream mine(folder / "Track 1.wav");
                // The existing Track 1.wav was not overwritten by the take.
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
            }
        }
    }
}

// A take longer than one wave file can describe goes on in the next file, as a split
// would, and every header agrees with its file.
TEST_F(Recorder, ATakeGoesOnInTheNextFileBeforeTheWaveLimit) {
    auto r = make();
    // Each file may hold ten whole buffers plus 100 bytes, too few for an eleventh, so 25 buffers
    // become files of 10, 10 and 5.
    r->fileLimitBytes = 10 * 23520 + 100;
    r->record();
    for (int i = 0; i < 25; ++i) {
        feed(*r, music(static_cast<unsigned>(i)));
    }
    r->stop();
    ASSERT_EQ(r->tracks().size(), 3u);
    const int buffers[] = {10, 10, 5};
    double start = r->tracks()[0].startSeconds;
    for (std::size_t i = 0; i < 3; ++i) {
        const RecordedTrack& t = r->tracks()[i];
        EXPECT_EQ(t.path, (folder / ("Track " + std::to_string(i + 1) + ".wav")).string());
        expectHeaderMatchesSize(t.path);
        EXPECT_EQ(std::filesystem::file_size(t.path), 44u + buffers[i] * 23520u);
        // Each file starts where the previous one ended, so the starts add up from the first
        // track's start.
        EXPECT_DOUBLE_EQ(t.startSeconds, start);
        start += t.lengthSeconds;
    }
    // No fade at the joins: the next file begins with the very next buffer.
    const auto second = samplesOf(r->tracks()[1].path);
    const Buffer expected = music(10);
    // music(10) is the eleventh buffer fed, the first that did not fit the first file.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), second.begin()));
}

// A take a crash left behind is kept under a name of its own before the next take, never
// one another recorder is still writing.
TEST_F(Recorder, LeftOverTakesAreKeptButNotOnesStillBeingWritten) {
    const std::filesystem::path leftover = folder / "temp-take-AbC123.wav";
    {
        std::ofstream out(leftover, std::ios::binary);
        // The leftover header says no data, as a take that crashed before its first header update
        // would; the 10002 bytes behind it end in half a frame.
        const auto header = WaveHeader::ForDataLength(0).encode();  // as first written
        out.write(reinterpret_cast<const char*>(header.data()), 44);
        out << std::string(10002, '\x11');
    }
    LinuxFileSystem other;  // another recorder, alive
    std::string livePath;
    std::FILE* live = other.createUniqueFile(folder.string(), "temp-take-", ".wav", 0644, livePath);
    ASSERT_NE(live, nullptr);
    std::fwrite(WaveHeader::ForDataLength(0).encode().data(), 1, 44, live);
    std::fflush(live);
    // Both were last written in the same minute.
    const auto when = std::filesystem::last_write_time(leftover);
    // Giving both files the same modification time makes them compete for the same recovered name.
    std::filesystem::last_write_time(livePath, when);

    auto r = make();
    r->record();
    feed(*r, music(1), 3);
    r->stop();
    ASSERT_EQ(r->recoveredTakes().size(), 1u);
    const std::string kept = r->recoveredTakes()[0];
    EXPECT_TRUE(std::filesystem::path(kept).filename().string().starts_with("Recovered take 2"))
        << kept;
    EXPECT_FALSE(std::filesystem::exists(leftover));
    expectHeaderMatchesSize(kept);
    // Only the 10000 bytes of whole frames are kept, and the header is rewritten to agree with
    // them.
    EXPECT_EQ(std::filesystem::file_size(kept), 44u + 10000);
    // The take still held open by the other file system is left in place.
    EXPECT_TRUE(std::filesystem::exists(livePath));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(kept), std::string::npos);
    // Told once: a second take finds nothing more to keep.
    r->record();
    feed(*r, music(2), 3);
    r->stop();
    EXPECT_EQ(notices.size(), 1u);
    std::fclose(live);
    // Once its writer is gone, the other take is kept too, under a numbered name when the
    // same minute's name is taken.
    ASSERT_EQ(r->recoverLeftovers().size(), 1u);
    // The second recovered take finds the first one's name in use and gets the " (2)" suffix.
    EXPECT_TRUE(r->recoveredTakes()[1].ends_with(" (2).wav")) << r->recoveredTakes()[1];
}

// Two recorders into one folder each keep their own take.
TEST_F(Recorder, TwoRecordersIntoOneFolderKeepTheirOwnTakes) {
    auto first = make();
    auto second = make();
    first->record();
    second->record();
    for (int i = 0; i < 20; ++i) {
        feed(*first, music(100));
        feed(*second, music(200));
    }
    first->stop();
    second->stop();
    ASSERT_EQ(first->tracks().size(), 1u);
    ASSERT_EQ(second->tracks().size(), 1u);
    EXPECT_EQ(first->tracks()[0].path, (folder / "Track 1.wav").string());
    // Both recorders started with nothing kept, so both want Track 1.wav; the second to finish
    // gets the numbered name.
    EXPECT_EQ(second->tracks()[0].path, (folder / "Track 1 (2).wav").string());
    const Buffer a = music(100);
    const Buffer b = music(200);
    const auto firstSamples = samplesOf(first->tracks()[0].path);
    const auto secondSamples = samplesOf(second->tracks()[0].path);
    // All buffers of each take are identical, so the sixth buffer, well past the fade-in, must
    // equal that recorder's own music and not the other's.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), firstSamples.begin() + 5 * 5880 * 2));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), secondSamples.begin() + 5 * 5880 * 2));
}

}  // namespace
}  // namespace ps
