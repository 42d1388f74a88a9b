// A wave file from anyone: the header reader, the format description and the track tag
// block behind the audio, read from memory as the program reads them from the file.
#include <cstdio>
#include <string>

#include "audio/track_tag.h"
#include "audio/wave_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // a memory stream needs a byte; an empty file has no header either
    }
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    ps::WaveFormatInfo info;
    const bool read = ps::ReadWaveFormat(file, info);
    std::fclose(file);
    if (!read) {
        return 0;
    }
    (void)ps::DescribeWaveFormat(info);
    static std::FILE* const tag = std::fopen("/dev/null", "wb");
    const std::int64_t blockAt = ps::TrackTagOffset(info);
    const std::size_t behind =
        blockAt < static_cast<std::int64_t>(size) ? size - static_cast<std::size_t>(blockAt) : 0;
    std::string finalName;
    (void)ps::ParseTrackTag(data + (size - behind), behind, tag != nullptr, tag, finalName);
    (void)ps::ParseTrackTag(data + (size - behind), behind, false, nullptr, finalName);
    return 0;
}
