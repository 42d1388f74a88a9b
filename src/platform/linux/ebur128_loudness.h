#pragma once

#include <memory>

#include "platform/loudness_meter.h"

namespace ps {

// Loudness through libebur128 (integrated loudness with its histogram, sample peak).
std::unique_ptr<LoudnessAnalyser> MakeEbur128Analyser();

}  // namespace ps
