/*
 * Runs the normalize command on two wave files that the fixture writes for each test: a tone with
 * a peak of 50 % and one with a peak of 25 %. The tests check the exit status, each file's JSON
 * line (result, changed flag, old and new peak and the advanced measures) and whether the file's
 * bytes changed. One test records system calls with strace to check that the new file is synced
 * before it is renamed over the original, that the directory is synced afterwards and that the
 * disc database is not written. A missing file fails the run while the other files are still
 * processed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// A CD-format wave file of 30 sectors: a tone whose peak is `peak`.
void WriteTone(const fs::path& path, int peak) {
    // 30 * 588 = 17640 frames; 588 stereo 16-bit frames fill one 2352-byte sector. 0.05 is the
    // phase step per sample, about 126 samples per cycle.
    test::writeToneWave(path, 30 * 588, peak, 0.05);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The JSON line of one file.
std::string LineOf(const std::string& output, const fs::path& file) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"file\":\"" + file.string() + "\"") != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Members are initialised in declaration order, so home exists before the two paths built from it.
class NormalizeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // On the 16-bit scale, 16384 of 32768 is 50 % and 8192 is 25 %.
        WriteTone(half, 16384);    // 50 %
        WriteTone(quarter, 8192);  // 25 %
    }
    // Single quotes keep a path with spaces as one shell word.
    std::string Quoted(const fs::path& path) const { return "'" + path.string() + "'"; }

    CliHome home;
    fs::path half = home.path() / "half.wav";
    fs::path quarter = home.path() / "quarter.wav";
};

// As the system sees it: the new audio is committed before it takes the original's name
// and the directory after it, and a run that changes no disc entry leaves the disc
// database alone.
TEST_F(NormalizeCli, TheResultIsOnTheDiskBeforeItReplacesTheFileAndNothingElseIsWritten) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    ASSERT_EQ(runCli(home, "", "normalize --test " + Quoted(quarter)).status, 0);  // first run
    const fs::path trace = home.path() / "trace.txt";
    // strace is put before the command through the environment prefix; -f follows child processes,
    // -o writes the trace to a file and -e limits it to the listed calls.
    const auto run = runCli(home,
                            // The leak checker of a sanitizer build cannot run under ptrace.
                            "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + Quoted(trace) +
                                " -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,close",
                            "normalize " + Quoted(quarter));
    const std::string calls = ReadFile(trace);
    // A trace with no rename means tracing did not work here, so the test is skipped rather than
    // failed.
    if (calls.find("rename") == std::string::npos) {
        GTEST_SKIP() << "this machine does not let strace trace: " << run.output;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    // The descriptor of the new file, and the order of what happens to it and its folder.
    const std::smatch opened = [&] {
        std::smatch m;
        std::regex_search(
            calls, m,
            std::regex(R"re(openat\(AT_FDCWD, "[^"]*normalizing[^"]*", [^)]*\) = (\d+))re"));
        return m;
    }();
    ASSERT_FALSE(opened.empty()) << calls;
    const std::string fd = opened[1].str();
    const std::size_t from = static_cast<std::size_t>(opened.position(0));
    // Searching for "sync(fd)" matches both fsync and fdatasync. Searching starts at the open, so
    // earlier calls on a reused descriptor do not count.
    const std::size_t synced = calls.find("sync(" + fd + ")", from);
    const std::size_t renamed = calls.find("rename", from);
    ASSERT_NE(renamed, std::string::npos) << calls;
    // A missing sync leaves npos, which is larger than any position, so this check fails.
    EXPECT_LT(synced, renamed) << calls;
    const std::string after = calls.substr(renamed);
    // After the rename, the home directory must be opened with O_DIRECTORY and that descriptor
    // synced.
    const std::smatch directory = [&] {
        std::smatch m;
        std::regex_search(after, m,
                          std::regex("openat\\(AT_FDCWD, \"" + home.path().string() +
                                     "\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)"));
        return m;
    }();
    ASSERT_FALSE(directory.empty()) << calls;
    EXPECT_NE(after.find("fsync(" + directory[1].str() + ")"), std::string::npos) << calls;
    // Any cdplayer.ini.<n>.tmp name would mean the disc database was rewritten.
    EXPECT_FALSE(std::regex_search(calls, std::regex(R"re(cdplayer\.ini\.\d+\.tmp)re"))) << calls;
}

// With a range of 40–60 %, the 50 % file is inside it and stays byte for byte the same, while the
// 25 % file is raised to a 98 % peak. Averages are null because advanced normalizing is off.
TEST_F(NormalizeCli, ChangesOnlyTheFilesOutsideTheRangeAndReportsEach) {
    const std::string before = ReadFile(half);
    const auto run = runCli(home, "",
                            "normalize --json " + Quoted(half) + " " + Quoted(quarter) +
                                " --set NormalizeLimit=true --set NormalizeLow=40"
                                " --set NormalizeHigh=60",
                            false);
    ASSERT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(LineOf(run.output, half),
              "{\"file\":\"" + half.string() +
                  "\",\"result\":0,\"changed\":false,\"old_peak\":50.0,\"new_peak\":50.0,"
                  "\"old_average\":null,\"new_average\":null,\"old_compact\":null,"
                  "\"new_compact\":null}");
    EXPECT_EQ(ReadFile(half), before);
    const std::string changed = LineOf(run.output, quarter);
    EXPECT_NE(changed.find("\"changed\":true,\"old_peak\":25.0,\"new_peak\":98.0"),
              std::string::npos)
        << changed;
}

// --test reports the peak a real run would reach, 98 %, but marks the file unchanged and leaves
// its bytes alone. The advanced engine fills the average and compact values, which the regex
// accepts whatever their size.
TEST_F(NormalizeCli, TestAnalysesWithTheAdvancedEngineAndLeavesTheFileAsItWas) {
    const std::string before = ReadFile(quarter);
    const auto run =
        runCli(home, "",
               "normalize " + Quoted(quarter) +
                   " --test --json --set UseNormalizing=true --set AdvancedNormalizing=true",
               false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(quarter), before);
    const std::regex expected(
        R"re(\{"file":"[^"]*quarter\.wav","result":0,"changed":false,"old_peak":25\.0,"new_peak":98\.0,"old_average":[0-9.]+,"new_average":[0-9.]+,"old_compact":[0-9.]+,"new_compact":[0-9.]+\})re");
    EXPECT_TRUE(std::regex_search(run.output, expected)) << run.output;
}

// The missing file's error sets status 1, but the file after it is still normalized and reported.
TEST_F(NormalizeCli, AMissingFileFailsTheRunButNotTheOthers) {
    const fs::path missing = home.path() / "missing.wav";
    const auto run = runCli(home, "", "normalize " + Quoted(missing) + " " + Quoted(quarter), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Could not open\n" + missing.string()), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(quarter.string() + ": changed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("New peak: 98.00%"), std::string::npos) << run.output;
}

// With no file the command prints its usage and exits with status 2.
TEST_F(NormalizeCli, WithoutAFileItShowsItsUsage) {
    const auto run = runCli(home, "", "normalize --json");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: platterscoop-cli normalize FILE..."), std::string::npos);
}

}  // namespace
}  // namespace ps
