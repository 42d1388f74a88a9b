#include "cdaccess/read_offset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdaccess/extraction_rig.h"

namespace ps {
namespace {

using test::Bytes;
using test::ExtractionRig;
using test::TestDisc;

constexpr std::int32_t kLeadOut = 1200;

// Two audio tracks of 600 sectors, audio up to both ends of the disc.
TestDisc TwoTracks() {
    return TestDisc::make({0, 600}, kLeadOut);
}

class EveryReadMethod : public testing::TestWithParam<int> {};

// A drive that starts its reads early (+) or late (-) gives the disc's audio exactly once
// its offset is corrected, whatever the method; at the ends of the disc the samples that
// the drive cannot reach are zeros, and counted.
TEST_P(EveryReadMethod, CorrectsTheDrivesReadOffset) {
    const int method = GetParam();
    for (const int offset : {667, -1164}) {
        VirtualFaults faults;
        faults.readOffset = offset;
        ExtractionRig rig(TwoTracks(), faults);
        rig.settings.readOffset = offset;
        struct Range {
            std::int32_t first;
            std::int32_t last;
        };
        for (const Range r : {Range{0, 599}, Range{600, 1199}, Range{300, 300 + 26 * 3}}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", sectors " +
                         std::to_string(r.first) + ".." + std::to_string(r.last));
            ASSERT_EQ(rig.rip(r.first, r.last, method), record_result::kDone);
            std::int64_t zeros = 0;
            const Bytes expected =
                test::OffsetCorrectedAudio(rig.disc, r.first, r.last, offset, zeros);
            EXPECT_TRUE(rig.audio() == expected);
            EXPECT_EQ(rig.extraction.zeroFilledSamples(), zeros);
        }
        // Without the correction the same drive is off by the offset.
        rig.settings.readOffset = 0;
        ASSERT_EQ(rig.rip(300, 400, method), record_result::kDone);
        EXPECT_EQ(test::MatchOffset(rig.disc, 300, rig.audio(), 8000), -4 * offset);
        EXPECT_EQ(rig.extraction.zeroFilledSamples(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ReadOffset, EveryReadMethod, testing::Values(1, 2, 3, 4, 6, 13));

// The zeros at the disc's ends: the first track loses the samples a late drive cannot
// read before sector 0, the last those an early one would find after the lead-out; a
// data track on either side ends the readable area as the lead-out does.
TEST(ReadOffset, OnlyTheAudioAreaIsRead) {
    DiscTable mixed;  // data first, audio after
    mixed.firstTrack = 1;
    mixed.lastTrack = 2;
    mixed.tracks[1] = {0, 2999, true};
    mixed.tracks[2] = {3000, 5999, false};
    DiscTable enhanced;  // audio, then a data session
    enhanced.firstTrack = 1;
    enhanced.lastTrack = 3;
    enhanced.tracks[1] = {0, 2999, false};
    enhanced.tracks[2] = {3000, 7499, false};
    enhanced.tracks[3] = {9000, 9999, true};
    struct Case {
        const char* name;
        const DiscTable* table;
        std::int32_t first;
        std::int32_t last;
        int offset;
        std::int32_t readFirst;
        std::int32_t readLast;
        std::int64_t zeros;
    };
    const Case cases[] = {
        {"mixed, audio track, late drive", &mixed, 3000, 5999, -1164, 3000, 5998, 1164},
        {"mixed, audio track, early drive", &mixed, 3000, 5999, 667, 3001, 5999, 667},
        {"enhanced, first track, early drive", &enhanced, 0, 2999, 667, 1, 3001, 0},
        {"enhanced, before the data, early drive", &enhanced, 3000, 7499, 667, 3001, 7499, 667},
        {"enhanced, before the data, late drive", &enhanced, 3000, 7499, -1164, 2998, 7498, 0},
        {"whole sectors", &enhanced, 100, 199, 1176, 102, 201, 0},
        {"beyond the limit", &enhanced, 0, 2999, 100000, 5, 3005, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OffsetReadPlan plan = PlanOffsetReadOnDisc(*c.table, c.first, c.last, c.offset);
        EXPECT_TRUE(plan.active());
        EXPECT_EQ(plan.readFirst, c.readFirst);
        EXPECT_EQ(plan.readLast, c.readLast);
        EXPECT_EQ(plan.zeroFilledSamples, c.zeros);
    }
    EXPECT_FALSE(PlanOffsetReadOnDisc(enhanced, 100, 199, 0).active());
}

// Pushed in pieces of any size, with silence between, the raw stream comes out as whole
// corrected sectors: the samples from the shift on, nothing after the range.
TEST(ReadOffset, ShifterPassesTheRangeInWholeSectors) {
    const Bytes raw = test::NoiseAudio(40, 9);
    OffsetReadPlan plan = PlanOffsetRead(10, 38, 1000, 0, 1000);  // raw 11..40
    ASSERT_EQ(plan.rawFirst, 11);
    ASSERT_EQ(plan.rawLast, 40);
    Bytes out;
    std::vector<int> batches;
    ReadOffsetShifter shifter;
    shifter.begin(plan, [&](std::uint8_t* data, int sectors) {
        out.insert(out.end(), data, data + static_cast<std::ptrdiff_t>(sectors) * 2352);
        batches.push_back(sectors);
        return true;
    });
    // Raw sectors 11..36 are read (sectors 0..25 of `raw`), 37..40 are silent.
    int at = 0;
    for (const int n : {1, 3, 0, 20, 2}) {
        ASSERT_TRUE(shifter.push(raw.data() + static_cast<std::ptrdiff_t>(at) * 2352, n));
        at += n;
    }
    ASSERT_TRUE(shifter.pushSilence(4));
    Bytes expected(raw.begin() + static_cast<std::ptrdiff_t>(plan.shiftBytes),
                   raw.begin() + 26 * 2352);
    expected.resize(29 * 2352, 0);
    EXPECT_TRUE(out == expected);
    // The first raw sector holds no whole corrected sector; nothing empty is passed on.
    EXPECT_EQ(batches, (std::vector<int>{3, 20, 2, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace ps
