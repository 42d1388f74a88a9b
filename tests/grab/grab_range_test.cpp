/*
 * Checks TrackCopyRange, which turns a track's sector span into the span to copy and decides
 * whether its ends fade, and SilenceLimit. A parameterised table drives the first test: each row
 * sets the offset, last-track shortening and excerpt settings, passes the track's sectors, whether
 * it is the disc's last track and the disc's last sector, and compares the resulting span and
 * fades.
 */
#include <gtest/gtest.h>

#include "grab/grab_range.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

struct RangeCase {
    const char* name;
    // Inclusive sector numbers, as the expected first and last are: a 3-minute track runs
    // 0..13499.
    std::int32_t start, end;
    bool lastTrack;
    std::int32_t discLast;
    int startOffset, endOffset;
    bool shorten;
    bool partial;
    int partialStart, partialLength;
    std::int32_t first, last;
    bool fadeIn, fadeOut;
};

class TrackCopyRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TrackCopyRanges, OffsetsShorteningDiscEndAndExcerpts) {
    const RangeCase& c = GetParam();
    Settings settings;
    settings.StartOffset = c.startOffset;
    settings.EndOffset = c.endOffset;
    settings.ShortenLastTrack = c.shorten;
    settings.PartialRips = c.partial;
    settings.PartialStart = c.partialStart;
    settings.PartialLength = c.partialLength;
    // Both fades are allowed, so the expected fadeIn and fadeOut depend only on where the excerpt
    // falls in the track.
    settings.PartialFadeIn = settings.PartialFadeOut = true;
    const CopyRange range = TrackCopyRange(settings, {c.start, c.end, c.lastTrack, c.discLast});
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
    EXPECT_EQ(range.fadeIn, c.fadeIn);
    EXPECT_EQ(range.fadeOut, c.fadeOut);
}

// Offsets of -20 and 30 move 1000..4999 to 980..5029, shortening takes 10 sectors off a last track
// ending at 20000, and an end offset never passes the disc's last sector. Excerpts count 75
// sectors a second, so 30 seconds are 2250 sectors: 13500 sectors give 2250..4499, and offsets of
// 10 shift a track starting at 1010 to 3260..5509.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackCopyRanges,
    ::testing::Values(RangeCase{"WholeTrack", 1000, 4999, false, 20000, 0, 0, true, false, 30, 30,
                                1000, 4999, false, false},
                      RangeCase{"Offsets", 1000, 4999, false, 20000, -20, 30, true, false, 30, 30,
                                980, 5029, false, false},
                      RangeCase{"NegativeStartRaisedToTrackStart", 0, 4999, false, 20000, -20, 0,
                                true, false, 30, 30, 0, 4999, false, false},
                      RangeCase{"LastTrackShortened", 15000, 20000, true, 20000, 0, 0, true, false,
                                30, 30, 15000, 19990, false, false},
                      RangeCase{"LastTrackNotShortened", 15000, 20000, true, 20000, 0, 0, false,
                                false, 30, 30, 15000, 20000, false, false},
                      RangeCase{"EndCutToTheDisc", 15000, 20000, true, 20000, 0, 50, false, false,
                                30, 30, 15000, 20000, false, false},
                      // A 3-minute track gives seconds 30 to 60 with both fades.
                      RangeCase{"ExcerptInside", 0, 13499, false, 20000, 0, 0, true, true, 30, 30,
                                2250, 4499, true, true},
                      // A 40-second track gives its last 30 seconds and only a fade-in.
                      RangeCase{"ExcerptFromTheEnd", 0, 2999, false, 20000, 0, 0, true, true, 30,
                                30, 750, 2999, true, false},
                      // A track of exactly the excerpt's length is copied whole and without fades.
                      RangeCase{"TrackOfExcerptLength", 0, 2249, false, 20000, 0, 0, true, true, 30,
                                30, 0, 2249, false, false},
                      RangeCase{"ExcerptOfTheShortenedLastTrack", 0, 13499, true, 13499, 0, 0, true,
                                true, 30, 30, 2250, 4499, true, true},
                      RangeCase{"ExcerptWithOffsets", 1000, 14499, false, 20000, 10, 10, true, true,
                                30, 30, 3260, 5509, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is 7.5 per tenth with the fraction dropped, so 20 gives 150 and 5 gives 37; with
// trimming off it is 3000 whatever the tenths.
TEST(SilenceLimit, TenthsTimesSevenAndAHalfOrNeverTrimming) {
    EXPECT_EQ(SilenceLimit(true, 20), 150);
    EXPECT_EQ(SilenceLimit(true, 5), 37);
    EXPECT_EQ(SilenceLimit(true, 0), 0);
    EXPECT_EQ(SilenceLimit(false, 20), 3000);
}

}  // namespace
}  // namespace ps
