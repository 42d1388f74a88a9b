#include <gtest/gtest.h>

#include <vector>

#include "app/track_properties.h"

namespace ps {
namespace {

class HeadDrive final : public PlayerDrive {
  public:
    int PlayAudio(std::int32_t start, std::int32_t count) override {
        plays.push_back({start, count});
        return refuse ? 0 : 1;
    }
    int StopAudio() override {
        ++stops;
        return 1;
    }
    int ResumeAudio() override { return 1; }
    std::int32_t GetHeadLocation() override { return position; }
    std::vector<std::pair<std::int32_t, std::int32_t>> plays;
    int stops = 0;
    std::int32_t position = 0;
    bool refuse = false;  // no disc, not ready or busy
};

TrackRecord Track(std::int32_t start, std::int32_t end) {
    TrackRecord track;
    track.start = start;
    track.end = end;
    track.name = "Song";
    return track;
}

TEST(TrackProperties, TypedTimesFieldsAndTicks) {
    EXPECT_EQ(TrackProperties::TypedTime("2:30"), 11250);
    EXPECT_EQ(TrackProperties::TypedTime("1.05"), 4875);
    EXPECT_EQ(TrackProperties::TypedTime("7"), 31500);
    EXPECT_EQ(TrackProperties::TypedTime(""), 0);
    // Huge numbers stop at the end of the sector range instead of wrapping round.
    EXPECT_EQ(TrackProperties::TypedTime("999999999:00"), 2147483647);
    EXPECT_EQ(TrackProperties::TypedTime("0:99999999999999999999"), 2147483647);
    EXPECT_EQ(TrackProperties::TypedTime("1:-99999999999"), 0);

    HeadDrive drive;
    TrackProperties p(drive, false);
    p.open(Track(1000, 14499));
    p.typeFirst(-1500);
    EXPECT_EQ(p.first, 1500);
    EXPECT_EQ(p.totalText(), " 13000");
    EXPECT_EQ(p.startText(), "00:20");
    EXPECT_EQ(p.endText(), "03:13");
    EXPECT_EQ(p.lengthText(), "02:53");
    EXPECT_EQ(p.sizeText("bytes"), "30576000 bytes");
    EXPECT_EQ(p.trackLengthText(), "02:59");
    // The time fields' buttons move by a second, never below 0.
    p.stepTime(true, TrackProperties::kSecond);
    EXPECT_EQ(p.first, 1575);
    p.first = 30;
    p.stepTime(true, -TrackProperties::kSecond);
    EXPECT_EQ(p.first, 0);
    p.stepTime(false, -TrackProperties::kSecond);
    EXPECT_EQ(p.last, 14424);
    p.first = 1500;
    p.typeLast(1400);
    EXPECT_EQ(p.totalText(), "     0");
    EXPECT_EQ(p.lengthText(), "00:00");
    EXPECT_EQ(p.sizeText("bytes"), "     0 bytes");

    struct Spacing {
        std::int32_t length;
        int ticks;
    };
    for (const Spacing s : {Spacing{45000, 4500}, Spacing{44999, 750}, Spacing{7500, 750},
                            Spacing{3750, 375}, Spacing{750, 75}, Spacing{749, 15}}) {
        p.open(Track(0, s.length));
        EXPECT_EQ(p.tickSpacing(), s.ticks) << s.length;
    }
}

TEST(TrackProperties, ThePlayerStopsAtTheEndOrAfterTwoStepsBackButNotForAMissingPosition) {
    HeadDrive drive;
    TrackProperties p(drive, false);
    p.open(Track(1000, 2000));
    p.play();
    ASSERT_EQ(drive.plays.back(), (std::pair<std::int32_t, std::int32_t>{1000, 1000}));
    for (std::int32_t at : {1100, -1, -1, -1, 1200}) {
        drive.position = at;
        p.tick();
        EXPECT_TRUE(p.timerRunning()) << at;
    }
    EXPECT_EQ(p.position, 1200);
    drive.position = 1150;
    p.tick();
    EXPECT_TRUE(p.timerRunning());
    drive.position = 1100;
    p.tick();
    EXPECT_FALSE(p.timerRunning());
    EXPECT_EQ(p.position, 2000);

    // Playing from the end starts over; a seek while playing restarts at the tick.
    p.play();
    EXPECT_EQ(drive.plays.back(), (std::pair<std::int32_t, std::int32_t>{1000, 1000}));
    p.moveSlider(1500);
    p.tick();
    EXPECT_EQ(drive.plays.back(), (std::pair<std::int32_t, std::int32_t>{1500, 500}));
    drive.position = 2000;
    p.tick();
    EXPECT_FALSE(p.timerRunning());

    // A drive that will not play leaves the player stopped.
    drive.refuse = true;
    EXPECT_FALSE(p.play());
    EXPECT_FALSE(p.timerRunning());
    drive.refuse = false;

    // In analog mode the drive is not played and the position stays at 0.
    HeadDrive analogDrive;
    TrackProperties analog(analogDrive, true);
    analog.open(Track(1000, 2000));
    analog.play();
    analog.tick();
    EXPECT_TRUE(analogDrive.plays.empty());
    EXPECT_EQ(analog.position, 0);
}

TEST(TrackProperties, ApplyingTakesAValidRangeAndAnEditedName) {
    HeadDrive drive;
    TrackProperties p(drive, false);
    TrackRecord track = Track(1000, 2000);
    p.open(track);
    p.play();
    drive.position = 1300;
    p.tick();
    p.setStart();
    p.first = p.position;
    p.last = 1800;
    p.name = "A/B: \"live\"?";
    p.apply(track);
    EXPECT_FALSE(p.timerRunning());
    EXPECT_EQ(track.start, 1300);
    EXPECT_EQ(track.end, 1800);
    EXPECT_EQ(track.name, "A-B- -live--");
    p.last = 100;
    p.apply(track);
    EXPECT_EQ(track.start, 1300);
    EXPECT_EQ(track.end, 1800);
}

// The drive may be playing for the main window's player: closing or applying a window that
// never played leaves it alone, while the window's own playing is stopped.
TEST(TrackProperties, OnlyTheWindowsOwnPlayingIsStopped) {
    HeadDrive drive;
    TrackProperties p(drive, false);
    TrackRecord track = Track(1000, 2000);
    p.open(track);
    p.stop();
    p.apply(track);
    EXPECT_EQ(drive.stops, 0);
    p.play();
    p.stop();
    EXPECT_EQ(drive.stops, 1);
    p.play();
    p.apply(track);
    EXPECT_EQ(drive.stops, 2);
}

}  // namespace
}  // namespace ps
