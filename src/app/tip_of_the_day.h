#pragma once

#include <string>

namespace ps {

// The tip of the day shows one of twenty texts; its buttons step through them and wrap
// around at either end.
inline constexpr int kTipCount = 20;

// The text key of a tip, 1 to 20.
inline std::string TipKey(int tip) {
    return "Tips" + std::to_string(tip) + "Tip";
}

// The tip `step` places after `tip` (before it for a negative step).
inline int StepTip(int tip, int step) {
    return ((tip - 1 + step) % kTipCount + kTipCount) % kTipCount + 1;
}

}  // namespace ps
