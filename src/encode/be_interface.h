#pragma once

#include <array>
#include <cstdint>
#include <string>

// The C calling interface of the "be" encoder libraries: the configuration record, the
// version record and the exported functions. Both the program's loader and the library
// this project ships include it, so they agree byte for byte.

namespace ps {

using BeStreamHandle = std::uintptr_t;

// The configuration record: byte-packed, little-endian.
inline constexpr std::size_t kBeConfigSize = 27;
using BeConfigRecord = std::array<std::uint8_t, kBeConfigSize>;

struct BeConfig {
    std::uint32_t kind = 0;  // 0: MP3
    std::uint32_t sampleRate = 44100;
    std::uint8_t mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::uint16_t bitrate = 128;
    std::uint32_t privateFlag = 0;
    // 0x100: fast mode; (N + 1) * 4096: variable bitrate of quality N (LAME only).
    std::uint32_t crcField = 0;
    std::uint32_t copyright = 0;
    std::uint32_t original = 1;
};

BeConfigRecord PackBeConfig(const BeConfig& config);
BeConfig UnpackBeConfig(const std::uint8_t* record);

inline constexpr std::uint32_t kBeFastModeFlag = 0x100;
inline constexpr std::uint32_t kBeVbrQualityUnit = 4096;

// The version record: DLL major, DLL minor, engine major, engine minor, day, month, year
// (16 bits, little-endian), then bytes the program does not read.
inline constexpr std::size_t kBeVersionSize = 256;
struct BeVersion {
    unsigned dllMajor = 0;
    unsigned dllMinor = 0;
    unsigned engineMajor = 0;
    unsigned engineMinor = 0;
    unsigned day = 0;
    unsigned month = 0;
    unsigned year = 0;
};
BeVersion UnpackBeVersion(const std::uint8_t* record);

// Results of the library functions.
inline constexpr std::uint32_t kBeOk = 0;
inline constexpr std::uint32_t kBeInvalidFormat = 1;
inline constexpr std::uint32_t kBeInvalidParameters = 2;
inline constexpr std::uint32_t kBeNoMoreHandles = 3;
inline constexpr std::uint32_t kBeInvalidHandle = 4;
inline constexpr std::uint32_t kBeBufferTooSmall = 5;
inline constexpr std::uint32_t kBeUnknownError = 99;

// The exported names.
inline constexpr const char* kBeInitStream = "beInitStream";
inline constexpr const char* kBeEncodeChunk = "beEncodeChunk";
inline constexpr const char* kBeDeinitStream = "beDeinitStream";
inline constexpr const char* kBeCloseStream = "beCloseStream";
inline constexpr const char* kBeVersionName = "beVersion";
inline constexpr const char* kBeWriteVbrHeader = "beWriteVBRHeader";

extern "C" {
// chunkSamples: how many 16-bit values one beEncodeChunk call takes; outputBufferSize:
// the room its output needs.
using BeInitStreamFunction = std::uint32_t (*)(const std::uint8_t* config,
                                               std::uint32_t* chunkSamples,
                                               std::uint32_t* outputBufferSize,
                                               BeStreamHandle* stream);
using BeEncodeChunkFunction = std::uint32_t (*)(BeStreamHandle stream, std::uint32_t samples,
                                                const std::int16_t* input, std::uint8_t* output,
                                                std::uint32_t* outputBytes);
using BeDeinitStreamFunction = std::uint32_t (*)(BeStreamHandle stream, std::uint8_t* output,
                                                 std::uint32_t* outputBytes);
using BeCloseStreamFunction = std::uint32_t (*)(BeStreamHandle stream);
using BeVersionFunction = void (*)(std::uint8_t* version);
using BeWriteVbrHeaderFunction = std::uint32_t (*)(const char* path);
}

}  // namespace ps
