#pragma once

#include <functional>
#include <memory>

#include "platform/wma_writer.h"

namespace ps {

// Windows Media Audio through FFmpeg (the ASF container and its wmav2 encoder); an empty
// function when the build has no FFmpeg.
std::function<std::unique_ptr<WmaWriter>()> MakeWmaWriterFactory();

}  // namespace ps
