/*
 * Drives ScsiDrive and the ASPI transport against a virtual drive on a fake clock. The tests cover
 * discovery, table of contents reads, waits for readiness, read mode setup and restore, refused
 * commands, tray control, enhanced discs, audio reads for every drive type, playback and speed
 * detection. Each test builds a VirtualRig, which puts one VirtualDrive at index 0 of the
 * pass-through, discovers and selects it, and then wraps the transport in a ScsiDrive. Faults are
 * set on VirtualFaults either field by field or from parseVirtualFaults text. Expected audio is
 * read straight from the disc image and compared with what the transport delivered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/drive_cd_audio.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_drive.h"
#include "support/fake_clock.h"
#include "virtual/virtual_cd_audio.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

// The command set against the virtual drive, the target every family's commands
// must work with.
struct VirtualRig {
    // Timing checks read this clock, and the same clock is handed to the pass-through, the drive
    // and the transport.
    test::FakeClock clock;
    VirtualPassThrough passThrough{clock};
    std::shared_ptr<VirtualDrive> drive;
    int pumps = 0;
    std::vector<std::string> diagnostics;
    // Declared after passThrough, clock, pumps and diagnostics, so these exist when the transport
    // is built. The first hook counts each pump call, the fourth collects diagnostic texts, and
    // the other two stay empty.
    AspiTransport transport{
        passThrough, clock,
        AspiHooks{[this] { ++pumps; },
                  {},
                  {},
                  [this](const std::string& text) { diagnostics.push_back(text); }}};

    // The drive is made here rather than in the member list because it needs the disc and faults.
    // It must be registered at index 0 before discoverDrives, and the tests rely on index 0 then
    // being selected.
    explicit VirtualRig(std::shared_ptr<const DiscImage> disc = demoDisc(),
                        VirtualFaults faults = {}) {
        drive = std::make_shared<VirtualDrive>(clock, std::move(disc), faults);
        passThrough.addDrive(drive, 0);
        transport.discoverDrives();
        transport.selectDrive(0);
    }
};

// Without faults the drive is discovered with node "virtual" and the ATAPI type. With scsi set and
// vendor PLEXTOR, the same discovery yields the Plextor type and family instead.
TEST(ScsiVirtualDrive, DiscoveredWithItsNodeAndType) {
    {
        VirtualRig rig;
        ASSERT_EQ(rig.transport.drives().size(), 1u);
        EXPECT_EQ(rig.transport.drives()[0].node, "virtual");
        EXPECT_EQ(rig.transport.drives()[0].typeIndex, drive_type::kAtapi);
        EXPECT_FALSE(rig.transport.drives()[0].name.empty());
    }
    {
        VirtualFaults faults;
        faults.scsi = true;
        faults.vendor = "PLEXTOR";
        VirtualRig rig(demoDisc(), faults);
        ASSERT_EQ(rig.transport.drives().size(), 1u);
        EXPECT_EQ(rig.transport.drives()[0].typeIndex, drive_type::kPlextor);
        EXPECT_EQ(rig.transport.driveFamily(), drive_family::kPlextor);
    }
}

TEST(ScsiVirtualDrive, TableOfContentsOfTheDemoDisc) {
    VirtualRig rig;
    ScsiDrive drive(rig.transport);
    DiscTable table;
    // As the other tests show, readToc returns 256 when it read a table and 0 when it did not.
    ASSERT_EQ(drive.readToc(table, {}), 256);
    const auto disc = demoDisc();
    EXPECT_EQ(table.firstTrack, disc->firstTrack());
    EXPECT_EQ(table.lastTrack, disc->lastTrack());
    for (const auto& track : disc->tracks()) {
        // tracks is indexed by track number, not by position in the disc's track list.
        EXPECT_EQ(table.tracks[static_cast<std::size_t>(track.number)].startSector, track.start);
        EXPECT_EQ(table.tracks[static_cast<std::size_t>(track.number)].endSector,
                  disc->trackEnd(track));
    }
    // The total counts sectors from the first track's start to the lead-out, so a first track not
    // starting at 0 lowers it.
    EXPECT_EQ(table.totalSectors, disc->leadOut() - disc->tracks().front().start);
}

TEST(ScsiVirtualDrive, EmptyDriveReportsNoDisc) {
    VirtualFaults faults;
    faults.noDisc = true;
    VirtualRig rig(demoDisc(), faults);
    ScsiDrive drive(rig.transport);
    DiscTable table;
    EXPECT_EQ(drive.readToc(table, {}), 0);
    EXPECT_TRUE(table.empty());
}

TEST(ScsiVirtualDrive, TheTableOfContentsWaitsForADriveBecomingReadyButNotForNoDisc) {
    struct Case {
        const char* faults;
        int result;
        std::int64_t leastMs;
        std::int64_t mostMs;
    };
    // Each case gives the fault text, the expected readToc result and the allowed range of
    // fake-clock milliseconds. Becoming ready for 19 s is waited out, while 60 s is abandoned at
    // about 20 s with 0. No disc, or an open tray, returns 0 at once even while the drive is
    // becoming ready.
    const Case cases[] = {
        {"unitattention", 256, 0, 100},
        {"unitattention,becomingready=3000", 256, 3000, 3500},
        {"becomingready=19000", 256, 19000, 19500},
        {"becomingready=60000", 0, 20000, 30000},  // given up after about 20 s
        {"unitattention,becomingready=3000,nodisc", 0, 0, 100},
        {"becomingready=3000,tray=open", 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        VirtualFaults faults;
        std::string error;
        ASSERT_TRUE(parseVirtualFaults(c.faults, faults, error)) << error;
        VirtualRig rig(demoDisc(), faults);
        ScsiDrive drive(rig.transport);
        DiscTable table;
        const std::int64_t start = rig.clock.nowMs();
        EXPECT_EQ(drive.readToc(table, {}), c.result);
        const std::int64_t took = rig.clock.nowMs() - start;
        EXPECT_GE(took, c.leastMs);
        EXPECT_LE(took, c.mostMs);
        if (c.leastMs > 0) {
            // Requires more than one pump per 100 ms of waiting; for a 3000 ms wait that means
            // more than 30 pumps.
            EXPECT_GT(rig.pumps, c.leastMs / 100);  // the window stayed alive
        }
    }
}

TEST(ScsiVirtualDrive, AfterAResetTheReadModeAndSpeedAreSetUpAgain) {
    // Every read resets the drive: each one meets UNIT ATTENTION and 2048-byte blocks.
    VirtualFaults faults;
    faults.resetAfterReads = 1;
    VirtualRig rig(demoDisc(), faults);
    rig.transport.selectDriveType(drive_type::kToshibaNew);  // READ(10) after a mode select
    ScsiDrive drive(rig.transport);
    drive.prepareReadMode(0);
    ASSERT_TRUE(drive.readModeSet());
    const auto disc = demoDisc();
    AspiReadRing ring;
    for (int i = 0; i < 3; ++i) {
        // Three adjacent 26-sector runs from the second listed track's start S, at S, S+26 and
        // S+52. Each is compared byte for byte with the image.
        const std::int32_t start = disc->tracks()[1].start + 26 * i;
        std::vector<std::uint8_t> expected(26 * kRawSectorBytes);
        ASSERT_TRUE(
            disc->read(std::int64_t{start} * kRawSectorBytes, expected.size(), expected.data()));
        ScsiRequest& request = ring.requests[0];
        rig.transport.prepare(request, audioReadCommand(rig.transport.driveFamily(), start, 26),
                              ring.buffer(0));
        // Sent straight to the pass-through; awaitEvent on the transport then waits for its
        // completion.
        rig.passThrough.send(request);
        ASSERT_EQ(rig.transport.awaitEvent(request, scsi_timeout::kRead),
                  AspiTransport::WaitResult::Completed);
        ASSERT_EQ(request.status, scsi_status::kDone) << "read " << i;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.buffer(0)));
    }

    // An ATAPI drive gets its chosen speed back.
    faults.resetAfterReads = 2;
    VirtualRig atapi(demoDisc(), faults);
    ScsiDrive atapiDrive(atapi.transport);
    // Index 1 picks the 4.00 X entry; 4 × 176.4 kB/s rounds to the 706 KBps the drive reports.
    atapiDrive.applySpeed(SpeedList{{"Default", 0}, {"  4.00 X", 4}}, 1);
    EXPECT_EQ(atapi.drive->readSpeedKBps(), 706);
    // Uses request 1 and buffer 1 of the same ring. The one prepared request is sent three times
    // without being prepared again.
    ScsiRequest& read = ring.requests[1];
    atapi.transport.prepare(read, audioReadCommand(drive_family::kAtapi, 0, 26), ring.buffer(1));
    for (int i = 0; i < 3; ++i) {
        atapi.passThrough.send(read);
        atapi.transport.awaitEvent(read, scsi_timeout::kRead);
        EXPECT_EQ(read.status, scsi_status::kDone);
    }
    EXPECT_EQ(atapi.drive->readSpeedKBps(), 706);
}

TEST(ScsiVirtualDrive, CommandsTheKernelsFilterRefusesGoOutAsPermittedOnes) {
    VirtualFaults faults;
    std::string error;
    // The drive refuses opcodes 01h, A5h and D8h as not permitted and reports a SCSI drive from
    // SONY, which the next line expects to map to the kVendorD8 family.
    ASSERT_TRUE(parseVirtualFaults("eperm=01/A5/D8,scsi,vendor=SONY", faults, error));
    VirtualRig rig(demoDisc(), faults);
    ASSERT_EQ(rig.transport.driveFamily(), drive_family::kVendorD8);
    ScsiDrive drive(rig.transport);
    EXPECT_TRUE(drive.play(1000, 750));  // as PLAY AUDIO MSF
    EXPECT_EQ(rig.drive->audioStatus(), AudioStatus::Playing);
    rig.transport.reportAspiError(4);  // REZERO UNIT as TEST UNIT READY
    // After that ASPI error the current target counts as MMC-only. The read below is then expected
    // to go out as 0xBE, the MMC READ CD opcode, and not as the family's own command.
    EXPECT_TRUE(rig.transport.mmcOnly(rig.transport.currentTarget()));

    const auto disc = demoDisc();
    const std::int32_t start = disc->tracks()[1].start;
    std::vector<std::uint8_t> expected(26 * kRawSectorBytes);
    ASSERT_TRUE(
        disc->read(std::int64_t{start} * kRawSectorBytes, expected.size(), expected.data()));
    AspiReadRing ring;
    ScsiRequest& request = ring.requests[0];
    rig.transport.prepare(request, audioReadCommand(drive_family::kVendorD8, start, 26),
                          ring.buffer(0));
    // Unlike the other reads, this one goes through transport.send, and request.cdb is checked
    // afterwards for the opcode actually sent.
    rig.transport.send(request);
    ASSERT_EQ(rig.transport.awaitEvent(request, scsi_timeout::kRead),
              AspiTransport::WaitResult::Completed);
    ASSERT_EQ(request.status, scsi_status::kDone);
    EXPECT_EQ(request.cdb[0], 0xBE);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.buffer(0)));
    EXPECT_EQ(rig.diagnostics, std::vector<std::string>{"ASPI Error: 4"});  // nothing more

    // A mode select has no permitted stand-in: the user is told why it failed.
    VirtualFaults readOnly;
    ASSERT_TRUE(parseVirtualFaults("eperm=15,scsi,vendor=TOSHIBA", readOnly, error));
    VirtualRig toshiba(demoDisc(), readOnly);
    ScsiDrive toshibaDrive(toshiba.transport);
    // With opcode 15h refused, the read mode cannot be set, and the single diagnostic names the
    // refused command.
    toshibaDrive.prepareReadMode(0);
    EXPECT_FALSE(toshibaDrive.readModeSet());
    EXPECT_EQ(toshiba.diagnostics, std::vector<std::string>{"command 15h refused by the system"});
}

TEST(ScsiVirtualDrive, AReadModeLeftByACrashedRunIsRestoredAtStart) {
    VirtualRig rig;
    rig.transport.selectDriveType(drive_type::kToshibaNew);
    // Reads bytes 9 to 11 of the mode sense answer as one big-endian 24-bit block length; 00h 09h
    // 30h gives 2352.
    const auto blockLength = [&] {
        std::array<std::uint8_t, 16> answer{};
        rig.transport.execute(toshibaOldModeSenseCommand(), answer.data());
        return (answer[9] << 16) | (answer[10] << 8) | answer[11];
    };
    {
        // This ScsiDrive leaves scope after prepareReadMode without restoreReadMode, so the drive
        // keeps 2352-byte blocks, just as after a crashed run.
        ScsiDrive crashed(rig.transport);
        crashed.prepareReadMode(0);  // and no restore
    }
    ASSERT_EQ(blockLength(), 2352);
    ScsiDrive drive(rig.transport);
    // A new ScsiDrive on the same transport is expected to put 2048-byte blocks back without
    // counting the mode as one it set itself.
    drive.restoreLeftoverReadMode();
    EXPECT_EQ(blockLength(), 2048);
    EXPECT_FALSE(drive.readModeSet());
}

TEST(ScsiVirtualDrive, TheTrayStateComesFromTheMediaEvents) {
    VirtualFaults faults;
    faults.unitAttention = true;  // does not stand in the way of the media events
    VirtualRig rig(demoDisc(), faults);
    ScsiDrive drive(rig.transport);
    // trayOpen returns an engaged false with the disc in, true after eject, and false again after
    // load.
    EXPECT_EQ(drive.trayOpen(), std::optional<bool>(false));
    ASSERT_EQ(drive.eject(), scsi_status::kDone);
    EXPECT_EQ(drive.trayOpen(), std::optional<bool>(true));
    ASSERT_EQ(drive.load(), scsi_status::kDone);
    EXPECT_EQ(drive.trayOpen(), std::optional<bool>(false));
}

TEST(ScsiVirtualDrive, EjectUndoesTheDesktopsDoorLock) {
    VirtualFaults faults;
    // The door starts locked, and eject must still leave the tray open.
    faults.doorLocked = true;
    VirtualRig rig(demoDisc(), faults);
    ScsiDrive drive(rig.transport);
    EXPECT_EQ(drive.eject(), scsi_status::kDone);
    EXPECT_TRUE(rig.drive->trayOpen());
}

TEST(ScsiVirtualDrive, EnhancedDiscEndsBeforeTheGap) {
    // Two audio tracks and a third track with its flag set at 20000, whose fourth field is 11400.
    // The second track is expected to end at 20000 − 11400 − 1 = 8599, and so is the last readable
    // sector.
    auto disc = std::make_shared<DiscImage>();
    disc->addTrack({1, false, 0, 0, "", ""});
    disc->addTrack({2, false, 5000, 0, "", ""});
    disc->addTrack({3, true, 20000, 11400, "", ""});
    disc->setLeadOut(26000);
    VirtualRig rig(disc);
    VirtualCdAudioDevice device(rig.drive);
    DriveCdAudioDevices devices;
    // The CD audio device is registered under 3, passed to ScsiDrive, and named in the options as
    // the only drive letter. The test then checks the device is not left open.
    devices.add(3, &device);
    ScsiDrive drive(rig.transport, &devices);

    const std::vector<int> letters = {3};
    TocReadOptions options;
    options.cdDriveLetters = letters;
    DiscTable table;
    ASSERT_EQ(drive.readToc(table, options), 256);
    EXPECT_EQ(table.tracks[2].endSector, 20000 - 11400 - 1);
    EXPECT_EQ(drive.lastReadableSector(), 20000 - 11400 - 1);
    EXPECT_FALSE(device.isOpen());
}

TEST(ScsiVirtualDrive, EveryFamilyReadsTheSameAudio) {
    const auto disc = demoDisc();
    // A 26-sector run starting 100 sectors into the second listed track.
    const std::int32_t start = disc->tracks()[1].start + 100;
    std::vector<std::uint8_t> expected(26 * kRawSectorBytes);
    ASSERT_TRUE(
        disc->read(std::int64_t{start} * kRawSectorBytes, expected.size(), expected.data()));
    // Walks every drive type from 0 to kCount − 1, each with a fresh rig so a mode set for one
    // type cannot carry over to the next.
    for (int typeIndex = 0; typeIndex < drive_type::kCount; ++typeIndex) {
        SCOPED_TRACE(driveTypeText(typeIndex));
        VirtualRig rig;
        rig.transport.selectDriveType(typeIndex);
        ScsiDrive drive(rig.transport);
        drive.prepareReadMode(0);

        AspiReadRing ring;
        ScsiRequest& request = ring.requests[0];
        rig.transport.prepare(request, audioReadCommand(rig.transport.driveFamily(), start, 26),
                              ring.buffer(0));
        rig.passThrough.send(request);
        ASSERT_EQ(rig.transport.awaitEvent(request, scsi_timeout::kRead),
                  AspiTransport::WaitResult::Completed);
        ASSERT_EQ(request.status, scsi_status::kDone);
        // The transfer must be exactly 26 × kRawSectorBytes for every family.
        EXPECT_EQ(request.transferred, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.buffer(0)));
        // Restoring must clear readModeSet whatever the type.
        drive.restoreReadMode();
        EXPECT_FALSE(drive.readModeSet());
    }
}

TEST(ScsiVirtualDrive, PlayPauseAndPosition) {
    VirtualRig rig;
    ScsiDrive drive(rig.transport);
    EXPECT_TRUE(drive.play(1000, 750));
    // Playing from sector 1000 must put the head at or after 1000.
    EXPECT_GE(drive.headPosition(), 1000);
    EXPECT_TRUE(drive.pause());
    EXPECT_TRUE(drive.resume());
    EXPECT_EQ(drive.eject(), scsi_status::kDone);
    DiscTable table;
    // With the tray opened, readToc gives 0. With sendStartUnit set, the same call gets the disc
    // ready again and returns 256.
    EXPECT_EQ(drive.readToc(table, {}), 0);
    TocReadOptions options;
    options.sendStartUnit = true;
    EXPECT_EQ(drive.readToc(table, options), 256);
}

TEST(ScsiVirtualDrive, SpeedProbeFindsTheDrivesSpeeds) {
    // The same speeds whether the capabilities page tells them or, its speed fields
    // obsolete, only GET PERFORMANCE does.
    std::vector<int> factors[2];
    for (const bool obsolete : {false, true}) {
        SCOPED_TRACE(obsolete ? "obsolete speed fields" : "capabilities page");
        VirtualFaults faults;
        faults.obsoleteSpeeds = obsolete;
        VirtualRig rig(demoDisc(), faults);
        ScsiDrive drive(rig.transport);
        const SpeedList list = drive.detectSupportedSpeeds(drive_type::kAtapi, false);
        ASSERT_GT(list.size(), 1u);
        EXPECT_EQ(list[0].text, "Default");
        for (std::size_t i = 1; i < list.size(); ++i) {
            // Factors must rise strictly after the "Default" entry at index 0. They are collected
            // per mode for the comparison at the end.
            EXPECT_GT(list[i].factor, list[i - 1].factor);
            factors[obsolete].push_back(list[i].factor);
        }
        int current = 0;
        int maximum = 0;
        ASSERT_TRUE(drive.readCapabilitySpeeds(current, maximum));
        // In both modes, the current speed from the capabilities page must equal the drive's read
        // speed.
        EXPECT_EQ(current, rig.drive->readSpeedKBps());
    }
    EXPECT_EQ(factors[0], factors[1]);
}

}  // namespace
}  // namespace ps
