#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/encoded_audio_check.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

const std::string kDemo = "PLATTERSCOOP_VIRTUAL_DRIVE=demo";
// Under AddressSanitizer the preloaded stand-in would come before the sanitizer's runtime.
const std::string kFlacFault =
    std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=") +
    PS_FLAC_FAULT_LIBRARY;
const char* const kTrackName = "The Virtual Players - Chord Walk";
constexpr std::size_t kTrackFrames = 2400 * 588;  // track 2 of the demo disc

bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// 16-bit samples as the reference decoder makes them of a FLAC file, or as ffmpeg does
// of anything else (Opus at 48 kHz).
std::vector<std::uint8_t> Decoded(const fs::path& path) {
    const std::string raw = path.string() + ".raw";
    if (path.extension() == ".flac") {
        Succeeds("flac -s -d --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" +
                 path.string() + "'");
    } else {
        Succeeds("ffmpeg -v error -y -i '" + path.string() + "' -f s16le -c:a pcm_s16le '" + raw +
                 "'");
    }
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(raw);
    fs::remove(raw);
    return bytes;
}

std::vector<std::uint8_t> WaveAudio(const fs::path& path) {
    const std::vector<std::uint8_t> wave = test::ReadFileBytes(path);
    return wave.size() < 44 ? wave : std::vector<std::uint8_t>(wave.begin() + 44, wave.end());
}

// Nothing but the files the run stored: no temporary output is left. The grab's rip log
// is not counted.
std::vector<std::string> FileNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".log") {
            continue;
        }
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Choose(const std::string& codec, const std::string& mode) {
    return " --set UseL3enc=True --set InternalCodec=True --set 'WhatCodec=" + codec +
           "' --set 'CodecMode=" + mode + "'";
}

// A FLAC grab with the tag settings as a new installation has them: the files carry
// their names, and the rip log shows the ReplayGain the tags carry, per track and for the
// album.
TEST(StreamFormatsCli, AFlacGrabIsNamedAndItsLogShowsTheReplayGainOfItsTags) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto run = runCli(home, kDemo,
                            "grab --tracks 1-2" + Choose("FLAC", "Level 5") +
                                " --set DeleteWave=True --set DestinationDirectory=" + out.string(),
                            false);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string log;
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".log") {
            const std::vector<std::uint8_t> bytes = test::ReadFileBytes(entry.path());
            log.assign(bytes.begin(), bytes.end());
        } else if (entry.path().extension() == ".flac") {
            stored.push_back(entry.path());
        }
    }
    std::sort(stored.begin(), stored.end());
    ASSERT_EQ(stored.size(), 2u);
    const auto tag = [](const fs::path& file, const std::string& name) {
        std::string value =
            test::CommandOutput("metaflac --show-tag=" + name + " '" + file.string() + "'");
        value = value.substr(std::min(value.size(), name.size() + 1));
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    };
    for (const fs::path& file : stored) {
        EXPECT_FALSE(tag(file, "TITLE").empty()) << file;
        EXPECT_FALSE(tag(file, "ALBUM").empty()) << file;
        const std::string line = "ReplayGain:         " + tag(file, "REPLAYGAIN_TRACK_GAIN") +
                                 ", sample peak " + tag(file, "REPLAYGAIN_TRACK_PEAK") + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    const std::string album = "ReplayGain album: " + tag(stored[0], "REPLAYGAIN_ALBUM_GAIN") +
                              ", sample peak " + tag(stored[0], "REPLAYGAIN_ALBUM_PEAK") + "\n";
    EXPECT_NE(log.find(album), std::string::npos) << album << log;
}

// A grab of the demo disc's second track into each format, after the rip and while it is
// read; the reference tools accept what it stored.
TEST(StreamFormatsCli, GrabStoresEachFormatTheToolsAccept) {
    struct Case {
        const char* codec;
        const char* mode;
        bool direct;
        const char* extension;
        const char* check;
    };
    for (const Case& c : {Case{"FLAC", "Level 5", false, ".flac", "flac -t -s"},
                          Case{"FLAC", "Level 8", true, ".flac", "flac -t -s"},
                          Case{"Opus", "160 kBit/s", false, ".opus", "opusinfo"},
                          Case{"Opus", "64 kBit/s", true, ".opus", "opusinfo"},
                          Case{"Ogg Vorbis", "Quality 5", false, ".ogg", "ogginfo"},
                          Case{"Ogg Vorbis", "Quality 2", true, ".ogg", "ogginfo"}}) {
        CliHome home;
        const fs::path out = home.path() / "out";
        fs::create_directories(out);
        const auto run =
            runCli(home, kDemo,
                   "grab --json --tracks 2" + Choose(c.codec, c.mode) +
                       " --set DirectEncode=" + (c.direct ? "True" : "False") +
                       " --set DeleteWave=False --set DestinationDirectory=" + out.string(),
                   false);
        const std::string what = std::string(c.codec) + " " + c.mode;
        ASSERT_EQ(run.status, 0) << what << "\n" << run.output;
        const fs::path stored = out / (std::string(kTrackName) + c.extension);
        EXPECT_NE(run.output.find("\"status\":256"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\"compressed\":\"" + stored.string() + "\""), std::string::npos)
            << run.output;
        EXPECT_TRUE(Succeeds(std::string(c.check) + " '" + stored.string() + "'")) << what;
        const std::vector<std::uint8_t> decoded = Decoded(stored);
        const fs::path wave = out / (std::string(kTrackName) + ".wav");
        if (c.direct) {
            EXPECT_EQ(FileNames(out), std::vector<std::string>{stored.filename().string()});
        } else {
            EXPECT_EQ(FileNames(out), (std::vector<std::string>{stored.filename().string(),
                                                                wave.filename().string()}));
        }
        if (std::string(c.extension) == ".flac" && !c.direct) {
            EXPECT_TRUE(decoded == WaveAudio(wave)) << what;
        } else {
            const std::size_t frames =
                std::string(c.extension) == ".opus" ? kTrackFrames * 48000 / 44100 : kTrackFrames;
            EXPECT_NEAR(static_cast<double>(decoded.size() / 4), frames, 1) << what;
        }
    }
}

