/*
 * Runs one contract over every CD-ROM driver: a virtual drive that serves the demo disc, and one
 * Linux driver for each node that linuxDrives() returns. Each case builds a fresh driver through
 * its factory and reads the TOC header in SetUp. The tests then walk the track entries from
 * firstTrack to lastTrack and read raw audio from the first track not marked as data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/clock.h"
#include "platform/linux/cd_audio_device_linux.h"
#include "support/case_printer.h"
#include "support/promised_drive.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {
namespace {

using ps::test::PrintTo;

// The CD-ROM driver face: the virtual drive always, each CD node of this machine that
// holds a disc.
struct Driver {
    std::string name;
    std::function<std::unique_ptr<CdromDriver>()> make;
};

using test::linuxDrives;
using test::promisedDrive;

std::vector<Driver> drivers() {
    static SteadyClock clock;
    // The clock and the virtual drive are function statics, so every Virtual case in the suite
    // talks to one shared drive.
    static auto drive = std::make_shared<VirtualDrive>(clock, demoDisc());
    std::vector<Driver> out{
        {"Virtual", [] { return std::make_unique<VirtualCdromDriver>(drive); }}};
    // Real drives are named Linux0, Linux1 and so on, in the order linuxDrives() lists their
    // nodes.
    int i = 0;
    for (const std::string& node : linuxDrives()) {
        out.push_back({"Linux" + std::to_string(i++),
                       [node] { return std::make_unique<CdromDriverLinux>(node); }});
    }
    return out;
}

class CdromDriverContract : public ::testing::TestWithParam<Driver> {
  protected:
    void SetUp() override {
        driver = GetParam().make();
        const int e = driver->readTocHeader(header);
        // A real drive with no disc is skipped rather than failed, unless promisedDrive() says a
        // drive must be present. The virtual drive must always report a disc.
        if (e == cdrom_result::kNoMedium && GetParam().name != "Virtual" &&
            promisedDrive() == nullptr) {
            GTEST_SKIP() << GetParam().name << ": no disc in the drive";
        }
        ASSERT_EQ(e, cdrom_result::kOk);
    }
    std::unique_ptr<CdromDriver> driver;
    CdromTocHeader header;
};

TEST_P(CdromDriverContract, TocEntriesRiseToTheLeadOut) {
    ASSERT_GE(header.lastTrack, header.firstTrack);
    // Start addresses must rise strictly, so previous starts at -1 to admit a first track at LBA
    // 0.
    std::int32_t previous = -1;
    for (int t = header.firstTrack; t <= header.lastTrack; ++t) {
        CdromTocEntry e;
        ASSERT_EQ(driver->readTocEntry(t, e), cdrom_result::kOk);
        EXPECT_GT(e.lba, previous);
        previous = e.lba;
    }
    CdromTocEntry leadOut;
    // The lead-out entry must come back like a track and lie past the last track's start.
    ASSERT_EQ(driver->readTocEntry(kCdromLeadOutTrack, leadOut), cdrom_result::kOk);
    EXPECT_GT(leadOut.lba, previous);
}

TEST_P(CdromDriverContract, ReadsAudioFramesOfTheFirstAudioTrack) {
    for (int t = header.firstTrack; t <= header.lastTrack; ++t) {
        CdromTocEntry e;
        ASSERT_EQ(driver->readTocEntry(t, e), cdrom_result::kOk);
        if (!e.data) {
            // Room for 10 frames of 2352 bytes, the raw CD audio sector size. The same start with
            // a count of zero must be refused as kInvalid.
            std::vector<std::uint8_t> buffer(10 * 2352);
            EXPECT_EQ(driver->readAudio(e.lba, 10, buffer.data()), cdrom_result::kOk);
            EXPECT_EQ(driver->readAudio(e.lba, 0, buffer.data()), cdrom_result::kInvalid);
            return;
        }
    }
    GTEST_SKIP() << "no audio track on the disc";
}

INSTANTIATE_TEST_SUITE_P(All, CdromDriverContract, ::testing::ValuesIn(drivers()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ps
