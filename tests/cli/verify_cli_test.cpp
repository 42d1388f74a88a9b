/*
 * Runs the command-line program against a virtual drive built from a synthetic three-track disc
 * and checks what it reports about accuracy: AccurateRip and CTDB verdicts, Test & Copy checksums,
 * the rip log and its checksum, read-offset detection and the SCSI reads it makes. Toc, DiscAudio
 * and WriteDisc describe the same disc three ways, so the sums TrueSums and DiscCrc compute
 * in-process match what the program computes from the image. ArReply and CtdbReply turn those sums
 * into database replies that a local test server returns at the paths the program requests. Grab
 * and TrackJson run a grab and pick one track's JSON object out of its output. Each test makes its
 * own CliHome, so files and settings do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/database_test_server.h"
#include "verify/accuraterip.h"
#include "verify/ctdb.h"
#include "verify/hashes.h"
#include "verify/track_sums.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// Three tracks of noise; `changed` alters one sample in the middle of track 2.
constexpr std::int32_t kStarts[] = {0, 500, 1020};
// Sector addresses: track 1 holds 500 sectors, track 2 holds 520 (500..1019), track 3 holds 480
// (1020..1499), and the lead-out is at 1500.
constexpr std::int32_t kLeadOut = 1500;

// Same layout as the CUE sheet WriteDisc writes. The AccurateRip id and the CTDB table-of-contents
// text that the servers are keyed on are derived from it, so the two must stay in step.
DiscToc Toc() {
    DiscToc toc;
    for (int k = 0; k < 3; ++k) {
        toc.tracks.push_back({k + 1, kStarts[k], false});
    }
    toc.leadOut = kLeadOut;
    return toc;
}

std::vector<std::uint8_t> DiscAudio(bool changed) {
    // One 2352-byte sector per frame up to the lead-out: 1500 * 2352 = 3,528,000 bytes.
    std::vector<std::uint8_t> audio(static_cast<std::size_t>(kLeadOut) * 2352);
    // A fixed seed and a linear congruential step give the same noise on every call, so the image
    // on disk and the expected sums see identical bytes.
    std::uint32_t x = 12345;
    for (auto& byte : audio) {
        x = x * 1103515245u + 12345u;
        // Keeps bits 16..23 of the state as the byte.
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    if (changed) {
        // Sector 760 lies 260 sectors into track 2, its midpoint. Flipping the lowest bit of one
        // byte changes a single sample and leaves tracks 1 and 3 untouched.
        audio[760 * 2352 + 100] ^= 0x01;
    }
    return audio;
}

fs::path WriteDisc(const fs::path& dir, bool changed) {
    fs::create_directories(dir);
    const std::vector<std::uint8_t> audio = DiscAudio(changed);
    std::ofstream(dir / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()),
               static_cast<std::streamsize>(audio.size()));
    std::ofstream cue(dir / "disc.cue", std::ios::binary);
    cue << "PERFORMER \"Band\"\nTITLE \"Proof\"\nFILE \"disc.bin\" BINARY\n";
    // Minutes:seconds:frames at 75 frames a second: 06:50 is 6*75+50 = 500 and 13:45 is 13*75+45 =
    // 1020, matching kStarts.
    const char* times[] = {"00:00:00", "00:06:50", "00:13:45"};
    for (int k = 0; k < 3; ++k) {
        cue << "  TRACK 0" << k + 1 << " AUDIO\n    TITLE \"T" << k + 1 << "\"\n    INDEX 01 "
            << times[k] << "\n";
    }
    return dir / "disc.cue";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Expected sums always come from the unchanged image, even in tests that grab the changed one, so
// a changed track shows up as a mismatch.
std::vector<TrackSums> TrueSums() {
    const std::vector<std::uint8_t> audio = DiscAudio(false);
    std::vector<TrackSums> sums;
    for (std::size_t k = 1; k <= 3; ++k) {
        // Each builder gets the TOC, a track number and the whole disc from sector 0, and picks
        // its own track's range from that.
        TrackSumsBuilder builder(Toc(), k);
        builder.add(0, audio.data(), kLeadOut);
        sums.push_back(builder.result());
    }
    return sums;
}

// A reply of two pressings: the disc's true v2 sums (confidence 12) and another.
std::string ArReply() {
    const AccurateRipId id = AccurateRipIdOf(Toc());
    std::string bytes;
    // Little-endian: the low byte is appended first.
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            bytes += static_cast<char>(v >> (8 * b));
        }
    };
    const std::vector<TrackSums> sums = TrueSums();
    // Per pressing: a track-count byte (3), the three disc ids, then for each track a confidence
    // byte, a CRC and the sector-450 sum.
    for (int chunk = 0; chunk < 2; ++chunk) {
        bytes += static_cast<char>(3);
        put32(id.id1);
        put32(id.id2);
        put32(id.cddb);
        for (const TrackSums& s : sums) {
            // The first pressing carries the true v2 CRCs at confidence 12, which the verdicts in
            // the tests expect. The second carries one fixed other CRC at confidence 2 but the
            // same sector-450 sums.
            bytes += static_cast<char>(chunk == 0 ? 12 : 2);
            put32(chunk == 0 ? s.v2 : 0xDEADBEEF);
            put32(s.frame450);
        }
    }
    return bytes;
}

// The whole disc's CRC32 less 5880 samples at each end.
std::uint32_t DiscCrc() {
    const std::vector<std::uint8_t> audio = DiscAudio(false);
    // kCtdbExcludedSamples counts stereo 16-bit samples, four bytes each.
    const std::size_t skip = kCtdbExcludedSamples * 4;
    return Crc32Update(0, audio.data() + skip, audio.size() - 2 * skip);
}

std::string CtdbReply() {
    char crcs[64];
    const std::vector<TrackSums> sums = TrueSums();
    // Three eight-digit CRCs and two spaces need 26 bytes, well within the buffer.
    std::snprintf(crcs, sizeof crcs, "%08x %08x %08x", sums[0].ctdbCrc, sums[1].ctdbCrc,
                  sums[2].ctdbCrc);
    // A single entry with confidence 5 holding the disc CRC and the per-track CTDB CRCs. The first
    // grab test expects "confidence 5 of 5" in its log from this reply.
    return std::string(
               "<?xml version=\"1.0\"?><ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\">"
               "<entry id=\"1\" crc32=\"") +
           Hex(DiscCrc()) + "\" confidence=\"5\" trackcrcs=\"" + crcs + "\"/></ctdb>";
}

// Grabs from the virtual drive built from the sheet, with no injected faults. Only the output is
// returned; the exit status is dropped, so callers judge the grab from its JSON.
std::string Grab(const CliHome& home, const fs::path& cue, const std::string& arguments) {
    const auto run =
        runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() + " PLATTERSCOOP_VIRTUAL_FAULTS=",
               "grab --json --set DefaultDrive=PLATTER " + arguments, false);
    return run.output;
}

std::string TrackJson(const std::string& output, int number) {
    // The trailing comma keeps track 1 from matching track 10 or above.
    const std::string key = "{\"number\":" + std::to_string(number) + ",";
    const std::size_t at = output.find(key);
    if (at == std::string::npos) {
        // An empty string makes the caller's find expectations fail rather than match another
        // track.
        return {};
    }
    // Ends at the first "}}," after the key, taken as the end of that track's object. If no such
    // mark follows, substr runs to the end of the output.
    return output.substr(at, output.find("}},", at) - at);
}

TEST(VerifyCli, GrabIsCheckedAgainstBothDatabasesAndLogged) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const AccurateRipId id = AccurateRipIdOf(Toc());
    // Serves both databases at the exact paths the program requests for this TOC.
    test::DatabaseTestServer server({
        {"/accuraterip/" + id.path(), ArReply()},
        {"/lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=fast&toc=" + CtdbTocText(Toc()),
         CtdbReply()},
    });
    const std::string servers = " --set AccurateRipServer=" + server.base() +
                                " --set CTDBServer=" + server.base() +
                                " --set DestinationDirectory=" + out.string();
    // TestAndCopy=1 reads each track twice, so every row carries both crc32 and test_crc32.
    const std::string output = Grab(home, cue, "--set TestAndCopy=1" + servers);
    EXPECT_NE(output.find("\"accuraterip_id\":\"" + id.text() + "\""), std::string::npos) << output;
    const std::vector<TrackSums> sums = TrueSums();
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::string track = TrackJson(output, k);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "\"accuraterip\":{\"v1\":\"%08x\",\"v2\":\"%08x\",\"result\":\"accurate\","
                      "\"confidence\":12,\"version\":\"v2\"}",
                      sums[static_cast<std::size_t>(k - 1)].v1,
                      sums[static_cast<std::size_t>(k - 1)].v2);
        EXPECT_NE(track.find(expected), std::string::npos) << track;
        EXPECT_NE(track.find("\"ctdb\":{\"result\":\"accurate\",\"confidence\":5"),
                  std::string::npos)
            << track;
        EXPECT_NE(track.find("Accurately ripped (confidence 12, v2)"), std::string::npos);
        std::smatch crcs;
        ASSERT_TRUE(std::regex_search(
            track, crcs,
            std::regex("\"crc32\":\"([0-9a-f]{8})\",\"test_crc32\":\"([0-9a-f]{8})\"")))
            << track;
        // Both reads of an undamaged image must agree.
        EXPECT_EQ(crcs[1].str(), crcs[2].str());
    }

    // The log sits beside the files; its checksum line holds until a byte changes.
    std::smatch log;
    ASSERT_TRUE(std::regex_search(output, log, std::regex("\"log\":\"([^\"]+)\""))) << output;
    const fs::path logPath = log[1].str();
    EXPECT_EQ(logPath.parent_path(), out);
    std::stringstream text;
    text << std::ifstream(logPath, std::ios::binary).rdbuf();
    EXPECT_NE(text.str().find("All tracks accurately ripped"), std::string::npos) << text.str();
    // The log writes the disc CRC in upper case, so the expected text is converted to match.
    std::string discCrc = Hex(DiscCrc());
    std::transform(discCrc.begin(), discCrc.end(), discCrc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_NE(text.str().find("disc CRC32 " + discCrc + " accurate, confidence 5 of 5"),
              std::string::npos)
        << text.str();
    // An untouched log passes its checksum line with exit status 0.
    EXPECT_EQ(runCli(home, "", "log verify '" + logPath.string() + "'").status, 0);
    std::string changed = text.str();
    // Lower-cases the first "Track 2" in the text. This one-byte change must make the check fail
    // with status 1.
    changed[changed.find("Track 2")] = 't';
    std::ofstream(home.path() / "changed.log", std::ios::binary) << changed;
    EXPECT_EQ(
        runCli(home, "", "log verify '" + (home.path() / "changed.log").string() + "'").status, 1);

    // The stored waves verify after the fact with the sheet's table of contents.
    std::vector<std::string> waves;
    // Only the waves are collected; the log sits in the same directory.
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".wav") {
            waves.push_back(entry.path().string());
        }
    }
    std::sort(waves.begin(), waves.end());
    ASSERT_EQ(waves.size(), 3u);
    const auto files =
        runCli(home, "",
               "accuraterip --json --cue '" + cue.string() + "' '" + waves[0] + "' '" + waves[1] +
                   "' '" + waves[2] + "' --set AccurateRipServer=" + server.base());
    EXPECT_EQ(files.status, 0) << files.output;
    std::size_t accurate = 0;
    // Counts hits by moving one byte past each match; one hit is expected per wave.
    for (std::size_t at = 0;
         (at = files.output.find("\"result\":\"accurate\"", at)) != std::string::npos; ++at) {
        ++accurate;
    }
    EXPECT_EQ(accurate, 3u) << files.output;

    // Without a sheet the table of contents comes from the drive.
    const auto fromDrive =
        runCli(home, "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() + " PLATTERSCOOP_VIRTUAL_FAULTS=",
               "accuraterip '" + waves[0] + "' '" + waves[1] + "' '" + waves[2] +
                   "' --set DefaultDrive=PLATTER --set AccurateRipServer=" + server.base());
    // Without --json the id still appears in the plain output.
    EXPECT_EQ(fromDrive.status, 0) << fromDrive.output;
    EXPECT_NE(fromDrive.output.find(id.text()), std::string::npos) << fromDrive.output;
}

// The log tells the read offset, the C2 use and the read method the grab really had (the
// default setting's text stands for the buffered burst copy).
TEST(VerifyCli, TheLogNamesTheReadOffsetAndTheC2UseOfTheGrab) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    // AccurateRip off and an empty CTDBServer keep this grab from asking either database.
    const std::string output = Grab(home, cue,
                                    "--set ReadOffset=-48 --set AccurateRip=False "
                                    "--set CTDBServer= --set DestinationDirectory=" +
                                        out.string());
    std::smatch log;
    ASSERT_TRUE(std::regex_search(output, log, std::regex("\"log\":\"([^\"]+)\""))) << output;
    std::stringstream text;
    text << std::ifstream(log[1].str(), std::ios::binary).rdbuf();
    EXPECT_NE(text.str().find("Read offset:   -48 samples"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("not reported by the drive"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Read method:   Buffered Burst Copy\n"), std::string::npos)
        << text.str();
    // A first grab into an empty directory needs no numbered name, so the log must not mention
    // one.
    EXPECT_EQ(text.str().find("numbered name"), std::string::npos) << text.str();
    // Files without an album folder of their own: the log is named after the album, not
    // like the first track's file.
    const fs::path first = log[1].str();
    std::smatch wave;
    ASSERT_TRUE(std::regex_search(output, wave, std::regex("\"wave\":\"([^\"]+)\"")));
    EXPECT_NE(first.stem(), fs::path(wave[1].str()).stem()) << output;

    // The same grab again beside the first one: numbered names, and the log says so.
    const std::string again = Grab(home, cue,
                                   "--set ReadOffset=-48 --set AccurateRip=False "
                                   "--set CTDBServer= --set DestinationDirectory=" +
                                       out.string());
    std::smatch second;
    ASSERT_TRUE(std::regex_search(again, second, std::regex("\"log\":\"([^\"]+)\""))) << again;
    // The second log gets the suffix "-1" instead of replacing the first.
    EXPECT_EQ(fs::path(second[1].str()).stem().string(), first.stem().string() + "-1");
    std::stringstream againText;
    againText << std::ifstream(second[1].str(), std::ios::binary).rdbuf();
    EXPECT_NE(againText.str().find("stored under the numbered name (-1)"), std::string::npos)
        << againText.str();
}

TEST(VerifyCli, OneChangedSampleIsAMismatchAndAnUnknownDiscIsNotInTheDatabase) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", true);
    const AccurateRipId id = AccurateRipIdOf(Toc());
    test::DatabaseTestServer server(
        std::map<std::string, std::string>{{"/accuraterip/" + id.path(), ArReply()}});
    // An empty CTDBServer leaves the rows without any "ctdb" object, which the last check of this
    // part confirms.
    const std::string output =
        Grab(home, cue, "--test --set CTDBServer= --set AccurateRipServer=" + server.base());
    EXPECT_NE(TrackJson(output, 1).find("\"result\":\"accurate\",\"confidence\":12"),
              std::string::npos)
        << output;
    // Track 2 differs by one sample from the served sums, yet the verdict still reports the
    // confidence of the pressing it was compared with.
    EXPECT_NE(TrackJson(output, 2).find("\"result\":\"mismatch\",\"confidence\":12"),
              std::string::npos)
        << output;
    EXPECT_NE(TrackJson(output, 2).find("AccurateRip mismatch"), std::string::npos);
    EXPECT_NE(TrackJson(output, 3).find("\"result\":\"accurate\""), std::string::npos);
    EXPECT_EQ(output.find("\"ctdb\""), std::string::npos);

    // Appending "/other" sends the requests to paths the server has no reply for, so the disc
    // reads as unknown.
    const std::string unknown = Grab(
        home, cue, "--test --set CTDBServer= --set AccurateRipServer=" + server.base() + "/other");
    EXPECT_NE(TrackJson(unknown, 1).find("\"result\":\"not_in_database\""), std::string::npos)
        << unknown;
    EXPECT_NE(TrackJson(unknown, 1).find("Not in the AccurateRip database"), std::string::npos);
}

// A drive that cannot read the last sectors before the lead-out: the last track is still
// stored at its full length, the unreadable end silent, and the row, the log and the
// database's verdict say so.
TEST(VerifyCli, UnreadableSectorsAtTheLeadOutAreFilledWithSilenceAndReported) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const AccurateRipId id = AccurateRipIdOf(Toc());
    test::DatabaseTestServer server(
        std::map<std::string, std::string>{{"/accuraterip/" + id.path(), ArReply()}});
    // The fault makes sectors 1400..1499 unreadable. These are the last 100 before the lead-out,
    // all inside track 3.
    const auto run = runCli(home,
                            "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() +
                                " PLATTERSCOOP_VIRTUAL_FAULTS=error=1400-1499",
                            "grab --json --tracks 3 --set DefaultDrive=PLATTER --set CTDBServer= "
                            "--set AccurateRipServer=" +
                                server.base() + " --set DestinationDirectory=" + out.string(),
                            false);
    const std::string track = TrackJson(run.output, 3);
    EXPECT_NE(track.find("100 sectors near the lead-out unreadable, filled with silence"),
              std::string::npos)
        << run.output;
    // The silence differs from the true sums served, so track 3 cannot match.
    EXPECT_NE(track.find("\"result\":\"mismatch\""), std::string::npos) << track;
    std::smatch wave;
    ASSERT_TRUE(std::regex_search(track, wave, std::regex("\"wave\":\"([^\"]+)\""))) << track;
    std::ifstream file(wave[1].str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // Track 3 is 1500 - 1020 = 480 sectors, or 1,128,960 bytes, behind a 44-byte wave header.
    const std::size_t length = (kLeadOut - kStarts[2]) * std::size_t{2352};
    ASSERT_EQ(bytes.size(), 44 + length);
    const std::vector<std::uint8_t> disc = DiscAudio(false);
    // 1400 - 1020 = 380 sectors read correctly before the fault range.
    const std::size_t readable = (1400 - kStarts[2]) * std::size_t{2352};
    EXPECT_TRUE(
        std::equal(bytes.begin() + 44, bytes.begin() + 44 + static_cast<std::ptrdiff_t>(readable),
                   disc.begin() + kStarts[2] * 2352,
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // The remaining 100 * 2352 bytes must all be zero.
    EXPECT_EQ(
        std::count(bytes.begin() + 44 + static_cast<std::ptrdiff_t>(readable), bytes.end(), '\0'),
        static_cast<std::ptrdiff_t>(length - readable));

    std::smatch log;
    ASSERT_TRUE(std::regex_search(run.output, log, std::regex("\"log\":\"([^\"]+)\"")));
    std::stringstream text;
    text << std::ifstream(log[1].str(), std::ios::binary).rdbuf();
    EXPECT_NE(text.str().find("Note: 100 sectors at the lead-out filled with silence"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("track 3 copy not OK"), std::string::npos) << text.str();
    // The instant virtual drive leaves the program late for its data (speed problems) but
    // loses no synchronisation: that is no reason to suspect the audio.
    EXPECT_EQ(text.str().find("suspicious"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Drive:         PLATTER VIRTUAL CD-ROM 1.0\n"), std::string::npos)
        << text.str();
}

// The log names the encoder with its mode, and for FLAC whether each frame was verified.
TEST(VerifyCli, TheLogNamesTheEncoder) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    // In each pattern "+" repeats the space, so any padding after "Encoder:" matches. "[^\n]*"
    // allows whatever else follows "FLAC" on that line.
    const struct {
        const char* settings;
        const char* line;
    } cases[] = {
        {"", "\nEncoder: +none, wave files\n"},
        {"--set UseL3enc=True --set InternalCodec=True --set WhatCodec=FLAC "
         "--set 'CodecMode=Level 5'",
         "\nEncoder: +FLAC[^\n]*, Level 5, verification on\n"},
        {"--set UseL3enc=True --set InternalCodec=True --set WhatCodec=FLAC "
         "--set 'CodecMode=Level 8' --set FlacVerify=False",
         "\nEncoder: +FLAC[^\n]*, Level 8, verification off\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Each case gets its own directory, so its log is not stored under a numbered name beside
        // the previous case's log.
        const fs::path out = home.path() / ("out" + std::to_string(++n));
        fs::create_directories(out);
        const std::string output = Grab(home, cue,
                                        "--tracks 1 --set AccurateRip=False --set CTDBServer= "
                                        "--set DestinationDirectory=" +
                                            out.string() + " " + c.settings);
        std::smatch log;
        ASSERT_TRUE(std::regex_search(output, log, std::regex("\"log\":\"([^\"]+)\""))) << output;
        std::stringstream text;
        text << std::ifstream(log[1].str(), std::ios::binary).rdbuf();
        EXPECT_TRUE(std::regex_search(text.str(), std::regex(c.line))) << text.str();
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// Test & Copy needs no database: a drive that reads the same sectors differently twice
// (jitter under a burst copy) makes the row say so.
TEST(VerifyCli, TestAndCopyComparesTheTwoReads) {
    struct Case {
        const char* faults;
        bool differ;
    };
    // With no faults both reads give the same data. Jitter with a fixed seed makes the two reads
    // differ, and differ the same way on every run.
    for (const Case& c : {Case{"", false}, Case{"jitter=300,seed=1", true}}) {
        SCOPED_TRACE(c.faults);
        CliHome home;
        const fs::path out = home.path() / "out";
        fs::create_directories(out);
        // AccurateRip=0 and an empty CTDBServer leave the two reads as the only comparison.
        const auto run = runCli(
            home,
            std::string("PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=") + c.faults,
            "grab --json --tracks 1 --set TestAndCopy=1 --set AccurateRip=0 --set CTDBServer= "
            "--set DestinationDirectory=" +
                out.string(),
            false);
        std::smatch crcs;
        ASSERT_TRUE(std::regex_search(
            run.output, crcs,
            std::regex("\"crc32\":\"([0-9a-f]{8})\",\"test_crc32\":\"([0-9a-f]{8})\"")))
            << run.output;
        EXPECT_EQ(crcs[1].str() != crcs[2].str(), c.differ);
        EXPECT_EQ(run.output.find("Test and copy differ") != std::string::npos, c.differ)
            << run.output;
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// The drive's read offset is found from the disc's sector-450 sums and confirmed with the
// whole-track sums; a disc that cannot tell says so and the command fails.
TEST(VerifyCli, OffsetFindFindsTheVirtualDrivesOffset) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    const AccurateRipId id = AccurateRipIdOf(Toc());
    test::DatabaseTestServer server(
        std::map<std::string, std::string>{{"/accuraterip/" + id.path(), ArReply()}});
    // Runs offset find with the given virtual faults. A non-empty serverPath is appended to the
    // server base and reaches no stored reply.
    const auto find = [&](const std::string& faults, const std::string& serverPath) {
        return runCli(
            home,
            "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() + " PLATTERSCOOP_VIRTUAL_FAULTS=" + faults,
            "offset find --json --set DefaultDrive=PLATTER --set AccurateRipServer=" +
                server.base() + serverPath,
            false);
    };
    // The virtual drive is given each offset as a fault, and the command must report it back.
    for (const char* offset : {"+667", "-1164", "0"}) {
        SCOPED_TRACE(offset);
        const auto run = find(std::string("readoffset=") + offset, "");
        EXPECT_EQ(run.status, 0) << run.output;
        // std::stoi drops the plus sign, so "+667" is expected as 667. All three tracks must match
        // at the first pressing's confidence 12.
        EXPECT_NE(run.output.find("{\"offset\":" + std::to_string(std::stoi(offset)) +
                                  ",\"tracks_matched\":3,\"confidence\":12,\"message\":"),
                  std::string::npos)
            << run.output;
    }
    const auto unknown = find("readoffset=667", "/other");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("{\"offset\":null,"), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("not in the AccurateRip database"), std::string::npos)
        << unknown.output;
}

// A database that cannot be asked: the message names the cause and the address tried.
TEST(VerifyCli, OffsetFindSaysWhyTheDatabaseCouldNotBeAsked) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", false);
    const std::string path = "/accuraterip/" + AccurateRipIdOf(Toc()).path();
    // Answers every request with this status line.
    test::DatabaseTestServer failing({}, "500 Internal Server Error");
    std::string closed;
    {
        // The server is destroyed at the end of this block, so the address it had now refuses
        // connections.
        test::DatabaseTestServer gone({});
        closed = gone.base();
    }
    const struct {
        std::string server;
        std::string cause;
        std::string address;
    } cases[] = {
        {failing.base(), "Cause: HTTP 500 Internal Server Error", " from " + failing.base() + path},
        {closed, "Cause: Connection refused", ", asking " + closed + path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const auto run = runCli(
            home, "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() + " PLATTERSCOOP_VIRTUAL_FAULTS=",
            "offset find --json --set DefaultDrive=PLATTER "
            "--set AccurateRipServer=" +
                c.server,
            false);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("could not be asked"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.address), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// How many sectors of first..end-1 the READ CD commands of a SCSI trace read, counting a
// sector read twice twice.
int SectorsRead(const std::string& trace, std::int32_t first, std::int32_t end) {
    int reads = 0;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string target;
        std::vector<unsigned> cdb;
        // The first word names the target and is skipped; the CDB bytes follow as two-digit hex
        // words.
        words >> target;
        std::string word;
        // Stops at the first word that is not two characters long or does not start with a hex
        // digit.
        while (words >> word && word.size() == 2 &&
               std::isxdigit(static_cast<unsigned char>(word[0]))) {
            cdb.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
        }
        // Counts only READ CD commands (opcode 0xBE) with at least their first nine bytes present.
        if (cdb.size() < 9 || cdb[0] != 0xBE) {
            continue;
        }
        // Bytes 2..5 hold the starting LBA, big-endian.
        const std::int32_t lba =
            static_cast<std::int32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
        // Bytes 6..8 hold the transfer length in sectors, big-endian.
        const std::int32_t count = static_cast<std::int32_t>(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
        // Adds the overlap of [lba, lba+count) with [first, end). For example, a read of 26
        // sectors from 490 adds 10 to the range 0..500, and a read that does not touch the range
        // adds nothing.
        reads += std::max(0, std::min(end, lba + count) - std::max(first, lba));
    }
    return reads;
}

// The fast path: a burst copy of every track, and only the track the database does not
// confirm (one changed sample in track 2) read again, tested and copied.
TEST(VerifyCli, TheFastPathRereadsOnlyTheTrackTheDatabaseDoesNotConfirm) {
    CliHome home;
    const fs::path cue = WriteDisc(home.path() / "disc", true);
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const AccurateRipId id = AccurateRipIdOf(Toc());
    test::DatabaseTestServer server(
        std::map<std::string, std::string>{{"/accuraterip/" + id.path(), ArReply()}});
    const fs::path trace = home.path() / "trace.txt";
    // The SCSI trace records each command the grab sends, and SectorsRead parses it below.
    const auto run =
        runCli(home,
               "PLATTERSCOOP_VIRTUAL_DRIVE=" + cue.string() +
                   " PLATTERSCOOP_VIRTUAL_FAULTS= PLATTERSCOOP_SCSI_TRACE=" + trace.string(),
               "grab --json --set DefaultDrive=PLATTER --set CTDBServer= --set ASPIRipMethod=Fixed "
               "--set AccurateRipServer=" +
                   server.base() + " --set DestinationDirectory=" + out.string(),
               false);
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    // Tracks 1 and 3 read once, without the overlap of the synchronised method; track 2
    // twice more with it (its reads reach a few sectors into track 3).
    EXPECT_EQ(SectorsRead(text.str(), 0, 500), 500);
    // Counting from 1030 leaves out the sectors at the start of track 3 that track 2's rereads
    // reach into.
    EXPECT_EQ(SectorsRead(text.str(), 1030, 1500), 470);
    const int second = SectorsRead(text.str(), 500, 1020);
    // Track 2 is read more than three times its 520 sectors but fewer than four: the burst copy
    // plus a test read and a copy read, which add overlap.
    EXPECT_GT(second, 3 * 520);
    EXPECT_LT(second, 4 * 520);
    EXPECT_NE(TrackJson(run.output, 1).find("\"result\":\"accurate\""), std::string::npos)
        << run.output;
    // Track 1 was confirmed by the database, so it gets no second read.
    EXPECT_EQ(TrackJson(run.output, 1).find("test_crc32"), std::string::npos);
    const std::string track2 = TrackJson(run.output, 2);
    EXPECT_NE(track2.find("\"result\":\"mismatch\""), std::string::npos) << track2;
    std::smatch crcs;
    ASSERT_TRUE(std::regex_search(
        track2, crcs, std::regex("\"crc32\":\"([0-9a-f]{8})\",\"test_crc32\":\"([0-9a-f]{8})\"")))
        << track2;
    // Both rereads of the changed image agree, although the result against the database stays a
    // mismatch.
    EXPECT_EQ(crcs[1].str(), crcs[2].str());
    // One wave per track and nothing left beside them but the log.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    // Three waves and the log, with no temporary files left.
    EXPECT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    std::smatch log;
    ASSERT_TRUE(std::regex_search(run.output, log, std::regex("\"log\":\"([^\"]+)\"")));
    std::stringstream logText;
    logText << std::ifstream(log[1].str(), std::ios::binary).rdbuf();
    EXPECT_NE(logText.str().find("read again"), std::string::npos) << logText.str();
}

}  // namespace
}  // namespace ps
