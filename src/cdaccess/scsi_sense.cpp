/*
 * Turns the sense bytes of a CHECK CONDITION into a key, ASC and ASCQ triple, then into the one
 * condition the caller acts on. senseCondition relies on senseCode, so a sense in neither form
 * reads as all zeros and ends as Other.
 */
#include "cdaccess/scsi_sense.h"

namespace ps {

SenseCode senseCode(const std::array<std::uint8_t, kSenseLength>& sense) {
    // Bit 7 is dropped, so a sense that starts with 0xF0 still reads as the fixed form 0x70.
    const std::uint8_t form = sense[0] & 0x7F;
    if (form == 0x70 || form == 0x71) {
        // In the fixed form the key is the low nibble of byte 2, and ASC and ASCQ sit at bytes 12
        // and 13. In the descriptor form below, they sit at bytes 1, 2 and 3.
        return {static_cast<std::uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
    }
    if (form == 0x72 || form == 0x73) {
        return {static_cast<std::uint8_t>(sense[1] & 0x0F), sense[2], sense[3]};
    }
    return {};
}

SenseCondition senseCondition(const std::array<std::uint8_t, kSenseLength>& sense) {
    constexpr std::uint8_t kNotReady = 0x02;
    constexpr std::uint8_t kUnitAttention = 0x06;
    const SenseCode code = senseCode(sense);
    // UNIT ATTENTION is tested first and on the key alone, so any ASC under it asks for a resend.
    if (code.key == kUnitAttention) {
        return SenseCondition::UnitAttention;
    }
    if (code.key == 0x05 && code.asc == 0x20 && code.ascq == 0x00) {
        return SenseCondition::UnknownCommand;
    }
    if (code.key == kNotReady && code.asc == 0x3A) {
        return SenseCondition::NoMedium;
    }
    // 04/01 becoming ready; 04/00 and 04/07 are what some drives say while the tray has
    // just closed (cause not reportable, operation in progress).
    if (code.key == kNotReady && code.asc == 0x04 &&
        (code.ascq == 0x01 || code.ascq == 0x00 || code.ascq == 0x07)) {
        return SenseCondition::BecomingReady;
    }
    return SenseCondition::Other;
}

}  // namespace ps
