#include <gtest/gtest.h>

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

Buffer music(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    Buffer b(LineInRecorder::kBufferFrames * 2);
    for (auto& s : b) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return b;
}

Buffer quiet() {
    return Buffer(LineInRecorder::kBufferFrames * 2, 0);
}

// A file system whose commits to the disk can be held up, as a slow disk holds the writer.
class SlowDisk final : public FileSystem {
  public:
    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        return real.moveWithoutReplace(from, to);
    }
    bool replaceFile(const std::string& from, const std::string& to) override {
        return real.replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        return real.createFile(path, permissions);
    }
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

    std::unique_ptr<LineInRecorder> make(int ringSlots = LineInRecorder::kDefaultRingSlots) {
        auto r = std::make_unique<LineInRecorder>(settings, disk, texts, ringSlots);
        r->onMessage = [this](const std::string& key) { messages.push_back(key); };
        r->onStatus = [this](const std::string& text) { statuses.push_back(text); };
        return r;
    }
    static void feed(LineInRecorder& r, Buffer b) {
        ASSERT_TRUE(r.bufferFilled(reinterpret_cast<std::uint8_t*>(b.data()),
                                   LineInRecorder::kBufferBytes));
    }
    static void feed(LineInRecorder& r, const Buffer& b, int count) {
        for (int i = 0; i < count; ++i) {
            feed(r, b);
        }
    }
    static std::vector<std::int16_t> samplesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::int16_t> out((bytes.size() - 44) / 2);
        std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
        return out;
    }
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
    std::vector<std::string> statuses;
};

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
    EXPECT_FALSE(std::filesystem::exists(folder / "temp.wav"));
    EXPECT_DOUBLE_EQ(t.lengthSeconds, 12 * 23520 / 176400.0);
    EXPECT_DOUBLE_EQ(t.startSeconds, 3 * 2.0 / 15);
    EXPECT_EQ(t.rowText, "00:00:02,  Copied OK");
    EXPECT_EQ(r->names.nextTrack, 4);
    const auto samples = samplesOf(t.path);
    EXPECT_EQ(headerDataLength(t.path), samples.size() * 2);
    EXPECT_EQ(samples[0], 0);                           // the pre-roll fades in from nothing
    EXPECT_EQ(samples[samples.size() - 1], 0);          // and the last buffer fades out
    EXPECT_EQ(samples[2 * 5880 * 2 + 7], music(2)[7]);  // the first recorded buffer as heard
}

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
    ASSERT_TRUE(ReadWaveFormat(file, info));
    std::fclose(file);
    std::string finalName;
    EXPECT_TRUE(ReadTrackTag(path, info, true, false, nullptr, finalName));
    EXPECT_NE(finalName.find("Opening"), std::string::npos) << finalName;
}

TEST_F(Recorder, AutomaticSplittingCutsAtThePauses) {
    settings.LineInRecordMode = "AUTO SPLIT TRACKS";
    auto r = make();
    ASSERT_EQ(r->mode, RecordMode::AutoSplit);
    r->names.names[1] = "Opening";
    r->record();
    feed(*r, quiet(), 10);  // waiting for sound
    EXPECT_FALSE(r->recording());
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
    feed(*r, music(5), 446);
    EXPECT_TRUE(r->recording());
    feed(*r, music(5), 1);
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(r->tracks().size(), 1u);
}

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
    const std::string temp = (folder / "temp.wav").string();
    EXPECT_EQ(r->totalDropped(), 0);
    EXPECT_EQ(headerDataLength(temp), 75u * 23520);  // a crash now keeps ten seconds
    r->stop();
}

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
    EXPECT_EQ(r->tracks()[0].rowText.substr(11),
              std::to_string(r->totalDropped()) + " Speed problems");
    EXPECT_DOUBLE_EQ(r->tracks()[0].lengthSeconds, (200 - r->totalDropped()) * 23520 / 176400.0);
}

// The writer falls behind a slow disk again and again while the handler wraps the ring
// around it: every buffer that reaches the file must be whole and in order, none twice.
TEST_F(Recorder, AWriterBehindASlowDiskNeverWritesATornOrRepeatedBuffer) {
    disk.stallMs = 60;
    auto r = make(16);
    r->record();
    constexpr int kBuffers = 400;
    for (int i = 0; i < kBuffers; ++i) {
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
    EXPECT_EQ(written + static_cast<std::size_t>(r->totalDropped()), std::size_t{kBuffers});
    // The ends are faded; the stamps of every buffer between them are checked.
    int previous = 0;
    for (std::size_t b = 2; b + 2 < written; ++b) {
        const std::int16_t stamp = samples[b * perBuffer];
        for (std::size_t k = 0; k < perBuffer; ++k) {
            ASSERT_EQ(samples[b * perBuffer + k], stamp) << "buffer " << b << " is torn";
        }
        ASSERT_GT(stamp, previous) << "buffer " << b << " is out of order or repeated";
        previous = stamp;
    }
}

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
    settings.DestinationDirectory = (folder / "missing").string();
    auto r = make();
    r->record();
    feed(*r, music(1), 3);
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(messages, std::vector<std::string>{"OpenFailLineIn"});
}

// A recording whose wave was to go after its encoding but could not be deleted counts as
// failed, so the command line does not report success over it.
TEST_F(Recorder, AWaveThatCannotBeDeletedAfterItsEncodingCountsAsFailed) {
    settings.UseNormalizing = false;
    settings.UseL3enc = true;
    settings.DeleteWave = true;
    for (const bool refused : {false, true}) {
        const std::string wave = (folder / "take.wav").string();
        std::ofstream(wave) << "RIFF";
        test::FaultyFileSystem fileSystem;
        fileSystem.failing = refused ? test::FailingCall::Remove : test::FailingCall::None;
        const int failures = NormalizeAndEncodeRecordings({wave}, settings, fileSystem,
                                                          [](const std::string&) { return true; });
        EXPECT_EQ(failures, refused ? 1 : 0);
        EXPECT_EQ(fileSystem.removed, std::vector<std::string>{wave});
        EXPECT_EQ(std::filesystem::exists(wave), refused);
    }
}

}  // namespace
}  // namespace ps
