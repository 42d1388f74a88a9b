#pragma once

#include <memory>

#include "platform/tag_writer.h"

namespace ps {

// Tags through TagLib: ID3v2.4 (UTF-8) for MPEG audio, Vorbis comments for FLAC, Ogg
// Vorbis and Ogg Opus.
std::unique_ptr<TagWriter> MakeTagLibTagWriter();

}  // namespace ps
