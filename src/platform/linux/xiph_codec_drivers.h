#pragma once

#include <memory>

#include "platform/audio_codec.h"

namespace ps {

// FLAC over libFLAC: compression levels 0 to 8, the audio's MD5 in the stream header,
// and the library's verification when the format asks for it.
std::unique_ptr<CodecDriver> MakeFlacCodecDriver();
// Ogg Opus over libopusenc: 32 to 256 kBit/s, variable bitrate.
std::unique_ptr<CodecDriver> MakeOpusCodecDriver();
// Ogg Vorbis over libvorbisenc: quality -1 to 10.
std::unique_ptr<CodecDriver> MakeVorbisCodecDriver();

}  // namespace ps
