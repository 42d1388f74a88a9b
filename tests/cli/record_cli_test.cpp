#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/alsa_test_config.h"
#include "support/cli_run.h"
#include "support/encoded_audio_check.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// Sound and silence in turn, `pieces` of (seconds, loud).
std::vector<std::int16_t> recording(const std::vector<std::pair<double, bool>>& pieces) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-9000, 9000);
    std::vector<std::int16_t> out;
    for (const auto& [seconds, loud] : pieces) {
        for (long i = 0; i < static_cast<long>(seconds * 44100) * 2; ++i) {
            out.push_back(loud ? static_cast<std::int16_t>(sample(random)) : 0);
        }
    }
    return out;
}

void writeWave(const fs::path& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint32_t header[] = {0x46464952, 36 + data, 0x45564157, 0x20746d66, 16,  0x00020001,
                                    44100,      176400,    0x00100004, 0x61746164, data};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}

std::vector<std::int16_t> readSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

class RecordCli : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(out); }
    CliHome home;
    fs::path out = home.path() / "out";
    std::string destination() const { return " --set DestinationDirectory=" + out.string(); }
};

TEST_F(RecordCli, SplitsAVirtualRecordingAtItsPauses) {
    const fs::path input = home.path() / "side.wav";
    writeWave(input, recording({{1, false}, {8, true}, {3, false}, {6, true}, {3, false}}));
    const auto run =
        runCli(home, "",
               "record --device virtual:" + input.string() +
                   " --mode split --set TracksAreAtLeast35Seconds=0 --json" + destination(),
               false);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string track1 = (out / "Track 1.wav").string();
    const std::string track2 = (out / "Track 2.wav").string();
    // Each track reaches back two buffers (4/15 s) before the first buffer full of sound,
    // and ends ten buffers after the third quiet one; a buffer half quiet counts as quiet.
    EXPECT_EQ(run.output,
              "{\"tracks\":[{\"file\":\"" + track1 +
                  "\",\"start_seconds\":0.8,\"length_seconds\":9.7},{\"file\":\"" + track2 +
                  "\",\"start_seconds\":11.7,\"length_seconds\":7.9}],\"dropped_buffers\":0}\n");
    EXPECT_EQ(readSamples(track1).size(), 73u * 5880 * 2);
    EXPECT_FALSE(fs::exists(out / "temp.wav"));
}

// Encoding while recording: each split track goes straight into the encoder and ends as
// a compressed file under its own name; no wave file is made at any point.
TEST_F(RecordCli, DirectEncodingRecordsEachTrackIntoTheEncoder) {
    const fs::path input = home.path() / "side.wav";
    writeWave(input, recording({{1, false}, {8, true}, {3, false}, {6, true}, {3, false}}));
    const auto run =
        runCli(home, "",
               "record --device virtual:" + input.string() +
                   " --mode split --set TracksAreAtLeast35Seconds=0"
                   " --set UseL3enc=True --set InternalCodec=True"
                   " --set WhatCodec=LameEnc --set DirectEncode=True --set DeleteWave=False"
                   " --json" +
                   destination(),
               false);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
    }
    const struct {
        const char* name;
        double seconds;
    } expected[] = {{"Track 1.mp3", 9.7}, {"Track 2.mp3", 7.9}};
    for (const auto& track : expected) {
        EXPECT_NE(run.output.find((out / track.name).string()), std::string::npos) << run.output;
        const test::DecodedAudio decoded = test::DecodeWithMpg123((out / track.name).string());
        ASSERT_TRUE(decoded.ok) << track.name;
        EXPECT_NEAR(decoded.seconds, track.seconds, 0.1) << track.name;
    }
}

TEST_F(RecordCli, TheVirtualCardInRealTimeDeliversAtACardsPace) {
    const fs::path input = home.path() / "long.wav";
    writeWave(input, recording({{10, true}}));
    const auto began = std::chrono::steady_clock::now();
    const auto run = runCli(home, "",
                            "record --device virtual:" + input.string() +
                                " --real-time --seconds 1.5 --json" + destination(),
                            false);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(run.status, 0) << run.output;
    // Twelve buffers of 2/15 s cover the 1.5 s; read as fast as possible they would take
    // a few milliseconds, at the card's pace they take their own length.
    EXPECT_EQ(readSamples(out / "Track 1.wav").size(), 12u * 5880 * 2);
    EXPECT_NE(run.output.find("\"dropped_buffers\":0"), std::string::npos) << run.output;
    EXPECT_GT(took, 1.4);
}

TEST_F(RecordCli, RecordsTheGivenSecondsThroughAlsa) {
    auto& config = test::AlsaTestConfig::instance();
    const std::vector<std::int16_t> sound = recording({{4, true}});
    std::ofstream(config.input(), std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()),
               static_cast<std::streamsize>(sound.size() * 2));
    const auto run =
        runCli(home, "", "record --device pstest_in --seconds 2" + destination(), false);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto got = readSamples(out / "Track 1.wav");
    ASSERT_EQ(got.size(), 15u * 5880 * 2);  // whole buffers of 2/15 s
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 14 * 5880 * 2, sound.begin()));
}

TEST_F(RecordCli, FailuresEndWithoutSuccess) {
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"record --device no-such-card --seconds 1", 1,
         "There is an unknown problem with the soundcard."},
        {"record --mode shuffle", 2, "usage:"},
        {"record --seconds -4", 2, "usage:"},
        {"record --device virtual:/no/such/file", 1, "cannot read"},
    };
    for (const Case& c : cases) {
        const auto run = runCli(home, "", std::string(c.arguments) + destination());
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace ps
