#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/cli_run.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// The commands read the virtual drive through the helper library as they do through the
// SCSI pass-through, and get the same disc and the same audio.
std::string demo(const std::string& faults = "") {
    return "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=" + faults;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The table of contents without what only the SCSI commands read: the sub-channel's
// codes and index points, and the CD-Text (the CD-ROM driver offers none of them).
std::string tableOnly(std::string json) {
    static const std::regex subchannel(
        R"re(,"(isrc|pregap_start|pregap_frames|indexes|hidden_track_frames|mcn)":(null|"[^"]*"|[0-9]+|\[[0-9,]*\]))re");
    json = std::regex_replace(json, subchannel, "");
    const auto text = json.find(",\"cdtext\":");
    const auto end = json.rfind('}');
    if (text != std::string::npos && end != std::string::npos && end > text) {
        json.erase(text, end - text);
    }
    return json;
}

TEST(MscdexCli, TocAndGrabMatchTheScsiPath) {
    CliHome home;
    const auto scsi = runCli(home, demo(), "toc --json", false);
    const auto helper = runCli(home, demo(), "toc --json --set AccessMode=MSCDEX", false);
    ASSERT_EQ(helper.status, 0) << helper.output;
    EXPECT_EQ(tableOnly(helper.output), tableOnly(scsi.output));

    const fs::path a = home.path() / "scsi";
    const fs::path b = home.path() / "helper";
    fs::create_directories(a);
    fs::create_directories(b);
    const std::string common = " --tracks 2 --set UseL3enc=False --set DestinationDirectory=";
    ASSERT_EQ(runCli(home, demo(), "grab" + common + a.string(), false).status, 0);
    const auto grab = runCli(home, demo("jitter=250,seed=9"),
                             "grab --json --set AccessMode=MSCDEX" + common + b.string(), false);
    ASSERT_EQ(grab.status, 0) << grab.output;
    EXPECT_NE(grab.output.find("\"status\":256"), std::string::npos) << grab.output;
    const std::string name = "The Virtual Players - Chord Walk.wav";
    // The jitter shifts the whole track by the first read's few samples at most; the
    // checksum, counted from the first loud sample on, is the same.
    EXPECT_EQ(fs::file_size(a / name), fs::file_size(b / name));
    EXPECT_EQ(runCli(home, "", "checksum '" + (a / name).string() + "'", false).output,
              runCli(home, "", "checksum '" + (b / name).string() + "'", false).output);
    EXPECT_FALSE(fs::exists(b / "temp.wav"));
}

TEST(MscdexCli, RipWritesTheTrackAndDriveFailuresEndItWithTheirText) {
    CliHome home;
    const fs::path scsi = home.path() / "scsi.wav";
    const fs::path helper = home.path() / "helper.wav";
    ASSERT_EQ(runCli(home, demo(), "rip --track 3 --out '" + scsi.string() + "'", false).status, 0);
    // The named file is never replaced: a second rip to it is refused and changes nothing.
    const auto ripped = fs::file_size(scsi);
    const auto again =
        runCli(home, demo(), "rip --json --track 2 --out '" + scsi.string() + "'", false);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("\"file\":null,\"error\":\"" + scsi.string() +
                                " exists; a rip never replaces a file\"}"),
              std::string::npos)
        << again.output;
    EXPECT_EQ(fs::file_size(scsi), ripped);
    EXPECT_FALSE(fs::exists(scsi.string() + ".part"));
    const auto rip = runCli(home, demo(),
                            "rip --json --track 3 --set AccessMode=MSCDEX --set FramesWanted=75 "
                            "--out '" +
                                helper.string() + "'",
                            false);
    ASSERT_EQ(rip.status, 0) << rip.output;
    EXPECT_EQ(bytesOf(helper), bytesOf(scsi));

    struct Case {
        const char* faults;
        const char* settings;
        const char* result;
        const char* text;
    };
    for (const Case c : {Case{"error=5000", "", "Result: 10007",
                              "The drive's read failed, timed out or came back short"},
                         Case{"short=5000", "", "Result: 10007",
                              "The drive's read failed, timed out or came back short"},
                         Case{"jitter=3000,seed=2", " --set ContinueAfterLostSynch=False",
                              "Result: 10000", "Lost synchronisations: 1"}}) {
        SCOPED_TRACE(c.faults);
        const fs::path out = home.path() / "failed.wav";
        const auto failed = runCli(home, demo(c.faults),
                                   std::string("rip --track 3 --set AccessMode=MSCDEX") +
                                       c.settings + " --out '" + out.string() + "'");
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.output.find(c.result), std::string::npos) << failed.output;
        EXPECT_NE(failed.output.find(c.text), std::string::npos) << failed.output;
        EXPECT_FALSE(fs::exists(out));
    }
    const auto empty = runCli(home, demo("nodisc"), "toc --set AccessMode=MSCDEX");
    EXPECT_EQ(empty.status, 1);
}

}  // namespace
}  // namespace ps
