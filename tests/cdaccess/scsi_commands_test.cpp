/*
 * Checks the exact command blocks, data directions, lengths, event flags and timeouts that the
 * drive and transport layer send, using a rig that records every request instead of reaching
 * hardware. Each test makes calls on `rig.drive` or `rig.transport` and then compares
 * `rig.target.sent` in order against expected blocks. Where a command's reply matters, as with
 * capability speeds, head position or a rejected select, `rig.target.answer` is replaced with a
 * scripted reply built from the recorded command. Per-family behaviour is selected by the drive
 * type passed to the rig or set through `selectDriveType`.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_commands.h"
#include "support/scsi_rig.h"

namespace ps {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScsiRig;

// One recorded command as the test expects it; `block` is compared against the bytes up to the
// command's own declared length, and `lengthField` is that declared length.
struct Expected {
    const char* what;
    Bytes block;  // up to the declared length
    int lengthField;
    DataDirection direction;
    std::uint32_t dataLength;
    bool event;
    int timeoutMs;
};

// Besides the listed fields, also requires every byte of the fixed-size `cdb` past `cdbLength` to
// be zero, so a command that writes beyond its declared length fails even when its first bytes
// match.
void expectSent(const test::RecordedCommand& sent, const Expected& want) {
    SCOPED_TRACE(want.what);
    EXPECT_EQ(sent.block(), want.block);
    EXPECT_EQ(sent.cdbLength, want.lengthField);
    EXPECT_EQ(sent.direction, want.direction);
    EXPECT_EQ(sent.length, want.dataLength);
    EXPECT_EQ(sent.eventNotify, want.event);
    EXPECT_EQ(sent.timeoutMs, want.timeoutMs);
    for (std::size_t i = sent.cdbLength; i < sent.cdb.size(); ++i) {
        EXPECT_EQ(sent.cdb[i], 0) << "byte " << i << " behind the command";
    }
    // Every command in these tests goes to the rig's one drive at target {0, 1, 0}.
    EXPECT_EQ(sent.target, (ScsiTarget{0, 1, 0}));
}

// Eleven calls produce fourteen commands: `eject` sends an allow-removal command before the eject,
// and each `readCapabilitySpeeds` follows its MODE SENSE with GET PERFORMANCE because the rig's
// default reply carries no capabilities page.
TEST(ScsiCommands, SingleCommandsGoOutByteForByte) {
    ScsiRig rig;
    DiscTable table;
    rig.drive.readToc(table, {});
    rig.drive.headPosition();
    // Both arguments are laid out big-endian, the start in bytes 2 to 5 and the count in bytes 6
    // to 9, as the first PLAY AUDIO(12) entry below shows.
    rig.drive.play(0x00012345, 0x0000ABCD);
    // A negative count is sent as zero, while the start of 10 still appears in byte 5.
    rig.drive.play(10, -5);
    rig.drive.pause();
    rig.drive.resume();
    rig.drive.eject();
    rig.drive.load();
    // In the expected order this call produces the REZERO UNIT entry.
    rig.transport.reportAspiError(4);
    int current = 0, maximum = 0;
    rig.drive.readCapabilitySpeeds(current, maximum);
    // After the switch to this type the same capability query goes out as MODE SENSE(6), still
    // inside a 12-byte block.
    rig.transport.selectDriveType(drive_type::kPlextor);
    rig.drive.readCapabilitySpeeds(current, maximum);

    using D = DataDirection;
    const std::vector<Expected> expected = {
        {"READ TOC", {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 10, D::In, 804, true, 6000},
        {"READ SUB-CHANNEL", {0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 0x10, 0}, 10, D::In, 16, true, 3000},
        {"PLAY AUDIO(12)",
         {0xA5, 0, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0xAB, 0xCD, 0, 0},
         12,
         D::None,
         0,
         true,
         3000},
        {"PLAY AUDIO(12), negative count",
         {0xA5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
         12,
         D::None,
         0,
         true,
         3000},
        {"PAUSE", {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, D::None, 16, true, 3000},
        {"RESUME", {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 10, D::None, 16, true, 3000},
        {"allow medium removal", {0x1E, 0, 0, 0, 0, 0}, 6, D::None, 0, true, 3000},
        {"eject", {0x1B, 0, 0, 0, 0x02, 0}, 6, D::None, 0, true, 15000},
        {"load", {0x1B, 0, 0, 0, 0x03, 0}, 6, D::None, 0, true, 15000},
        {"REZERO UNIT", {0x01, 0, 0, 0, 0, 0}, 6, D::None, 0, true, 3000},
        {"MODE SENSE(10) capabilities, no block descriptors",
         {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x40, 0, 0, 0},
         12,
         D::In,
         64,
         true,
         3000},
        {"GET PERFORMANCE, where the page told nothing",
         {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
         12,
         D::In,
         24,
         true,
         3000},
        {"MODE SENSE(6) capabilities, no block descriptors",
         {0x1A, 0x08, 0x2A, 0, 0x40, 0, 0, 0, 0, 0, 0, 0},
         12,
         D::In,
         64,
         true,
         3000},
        {"GET PERFORMANCE, where the page told nothing",
         {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
         12,
         D::In,
         24,
         true,
         3000},
    };
    // Asserted first so that indexing `sent` in the loop cannot run past what was recorded.
    ASSERT_EQ(rig.target.sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expectSent(rig.target.sent[i], expected[i]);
    }
}

// `discoverDrives` sends one 36-byte INQUIRY; `applySpeed` at index 16 sends three SET CD SPEED
// requests whose bytes 2 and 3 hold 0x0B06, 0x0B07 and 0x0B08, which are 2822, 2823 and 2824.
TEST(ScsiCommands, InquiryAndSpeedBlocks) {
    ScsiRig rig;
    rig.transport.discoverDrives();
    rig.drive.applySpeed(allAtapiSpeeds(), 16);  // 16x: 2822, 2823, 2824 kB/s
    using D = DataDirection;
    const std::vector<Expected> expected = {
        {"INQUIRY", {0x12, 0, 0, 0, 0x24, 0}, 6, D::In, 36, true, 3000},
        {"SET CD SPEED",
         {0xBB, 0, 0x0B, 0x06, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         12,
         D::None,
         0,
         true,
         3000},
        {"SET CD SPEED + 1",
         {0xBB, 0, 0x0B, 0x07, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         12,
         D::None,
         0,
         true,
         3000},
        {"SET CD SPEED + 2",
         {0xBB, 0, 0x0B, 0x08, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         12,
         D::None,
         0,
         true,
         3000},
    };
    ASSERT_EQ(rig.target.sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expectSent(rig.target.sent[i], expected[i]);
    }
}

// Each family uses its own opcode and layout for the same read: the address always sits big-endian
// in bytes 2 to 5, while the count of 0x1A falls in byte 8 or byte 9 and the block is 10 or 12
// bytes long.
TEST(ScsiCommands, AudioReadOfEveryFamily) {
    struct Case {
        int family;
        Bytes block;
        int lengthField;
    };
    // Sector 0x00012345, 26 sectors (0x1A).
    const std::vector<Case> cases = {
        {1, {0xBE, 0x04, 0x00, 0x01, 0x23, 0x45, 0, 0, 0x1A, 0xF0, 0, 0}, 12},
        {2, {0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0x1A, 0, 0, 0}, 12},
        {3, {0xD8, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0x1A, 0, 0}, 12},
        {4, {0xD4, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0x1A, 0}, 10},
        {5, {0xD4, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0x1A, 0, 0}, 12},
        {6, {0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0x1A, 0}, 10},
        {7, {0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0x1A, 0}, 10},
        {8, {0xD8, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0x1A, 0, 0}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        ScsiRig rig;
        AspiReadRing ring;
        // The request and its buffer come from the same ring slot, 3, so that `prepare` is tied to
        // the buffer that belongs to that slot.
        ScsiRequest& request = ring.requests[3];
        rig.transport.prepare(request, audioReadCommand(c.family, 0x00012345, 26), ring.buffer(3));
        rig.target.send(request);
        ASSERT_EQ(rig.target.sent.size(), 1u);
        const auto& sent = rig.target.sent[0];
        EXPECT_EQ(sent.block(), c.block);
        EXPECT_EQ(sent.cdbLength, c.lengthField);
        EXPECT_EQ(sent.direction, DataDirection::In);
        EXPECT_EQ(sent.length, 26u * 2352);  // exactly what is asked for
        EXPECT_EQ(sent.timeoutMs, 5000);
        // Only bytes past each family's block are checked here, because the block itself was
        // compared just above.
        for (std::size_t i = 0; i < 16; ++i) {
            if (i >= c.block.size()) {
                EXPECT_EQ(sent.cdb[i], 0);
            }
        }
    }
    // Counts stay within one 26-sector read, and the length follows the count.
    EXPECT_EQ(audioReadCommand(1, 0, 40).cdb[8], kSectorsPerRead);
    EXPECT_EQ(audioReadCommand(1, 0, 40).dataLength, 26u * 2352);
    EXPECT_EQ(audioReadCommand(3, 0, -3).cdb[9], 0);
    EXPECT_EQ(audioReadCommand(3, 0, -3).dataLength, 0u);
    EXPECT_EQ(audioReadCommand(7, 0, 5).dataLength, 5u * 2352);
}

// `blocks[i]` and `parameters[i]` describe the i-th MODE SELECT sent, so the two vectors must have
// the same length.
struct ModeSelectCase {
    const char* what;
    int typeIndex;
    int speedIndex;
    std::vector<Bytes> blocks;      // MODE SELECT command bytes, in order
    std::vector<Bytes> parameters;  // what each carried
};

// The fourth command byte is the parameter list length and matches the bytes carried: 4 + 8 = 12
// for the old Toshiba, 8 for Panasonic, 4 + 8 + 8 = 20 for Philips, 4 + 8 + 3 = 15 for the new
// Toshiba and 4 + 8 + 4 = 16 for Plextor.
TEST(ScsiCommands, ReadModeSelectsPerFamilyAndSpeed) {
    const Bytes header8 = {0x00, 0x00, 0x00, 0x08};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    const Bytes audioBlock = {0, 0, 0, 0, 0, 0x00, 0x09, 0x30};
    const Bytes toshibaBlock = {0x82, 0, 0, 0, 0, 0x00, 0x09, 0x30};
    const std::vector<ModeSelectCase> cases = {
        {"ATAPI", drive_type::kAtapi, 2, {}, {}},
        {"SONY", drive_type::kSony, 1, {}, {}},
        {"NEC", drive_type::kNec, 1, {}, {}},
        {"PLEXTOR default", drive_type::kPlextor, 0, {}, {}},
        {"TOSHIBA (old)",
         drive_type::kToshibaOld,
         0,
         {{0x15, 0x00, 0, 0, 12, 0}},
         {cat({header8, toshibaBlock})}},
        {"PANASONIC default",
         drive_type::kPanasonic,
         0,
         {{0x15, 0x10, 0, 0, 8, 0}},
         {{0, 0, 0, 0, 0, 0, 0, 0}}},  // the 8 bytes the list length gives, no more
        {"PANASONIC speed 1",
         drive_type::kPanasonic,
         1,
         {{0x15, 0x10, 0, 0, 8, 0}},
         {{0, 0, 0, 0, 0x20, 0x02, 0x01, 0x00}}},
        {"PANASONIC speed 2",
         drive_type::kPanasonic,
         2,
         {{0x15, 0x10, 0, 0, 8, 0}},
         {{0, 0, 0, 0, 0x20, 0x02, 0x18, 0x00}}},
        {"PANASONIC speed 3",
         drive_type::kPanasonic,
         3,
         {{0x15, 0x10, 0, 0, 8, 0}},
         {{0, 0, 0, 0, 0, 0, 0, 0}}},  // the 8 bytes the list length gives, no more
        {"PHILIPS speed 3",
         drive_type::kPhilips,
         3,
         {{0x15, 0x10, 0, 0, 20, 0}, {0x15, 0x10, 0, 0, 20, 0}},
         {cat({header8, audioBlock, {0x23, 0x06, 0, 0, 6, 0, 0, 0x80}}),
          cat({header8, audioBlock, {0x01, 0x06, 0x20, 0x07, 0, 0, 0, 0}})}},
        {"PHILIPS speed 5",
         drive_type::kPhilips,
         5,
         {{0x15, 0x10, 0, 0, 20, 0}, {0x15, 0x10, 0, 0, 20, 0}},
         {cat({header8, audioBlock, {0x23, 0x06, 0, 0, 0, 0, 0, 0x80}}),
          cat({header8, audioBlock, {0x01, 0x06, 0x20, 0x07, 0, 0, 0, 0}})}},
        {"TOSHIBA (new) speed 1",
         drive_type::kToshibaNew,
         1,
         {{0x15, 0x10, 0, 0, 15, 0}},
         {cat({header8, toshibaBlock, {0x20, 0x01, 0x10}})}},
        {"TOSHIBA (new) default",
         drive_type::kToshibaNew,
         0,
         {{0x15, 0x10, 0, 0, 15, 0}},
         {cat({header8, toshibaBlock, {0x20, 0x01, 0x11}})}},
        {"PLEXTOR speed 4",
         drive_type::kPlextor,
         4,
         {{0x15, 0x00, 0, 0, 16, 0}},
         {cat({header8, {0, 0, 0, 0, 0, 0x00, 0x08, 0x00}, {0x31, 0x02, 3, 0x00}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScsiRig rig(c.typeIndex);
        rig.drive.prepareReadMode(c.speedIndex);
        // Only MODE SELECT (0x15) commands are compared, so any sense a family sends before its
        // select does not affect these cases.
        const auto selects = rig.target.withOpcode(0x15);
        ASSERT_EQ(selects.size(), c.blocks.size());
        for (std::size_t i = 0; i < selects.size(); ++i) {
            EXPECT_EQ(selects[i].block(), c.blocks[i]);
            EXPECT_EQ(selects[i].cdbLength, 6);
            EXPECT_EQ(selects[i].direction, DataDirection::Out);
            EXPECT_FALSE(selects[i].eventNotify);
            EXPECT_EQ(selects[i].dataOut, c.parameters[i]);
        }
        // The read mode counts as set exactly when at least one select was sent; the four types
        // with no selects leave it unset.
        EXPECT_EQ(rig.drive.readModeSet(), !c.blocks.empty());
    }
}

// For this family a MODE SENSE(6) goes out before the select and, like the select, is sent without
// event notification.
TEST(ScsiCommands, ToshibaOldSensesBeforeItsSelect) {
    ScsiRig rig(drive_type::kToshibaOld);
    rig.drive.prepareReadMode(0);
    ASSERT_EQ(rig.target.sent.size(), 2u);
    EXPECT_EQ(rig.target.sent[0].block(), (Bytes{0x1A, 0, 0, 0, 0x0C, 0}));
    EXPECT_EQ(rig.target.sent[0].length, 15u);
    EXPECT_EQ(rig.target.sent[0].direction, DataDirection::In);
    EXPECT_FALSE(rig.target.sent[0].eventNotify);
    EXPECT_EQ(rig.target.sent[1].opcode(), 0x15);
}

// Restoring depends on `readModeSet`: ATAPI, which sent no select, restores nothing, and a second
// restore after a successful one sends nothing more.
TEST(ScsiCommands, RestoreOnlyAfterTheReadModeWasSet) {
    {
        ScsiRig rig(drive_type::kAtapi);
        rig.drive.prepareReadMode(0);
        rig.drive.restoreReadMode();
        EXPECT_TRUE(rig.target.sent.empty());
    }
    {
        ScsiRig rig(drive_type::kPanasonic);
        rig.drive.prepareReadMode(0);
        rig.target.sent.clear();
        rig.drive.restoreReadMode();
        ASSERT_EQ(rig.target.sent.size(), 1u);
        EXPECT_EQ(rig.target.sent[0].block(), (Bytes{0x15, 0x10, 0, 0, 12, 0}));
        // A single 12-byte select; the same restore for Plextor below differs from this one only
        // in its first page byte and in byte 1 of the command block.
        EXPECT_EQ(rig.target.sent[0].dataOut,
                  (Bytes{0, 0, 0, 8, 0x00, 0, 0, 0, 0, 0x00, 0x08, 0x00}));
        rig.drive.restoreReadMode();
        EXPECT_EQ(rig.target.sent.size(), 1u);
    }
    {
        ScsiRig rig(drive_type::kPlextor);
        rig.drive.prepareReadMode(2);
        rig.target.sent.clear();
        rig.drive.restoreReadMode();
        ASSERT_EQ(rig.target.sent.size(), 1u);
        EXPECT_EQ(rig.target.sent[0].block(), (Bytes{0x15, 0x00, 0, 0, 12, 0}));
        EXPECT_EQ(rig.target.sent[0].dataOut,
                  (Bytes{0, 0, 0, 8, 0x83, 0, 0, 0, 0, 0x00, 0x08, 0x00}));
    }
    {
        // A rejected select leaves nothing to restore.
        ScsiRig rig(drive_type::kToshibaNew);
        // Every command, including the select, is answered with an error status.
        rig.target.answer = [](const test::RecordedCommand&) {
            return test::answerStatus(scsi_status::kError);
        };
        rig.drive.prepareReadMode(0);
        EXPECT_FALSE(rig.drive.readModeSet());
    }
}

// The page is located through the descriptor-length field of the header, so the same page must be
// found whichever header form comes back and whether or not a descriptor precedes it.
TEST(ScsiCommands, CapabilitySpeedsFollowTheModeHeader) {
    // A page with maximum 7056 and current 2822 kB/s, behind a header of either form,
    // with or without the block descriptor a drive may send despite DBD.
    const auto answer = [](bool ten, int descriptors, std::uint8_t pageCode) {
        // A 10-byte header keeps its descriptor length in byte 7, a 6-byte header in byte 3.
        Bytes a(ten ? 8 : 4, 0);
        if (ten) {
            a[7] = static_cast<std::uint8_t>(descriptors);
        } else {
            a[3] = static_cast<std::uint8_t>(descriptors);
        }
        a.resize(a.size() + static_cast<std::size_t>(descriptors), 0);
        Bytes page(20, 0);
        page[0] = pageCode;
        page[1] = 18;
        // 0x1B90 is 7056 and, at bytes 14–15, 0x0B06 is 2822; the parser must take these two pairs
        // and not the 256 in bytes 10–11.
        page[8] = 0x1B;  // 7056
        page[9] = 0x90;
        page[10] = 0x01;  // volume levels, 256: not a speed
        page[14] = 0x0B;  // 2822
        page[15] = 0x06;
        a.insert(a.end(), page.begin(), page.end());
        // Cutting the answer to 64 bytes drops the page when the descriptors push it too far: 4 +
        // 60 = 64 leaves no room for it.
        a.resize(64, 0);
        return a;
    };
    struct Case {
        const char* what;
        bool ten;
        int descriptors;
        std::uint8_t pageCode;
        bool found;
    };
    const Case cases[] = {
        {"10-byte", true, 0, 0x2A, true},
        {"10-byte with a block descriptor", true, 8, 0x2A, true},
        {"6-byte", false, 0, 0x2A, true},
        {"6-byte with a block descriptor", false, 8, 0x2A, true},
        {"saveable bit in the page code", true, 0, 0xAA, true},
        {"another page", true, 0, 0x01, false},
        {"descriptors beyond the answer", false, 60, 0x2A, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ATAPI rig asks with MODE SENSE(10) and the Plextor rig with MODE SENSE(6), so both
        // header forms are covered.
        ScsiRig rig(c.ten ? drive_type::kAtapi : drive_type::kPlextor);
        rig.target.answer = [&](const test::RecordedCommand& command) {
            test::ScriptedAnswer reply;
            // The header form follows the opcode actually received, 0x5A for the 10-byte sense.
            reply.data = answer(command.opcode() == 0x5A, c.descriptors, c.pageCode);
            return reply;
        };
        int current = 0;
        int maximum = 0;
        EXPECT_EQ(rig.drive.readCapabilitySpeeds(current, maximum), c.found);
        if (c.found) {
            EXPECT_EQ(current, 2822);
            EXPECT_EQ(maximum, 7056);
        }
        // Where the page tells nothing, GET PERFORMANCE is asked (and here answers nothing).
        ASSERT_EQ(rig.target.sent.size(), c.found ? 1u : 2u);
        EXPECT_EQ(rig.target.sent[0].opcode(), c.ten ? 0x5A : 0x1A);
    }
}

TEST(ScsiCommands, PlayControlResults) {
    ScsiRig rig;
    std::uint8_t status = scsi_status::kDone;
    Bytes address = {0x00, 0x01, 0x02, 0x03};
    // `status` and `address` are captured by reference, so the changes made further down alter the
    // replies to later calls.
    rig.target.answer = [&](const test::RecordedCommand& command) {
        test::ScriptedAnswer reply = test::answerStatus(status);
        if (command.opcode() == 0x42) {
            reply.data = Bytes(16, 0);
            std::copy(address.begin(), address.end(), reply.data.begin() + 8);
        }
        return reply;
    };
    EXPECT_TRUE(rig.drive.play(0, 100));
    EXPECT_TRUE(rig.drive.pause());
    EXPECT_TRUE(rig.drive.resume());
    // Bytes 8 to 11 of the sub-channel reply are read big-endian: 0x00010203 gives 0x010203.
    EXPECT_EQ(rig.drive.headPosition(), 0x010203);
    address = {0xFF, 0xFF, 0xFF, 0x6A};  // in the pregap before track 1
    // Read as a signed 32-bit value, 0xFFFFFF6A is −150.
    EXPECT_EQ(rig.drive.headPosition(), -150);
    status = scsi_status::kError;
    EXPECT_FALSE(rig.drive.play(0, 100));
    EXPECT_FALSE(rig.drive.pause());
    EXPECT_FALSE(rig.drive.resume());
    // A failed sub-channel read yields position 0, the same value as a real position at 0.
    EXPECT_EQ(rig.drive.headPosition(), 0);
    // Unlike the play controls, `eject` returns the status itself rather than a success flag.
    EXPECT_EQ(rig.drive.eject(), scsi_status::kError);
}

}  // namespace
}  // namespace ps