// With a stand-in that hands the encoder's verifying decoder a changed frame, the FLAC
// encoding fails: the grab notes the encoder problem and keeps the wave although it was to
// be deleted, and a dropped file stays without an output. Without verification the same
// encoder makes the file.
TEST(StreamFormatsCli, AFailedFlacVerificationKeepsTheWave) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto grab =
        runCli(home, kDemo + " " + kFlacFault,
               "grab --json --tracks 2" + Choose("FLAC", "Level 5") +
                   " --set DeleteWave=True --set DestinationDirectory=" + out.string(),
               false);
    // The command says that not every track was stored.
    EXPECT_EQ(grab.status, 1) << grab.output;
    EXPECT_NE(grab.output.find("\"status\":264"), std::string::npos) << grab.output;
    EXPECT_NE(grab.output.find("\"compressed\":null"), std::string::npos) << grab.output;
    const std::string wave = std::string(kTrackName) + ".wav";
    EXPECT_EQ(FileNames(out), std::vector<std::string>{wave});
    EXPECT_EQ(WaveAudio(out / wave).size(), kTrackFrames * 4);

    const fs::path dropped = home.path() / "dropped";
    fs::create_directories(dropped);
    fs::rename(out / wave, dropped / "song.wav");
    const std::string encode = "encode --json '" + (dropped / "song.wav").string() + "'" +
                               Choose("FLAC", "Level 5") +
                               " --set DestinationDirectory=" + dropped.string();
    const auto failed = runCli(home, kFlacFault, encode);
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_NE(failed.output.find("verification"), std::string::npos) << failed.output;
    EXPECT_EQ(FileNames(dropped), std::vector<std::string>{"song.wav"});

    const auto unverified = runCli(home, kFlacFault, encode + " --set FlacVerify=False");
    ASSERT_EQ(unverified.status, 0) << unverified.output;
    EXPECT_TRUE(Succeeds("flac -t -s '" + (dropped / "song.flac").string() + "'"));
}

// A line-in take split at its pauses goes straight into the FLAC encoder: each track is
// stored complete, sample for sample.
TEST(StreamFormatsCli, LineInTakesEncodeToFlacWhileRecorded) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    // Quiet, 8 s of noise, 3 s quiet, 6 s of noise, quiet.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-9000, 9000);
    std::vector<std::int16_t> samples;
    for (const auto& [seconds, loud] :
         {std::pair{1, false}, {8, true}, {3, false}, {6, true}, {3, false}}) {
        for (int i = 0; i < seconds * 44100 * 2; ++i) {
            samples.push_back(loud ? static_cast<std::int16_t>(sample(random)) : 0);
        }
    }
    const fs::path side = home.path() / "side.wav";
    {
        std::ofstream wave(side, std::ios::binary);
        const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
        const std::uint32_t header[] = {0x46464952, 36 + bytes, 0x45564157, 0x20746d66,
                                        16,         0x00020001, 44100,      176400,
                                        0x00100004, 0x61746164, bytes};
        wave.write(reinterpret_cast<const char*>(header), sizeof header);
        wave.write(reinterpret_cast<const char*>(samples.data()), bytes);
    }
    const auto run =
        runCli(home, "",
               "record --device virtual:" + side.string() +
                   " --mode split --set TracksAreAtLeast35Seconds=0" + Choose("FLAC", "Level 5") +
                   " --set DirectEncode=True --json --set DestinationDirectory=" + out.string(),
               false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FileNames(out), (std::vector<std::string>{"Track 1.flac", "Track 2.flac"}));
    for (const char* name : {"Track 1.flac", "Track 2.flac"}) {
        EXPECT_TRUE(Succeeds("flac -t -s '" + (out / name).string() + "'")) << name;
    }
    // The first track starts 0.8 s into the take (as its report says) and runs 73
    // buffers of 5880 frames.
    EXPECT_NE(run.output.find("\"start_seconds\":0.8,"), std::string::npos) << run.output;
    const std::vector<std::uint8_t> first = Decoded(out / "Track 1.flac");
    ASSERT_EQ(first.size(), 73u * 5880 * 4);
    const std::size_t start = 35280 * 4;
    EXPECT_EQ(
        std::memcmp(first.data(), reinterpret_cast<const std::uint8_t*>(samples.data()) + start,
                    first.size()),
        0);
}

}  // namespace
}  // namespace ps
