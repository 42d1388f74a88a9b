#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grab/copy_status.h"
#include "grab/grab_job.h"
#include "support/grab_doubles.h"

namespace ps::test {
namespace {

using ::testing::IsEmpty;

// Whole-disc images on the scripted drive: three tracks, sectors 0..13499, read track by
// track into one image.
class ImageGrab : public GrabRig {
  protected:
    void SetUp() override {
        GrabRig::SetUp();
        settings.RipMode = "image";
        aspi->imageReads = true;
    }
    // Everything in the destination, temporary files included.
    std::vector<std::string> Everything() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dest())) {
            names.push_back(std::filesystem::relative(entry.path(), Dest()).string());
        }
        return names;
    }
};

// The "Copying" window counts the image, not the track: its sector numbers and one bar run
// across every track (with Test & Copy over both reads of each sector).
TEST_F(ImageGrab, WindowCountsTheWholeImageAcrossItsTracks) {
    struct Case {
        bool testAndCopy;
        std::vector<std::int32_t> barBefore;  // of each read, in order
        std::int32_t barTotal;
        std::vector<int> shownPercent;  // where the bar stands as each track's window shows
    };
    const Case cases[] = {
        {false, {0, 3000, 9000}, 13500, {0, 22, 66}},
        {true, {0, 3000, 6000, 12000, 18000, 22500}, 27000, {0, 11, 22, 44, 66, 83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testAndCopy ? "Test & Copy" : "copy");
        settings.TestAndCopy = c.testAndCopy;
        aspi->requests.clear();
        ui.shown.clear();
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());

        ASSERT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

        std::vector<std::int32_t> barBefore;
        for (const RecordRequest& r : aspi->requests) {
            barBefore.push_back(r.progressSpan.barBefore);
            EXPECT_EQ(r.progressSpan.barTotal, c.barTotal);
            EXPECT_EQ(r.progressSpan.sectorsTotal, 13500);
            EXPECT_EQ(r.progressSpan.sectorsBefore, r.startSector);
        }
        EXPECT_EQ(barBefore, c.barBefore);
        std::vector<int> percent;
        for (const CopyingTrackInfo& info : ui.shown) {
            percent.push_back(info.percent);
            EXPECT_EQ(info.totalSectors, "13500");
        }
        EXPECT_EQ(percent, c.shownPercent);
        EXPECT_EQ(ui.shown.back().caption, "Copying Band - Song 3 (image, track 3 of 3)");
    }
}

// An image that was not finished is not stored: nothing of it stays in the destination,
// and the rows of the tracks already read into it say what happened instead of "Copied OK".
TEST_F(ImageGrab, UnfinishedImageLeavesNothingAndItsRowsSayItWasNotStored) {
    struct Case {
        const char* name;
        int secondRead;  // the result of track 2's read
        GrabOutcome outcome;
        int firstStatus;
        const char* firstInfo;
    };
    const Case cases[] = {
        {"abort all", record_result::kAbortedAll, GrabOutcome::Aborted, copy_status::kAborted,
         "Aborted by user"},
        {"track skipped", record_result::kAbortedTrack, GrabOutcome::Stopped,
         copy_status::kImageNotStored, "Not stored: the image is incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t row = 0; row < disc.rows.size(); ++row) {
            disc.trackAtRow(row).results = TrackCopyResults{};
        }
        aspi->results = {record_result::kDone, c.secondRead};

        EXPECT_EQ(Job().run(GrabMode::Grab), c.outcome);

        EXPECT_EQ(Status(1), c.firstStatus);
        EXPECT_EQ(Info(1).rfind(c.firstInfo, 0), 0u) << Info(1);
        EXPECT_EQ(Status(2), copy_status::kAborted);
        EXPECT_EQ(Status(3), copy_status::kNotCopied);
        EXPECT_THAT(Everything(), IsEmpty());
        EXPECT_TRUE(disc.imagePath.empty());
        EXPECT_TRUE(disc.cueSheetPath.empty());
    }
}

}  // namespace
}  // namespace ps::test
