/*
 * Loads the helper library built with the program through DlopenLibraryLoader, hands it a
 * HelperHost whose drive table points at a virtual CD-ROM driver, and binds its functions with
 * bindHelper. The attach function is called with the host before binding, so the library's calls
 * reach that driver and the temporary wave path. Through the bound backend the tests read the
 * disc, record sectors into a wave file and fill a DiscTable in access_mode::kMscdex. They also
 * check that a library missing a function, or absent beside the program, is refused with a stated
 * reason.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cdaccess/extraction_rig.h"
#include "cdaccess/helper_binding.h"
#include "cdaccess/read_method.h"
#include "mscdex/mscdex_helper.h"
#include "platform/linux/dynamic_library_linux.h"
#include "root/program_root.h"
#include "support/fake_clock.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

class HelperLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Points the home directory at a per-test folder and selects the demo virtual drive;
        // clearing the fault variable keeps one set elsewhere from slowing or failing these reads.
        home_ = fs::temp_directory_path() /
                ("helper_library_test_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(home_);
        setenv("PLATTERSCOOP_HOME", home_.c_str(), 1);
        setenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo", 1);
        unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }
    void TearDown() override {
        unsetenv("PLATTERSCOOP_HOME");
        unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        fs::remove_all(home_);
    }
    fs::path home_;
};

// The library built here, loaded as the program loads it: every function binds, and the
// drives handed over are the ones it reads.
TEST_F(HelperLibraryTest, TheBuiltLibraryBindsAndRecordsFromTheDrivesItIsGiven) {
    test::FakeClock clock;
    auto drive = std::make_shared<VirtualDrive>(clock, demoDisc());
    VirtualCdromDriver driver(drive);
    HelperHost host;
    // Letter 3 is the only drive given to the library, which is why CheckMscdex reports 3 below.
    host.drives = {{3, &driver}};
    const std::string wave = (home_ / "temp.wav").string();
    host.temporaryWavePath = [&] { return wave; };

    DlopenLibraryLoader loader;
    auto library = loader.open(PS_HELPER_LIBRARY);
    ASSERT_NE(library, nullptr) << loader.lastError();
    const LibraryFunction attach = library->symbol(kHelperAttachFunction);
    ASSERT_NE(attach, nullptr);
    reinterpret_cast<HelperAttachFunction>(attach)(&host);
    HelperBinding binding = bindHelper(std::move(library));
    ASSERT_NE(binding.helper, nullptr) << binding.failure;
    HelperBackend& helper = *binding.helper;

    EXPECT_EQ(helper.StartInterfacing(50, 1, 1), 50);
    EXPECT_EQ(helper.CheckMscdex(), 3);
    ASSERT_EQ(helper.GetDiskInfo(), 256);
    EXPECT_EQ(helper.GetHighest(), demoDisc()->lastTrack());
    const std::int32_t start = helper.GetTrackInfo(2);
    EXPECT_EQ(start, demoDisc()->track(2)->start);
    // Asks for sectors start through start + 199, 200 in all.
    ASSERT_EQ(helper.StartRecord(start, start + 199, 3000, 3000, 1, 0, 0), 1);
    std::int32_t code = 0;
    int rounds = 0;
    // Result codes below kSynchLost mean the recording goes on; the first code at or above it ends
    // the loop.
    while ((code = helper.ContinueRecord()) < record_result::kSynchLost) {
        ++rounds;
    }
    EXPECT_EQ(code, record_result::kHelperFinished);
    EXPECT_EQ(rounds, 3);  // 200 sectors in rounds of 50; the fourth ends it
    helper.EndRecord();
    // A 44-byte wave header followed by 2352 bytes for each of the 200 sectors: 470444 bytes.
    EXPECT_EQ(fs::file_size(wave), 44u + 200u * 2352u);
    EXPECT_EQ(helper.StopInterfacing(), 1);
}

// The library tells data tracks from its table of contents, and in MSCDEX mode the
// program-wide disc table is filled from the helper with them, as ASPI fills it; a disc
// taken out clears it.
TEST_F(HelperLibraryTest, TheDiscTableOfMscdexModeMarksDataTracks) {
    test::FakeClock clock;
    const test::TestDisc disc = test::TestDisc::make({0, 3000, 6000}, 9000, 3);
    auto drive = std::make_shared<VirtualDrive>(clock, disc.image);
    VirtualCdromDriver driver(drive);
    HelperHost host;
    host.drives = {{3, &driver}};
    DlopenLibraryLoader loader;
    auto library = loader.open(PS_HELPER_LIBRARY);
    ASSERT_NE(library, nullptr) << loader.lastError();
    reinterpret_cast<HelperAttachFunction>(library->symbol(kHelperAttachFunction))(&host);
    HelperBinding binding = bindHelper(std::move(library));
    ASSERT_NE(binding.helper, nullptr) << binding.failure;

    DiscTable table;
    ExtractionStatistics statistics;
    ReadMethod readMethod(clock, table, statistics, nullptr, nullptr, false,
                          [&] { return std::move(binding.helper); });
    readMethod.currentAccessMode = access_mode::kMscdex;
    ASSERT_EQ(readMethod.GetDiskInfo(0), 256);
    EXPECT_EQ(table.firstTrack, 1);
    EXPECT_EQ(table.lastTrack, 3);
    const struct {
        std::int32_t start;
        std::int32_t end;
        bool data;
    } expected[] = {{0, 2999, false}, {3000, 5999, false}, {6000, 8999, true}};
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(table.tracks[t].startSector, expected[t - 1].start);
        EXPECT_EQ(table.tracks[t].endSector, expected[t - 1].end);
        EXPECT_EQ(table.tracks[t].dataTrack, expected[t - 1].data);
    }
    EXPECT_EQ(table.totalSectors, 9000);

    drive->removeDisc();
    // With no disc the call returns 0 and the table is emptied instead of keeping the old tracks.
    EXPECT_EQ(readMethod.GetDiskInfo(0), 0);
    EXPECT_TRUE(table.empty());
}

TEST_F(HelperLibraryTest, ALibraryLackingAFunctionIsNotLoadedAndSaysWhich) {
    DlopenLibraryLoader loader;
    // Binding stops at a missing function and names it; no partial helper is returned.
    HelperBinding binding = loadHelper(loader, PS_INCOMPLETE_HELPER_LIBRARY);
    EXPECT_EQ(binding.helper, nullptr);
    EXPECT_EQ(binding.failure, "Cannot find function ChangeDrive");

    // A path that does not exist gives a null library and a non-empty error text from the loader.
    EXPECT_EQ(loader.open((home_ / "absent.so").string()), nullptr);
    EXPECT_NE(loader.lastError(), "");
}

// Beside the built programs the root finds the library, so the read-method switch offers
// MSCDEX; an installation without it goes on without the helper.
TEST_F(HelperLibraryTest, TheRootLoadsTheHelperBesideTheProgramsAndMscdexCanBeChosen) {
    // The library path is found beside the program path given to the root, so the requested access
    // mode kMscdex is kept.
    ProgramRoot root(PS_CLI_PATH, FrontEnd::CommandLine);
    EXPECT_EQ(root.helperLibraryPath(), fs::path(PS_HELPER_LIBRARY).lexically_normal().string());
    auto shell = root.makeShell();
    shell->create({{"AccessMode", "MSCDEX"}, {"DestinationDirectory", home_.string()}}, false);
    EXPECT_EQ(root.helperLoadFailure(), "");
    EXPECT_TRUE(shell->readMethod->helperLoaded);
    EXPECT_EQ(shell->access.mode, access_mode::kMscdex);
    EXPECT_EQ(shell->readMethod->helperVersion, MscdexHelper::kVersion);
    EXPECT_EQ(shell->readMethod->GetDiskInfo(0), 256);
    EXPECT_EQ(shell->readMethod->GetHighest(), demoDisc()->lastTrack());

    // With no library beside the program, the load failure is recorded and the shell falls back to
    // access_mode::kAspi although kMscdex was asked for.
    ProgramRoot elsewhere("/nonexistent/bin/platterscoop-cli", FrontEnd::CommandLine);
    auto other = elsewhere.makeShell();
    other->create({{"AccessMode", "MSCDEX"}}, false);
    EXPECT_NE(elsewhere.helperLoadFailure(), "");
    EXPECT_FALSE(other->readMethod->helperLoaded);
    EXPECT_EQ(other->access.mode, access_mode::kAspi);
}

}  // namespace
}  // namespace ps
