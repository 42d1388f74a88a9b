#pragma once

#include <string>
#include <vector>

namespace ps {

// The text key of the message for an input card that cannot record, by what would help:
// a raw "hw:" device takes only its card's own formats, so the same card's converting
// entry is named (HwCardLineIn); a sound system that lists no sound card at all gets the
// advice to connect one (NoCardLineIn); otherwise another card or another program's hold
// on it (CardOpenLineIn). `listed` are the capture devices the sound system names.
const char* inputCardProblemKey(const std::string& device, const std::vector<std::string>& listed);

}  // namespace ps
