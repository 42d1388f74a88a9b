#pragma once

#include <array>
#include <cstdint>

#include "platform/pass_through.h"

namespace ps {

// Sense key, additional sense code and qualifier of a CHECK CONDITION, from the fixed
// (70h/71h) or the descriptor (72h/73h) form; all 0 when the sense holds neither.
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};
SenseCode senseCode(const std::array<std::uint8_t, kSenseLength>& sense);

// What a CHECK CONDITION asks of the program.
enum class SenseCondition {
    Other,           // an error of the command: it stands
    UnitAttention,   // the drive was reset or its disc changed: send the command again
    BecomingReady,   // spinning up: wait and send it again
    NoMedium,        // NOT READY, medium not present: no disc, at once
    UnknownCommand,  // ILLEGAL REQUEST, invalid command operation code (05/20/00)
};
SenseCondition senseCondition(const std::array<std::uint8_t, kSenseLength>& sense);

}  // namespace ps
