/*
 * Builds the SCSI command blocks the ASPI back-end sends and parses fields out of some answers.
 * Every builder goes through make, which copies the given bytes to the front of the CDB and sets
 * the CDB length, data direction, transfer length and timeout; builders that need addresses write
 * them big-endian afterwards. Switches on the drive family choose the vendor-specific audio read
 * and the MODE SELECT lists for read mode and speed, and modeSelectTen turns a six-byte MODE
 * SELECT into the ten-byte form. The parsers check lengths and page codes before reading a field
 * and answer false when these do not fit.
 */
#include "cdaccess/scsi_commands.h"

#include <algorithm>
#include <initializer_list>

#include "cdaccess/drive_types.h"

namespace ps {

namespace {

// lengthField is the CDB length that is sent, and it may exceed the bytes given (playAudioCommand
// passes one byte for a 12-byte CDB); the timeout defaults to the short one.
ScsiCommand make(std::initializer_list<std::uint8_t> bytes, std::uint8_t lengthField,
                 DataDirection direction, std::uint32_t dataLength,
                 int timeoutMs = scsi_timeout::kShort) {
    ScsiCommand command;
    std::copy(bytes.begin(), bytes.end(), command.cdb.begin());
    command.cdbLength = lengthField;
    command.direction = direction;
    command.dataLength = dataLength;
    command.timeoutMs = timeoutMs;
    return command;
}

// Writes the value most significant byte first into cdb[at..at+3], the byte order SCSI uses for
// addresses and counts.
void putBigEndian32(std::array<std::uint8_t, 16>& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 24);
    cdb[at + 1] = static_cast<std::uint8_t>(value >> 16);
    cdb[at + 2] = static_cast<std::uint8_t>(value >> 8);
    cdb[at + 3] = static_cast<std::uint8_t>(value);
}

// The families whose MODE SELECT sets the page-format bit, 0x10 in CDB byte 1.
bool pageFormatFamily(int family) {
    return family == drive_family::kPanasonic || family == drive_family::kPhilips ||
           family == drive_family::kToshibaNew;
}

// MODE SELECT(6) with the parameter list length in CDB byte 4, sent polled with the polled
// timeout; every caller here passes equal listLength and dataLength.
ModeSelect modeSelect(int family, std::vector<std::uint8_t> parameters, std::uint8_t listLength,
                      std::uint32_t dataLength) {
    ModeSelect select;
    select.parameters = std::move(parameters);
    select.command = make({0x15, static_cast<std::uint8_t>(pageFormatFamily(family) ? 0x10 : 0x00),
                           0x00, 0x00, listLength, 0x00},
                          6, DataDirection::Out, dataLength, scsi_timeout::kPolled);
    select.command.polled = true;
    return select;
}

}  // namespace

ScsiCommand rezeroUnitCommand() {
    return make({0x01, 0, 0, 0, 0, 0}, 6, DataDirection::None, 0);
}

ScsiCommand inquiryCommand() {
    // INQUIRY requests 0x24 (36) bytes in CDB byte 4, and the transfer length is kInquiryLength.
    return make({0x12, 0, 0, 0, 0x24, 0}, 6, DataDirection::In, kInquiryLength);
}

ScsiCommand ejectCommand() {
    // START STOP UNIT with byte 4 set to 0x02 ejects, while loadCommand uses 0x03 to load; both
    // use the door timeout and set beepAround.
    auto command = make({0x1B, 0, 0, 0, 0x02, 0}, 6, DataDirection::None, 0, scsi_timeout::kDoor);
    command.beepAround = true;
    return command;
}

ScsiCommand getPerformanceCommand() {
    // GET PERFORMANCE requesting one descriptor (byte 9): an 8-byte header plus one 16-byte
    // descriptor makes the 24 bytes performanceSpeeds reads.
    return make({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0}, 12, DataDirection::In, 24);
}

bool performanceSpeeds(const std::uint8_t* answer, std::size_t answerLength, int& start, int& end) {
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{answer[at]} << 24) | (std::uint32_t{answer[at + 1]} << 16) |
               (std::uint32_t{answer[at + 2]} << 8) | answer[at + 3];
    };
    // Needs all 24 bytes and a data length (the first four bytes) of at least 20; the start and
    // end speeds are the big-endian values at 12 and 20, capped at 0xFFFF.
    if (answerLength < 24 || be32(0) < 20) {
        return false;
    }
    start = static_cast<int>(std::min<std::uint32_t>(be32(12), 0xFFFF));
    end = static_cast<int>(std::min<std::uint32_t>(be32(20), 0xFFFF));
    return true;
}

