/*
 * Tests CdPlayer against ScriptedDrive, which only records calls, and a track list built by Rows.
 * The test drives the player through tick() and its button methods, then checks the drive calls
 * and the reported controls. The player reads the list through a lambda, so assigning to list
 * between calls changes what it plays next. The tests cover play-selected order and stopping, the
 * rules for noticing a track's end, random rounds, both skips, winding, a refusing drive, the
 * slider, pause and the time display.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "playback/cd_player.h"
#include "support/case_printer.h"

namespace ps {
namespace {

// A drive that plays nothing: it keeps the calls and reports the position it is told.
class ScriptedDrive final : public PlayerDrive {
  public:
    struct Play {
        // start and count as passed to PlayAudio; a whole row r gives {r x 1000, 999}.
        std::int32_t start;
        std::int32_t count;
        friend bool operator==(const Play&, const Play&) = default;
    };
    int PlayAudio(std::int32_t start, std::int32_t count) override {
        plays.push_back({start, count});
        // The head jumps to the start, so ticks see the new track until the test moves it.
        position = start;
        return refuse ? 0 : 1;
    }
    int StopAudio() override {
        ++stops;
        return 1;
    }
    int ResumeAudio() override {
        ++resumes;
        return 1;
    }
    std::int32_t GetHeadLocation() override { return position; }

    std::vector<Play> plays;
    int stops = 0;
    int resumes = 0;
    std::int32_t position = 0;
    bool refuse = false;  // no disc, not ready or busy
};

// Rows of 1000 sectors each, row r from r x 1000 to r x 1000 + 999.
PlayerTrackList Rows(const std::vector<bool>& selected, int focused = -1) {
    // For example, Rows({false, true}) gives an unselected track 1 at 0..999 and a selected track
    // 2 at 1000..1999.
    PlayerTrackList list;
    for (std::size_t r = 0; r < selected.size(); ++r) {
        const auto start = static_cast<std::int32_t>(r * 1000);
        list.rows.push_back({static_cast<int>(r) + 1, start, start + 999, selected[r],
                             "Track " + std::to_string(r + 1)});
    }
    list.focusedRow = focused;
    return list;
}

class CdPlayerTest : public ::testing::Test {
  protected:
    CdPlayerTest() : player(drive, [this] { return list; }) {
        // A fixed seed makes the random order the same on every run.
        player.seed(7);
        player.totalsText = [] { return std::string("totals"); };
    }
    // Ticks until the player starts another track (or the same again) or stops; the
    // ticks it took, -1 when it plays on.
    int TicksUntilTheTrackEnds(int limit = 100) {
        // A new PlayAudio call counts as the end even when it replays the same track.
        const std::size_t plays = drive.plays.size();
        for (int n = 1; n <= limit; ++n) {
            player.tick();
            if (!player.playing() || drive.plays.size() != plays) {
                return n;
            }
        }
        return -1;
    }
    void FinishTrack() {
        drive.position = player.rangeEnd();
        ASSERT_GT(TicksUntilTheTrackEnds(), 0);
    }

    // Declared before player, so drive and list exist when player's constructor takes them.
    ScriptedDrive drive;
    PlayerTrackList list;
    CdPlayer player;
};

TEST_F(CdPlayerTest, PlaySelectedGoesThroughTheSelectedNonEmptyTracksThenStops) {
    list = Rows({false, true, false, true, true});
    list.rows[3].end = list.rows[3].start;  // nothing to play
    list.focusedRow = 4;                    // below the last selected track: starts at the first
    player.showControls(true);
    EXPECT_TRUE(player.controls().playListEnabled);
    EXPECT_TRUE(player.controls().randomEnabled);
    EXPECT_TRUE(player.controls().playEnabled);

    // With focus on row 2, play starts at the next selected non-empty row, which is 4, since row 3
    // is empty.
    list.focusedRow = 2;
    player.playSelected();
    EXPECT_EQ(player.currentRow(), 4);
    list.focusedRow = -1;
    player.stop();
    player.playSelected();
    ASSERT_EQ(player.currentRow(), 1);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1000, 999}));
    EXPECT_TRUE(player.playSelectedMode());
    EXPECT_FALSE(player.controls().playEnabled);
    EXPECT_FALSE(player.controls().randomEnabled);
    EXPECT_TRUE(player.controls().pauseEnabled && player.controls().skipEnabled);

    // 1500 is 500 sectors into track 2: 500 / 75 = 6.67, shown as six whole seconds.
    drive.position = 1500;
    player.tick();
    EXPECT_EQ(player.controls().status, "00:06 Track 2");
    EXPECT_EQ(player.controls().slider, 170);

    FinishTrack();
    EXPECT_EQ(player.currentRow(), 4);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{4000, 999}));
    FinishTrack();
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.timerRunning());
    EXPECT_EQ(player.controls().status, "totals");
    EXPECT_FALSE(player.controls().stopEnabled);
}

struct EndCase {
    const char* name;
    std::vector<std::int32_t> positions;  // one per tick; the last repeats
    int endsAtTick;                       // -1: still playing after 40 ticks
};

using test::PrintTo;

class CdPlayerEnds : public CdPlayerTest, public ::testing::WithParamInterface<EndCase> {};

// Across the cases, an end is noticed only on ticks 5, 10 or 15.
TEST_P(CdPlayerEnds, UnknownPositionsJumpsBackAndTheRangeEnd) {
    const EndCase& c = GetParam();
    list = Rows({true, true});
    player.playSelected();
    int ended = -1;
    for (int n = 1; n <= 40 && ended < 0; ++n) {
        // The index stops at the last entry, so that position repeats.
        drive.position = c.positions[std::min<std::size_t>(n - 1, c.positions.size() - 1)];
        player.tick();
        // Leaving row 0, for row 1 or by stopping, counts as the end.
        if (player.currentRow() != 0) {
            ended = n;
        }
    }
    EXPECT_EQ(ended, c.endsAtTick);
}

// Repeat({{100, 2}, {999, 1}}) gives 100, 100, 999.
std::vector<std::int32_t> Repeat(std::vector<std::pair<std::int32_t, int>> runs) {
    std::vector<std::int32_t> out;
    for (auto [value, count] : runs) {
        out.insert(out.end(), static_cast<std::size_t>(count), value);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CdPlayerEnds,
    ::testing::Values(EndCase{"PlaysOn", Repeat({{100, 5}, {200, 5}, {300, 5}, {400, 1}}), -1},
                      EndCase{"NoPositionEndsAtTheFirstCheck", {-1}, 5},
                      EndCase{"NoPositionLaterEndsAtTheNextCheck", Repeat({{100, 6}, {-1, 1}}), 10},
                      EndCase{"TheRangeEndEndsAtTheNextCheck", Repeat({{100, 2}, {999, 1}}), 5},
                      EndCase{"PastTheEndToo", Repeat({{100, 7}, {5000, 1}}), 10},
                      EndCase{"JumpingBackTwiceEnds", Repeat({{500, 5}, {400, 5}, {300, 1}}), 15},
                      EndCase{"JumpingBackOnceDoesNot", Repeat({{500, 5}, {400, 5}, {450, 1}}),
                              -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CdPlayerTest, RandomPlayPlaysEveryTrackOnceBeforeAnyAgainAndNeverTwiceInARow) {
    list = Rows({true, false, true, true, true, true});
    player.playRandom();
    ASSERT_TRUE(player.randomMode());
    EXPECT_FALSE(player.controls().playListEnabled);
    std::vector<int> order{player.currentRow()};
    for (int n = 1; n < 15; ++n) {
        FinishTrack();
        order.push_back(player.currentRow());
    }
    // Fifteen tracks form three rounds of five, each holding every selected row once.
    for (std::size_t round = 0; round < 3; ++round) {
        const std::set<int> rows(order.begin() + static_cast<long>(round * 5),
                                 order.begin() + static_cast<long>(round * 5 + 5));
        EXPECT_EQ(rows, (std::set<int>{0, 2, 3, 4, 5})) << "round " << round;
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_NE(order[i], order[i - 1]);
    }

    // One selected track plays again and again; two alternate.
    player.stop();
    list = Rows({false, true, false});
    player.playRandom();
    FinishTrack();
    EXPECT_EQ(player.currentRow(), 1);
    list = Rows({true, false, true});
    player.stop();
    player.playRandom();
    const int first = player.currentRow();
    FinishTrack();
    // 2 - first maps row 0 to row 2 and row 2 to row 0.
    EXPECT_EQ(player.currentRow(), 2 - first);
    FinishTrack();
    EXPECT_EQ(player.currentRow(), first);
}

TEST_F(CdPlayerTest, SkipBackwardsGoesToThePreviousTrackOnlyInItsFirstTwoSeconds) {
    list = Rows({true, true, true});
    player.playSelected();
    FinishTrack();
    FinishTrack();
    ASSERT_EQ(player.currentRow(), 2);
    // 75 sectors make one second, inside the first two seconds of the track.
    drive.position = 2000 + 75;  // one second into the third
    player.skipBackward();
    EXPECT_EQ(player.currentRow(), 1);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1000, 999}));
    // The next tick is no end of the track and leaves the slider at 0.
    drive.position = 1300;
    player.tick();
    EXPECT_EQ(player.controls().slider, 0);
    EXPECT_EQ(TicksUntilTheTrackEnds(20), -1);

    // 225 sectors is three seconds, past the limit, so the current track restarts.
    drive.position = 1000 + 225;  // three seconds in: the same track again
    player.skipBackward();
    EXPECT_EQ(player.currentRow(), 1);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1000, 999}));

    // Playing one track, skipping back always restarts it.
    player.stop();
    list.focusedRow = 2;
    player.playSingle();
    drive.position = 2010;
    player.skipBackward();
    EXPECT_EQ(player.currentRow(), 2);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{2000, 999}));
}

TEST_F(CdPlayerTest, SkipForwardMovesOnAtTheNextTickOrStopsAfterTheLast) {
    list = Rows({true, false, true});
    player.playSelected();
    player.skipForward();
    EXPECT_EQ(player.controls().slider, CdPlayer::kSliderMax);
    player.tick();
    // Unselected row 1 is passed over.
    EXPECT_EQ(player.currentRow(), 2);
    EXPECT_EQ(player.controls().slider, 0);
    player.skipForward();
    EXPECT_FALSE(player.playing());

    // Outside play-selected mode the button does nothing.
    list.focusedRow = 0;
    player.playSingle();
    player.skipForward();
    player.tick();
    EXPECT_EQ(player.currentRow(), 0);
    EXPECT_TRUE(player.playing());
}

TEST_F(CdPlayerTest, WindingStepsASecondAtATimeFasterAndFasterAcrossTracks) {
    list = Rows({true, true});
    player.playSelected();
    drive.position = 900;
    player.windStart(true);
    EXPECT_FALSE(player.timerRunning());
    std::vector<int> waits;
    for (int n = 0; n < 40; ++n) {
        waits.push_back(player.windStep());
    }
    // The waits shrink from 272 ms and stop at 20 ms.
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 4),
              (std::vector<int>{272, 247, 224, 203}));
    EXPECT_EQ(waits.back(), 20);
    EXPECT_TRUE(std::is_sorted(waits.rbegin(), waits.rend()));
    // 900 + 75 passes the end of row 0: winding went on in row 1 from its start.
    EXPECT_EQ(player.currentRow(), 1);
    EXPECT_EQ(player.windPosition(), 1999);  // held at the end of the last track
    player.windEnd();
    EXPECT_FALSE(player.playing());

    player.playSelected();
    FinishTrack();
    drive.position = 1100;
    player.windStart(false);
    // From 1100, steps go to 1025 and then below row 1's start, landing on row 0's last sector,
    // 999.
    player.windStep();
    player.windStep();
    EXPECT_EQ(player.currentRow(), 0);
    EXPECT_EQ(player.windPosition(), 999);
    player.windEnd();
    // windEnd plays from the wind position to the range end, here 999 with no sectors left, and
    // restarts the timer.
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{999, 0}));
    EXPECT_TRUE(player.timerRunning());
}

TEST_F(CdPlayerTest, ADriveThatWillNotPlayStopsThePlayerAndSaysSo) {
    int refusals = 0;
    player.onDriveRefused = [&refusals] { ++refusals; };
    list = Rows({true, true});
    drive.refuse = true;
    player.playSelected();
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.timerRunning());
    EXPECT_FALSE(player.controls().stopEnabled);
    EXPECT_FALSE(player.controls().playListDown);
    EXPECT_TRUE(player.controls().playListEnabled);

    // Refused when the next track should follow: the player stops there too.
    drive.refuse = false;
    player.playSelected();
    drive.refuse = true;
    drive.position = player.rangeEnd();
    // The refusal happens at the first check after the head reaches the end, and the player stops
    // there.
    EXPECT_EQ(TicksUntilTheTrackEnds(), CdPlayer::kChecksEvery);
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(player.playing());
}

TEST_F(CdPlayerTest, SliderPauseAndStop) {
    list = Rows({true, true}, 1);
    player.setSlider(100);
    player.playSingle();
    // The slider set before playing picks the start, 1294, and the count runs to row 1's end, 1999
    // - 1294 = 705.
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1294, 705}));
    player.stop();
    EXPECT_EQ(player.controls().slider, 0);
    player.setSlider(335);
    player.playSingle();
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1000, 999}));
    EXPECT_EQ(player.sliderValue(1500), 170);

    player.sliderPressed();
    EXPECT_FALSE(player.timerRunning());
    player.sliderDragged(100);
    // Dragging to 100 shows 1294, which is 294 sectors or 3.92 s, shown as 00:03.
    EXPECT_EQ(player.controls().status, "00:03 Track 2");
    player.sliderReleased(100);
    EXPECT_EQ(drive.plays.back(), (ScriptedDrive::Play{1294, 705}));

    const int stops = drive.stops;
    // Pausing calls StopAudio, stops the timer and disables skipping; a second pause resumes.
    player.pause();
    EXPECT_EQ(drive.stops, stops + 1);
    EXPECT_FALSE(player.timerRunning());
    EXPECT_FALSE(player.controls().skipEnabled);
    EXPECT_TRUE(player.controls().pauseDown);
    player.pause();
    EXPECT_EQ(drive.resumes, 1);
    EXPECT_TRUE(player.timerRunning());
    player.toggleTimeMode();
    drive.position = 1999 - 150;
    player.tick();
    // After the toggle, 1849 shows the time left: 1999 - 1849 = 150 sectors, which is two seconds.
    EXPECT_EQ(player.controls().status, "00:02 Track 2");
}

}  // namespace
}  // namespace ps
