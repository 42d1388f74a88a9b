/*
 * Runs the same MscdexHelper checks against every CD-ROM driver face: the virtual drive with the
 * demo disc, and each CD block node that CdAudioDeviceLinux::drives() lists. SetUp attaches the
 * face's driver as drive number 3, starts interfacing with rounds of 25 sectors, skips real drives
 * that hold no disc or no audio track, and picks the first audio track. The tests then check that
 * the track table rises to the lead-out and that a recording runs in rounds to a wave file of the
 * expected size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cdaccess/extraction_rig.h"
#include "mscdex/mscdex_helper.h"
#include "platform/clock.h"
#include "platform/linux/cd_audio_device_linux.h"
#include "support/case_printer.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {
namespace {

// The helper over each CD-ROM driver face: the virtual drive always, and every CD block
// node of this machine, whose cases are skipped by name when it holds no audio disc.
struct Face {
    // Used as the suffix of the test name, and in the skip messages.
    std::string name;
    // Builds a new driver for each test.
    std::function<std::unique_ptr<CdromDriver>()> make;
};

std::vector<Face> faces() {
    // Both are static so that the clock and the virtual drive outlive faces() and are shared by
    // every test run on the Virtual face.
    static SteadyClock clock;
    static auto drive = std::make_shared<VirtualDrive>(clock, demoDisc());
    std::vector<Face> out{{"Virtual", [] { return std::make_unique<VirtualCdromDriver>(drive); }}};
    int i = 0;
    // Real drives are named Linux0, Linux1 and so on, in the order they are listed.
    for (const std::string& node : CdAudioDeviceLinux::drives()) {
        out.push_back({"Linux" + std::to_string(i++),
                       [node] { return std::make_unique<CdromDriverLinux>(node); }});
    }
    return out;
}

using test::PrintTo;

class MscdexHelperContract : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override {
        driver = GetParam().make();
        HelperHost host;
        // Drive number 3 is what GetDrvNumber(0) is expected to report.
        host.drives = {{3, driver.get()}};
        host.temporaryWavePath = [this] { return dir.file("temp.wav"); };
        helper = std::make_unique<MscdexHelper>(std::move(host));
        // On success StartInterfacing returns the number of sectors per round.
        ASSERT_EQ(helper->StartInterfacing(25, 2, 1), 25);
        // 256 means a disc is present; the virtual drive always holds one, so only real drives may
        // be skipped here.
        if (helper->GetDiskInfo() != 256) {
            ASSERT_NE(GetParam().name, "Virtual");
            GTEST_SKIP() << GetParam().name << ": no disc in the drive";
        }
        // The loop stops at the first track whose table entry is not marked as data; audioTrack
        // staying 0 means there is none.
        for (int t = helper->GetLowest(); t <= helper->GetHighest() && audioTrack == 0; ++t) {
            CdromTocEntry entry;
            if (driver->readTocEntry(t, entry) == cdrom_result::kOk && !entry.data) {
                audioTrack = t;
            }
        }
        if (audioTrack == 0) {
            GTEST_SKIP() << GetParam().name << ": no audio track on the disc";
        }
    }
    test::ScratchDir dir;
    std::unique_ptr<CdromDriver> driver;
    std::unique_ptr<MscdexHelper> helper;
    int audioTrack = 0;
};

TEST_P(MscdexHelperContract, TheTableRisesToTheLeadOut) {
    // Starting at -1 lets a first track at address 0 pass the comparison.
    std::int32_t previous = -1;
    for (int t = helper->GetLowest(); t <= helper->GetHighest(); ++t) {
        EXPECT_GT(helper->GetTrackInfo(static_cast<std::int16_t>(t)), previous);
        previous = helper->GetTrackInfo(static_cast<std::int16_t>(t));
    }
    EXPECT_GT(helper->GetTotalTime(), previous);
    EXPECT_EQ(helper->GetDrvNumber(0), 3);
    // 255 is returned for a drive index past the last drive.
    EXPECT_EQ(helper->GetDrvNumber(1), 255);
}

TEST_P(MscdexHelperContract, ARecordingOfTheFirstAudioTrackRunsInRoundsToItsEnd) {
    const std::int32_t start = helper->GetTrackInfo(static_cast<std::int16_t>(audioTrack));
    // The range covers start+10 to start+159, 150 sectors; options 1 writes the wave file.
    ASSERT_EQ(helper->StartRecord(start + 10, start + 159, 3000, 3000, 1, 0, 0), 1);
    std::int32_t code = 0;
    int rounds = 0;
    // Codes below kSynchLost mean the recording goes on; the cap of 100 rounds ends the loop if it
    // never finishes.
    while ((code = helper->ContinueRecord()) < record_result::kSynchLost && rounds < 100) {
        ++rounds;
    }
    EXPECT_EQ(code, record_result::kHelperFinished);
    EXPECT_EQ(rounds, 5);  // 150 sectors in rounds of 25; the sixth ends it
    helper->EndRecord();
    // A 44-byte header plus 150 sectors of 2352 bytes each.
    EXPECT_EQ(std::filesystem::file_size(dir.file("temp.wav")), 44u + 150u * 2352u);
}

// The name lambda gives each instantiation its face's name.
INSTANTIATE_TEST_SUITE_P(All, MscdexHelperContract, ::testing::ValuesIn(faces()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ps
