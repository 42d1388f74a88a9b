/*
 * Tests the pass-through's asynchronous side against a fake clock: send starts a request, poll and
 * wait report on it, abandon detaches it, and inFlight counts what is pending. Delays, timeouts
 * and pacing come from the fault string. Later tests check the fault-string parser and the builder
 * that reads the two environment variables. A parse failure in the fixture's start ends only that
 * helper through ASSERT_TRUE, leaving pt and drive null.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_clock.h"
#include "virtual/scsi_helpers.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

using test::Command;
using test::readCd;

class VirtualPassThroughTest : public ::testing::Test {
  protected:
    // Parses the fault string first, then builds the pass-through and a drive on the demo disc in
    // slot 0, both on the fixture's clock.
    void start(const std::string& faults) {
        VirtualFaults f;
        std::string error;
        ASSERT_TRUE(parseVirtualFaults(faults, f, error)) << error;
        pt = std::make_unique<VirtualPassThrough>(clock);
        drive = std::make_shared<VirtualDrive>(clock, demoDisc(), f);
        pt->addDrive(drive, 0);
    }
    test::FakeClock clock;
    std::shared_ptr<VirtualDrive> drive;
    std::unique_ptr<VirtualPassThrough> pt;
};

// slow=250 holds each answer for 250 ms of fake time: the request is still pending at 249 and done
// at 250.
TEST_F(VirtualPassThroughTest, SlowAnswersArriveByPollAfterTheirDelay) {
    start("slow=250");
    Command c({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    c.request.eventNotify = false;
    pt->send(c.request);
    EXPECT_EQ(c.request.status, scsi_status::kPending);
    clock.advance(249);
    EXPECT_EQ(pt->poll(c.request), scsi_status::kPending);
    EXPECT_EQ(c.request.transferred, 0u);  // nothing is published before the answer
    clock.advance(1);
    EXPECT_EQ(pt->poll(c.request), scsi_status::kDone);
    EXPECT_EQ(c.request.transferred, 36u);
}

// timeout=1005 never answers a read that touches sector 1005, and 1000 to 1009 does.
TEST_F(VirtualPassThroughTest, NeverAnsweringReadEndsAtItsOwnTimeout) {
    start("timeout=1005");
    Command c = readCd(1000, 10);
    c.request.timeoutMs = 5000;
    const std::int64_t sent = clock.nowMs();
    pt->send(c.request);
    // wait moves the fake clock itself, so after a 1000 ms wait exactly 1000 ms have passed.
    EXPECT_FALSE(pt->wait(c.request, 1000));  // a shorter wait gives up on time
    EXPECT_EQ(clock.nowMs() - sent, 1000);
    // The longer wait ends at the request's own 5000 ms timeout, marks it timed out and frees its
    // slot, so a read that avoids 1005 still works.
    EXPECT_TRUE(pt->wait(c.request, 60000));
    EXPECT_EQ(c.request.status, scsi_status::kTimeout);
    EXPECT_EQ(clock.nowMs() - sent, 5000);
    EXPECT_EQ(pt->inFlight(), 0);
    Command other = readCd(1100, 10);
    EXPECT_EQ(other.run(*pt), scsi_status::kDone);
}

// An answer due after 4000 ms with a 3000 ms timeout ends as a timeout.
TEST_F(VirtualPassThroughTest, AnswerLaterThanTheTimeoutIsATimeout) {
    start("slow=4000");
    Command c({0x00, 0, 0, 0, 0, 0});
    c.request.timeoutMs = 3000;
    pt->send(c.request);
    ASSERT_TRUE(pt->wait(c.request, 10000));
    EXPECT_EQ(c.request.status, scsi_status::kTimeout);
}

// With answers held for 100 ms, ten requests stay in flight together. The eleventh is aborted at
// once, and abandoning it leaves the count at 0 once the ten finish.
TEST_F(VirtualPassThroughTest, TenInFlightAndTheEleventhIsRefused) {
    start("slow=100");
    std::vector<Command> cmds;
    for (int i = 0; i < 11; ++i) {
        cmds.push_back(readCd(1000 + 26 * i, 26));
    }
    for (Command& c : cmds) {
        c.request.buffer = c.data.data();
        pt->send(c.request);
    }
    EXPECT_EQ(pt->inFlight(), 10);
    EXPECT_EQ(cmds[10].request.status, scsi_status::kAborted);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(pt->wait(cmds[i].request, 1000)) << i;
        EXPECT_EQ(cmds[i].request.status, scsi_status::kDone);
    }
    pt->abandon(cmds[10].request);
    EXPECT_EQ(pt->inFlight(), 0);
}

TEST_F(VirtualPassThroughTest, SpeedPacesReadsInRealTime) {
    start("speed=2");
    // The reads are paced on the fake clock, so the elapsed time between t0 and the end shows the
    // pacing.
    const std::int64_t t0 = clock.nowMs();
    for (int i = 0; i < 6; ++i) {
        Command c = readCd(1000 + 25 * i, 25);
        ASSERT_EQ(c.run(*pt), scsi_status::kDone);
    }
    // 150 sectors are two seconds of audio: one second at twice real time.
    EXPECT_NEAR(static_cast<double>(clock.nowMs() - t0), 1000.0, 10.0);
}

// The 0x55 status written after abandon survives the delay: once a request is abandoned, the
// pass-through writes nothing more into it.
TEST_F(VirtualPassThroughTest, AbandonedRequestIsNeverTouchedAgain) {
    start("slow=500");
    Command c = readCd(1000, 5);
    pt->send(c.request);
    pt->abandon(c.request);
    c.request.status = 0x55;
    clock.advance(1000);
    EXPECT_EQ(pt->poll(c.request), 0x55);
    EXPECT_EQ(pt->inFlight(), 0);
}

// The fourth Command argument 3, host adapter 1 and LUN 1 all address places with no drive, and a
// 7-byte CDB length is refused; each answer comes without waiting. deviceType gives 5 for the
// drive and -1 where there is none. addDrive refuses slot 0, which is already taken, and slot 16.
TEST_F(VirtualPassThroughTest, AddressingErrorsComeBackAtOnce) {
    start("");
    Command noDevice({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36, 3);
    EXPECT_EQ(noDevice.run(*pt), scsi_status::kNoDevice);
    Command badAdapter({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    badAdapter.request.target.hostAdapter = 1;
    EXPECT_EQ(badAdapter.run(*pt), scsi_status::kInvalidHostAdapter);
    Command lun1({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    lun1.request.target.lun = 1;
    EXPECT_EQ(lun1.run(*pt), scsi_status::kNoDevice);
    Command badLength({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    badLength.cdbLength(7);
    EXPECT_EQ(badLength.run(*pt), scsi_status::kInvalidCommand);
    EXPECT_EQ(pt->deviceType(ScsiTarget{0, 0, 0}), 5);
    EXPECT_EQ(pt->deviceType(ScsiTarget{0, 1, 0}), -1);
    EXPECT_EQ(pt->deviceNode(ScsiTarget{0, 0, 0}), "virtual");
    EXPECT_FALSE(pt->addDrive(drive, 0));
    EXPECT_FALSE(pt->addDrive(drive, 16));
}

// Every option in one string, with spaces after commas allowed. Error ranges without /n fail
// forever (failCount -1), eperm takes hex opcodes in either case, and c2 both turns on C2 pointers
// and adds a damage range.
TEST(VirtualFaultsTest, ParsesEveryOption) {
    VirtualFaults f;
    std::string error;
    ASSERT_TRUE(parseVirtualFaults(
        "seed=42, jitter=3,swap,error=10-20,error=30-40/2,speed=1.5,slow=7,timeout=99,"
        "short=55,nodisc,tray=open,vendor=PLEXTOR,product=CD-ROM PX-40TS,revision=1.0,scsi,"
        "unitattention,becomingready=3000,reset=40,locked,ansi2,eperm=01/a5/D8,obsoletespeeds,"
        "readoffset=-1164,c2=100-102/3",
        f, error))
        << error;
    EXPECT_EQ(f.seed, 42u);
    EXPECT_EQ(f.jitterFrames, 3);
    EXPECT_TRUE(f.swapBytes);
    ASSERT_EQ(f.errors.size(), 2u);
    EXPECT_EQ(f.errors[0].failCount, -1);
    EXPECT_EQ(f.errors[1].first, 30);
    EXPECT_EQ(f.errors[1].last, 40);
    EXPECT_EQ(f.errors[1].failCount, 2);
    EXPECT_DOUBLE_EQ(f.speed, 1.5);
    EXPECT_EQ(f.slowMs, 7);
    EXPECT_EQ(f.timeoutSectors, std::vector<std::int32_t>{99});
    EXPECT_EQ(f.shortSectors, std::vector<std::int32_t>{55});
    EXPECT_TRUE(f.noDisc);
    EXPECT_TRUE(f.trayOpen);
    EXPECT_EQ(f.vendor, "PLEXTOR");
    EXPECT_EQ(f.product, "CD-ROM PX-40TS");
    EXPECT_TRUE(f.scsi);
    EXPECT_TRUE(f.unitAttention);
    EXPECT_EQ(f.becomingReadyMs, 3000);
    EXPECT_EQ(f.resetAfterReads, 40);
    EXPECT_TRUE(f.doorLocked);
    EXPECT_TRUE(f.ansi2);
    EXPECT_EQ(f.refusedOpcodes, (std::vector<std::uint8_t>{0x01, 0xA5, 0xD8}));
    EXPECT_TRUE(f.obsoleteSpeeds);
    EXPECT_EQ(f.readOffset, -1164);
    EXPECT_TRUE(f.c2Pointers);
    ASSERT_EQ(f.c2Errors.size(), 1u);
    EXPECT_EQ(f.c2Errors[0].last, 102);
    EXPECT_EQ(f.c2Errors[0].failCount, 3);
}

// Each bad entry follows a good slow=9. The parse fails, slowMs keeps 3 so no entry is applied,
// and the error text quotes the bad entry.
TEST(VirtualFaultsTest, RejectsBadEntriesAndKeepsTheOldValues) {
    for (const char* bad :
         {"jitter", "jitter=-1", "error=20-10", "error=5-9/0", "speed=fast", "tray=ajar", "bogus",
          "swap=1", "seed=x", "timeout=", "vendor=", "unitattention=1", "becomingready", "reset=0",
          "readoffset", "readoffset=+x", "readoffset=+-5", "c2=5-", "c2=/2"}) {
        VirtualFaults f;
        f.slowMs = 3;
        std::string error;
        EXPECT_FALSE(parseVirtualFaults(std::string("slow=9,") + bad, f, error)) << bad;
        EXPECT_EQ(f.slowMs, 3) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

// With no drive variable the pass-through uses the demo disc and applies the faults variable. A
// bad faults value or a missing cue file makes the builder fail, with an error naming the variable
// or the file.
TEST(VirtualEnvironmentTest, BuildsThePassThroughTheVariablesAskFor) {
    test::FakeClock clock;
    std::string error;
    ::unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
    ::setenv("PLATTERSCOOP_VIRTUAL_FAULTS", "vendor=SONY,scsi", 1);
    auto pt = makeVirtualPassThroughFromEnvironment(clock, error);
    ASSERT_TRUE(pt) << error;
    Command inq({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    ASSERT_EQ(inq.run(*pt), scsi_status::kDone);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 12), "SONY");
    EXPECT_EQ(pt->drive(0)->disc(), demoDisc());

    ::setenv("PLATTERSCOOP_VIRTUAL_FAULTS", "warp=9", 1);
    EXPECT_FALSE(makeVirtualPassThroughFromEnvironment(clock, error));
    EXPECT_NE(error.find("PLATTERSCOOP_VIRTUAL_FAULTS"), std::string::npos);
    ::unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    ::setenv("PLATTERSCOOP_VIRTUAL_DRIVE", "/nonexistent/disc.cue", 1);
    EXPECT_FALSE(makeVirtualPassThroughFromEnvironment(clock, error));
    EXPECT_NE(error.find("disc.cue"), std::string::npos);
    // readVirtualDriveEnvironment still succeeds with the missing file and records that a virtual
    // drive was requested.
    VirtualDriveEnvironment env;
    ASSERT_TRUE(readVirtualDriveEnvironment(env, error));
    EXPECT_TRUE(env.requested);
    ::unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {}  // namespace
}  // namespace ps
