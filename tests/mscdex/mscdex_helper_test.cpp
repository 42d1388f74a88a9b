#include "mscdex/mscdex_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cdaccess/extraction_rig.h"
#include "cdaccess/read_method.h"
#include "platform/linux/cd_audio_device_linux.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {
namespace {

using test::Bytes;

// Two tracks of noise-like audio, so that every sector has exactly one place.
constexpr std::int32_t kTrack2 = 3000;
constexpr std::int32_t kLeadOut = 9000;

class MscdexHelperTest : public ::testing::Test {
  protected:
    void start(const std::string& faults = "", int frames = 25, int overlap = 1,
               bool continueAfterLost = true) {
        VirtualFaults f;
        std::string error;
        ASSERT_TRUE(parseVirtualFaults(faults, f, error)) << error;
        drive = std::make_shared<VirtualDrive>(clock, disc.image, f);
        driver = std::make_unique<VirtualCdromDriver>(drive);
        HelperHost host;
        host.drives = {{3, driver.get()}};
        host.temporaryWavePath = [this] { return wave; };
        host.fileSystem = &files;
        host.readOffset = [this] { return readOffset; };
        helper = std::make_unique<MscdexHelper>(std::move(host));
        ASSERT_EQ(
            helper->StartInterfacing(static_cast<std::int16_t>(frames),
                                     static_cast<std::int16_t>(overlap), continueAfterLost ? 1 : 0),
            frames);
    }

    // Starts a recording of [first, last] to the wave file and runs its rounds to the
    // end; the codes of the rounds are kept.
    std::int32_t record(std::int32_t first, std::int32_t last, std::int16_t options = 1) {
        rounds.clear();
        if (helper->StartRecord(first, last, 3000, 3000, options, 0, 0) == 0) {
            return 0;
        }
        for (int guard = 0; guard < 100000; ++guard) {
            EXPECT_EQ(helper->FlushBuffer(), 1);
            const std::int32_t code = helper->ContinueRecord();
            rounds.push_back(code);
            nextSectors.push_back(helper->GetNextSec());
            if (code >= record_result::kSynchLost) {
                if (code == record_result::kHelperFinished) {
                    helper->EndRecord();
                } else {
                    helper->QuitRecord();
                }
                return code;
            }
        }
        return -1;
    }

    // The shift (in stereo frames) at which the file holds the disc's sectors from
    // `first` without a seam, or nullopt.
    std::optional<int> seamlessShift(std::int32_t first, std::int32_t last, int jitter) {
        const Bytes file = test::ReadFileBytes(wave);
        const std::size_t audio = static_cast<std::size_t>(last - first + 1) * 2352;
        if (file.size() != audio + 44) {
            return std::nullopt;
        }
        for (int shift = -jitter; shift <= jitter; ++shift) {
            const std::uint8_t* expected = disc.sector(first) + shift * 4;
            if (std::memcmp(file.data() + 44, expected, audio) == 0) {
                return shift;
            }
        }
        return std::nullopt;
    }

