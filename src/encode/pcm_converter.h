#pragma once

#include <memory>

#include "platform/audio_codec.h"

namespace ps {

// The codec manager's own PCM format converter: CD audio to another rate, one channel
// or 8 bits.
std::unique_ptr<CodecDriver> MakePcmConverterDriver();

inline constexpr const char* kPcmConverterName = "Platterscoop PCM Converter";

}  // namespace ps
