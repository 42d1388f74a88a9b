/*
 * Runs the command-line tool against a virtual drive set up through environment variables, and
 * checks its drive listing, table of contents, SCSI trace file and failure exit codes. Each call
 * goes through cli, which gives every run a fresh home, so nothing one run stores reaches the
 * next. Tests that need the virtual drive first ask drives --json for its letter, because the
 * machine's real drives come before it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/cli_run.h"

namespace ps {
namespace {

using test::CliHome;
using test::CliRun;

test::CliRun cli(const std::string& environment, const std::string& arguments) {
    CliHome home;
    return test::runCli(home, environment, arguments);
}

// The faults variable comes last and is empty, so a test can append a fault list straight onto it:
// kDemo + "nodisc" gives PLATTERSCOOP_VIRTUAL_FAULTS=nodisc. Text appended with a leading space
// leaves the list empty and adds another variable instead.
const std::string kDemo = "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=";

// The letter the virtual drive got (after any real drives of the machine).
std::string virtualLetter(const std::string& drivesJson) {
    std::smatch m;
    // The capture takes the single letter from D to Z that stands right before "node":"virtual".
    // With no match the result is empty, and every caller asserts against that.
    if (std::regex_search(drivesJson, m,
                          std::regex(R"re("letter":"([D-Z])","node":"virtual")re"))) {
        return m[1];
    }
    return "";
}

TEST(AspiCli, DrivesListsTheVirtualDrive) {
    const CliRun json = cli(kDemo, "drives --json");
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_TRUE(json.output.starts_with(R"({"access_mode":"ASPI","drives":[{"letter":"D",)"))
        << json.output;
    EXPECT_NE(json.output.find(R"("type":"IDE   -  ATAPI","family":1})"), std::string::npos)
        << json.output;
    EXPECT_FALSE(virtualLetter(json.output).empty()) << json.output;

    // This fault list makes the virtual drive report as a SCSI drive of the given vendor, which
    // the plain text listing must show.
    const CliRun plextor = cli(kDemo + "scsi,vendor=PLEXTOR", "drives");
    ASSERT_EQ(plextor.status, 0) << plextor.output;
    EXPECT_NE(plextor.output.find("Access mode: ASPI"), std::string::npos);
    EXPECT_NE(plextor.output.find("SCSI -  PLEXTOR"), std::string::npos) << plextor.output;
}

TEST(AspiCli, TocOfTheDemoDisc) {
    const std::string letter = virtualLetter(cli(kDemo, "drives --json").output);
    ASSERT_FALSE(letter.empty());
    const CliRun json = cli(kDemo, "toc --json --drive " + letter);
    ASSERT_EQ(json.status, 0) << json.output;
    // The whole output must match, including its final newline. frame_offsets begins at 150, which
    // is track 1's start of 0 shifted by 150 frames. Below, track 2's 150-frame pregap runs from
    // 1950 to its start at 2100, which is two seconds at 75 frames a second.
    EXPECT_TRUE(std::regex_match(
        json.output,
        std::regex(
            R"re(\{"first":1,"last":\d+,"tracks":\[\{"number":1,"start":0,"end":\d+,"data":false,"isrc":null,"pregap_start":0,"pregap_frames":0,"indexes":\[\]\}.*\],"total":\d+,"cddb_id":"[0-9a-f]{8}","disc_length_seconds":\d+,"frame_offsets":\[150(,\d+)*\],"cdplayer_number":"[0-9A-F]+","hidden_track_frames":0,"mcn":null,"cdtext":\{"album":"Platterscoop Demo Disc","performer":"The Virtual Players",.*\}\}\n)re")))
        << json.output;
    // The demo disc's pieces lie two seconds apart.
    EXPECT_NE(
        json.output.find(
            R"("number":2,"start":2100,"end":4499,"data":false,"isrc":null,"pregap_start":1950,"pregap_frames":150,"indexes":[])"),
        std::string::npos)
        << json.output;

    // The letter is also accepted with a trailing colon, and the text form only needs its "Total:
    // " line.
    const CliRun text = cli(kDemo, "toc --drive " + letter + ":");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Total: "), std::string::npos);
}

TEST(AspiCli, TocWaitsForADriveThatIsStillSpinningUp) {
    const std::string letter = virtualLetter(cli(kDemo, "drives --json").output);
    ASSERT_FALSE(letter.empty());
    // The fault makes the drive report that it is still becoming ready for a while. A zero exit
    // status together with a total shows that toc waited instead of failing.
    const CliRun spinning =
        cli(kDemo + "unitattention,becomingready=3000", "toc --drive " + letter);
    ASSERT_EQ(spinning.status, 0) << spinning.output;
    EXPECT_NE(spinning.output.find("Total: "), std::string::npos) << spinning.output;
}

TEST(AspiCli, TraceRecordsEveryCommandWithItsStatus) {
    CliHome home;
    const auto trace = home.path() / "scsi.trace";
    const CliRun run =
        test::runCli(home, kDemo + " PLATTERSCOOP_SCSI_TRACE=" + trace.string(), "toc");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(trace);
    std::string line;
    int lines = 0;
    bool sawInquiry = false;
    bool sawToc = false;
    // "0:0:0 12 00 00 00 24 00 in 36 status 1": target, the block's bytes as its length
    // field says, direction and length, final status.
    const std::regex format(
        R"re(\d+:\d+:\d+( [0-9A-F]{2}){6,12} (in|out|none) \d+ status [0-9A-F]+)re");
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        sawInquiry =
            sawInquiry || line.find(" 12 00 00 00 24 00 in 36 status 1") != std::string::npos;
        // Any line that holds the byte 43 between spaces counts as the table-of-contents command.
        sawToc = sawToc || line.find(" 43 ") != std::string::npos;
    }
    EXPECT_GT(lines, 2);
    EXPECT_TRUE(sawInquiry);
    EXPECT_TRUE(sawToc);
}

TEST(AspiCli, TocWithoutADiscOrDriveFails) {
    const std::string letter = virtualLetter(cli(kDemo, "drives --json").output);
    ASSERT_FALSE(letter.empty());
    const CliRun empty = cli(kDemo + "nodisc", "toc --drive " + letter);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.output, "The CD drive is not ready.\n");

    const CliRun missing = cli(kDemo, "toc --drive Z");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("there is no CD drive Z"), std::string::npos);

    // A missing value for --drive exits with 2, which keeps it apart from the status 1 of run-time
    // failures. An unknown fault name makes even drives fail.
    EXPECT_EQ(cli(kDemo, "toc --drive").status, 2);
    EXPECT_EQ(cli(kDemo + "bogus", "drives").status, 1);
}

}  // namespace
}  // namespace ps