ScsiCommand mediaEventCommand() {
    // Polled (byte 1) GET EVENT STATUS NOTIFICATION for the media class (0x10), with an 8-byte
    // answer.
    return make({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 0x08, 0}, 10, DataDirection::In, 8);
}

ScsiCommand allowMediumRemovalCommand() {
    // PREVENT ALLOW MEDIUM REMOVAL with byte 4 zero, which allows removal.
    return make({0x1E, 0, 0, 0, 0, 0}, 6, DataDirection::None, 0);
}

ScsiCommand loadCommand() {
    auto command = make({0x1B, 0, 0, 0, 0x03, 0}, 6, DataDirection::None, 0, scsi_timeout::kDoor);
    command.beepAround = true;
    return command;
}

ScsiCommand readTocCommand() {
    return make({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 10, DataDirection::In, kTocBufferLength,
                scsi_timeout::kToc);
}

ScsiCommand readSubChannelCommand() {
    // READ SUB-CHANNEL for Q data in the current-position format, with a 16-byte answer;
    // subChannelPosition reads the address from it.
    return make({0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 0x10, 0}, 10, DataDirection::In, 16);
}

// PLAY AUDIO(12): the start sector in bytes 2-5 and the count in bytes 6-9, both big-endian; a
// negative count is sent as 0.
ScsiCommand playAudioCommand(std::int32_t startSector, std::int32_t sectorCount) {
    auto command = make({0xA5}, 12, DataDirection::None, 0);
    putBigEndian32(command.cdb, 2, static_cast<std::uint32_t>(startSector));
    putBigEndian32(command.cdb, 6, static_cast<std::uint32_t>(std::max(sectorCount, 0)));
    return command;
}

ScsiCommand pauseCommand() {
    // PAUSE and resume share opcode 0x4B; byte 8 chooses pause with 0 and resume with 1.
    return make({0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}, 10, DataDirection::None, 16);
}

ScsiCommand resumeCommand() {
    return make({0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}, 10, DataDirection::None, 16);
}

ScsiCommand setCdSpeedCommand(int kilobytesPerSecond) {
    // SET CD SPEED: the read speed in kilobytes per second, clamped to 0..0xFFFF, goes in bytes
    // 2-3, and the write speed field is 0xFFFF.
    const auto speed = static_cast<std::uint16_t>(std::clamp(kilobytesPerSecond, 0, 0xFFFF));
    return make({0xBB, 0, static_cast<std::uint8_t>(speed >> 8), static_cast<std::uint8_t>(speed),
                 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
                12, DataDirection::None, 0);
}

ScsiCommand capabilitiesModeSenseCommand(int family, bool mmcOnly) {
    // MODE SENSE of the capabilities page 0x2A with block descriptors disabled (byte 1 bit 3). The
    // six-byte form is used for the vendor D8 and Plextor families unless mmcOnly; otherwise the
    // ten-byte form. Both allocate 0x40 bytes.
    constexpr std::uint8_t kAnswer = 0x40;  // header, a block descriptor, a 30-byte page
    if (!mmcOnly && (family == drive_family::kVendorD8 || family == drive_family::kPlextor)) {
        return make({0x1A, 0x08, 0x2A, 0, kAnswer, 0}, 12, DataDirection::In, kAnswer);
    }
    return make({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, kAnswer, 0}, 12, DataDirection::In, kAnswer);
}

ScsiCommand toshibaOldModeSenseCommand() {
    // Six-byte MODE SENSE of page 0 for the old Toshiba family, sent polled with the polled
    // timeout.
    auto command = make({0x1A, 0, 0, 0, 0x0C, 0}, 6, DataDirection::In, 15, scsi_timeout::kPolled);
    command.polled = true;
    return command;
}

ScsiCommand audioReadCommand(int family, std::int32_t startSector, int sectorCount) {
    // Each family's read places the count n, clamped to 0..kSectorsPerRead, at its own CDB byte.
    // All of them take the start sector big-endian in bytes 2-5 and transfer n raw sectors; for
    // example 8 sectors ask for 8 * kRawSectorBytes bytes.
    const auto n = static_cast<std::uint8_t>(std::clamp(sectorCount, 0, kSectorsPerRead));
    ScsiCommand command;
    switch (family) {
        case drive_family::kToshibaOld:
            command = make({0x28, 0, 0, 0, 0, 0, 0, 0, n}, 12, DataDirection::In, 0);
            break;
        case drive_family::kVendorD8:
        case drive_family::kPlextor:
            command = make({0xD8, 0, 0, 0, 0, 0, 0, 0, 0, n}, 12, DataDirection::In, 0);
            break;
        case drive_family::kNec:
            command = make({0xD4, 0, 0, 0, 0, 0, 0, 0, n}, 10, DataDirection::In, 0);
            break;
        case drive_family::kPanasonic:
            command = make({0xD4, 0, 0, 0, 0, 0, 0, 0, 0, n}, 12, DataDirection::In, 0);
            break;
        case drive_family::kPhilips:
        case drive_family::kToshibaNew:
            command = make({0x28, 0, 0, 0, 0, 0, 0, 0, n}, 10, DataDirection::In, 0);
            break;
        default:  // ATAPI READ CD: CD-DA sectors with sync, header, user data and error fields
            command = make({0xBE, 0x04, 0, 0, 0, 0, 0, 0, n, 0xF0, 0, 0}, 12, DataDirection::In, 0);
            break;
    }
    // The start sector is written after the switch because every form keeps it at bytes 2-5.
    putBigEndian32(command.cdb, 2, static_cast<std::uint32_t>(startSector));
    command.dataLength = std::uint32_t{n} * kRawSectorBytes;
    command.timeoutMs = scsi_timeout::kRead;
    return command;
}

ScsiCommand audioReadWithC2Command(std::int32_t startSector, int sectorCount) {
    // Starts from the ATAPI READ CD form and sets the C2 bits in byte 9 (0xF0 | 0x02 = 0xF2). Each
    // sector then carries kC2PointerBytes more, so the transfer is recomputed from the clamped
    // count in byte 8.
    ScsiCommand command = audioReadCommand(drive_family::kAtapi, startSector, sectorCount);
    command.cdb[9] |= 0x02;  // C2 error field 01b: the pointers alone
    command.dataLength = std::uint32_t{command.cdb[8]} * (kRawSectorBytes + kC2PointerBytes);
    return command;
}

std::vector<ModeSelect> readModeSelects(int family, int speedIndex) {
    // The MODE SELECT lists that set each family's read mode and, where the family has it, the
    // speed chosen by speedIndex; families not listed here get an empty vector.
    std::vector<ModeSelect> selects;
    switch (family) {
        case drive_family::kToshibaOld:
            selects.push_back(modeSelect(
                family, {0x00, 0x00, 0x00, 0x08, 0x82, 0, 0, 0, 0, 0x00, 0x09, 0x30}, 12, 12));
            break;
        case drive_family::kPanasonic:
            if (speedIndex == 1) {
                selects.push_back(modeSelect(
                    family, {0, 0, 0, 0, 0x20, 0x02, 0x01, 0x00, 0x65, 0x2C, 0x41, 0x00}, 8, 8));
            } else if (speedIndex == 2) {
                selects.push_back(modeSelect(
                    family, {0, 0, 0, 0, 0x20, 0x02, 0x18, 0x00, 0x65, 0x2C, 0x41, 0x00}, 8, 8));
            } else {
                selects.push_back(
                    modeSelect(family, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09, 0x30}, 8, 8));
            }
            break;
        case drive_family::kPhilips: {
            static constexpr std::uint8_t kSpeedCodes[] = {0, 1, 2, 6};
            // Philips: speedIndex 0..3 picks a byte from kSpeedCodes for the first list; any other
            // index uses 0.
            const std::uint8_t v =
                speedIndex >= 0 && speedIndex < 4 ? kSpeedCodes[speedIndex] : std::uint8_t{0};
            selects.push_back(modeSelect(family,
                                         {0x00, 0x00, 0x00, 0x08, 0,    0,    0, 0,    0,    0x00,
                                          0x09, 0x30, 0x23, 0x06, 0x00, 0x00, v, 0x00, 0x00, 0x80},
                                         20, 20));
            selects.push_back(
                modeSelect(family, {0x00, 0x00, 0x00, 0x08, 0,    0,    0,    0,    0,    0x00,
                                    0x09, 0x30, 0x01, 0x06, 0x20, 0x07, 0x00, 0x00, 0x00, 0x00},
                           20, 20));
            break;
        }
        case drive_family::kToshibaNew: {
            // New Toshiba: speedIndex 1 gives 0x10 and every other index gives 0x11 as the last
            // parameter byte.
            const std::uint8_t w = speedIndex == 1 ? 0x10 : 0x11;
            selects.push_back(modeSelect(
                family, {0x00, 0x00, 0x00, 0x08, 0x82, 0, 0, 0, 0, 0x00, 0x09, 0x30, 0x20, 0x01, w},
                15, 15));
            break;
        }
        case drive_family::kPlextor:
            // Plextor: speedIndex 0 sends nothing; otherwise speedIndex - 1 goes into the page.
            if (speedIndex != 0) {
                selects.push_back(
                    modeSelect(family,
                               {0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00, 0x31, 0x02,
                                static_cast<std::uint8_t>(speedIndex - 1), 0x00},
                               16, 16));
            }
            break;
        default:
            break;
    }
    return selects;
}

ModeSelect restoreModeSelect(int family) {
    // The single list returned here differs for Panasonic only in byte 4.
    if (family == drive_family::kPanasonic) {
        return modeSelect(family, {0x00, 0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x08, 0x00}, 12,
                          12);
    }
    return modeSelect(family, {0x00, 0x00, 0x00, 0x08, 0x83, 0, 0, 0, 0, 0x00, 0x08, 0x00}, 12, 12);
}

// The 4-byte mode header becomes the 8-byte one (medium type, device-specific byte and block
// descriptor length move), and the rest is copied behind it, so both the list length and the
// transfer grow by 4. For example, 12 bytes sent become 16, with bytes 4-11 landing at 8-15. When
// fewer parameters than sent are held, the list stays zeros. The page-format byte, timeout and
// polling carry over.
ModeSelect modeSelectTen(const ModeSelect& select) {
    const ScsiCommand& six = select.command;
    const std::uint32_t sent = six.dataLength;
    ModeSelect ten;
    ten.parameters.assign(sent + 4, 0);
    if (sent >= 4 && select.parameters.size() >= sent) {
        ten.parameters[2] = select.parameters[1];  // medium type
        ten.parameters[3] = select.parameters[2];  // device-specific
        ten.parameters[7] = select.parameters[3];  // block descriptor length
        std::copy(select.parameters.begin() + 4, select.parameters.begin() + sent,
                  ten.parameters.begin() + 8);
    }
    const auto length = static_cast<std::uint16_t>(six.cdb[4] + 4);
    ten.command = make({0x55, six.cdb[1], 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                        static_cast<std::uint8_t>(length), 0},
                       10, DataDirection::Out, sent + 4, six.timeoutMs);
    ten.command.polled = six.polled;
    return ten;
}

namespace {

// Where the page of a MODE SENSE answer begins: behind the header and the block
// descriptors its length field announces.
std::size_t modePageStart(const ScsiCommand& command, const std::uint8_t* answer,
                          std::size_t answerLength) {
    // The ten-byte answer is recognised by the command's opcode 0x5A, with a two-byte descriptor
    // length at 6-7; the six-byte answer has one byte at 3. A too-short answer returns
    // answerLength, so the callers' bounds checks fail.
    const bool ten = command.cdb[0] == 0x5A;
    const std::size_t header = ten ? 8 : 4;
    if (answerLength < header) {
        return answerLength;
    }
    const std::size_t descriptors =
        ten ? (std::size_t{answer[6]} << 8 | answer[7]) : std::size_t{answer[3]};
    return header + descriptors;
}

}  // namespace

bool capabilitiesC2Pointers(const ScsiCommand& command, const std::uint8_t* answer,
                            std::size_t answerLength) {
    // Also requires page byte 5 to lie within the answer, the page code 0x2A in the low six bits
    // and a page length byte of at least 4.
    const std::size_t page = modePageStart(command, answer, answerLength);
    // Byte 5 of the page, bit 4: "C2 pointers supported".
    return page + 6 <= answerLength && (answer[page] & 0x3F) == 0x2A && answer[page + 1] >= 4 &&
           (answer[page + 5] & 0x10) != 0;
}

bool capabilitiesSpeeds(const ScsiCommand& command, const std::uint8_t* answer,
                        std::size_t answerLength, int& current, int& maximum) {
    const std::size_t page = modePageStart(command, answer, answerLength);
    // Maximum read speed at page bytes 8-9, current read speed at 14-15.
    if (page + 16 > answerLength || (answer[page] & 0x3F) != 0x2A || answer[page + 1] < 14) {
        return false;
    }
    maximum = (answer[page + 8] << 8) | answer[page + 9];
    current = (answer[page + 14] << 8) | answer[page + 15];
    return true;
}

std::int32_t subChannelPosition(const std::uint8_t* answer) {
    // The whole signed address: in the pregap before track 1 it is negative.
    const std::uint32_t address = (std::uint32_t{answer[8]} << 24) |
                                  (std::uint32_t{answer[9]} << 16) |
                                  (std::uint32_t{answer[10]} << 8) | answer[11];
    return static_cast<std::int32_t>(address);
}

}  // namespace ps
