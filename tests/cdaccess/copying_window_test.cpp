/*
 * Checks the Copying window model and the extraction progress report. Pure helpers such as
 * MeterSegments, SynchIndicatorState, ElapsedText and TimeLeftText are checked against tables of
 * inputs. The window tests count meter redraws and watch how the buttons set the shared
 * AbortFlags. The progress tests drive ExtractionProgressReport through ReportRig, which pairs a
 * fake clock advanced per block with a ProgressInput edited between calls. A RecordingView logs
 * every text the report writes, so a test can tell a rewrite from a skipped one. ReportRig's
 * constructor has already reset the report and sent a start value, so every test begins after
 * those first writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdaccess/copying_window.h"
#include "cdaccess/extraction_progress.h"
#include "i18n/text_table.h"
#include "support/fake_clock.h"

namespace ps {
namespace {

// Each level fills the four meter entries in turn, up to 10 apiece in these cases: 8192 fills the
// first, 16384 the first two, and 20000 fills two and leaves 4 in the third.
TEST(CopyingWindow, MeterSegments) {
    struct Case {
        int level;
        MeterStates states;
    };
    for (const Case& c :
         {Case{0, {0, 0, 0, 0}}, Case{8192, {10, 0, 0, 0}}, Case{16384, {10, 10, 0, 0}},
          Case{20000, {10, 10, 4, 0}}, Case{32767, {10, 10, 10, 9}}}) {
        // Streaming the level names the failing row, since the loop has no other trace.
        EXPECT_EQ(MeterSegments(c.level), c.states) << c.level;
    }
}

// The table maps an offset and a scale to one indicator state. The state 15 given for -1 at scale
// 3 is also what SynchronisationTexts expects for a lost synch.
TEST(CopyingWindow, SynchIndicatorStates) {
    struct Case {
        int offset;
        int scale;
        int state;
    };
    // -40 at scale 2 passes m > 0 and m > 32 but not m > 400: level 2.
    for (const Case& c :
         {Case{0, 2, 0}, Case{-40, 2, 2}, Case{40, 2, 9}, Case{-1, 3, 15}, Case{4, 1, 8},
          Case{-4, 1, 1}, Case{1801, 1, 14}, Case{-3000, 2, 6}, Case{-5000, 2, 7}}) {
        EXPECT_EQ(SynchIndicatorState(c.offset, c.scale), c.state) << c.offset << "/" << c.scale;
    }
}

// From the empty meter, 16384 changes the first two entries to 10, so there are two redraws.
// Repeating it changes nothing. 20000 changes only the third entry, from 0 to 4, so the count goes
// from 2 to 3.
TEST(CopyingWindow, MeterRedrawsOnlyChangedSegments) {
    TextTable texts;
    AbortFlags flags;
    CopyingWindow window(texts, flags);
    window.UpdateMeter(16384);
    EXPECT_EQ(window.meterRedraws, 2);
    window.UpdateMeter(16384);
    EXPECT_EQ(window.meterRedraws, 2);
    window.UpdateMeter(20000);
    EXPECT_EQ(window.meterRedraws, 3);
    EXPECT_EQ(window.meter, (MeterStates{10, 10, 4, 0}));
}

// SkipClick raises only the track flag, and showCopying lowers it again. AbortAllClick raises both
// flags, and showCopying and Close leave them raised, so a full abort survives the window being
// shown again and closed.
TEST(CopyingWindow, ButtonsAndFlags) {
    TextTable texts;
    AbortFlags flags;
    CopyingWindow window(texts, flags);
    // The texts carry the "&" accelerator, and the Abort all text must keep its trailing spaces.
    EXPECT_EQ(window.skipButton, "&Skip this track");
    EXPECT_EQ(window.abortAllButton, "&Abort all         ");
    window.SkipClick();
    EXPECT_TRUE(flags.track);
    EXPECT_FALSE(flags.all);
    window.showCopying();
    EXPECT_FALSE(flags.track);
    EXPECT_TRUE(window.visible());
    window.AbortAllClick();
    EXPECT_TRUE(flags.track && flags.all);
    window.showCopying();
    window.Close();
    EXPECT_TRUE(flags.track && flags.all);
    EXPECT_FALSE(window.visible());
}

// ElapsedText takes milliseconds and drops the hours: 3'725'000 ms is 62 min 5 s, shown as 2:05.
// TimeLeftText takes seconds and switches to two-digit fields with hours from 3600 on, so 3662 s
// gives 01:01:02.
TEST(CopyingWindow, TimeTexts) {
    EXPECT_EQ(ElapsedText(61'500), "1:01");
    EXPECT_EQ(ElapsedText(3'725'000), "2:05");  // minutes modulo 60
    EXPECT_EQ(TimeLeftText(62), "1:02");
    EXPECT_EQ(TimeLeftText(3600 + 62), "01:01:02");
}

// Records how often each field was written.
struct RecordingView final : CopyingProgress {
    // The vectors append every write, so a test counts rewrites by their size. The plain strings
    // keep only the last text.
    AbortFlags flags;
    std::vector<std::string> timeLeft, speed, status, synch;
    std::vector<int> indicator, meter;
    std::string discWrite, reading, peak;
    // Stays -1 until setPercent is called, so a test can tell "never set" from 0.
    int percent = -1;

    AbortFlags& abortFlags() override { return flags; }
    void showCopying() override {}
    void setPercent(int p) override { percent = p; }
    void setElapsed(const std::string&) override {}
    void setTimeLeft(const std::string& t) override { timeLeft.push_back(t); }
    void setSpeedLine(const std::string& t) override { speed.push_back(t); }
    void setReadingSector(const std::string& t) override { reading = t; }
    void setDiscWrite(const std::string& t) override { discWrite = t; }
    void setPeak(const std::string& t) override { peak = t; }
    void setSynchLine(const std::string& t) override { synch.push_back(t); }
    void setStatusLine(const std::string& t) override { status.push_back(t); }
    void setSynchIndicator(int s) override { indicator.push_back(s); }
    void UpdateMeter(int level) override { meter.push_back(level); }
    // Feeds the derived state into the same list that setSynchIndicator fills, so indicator.back()
    // is the last state shown by either path.
    void UpdateSynch(int offset, int scale) override {
        indicator.push_back(SynchIndicatorState(offset, scale));
    }
    void setSkipButton(const std::string&) override {}
    void setAbortAllButton(const std::string&) override {}
};

// Wires a report to the fake clock and the recording view, and sends the start value before any
// test code runs.
struct ReportRig {
    test::FakeClock clock;
    TextTable texts;
    RecordingView view;
    ExtractionProgressReport report{clock, texts, view};
    ProgressInput in;
    ReportRig() {
        in.start = 1000;
        // 75 * 600 sectors is 600 seconds of audio at 75 sectors a second, ending on the last
        // sector inclusive.
        in.end = 1000 + 75 * 600 - 1;
        // Delivered starts at the first sector, so nothing has been read yet.
        in.delivered = 1000;
        // reset must come before the start report, which sets the baseline the later reports
        // measure from.
        report.reset();
        report.report(ProgressValue::start(), in);
    }
    // The clock moves by ms before the report, so the report sees ms elapsed since the previous
    // block. Delivered is an absolute sector number, not a count.
    void block(std::int64_t ms, std::int32_t delivered,
               ProgressValue value = ProgressValue::burst()) {
        clock.advance(ms);
        in.delivered = delivered;
        report.report(value, in);
    }
};

TEST(ExtractionProgress, TimeLeftIsNotRewrittenWhenItRisesByOneSecond) {
    ReportRig rig;
    rig.in.cdSpeed = 100;  // without a measured speed the time left counts at 1x
    rig.block(0, 1000);    // the speed baseline
    // The remaining range becomes 61 * 75 sectors, which is 61 s at 1x.
    rig.in.end = 1000 + 61 * 75 - 1;
    rig.block(400, 1000);  // l not above 499 ms: nothing yet
    EXPECT_TRUE(rig.view.timeLeft.empty());
    rig.block(200, 1000);
    ASSERT_EQ(rig.view.timeLeft.size(), 1u);
    EXPECT_EQ(rig.view.timeLeft.back(), "1:01");
    // Raising the time left from the written 1:01 to 62 s is not written. Going on to 63 s is two
    // seconds above the written value and is written.
    rig.in.end += 75;  // 62 s
    rig.block(100, 1000);
    EXPECT_EQ(rig.view.timeLeft.size(), 1u);
    rig.in.end += 75;  // 63 s
    rig.block(100, 1000);
    ASSERT_EQ(rig.view.timeLeft.size(), 2u);
    EXPECT_EQ(rig.view.timeLeft.back(), "1:03");
}

// 750 sectors in 1000 ms is 750 a second, ten times the 75 a second of 1x, hence 10.00x. Later
// changes are written only past a size threshold or after more than 1000 ms.
TEST(ExtractionProgress, SpeedLineRewriteRule) {
    ReportRig rig;
    rig.block(0, 1026);  // baseline
    rig.block(1000, 1026 + 750);
    ASSERT_EQ(rig.view.speed.size(), 1u);
    EXPECT_EQ(rig.view.speed.back(), "Current CD read speed: 10.00x");
    rig.block(1000, 1026 + 1500 + 7);  // +0.035 (about): written
    EXPECT_EQ(rig.view.speed.size(), 2u);
    rig.block(1000, 1026 + 2250 + 9);  // -0.02: not written
    EXPECT_EQ(rig.view.speed.size(), 2u);
    rig.block(1001, 1026 + 3000 + 12);  // more than 1000 ms since written
    EXPECT_EQ(rig.view.speed.size(), 3u);
    // Encoding while ripping changes only the label of the speed line.
    rig.in.encodingWhileRipping = true;
    rig.block(1500, 1026 + 4500);
    EXPECT_EQ(rig.view.speed.back().rfind("Current read and encode speed: ", 0), 0u);
}

// The range is 45000 sectors, so 22500 delivered is 50%. The disc write counts the sectors after
// the skip: (22500 - 30) * 2352 bytes / 1048576 gives 50.40 Mbytes.
TEST(ExtractionProgress, PercentSectorsAndMegabytes) {
    ReportRig rig;
    rig.in.skip = 30;
    EXPECT_EQ(rig.view.discWrite, "0.00 Mbytes");  // negative before the skip is read
    rig.block(10, 1000 + 22500);
    EXPECT_EQ(rig.view.percent, 50);
    EXPECT_EQ(rig.view.reading, "22500");
    EXPECT_EQ(rig.view.discWrite, "50.40 Mbytes");
    // Encoding as it reads, no wave is written: the disc gets the encoder's output.
    rig.in.encodingWhileRipping = true;
    // 471859 / 1048576 gives 0.45 Mbytes.
    rig.in.encodedBytes = 471859;
    rig.block(10, 1000 + 22600);
    EXPECT_EQ(rig.view.discWrite, "0.45 Mbytes");
}

// The window counts the sectors asked for, also when the read offset makes the read a
// sector or two longer, and a read that is part of a whole image counts in the image.
TEST(ExtractionProgress, SectorsAndBarCountTheRangeAskedForWithinItsWhole) {
    // The offset rows shown subtract the extra sectors read from the count: 1765 delivered of a
    // 1802-sector read gives 1763, which is 97% of 1800 with the fraction dropped. In the Test &
    // Copy row, the bar counts 9000 + 900 = 9900 of 18000, which is 55%, while the sector shown is
    // 3600 + 900.
    struct Case {
        const char* name;
        std::int32_t readSectors;  // what the read takes: 1800 asked, more with an offset
        ProgressSpan span;
        std::int32_t delivered;  // sectors delivered so far
        int percent;
        const char* reading;
    };
    const Case cases[] = {
        {"offset: last sector", 1801, {}, 1801, 100, "1800"},
        {"offset: before the end", 1802, {}, 1765, 97, "1763"},
        {"no offset", 1800, {}, 1800, 100, "1800"},
        {"image: third track starts", 1800, {3600, 9000, 3600, 9000}, 0, 40, "3600"},
        {"image: third track half read", 1800, {3600, 9000, 3600, 9000}, 900, 50, "4500"},
        {"image with Test & Copy: copy read", 1800, {3600, 9000, 9000, 18000}, 900, 55, "4500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRig rig;
        // The read is made longer than the 1800 sectors requested, as a read offset would make it.
        rig.in.end = rig.in.start + c.readSectors - 1;
        rig.in.requested = 1800;
        rig.in.span = c.span;
        rig.block(10, rig.in.start + c.delivered);
        EXPECT_EQ(rig.view.percent, c.percent);
        EXPECT_EQ(rig.view.reading, c.reading);
    }
}

// With an overlap of 2, matched(-40) shows the same state 2 that the table above gives for -40 at
// scale 2. The status text switches from "time" to "times" after one loss.
TEST(ExtractionProgress, SynchronisationTexts) {
    ReportRig rig;
    rig.in.overlap = 2;
    ASSERT_FALSE(rig.view.status.empty());
    EXPECT_EQ(rig.view.status.back(), "Sync status: Never lost");
    rig.block(10, 1026, ProgressValue::matched(-40));
    EXPECT_EQ(rig.view.synch.back(), "Synchronization = -40");
    EXPECT_EQ(rig.view.indicator.back(), 2);
    rig.in.lostSynchCount = 1;
    rig.block(10, 1052, ProgressValue::lost());
    EXPECT_EQ(rig.view.synch.back(), "Synchronization = Lost!!!");
    EXPECT_EQ(rig.view.indicator.back(), 15);
    EXPECT_EQ(rig.view.status.back(), "Sync status: Lost 1 time");
    rig.in.lostSynchCount = 3;
    rig.block(10, 1078, ProgressValue::lost());
    EXPECT_EQ(rig.view.status.back(), "Sync status: Lost 3 times");
}

// Blocks 50 ms and 100 ms after the start fall within 200 ms and draw nothing. The block at 250 ms
// draws once, with the highest block peak seen since the last draw. The peak text follows the
// larger magnitude of the two track values: 20000 of 32768 is 61%, where 16384 would give 50%.
TEST(ExtractionProgress, MeterPeakAndSpeedProblemsEvery200Ms) {
    ReportRig rig;
    rig.in.burst = true;
    rig.in.trackPeak = 16384;
    rig.in.trackLow = -20000;
    rig.in.slowEvents = 4;
    rig.in.bufferIndicator = 7;
    // Counted after the constructor's own writes, so only the blocks below are compared.
    const std::size_t meters = rig.view.meter.size();
    rig.in.blockPeak = 12000;
    rig.block(50, 1026);
    rig.in.blockPeak = 9000;
    rig.block(50, 1052);
    EXPECT_EQ(rig.view.meter.size(), meters);  // within 200 ms of the last update
    rig.in.blockPeak = 3000;
    rig.block(150, 1078);
    ASSERT_EQ(rig.view.meter.size(), meters + 1);
    EXPECT_EQ(rig.view.meter.back(), 12000);  // the highest block peak since the last one
    EXPECT_EQ(rig.view.peak, "61%");
    EXPECT_EQ(rig.view.status.back(), "Possible Speed Problems: 4");
    EXPECT_EQ(rig.view.indicator.back(), 7);
    EXPECT_TRUE(rig.report.meterUpdated());
}

}  // namespace
}  // namespace ps
