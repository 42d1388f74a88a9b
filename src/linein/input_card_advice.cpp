#include "linein/input_card_advice.h"

#include <algorithm>

namespace ps {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// ALSA names a card's own devices by "hw:", "plughw:" or a "CARD=" argument; the rest
// ("default", "null", "pulse") are plugins that exist without any card.
bool namesACard(const std::string& device) {
    return device.find("CARD=") != std::string::npos || startsWith(device, "hw:") ||
           startsWith(device, "plughw:");
}

}  // namespace

const char* inputCardProblemKey(const std::string& device, const std::vector<std::string>& listed) {
    if (startsWith(device, "hw:")) {
        return "HwCardLineIn";
    }
    if (!startsWith(device, "virtual") && std::none_of(listed.begin(), listed.end(), namesACard)) {
        return "NoCardLineIn";
    }
    return "CardOpenLineIn";
}

}  // namespace ps
