/*
 * Tests a simulated CD drive by sending it SCSI command blocks through a VirtualPassThrough and
 * comparing the answers with the demo disc image. The checks cover the table of contents, INQUIRY
 * strings, audio reads in several command forms, mode pages, sub-channel position, tray and sense
 * states, and each injected fault from VirtualFaults. The fixture's start builds a new drive and
 * pass-through for one fault set, so tests that change faults call it again partway through. Both
 * objects share one fake clock, and advancing it is how tests move playback, readiness delays and
 * answer delays forward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "support/fake_clock.h"
#include "virtual/scsi_helpers.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

using test::b0;
using test::b1;
using test::b2;
using test::b3;
using test::Command;
using test::readCd;

class VirtualDriveTest : public ::testing::Test {
  protected:
    // Replaces both the drive and the pass-through, which drops every state left by earlier
    // commands: mode select, speed, tray, pending attention and fault counters. The drive goes
    // into slot 0, the place the commands address.
    void start(const VirtualFaults& faults = {}) {
        drive = std::make_shared<VirtualDrive>(clock, demoDisc(), faults);
        pt = std::make_unique<VirtualPassThrough>(clock);
        pt->addDrive(drive, 0);
    }
    // Each test begins with a fault-free drive.
    void SetUp() override { start(); }

    // Expected bytes for n sectors from lba, read straight from the demo image. shiftFrames moves
    // the start by 4 bytes per unit, so sectors(1200, 4, -667) starts at byte 1200 * 2352 - 2668.
    std::vector<std::uint8_t> sectors(std::int32_t lba, int n, std::int64_t shiftFrames = 0) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * kImageSectorBytes);
        demoDisc()->read(std::int64_t{lba} * kImageSectorBytes + shiftFrames * 4, out.size(),
                         out.data());
        return out;
    }
    // Passes only when the drive moved exactly the expected number of bytes and those leading
    // bytes of the buffer match. A buffer larger than the transfer is allowed.
    static bool starts(const Command& c, const std::vector<std::uint8_t>& expected) {
        return c.request.transferred == expected.size() &&
               std::memcmp(c.data.data(), expected.data(), expected.size()) == 0;
    }

    // Shared by the drive and the pass-through, so playback position, readiness delays and answer
    // delays all follow this one time source.
    test::FakeClock clock;
    std::shared_ptr<VirtualDrive> drive;
    std::unique_ptr<VirtualPassThrough> pt;
};

TEST_F(VirtualDriveTest, DemoDiscTableOfContentsInLbaAndMsf) {
    const auto& disc = *demoDisc();
    // The demo disc holds four to six tracks and lasts two to three minutes, at 75 sectors per
    // second.
    ASSERT_GE(disc.tracks().size(), 4u);
    ASSERT_LE(disc.tracks().size(), 6u);
    EXPECT_GE(disc.leadOut(), 120 * 75);
    EXPECT_LE(disc.leadOut(), 180 * 75);
    EXPECT_FALSE(disc.artist().empty());
    EXPECT_FALSE(disc.album().empty());
    for (const ImageTrack& t : disc.tracks()) {
        EXPECT_FALSE(t.title.empty());
    }

    // READ TOC, format 0, in LBA form. CDB bytes 7 and 8 give the allocation length 0x0324, the
    // same 804 bytes as the buffer.
    Command lba({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(lba.run(*pt), scsi_status::kDone);
    const int n = static_cast<int>(disc.tracks().size());
    // Header bytes 2 and 3 are the first and last track numbers, so the tracks are numbered from 1
    // with none skipped.
    EXPECT_EQ(lba.data[2], 1);
    EXPECT_EQ(lba.data[3], n);
    // The length field counts the two header bytes after itself, plus one 8-byte descriptor per
    // track and one for the lead-out. With five tracks that is 2 + 48 = 50.
    EXPECT_EQ((lba.data[0] << 8 | lba.data[1]), 2 + 8 * (n + 1));
    // When i == n this is the lead-out descriptor, track number AAh, whose address is the disc's
    // lead-out sector.
    for (int i = 0; i <= n; ++i) {
        const std::uint8_t* d = &lba.data[static_cast<std::size_t>(4 + 8 * i)];
        const std::int32_t start =
            i < n ? disc.tracks()[static_cast<std::size_t>(i)].start : disc.leadOut();
        EXPECT_EQ(d[2], i < n ? i + 1 : 0xAA);
        // The data-track bit of the control field stays clear, so every track is audio.
        EXPECT_EQ(d[1] & 0x04, 0);
        EXPECT_EQ((d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]), start);
    }

    // The same request with the MSF bit set in byte 1; the last three bytes of each descriptor are
    // then minutes, seconds and frames.
    Command msf({0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(msf.run(*pt), scsi_status::kDone);
    // Offset 12 is the second descriptor (a 4-byte header plus one 8-byte descriptor), which is
    // checked against sectorToMsf of track 2's start.
    const Msf second = sectorToMsf(disc.tracks()[1].start);
    EXPECT_EQ(msf.data[12 + 5], second.minutes);
    EXPECT_EQ(msf.data[12 + 6], second.seconds);
    EXPECT_EQ(msf.data[12 + 7], second.frames);
    EXPECT_EQ(msf.data[4 + 5], 0);  // track 1 at 00:02:00
    EXPECT_EQ(msf.data[4 + 6], 2);
    EXPECT_EQ(msf.data[4 + 7], 0);
}

TEST_F(VirtualDriveTest, DemoDiscIsDeterministicAndMusical) {
    // A newly generated disc must match the shared demoDisc byte for byte over its whole length,
    // so two generations give identical audio.
    auto fresh = makeDemoDisc();
    const std::int32_t total = fresh->leadOut();
    std::vector<std::uint8_t> a(static_cast<std::size_t>(total) * kImageSectorBytes);
    std::vector<std::uint8_t> b(a.size());
    ASSERT_TRUE(fresh->read(0, a.size(), a.data()));
    ASSERT_TRUE(demoDisc()->read(0, b.size(), b.data()));
    EXPECT_EQ(a, b);
    // The gap before track 2 is silent; the middle of each track is not.
    const auto& t2 = fresh->tracks()[1];
    ASSERT_GT(t2.pregap, 0);
    // The pregap of track 2 lies just before its start, and every byte in it is zero.
    std::vector<std::uint8_t> gap(static_cast<std::size_t>(t2.pregap) * kImageSectorBytes);
    fresh->read(std::int64_t{t2.start - t2.pregap} * kImageSectorBytes, gap.size(), gap.data());
    EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](std::uint8_t v) { return v == 0; }));
    for (const ImageTrack& t : fresh->tracks()) {
        // One second (75 sectors) from the middle of each track is scanned as 16-bit little-endian
        // samples. A peak between 3000 and 32767 means an audible signal that stays below the
        // 16-bit limit.
        const std::int32_t mid = (t.start + fresh->trackEnd(t)) / 2;
        std::vector<std::uint8_t> s(kImageSectorBytes * 75);
        fresh->read(std::int64_t{mid} * kImageSectorBytes, s.size(), s.data());
        int peak = 0;
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            const auto v = static_cast<std::int16_t>(s[i] | s[i + 1] << 8);
            peak = std::max(peak, std::abs(int{v}));
        }
        EXPECT_GT(peak, 3000) << "track " << t.number;
        EXPECT_LT(peak, 32767) << "track " << t.number;
    }
}

TEST_F(VirtualDriveTest, InquiryPosesAsAtapiOrScsi) {
    // INQUIRY with a 36-byte allocation. Byte 0 type 5 is a CD/DVD device, version 0 in byte 2 is
    // what an ATAPI drive reports, and bytes 8 to 15 hold the 8-byte vendor field.
    Command inq({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    ASSERT_EQ(inq.run(*pt), scsi_status::kDone);
    EXPECT_EQ(inq.request.transferred, 36u);
    EXPECT_EQ(inq.data[0], 5);
    EXPECT_EQ(inq.data[2] & 0x07, 0);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 16), "PLATTER ");

    // With the scsi fault the drive reports version 2 and response format 2. The vendor, product
    // and revision fields fill bytes 8 to 35, padded with spaces: 8 + 16 + 4 = 28 characters.
    VirtualFaults scsi;
    scsi.scsi = true;
    scsi.vendor = "TOSHIBA";
    scsi.product = "CD-ROM XM-5701";
    scsi.revision = "3136";
    start(scsi);
    Command again({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    ASSERT_EQ(again.run(*pt), scsi_status::kDone);
    EXPECT_EQ(again.data[2] & 0x07, 2);
    EXPECT_EQ(again.data[3] & 0x0F, 2);
    EXPECT_EQ(std::string(again.data.begin() + 8, again.data.end()),
              "TOSHIBA CD-ROM XM-5701  3136");
}

TEST_F(VirtualDriveTest, ReadCdReturnsTheImageSectors) {
    // A READ CD of 26 sectors must deliver 26 * 2352 = 61152 bytes.
    Command c = readCd(1000, 26);
    ASSERT_EQ(c.run(*pt), scsi_status::kDone);
    EXPECT_TRUE(starts(c, sectors(1000, 26)));
    // Of a CD-DA sector every field choice with the user data gives its 2352 bytes:
    // user data alone, with the error fields, with all headers and the error fields
    // (cd-paranoia's).
    for (const std::uint8_t fields : {0x10, 0x18, 0x78, 0xF8}) {
        // Byte 9 of the READ CD block selects the fields. Each choice tested here must still give
        // exactly 2 * 2352 bytes.
        Command f = readCd(1000, 2);
        f.request.cdb[9] = fields;
        ASSERT_EQ(f.run(*pt), scsi_status::kDone) << int{fields};
        EXPECT_EQ(f.request.transferred, 2u * 2352) << int{fields};
        EXPECT_TRUE(starts(f, sectors(1000, 2))) << int{fields};
    }
}

// Each family's read form reads the same sectors; READ(10) only after the 2352-byte
// mode select, and back to an error after the restore.
TEST_F(VirtualDriveTest, EveryFamilyReadFormReadsAudio) {
    const std::int32_t l = 5000;
    struct Form {
        // Labels the failure messages.
        const char* name;
        Command cmd;
    };
    std::vector<Form> forms;
    // Vendor read forms: the 12-byte D8 carries the count in byte 9, the 10-byte D4 in byte 8 and
    // the 12-byte D4 in byte 9. Each asks for 20 sectors, 47040 bytes, in a 63504-byte buffer.
    forms.push_back({"D8 (3, 8)", Command({0xD8, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 0, 20, 0, 0},
                                          DataDirection::In, 63504)});
    forms.push_back({"D4 10 (4)", Command({0xD4, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 20, 0},
                                          DataDirection::In, 63504)});
    forms.push_back({"D4 12 (5)", Command({0xD4, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 0, 20, 0, 0},
                                          DataDirection::In, 63504)});
    for (Form& f : forms) {
        ASSERT_EQ(f.cmd.run(*pt), scsi_status::kDone) << f.name;
        EXPECT_TRUE(starts(f.cmd, sectors(l, 20))) << f.name;
    }

    // Before the block length is changed, READ(10) of an audio sector is an illegal request with
    // ASC 64h.
    Command before({0x28, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 20, 0}, DataDirection::In, 63504);
    ASSERT_EQ(before.run(*pt), scsi_status::kError);
    EXPECT_EQ(before.senseKey(), sense_key::kIllegalRequest);
    EXPECT_EQ(before.asc(), 0x64);

    // MODE SELECT(6) with the PF bit set in byte 1 and a 20-byte list; this is the 2352-byte mode
    // select the comment above names.
    Command select({0x15, 0x10, 0, 0, 20, 0}, DataDirection::Out, 20);
    const std::uint8_t philips[20] = {0,    0,    0,    8, 0, 0, 0, 0, 0, 0,
                                      0x09, 0x30, 0x23, 6, 0, 0, 0, 0, 0, 0x80};
    std::memcpy(select.data.data(), philips, 20);
    ASSERT_EQ(select.run(*pt), scsi_status::kDone);
    Command read10({0x28, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 20, 0}, DataDirection::In, 63504);
    ASSERT_EQ(read10.run(*pt), scsi_status::kDone);
    EXPECT_TRUE(starts(read10, sectors(l, 20)));
    Command read10Long({0x28, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 20, 0, 0, 0}, DataDirection::In,
                       63504);  // family 2 sends it with length 12
    // The 10-byte READ(10) declared as 12 bytes long must also succeed.
    ASSERT_EQ(read10Long.run(*pt), scsi_status::kDone);

    // A 12-byte list without the PF bit restores the earlier block length, and READ(10) of audio
    // fails again afterwards.
    Command restore({0x15, 0, 0, 0, 12, 0}, DataDirection::Out, 12);
    const std::uint8_t back[12] = {0, 0, 0, 8, 0x83, 0, 0, 0, 0, 0, 0x08, 0};
    std::memcpy(restore.data.data(), back, 12);
    ASSERT_EQ(restore.run(*pt), scsi_status::kDone);
    Command after({0x28, 0, b3(l), b2(l), b1(l), b0(l), 0, 0, 20, 0}, DataDirection::In, 63504);
    EXPECT_EQ(after.run(*pt), scsi_status::kError);
}

TEST_F(VirtualDriveTest, ModeSelectListsOfEveryFamilyAreAccepted) {
    // One parameter list for each family number given in the trailing comments; every one of them
    // must be accepted.
    const std::vector<std::vector<std::uint8_t>> lists = {
        {0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0, 0x09, 0x30},                          // 2
        {0, 0, 0, 0, 0x20, 2, 1, 0},                                            // 5
        {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30, 1, 6, 0x20, 7, 0, 0, 0, 0},  // 6
        {0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0, 0x09, 0x30, 0x20, 1, 11},             // 7
        {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x31, 2, 3, 0},                 // 8
    };
    for (const auto& list : lists) {
        // The CDB's parameter list length is always the list size, but the 8-byte list is sent in
        // a 12-byte buffer.
        Command c({0x15, 0, 0, 0, static_cast<std::uint8_t>(list.size()), 0}, DataDirection::Out,
                  list.size() == 8 ? 12 : static_cast<std::uint32_t>(list.size()));
        std::copy(list.begin(), list.end(), c.data.begin());
        // Sent and polled directly instead of through run, with event notification off.
        c.request.eventNotify = false;
        pt->send(c.request);
        EXPECT_EQ(pt->poll(c.request), scsi_status::kDone) << list.size();
    }
    // A block length the drive does not support is an illegal request.
    Command bad({0x15, 0, 0, 0, 12, 0}, DataDirection::Out, 12);
    const std::uint8_t odd[12] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x02, 0x00};  // 512 bytes
    std::memcpy(bad.data.data(), odd, 12);
    EXPECT_EQ(bad.run(*pt), scsi_status::kError);
    EXPECT_EQ(bad.senseKey(), sense_key::kIllegalRequest);
}

TEST_F(VirtualDriveTest, SetCdSpeedShowsInTheCapabilitiesPage) {
    // Sets the read speed in bytes 2 and 3 of SET CD SPEED (write speed FFFFh), reads page 2Ah
    // back and returns page bytes 14 and 15. The page starts at byte 12 in the MODE SENSE(6)
    // answer (4-byte header plus an 8-byte block descriptor) and at byte 8 in the MODE SENSE(10)
    // answer.
    auto speedAfter = [&](int kbps, bool six) {
        Command set({0xBB, 0, b1(kbps), b0(kbps), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(set.run(*pt), scsi_status::kDone);
        Command sense =
            six ? Command({0x1A, 0, 0x2A, 0, 0x20, 0}, DataDirection::In, 32)
                : Command({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x1C, 0}, DataDirection::In, 28);
        EXPECT_EQ(sense.run(*pt), scsi_status::kDone);
        const std::size_t page = six ? 12 : 8;
        EXPECT_EQ(sense.data[page], 0x2A);
        return sense.data[page + 14] << 8 | sense.data[page + 15];
    };
    // Requests are rounded to a supported speed. 16 * 176400 / 1000 = 2822 stays 2822, 3 * 176400
    // / 1000 = 529 drops to 353, and FFFFh asks for the maximum.
    EXPECT_EQ(speedAfter(16 * 176400 / 1000, false), 2822);
    EXPECT_EQ(speedAfter(176, false), 176);
    EXPECT_EQ(speedAfter(3 * 176400 / 1000, false), 353);  // no 3x: the next lower speed
    EXPECT_EQ(speedAfter(0xFFFF, true), VirtualDrive::kMaxSpeedKBps);
    // The program reads the current speed of the 10-byte form at bytes 22 and 23.
    Command sense({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x1C, 0}, DataDirection::In, 28);
    // The 10-byte MODE SENSE is sent with its CDB length set to 12. Page offset 8 plus 14 gives
    // bytes 22 and 23.
    sense.cdbLength(12);
    ASSERT_EQ(sense.run(*pt), scsi_status::kDone);
    EXPECT_EQ(sense.data[22] << 8 | sense.data[23], VirtualDrive::kMaxSpeedKBps);
    // MODE SENSE(6) of page 0 with allocation 12 and a 15-byte buffer. Exactly 12 bytes come back,
    // and header byte 3 announces an 8-byte block descriptor.
    Command family2({0x1A, 0, 0, 0, 0x0C, 0}, DataDirection::In, 15);
    ASSERT_EQ(family2.run(*pt), scsi_status::kDone);
    EXPECT_EQ(family2.request.transferred, 12u);
    EXPECT_EQ(family2.data[3], 8);
    // The page tells that the door locks, and whether it is locked now.
    for (const std::uint8_t prevent : {1, 0}) {
        Command lock({0x1E, 0, 0, 0, prevent, 0});
        ASSERT_EQ(lock.run(*pt), scsi_status::kDone);
        ASSERT_EQ(sense.run(*pt), scsi_status::kDone);
        EXPECT_EQ(sense.data[8 + 6] & 0x03, prevent ? 0x03 : 0x01);
    }
}

TEST_F(VirtualDriveTest, SubChannelPositionAdvancesWhilePlaying) {
    const std::int32_t start = demoDisc()->tracks()[1].start;
    // READ SUB-CHANNEL for Q data in current-position format. Byte 1 is the audio status and bytes
    // 9 to 11 are the low 24 bits of the absolute address.
    auto position = [&](std::uint8_t* status = nullptr) {
        Command q({0x42, 0, 0x40, 1, 0, 0, 0, 0, 0x10, 0}, DataDirection::In, 16);
        EXPECT_EQ(q.run(*pt), scsi_status::kDone);
        if (status) {
            *status = q.data[1];
        }
        return q.data[9] << 16 | q.data[10] << 8 | q.data[11];
    };
    // PLAY AUDIO(12) of 750 sectors, which is ten seconds at 75 sectors per second.
    Command play(
        {0xA5, 0, b3(start), b2(start), b1(start), b0(start), 0, 0, b1(750), b0(750), 0, 0});
    ASSERT_EQ(play.run(*pt), scsi_status::kDone);
    std::uint8_t status = 0;
    EXPECT_EQ(position(&status), start);
    // Audio status 11h means playing.
    EXPECT_EQ(status, 0x11);
    // Two seconds of fake time advance the position by 150 sectors.
    clock.advance(2000);
    EXPECT_EQ(position(), start + 150);

    // PAUSE/RESUME with the resume bit clear pauses. Three seconds later the position has not
    // moved and the status is 12h, paused.
    Command pause({0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(pause.run(*pt), scsi_status::kDone);
    clock.advance(3000);
    EXPECT_EQ(position(&status), start + 150);
    EXPECT_EQ(status, 0x12);
    Command resume({0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    ASSERT_EQ(resume.run(*pt), scsi_status::kDone);
    // One more second after resuming adds 75 sectors: 150 + 75 = 225.
    clock.advance(1000);
    EXPECT_EQ(position(), start + 225);
    // Sixty seconds run past the end of the range, so the position stops at start + 750 and the
    // status is 13h, completed.
    clock.advance(60000);
    EXPECT_EQ(position(&status), start + 750);
    EXPECT_EQ(status, 0x13);
    position(&status);
    EXPECT_EQ(status, 0x15);  // completion is reported once

    // In the gap before track 3 the Q channel names track 3, index 0.
    const ImageTrack& t3 = demoDisc()->tracks()[2];
    // Ten sectors before track 3, inside its pregap. Bytes 6 and 7 of the answer are the track
    // number and the index.
    const std::int32_t inGap = t3.start - 10;
    Command gap({0xA5, 0, b3(inGap), b2(inGap), b1(inGap), b0(inGap), 0, 0, 0, 100, 0, 0});
    ASSERT_EQ(gap.run(*pt), scsi_status::kDone);
    Command q({0x42, 0, 0x40, 1, 0, 0, 0, 0, 0x10, 0}, DataDirection::In, 16);
    ASSERT_EQ(q.run(*pt), scsi_status::kDone);
    EXPECT_EQ(q.data[6], 3);
    EXPECT_EQ(q.data[7], 0);
}

TEST_F(VirtualDriveTest, TrayAndMissingDiscAnswerNotReady) {
    // TEST UNIT READY passes while the disc is loaded.
    Command tur({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(tur.run(*pt), scsi_status::kDone);
    // START STOP UNIT with byte 4 = 2 ejects the tray, and 3 loads it.
    Command eject({0x1B, 0, 0, 0, 2, 0});
    ASSERT_EQ(eject.run(*pt), scsi_status::kDone);
    EXPECT_TRUE(drive->trayOpen());
    Command toc({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    // With the tray open, READ TOC fails NOT READY with ASC 3Ah, ASCQ 02h. The no-disc fault below
    // gives ASCQ 01h with the tray closed.
    ASSERT_EQ(toc.run(*pt), scsi_status::kError);
    EXPECT_EQ(toc.senseKey(), sense_key::kNotReady);
    EXPECT_EQ(toc.asc(), 0x3A);
    EXPECT_EQ(toc.ascq(), 0x02);
    Command load({0x1B, 0, 0, 0, 3, 0});
    ASSERT_EQ(load.run(*pt), scsi_status::kDone);
    Command again({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(again.run(*pt), scsi_status::kDone);

    VirtualFaults nodisc;
    nodisc.noDisc = true;
    start(nodisc);
    Command read = readCd(0, 1);
    ASSERT_EQ(read.run(*pt), scsi_status::kError);
    EXPECT_EQ(read.senseKey(), sense_key::kNotReady);
    EXPECT_EQ(read.ascq(), 0x01);
    Command inq({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    EXPECT_EQ(inq.run(*pt), scsi_status::kDone);  // INQUIRY needs no disc

    VirtualFaults open;
    open.trayOpen = true;
    // When the tray is open from the start, even TEST UNIT READY fails with ASCQ 02h.
    start(open);
    Command closed({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(closed.run(*pt), scsi_status::kError);
    EXPECT_EQ(closed.ascq(), 0x02);
}

TEST_F(VirtualDriveTest, DiscSwapBetweenCommands) {
    Command first({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(first.run(*pt), scsi_status::kDone);
    auto other = std::make_shared<DiscImage>();
    // A one-track disc numbered 7 that ends at sector 1000, inserted with no tray command. The
    // next READ TOC reports 7 as both first and last track.
    other->addTrack(ImageTrack{7, false, 0, 0, "", ""});
    other->setLeadOut(1000);
    drive->insertDisc(other);
    Command second({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(second.run(*pt), scsi_status::kDone);
    EXPECT_EQ(second.data[2], 7);
    EXPECT_EQ(second.data[3], 7);
    // After removeDisc the same command is an error.
    drive->removeDisc();
    Command none({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    EXPECT_EQ(none.run(*pt), scsi_status::kError);
}

TEST_F(VirtualDriveTest, UnitAttentionAndBecomingReadyAfterStartAndATrayClose) {
    VirtualFaults faults;
    faults.unitAttention = true;
    faults.becomingReadyMs = 2000;
    start(faults);
    // Runs TEST UNIT READY and returns "ready", or else sense key/ASC/ASCQ in decimal. That is why
    // 29h prints as 41, 28h as 40 and 3Ah as 58.
    const auto answer = [&] {
        Command tur({0, 0, 0, 0, 0, 0});
        tur.run(*pt);
        return tur.request.status == scsi_status::kDone
                   ? std::string("ready")
                   : std::to_string(tur.senseKey()) + "/" + std::to_string(tur.asc()) + "/" +
                         std::to_string(tur.ascq());
    };
    Command inq({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    EXPECT_EQ(inq.run(*pt), scsi_status::kDone);  // INQUIRY leaves the attention pending
    EXPECT_EQ(answer(), "6/41/0");                // power on or reset (29h)
    // After the attention the drive answers NOT READY with ASC 04h ASCQ 01h until becomingReadyMs
    // of fake time has passed.
    EXPECT_EQ(answer(), "2/4/1");
    clock.advance(2000);
    EXPECT_EQ(answer(), "ready");

    Command eject({0x1B, 0, 0, 0, 2, 0});
    ASSERT_EQ(eject.run(*pt), scsi_status::kDone);
    EXPECT_EQ(answer(), "2/58/2");  // tray open: no disc at once, never becoming ready
    Command load({0x1B, 0, 0, 0, 3, 0});
    ASSERT_EQ(load.run(*pt), scsi_status::kDone);
    EXPECT_EQ(answer(), "6/40/0");  // medium may have changed (28h)
    EXPECT_EQ(answer(), "2/4/1");
    clock.advance(2000);
    EXPECT_EQ(answer(), "ready");

    // Inserting a disc sets a unit attention. Byte 2 of the fixed-format sense data holds its
    // sense key.
    drive->insertDisc(demoDisc());
    Command sense({0x03, 0, 0, 0, 18, 0}, DataDirection::In, 18);
    ASSERT_EQ(sense.run(*pt), scsi_status::kDone);  // REQUEST SENSE reports and clears it
    EXPECT_EQ(sense.data[2], sense_key::kUnitAttention);
    EXPECT_EQ(answer(), "ready");
}

TEST_F(VirtualDriveTest, AResetAfterNReadsForgetsBlockLengthAndSpeed) {
    VirtualFaults faults;
    faults.resetAfterReads = 2;
    start(faults);
    // This MODE SELECT lets READ(10) read audio, and the SET CD SPEED below lowers the speed to
    // 176 kB/s. The reset drops both.
    Command select({0x15, 0, 0, 0, 12, 0}, DataDirection::Out, 12);
    const std::uint8_t list[12] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
    std::memcpy(select.data.data(), list, 12);
    ASSERT_EQ(select.run(*pt), scsi_status::kDone);
    Command slow({0xBB, 0, 0, 176, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(slow.run(*pt), scsi_status::kDone);
    // READ(10) of one block at LBA 03E8h = 1000, into 2352 bytes.
    const auto read10 = [] {
        return Command({0x28, 0, 0, 0, 0x03, 0xE8, 0, 0, 1, 0}, DataDirection::In, 2352);
    };
    for (int i = 0; i < 2; ++i) {
        Command read = read10();
        ASSERT_EQ(read.run(*pt), scsi_status::kDone);
        EXPECT_TRUE(starts(read, sectors(1000, 1)));
    }
    // By the time the second read returns, the reset has already put the speed back at its
    // maximum. The pending unit attention with ASC 29h is reported on the next command.
    EXPECT_EQ(drive->readSpeedKBps(), VirtualDrive::kMaxSpeedKBps);
    Command after = read10();
    ASSERT_EQ(after.run(*pt), scsi_status::kError);
    EXPECT_EQ(after.senseKey(), sense_key::kUnitAttention);
    EXPECT_EQ(after.asc(), 0x29);
    Command again = read10();  // 2048-byte blocks again: audio sectors cannot be read so
    EXPECT_EQ(again.run(*pt), scsi_status::kError);
    EXPECT_EQ(again.senseKey(), sense_key::kIllegalRequest);
}

TEST_F(VirtualDriveTest, UnknownCommandsAndBadRangesAreIllegalRequests) {
    // Opcode F1h is not recognized, giving ASC 20h.
    Command unknown({0xF1, 0, 0, 0, 0, 0});
    ASSERT_EQ(unknown.run(*pt), scsi_status::kError);
    EXPECT_EQ(unknown.senseKey(), sense_key::kIllegalRequest);
    EXPECT_EQ(unknown.asc(), 0x20);
    // Ten sectors starting five before the lead-out run past the disc, giving ASC 21h.
    const std::int32_t past = demoDisc()->leadOut() - 5;
    Command beyond = readCd(past, 10);
    ASSERT_EQ(beyond.run(*pt), scsi_status::kError);
    EXPECT_EQ(beyond.asc(), 0x21);
    Command sense({0x03, 0, 0, 0, 18, 0}, DataDirection::In, 18);
    ASSERT_EQ(sense.run(*pt), scsi_status::kDone);
    EXPECT_EQ(sense.data[12], 0x21);  // REQUEST SENSE returns the last command's sense
}

// --- faults ---

TEST_F(VirtualDriveTest, JitterStaysInBoundsAndRepeatsBySeed) {
    // For one seed, makes 40 reads of four sectors at 1200 and matches each against the image
    // shifted by -5 to 5 units. The value 99 marks a read that matched no shift.
    auto shifts = [&](std::uint32_t seed) {
        VirtualFaults f;
        f.jitterFrames = 5;
        f.seed = seed;
        start(f);
        std::vector<int> found;
        for (int i = 0; i < 40; ++i) {
            Command c = readCd(1200, 4);
            EXPECT_EQ(c.run(*pt), scsi_status::kDone);
            int shift = 99;
            for (int s = -5; s <= 5 && shift == 99; ++s) {
                if (starts(c, sectors(1200, 4, s))) {
                    shift = s;
                }
            }
            EXPECT_NE(shift, 99) << "read " << i << " moved outside the bounds";
            found.push_back(shift);
        }
        return found;
    };
    // The same seed repeats the same sequence of shifts, and another seed gives a different one.
    // The shifts must also spread over more than five values and either reach an end of the range
    // or cover more than eight values.
    const std::vector<int> a = shifts(11);
    EXPECT_EQ(a, shifts(11));
    EXPECT_NE(a, shifts(12));
    const std::set<int> distinct(a.begin(), a.end());
    EXPECT_GT(distinct.size(), 5u);
    EXPECT_TRUE(distinct.count(-5) || distinct.count(5) || distinct.size() > 8);
}

TEST_F(VirtualDriveTest, SwapTurnsEverySample) {
    VirtualFaults f;
    f.swapBytes = true;
    start(f);
    Command c = readCd(3000, 2);
    ASSERT_EQ(c.run(*pt), scsi_status::kDone);
    const auto plain = sectors(3000, 2);
    // Each pair of bytes comes back in reverse order, one 16-bit sample at a time.
    for (std::size_t i = 0; i < plain.size(); i += 2) {
        ASSERT_EQ(c.data[i], plain[i + 1]);
        ASSERT_EQ(c.data[i + 1], plain[i]);
    }
}

// A drive with a read offset delivers every sample that many samples late (+) or early
// (-): at the start of the disc the lead-in it reads is silence.
TEST_F(VirtualDriveTest, ReadOffsetDisplacesTheAudio) {
    // A positive offset delivers the image from offset units earlier, so the expected bytes are
    // shifted by -offset. An offset of 667 starts 2668 bytes before sector 1200.
    for (const int offset : {667, -1164}) {
        VirtualFaults f;
        f.readOffset = offset;
        start(f);
        Command c = readCd(1200, 4);
        ASSERT_EQ(c.run(*pt), scsi_status::kDone);
        EXPECT_TRUE(starts(c, sectors(1200, 4, -offset))) << offset;
    }
    // The drive left by the loop has offset -1164, so sector 0 arrives as the image 1164 units
    // (4656 bytes) further on.
    Command first = readCd(0, 2);
    ASSERT_EQ(first.run(*pt), scsi_status::kDone);
    EXPECT_TRUE(starts(first, sectors(0, 2, 1164)));
}

// A drive with C2 pointers says so on its capabilities page and, when READ CD asks for
// them, sends 294 bytes behind each sector, a bit set for every damaged byte; without
// them the damage arrives unmarked. A drive without C2 pointers refuses the request.
TEST_F(VirtualDriveTest, C2PointersFlagTheDamagedBytes) {
    // READ CD with expected type CD-DA in byte 1 and F2h in byte 9 asks for all fields plus the
    // 294-byte C2 error block. That makes 2352 + 294 = 2646 bytes per sector.
    const auto readWithC2 = [](std::int32_t lba, std::uint8_t n) {
        Command c({0xBE, 0x04, test::b3(lba), test::b2(lba), test::b1(lba), test::b0(lba), 0, 0, n,
                   0xF2, 0, 0},
                  DataDirection::In, 26 * 2646);
        c.cdbLength(12);
        return c;
    };
    // Bit 4 of byte 5 of page 2Ah means C2 pointers are supported. The MODE SENSE(10) below sets
    // DBD, so the page starts at offset 8.
    const auto c2Bit = [](std::uint8_t page5) { return (page5 & 0x10) != 0; };
    const auto capabilities = [&] {
        Command sense({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x40, 0}, DataDirection::In, 0x40);
        EXPECT_EQ(sense.run(*pt), scsi_status::kDone);
        return sense.data[8 + 5];
    };
    EXPECT_FALSE(c2Bit(capabilities()));
    Command refused = readWithC2(1200, 2);
    EXPECT_EQ(refused.run(*pt), scsi_status::kError);
    EXPECT_EQ(refused.senseKey(), sense_key::kIllegalRequest);

    VirtualFaults f;
    std::string error;
    // c2=1201-1201/2 damages sector 1201 on its first two reads; the third read of it is clean.
    ASSERT_TRUE(parseVirtualFaults("c2=1201-1201/2", f, error)) << error;
    start(f);
    EXPECT_TRUE(c2Bit(capabilities()));
    const auto clean = sectors(1200, 3);
    for (int read = 0; read < 3; ++read) {
        Command c = readWithC2(1200, 3);
        ASSERT_EQ(c.run(*pt), scsi_status::kDone);
        ASSERT_EQ(c.request.transferred, 3u * 2646);
        // Sector index 1 of each read is sector 1201.
        const bool damaged = read < 2;
        for (std::size_t s = 0; s < 3; ++s) {
            const std::uint8_t* audio = c.data.data() + s * 2646;
            const std::uint8_t* pointers = audio + 2352;
            const bool hit = damaged && s == 1;
            for (std::size_t k = 0; k < 2352; ++k) {
                const bool wrong = audio[k] != clean[s * 2352 + k];
                // Bit 0x80 >> (k % 8) of pointer byte k / 8 marks audio byte k. For example, byte
                // 10 is bit 20h of pointer byte 1.
                const bool flagged = (pointers[k / 8] & (0x80 >> (k % 8))) != 0;
                ASSERT_EQ(wrong, flagged) << "read " << read << " sector " << s << " byte " << k;
                ASSERT_TRUE(!wrong || hit);
            }
            EXPECT_EQ(std::any_of(pointers, pointers + 294, [](std::uint8_t b) { return b != 0; }),
                      hit);
        }
    }
    // A fresh drive starts the damage count over. A plain READ CD of 1201 then returns damaged
    // bytes with nothing to mark them.
    start(f);
    Command plain = readCd(1201, 1);
    ASSERT_EQ(plain.run(*pt), scsi_status::kDone);
    EXPECT_FALSE(starts(plain, sectors(1201, 1)));
}

TEST_F(VirtualDriveTest, ErrorsPersistOrPassAfterK) {
    VirtualFaults f;
    std::string error;
    // error=100-110 fails on every read, while error=500-500/2 fails on the first two reads that
    // touch 500 and passes after that.
    ASSERT_TRUE(parseVirtualFaults("error=100-110,error=500-500/2", f, error));
    start(f);
    for (int i = 0; i < 3; ++i) {
        Command c = readCd(95, 6);  // touches 100
        ASSERT_EQ(c.run(*pt), scsi_status::kError);
        EXPECT_EQ(c.senseKey(), sense_key::kMediumError);
        EXPECT_EQ(c.asc(), 0x11);
    }
    // Sectors 111 to 120 lie just past the range and read cleanly.
    Command clear = readCd(111, 10);
    EXPECT_EQ(clear.run(*pt), scsi_status::kDone);
    std::vector<std::uint8_t> results;
    for (int i = 0; i < 4; ++i) {
        // Sectors 490 to 509 include 500, so the results are two errors and then two successes.
        Command c = readCd(490, 20);
        results.push_back(c.run(*pt));
    }
    EXPECT_EQ(results, (std::vector<std::uint8_t>{scsi_status::kError, scsi_status::kError,
                                                  scsi_status::kDone, scsi_status::kDone}));
}

TEST_F(VirtualDriveTest, ShortTransfersStopBeforeTheSector) {
    VirtualFaults f;
    // Reads that reach sector 1010 end early. A read of 1000 to 1025 delivers the 10 sectors
    // before it, and a read starting at 1010 delivers 4 of its 5.
    f.shortSectors = {1010};
    start(f);
    Command c = readCd(1000, 26);
    ASSERT_EQ(c.run(*pt), scsi_status::kDone);
    EXPECT_EQ(c.request.transferred, 10u * kImageSectorBytes);
    Command atStart = readCd(1010, 5);
    ASSERT_EQ(atStart.run(*pt), scsi_status::kDone);
    EXPECT_EQ(atStart.request.transferred, 4u * kImageSectorBytes);
    // A read away from 1010 is delivered whole.
    Command elsewhere = readCd(2000, 5);
    ASSERT_EQ(elsewhere.run(*pt), scsi_status::kDone);
    EXPECT_EQ(elsewhere.request.transferred, 5u * kImageSectorBytes);
}

}  // namespace
}  // namespace ps
