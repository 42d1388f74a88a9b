#include "platform/added_drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "support/case_printer.h"
#include "virtual/virtual_added_drives.h"

namespace ps {
namespace {

using ps::test::PrintTo;

// Every realisation of the added drives; the virtual drive is the only one so far.
struct AddedDrivesCase {
    const char* name;
    const char* image;   // PLATTERSCOOP_VIRTUAL_DRIVE, nullptr for unset
    const char* faults;  // PLATTERSCOOP_VIRTUAL_FAULTS, nullptr for unset
    bool machineHasCdDrive;
    bool opens;
    bool adds;
};

class VirtualAddedDrivesContract : public ::testing::TestWithParam<AddedDrivesCase> {
  protected:
    void SetUp() override {
        const AddedDrivesCase& c = GetParam();
        c.image ? setenv("PLATTERSCOOP_VIRTUAL_DRIVE", c.image, 1)
                : unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        c.faults ? setenv("PLATTERSCOOP_VIRTUAL_FAULTS", c.faults, 1)
                 : unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }
    void TearDown() override {
        unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }

    SteadyClock clock_;
};

TEST_P(VirtualAddedDrivesContract, OpensAddsAndDescribesItsDrives) {
    const AddedDrivesCase& c = GetParam();
    std::unique_ptr<AddedDrives> added = std::make_unique<VirtualDrivesFromEnvironment>(clock_);
    PassThrough* passThrough = nullptr;
    std::string error;
    ASSERT_EQ(added->open(c.machineHasCdDrive, passThrough, error), c.opens) << error;
    EXPECT_EQ(error.empty(), c.opens);
    ASSERT_EQ(passThrough != nullptr, c.adds);
    if (!c.adds) {
        EXPECT_EQ(added->cdAudioDevice(0), nullptr);
        KnownDiscTitles titles;
        EXPECT_FALSE(added->carriedTitles(0, titles));
        return;
    }
    EXPECT_GE(passThrough->hostAdapterCount(), 1);
    EXPECT_EQ(passThrough->deviceType({0, 0, 0}), 5);  // a CD-ROM drive at target 0
    EXPECT_NE(added->cdAudioDevice(0), nullptr);
    EXPECT_EQ(added->cdAudioDevice(1), nullptr);
    EXPECT_EQ(added->cdAudioDevice(-1), nullptr);

    KnownDiscTitles titles;
    ASSERT_TRUE(added->carriedTitles(0, titles));
    EXPECT_EQ(titles.artist, "The Virtual Players");
    EXPECT_EQ(titles.firstTrack, 1);
    EXPECT_EQ(static_cast<int>(titles.titles.size()), titles.lastTrack - titles.firstTrack + 1);
    EXPECT_FALSE(added->carriedTitles(1, titles));

    // A second open keeps the same drive.
    PassThrough* again = nullptr;
    ASSERT_TRUE(added->open(c.machineHasCdDrive, again, error));
    EXPECT_EQ(again, passThrough);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, VirtualAddedDrivesContract,
    ::testing::Values(
        AddedDrivesCase{"NoneBesideAMachineDrive", nullptr, nullptr, true, true, false},
        AddedDrivesCase{"DemoDiscWhenTheMachineHasNone", nullptr, nullptr, false, true, true},
        AddedDrivesCase{"AskedForBesideAMachineDrive", "demo", nullptr, true, true, true},
        AddedDrivesCase{"MissingImage", "/nonexistent/disc.cue", nullptr, false, false, false},
        AddedDrivesCase{"BadFaultList", "demo", "jitter=banana", false, false, false},
        AddedDrivesCase{"BadFaultListUnusedStillReported", nullptr, "jitter=banana", true, false,
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ps
