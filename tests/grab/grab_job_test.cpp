/*
 * Drives GrabJob::run through the GrabRig doubles. These are a scripted drive that records reads
 * and ejects, a disc check answering from a queue of states, a fake clock, a recording UI, and
 * power, hooks and instance-channel recorders, with optional recording encoders and normalizers.
 * Tests cover which tracks are read and in what order, the checks that keep a job from starting,
 * and retries and read failures. They also cover storing without overwriting, the end actions
 * after a job, and whether a wave survives around an encoder. The last group swaps the read method
 * for an analog recorder or a ScriptedHelper, whose queued answers drive the MSCDEX recording loop
 * round by round.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "audio/wave_file.h"
#include "cdaccess/copying_window.h"
#include "cdaccess/helper_backend.h"
#include "grab/copy_status.h"
#include "grab/grab_job.h"
#include "grab/output_store.h"
#include "support/case_printer.h"
#include "support/grab_doubles.h"
#include "support/recording_read_method_backends.h"

namespace ps::test {
namespace {

using ps::test::PrintTo;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class GrabJobTest : public GrabRig {};

// The rig's disc puts track 1 at sectors 0-2999, track 2 at 3000-8999 and track 3 from 9000 for
// 4500 sectors, at 75 sectors a second. With rows listing tracks 2, 1, 3 and track 3 unselected,
// track 2 is read first, then track 1.
TEST_F(GrabJobTest, GrabCopiesEverySelectedTrackInListOrderAndStoresItUnderItsName) {
    disc.rows = {2, 1, 3};
    disc.tracks[3].selected = false;
    settings.DeleteLeadingSilence = true;
    settings.LeadingSilence = 20;
    // DiscardOffset reaches the read as skipSectors, and NoChecksum false as checksumOff 0.
    settings.DiscardOffset = 5;
    settings.NoChecksum = false;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    const auto writes = aspi->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].startSector, 3000);
    EXPECT_EQ(writes[0].endSector, 8999);
    EXPECT_EQ(writes[1].startSector, 0);
    EXPECT_EQ(writes[1].endSector, 2999);
    EXPECT_EQ(writes[0].leadingSilenceLimit, 150);
    EXPECT_EQ(writes[0].trailingSilenceLimit, 3000);
    EXPECT_EQ(writes[0].options, RecordRequest::kWriteFile);
    EXPECT_EQ(writes[0].checksumOff, 0);
    EXPECT_EQ(writes[0].skipSectors, 5);

    // Stored() lists each stored file with the start-sector mark of the data in it, or only the
    // name for a file no read wrote.
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0", "Band - Song 2.wav S3000"));
    EXPECT_EQ(Status(1), copy_status::kCopied);
    EXPECT_EQ(Status(2), copy_status::kCopied);
    EXPECT_EQ(Status(3), copy_status::kNotCopied);
    EXPECT_EQ(Info(1), "Copied OK ,Checksum: 1234ABCD");
    EXPECT_EQ(disc.tracks[1].results.oldPeak, 73);  // 24000 of 32767
    EXPECT_EQ(disc.tracks[1].results.waveStoreCode, kStoredUnderPlainName);

    const auto& grabbed = Job().grabbedFiles();
    ASSERT_EQ(grabbed.size(), 2u);
    // row is the list position, so Song 2, listed first, is row 0.
    EXPECT_EQ(grabbed[0].row, 0u);
    EXPECT_EQ(grabbed[0].trackName, "Song 2");
    EXPECT_EQ(grabbed[0].wavePath, (Dest() / "Band - Song 2.wav").string());
    EXPECT_EQ(ui.captions.front(), "Copying Band - Song 2");
    // After the run rowsDone is back to 0 and the job no longer reports running.
    EXPECT_EQ(Job().rowsDone(), 0u);
    EXPECT_FALSE(Job().running());
}

// Test mode reads all three tracks, but no request writes a file, so nothing is stored and
// AppendID3toWavFile has nothing to act on; the rows still read Copied.
TEST_F(GrabJobTest, TestReadsEveryTrackButWritesAndStoresNothing) {
    settings.AppendID3toWavFile = true;
    settings.ShutDownComputer = false;

    EXPECT_EQ(Job().run(GrabMode::Test), GrabOutcome::Completed);

    ASSERT_EQ(aspi->requests.size(), 3u);
    for (const auto& request : aspi->requests) {
        EXPECT_FALSE(request.writesFile());
    }
    EXPECT_THAT(Stored(), IsEmpty());
    EXPECT_EQ(Status(2), copy_status::kCopied);
    EXPECT_EQ(ui.captions.front(), "Testing Band - Song 1");
    EXPECT_THAT(Job().grabbedFiles(), IsEmpty());
}

// One way a grab can be refused before reading: the list and selection state, the disc check's
// answer, and the one message expected.
struct StartCheckCase {
    const char* name;
    bool listReady;
    bool anySelected;
    DiscState disc;
    const char* text;
    const char* title;
    MessageIcon icon;
};

class GrabStartChecks : public GrabRig, public ::testing::WithParamInterface<StartCheckCase> {};

// Shutdown and eject are turned on so the test can show that no end action runs when a start check
// fails; the disc check answers the single queued state.
TEST_P(GrabStartChecks, ShowOneMessageAndChangeNothing) {
    const StartCheckCase& c = GetParam();
    disc.listReady = c.listReady;
    for (int t = 1; t <= 3; ++t) {
        disc.tracks[static_cast<std::size_t>(t)].selected = c.anySelected;
    }
    discCheck.states = {c.disc};
    settings.ShutDownComputer = true;
    settings.EjectDiscAfterRipping = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::NotStarted);

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.text);
    EXPECT_EQ(ui.messages[0].title, c.title);
    EXPECT_EQ(ui.messages[0].icon, c.icon);
    EXPECT_THAT(aspi->requests, IsEmpty());
    EXPECT_THAT(Stored(), IsEmpty());
    EXPECT_EQ(power.requests, 0);
    EXPECT_EQ(aspi->ejects, 0);
    // No copy report is written either.
    EXPECT_FALSE(std::filesystem::exists(Home() / "copyinfo.txt"));
}

// Each instance is named after its case's name field, so a failure shows which check it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrabStartChecks,
    ::testing::Values(
        StartCheckCase{"NothingSelected", true, false, DiscState::Same,
                       "Select a track to grab by clicking the\ncheckbox to the left of the track "
                       "names",
                       "There is no track selected", MessageIcon::Information},
        StartCheckCase{"ListNotReady", false, true, DiscState::Same,
                       "Use Refresh to fill the tracklist first", "Empty tracklist",
                       MessageIcon::Information},
        StartCheckCase{"DriveNotReady", true, true, DiscState::NotReady,
                       "The CD-ROM drive is not ready\nPlease insert the disc.", "Drive not ready",
                       MessageIcon::Error},
        StartCheckCase{"SwappedBeforeGrab", true, true, DiscState::Other,
                       "This is not the same CD that was used to fill the tracklist.",
                       "Insert the correct CD", MessageIcon::Error}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk-space prompt comes first: declining it leaves the disc check uncalled and reads
// nothing.
TEST_F(GrabJobTest, DeclinedDiskSpaceWarningEndsTheJobBeforeAnyCheck) {
    hooks.diskSpaceOk = false;
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::NotStarted);
    EXPECT_EQ(discCheck.checks, 0);
    EXPECT_THAT(aspi->requests, IsEmpty());
}

// The disc check takes one queued state per call: the start check gets Same and the check before
// track 2 gets Other, so only track 1 is read and stored.
TEST_F(GrabJobTest, DiscSwappedDuringTheJobStopsItBeforeTheNextTrack) {
    settings.ShutDownComputer = true;
    settings.EjectDiscAfterRipping = true;
    settings.ContinueRipping = true;
    discCheck.states = {DiscState::Same, DiscState::Other};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::DiscChanged);

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Insert the correct CD");
    EXPECT_EQ(aspi->writes().size(), 1u);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0"));
    EXPECT_EQ(Status(2), copy_status::kNotCopied);
    EXPECT_EQ(Status(3), copy_status::kNotCopied);
    // Nothing of the end actions: the user has to look at the drive.
    EXPECT_EQ(ui.shutdownShown, 0);
    EXPECT_EQ(aspi->ejects, 0);
    EXPECT_THAT(channel.sent, IsEmpty());
}

// The states go to the start check, the check before track 2 and the check before track 3, so
// NotReady stops the job after two tracks.
TEST_F(GrabJobTest, DriveEmptiedDuringTheJobStopsItWithTheNotReadyMessage) {
    discCheck.states = {DiscState::Same, DiscState::Same, DiscState::NotReady};
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::DiscChanged);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Drive not ready");
    EXPECT_EQ(Status(2), copy_status::kCopied);
    EXPECT_EQ(Status(3), copy_status::kNotCopied);
}

// Track 1's first read fails with kRetriesExhausted and the retry succeeds.
TEST_F(GrabJobTest, ReadErrorIsRetriedOnceAfterAFourSecondCountdown) {
    aspi->results = {record_result::kRetriesExhausted, record_result::kDone};
    const std::int64_t start = clock.nowMs();

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    const std::string retry = "ASPI Error, retries in 4 seconds";
    // The countdown's captions come from the fake clock, which must have moved at least 4000 ms,
    // and pumping the UI meanwhile is checked below.
    EXPECT_THAT(std::vector<std::string>(ui.captions.begin(), ui.captions.begin() + 7),
                ElementsAre("Copying Band - Song 1", retry + "....", retry + "...", retry + "..",
                            retry + ".", retry + ".", "Copying Band - Song 1"));
    EXPECT_GE(clock.nowMs() - start, 4000);
    EXPECT_GT(pumps, 0);  // the countdown keeps the windows responsive
    // Four writes: track 1 twice, then tracks 2 and 3.
    EXPECT_EQ(aspi->writes().size(), 4u);
    EXPECT_EQ(Status(1), copy_status::kCopied);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0", "Band - Song 2.wav S3000",
                                      "Band - Song 3.wav S9000"));
}

// Both reads of track 1 fail, so after the second countdown the track is given up and its row
// keeps the raw record result.
TEST_F(GrabJobTest, SecondReadErrorSkipsToTheNextTrackLeavingNothingOfIt) {
    aspi->results = {record_result::kRetriesExhausted, record_result::kRetriesExhausted};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    const std::string again = "ASPI Error again, skips to next track in 4 seconds";
    EXPECT_THAT(ui.captions, ::testing::Contains(again + "...."));
    EXPECT_EQ(Status(1), record_result::kRetriesExhausted);
    EXPECT_EQ(Info(1), "Aspi error");
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 2.wav S3000", "Band - Song 3.wav S9000"));
}

// Pressing Skip at the first retry caption drops track 1 without a second read: three writes in
// all, one per track.
TEST_F(GrabJobTest, AbortDuringTheRetryCountdownSkipsTheTrack) {
    aspi->results = {record_result::kRetriesExhausted};
    ui.onCaption = [this](const std::string& caption) {
        if (caption.rfind("ASPI Error, retries", 0) == 0) {
            ui.skip = true;
        }
    };
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);
    EXPECT_EQ(aspi->writes().size(), 3u);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 2.wav S3000", "Band - Song 3.wav S9000"));
}

// A file named Song 2 already stands in the destination and track 2's write fails; free space is
// not overridden, so the job treats it as one lost track and goes on.
TEST_F(GrabJobTest, AFailedWriteWithSpaceLeftLosesOnlyThatTrackAndKeepsEveryStoredFile) {
    std::ofstream(Dest() / "Band - Song 2.wav", std::ios::binary) << "earlier rip";
    aspi->results = {record_result::kDone, record_result::kWriteFailed};
    settings.AppendID3toWavFile = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(Status(2), copy_status::kTempNotWritable);
    EXPECT_EQ(Info(2), "Aspi error");
    // The failed track's checksumState is left at -1, its temp wave is removed and the earlier
    // file keeps its bytes.
    EXPECT_EQ(disc.tracks[2].results.checksumState, -1);
    EXPECT_FALSE(std::filesystem::exists(Dest() / TemporaryWaveName()));
    EXPECT_EQ(Read(Dest() / "Band - Song 2.wav"), "earlier rip");
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0", "Band - Song 2.wav",
                                      "Band - Song 3.wav S9000"));
}

TEST_F(GrabJobTest, AFullDiskStopsTheJobAtTheFirstTrackItCannotHold) {
    // Reports 1048576 bytes, the 1.00 Mb in the message, far less than track 2 needs.
    struct AlmostFull : FreeSpace {
        std::optional<std::uint64_t> freeBytes(const std::string&) const override {
            return 1048576;
        }
    } almostFull;
    freeSpace = &almostFull;
    aspi->results = {record_result::kDone, record_result::kWriteFailed};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Stopped);

    // Track 3 is not tried: it would fail the same way.
    EXPECT_EQ(aspi->writes().size(), 2u);
    EXPECT_EQ(Status(2), copy_status::kTempNotWritable);
    EXPECT_EQ(Info(2), "Aspi error");
    EXPECT_EQ(Status(3), copy_status::kNotCopied);
    EXPECT_FALSE(std::filesystem::exists(Dest() / TemporaryWaveName()));
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0"));
    ASSERT_EQ(ui.messages.size(), 1u);
    // 6000 frames of 2352 bytes and the header: 13.46 Mb.
    EXPECT_EQ(ui.messages[0].text, "The disk is full: the track could not be written to\n" +
                                       Dest().string() +
                                       "\nIt needs 13.46 Mb, but only 1.00 Mb are free. The "
                                       "grab stops here.");
    EXPECT_EQ(ui.messages[0].title, "Insufficent diskspace");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(Job().running());
}

// The existing file keeps its bytes and the new rip takes the first free numbered name, Song 1-1,
// which waveStoreCode reports as 1.
TEST_F(GrabJobTest, StoringNeverReplacesAFileOfTheSameName) {
    std::ofstream(Dest() / "Band - Song 1.wav", std::ios::binary) << "keep me";
    disc.tracks[2].selected = disc.tracks[3].selected = false;

    Job().run(GrabMode::Grab);

    EXPECT_EQ(Read(Dest() / "Band - Song 1.wav"), "keep me");
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1-1.wav S0", "Band - Song 1.wav"));
    EXPECT_EQ(disc.tracks[1].results.waveStoreCode, 1);
}

// kAbortedTrack on track 2 drops only that track; the job completes and its eject end action runs
// once.
TEST_F(GrabJobTest, SkippedTrackIsAbortedAndTheJobGoesOn) {
    aspi->results = {record_result::kDone, record_result::kAbortedTrack};
    settings.EjectDiscAfterRipping = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(Status(2), copy_status::kAborted);
    EXPECT_EQ(Info(2), "Aborted by user");
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0", "Band - Song 3.wav S9000"));
    EXPECT_EQ(aspi->ejects, 1);
}

// kAbortedAll on the first read ends the job as Aborted, so shutdown, power, eject and the
// continuous-ripping signal are all left out although each is turned on.
TEST_F(GrabJobTest, AbortAllEndsTheJobWithoutItsEndActions) {
    aspi->results = {record_result::kAbortedAll};
    settings.ShutDownComputer = true;
    settings.EjectDiscAfterRipping = true;
    settings.ContinueRipping = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Aborted);

    EXPECT_EQ(aspi->writes().size(), 1u);
    EXPECT_THAT(Stored(), IsEmpty());
    EXPECT_EQ(ui.shutdownShown, 0);
    EXPECT_EQ(power.requests, 0);
    EXPECT_EQ(aspi->ejects, 0);
    EXPECT_THAT(channel.sent, IsEmpty());
}

TEST_F(GrabJobTest, AnAbortThatComesAfterAFinishedReadLeavesNoCopiedOkRow) {
    // The read of the first track completes, but "Abort all" was pressed meanwhile.
    aspi->beforeRecord = [this](const RecordRequest&) { ui.abortAll = true; };
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Aborted);
    EXPECT_THAT(Stored(), IsEmpty());
    // Abort all wins over the finished read: the row reads Aborted and nothing is stored.
    EXPECT_EQ(Status(1), copy_status::kAborted);
    EXPECT_EQ(Info(1), "Aborted by user");
}

// The rows of tracks a grab never came to keep what an earlier grab left; its log is of
// this grab only.
TEST_F(GrabJobTest, TheLogOfAnAbortedGrabLeavesOutTheTracksItNeverCameTo) {
    // The first grab stores all three tracks under their plain names, so the second grab's track 1
    // has to go to Song 1-1.wav.
    ASSERT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);
    ASSERT_EQ(Status(3), copy_status::kCopied);
    int reads = 0;
    // Abort all is pressed just before the second read of this grab, so track 3 is never reached
    // and must not appear in its log.
    aspi->beforeRecord = [&](const RecordRequest&) {
        if (++reads == 2) {
            ui.abortAll = true;
        }
    };
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Aborted);
    ASSERT_FALSE(disc.ripLogPath.empty());
    std::ifstream in(disc.ripLogPath);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(log, HasSubstr("Song 1-1.wav")) << log;
    EXPECT_THAT(log, Not(HasSubstr("Song 3"))) << log;
}

// Each result stops the job after its single read; the request list, track 1's results and any
// temp wave are reset between cases.
TEST_F(GrabJobTest, ReadFailuresThatEndTheJob) {
    struct Case {
        int result;
        int status;
        const char* info;
    };
    for (const Case c :
         {Case{record_result::kNotStarted, copy_status::kAborted, "Aborted by user"},
          Case{record_result::kCommandIncomplete, copy_status::kNoAnswer, "Aspi didn't answer"}}) {
        SCOPED_TRACE(c.result);
        aspi->results = {c.result};
        aspi->requests.clear();
        disc.tracks[1].results = {};
        std::filesystem::remove(Dest() / TemporaryWaveName());
        EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Stopped);
        EXPECT_EQ(aspi->writes().size(), 1u);
        EXPECT_EQ(Status(1), c.status);
        EXPECT_EQ(Info(1), c.info);
        EXPECT_THAT(Stored(), IsEmpty());
    }
}

// kSynchLost refuses track 1 but the job reads the other two, three writes in all.
TEST_F(GrabJobTest, LostSynchronisationRefusesTheTrackAndGoesOn) {
    aspi->results = {record_result::kSynchLost};
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);
    EXPECT_EQ(Status(1), copy_status::kSynchLost);
    EXPECT_EQ(Info(1), "Sync lost - Aborted");
    EXPECT_EQ(aspi->writes().size(), 3u);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 2.wav S3000", "Band - Song 3.wav S9000"));
}

TEST_F(GrabJobTest, SpinUpReadsTwentyFiveSectorStepsWithoutAFileBeforeTheCopy) {
    settings.SpinUpDisc = true;
    disc.tracks[2].selected = disc.tracks[3].selected = false;

    Job().run(GrabMode::Grab);

    ASSERT_GE(aspi->requests.size(), 34u);  // 3300 ms at 100 ms a read, then the copy
    // Each read ends 25 sectors after its start, as a spin-up read must to be known as one.
    EXPECT_EQ(aspi->requests[0].startSector, 10);
    EXPECT_EQ(aspi->requests[0].endSector, 35);
    EXPECT_EQ(aspi->requests[1].startSector, 35);
    EXPECT_EQ(aspi->requests[1].endSector, 60);
    // Spin-up reads carry no options and checksumOff 1, so they write nothing; only the final
    // request, the copy, writes a file.
    EXPECT_EQ(aspi->requests[0].options, 0);
    EXPECT_EQ(aspi->requests[0].checksumOff, 1);
    EXPECT_TRUE(aspi->requests.back().writesFile());
    EXPECT_EQ(aspi->writes().size(), 1u);
}

TEST_F(GrabJobTest, AbortAllDuringSpinUpAbortsTheTrackAndTheJob) {
    settings.SpinUpDisc = true;
    settings.ShutDownComputer = true;
    int pumped = 0;
    // Abort all is pressed on the third pump, which falls during the spin-up reads, before any
    // copy is written.
    GrabJobParts parts = Parts([&] {
        if (++pumped == 3) {
            ui.abortAll = true;
        }
    });
    // Power is wired in so the test can show no shutdown is requested after an abort.
    parts.power = &power;
    GrabJob job(parts);

    EXPECT_EQ(job.run(GrabMode::Grab), GrabOutcome::Aborted);

    EXPECT_EQ(Status(1), copy_status::kAborted);
    EXPECT_EQ(Status(2), copy_status::kNotCopied);
    EXPECT_THAT(aspi->writes(), IsEmpty());
    EXPECT_EQ(power.requests, 0);
}

TEST_F(GrabJobTest, SkipDuringSpinUpAbortsOnlyThatTrack) {
    settings.SpinUpDisc = true;
    bool pressed = false;
    // Skip is pressed on the first pump only, so only track 1's spin-up is cut short and tracks 2
    // and 3 are read normally.
    GrabJobParts parts = Parts([&] {
        if (!pressed) {
            pressed = ui.skip = true;
        }
    });
    GrabJob job(parts);

    EXPECT_EQ(job.run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(Status(1), copy_status::kAborted);
    EXPECT_EQ(Status(2), copy_status::kCopied);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 2.wav S3000", "Band - Song 3.wav S9000"));
}

// kCommandIncomplete stops the job, yet the shutdown still runs and the report holds track 1's row
// with the no-answer text.
TEST_F(GrabJobTest, DriveThatStopsAnsweringStillLetsTheShutDownRun) {
    aspi->results = {record_result::kCommandIncomplete};
    settings.ShutDownComputer = true;
    settings.ShutDownDelay = 10;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Stopped);

    EXPECT_EQ(power.requests, 1);
    // 3000 sectors of 2352 bytes are 7056000 bytes, and 7056000 / 1048576 is about 6.729, shown as
    // 6.73 Mb.
    EXPECT_NE(
        Read(Home() / "copyinfo.txt").find("Song 1\t00:40\t  6.73 Mb\tAspi didn't answer\r\n"),
        std::string::npos);
}

// A 3-second delay gives four countdown steps, 0:03 down to 0:00, before power-off; the play, stop
// and save hooks run in that order, and the report has an artist and disc line, then one
// CRLF-ended line per track.
TEST_F(GrabJobTest, ShutDownCountsDownWritesTheReportAndPowersOff) {
    settings.ShutDownComputer = true;
    settings.ShutDownDelay = 3;
    settings.StartPlaying = true;
    settings.PlayGrabbedFiles = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(ui.shutdownShown, 1);
    EXPECT_THAT(ui.countdown, ElementsAre("0:03", "0:02", "0:01", "0:00"));
    EXPECT_EQ(power.requests, 1);
    EXPECT_THAT(hooks.calls, ElementsAre("playGrabbedFiles 3", "stopPlayback", "saveSettings"));
    EXPECT_EQ(Read(Home() / "copyinfo.txt"),
              "Artist: Band\tCD#: ABCD\r\n"
              "Song 1\t00:40\t  6.73 Mb\tCopied OK ,Checksum: 1234ABCD\r\n"
              "Song 2\t01:20\t13.46 Mb\tCopied OK ,Checksum: 1234ABCD\r\n"
              "Song 3\t01:00\t10.09 Mb\tCopied OK ,Checksum: 1234ABCD\r\n");
}

// Aborting the countdown skips the power request and every hook call, but the report has already
// been written.
TEST_F(GrabJobTest, AbortedShutDownCountdownDoesNotPowerOff) {
    settings.ShutDownComputer = true;
    settings.ShutDownDelay = 60;
    ui.abortShutdown = true;

    Job().run(GrabMode::Grab);

    EXPECT_EQ(ui.shutdownShown, 1);
    EXPECT_EQ(power.requests, 0);
    EXPECT_THAT(hooks.calls, IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(Home() / "copyinfo.txt"));
}

// Gives every copy the same figures: speed 400, which a test can change, and fixed zero-fill and
// C2 counts.
struct FixedFigures final : GrabCopyFigures {
    int speed = 400;
    ExtractionFigures lastCopy() override {
        ExtractionFigures figures{speed, 1, 2, 3};
        figures.zeroFilledSamples = 667;
        figures.c2Used = true;
        figures.c2Rereads = 16;
        figures.c2Unrecovered = 2;
        return figures;
    }
};

// What the read offset left as zeros and the C2 errors reach the track's results, and
// sectors that stayed bad show in its row.
TEST_F(GrabJobTest, ZeroFilledSamplesAndC2ErrorsReachTheTrackResults) {
    FixedFigures figures;
    GrabJobParts parts = Parts();
    parts.figures = &figures;
    GrabJob job(parts);
    job.run(GrabMode::Grab);
    const TrackCopyResults& r = disc.tracks[1].results;
    EXPECT_EQ(r.zeroFilledSamples, 667);
    EXPECT_TRUE(r.c2Used);
    EXPECT_EQ(r.c2Rereads, 16);
    EXPECT_EQ(r.c2Unrecovered, 2);
    // The 2 unrecovered C2 sectors appear in the row's text as well as in the results.
    EXPECT_NE(disc.tracks[1].information.find("2 sectors with C2 errors"), std::string::npos)
        << disc.tracks[1].information;
}

TEST_F(GrabJobTest, CdSpeedAveragesTheMeasuredSpeedUnlessLocked) {
    struct Case {
        bool locked;
        std::int16_t expected;
    };
    // Unlocked, each of the three Test copies averages 400 into CDSpeed; locked, CDSpeed stays at
    // 100 while the track's own results still record 400 and one lost sync.
    for (const Case c : {Case{false, 362}, Case{true, 100}}) {
        SCOPED_TRACE(c.locked);
        settings.CDSpeed = 100;
        settings.LockTimeCalculation = c.locked;
        FixedFigures figures;
        GrabJobParts parts = Parts();
        parts.figures = &figures;
        GrabJob job(parts);
        job.run(GrabMode::Test);
        // (100 + 400) / 2, then (250 + 400) / 2, then (325 + 400) / 2.
        EXPECT_EQ(settings.CDSpeed, c.expected);
        EXPECT_EQ(disc.tracks[1].results.speed, 400);
        EXPECT_EQ(disc.tracks[1].results.lostSynchs, 1);
    }
}

// With this scripted sequence of results no copy counts toward the average, so CDSpeed keeps its
// starting 100 although the figures report 400.
TEST_F(GrabJobTest, FailedCopyLeavesCdSpeedAlone) {
    FixedFigures figures;
    GrabJobParts parts = Parts();
    parts.figures = &figures;
    GrabJob job(parts);
    aspi->results = {record_result::kSynchLost, record_result::kWriteFailed, 2};
    job.run(GrabMode::Grab);
    EXPECT_EQ(settings.CDSpeed, 100);
}

// Inhibit and release come as a pair around the job, and only when the setting asks for it.
TEST_F(GrabJobTest, ScreensaverIsHeldOffDuringTheJobWhenAsked) {
    settings.DontStartScreensaver = true;
    Job().run(GrabMode::Grab);
    EXPECT_THAT(screensaver.calls, ElementsAre("inhibit", "release"));

    screensaver.calls.clear();
    settings.DontStartScreensaver = false;
    Job().run(GrabMode::Grab);
    EXPECT_THAT(screensaver.calls, IsEmpty());
}

// After the grab the other copy is signalled to start, and the grabbed disc's number is
// remembered.
TEST_F(GrabJobTest, ContinuousRippingSignalsTheOtherCopyAndStartsOnlyOnANewDisc) {
    settings.ContinueRipping = true;
    Job().run(GrabMode::Grab);
    EXPECT_THAT(channel.sent, ElementsAre(instance_message::kStartGrab));
    EXPECT_EQ(Job().lastJobDisc(), 0xABCDu);

    aspi->requests.clear();
    // A signal while the same disc is still in the drive returns false and reads nothing.
    discCheck.number = 0xABCD;
    EXPECT_FALSE(Job().onContinuousRippingSignal());
    EXPECT_THAT(aspi->requests, IsEmpty());

    // A new disc number, also set as the disc's cdPlayerNumber, starts a full grab: three writes.
    discCheck.number = 0x1234;
    disc.cdPlayerNumber = 0x1234;
    EXPECT_TRUE(Job().onContinuousRippingSignal());
    EXPECT_EQ(aspi->writes().size(), 3u);
}

// An encoder that has finished by the time its start returns lets the job delete the wave at once,
// so with DeleteWave nothing is stored; the encoder is handed the temporary wave, not a stored
// one.
TEST_F(GrabJobTest, EncoderThatNeedsNoWaitHasTheWaveDeletedAtOnce) {
    RecordingEncoder recording;
    recording.startResult = encoder_start::kFinishedAlready;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.DeleteWave = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    ASSERT_EQ(recording.started.size(), 3u);
    EXPECT_EQ(recording.started[1].name, "Band - Song 2");
    EXPECT_EQ(recording.started[1].wavePath, (Dest() / TemporaryWaveName()).string());
    EXPECT_THAT(Stored(), IsEmpty());
}

// The encoder never finishes, so the job keeps polling; Abort all on the fifth pump ends the wait
// and the job.
TEST_F(GrabJobTest, EncoderWaitThatEndsWithoutTheDoneFlagAbortsTheJob) {
    RecordingEncoder recording;
    recording.finishes = false;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.EjectDiscAfterRipping = true;
    ui.onCaption = nullptr;
    // The wait window's abort after some polling: the test presses Skip-all on the pump.
    int polls = 0;
    GrabJobParts parts = Parts([&] {
        if (++polls == 5) {
            ui.abortAll = true;
        }
    });
    parts.encoder = &recording;
    GrabJob job(parts);

    EXPECT_EQ(job.run(GrabMode::Grab), GrabOutcome::Aborted);
    // Only track 1 reached the encoder; its temp wave is removed and the eject end action is
    // skipped.
    EXPECT_EQ(recording.started.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Dest() / TemporaryWaveName()));
    EXPECT_EQ(aspi->ejects, 0);
}

// The job waits for each running encoder and leaves storing to its completion, so grabbedFiles
// stays empty; track 3's 4500 sectors arrive as its frames.
TEST_F(GrabJobTest, RunningEncoderIsWaitedForAndLeavesTheStoringToItsCompletion) {
    RecordingEncoder recording;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.EjectDiscAfterRipping = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(recording.started.size(), 3u);
    EXPECT_EQ(recording.started[2].frames, 4500);
    EXPECT_THAT(Job().grabbedFiles(), IsEmpty());
    EXPECT_EQ(aspi->ejects, 1);
}

// Rows list tracks 3, 1, 2: all are read and stored first, then encoded from their stored names in
// list order, and row 0 is Song 3's.
TEST_F(GrabJobTest, RipAllTracksBeforeEncodingCopiesFirstThenEncodesInListOrder) {
    RecordingEncoder recording;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.RipAllTracksBeforeEncoding = true;
    settings.DeleteWave = true;
    disc.rows = {3, 1, 2};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    ASSERT_EQ(recording.started.size(), 3u);
    EXPECT_EQ(recording.started[0].wavePath, (Dest() / "Band - Song 3.wav").string());
    EXPECT_EQ(recording.started[1].wavePath, (Dest() / "Band - Song 1.wav").string());
    EXPECT_EQ(recording.started[2].wavePath, (Dest() / "Band - Song 2.wav").string());
    EXPECT_EQ(recording.started[0].row, 0u);
    EXPECT_THAT(ui.captions, ::testing::Contains("Encoding Band - Song 1"));
    // With the encoder storing its output and DeleteWave on, each wave is deleted after encoding.
    EXPECT_THAT(Stored(), IsEmpty());
    EXPECT_THAT(Job().grabbedFiles(), IsEmpty());
}

TEST_F(GrabJobTest, CopyingWindowShowsTheTrackFiguresAndTheNormalizationLine) {
    RecordingEncoder recording;
    recording.startResult = encoder_start::kFinishedAlready;
    encoder = &recording;
    settings.CDSpeed = 400;
    settings.UseL3enc = true;
    settings.CodecLq = 2.0;
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    struct Case {
        bool normalizing, limit;
        GrabMode mode;
        const char* line;
    };
    // The cases pick the normalization line: with the limit, without it, not selected, and in Test
    // mode where nothing is normalized.
    for (const Case c :
         {Case{true, true, GrabMode::Grab,
               "Normalizing to 98% if peak level is lower than 91% or higher than 99%"},
          Case{true, false, GrabMode::Grab, "Normalizing to 98% unconditionally"},
          Case{false, false, GrabMode::Grab, "Normalization is not selected."},
          Case{true, true, GrabMode::Test, "Normalization is not needed when testing"}}) {
        settings.UseNormalizing = c.normalizing;
        settings.NormalizeLimit = c.limit;
        ui.shown.clear();
        Job().run(c.mode);
        ASSERT_EQ(ui.shown.size(), 1u);
        const CopyingTrackInfo& info = ui.shown[0];
        EXPECT_EQ(info.normalizationLine, c.line);
        EXPECT_EQ(info.trackLength, "0:40");
        EXPECT_EQ(info.totalSectors, "3000");
        EXPECT_EQ(info.totalSize, "6.73 Mbytes");
        EXPECT_EQ(info.expectedReadTime, "0:10");
        EXPECT_EQ(info.expectedEncodingTime, "01:20");
    }
}

// 4 * 588 bytes is one 2352-byte sector, so the track's title is looked for after at least one
// sector of audio past the header, where the appended tag sits.
TEST_F(GrabJobTest, TrackTagIsAppendedToTheWaveBeforeItIsStored) {
    settings.AppendID3toWavFile = true;
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    Job().run(GrabMode::Grab);
    const std::string stored = Read(Dest() / "Band - Song 1.wav");
    EXPECT_GT(stored.size(), kWaveHeaderSize + 4 * 588);
    EXPECT_NE(stored.find("Song 1", kWaveHeaderSize + 4 * 588), std::string::npos);
}

TEST_F(GrabJobTest, LastTrackIsShortenedAndPartialRipsCutTheExcerpt) {
    settings.ShortenLastTrack = true;
    settings.PartialRips = true;
    // The excerpt starts 10 s * 75 = 750 sectors in and runs 20 s * 75 = 1500 sectors, giving
    // 750-2249 for track 1 and 9000 + 750 = 9750 to 11249 for track 3.
    settings.PartialStart = 10;
    settings.PartialLength = 20;
    settings.PartialFadeIn = true;

    Job().run(GrabMode::Grab);

    const auto writes = aspi->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].startSector, 750);  // 10 s into the 40 s track, 20 s long
    EXPECT_EQ(writes[0].endSector, 2249);
    // The last track's shortening is not taken off its excerpt a second time.
    EXPECT_EQ(writes[2].startSector, 9750);
    EXPECT_EQ(writes[2].endSector, 11249);
    // One fade entry per track; the first fades in only.
    ASSERT_EQ(hooks.fades.size(), 3u);
    EXPECT_TRUE(hooks.fades[0].fadeIn);
    EXPECT_FALSE(hooks.fades[0].fadeOut);
}

// The normalizer works on temp.wav before the move, and ShowNewPeak adds the new peak to the row's
// text.
TEST_F(GrabJobTest, NormalizingWorksOnTempWaveBeforeItIsStoredButNotWhenTesting) {
    RecordingNormalizer recording;
    normalizer = &recording;
    settings.UseNormalizing = true;
    settings.ShowNewPeak = true;
    disc.tracks[2].selected = disc.tracks[3].selected = false;

    Job().run(GrabMode::Grab);
    EXPECT_THAT(recording.normalized, ElementsAre((Dest() / TemporaryWaveName()).string()));
    EXPECT_EQ(Info(1), "Copied OK ,Checksum: 1234ABCD, New peak: 98%");
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0"));

    recording.normalized.clear();
    // A Test run normalizes nothing.
    Job().run(GrabMode::Test);
    EXPECT_THAT(recording.normalized, IsEmpty());
}

TEST_F(GrabJobTest, SkipOrAbortAllPressedWhileNormalizingEndsTheTrackAsSkipped) {
    RecordingNormalizer recording;
    normalizer = &recording;
    settings.UseNormalizing = true;
    struct Case {
        bool abortAll;
        GrabOutcome outcome;
        std::vector<std::string> stored;
    };
    // Skip leaves tracks 2 and 3 to be stored, while Abort all stores nothing and aborts the job;
    // both mark track 1 as aborted.
    for (const Case& c : {Case{false,
                               GrabOutcome::Completed,
                               {"Band - Song 2.wav S3000", "Band - Song 3.wav S9000"}},
                          Case{true, GrabOutcome::Aborted, {}}}) {
        SCOPED_TRACE(c.abortAll ? "abort all" : "skip");
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
        bool pressed = false;
        // Presses the button once, on the first call made while normalizing.
        recording.during = [&] {
            if (!pressed) {
                pressed = true;
                (c.abortAll ? ui.abortAll : ui.skip) = true;
            }
        };
        EXPECT_EQ(Job().run(GrabMode::Grab), c.outcome);
        EXPECT_EQ(Status(1), copy_status::kAborted);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(GrabJobTest, AWaveThatCannotBeStoredIsKeptAndStopsTheJob) {
    // Every name of the first track is taken: the temporary wave moves to a name no rip
    // uses.
    std::ofstream(Dest() / "Band - Song 1.wav") << "o";
    for (int n = 1; n <= kHighestNameNumber; ++n) {
        std::ofstream(Dest() / ("Band - Song 1-" + std::to_string(n) + ".wav")) << "o";
    }
    // The job stops after its one read and the temp wave is kept under TemporaryFileStem with -1
    // appended; the message is the no-disk-space text.
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Stopped);
    EXPECT_EQ(aspi->writes().size(), 1u);
    EXPECT_EQ(Read(Dest() / (TemporaryFileStem() + "-1.wav")).substr(kWaveHeaderSize, 3), "S0;");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, texts.text("NoDiskSpace"));

    // A move that fails for another reason (EXDEV, a read-only directory) leaves the
    // temporary wave.
    std::filesystem::remove(Dest() / (TemporaryFileStem() + "-1.wav"));
    files.failing = test::FailingCall::Move;
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Stopped);
    // writes() counts across both runs: one read in each.
    EXPECT_EQ(aspi->writes().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(Dest() / TemporaryWaveName()));
}

// The encoder never stores, so DeleteWave must keep all three waves.
TEST_F(GrabJobTest, SecondPhaseKeepsEveryWaveWhoseCompressedFileWasNotStored) {
    RecordingEncoder recording;
    recording.stores = false;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.RipAllTracksBeforeEncoding = true;
    settings.DeleteWave = true;
    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);
    EXPECT_EQ(recording.started.size(), 3u);
    EXPECT_THAT(Stored(), ElementsAre("Band - Song 1.wav S0", "Band - Song 2.wav S3000",
                                      "Band - Song 3.wav S9000"));
}

TEST_F(GrabJobTest, AWaveIsKeptWhenTheEncoderDidNotStartOrStoredNothing) {
    RecordingEncoder recording;
    encoder = &recording;
    settings.UseL3enc = true;
    settings.DeleteWave = true;
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    struct Case {
        int startResult;
        bool stores;
        std::vector<std::string> stored;
    };
    // A start that fails keeps the wave, and so does one that finishes without storing; only a
    // finished, stored encode lets DeleteWave remove it.
    for (const Case& c : {Case{encoder_start::kNotStarted, true, {"Band - Song 1.wav S0"}},
                          Case{encoder_start::kFinishedAlready, false, {"Band - Song 1.wav S0"}},
                          Case{encoder_start::kFinishedAlready, true, {}}}) {
        SCOPED_TRACE(std::to_string(c.startResult) + (c.stores ? " stored" : " not stored"));
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
        recording.startResult = c.startResult;
        recording.stores = c.stores;
        EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(GrabJobTest, AnalogGrabSamplesWithTheSpeakersMutedAndHasNoChecksum) {
    CallLog log;
    // Builds a read method around a RecordingAnalog that records its calls in log, then sets the
    // analog access mode and drive 4.
    readMethod = std::make_unique<ReadMethod>(clock, table, statistics, nullptr,
                                              std::make_unique<RecordingAnalog>(log), true,
                                              ReadMethod::HelperFactory{});
    readMethod->currentAccessMode = access_mode::kAnalog;
    readMethod->analogDrive = 4;
    settings.MuteSpeakers = true;
    disc.artist.clear();
    disc.tracks[2].selected = disc.tracks[3].selected = false;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    // With no artist the caption reads Sampling, two spaces and the title.
    EXPECT_EQ(ui.captions.front(), "Sampling  Song 1");
    // Drive 4 and track 1's sectors 0-2999, 3000 of them, reach the analog recorder.
    EXPECT_THAT(log, ::testing::Contains("analog.StartRecord(4,0,2999,3000,3000,1,0,0)"));
    EXPECT_EQ(Info(1), "Copied OK ,Checksum: N/A");
    EXPECT_THAT(hooks.calls, ElementsAre("mute", "unmute"));

    // Speakers muted before the job stay muted after it.
    hooks.calls.clear();
    hooks.mutedBefore = true;
    Job().run(GrabMode::Grab);
    EXPECT_THAT(hooks.calls, ElementsAre("mute"));
}

// The helper's recording: StartRecord answers from its script (1 once it is used up),
// ContinueRecord walks its statuses and then reports the end (10001).
class ScriptedHelper final : public HelperBackend {
  public:
    explicit ScriptedHelper(std::vector<std::string>& log) : log_(log) {}
    // Answers for StartRecord, one per call; once empty every start answers 1.
    std::deque<std::int16_t> starts;
    FakeClock* clock = nullptr;  // when set, each StartRecord takes 500 ms of it
    std::deque<std::int32_t> statuses;
    // Sectors GetNextSec returns in turn, 0 once the queue is empty.
    std::deque<std::int32_t> nextSectors;

    // Logs each start's range and options so tests can tell the recording start from spin-up
    // rounds.
    std::int16_t StartRecord(std::int32_t start, std::int32_t end, std::int16_t, std::int16_t,
                             std::int16_t options, std::int16_t, std::int16_t) override {
        log_.push_back("StartRecord " + std::to_string(start) + "-" + std::to_string(end) + " " +
                       std::to_string(options));
        if (clock != nullptr) {
            clock->advance(500);
        }
        const std::int16_t result = starts.empty() ? 1 : starts.front();
        if (!starts.empty()) {
            starts.pop_front();
        }
        return result;
    }
    std::int32_t ContinueRecord() override {
        const std::int32_t status = statuses.empty() ? 10001 : statuses.front();
        if (!statuses.empty()) {
            statuses.pop_front();
        }
        log_.push_back("ContinueRecord " + std::to_string(status));
        return status;
    }
    void EndRecord() override { log_.push_back("EndRecord"); }
    void QuitRecord() override { log_.push_back("QuitRecord"); }
    // The remaining members give fixed answers; GetCheckSum's 0x77 is the checksum a copied track
    // is expected to carry.
    std::int16_t TestChecksum() override { return 0; }
    std::int32_t GetCheckSum() override { return 0x77; }
    std::int16_t CheckMscdex() override { return 0; }
    std::int16_t CheckMscdexVersion() override { return 0; }
    std::int16_t StartInterfacing(std::int16_t, std::int16_t, std::int16_t) override { return 1; }
    std::int16_t StopInterfacing() override { return 0; }
    std::int16_t GetDiskInfo() override { return 256; }
    std::int32_t GetTrackInfo(std::int16_t) override { return 0; }
    std::int16_t GetLowest() override { return 1; }
    std::int16_t GetHighest() override { return 3; }
    std::int32_t GetTotalTime() override { return 13500; }
    std::int16_t GetLowNorm() override { return -100; }
    std::int16_t GetHighNorm() override { return 100; }
    std::int16_t StopAudio() override { return 0; }
    std::int16_t ResumeAudio() override { return 0; }
    std::int16_t FlushBuffer() override { return 0; }
    std::int16_t IsPlaying() override { return 0; }
    std::int16_t PlayAudio(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t GetHeadLocation() override { return 0; }
    std::int32_t GetNextSec() override {
        if (nextSectors.empty()) {
            return 0;
        }
        const std::int32_t next = nextSectors.front();
        nextSectors.pop_front();
        return next;
    }
    std::int16_t GetTemporaryHigh() override { return 0; }
    std::int16_t GetTemporaryLow() override { return 0; }
    std::int16_t GetDrvNumber(std::int16_t) override { return 255; }
    void ChangeDrive(std::int16_t) override {}

  private:
    // Refers to the fixture's log, which must outlive the helper.
    std::vector<std::string>& log_;
};

class HelperGrab : public GrabRig {
  protected:
    // Replaces the rig's read method with one in MSCDEX mode whose helper factory hands over a new
    // ScriptedHelper, selects only track 1, and returns the helper so a test can script it before
    // the run.
    ScriptedHelper& UseHelper() {
        auto helper = std::make_unique<ScriptedHelper>(log);
        ScriptedHelper* raw = helper.get();
        readMethod = std::make_unique<ReadMethod>(
            clock, table, statistics, nullptr, nullptr, false,
            [&helper]() -> std::unique_ptr<HelperBackend> { return std::move(helper); });
        readMethod->currentAccessMode = access_mode::kMscdex;
        readMethod->helperLoaded = true;
        disc.tracks[2].selected = disc.tracks[3].selected = false;
        return *raw;
    }
    std::vector<std::string> log;
};

// Both starts take the default answer 1, ContinueRecord runs through the three scripted statuses
// and the default end status, then the recording is ended; this script is expected to leave one
// lost sync.
TEST_F(HelperGrab, RecordingIsStartedTwiceAndDrivenUntilTheHelperReportsItsEnd) {
    ScriptedHelper& helper = UseHelper();
    helper.statuses = {3, 9999, 3};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_THAT(log, ElementsAre("StartRecord 0-2999 1", "StartRecord 0-2999 1", "ContinueRecord 3",
                                 "ContinueRecord 9999", "ContinueRecord 3", "ContinueRecord 10001",
                                 "EndRecord"));
    EXPECT_EQ(Status(1), copy_status::kCopied);
    EXPECT_EQ(disc.tracks[1].results.checksum, 0x77u);
    EXPECT_EQ(disc.tracks[1].results.lostSynchs, 1);
    EXPECT_GT(disc.tracks[1].results.speed, 0);
}

// Spin-up in MSCDEX mode: the common 25-sector reads, then after the first start of the
// recording 3300 ms of 2-sector starts, 3 sectors apart, each with one round.
TEST_F(HelperGrab, SpinUpRunsTheHelperRoundsBeforeTheRecording) {
    ScriptedHelper& helper = UseHelper();
    // Each start advances the fake clock 500 ms, so the spin-up's time runs out after a countable
    // number of rounds.
    helper.clock = &clock;
    settings.SpinUpDisc = true;

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    std::vector<std::string> helperSpinUp;
    bool recordingStarted = false;
    // Keeps only the starts after the first real recording start, which are the helper's spin-up
    // rounds.
    for (const std::string& line : log) {
        if (line == "StartRecord 0-2999 1") {
            recordingStarted = true;
        } else if (recordingStarted && line.rfind("StartRecord", 0) == 0) {
            helperSpinUp.push_back(line);
        }
    }
    // 3300 ms at 500 ms a start: seven of them, from sector 10 on.
    EXPECT_THAT(helperSpinUp,
                ElementsAre("StartRecord 10-11 0", "StartRecord 13-14 0", "StartRecord 16-17 0",
                            "StartRecord 19-20 0", "StartRecord 22-23 0", "StartRecord 25-26 0",
                            "StartRecord 28-29 0"));
    EXPECT_EQ(log.back(), "EndRecord");
    EXPECT_EQ(Status(1), copy_status::kCopied);
}

// The rounds write the "Copying" window as the blocks of an extraction do.
TEST_F(HelperGrab, RoundsReportToTheCopyingWindow) {
    // Next sectors 1500, 2250 and 2999 feed the window's progress, and the last one sets its
    // percent and reading sector.
    ScriptedHelper& helper = UseHelper();
    helper.statuses = {3, 9999, 3};
    helper.nextSectors = {1500, 2250, 2999};
    AbortFlags flags;
    CopyingWindow window(texts, flags);
    GrabJobParts parts = Parts();
    parts.copying = &window;
    GrabJob withWindow(parts);

    EXPECT_EQ(withWindow.run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(window.percent, 99);  // 2999 of 0..2999
    EXPECT_EQ(window.readingSector, "2999");
    EXPECT_NE(window.statusLine.find("Lost 1 time"), std::string::npos);
}

// A drive that fails the recording ends it: the row keeps the code; without a disc the
// job stops, after a failed read it goes on with the next track.
TEST_F(HelperGrab, DriveFailuresEndTheRecording) {
    struct Case {
        std::int32_t code;
        GrabOutcome outcome;
        int status;
        const char* info;
    };
    for (const Case c :
         {Case{record_result::kHelperReadFailed, GrabOutcome::Completed,
               record_result::kHelperReadFailed,
               "The drive's read failed, timed out or came back short"},
          Case{record_result::kHelperNoDisc, GrabOutcome::Stopped, record_result::kHelperNoDisc,
               "No disc in the drive, or it was taken out"},
          Case{record_result::kWriteFailed, GrabOutcome::Completed, copy_status::kTempNotWritable,
               "Aspi error"}}) {
        SCOPED_TRACE(c.code);
        log.clear();
        ScriptedHelper& helper = UseHelper();
        // The second round returns the failure code, after which the recording is quit rather than
        // ended.
        helper.statuses = {3, c.code};
        GrabJobParts parts = Parts();
        GrabJob job(parts);

        EXPECT_EQ(job.run(GrabMode::Grab), c.outcome);

        EXPECT_EQ(log.back(), "QuitRecord");
        EXPECT_EQ(Status(1), c.status);
        EXPECT_EQ(Info(1), c.info);
    }
}

TEST_F(HelperGrab, RecordingThatCannotStartCountsAsARefusedRange) {
    ScriptedHelper& helper = UseHelper();
    // The second of the two starts answers 0, which the job reports as a refused range.
    helper.starts = {1, 0};

    EXPECT_EQ(Job().run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(Status(1), copy_status::kRangeRefused);
    EXPECT_EQ(Info(1), "Could not open temp.wav");
}

TEST_F(HelperGrab, SkipDuringTheRecordingQuitsIt) {
    ScriptedHelper& helper = UseHelper();
    helper.statuses = {3, 3, 3};
    int pumped = 0;
    GrabJobParts parts = Parts([&] {
        // Skip is pressed on the second pump, while rounds remain in the script.
        if (++pumped == 2) {
            ui.skip = true;
        }
    });
    GrabJob job(parts);

    EXPECT_EQ(job.run(GrabMode::Grab), GrabOutcome::Completed);

    EXPECT_EQ(log.back(), "QuitRecord");
    EXPECT_EQ(Status(1), copy_status::kAborted);
}

}  // namespace
}  // namespace ps::test
