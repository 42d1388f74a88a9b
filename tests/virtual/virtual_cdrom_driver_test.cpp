/*
 * Tests VirtualCdromDriver over a VirtualDrive that holds the demo disc. A fake clock sets read
 * and playback time, and a fault string chosen per test controls errors, byte swapping, speed and
 * delays. The tests cover the table of contents, audio reads with and without faults, how long
 * reads take, and play, pause and resume as seen through the sub-channel.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/fake_clock.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {
namespace {

class VirtualCdromDriverTest : public ::testing::Test {
  protected:
    // Builds a new drive and driver each time, so a test can restart with other faults; a fault
    // string that fails to parse ends only this helper through ASSERT.
    void start(const std::string& faults = "") {
        VirtualFaults f;
        std::string error;
        ASSERT_TRUE(parseVirtualFaults(faults, f, error)) << error;
        drive = std::make_shared<VirtualDrive>(clock, demoDisc(), f);
        driver = std::make_unique<VirtualCdromDriver>(drive);
    }
    void SetUp() override { start(); }
    test::FakeClock clock;
    std::shared_ptr<VirtualDrive> drive;
    std::unique_ptr<VirtualCdromDriver> driver;
};

TEST_F(VirtualCdromDriverTest, TableOfContentsMatchesTheDisc) {
    CdromTocHeader header;
    ASSERT_EQ(driver->readTocHeader(header), cdrom_result::kOk);
    EXPECT_EQ(header.firstTrack, 1);
    EXPECT_EQ(header.lastTrack, demoDisc()->lastTrack());
    for (int t = header.firstTrack; t <= header.lastTrack; ++t) {
        CdromTocEntry e;
        ASSERT_EQ(driver->readTocEntry(t, e), cdrom_result::kOk);
        EXPECT_EQ(e.lba, demoDisc()->track(t)->start);
        EXPECT_FALSE(e.data);
    }
    CdromTocEntry leadOut;
    // The lead-out is asked for with a special track number, not the number after the last track.
    ASSERT_EQ(driver->readTocEntry(kCdromLeadOutTrack, leadOut), cdrom_result::kOk);
    EXPECT_EQ(leadOut.lba, demoDisc()->leadOut());
    CdromTocEntry none;
    // A track number past the last one is refused.
    EXPECT_EQ(driver->readTocEntry(header.lastTrack + 1, none), cdrom_result::kInvalid);
}

TEST_F(VirtualCdromDriverTest, ReadAudioWithAndWithoutFaults) {
    std::vector<std::uint8_t> got(75 * kImageSectorBytes);
    std::vector<std::uint8_t> want(got.size());
    ASSERT_EQ(driver->readAudio(1000, 75, got.data()), cdrom_result::kOk);
    demoDisc()->read(1000LL * kImageSectorBytes, want.size(), want.data());
    EXPECT_EQ(got, want);
    // 75 frames per read is accepted and 76 is refused.
    EXPECT_EQ(driver->readAudio(1000, 76, got.data()), cdrom_result::kInvalid);
    // Reading at the lead-out is refused.
    EXPECT_EQ(driver->readAudio(demoDisc()->leadOut(), 1, got.data()), cdrom_result::kInvalid);

    start("error=1010-1010/1,swap");
    // The error on sector 1010 comes once, and the same read repeated succeeds.
    EXPECT_EQ(driver->readAudio(1000, 20, got.data()), cdrom_result::kIoError);
    ASSERT_EQ(driver->readAudio(1000, 20, got.data()), cdrom_result::kOk);
    // The swap fault exchanges the bytes of each pair, so the first byte read is the second byte
    // on the disc.
    EXPECT_EQ(got[0], want[1]);
    // With the tray open, both reads and table-of-contents requests report no medium.
    drive->openTray();
    EXPECT_EQ(driver->readAudio(1000, 1, got.data()), cdrom_result::kNoMedium);
    CdromTocHeader header;
    EXPECT_EQ(driver->readTocHeader(header), cdrom_result::kNoMedium);
}

// A read returns when the drive answers: at the set speed, and late with the slow fault.
TEST_F(VirtualCdromDriverTest, ReadsTakeTheDrivesTime) {
    std::vector<std::uint8_t> buffer(75 * kImageSectorBytes);
    struct Case {
        const char* faults;
        int frames;
        std::int64_t ms;
    };
    // 75 frames are one second of audio at 1×: speed=2 halves that to 500 ms, slow=300 adds 300 ms
    // to 10 frames, and 15 frames at 1× take 200 ms, plus 100 ms from slow=100, which makes 300
    // ms.
    for (const Case c : {Case{"", 75, 0}, Case{"speed=2", 75, 500}, Case{"slow=300", 10, 300},
                         Case{"speed=1,slow=100", 15, 300}}) {
        SCOPED_TRACE(c.faults);
        start(c.faults);
        const std::int64_t before = clock.nowMs();
        ASSERT_EQ(driver->readAudio(1000, c.frames, buffer.data()), cdrom_result::kOk);
        EXPECT_EQ(clock.nowMs() - before, c.ms);
    }
}

TEST_F(VirtualCdromDriverTest, PlayPauseResumeAndSubChannel) {
    const std::int32_t start = demoDisc()->tracks()[1].start;
    // Plays 1500 sectors from the start of track 2.
    ASSERT_EQ(driver->playMsf(CdMsf::fromSector(start), CdMsf::fromSector(start + 1500)),
              cdrom_result::kOk);
    // One second of playback moves 75 sectors, as the absolute and relative positions show.
    clock.advance(1000);
    CdromSubChannel s;
    ASSERT_EQ(driver->subChannel(s), cdrom_result::kOk);
    EXPECT_EQ(s.audioStatus, CdromAudioStatus::Playing);
    EXPECT_EQ(s.track, 2);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.absolute, start + 75);
    EXPECT_EQ(s.relative, 75);
    // While paused the position stays put, even though the clock moves on.
    ASSERT_EQ(driver->pause(), cdrom_result::kOk);
    clock.advance(1000);
    ASSERT_EQ(driver->subChannel(s), cdrom_result::kOk);
    EXPECT_EQ(s.audioStatus, CdromAudioStatus::Paused);
    EXPECT_EQ(s.absolute, start + 75);
    ASSERT_EQ(driver->resume(), cdrom_result::kOk);
    clock.advance(2000);
    ASSERT_EQ(driver->subChannel(s), cdrom_result::kOk);
    // 75 + 2 × 75 = 225 sectors, since the paused second does not count.
    EXPECT_EQ(s.absolute, start + 225);
    ASSERT_EQ(driver->stop(), cdrom_result::kOk);
    ASSERT_EQ(driver->subChannel(s), cdrom_result::kOk);
    EXPECT_EQ(s.audioStatus, CdromAudioStatus::NoStatus);
    // After stop there is no paused play left to resume.
    EXPECT_EQ(driver->resume(), cdrom_result::kInvalid);  // nothing to resume
}

}  // namespace
}  // namespace ps
