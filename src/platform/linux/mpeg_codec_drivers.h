#pragma once

#include <memory>

#include "platform/audio_codec.h"

namespace ps {

// MPEG layer 3 over libmp3lame.
std::unique_ptr<CodecDriver> MakeLameCodecDriver();
// MPEG layer 2 over libtwolame; null when the build did not find it.
std::unique_ptr<CodecDriver> MakeTwolameCodecDriver();

}  // namespace ps
