/*
 * Runs the command-line program's record command against virtual sound cards made from wave or raw
 * files, and once against the ALSA test input, then checks the files left in the output folder and
 * the JSON report. Helpers make seeded noise-and-silence takes, write them with a 44-byte header
 * and read samples back past that header; the fixture gives each test its own home and an out
 * folder passed as DestinationDirectory. Expected sizes are whole buffers of 2/15 s, which is 5880
 * stereo frames or 11760 samples. Tests cover splitting at pauses, direct and later encoding,
 * real-time pacing, the per-file size limit, rescue of a crashed take, concurrent runs and failure
 * statuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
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
    // The fixed seed makes the noise the same on every run; the range of ±9000 keeps peaks well
    // below full scale, so normalization has room to raise them.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-9000, 9000);
    std::vector<std::int16_t> out;
    for (const auto& [seconds, loud] : pieces) {
        // Frames are seconds times 44100, truncated, then doubled for two channels: 1.5 s gives
        // 66150 frames, which is 132300 samples.
        for (long i = 0; i < static_cast<long>(seconds * 44100) * 2; ++i) {
            out.push_back(loud ? static_cast<std::int16_t>(sample(random)) : 0);
        }
    }
    return out;
}

void writeWave(const fs::path& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    // The data size in bytes, two per 16-bit sample.
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    // Eleven 32-bit words, 44 bytes, written as they lie in memory. The second word is the data
    // size plus 36 and the last is the data size; the tests read these back as header[1] and
    // header[10]. 176400 is 44100 frames times 4 bytes per frame.
    const std::uint32_t header[] = {0x46464952, 36 + data, 0x45564157, 0x20746d66, 16,  0x00020001,
                                    44100,      176400,    0x00100004, 0x61746164, data};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}

std::vector<std::int16_t> readSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // A file of 44 bytes or fewer gives no samples instead of a negative count.
    std::vector<std::int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

class RecordCli : public ::testing::Test {
  protected:
    // The folder must exist before a run, and the directory_iterator checks list it even when
    // nothing was written.
    void SetUp() override { fs::create_directories(out); }
    CliHome home;
    fs::path out = home.path() / "out";
    // The leading space lets this be appended directly to any argument string.
    std::string destination() const { return " --set DestinationDirectory=" + out.string(); }
};

TEST_F(RecordCli, SplitsAVirtualRecordingAtItsPauses) {
    const fs::path input = home.path() / "side.wav";
    // Sound runs from 1 to 9 s and from 12 to 18 s, in a take of 21 s.
    writeWave(input, recording({{1, false}, {8, true}, {3, false}, {6, true}, {3, false}}));
    const auto run =
        runCli(home, "",
               "record --device virtual:" + input.string() +
                   " --mode split --set TracksAreAtLeast35Seconds=0 --json" + destination(),
               false);
    ASSERT_EQ(run.status, 0) << run.output;
    // Worked start: 1 s of silence is 7.5 buffers, so buffer 7 (0.93–1.07 s) is half quiet and
    // counts as quiet. The first full buffer of sound is buffer 8, and two buffers back is buffer
    // 6, which starts at 0.8 s. Track 1 runs 73 buffers, 73 × 2/15 = 9.73 s, reported as 9.7.
    const std::string track1 = (out / "Track 1.wav").string();
    const std::string track2 = (out / "Track 2.wav").string();
    // Each track reaches back two buffers (4/15 s) before the first buffer full of sound,
    // and ends ten buffers after the third quiet one; a buffer half quiet counts as quiet.
    EXPECT_EQ(run.output, "{\"tracks\":[{\"file\":\"" + track1 +
                              "\",\"start_seconds\":0.8,\"length_seconds\":9.7,\"stored\":true,"
                              "\"cut_short\":false},{\"file\":\"" +
                              track2 +
                              "\",\"start_seconds\":11.7,\"length_seconds\":7.9,\"stored\":true,"
                              "\"cut_short\":false}],\"recovered\":[],\"dropped_buffers\":0}\n");
    EXPECT_EQ(readSamples(track1).size(), 73u * 5880 * 2);
    // Exactly the two tracks: no temporary take or third file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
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
    // With DeleteWave=False a wave would still be found here if one had been written, so an empty
    // check means none was.
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
    }
    const struct {
        const char* name;
        double seconds;
    } expected[] = {{"Track 1.mp3", 9.7}, {"Track 2.mp3", 7.9}};
    for (const auto& track : expected) {
        EXPECT_NE(run.output.find((out / track.name).string()), std::string::npos) << run.output;
        // The input and split settings match the wave test, so the decoded lengths must match its
        // 9.7 and 7.9 s to within 0.1 s.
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
    // Wall-clock time around the whole run, program start-up included.
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(run.status, 0) << run.output;
    // Twelve buffers of 2/15 s cover the 1.5 s; read as fast as possible they would take
    // a few milliseconds, at the card's pace they take their own length.
    EXPECT_EQ(readSamples(out / "Track 1.wav").size(), 12u * 5880 * 2);
    EXPECT_NE(run.output.find("\"dropped_buffers\":0"), std::string::npos) << run.output;
    // 1.5 s is 11.25 buffers, rounded up to 12, which is 1.6 s of sound; a lower bound of 1.4 s
    // stays clear of timer jitter yet far above a read done as fast as possible.
    EXPECT_GT(took, 1.4);
}

TEST_F(RecordCli, RecordsTheGivenSecondsThroughAlsa) {
    auto& config = test::AlsaTestConfig::instance();
    const std::vector<std::int16_t> sound = recording({{4, true}});
    // Four seconds of bare samples, no header, become the ALSA test input; only two are recorded,
    // so the input cannot run out.
    std::ofstream(config.input(), std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()),
               static_cast<std::streamsize>(sound.size() * 2));
    const auto run =
        runCli(home, "", "record --device pstest_in --seconds 2" + destination(), false);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto got = readSamples(out / "Track 1.wav");
    ASSERT_EQ(got.size(), 15u * 5880 * 2);  // whole buffers of 2/15 s
    // Two seconds are exactly 15 buffers; only the first 14 are compared, because the end of a
    // take fades out.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 14 * 5880 * 2, sound.begin()));
}

// The header of a wave file holds 32-bit sizes: a longer take goes on in the next file,
// and each file's header agrees with its size. The limit is lowered so that the test
// writes megabytes instead of gigabytes; FourGigabytesThroughTheCommandLine does it whole.
TEST_F(RecordCli, ATakeBeyondTheWaveLimitGoesOnInTheNextFile) {
    const fs::path input = home.path() / "long.wav";
    const std::vector<std::int16_t> sound = recording({{4, true}});  // 30 buffers
    writeWave(input, sound);
    const auto run =
        runCli(home, "PLATTERSCOOP_RECORD_FILE_LIMIT=200000",
               "record --device virtual:" + input.string() + " --json" + destination(), false);
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::int16_t> joined;
    for (int n = 1; n <= 4; ++n) {
        const fs::path track = out / ("Track " + std::to_string(n) + ".wav");
        ASSERT_TRUE(fs::exists(track)) << run.output;
        EXPECT_NE(run.output.find(track.string()), std::string::npos);
        const auto samples = readSamples(track);
        EXPECT_EQ(samples.size(), (n < 4 ? 8u : 6u) * 5880 * 2) << track;
        std::ifstream in(track, std::ios::binary);
        std::uint32_t header[11] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        // Each file's header is rewritten to its own size, not the size of the whole take.
        EXPECT_EQ(header[10], samples.size() * 2) << track;
        EXPECT_EQ(header[1], samples.size() * 2 + 36) << track;
        joined.insert(joined.end(), samples.begin(), samples.end());
    }
    EXPECT_FALSE(fs::exists(out / "Track 5.wav")) << run.output;
    // Nothing is lost at the joins; only the very end fades out.
    ASSERT_EQ(joined.size(), sound.size());
    // The final buffer is left out of the comparison because only it fades.
    EXPECT_TRUE(std::equal(joined.begin(), joined.end() - 5880 * 2, sound.begin()));
}

// The whole way: a sparse source of 4.3 GB (no disk space for the input) read as fast as
// the disk takes the two files it becomes. About a minute in a debug build.
TEST_F(RecordCli, FourGigabytesThroughTheCommandLine) {
    const fs::path input = home.path() / "big.raw";
    constexpr std::uintmax_t kBytes = 4300000000;
    std::ofstream(input).close();
    // Resizing an empty file leaves a sparse file of zeros, which occupies almost no disk space.
    fs::resize_file(input, kBytes);
    // The skip is tested on out, where the two outputs will be written.
    if (fs::space(out).available < 2 * kBytes) {
        GTEST_SKIP() << "not enough disk space for two copies";
    }
    const auto run = runCli(
        home, "", "record --device virtual:" + input.string() + " --json" + destination(), false);
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path first = out / "Track 1.wav";
    const fs::path second = out / "Track 2.wav";
    EXPECT_NE(run.output.find("\"length_seconds\":24347.9"), std::string::npos) << run.output;
    for (const fs::path& track : {first, second}) {
        ASSERT_TRUE(fs::exists(track)) << run.output;
        std::ifstream in(track, std::ios::binary);
        std::uint32_t header[11] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        // Each header's data size matches the file's real size less 44.
        EXPECT_EQ(std::uintmax_t{header[10]} + 44, fs::file_size(track)) << track;
    }
    // After subtracting the two 44-byte headers, the two files together hold exactly the input's
    // bytes.
    EXPECT_EQ(fs::file_size(first) + fs::file_size(second) - 88, kBytes);
    // The two files are deleted at once to give back the gigabytes before the next test.
    fs::remove(first);
    fs::remove(second);
}

// Two runs into one folder, and a run beside a grab: each keeps its own take, none takes
// another's file.
TEST_F(RecordCli, RunsSideBySideIntoOneFolderKeepTheirOwnTakes) {
    std::vector<std::vector<std::int16_t>> sounds;
    std::vector<fs::path> inputs;
    for (int i = 0; i < 2; ++i) {
        // Seeds 40 and 41 give each input different noise, so a run that saved the other run's
        // take fails the sample comparison.
        std::mt19937 random(static_cast<unsigned>(i + 40));
        std::uniform_int_distribution<int> sample(-9000, 9000);
        std::vector<std::int16_t> sound(44100 * 2 * 3);
        for (auto& s : sound) {
            s = static_cast<std::int16_t>(sample(random));
        }
        inputs.push_back(home.path() / ("in" + std::to_string(i) + ".wav"));
        writeWave(inputs.back(), sound);
        sounds.push_back(std::move(sound));
    }
    // The second run has its own home but the same out folder through destination(), so the two
    // share only the output folder.
    CliHome secondHome;
    // Each thread writes only its own slot, and the slots are read after every join.
    test::CliRun runs[3];
    {
        std::thread first([&] {
            runs[0] = runCli(home, "",
                             "record --real-time --seconds 2 --json --device virtual:" +
                                 inputs[0].string() + destination(),
                             false);
        });
        std::thread second([&] {
            runs[1] = runCli(secondHome, "",
                             "record --real-time --seconds 2 --json --device virtual:" +
                                 inputs[1].string() + destination(),
                             false);
        });
        std::thread grab([&] {
            CliHome grabHome;
            runs[2] =
                runCli(grabHome, "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=",
                       "grab --tracks 1 --set UseL3enc=0" + destination(), false);
        });
        first.join();
        second.join();
        grab.join();
    }
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(runs[i].status, 0) << runs[i].output;
        // 8 is the length of the literal "file":", so this takes the first file path in the
        // report.
        const auto at = runs[i].output.find("\"file\":\"") + 8;
        const std::string file = runs[i].output.substr(at, runs[i].output.find('"', at) - at);
        files.push_back(file);
        const auto samples = readSamples(file);
        // Two seconds are 15 whole buffers, compared up to the fading last one as before.
        ASSERT_EQ(samples.size(), 15u * 5880 * 2) << file;
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 14 * 5880 * 2,
                               sounds[static_cast<std::size_t>(i)].begin()))
            << file;
    }
    EXPECT_NE(files[0], files[1]);
    ASSERT_EQ(runs[2].status, 0) << runs[2].output;
    EXPECT_TRUE(fs::exists(out / "The Virtual Players - Morning Tones.wav"));
    for (const auto& entry : fs::directory_iterator(out)) {
        // No run may leave a temporary take behind in the shared folder.
        EXPECT_FALSE(entry.path().filename().string().starts_with("temp")) << entry.path();
    }
}

// A take a crash left behind is kept before anything is recorded, and said so.
TEST_F(RecordCli, ALeftOverTakeIsRescuedAtStart) {
    const std::vector<std::int16_t> sound = recording({{1, true}});
    // The leftover file is named with the temp-take prefix, as a crashed run would leave it.
    writeWave(out / "temp-take-x1Y2z3.wav", sound);
    {
        // As the header was last refreshed: half of what is there.
        std::fstream file(out / "temp-take-x1Y2z3.wav",
                          std::ios::binary | std::ios::in | std::ios::out);
        // The sample count equals half the byte count, so this stores half of the real data size.
        const std::uint32_t half = static_cast<std::uint32_t>(sound.size());
        // Byte 40 is header word 10, the data size.
        file.seekp(40);
        file.write(reinterpret_cast<const char*>(&half), 4);
    }
    const fs::path input = home.path() / "in.wav";
    writeWave(input, recording({{1, true}}));
    // A short take of 0.5 s; the rescue must happen before it is recorded.
    const auto run = runCli(
        home, "", "record --seconds 0.5 --json --device virtual:" + input.string() + destination(),
        true);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(out / "temp-take-x1Y2z3.wav"));
    fs::path kept;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().filename().string().starts_with("Recovered take ")) {
            kept = entry.path();
        }
    }
    ASSERT_FALSE(kept.empty()) << run.output;
    // All samples are kept, including those after the stale header size.
    EXPECT_EQ(readSamples(kept), sound);
    std::ifstream in(kept, std::ios::binary);
    std::uint32_t header[11] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The header is repaired to the full byte count.
    EXPECT_EQ(header[10], sound.size() * 2);
    EXPECT_NE(run.output.find("\"recovered\":[\"" + kept.string() + "\"]"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("record: A recording left over from an earlier session was kept:\n" +
                              kept.string()),
              std::string::npos)
        << run.output;
}

// The takes are normalized and encoded afterwards by an encoder program, two at once as
// one after the other: the same files under the same names. A take whose encoding fails
// is the only one that fails; its wave stays and the command does not end in success.
TEST_F(RecordCli, TakesAreNormalizedAndEncodedBesideEachOther) {
    const fs::path input = home.path() / "side.wav";
    writeWave(
        input,
        recording(
            {{1, false}, {4, true}, {3, false}, {5, true}, {3, false}, {4, true}, {3, false}}));
    // It copies its input; FAIL_SECOND fails the second take.
    const fs::path program = home.path() / "copyenc";
    // The script copies its first argument to its second, so each ".mp3" actually holds the
    // normalized wave and readSamples can read it. It matches on the base name of the input and
    // exits 3 for Track 2 only when FAIL_SECOND is set.
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"${1##*/}\" in\n"
                              "    'Track 2'*) [ -n \"$FAIL_SECOND\" ] && exit 3 ;;\n"
                              "esac\n"
                              "cat \"$1\" > \"$2\"\n";
    // Owner read, write and execute, so the program can run it as the encoder.
    fs::permissions(program, fs::perms::owner_all);
    // Each call records the same input into its own folder with the given encoder thread count and
    // environment.
    const auto record = [&](int threads, const fs::path& folder, const std::string& environment) {
        fs::create_directories(folder);
        return runCli(home, environment,
                      "record --device virtual:" + input.string() +
                          " --mode split --set TracksAreAtLeast35Seconds=0"
                          " --set UseNormalizing=True --set UseL3enc=True"
                          " --set InternalCodec=False --set DeleteWave=True"
                          " --set L3encFilename=" +
                          program.string() + " --set EncoderThreads=" + std::to_string(threads) +
                          " --set DestinationDirectory=" + folder.string());
    };
    const auto filesIn = [](const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    std::map<std::string, std::string> made[2];
    for (int threads = 1; threads <= 2; ++threads) {
        const fs::path folder = out / std::to_string(threads);
        const auto run = record(threads, folder, "");
        ASSERT_EQ(run.status, 0) << run.output;
        made[threads - 1] = filesIn(folder);
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : made[0]) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Track 1.mp3", "Track 2.mp3", "Track 3.mp3"}));
    // One and two encoder threads must produce the same names with byte-identical contents.
    EXPECT_TRUE(made[0] == made[1]);
    // The copy holds the normalized take: louder than the recording.
    const std::vector<std::int16_t> copied = readSamples(out / "1" / "Track 1.mp3");
    // A peak above 9000, the bound recording() never exceeds, shows that normalization raised the
    // level.
    EXPECT_GT(*std::max_element(copied.begin(), copied.end()), 9000);

    const fs::path failing = out / "failing";
    const auto run = record(2, failing, "FAIL_SECOND=1");
    // One failed encoding is enough to end with status 1, though the other takes are finished.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("the post-processing of 1 recording(s) failed"), std::string::npos)
        << run.output;
    names.clear();
    for (const auto& [name, bytes] : filesIn(failing)) {
        names.push_back(name);
    }
    // Only the failed take keeps its wave; the others are encoded and their waves deleted.
    EXPECT_EQ(names, (std::vector<std::string>{"Track 1.mp3", "Track 2.wav", "Track 3.mp3"}));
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
        // destination() is appended so that even a failing case writes nowhere but the test's
        // folder.
        const auto run = runCli(home, "", std::string(c.arguments) + destination());
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace ps
