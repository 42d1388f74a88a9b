/*
 * Drives the ASPI transport and the drive on top of it against a scripted target. The rig uses a
 * simulated clock and records what was sent, each wait timeout, abandoned requests, beeps and pump
 * calls. The tests pin down how long each kind of command waits, when waiting is by event or by
 * polling, and which waits abandon their request. They also cover how a drive that refuses vendor
 * commands is switched to MMC ones, and how an ASPI error is reported.
 */
#include <gtest/gtest.h>

#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_commands.h"
#include "support/scsi_rig.h"

namespace ps {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScriptedAnswer;
using test::ScsiRig;

// A reply whose request never completes, so only a timeout or an abort ends the wait.
ScriptedAnswer never() {
    ScriptedAnswer reply;
    reply.never = true;
    return reply;
}

// Completes with the given status later rather than at once, so the transport has to wait for it.
ScriptedAnswer deferred(std::uint8_t status) {
    ScriptedAnswer reply = test::answerStatus(status);
    reply.deferred = true;
    return reply;
}

// READ TOC gets 6 s, eject and load 15 s, the others 3 s. Each command waits exactly once with
// that timeout, the clock moves by just that much, and the request is abandoned once.
TEST(AspiExecute, CommandsThatNeverAnswerEndAtTheirTimeOut) {
    struct Case {
        const char* what;
        ScsiCommand command;
        int timeoutMs;
    };
    const std::vector<Case> cases = {
        {"sub-channel", readSubChannelCommand(), 3000},
        {"play", playAudioCommand(0, 1), 3000},
        {"pause", pauseCommand(), 3000},
        {"speed", setCdSpeedCommand(176), 3000},
        {"mode sense", capabilitiesModeSenseCommand(1), 3000},
        {"READ TOC", readTocCommand(), 6000},
        {"eject", ejectCommand(), 15000},
        {"load", loadCommand(), 15000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScsiRig rig;
        rig.target.answer = [](const test::RecordedCommand&) { return never(); };
        // Sized for the largest reply among these commands.
        std::array<std::uint8_t, kTocBufferLength> buffer{};
        const auto before = rig.clock.nowMs();
        EXPECT_EQ(rig.transport.execute(c.command, buffer.data()), scsi_status::kPending);
        EXPECT_EQ(rig.target.waitTimeouts, std::vector<int>{c.timeoutMs});
        EXPECT_EQ(rig.clock.nowMs() - before, c.timeoutMs);
        EXPECT_EQ(rig.target.abandoned, 1);
    }
}

// Eject and load beep before and after waiting on a deferred request, two beeps per command. A
// deferred pause adds none, and none of these requests is abandoned.
TEST(AspiExecute, DoorCommandsBeepAroundAPendingWait) {
    ScsiRig rig;
    rig.target.answer = [](const test::RecordedCommand&) { return deferred(scsi_status::kDone); };
    EXPECT_EQ(rig.drive.eject(), scsi_status::kDone);
    EXPECT_EQ(rig.beeps, 2);
    EXPECT_EQ(rig.drive.load(), scsi_status::kDone);
    EXPECT_EQ(rig.beeps, 4);
    rig.drive.pause();  // not a door command
    EXPECT_EQ(rig.beeps, 4);
    EXPECT_EQ(rig.target.abandoned, 0);

    // Done at once: nothing to wait for, no beep.
    rig.target.answer = nullptr;
    EXPECT_EQ(rig.drive.eject(), scsi_status::kDone);
    EXPECT_EQ(rig.beeps, 4);
}

// For this drive type the mode select is polled for 8 s with the pump hook called along the way,
// not waited on by event. The upper bound of 8100 ms shows the polling steps are short. After the
// timeout the request is abandoned and read mode stays unset.
TEST(AspiExecute, PolledModeSelectWaitsEightSecondsPumping) {
    ScsiRig rig(drive_type::kToshibaNew);
    rig.target.answer = [](const test::RecordedCommand&) { return never(); };
    const auto before = rig.clock.nowMs();
    rig.drive.prepareReadMode(0);
    EXPECT_GE(rig.clock.nowMs() - before, 8000);
    EXPECT_LT(rig.clock.nowMs() - before, 8100);
    EXPECT_GT(rig.pumps, 100);
    EXPECT_TRUE(rig.target.waitTimeouts.empty());
    EXPECT_EQ(rig.target.abandoned, 1);
    EXPECT_FALSE(rig.drive.readModeSet());
}

TEST(AspiExecute, PolledWaitEndsOnAbortAndCompletesWhenTheDriveAnswers) {
    {
        ScsiRig rig(drive_type::kPhilips);
        rig.target.answer = [](const test::RecordedCommand&) { return never(); };
        int pumps = 0;
        // The abort set on the fifth pump must end the polled wait at once, well under the 8 s
        // limit.
        rig.transport.hooks().pump = [&] {
            if (++pumps == 5) {
                rig.abort = true;
            }
        };
        const auto before = rig.clock.nowMs();
        rig.drive.prepareReadMode(0);
        EXPECT_LT(rig.clock.nowMs() - before, 20);
        // The extraction start proceeds: both selects of the family were still sent.
        EXPECT_EQ(rig.target.withOpcode(0x15).size(), 2u);
    }
    {
        ScsiRig rig(drive_type::kPhilips);
        rig.target.answer = [](const test::RecordedCommand&) {
            return deferred(scsi_status::kDone);
        };
        rig.drive.prepareReadMode(0);
        EXPECT_TRUE(rig.drive.readModeSet());
        EXPECT_EQ(rig.target.abandoned, 0);
    }
}

// A ring request waited on by event or by polling is never abandoned, whether the wait times out
// or is aborted. An aborted poll reports Aborted rather than TimedOut.
TEST(AspiExecute, RingRequestsAwaitedWithoutBeingAbandoned) {
    ScsiRig rig;
    AspiReadRing ring;
    rig.target.answer = [](const test::RecordedCommand&) { return never(); };
    ScsiRequest& request = ring.requests[0];
    rig.transport.prepare(request, audioReadCommand(1, 100, 26), ring.buffer(0));
    rig.target.send(request);
    EXPECT_EQ(rig.transport.awaitEvent(request, 5000), AspiTransport::WaitResult::TimedOut);
    const auto before = rig.clock.nowMs();
    EXPECT_EQ(rig.transport.awaitPolled(request, 10000), AspiTransport::WaitResult::TimedOut);
    EXPECT_GE(rig.clock.nowMs() - before, 10000);
    rig.abort = true;
    EXPECT_EQ(rig.transport.awaitPolled(request, 10000), AspiTransport::WaitResult::Aborted);
    EXPECT_EQ(rig.target.abandoned, 0);

    rig.target.answer = [](const test::RecordedCommand&) { return deferred(5); };
    rig.transport.prepare(request, audioReadCommand(1, 100, 26), ring.buffer(0));
    rig.target.send(request);
    EXPECT_EQ(rig.transport.awaitEvent(request, 5000), AspiTransport::WaitResult::Completed);
    // A completed request keeps the target's own status, here 5, as it is.
    EXPECT_EQ(request.status, 5);
}

TEST(AspiExecute, ADriveThatRejectsVendorCommandsGetsTheMmcOnesFromThenOn) {
    ScsiRig rig(drive_type::kPlextor);  // D8h reads, the 6-byte capabilities sense
    // Sense key 5 with ASC 0x20 refuses the vendor read D8h and the 6-byte mode sense 1Ah. The
    // 10-byte mode sense returns page 2Ah at offset 8 with length 18, and byte 23 carries the
    // speed 176 that readCapabilitySpeeds reports as current.
    rig.target.answer = [](const test::RecordedCommand& command) {
        if (command.opcode() == 0xD8 || command.opcode() == 0x1A) {
            return test::answerSense(0x05, 0x20, 0x00);
        }
        test::ScriptedAnswer reply;
        if (command.opcode() == 0x5A) {
            reply.data.assign(64, 0);
            reply.data[8] = 0x2A;
            reply.data[9] = 18;
            reply.data[23] = 176;
        }
        return reply;
    };
    AspiReadRing ring;
    ScsiRequest& request = ring.requests[0];
    for (int i = 0; i < 2; ++i) {
        rig.transport.prepare(request, audioReadCommand(rig.transport.driveFamily(), 1000, 26),
                              ring.buffer(0));
        rig.transport.send(request);
        EXPECT_EQ(rig.transport.awaitEvent(request, 5000), AspiTransport::WaitResult::Completed);
        EXPECT_EQ(request.status, scsi_status::kDone);
    }
    int current = 0;
    int maximum = 0;
    EXPECT_TRUE(rig.drive.readCapabilitySpeeds(current, maximum));
    EXPECT_EQ(current, 176);
    std::vector<int> opcodes;
    for (const auto& sent : rig.target.sent) {
        opcodes.push_back(sent.opcode());
    }
    // The first vendor read is refused and goes again as READ CD; the second goes as READ CD
    // at once, and so does the capabilities sense.
    EXPECT_EQ(opcodes, (std::vector<int>{0xD8, 0xBE, 0xBE, 0x5A}));
    const auto& readCd = rig.target.sent[1];
    // READ CD with sector type 0x04, LBA 1000 as 0x03E8 in bytes 2 to 5, 26 sectors in byte 8 and
    // flags 0xF0 in byte 9.
    EXPECT_EQ(readCd.block(), (Bytes{0xBE, 0x04, 0, 0, 0x03, 0xE8, 0, 0, 26, 0xF0, 0, 0}));
}

// The status is printed in hex without padding: 0x82 becomes "82" and 4 becomes "4". The first
// report also logs the text to diagnostics and sends opcode 0x01 to target 0, 1, 0.
TEST(AspiExecute, ReportAspiErrorFormatsAndRecalibrates) {
    ScsiRig rig;
    rig.transport.reportAspiError(0x82);
    EXPECT_EQ(rig.transport.lastErrorText(), "ASPI Error: 82");
    EXPECT_EQ(rig.diagnostics, std::vector<std::string>{"ASPI Error: 82"});
    ASSERT_EQ(rig.target.sent.size(), 1u);
    EXPECT_EQ(rig.target.sent[0].opcode(), 0x01);
    EXPECT_EQ(rig.target.sent[0].target, (ScsiTarget{0, 1, 0}));
    rig.transport.reportAspiError(4);
    EXPECT_EQ(rig.transport.lastErrorText(), "ASPI Error: 4");
}

}  // namespace
}  // namespace ps
