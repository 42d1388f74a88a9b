#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pass_through.h"

namespace ps {

inline constexpr std::uint32_t kRawSectorBytes = 2352;
inline constexpr int kSectorsPerRead = 26;
inline constexpr std::uint32_t kTocBufferLength = 804;

namespace scsi_timeout {
inline constexpr int kShort = 3000;  // inquiry, sub-channel, play, pause, resume, speed, sense
inline constexpr int kToc = 6000;
inline constexpr int kDoor = 15000;  // eject and load
inline constexpr int kRead = 5000;   // one extraction request
inline constexpr int kPolled = 8000;
}  // namespace scsi_timeout

// One command as it goes to the drive: the command bytes, the length the request
// block declares for them (not always the command's own size), the data phase and
// how completion is awaited.
struct ScsiCommand {
    std::array<std::uint8_t, 16> cdb{};
    std::uint8_t cdbLength = 6;
    DataDirection direction = DataDirection::None;
    std::uint32_t dataLength = 0;
    bool polled = false;  // no completion event: the status is polled
    int timeoutMs = scsi_timeout::kShort;
    bool beepAround = false;  // door commands beep before and after a long wait
};

ScsiCommand rezeroUnitCommand();
ScsiCommand inquiryCommand();
ScsiCommand ejectCommand();
// GET PERFORMANCE, nominal read performance, one descriptor.
ScsiCommand getPerformanceCommand();
// Start and end performance in kB/s of its answer; false when it holds no descriptor.
bool performanceSpeeds(const std::uint8_t* answer, std::size_t answerLength, int& start, int& end);
// GET EVENT STATUS NOTIFICATION, polled, media class: whether the tray is open.
ScsiCommand mediaEventCommand();
// PREVENT ALLOW MEDIUM REMOVAL with prevent 0: undoes a lock the desktop set.
ScsiCommand allowMediumRemovalCommand();
ScsiCommand loadCommand();
ScsiCommand readTocCommand();
ScsiCommand readSubChannelCommand();
// Negative counts are sent as 0.
ScsiCommand playAudioCommand(std::int32_t startSector, std::int32_t sectorCount);
ScsiCommand pauseCommand();
ScsiCommand resumeCommand();
ScsiCommand setCdSpeedCommand(int kilobytesPerSecond);
// The capabilities page: the 6-byte form for families 3 and 8 (unless `mmcOnly`), the
// 10-byte form otherwise; block descriptors are declined (DBD), and the answer has room
// for a drive that sends one anyway.
ScsiCommand capabilitiesModeSenseCommand(int family, bool mmcOnly = false);
// The mode sense that precedes the family-2 mode select.
ScsiCommand toshibaOldModeSenseCommand();

// The audio read of one extraction request for a drive family. The count is clamped
// to 0..26, and the data length declared is exactly what the count asks for: a bridge
// that is promised more than the drive sends may hang or report the transfer wrong. Completion is
// by event with the read time-out; the extraction changes `polled` and `timeoutMs` as its copy
// needs.
ScsiCommand audioReadCommand(int family, std::int32_t startSector, int sectorCount);
// Bytes of C2 error pointers READ CD returns behind each sector when asked: a bit per byte.
inline constexpr int kC2PointerBytes = 294;
// The READ CD of the same sectors with the C2 error pointers behind each one.
ScsiCommand audioReadWithC2Command(std::int32_t startSector, int sectorCount);

// A mode-select parameter list with the command that sends it.
struct ModeSelect {
    std::vector<std::uint8_t> parameters;  // the whole buffer; dataLength bytes are sent
    ScsiCommand command;
};

// The mode selects that put a family into the 2352-byte audio read mode (and choose
// its speed), in the order they are sent; empty for families that need none.
std::vector<ModeSelect> readModeSelects(int family, int speedIndex);
// The mode select that returns the drive to 2048-byte data blocks.
ModeSelect restoreModeSelect(int family);
// The same parameters as MODE SELECT(10), for a drive that rejects the 6-byte form as
// unknown: the 4-byte header becomes the 8-byte one, the rest stays as it is.
ModeSelect modeSelectTen(const ModeSelect& select);

// Current and maximum read speed in kB/s from the answer of `command` (either form):
// the page lies behind the mode header and whatever block descriptors its length field
// announces. False when the answer holds no capabilities page or the speeds lie
// outside it.
bool capabilitiesSpeeds(const ScsiCommand& command, const std::uint8_t* answer,
                        std::size_t answerLength, int& current, int& maximum);

// Whether the capabilities page of the answer says the drive returns C2 error pointers.
bool capabilitiesC2Pointers(const ScsiCommand& command, const std::uint8_t* answer,
                            std::size_t answerLength);

// Absolute head position of a READ SUB-CHANNEL answer, negative in the pregap before
// track 1.
std::int32_t subChannelPosition(const std::uint8_t* answer);

}  // namespace ps
