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

std::vector<std::int16_t> readWaveSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// A disc image of two tracks, of 3 s and 2 s of sound that is never silent; the samples
// of the image.
constexpr int kTrack1Sectors = 225;

std::vector<std::int16_t> writeNoisyDisc(const CliHome& home) {
    std::vector<std::int16_t> image((kTrack1Sectors + 150) * 588 * 2);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(1000, 9000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::int16_t>(i % 3 == 0 ? -level(random) : level(random));
    }
    std::ofstream(home.path() / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size() * 2));
    std::ofstream(home.path() / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                               "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n";
    return image;
}

// Grabs track 1 of the disc in home in ANALOG mode with extra settings, up to three times
// while the card loses sound on a busy machine: the samples of the wave file of the first
// grab that reported no speed problems, or the reports of all when none did.
struct AnalogGrab {
    bool clean = false;
    std::vector<std::int16_t> samples;
    std::string reports;
};
AnalogGrab grabWithoutLostSound(const CliHome& home, const std::string& settings) {
    AnalogGrab result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const fs::path out = home.path() / ("out" + std::to_string(attempt));
        fs::create_directories(out);
        const auto run =
            runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=" + (home.path() / "disc.cue").string(),
                   "grab --tracks 1 --set AccessMode=ANALOG --set UseL3enc=0 " + settings +
                       " --set DestinationDirectory=" + out.string() + " --json",
                   false);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("\"status\":256"), std::string::npos) << run.output;
        fs::path wave;
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".wav") {
                wave = entry.path();
            }
        }
        EXPECT_FALSE(wave.empty()) << run.output;
        EXPECT_FALSE(fs::exists(out / "temp.wav"));
        if (wave.empty() || run.output.find("\"speed_problems\":0,") == std::string::npos) {
            result.reports += run.output;
            continue;
        }
        result.clean = true;
        result.reports += run.output;
        result.samples = readWaveSamples(wave);
        return result;
    }
    return result;
}

// The analog mode grabs a track of a disc image by playing it on the virtual drive and
// recording the virtual card that hears the drive, in real time. A busy machine can make
// the recording late enough for the card to lose sound; the grab then reports speed
// problems for the track, and the test grabs again, up to three times. A grab that
// reports none must hold the track exactly.
TEST(AnalogGrabCli, RecordsTheTrackAsTheImageHoldsIt) {
    CliHome home;
    const std::vector<std::int16_t> image = writeNoisyDisc(home);
    const AnalogGrab grab = grabWithoutLostSound(home, "");
    ASSERT_TRUE(grab.clean) << "every grab lost sound at the card:\n" << grab.reports;
    const std::vector<std::int16_t>& got = grab.samples;
    // Before the music the card heard the silent drive; from the first sound on, the
    // file is the track as the image holds it, to its end.
    std::size_t first = 0;
    while (first < got.size() && got[first] == 0) {
        ++first;
    }
    ASSERT_LT(first, got.size());
    EXPECT_LT(first, 2u * 11760 * 2);  // at most the buffer before the music
    const std::size_t trackSamples = kTrack1Sectors * 588 * 2;
    ASSERT_GE(got.size() - first, trackSamples);
    // Where the recording first differs from the image, if it does, and the grab's report.
    const auto differs =
        std::mismatch(image.begin(), image.begin() + static_cast<long>(trackSamples),
                      got.begin() + static_cast<long>(first))
            .first;
    EXPECT_EQ(differs - image.begin(), static_cast<long>(trackSamples))
        << "the sound begins at sample " << first << " of the file\n"
        << grab.reports;
}

// An input card chosen in the settings (here an ALSA capture device of the test's own)
// serves the real drives: the virtual drive is still heard through its own card.
TEST(AnalogGrabCli, TheVirtualDriveIsHeardWhateverInputCardIsChosen) {
    CliHome home;
    writeNoisyDisc(home);
    std::ofstream(home.path() / "in.raw", std::ios::binary) << std::string(176400, '\0');
    std::ofstream(home.path() / "asound.conf")
        << "</usr/share/alsa/alsa.conf>\n"
        << "pcm.pstest_in { type file slave.pcm \"null\" file \"/dev/null\" infile \""
        << (home.path() / "in.raw").string()
        << "\" format \"raw\" hint { show on description \"Test input\" } }\n";
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto run =
        runCli(home,
               "ALSA_CONFIG_PATH=" + (home.path() / "asound.conf").string() +
                   " PLATTERSCOOP_VIRTUAL_DRIVE=" + (home.path() / "disc.cue").string(),
               "grab --tracks 1 --set AccessMode=ANALOG --set UseL3enc=0"
               " --set DefaultInputSoundCard=pstest_in --set DestinationDirectory=" +
                   out.string() + " --json",
               false);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"status\":256"), std::string::npos) << run.output;
}

// With the general settings' silence trimming the analog grab trims like a read: one
// silent sector stays before the music, and behind it no more than the quiet end of the
// 20-sector buffer that held the last sound.
TEST(AnalogGrabCli, TrimsTheSilencesAsTheSettingsAsk) {
    CliHome home;
    std::vector<std::int16_t> image = writeNoisyDisc(home);
    // Track 1: 1 s of silence, 1 s of sound, 1 s of silence.
    std::fill(image.begin(), image.begin() + 75 * 588 * 2, 0);
    std::fill(image.begin() + 150 * 588 * 2, image.begin() + kTrack1Sectors * 588 * 2, 0);
    std::ofstream(home.path() / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size() * 2));
    const AnalogGrab grab =
        grabWithoutLostSound(home,
                             "--set DeleteLeadingSilence=True --set LeadingSilence=0"
                             " --set DeleteTrailingSilence=True --set TrailingSilence=0");
    ASSERT_TRUE(grab.clean) << "every grab lost sound at the card:\n" << grab.reports;
    const std::vector<std::int16_t>& got = grab.samples;
    const auto sound = image.begin() + 75 * 588 * 2;
    const auto at = std::search(got.begin(), got.end(), sound, sound + 75 * 588 * 2);
    ASSERT_NE(at, got.end());
    EXPECT_LE(at - got.begin(), 2 * 588 * 2);
    EXPECT_LE(got.end() - (at + 75 * 588 * 2), 20 * 588 * 2);
}

// With direct encoding the recording goes straight into the encoder: no wave file at any
// point, and the track's compressed file holds the whole track.
TEST(AnalogGrabCli, DirectEncodingRecordsIntoTheEncoder) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    writeNoisyDisc(home);
    const auto run = runCli(
        home, "PLATTERSCOOP_VIRTUAL_DRIVE=" + (home.path() / "disc.cue").string(),
        "grab --tracks 1 --set AccessMode=ANALOG --set UseL3enc=True --set InternalCodec=True"
        " --set WhatCodec=LameEnc --set DirectEncode=True --set DeleteWave=False"
        " --set DestinationDirectory=" +
            out.string() + " --json",
        false);
    ASSERT_EQ(run.status, 0) << run.output;
    fs::path mp3;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
        if (entry.path().extension() == ".mp3") {
            mp3 = entry.path();
        }
    }
    ASSERT_FALSE(mp3.empty()) << run.output;
    EXPECT_FALSE(mp3.filename().string().starts_with("temp")) << mp3;
    const test::DecodedAudio decoded = test::DecodeWithMpg123(mp3.string());
    ASSERT_TRUE(decoded.ok);
    // The whole track, with at most a few buffers around it, never the next track's 2 s.
    EXPECT_GE(decoded.seconds, 2.99);
    EXPECT_LE(decoded.seconds, 4.0);
}

}  // namespace
}  // namespace ps
