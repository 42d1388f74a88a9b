/*
 * Runs the command-line program's rip command end to end against a virtual drive chosen through
 * environment variables. RipCommand makes a scratch destination directory, finds the virtual
 * drive's letter from "drives --json", and builds the drive and DestinationDirectory arguments
 * that every rip reuses. Faults go in as PLATTERSCOOP_VIRTUAL_FAULTS text. The tests then compare
 * wave bytes with a fault-free rip, parse the JSON result fields, or read a SCSI trace file.
 * TearDown removes the scratch tree after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>

#include "support/cli_run.h"

namespace ps {
namespace {

using test::CliRun;

// Every run gets a program directory of its own, so no test reads or writes the user's.
CliRun cli(const std::string& environment, const std::string& arguments) {
    test::CliHome home;
    return test::runCli(home, environment, arguments);
}

class RipCommand : public testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps runs that share the temporary directory apart.
        home_ = std::filesystem::temp_directory_path() /
                ("ps_rip_cli_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home_);
        env_ = "PLATTERSCOOP_HOME=" + home_.string() + " PLATTERSCOOP_VIRTUAL_DRIVE=demo";
        const CliRun drives = cli(env_ + " PLATTERSCOOP_VIRTUAL_FAULTS=", "drives --json");
        std::smatch m;
        // Takes the letter of the entry whose node is "virtual". A failed assertion here stops the
        // test before its body runs and prints the listing.
        ASSERT_TRUE(std::regex_search(drives.output, m,
                                      std::regex(R"re("letter":"([D-Z])","node":"virtual")re")))
            << drives.output;
        drive_ = " --drive " + m[1].str() + " --set DestinationDirectory=" + home_.string();
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // The fault list is quoted because it can hold spaces, as in product=CD-ROM XM-5701.
    CliRun rip(const std::string& faults, const std::string& arguments) {
        return cli(env_ + " PLATTERSCOOP_VIRTUAL_FAULTS='" + faults + "'",
                   "rip" + drive_ + " " + arguments);
    }

    std::filesystem::path home_;
    std::string env_;
    std::string drive_;
};

TEST_F(RipCommand, RipsATrackAndReportsTheChecksumOfTheStoredFile) {
    const CliRun run = rip("", "--track 2 --json");
    ASSERT_EQ(run.status, 0) << run.output;
    // The checksum group includes its leading space and can carry an X on either side of its 8 hex
    // digits. The error field must be null and every repair counter zero.
    const std::regex shape(
        R"re(\{"result":1,"checksum":"( X?[0-9A-F]{8}X?)","silence_kind":[0-3],"lost_synchs":0,"speed":[0-9.]+,"file":"([^"]+)","error":null,"bytes_swapped":false,"zero_filled_samples":0,"c2":false,"c2_rereads":0,"c2_errors_left":0\})re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, shape)) << run.output;
    const std::string file = m[2].str();
    // The rip's own temporary wave, "temp-" and six characters.
    EXPECT_TRUE(std::regex_match(file, std::regex(home_.string() + "/temp-[A-Za-z0-9]{6}\\.wav")))
        << file;
    const CliRun checksum = cli("", "checksum " + file);
    // The checksum command prints no leading space, so one is added before comparing it with the
    // captured group, which starts with a space.
    EXPECT_EQ(" " + checksum.output, m[1].str() + "\n");
}

TEST_F(RipCommand, MethodByEntryTextAndOutputFile) {
    const std::string out = (home_ / "three.wav").string();
    const CliRun run = rip("jitter=300", "--track 3 --method \"Fixed synch width 3\" --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Result: 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Lost synchronisations: 0\n"), std::string::npos);
    EXPECT_NE(run.output.find("File: " + out + "\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out));
    // Naming the output file leaves no temp.wav in the destination.
    EXPECT_FALSE(std::filesystem::exists(home_ / "temp.wav"));
}

TEST_F(RipCommand, WhatRealDrivesDoLeavesTheRipBitExact) {
    const auto contents = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string clean = (home_ / "clean.wav").string();
    // The fault-free rip of track 2 is the reference that every faulty case must match byte for
    // byte.
    ASSERT_EQ(rip("", "--track 2 --out " + clean).status, 0);
    struct Case {
        const char* faults;
        const char* method;
    };
    // The READ(10) family loses its 2352-byte blocks with every reset.
    const Case cases[] = {
        {"unitattention,reset=40", "Buffered Burst Copy"},
        {"unitattention,reset=40", "Unbuffered Burst Copy"},
        {"unitattention,reset=7", "Dynamic synch width"},
        {"unitattention,reset=5,scsi,vendor=TOSHIBA", "Unbuffered Burst Copy"},
        {"unitattention,reset=5,scsi,vendor=TOSHIBA", "Dynamic synch width"},
        {"unitattention,reset=40,scsi,vendor=TOSHIBA", "Buffered Burst Copy"},
        {"unitattention,reset=40,scsi,vendor=TOSHIBA", "Fixed synch width 3"},
        // An MMC drive that calls itself SCSI-2 is taken for the D8h family.
        {"ansi2", "Buffered Burst Copy"},
        {"ansi2,vendor=PLEXTOR", "Dynamic synch width"},
        // Its read mode then goes out as MODE SELECT(10): READ(10) needs the 2352-byte blocks.
        {"ansi2,vendor=TOSHIBA", "Buffered Burst Copy"},
        {"ansi2,vendor=TOSHIBA,product=CD-ROM XM-5701", "Fixed synch width 3"},
        {"ansi2,vendor=PHILIPS,unitattention,reset=40", "Buffered Burst Copy"},
        {"ansi2,vendor=PANASONIC", "Unbuffered Burst Copy"},
        // The kernel's command filter on a CD node.
        {"eperm=D8/01,scsi,vendor=SONY", "Buffered Burst Copy"},
    };
    // All cases write to the same path, and the file is removed after each case so the next one
    // starts without it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " " + c.method);
        const std::string out = (home_ / "faulty.wav").string();
        const CliRun run =
            rip(c.faults, "--track 2 --method \"" + std::string(c.method) + "\" --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contents(out) == contents(clean));
        std::filesystem::remove(out);
    }
}

// Through the whole program: a drive with a read offset rips exactly once ReadOffset
// corrects it; sectors that come back damaged (and flagged by C2) a few times are read
// again until they are clean, and sectors that never do are counted, not passed off.
TEST_F(RipCommand, ReadOffsetAndC2ReReadsLeaveTheRipBitExact) {
    const auto contents = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string clean = (home_ / "clean.wav").string();
    // The reference rip has no faults, no read offset and no C2.
    ASSERT_EQ(rip("", "--track 2 --out " + clean).status, 0);
    struct Case {
        const char* faults;
        const char* settings;
        const char* method;
        bool exact;
        int zeros;
        bool c2;
        bool reread;
        bool errorsLeft;
    };
    // Track 2 is sectors 2100..4499 of the demo disc.
    const Case cases[] = {
        {"readoffset=667", "--set ReadOffset=667", "Buffered Burst Copy", true, 0, false, false,
         false},
        {"readoffset=-1164", "--set ReadOffset=-1164", "Dynamic synch width", true, 0, false, false,
         false},
        {"readoffset=667", "", "Buffered Burst Copy", false, 0, false, false, false},
        {"c2", "", "Buffered Burst Copy", true, 0, true, false, false},
        {"c2=3000-3040/3", "", "Buffered Burst Copy", true, 0, true, true, false},
        {"c2=3000-3040/3", "", "Unbuffered Burst Copy", true, 0, true, true, false},
        {"c2=3000-3040/4", "", "Dynamic synch width", true, 0, true, true, false},
        {"c2=3000-3040/4,readoffset=30", "--set ReadOffset=30", "Fixed synch width 3", true, 0,
         true, true, false},
        {"c2=3000-3001", "", "Buffered Burst Copy", false, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " " + c.settings + " " + c.method);
        const std::string out = (home_ / "faulty.wav").string();
        const CliRun run = rip(c.faults, std::string(c.settings) + " --track 2 --json --method \"" +
                                             c.method + "\" --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            run.output, m,
            std::regex(
                R"re("zero_filled_samples":(\d+),"c2":(true|false),"c2_rereads":(\d+),"c2_errors_left":(\d+)\})re")))
            << run.output;
        // Only zero-filled samples are compared exactly. Re-reads and remaining errors are checked
        // only for being above zero.
        EXPECT_EQ(std::stoi(m[1].str()), c.zeros);
        EXPECT_EQ(m[2].str() == "true", c.c2);
        EXPECT_EQ(std::stoi(m[3].str()) > 0, c.reread);
        EXPECT_EQ(std::stoi(m[4].str()) > 0, c.errorsLeft);
        EXPECT_EQ(contents(out) == contents(clean), c.exact);
        std::filesystem::remove(out);
    }
}

// A disc whose tracks are white noise, as rough in one byte order as in the other, comes
// out as the disc holds it whatever the drive reads with; a vendor read's audio that is
// clearly byte-swapped is turned around and the rip says so, and READ CD's audio is
// taken in the order the standard gives it.
TEST_F(RipCommand, WhiteNoiseKeepsItsByteOrderAndASwapIsReported) {
    constexpr int kTracks = 4;
    // 150 sectors of 2352 bytes is two seconds per track at 75 sectors a second.
    constexpr std::size_t kTrackBytes = 150 * 2352;
    std::string image(kTracks * kTrackBytes, '\0');
    std::uint32_t state = 2020;  // noise a guess from one sector takes for swapped
    // Track 1 is a 16-bit little-endian tone, written the same into both channels of each 4-byte
    // frame.
    for (std::size_t k = 0; k < kTrackBytes; k += 4) {  // track 1: a tone
        const auto v = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(k) / 40.0));
        image[k] = image[k + 2] = static_cast<char>(v & 0xFF);
        image[k + 1] = image[k + 3] = static_cast<char>((v >> 8) & 0xFF);
    }
    for (std::size_t k = kTrackBytes; k < image.size(); ++k) {  // the others: white noise
        // A linear congruential step, keeping the top byte of the state for each byte of noise.
        state = state * 1664525u + 1013904223u;
        image[k] = static_cast<char>(state >> 24);
    }
    std::ofstream(home_ / "noise.bin", std::ios::binary) << image;
    std::ofstream cue(home_ / "noise.cue");
    cue << "FILE \"noise.bin\" BINARY\n";
    for (int t = 1; t <= kTracks; ++t) {
        // The cue places track t at 00:(2 * (t - 1)):00, two seconds apart, which matches
        // kTrackBytes.
        cue << "  TRACK 0" << t << " AUDIO\n    INDEX 01 00:0" << 2 * (t - 1) << ":00\n";
    }
    cue.close();
    // The expected track audio, with each byte pair exchanged when swapped is true.
    const auto track = [&](int t, bool swapped) {
        std::string audio =
            image.substr(static_cast<std::size_t>(t - 1) * kTrackBytes, kTrackBytes);
        for (std::size_t k = 0; swapped && k + 1 < audio.size(); k += 2) {
            std::swap(audio[k], audio[k + 1]);
        }
        return audio;
    };
    const std::string environment = "PLATTERSCOOP_HOME=" + home_.string() +
                                    " PLATTERSCOOP_VIRTUAL_DRIVE=" + (home_ / "noise.cue").string();
    struct Case {
        const char* faults;
        int track;
        bool delivered;  // the rip holds the audio as the drive delivered it
        bool swappedBack;
    };
    // Only the tone track is ever reported swapped back. With the plain swap fault, its file keeps
    // the bytes as delivered and the rip reports no swap.
    const Case cases[] = {
        {"", 2, false, false},
        {"", 3, false, false},
        {"", 4, false, false},
        {"scsi,vendor=SONY", 2, false, false},
        {"scsi,vendor=SONY", 3, false, false},
        {"ansi2", 3, false, false},  // the vendor read refused, READ CD instead
        {"scsi,vendor=SONY,swap", 1, false, true},
        {"swap", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " track " + std::to_string(c.track));
        const std::filesystem::path out = home_ / "track.wav";
        const CliRun run =
            cli(environment + " PLATTERSCOOP_VIRTUAL_FAULTS=" + c.faults,
                "rip --track " + std::to_string(c.track) +
                    " --method \"Buffered Burst Copy\" --json --out " + out.string());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find(c.swappedBack ? "\"bytes_swapped\":true," : "\"bytes_swapped\":false,"),
            std::string::npos)
            << run.output;
        std::ifstream in(out, std::ios::binary);
        const std::string wave(std::istreambuf_iterator<char>(in), {});
        // A 44-byte header followed by exactly one track of audio.
        ASSERT_EQ(wave.size(), 44 + kTrackBytes);
        EXPECT_TRUE(wave.substr(44) == track(c.track, c.delivered));
        std::filesystem::remove(out);
    }
}

// Adds up the transfer lengths of the READ CDs in the trace. With resets injected, the total must
// equal the clean rip's, so no block beyond the failed one is read twice.
TEST_F(RipCommand, AUnitAttentionInABurstCopyReadsOnlyTheFailedBlockAgain) {
    // Sectors read by READ CD, from the trace; every READ CD goes out in its 12 bytes.
    const auto sectorsRead = [&](const std::string& faults) {
        const std::filesystem::path trace = home_ / "trace.txt";
        std::filesystem::remove(trace);
        const std::string out = (home_ / "traced.wav").string();
        std::filesystem::remove(out);
        // The trace file and the output are removed first, so a leftover from an earlier call
        // cannot be counted.
        const CliRun run = cli(env_ + " PLATTERSCOOP_SCSI_TRACE=" + trace.string() +
                                   " PLATTERSCOOP_VIRTUAL_FAULTS='" + faults + "'",
                               "rip" + drive_ + " --track 2 --out " + out);
        EXPECT_EQ(run.status, 0) << run.output;
        std::ifstream in(trace);
        const std::regex readCd(
            R"re(^\S+ BE 04 (?:[0-9A-F]{2} ){4}([0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}) F0 00 00 in \d+ status ([0-9A-F]+)$)re");
        long sectors = 0;
        for (std::string line; std::getline(in, line);) {
            // Keeps only lines whose second token is BE, that is, whose " BE " starts at the first
            // space.
            if (line.find(" BE ") != line.find(' ')) {
                continue;
            }
            std::smatch m;
            std::string count;
            const bool twelveBytes = std::regex_match(line, m, readCd);
            EXPECT_TRUE(twelveBytes) << line;
            // Only commands whose status field reads 1 are counted. The three length bytes are
            // joined and read as hex, so "00 00 1A" adds 26.
            if (twelveBytes && m[2].str() == "1") {
                count = m[1].str();
                count.erase(std::remove(count.begin(), count.end(), ' '), count.end());
                sectors += std::stol(count, nullptr, 16);
            }
        }
        return sectors;
    };
    const long clean = sectorsRead("");
    ASSERT_GT(clean, 0);
    EXPECT_EQ(sectorsRead("unitattention,reset=40"), clean);
}

TEST_F(RipCommand, TellsOnStandardErrorWhyTheSystemRefusedTheReadMode) {
    const CliRun run =
        rip("eperm=15,scsi,vendor=TOSHIBA", "--track 2 --out " + (home_ / "refused.wav").string());
    // The refusal must appear once in the output, not once per attempt.
    const std::string told = "command 15h refused by the system\n";
    const std::size_t at = run.output.find(told);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(told, at + 1), std::string::npos) << "told once";
}

TEST_F(RipCommand, FailuresExitNonZero) {
    // Argument problems exit with 2: a method text that matches none of the entries used above, or
    // no track at all. Track 9 and a read error inside track 2 exit with 1, and the error run
    // reports result 4 with a null checksum.
    EXPECT_EQ(rip("", "--track 2 --method \"Burst Copy\"").status, 2);
    EXPECT_EQ(rip("", "").status, 2);
    EXPECT_EQ(rip("", "--track 9").status, 1);
    const CliRun error = rip("error=2200-2300", "--track 2 --json");
    EXPECT_EQ(error.status, 1);
    EXPECT_NE(error.output.find(R"({"result":4,"checksum":null)"), std::string::npos)
        << error.output;
}

}  // namespace
}  // namespace ps
