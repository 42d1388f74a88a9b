// A wave file from anyone: the header reader, the format description and the track tag
// block behind the audio.
#include <cstdio>
#include <string>

#include "audio/track_tag.h"
#include "audio/wave_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ps::fuzz::writeInput(ps::fuzz::asText(data, size), "input.wav");
    std::FILE* file = std::fopen(path.c_str(), "rb");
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
    std::FILE* tag = std::tmpfile();
    std::string finalName;
    (void)ps::ReadTrackTag(path, info, true, tag != nullptr, tag, finalName);
    (void)ps::ReadTrackTag(path, info, false, false, nullptr, finalName);
    if (tag != nullptr) {
        std::fclose(tag);
    }
    return 0;
}