    test::TestDisc disc = test::TestDisc::make({0, kTrack2}, kLeadOut);
    test::FakeClock clock;
    test::ScratchDir dir;
    std::string wave = dir.file("temp.wav");
    test::FaultyFileSystem files;
    std::shared_ptr<VirtualDrive> drive;
    std::unique_ptr<VirtualCdromDriver> driver;
    std::unique_ptr<MscdexHelper> helper;
    int readOffset = 0;
    std::vector<std::int32_t> rounds;
    std::vector<std::int32_t> nextSectors;
};

// Jitter within the overlap (reads at most the overlap apart): every FramesWanted gives the track's
// audio without a seam, in rounds of that many sectors.
TEST_F(MscdexHelperTest, JitterWithinTheOverlapGivesSeamlessAudioForEveryRoundSize) {
    struct Case {
        int frames;
        int overlap;
        int jitter;
    };
    // Two reads may lie up to twice the jitter apart.
    for (const Case c : {Case{25, 1, 290}, Case{50, 1, 250}, Case{75, 2, 580}, Case{100, 3, 880},
                         Case{100, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << " overlap " << c.overlap
                                        << " jitter " << c.jitter);
        start("seed=5,jitter=" + std::to_string(c.jitter), c.frames, c.overlap);
        const std::int32_t first = kTrack2 + 10;
        const std::int32_t last = kTrack2 + 1010;  // 1001 sectors, not a multiple of a round
        nextSectors.clear();
        ASSERT_EQ(record(first, last), record_result::kHelperFinished);
        const std::size_t expectedRounds = (1001 + c.frames - 1) / c.frames;
        EXPECT_EQ(rounds.size(), expectedRounds);
        for (std::size_t i = 0; i + 1 < rounds.size(); ++i) {
            EXPECT_LT(rounds[i], record_result::kHelperSynchLostNow);
            EXPECT_EQ(nextSectors[i], first + static_cast<std::int32_t>(i + 1) * c.frames);
        }
        EXPECT_TRUE(seamlessShift(first, last, c.jitter).has_value());
        EXPECT_EQ(helper->lostSynchCount(), 0);
    }
}

TEST_F(MscdexHelperTest, FiguresOfTheRecordingMatchTheAudio) {
    start();
    ASSERT_EQ(record(kTrack2, kTrack2 + 99), record_result::kHelperFinished);
    int low = 0;
    int high = 0;
    for (std::size_t i = 0; i < 100 * 2352; i += 2) {
        const auto v =
            static_cast<std::int16_t>(disc.sector(kTrack2)[i] | (disc.sector(kTrack2)[i + 1] << 8));
        low = std::min<int>(low, v);
        high = std::max<int>(high, v);
    }
    EXPECT_EQ(helper->GetLowNorm(), low);
    EXPECT_EQ(helper->GetHighNorm(), high);
    EXPECT_NE(helper->GetCheckSum(), 0);
    EXPECT_EQ(helper->TestChecksum(), static_cast<int>(RipSilenceKind::Neither));

    // The extremes since the previous call, then nothing until the next round.
    start();
    ASSERT_EQ(helper->StartRecord(kTrack2, kTrack2 + 99, 3000, 3000, 1, 0, 0), 1);
    helper->ContinueRecord();
    EXPECT_GT(helper->GetTemporaryHigh(), 0);
    EXPECT_LT(helper->GetTemporaryLow(), 0);
    EXPECT_EQ(helper->GetTemporaryHigh(), 0);
    helper->QuitRecord();
    EXPECT_FALSE(std::filesystem::exists(wave));
}

// Jitter wider than the overlap: the match fails. Going on counts it and says so in the
// round; stopping ends the recording with 10000 and no file.
TEST_F(MscdexHelperTest, LostSynchronisationFollowsContinueAfterLostSynch) {
    start("seed=3,jitter=2000", 25, 1, true);
    ASSERT_EQ(record(kTrack2, kTrack2 + 499), record_result::kHelperFinished);
    EXPECT_GT(helper->lostSynchCount(), 0);
    EXPECT_NE(std::find(rounds.begin(), rounds.end(), record_result::kHelperSynchLostNow),
              rounds.end());
    EXPECT_TRUE(std::filesystem::exists(wave));

    std::filesystem::remove(wave);
    start("seed=3,jitter=2000", 25, 1, false);
    EXPECT_EQ(record(kTrack2, kTrack2 + 499), record_result::kSynchLost);
    EXPECT_EQ(helper->lostSynchCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(wave));
}

// Drive faults end the recording with their own code, delete the partial file, and the
// caller's loop ends.
TEST_F(MscdexHelperTest, DriveFaultsEndTheRecording) {
    struct Case {
        const char* faults;
        std::int32_t code;
    };
    for (const Case c : {Case{"error=3300", record_result::kHelperReadFailed},
                         Case{"short=3300", record_result::kHelperReadFailed},
                         Case{"timeout=3300", record_result::kHelperReadFailed}}) {
        SCOPED_TRACE(c.faults);
        start(c.faults);
        EXPECT_EQ(record(kTrack2, kTrack2 + 999), c.code);
        EXPECT_FALSE(std::filesystem::exists(wave));
        EXPECT_EQ(files.removed, std::vector<std::string>{wave});
        files.removed.clear();
    }

    // The disc taken out between two rounds.
    start();
    ASSERT_EQ(helper->StartRecord(kTrack2, kTrack2 + 999, 3000, 3000, 1, 0, 0), 1);
    EXPECT_LT(helper->ContinueRecord(), record_result::kHelperSynchLostNow);
    drive->openTray();
    EXPECT_EQ(helper->ContinueRecord(), record_result::kHelperNoDisc);
    EXPECT_EQ(helper->ContinueRecord(), record_result::kHelperNoDisc);  // stays ended
    helper->QuitRecord();
    EXPECT_FALSE(std::filesystem::exists(wave));
}

TEST_F(MscdexHelperTest, RecordingsThatCannotStart) {
    start();
    EXPECT_EQ(helper->StartRecord(kTrack2 - 500, kTrack2 + 500, 3000, 3000, 1, 0, 0), 0);
    EXPECT_EQ(helper->StartRecord(kTrack2, kLeadOut, 3000, 3000, 1, 0, 0), 0);
    wave = dir.file("missing/temp.wav");
    EXPECT_EQ(helper->StartRecord(kTrack2, kTrack2 + 10, 3000, 3000, 1, 0, 0), 0);
    // Without writing (a spin-up read), the file does not matter.
    EXPECT_EQ(helper->StartRecord(kTrack2 + 10, kTrack2 + 11, 3000, 3000, 0, 1, 0), 1);
    EXPECT_EQ(helper->ContinueRecord(), record_result::kHelperFinished);
    helper->EndRecord();

    start("nodisc");
    EXPECT_EQ(helper->StartRecord(kTrack2, kTrack2 + 10, 3000, 3000, 0, 1, 0), 0);
    // Nothing running: the loop of a caller ends at once.
    EXPECT_EQ(helper->ContinueRecord(), record_result::kAbortedTrack);

    // No drive at all: interfacing fails.
    MscdexHelper none{HelperHost{}};
    EXPECT_EQ(none.StartInterfacing(25, 1, 1), 0);
    EXPECT_EQ(none.StartRecord(0, 10, 3000, 3000, 0, 1, 0), 0);

    // A drive node that cannot be opened: no table of contents, and no recording starts.
    CdromDriverLinux unopenable("/nonexistent/platterscoop-cd-node");
    HelperHost host;
    host.drives = {{3, &unopenable}};
    MscdexHelper unreachable(host);
    EXPECT_EQ(unreachable.StartInterfacing(25, 1, 1), 25);
    EXPECT_EQ(unreachable.GetDiskInfo(), 0);
    EXPECT_EQ(unreachable.GetHighest(), 0);
    EXPECT_EQ(unreachable.TrackIsData(1), -1);
    EXPECT_EQ(unreachable.StartRecord(0, 10, 3000, 3000, 0, 1, 0), 0);
    EXPECT_EQ(unreachable.ContinueRecord(), record_result::kAbortedTrack);
}

// A drive refuses audio reads of a data track: the reads past an audio track's end stop
// where the data begins, and the track's last sector is still read.
TEST_F(MscdexHelperTest, ReadsStopAtADataTrackThatFollows) {
    disc = test::TestDisc::make({0, kTrack2}, kLeadOut, 2);
    start("error=3000-8999");  // the data track cannot be read as audio
    ASSERT_EQ(record(kTrack2 - 100, kTrack2 - 1), record_result::kHelperFinished);
    EXPECT_TRUE(seamlessShift(kTrack2 - 100, kTrack2 - 1, 0).has_value());
}

// The drive's read offset is corrected across the rounds' reads; at the ends of the disc
// what the drive cannot reach is silence, and counted.
TEST_F(MscdexHelperTest, CorrectsTheDrivesReadOffset) {
    disc = test::TestDisc::make({0, 600}, 1200);
    for (const int offset : {667, -1164}) {
        readOffset = offset;
        start("readoffset=" + std::to_string(offset), 50, 1);
        for (const auto& [first, last] : {std::pair{0, 599}, std::pair{600, 1199}}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", from " << first);
            ASSERT_EQ(record(first, last), record_result::kHelperFinished);
            std::int64_t zeros = 0;
            const Bytes expected = test::OffsetCorrectedAudio(disc, first, last, offset, zeros);
            const Bytes file = test::ReadFileBytes(wave);
            EXPECT_TRUE(file.size() == expected.size() + 44 &&
                        std::equal(expected.begin(), expected.end(), file.begin() + 44));
            EXPECT_EQ(helper->zeroFilledSamples(), zeros);
        }
    }
}

TEST_F(MscdexHelperTest, SkippedSectorsAreReadButNotWritten) {
    start("seed=2,jitter=200", 50, 1);
    ASSERT_EQ(helper->StartRecord(kTrack2, kTrack2 + 299, 3000, 3000, 1, 0, 30), 1);
    std::int32_t code = 0;
    while ((code = helper->ContinueRecord()) < record_result::kSynchLost) {
    }
    ASSERT_EQ(code, record_result::kHelperFinished);
    helper->EndRecord();
    EXPECT_TRUE(seamlessShift(kTrack2 + 30, kTrack2 + 299, 200).has_value());
}

TEST_F(MscdexHelperTest, DrivesDiscAndTracks) {
    auto second = std::make_shared<VirtualDrive>(clock, demoDisc());
    VirtualCdromDriver secondDriver(second);
    start();
    HelperHost host;
    host.drives = {{3, driver.get()}, {4, &secondDriver}};
    MscdexHelper two(std::move(host));
    EXPECT_EQ(two.CheckMscdexVersion(), MscdexHelper::kVersion);
    // Rounds are whole quarters of a second; the overlap stays within what one read holds.
    EXPECT_EQ(two.StartInterfacing(30, 40, 1), 25);
    EXPECT_EQ(two.overlap(), MscdexHelper::kMaxOverlap);
    EXPECT_EQ(two.StartInterfacing(500, 1, 0), 100);
    EXPECT_EQ(two.GetDrvNumber(0), 3);
    EXPECT_EQ(two.GetDrvNumber(1), 4);
    EXPECT_EQ(two.GetDrvNumber(1), 255);
    EXPECT_EQ(two.GetDrvNumber(0), 3);
    EXPECT_EQ(two.CheckMscdex(), 3);

    EXPECT_EQ(two.GetDiskInfo(), 256);
    EXPECT_EQ(two.GetLowest(), 1);
    EXPECT_EQ(two.GetHighest(), 2);
    EXPECT_EQ(two.GetTrackInfo(2), kTrack2);
    EXPECT_EQ(two.GetTrackInfo(3), 0);
    EXPECT_EQ(two.GetTotalTime(), kLeadOut);  // the lead-out address

    two.ChangeDrive(4);
    EXPECT_EQ(two.CheckMscdex(), 4);
    EXPECT_EQ(two.GetDiskInfo(), 256);
    EXPECT_EQ(two.GetHighest(), demoDisc()->lastTrack());
    EXPECT_EQ(two.GetTotalTime(), demoDisc()->leadOut());
    two.ChangeDrive(9);  // not a drive of the helper: nothing changes
    EXPECT_EQ(two.CheckMscdex(), 4);

    second->openTray();
    EXPECT_EQ(two.GetDiskInfo(), 0);
    EXPECT_EQ(two.GetHighest(), 0);
}

TEST_F(MscdexHelperTest, PlayPauseResumeAndPosition) {
    start();
    EXPECT_EQ(helper->IsPlaying(), 0);
    ASSERT_EQ(helper->PlayAudio(kTrack2, 750), 1);
    clock.advance(2000);
    EXPECT_EQ(helper->IsPlaying(), 1);
    EXPECT_EQ(helper->GetHeadLocation(), kTrack2 + 150);
    // The first stop pauses, so that resuming goes on from there.
    ASSERT_EQ(helper->StopAudio(), 1);
    clock.advance(1000);
    EXPECT_EQ(helper->IsPlaying(), 0);
    EXPECT_EQ(helper->GetHeadLocation(), kTrack2 + 150);
    ASSERT_EQ(helper->ResumeAudio(), 1);
    clock.advance(1000);
    EXPECT_EQ(helper->GetHeadLocation(), kTrack2 + 225);
    ASSERT_EQ(helper->StopAudio(), 1);
    ASSERT_EQ(helper->StopAudio(), 1);
    EXPECT_EQ(helper->ResumeAudio(), 0);  // stopped: nothing to resume
    EXPECT_EQ(helper->PlayAudio(kTrack2, 0), 0);
}

}  // namespace
}  // namespace ps
