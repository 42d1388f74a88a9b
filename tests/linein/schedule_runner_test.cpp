/*
 * Drives a ScheduleRunner over a real LineInRecorder that writes into a temporary folder, with
 * times given as day numbers on one fixed Monday so that every pass is deterministic. The fixture
 * collects the runner's status texts in a vector and counts its shutdown requests. Each test
 * parses rows into the table, calls start and then pass with rising times, and feeds synthetic
 * audio buffers in between so that the recorder has data to write. The checks cover the waiting
 * and recording texts, the early stop with its fade-out, file names carrying the start time, and
 * when a shutdown is asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "i18n/text_table.h"
#include "linein/line_in_recorder.h"
#include "linein/schedule_runner.h"
#include "platform/linux/file_system_linux.h"
#include "settings/settings.h"

namespace ps {
namespace {

class ScheduleRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id so that concurrent test processes never share it;
        // it is removed first to drop anything an aborted earlier run left behind.
        folder =
            std::filesystem::temp_directory_path() / ("ps-schedule-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        settings.DestinationDirectory = folder.string();
        settings.LineInRecordMode = "TIME SCHEDULED";
        // The recorder is built before the runner because the runner is given a reference to it.
        recorder = std::make_unique<LineInRecorder>(settings, fileSystem, textTable);
        runner = std::make_unique<ScheduleRunner>(table, *recorder, texts, settings);
        runner->onStatus = [this](const std::string& text) { statuses.push_back(text); };
        runner->onShutdown = [this] { ++shutdowns; };
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void feed(int buffers) {
        // The fixed seed makes every call produce the same samples; each buffer holds two samples
        // per frame and is handed over as kBufferBytes raw bytes.
        std::mt19937 random(5);
        std::uniform_int_distribution<int> sample(-8000, 8000);
        std::vector<std::int16_t> b(LineInRecorder::kBufferFrames * 2);
        for (int i = 0; i < buffers; ++i) {
            for (auto& s : b) {
                s = static_cast<std::int16_t>(sample(random));
            }
            recorder->bufferFilled(reinterpret_cast<std::uint8_t*>(b.data()),
                                   LineInRecorder::kBufferBytes);
        }
    }
    double at(int hour, int minute, double second) const {
        // Dividing by 86400 turns seconds into a fraction of a day, so at(12, 0, 57.1) lies 57.1 s
        // past noon.
        return dateTimeDays(2026, 12, 14, hour, minute) + second / 86400;  // a Monday
    }

    std::filesystem::path folder;
    Settings settings;
    LinuxFileSystem fileSystem;
    TextTable textTable;
    ScheduleTexts texts;
    // The braces value-initialise every entry, so rows that are never parsed stay at zero length.
    ScheduleTable table{};
    std::unique_ptr<LineInRecorder> recorder;
    std::unique_ptr<ScheduleRunner> runner;
    std::vector<std::string> statuses;
    int shutdowns = 0;
};

TEST_F(ScheduleRun, RecordsTheDueEntryWithFadesAndWaitsForTheNext) {
    // An empty date makes the entry recur every day; it lasts 60 s.
    parseScheduleRow({"", "12:00", "60"}, texts, table[0]);
    runner->start(at(11, 59, 59));
    EXPECT_EQ(statuses.back(), "STATUS: Waiting until Today 12:00:00");
    runner->pass(at(11, 59, 59.5), true);
    EXPECT_EQ(statuses.size(), 1u);  // the same wait is not written again

    runner->pass(at(12, 0, 0.2), true);
    EXPECT_EQ(runner->currentEntry(), 0);
    EXPECT_EQ(statuses.back(), "STATUS: Recording Track 1 until Today 12:01:00");
    // Thirty buffers are fed while recording, before the pass that checks the end.
    feed(30);
    // At 56.9 s the 60 s entry is not yet over, so recording goes on.
    runner->pass(at(12, 0, 56.9), true);
    EXPECT_TRUE(recorder->recording());
    runner->pass(at(12, 0, 57.1), true);  // 3 s early: the fade-out begins
    EXPECT_TRUE(recorder->recording());
    feed(23);
    runner->pass(at(12, 0, 57.6), true);
    EXPECT_FALSE(recorder->recording());
    ASSERT_EQ(recorder->tracks().size(), 1u);
    // 53 buffers were fed during the recording (30 plus 23), each kBufferBytes long.
    EXPECT_DOUBLE_EQ(recorder->tracks()[0].lengthSeconds, 53 * 23520 / 176400.0);
    // The entry recurs daily, so the runner goes on waiting; LineInShutDown is unset, so no
    // shutdown is asked for.
    EXPECT_EQ(statuses.back(), "STATUS: Waiting until Tomorrow 12:00:00");
    EXPECT_TRUE(runner->running());
    EXPECT_EQ(shutdowns, 0);
}

// With AppendDateAndTimeToFileNames the file's name ends in the date and time the
// recording started at, without the characters a file name cannot hold.
TEST_F(ScheduleRun, AppendsTheStartsDateAndTimeToTheFileName) {
    settings.AppendDateAndTimeToFileNames = true;
    parseScheduleRow({"", "12:00", "10"}, texts, table[0]);
    runner->start(at(11, 59, 59));
    runner->pass(at(12, 0, 0.2), true);
    feed(10);
    // One more buffer is fed after stop() before the finished track is expected in tracks().
    recorder->stop();
    feed(1);
    ASSERT_EQ(recorder->tracks().size(), 1u);
    // The colons of 12:00:00 appear as dots in the file name.
    EXPECT_EQ(std::filesystem::path(recorder->tracks()[0].path).filename(),
              "Track 1 2026-12-14 12.00.00.wav");
}

TEST_F(ScheduleRun, ShutsDownOnlyWhenTheNextEntryIsFarAway) {
    settings.LineInShutDown = true;
    settings.UseL3enc = false;  // nothing to do after the recording
    settings.UseNormalizing = false;
    struct Case {
        const char* nextTime;
        int shutdowns;
    };
    // The second entry starts 10 or 20 minutes after the first ends, or has no readable time; only
    // the 20-minute gap leads to a shutdown.
    for (const Case& c : {Case{"12:10", 0}, Case{"12:20", 1}, Case{"", 0}}) {
        // The table and runner are rebuilt for each case so that a previous case's second row does
        // not linger, because the runner is constructed with the table.
        table = {};
        shutdowns = 0;
        parseScheduleRow({"2026-12-14", "12:00", "5"}, texts, table[0]);
        parseScheduleRow({"2026-12-14", c.nextTime, "5"}, texts, table[1]);
        runner = std::make_unique<ScheduleRunner>(table, *recorder, texts, settings);
        runner->onShutdown = [this] { ++shutdowns; };
        // 12:00:00.5 already lies inside entry 0, so start begins the recording at once.
        runner->start(at(12, 0, 0.5));
        feed(10);
        runner->pass(at(12, 0, 5.5), true);  // 5 s: over at once, without a fade
        EXPECT_FALSE(recorder->recording()) << c.nextTime;
        EXPECT_EQ(shutdowns, c.shutdowns) << c.nextTime;
        // The runner keeps running exactly when no shutdown was requested.
        EXPECT_EQ(runner->running(), c.shutdowns == 0) << c.nextTime;
    }
}

}  // namespace
}  // namespace ps
