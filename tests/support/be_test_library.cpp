// A be-interface library for the tests: it "encodes" by copying the input bytes, and
// fails at the step the test chooses through psTestBeFailAt.
#include <cstdio>
#include <cstring>

#include "encode/be_interface.h"

// Shared state sits in file-scope globals. beInitStream records the configuration and resets the
// chunk count. beEncodeChunk counts chunks toward the chosen failure. beCloseStream undoes the
// count that a successful init adds, so a test can see whether every stream was closed.
#define PS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// 0 nothing fails; 1 beInitStream; 2 beEncodeChunk (at the chunk numbered failChunk);
// 3 beDeinitStream.
int failStep = 0;
int failChunk = 0;
int chunks = 0;
int openStreams = 0;
constexpr std::uint32_t kChunkSamples = 2304;
std::uint8_t lastConfig[ps::kBeConfigSize];

}  // namespace

PS_EXPORT void psTestBeFailAt(int step, int chunk) {
    failStep = step;
    failChunk = chunk;
}

PS_EXPORT int psTestBeOpenStreams() {
    return openStreams;
}

PS_EXPORT const std::uint8_t* psTestBeLastConfig() {
    return lastConfig;
}

PS_EXPORT std::uint32_t beInitStream(const std::uint8_t* config, std::uint32_t* chunkSamples,
                                     std::uint32_t* outputBufferSize, ps::BeStreamHandle* stream) {
    // The configuration is copied before the failure check, so a test can inspect it even when
    // init fails.
    std::memcpy(lastConfig, config, ps::kBeConfigSize);
    if (failStep == 1) {
        return ps::kBeUnknownError;
    }
    *chunkSamples = kChunkSamples;
    *outputBufferSize = kChunkSamples * 2;
    *stream = 1;
    // The count restarts with each stream, so failChunk 2 fails the third encode call of that
    // stream.
    chunks = 0;
    ++openStreams;
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beEncodeChunk(ps::BeStreamHandle, std::uint32_t samples,
                                      const std::int16_t* input, std::uint8_t* output,
                                      std::uint32_t* outputBytes) {
    // With && short-circuiting, chunks advances only while failStep is 2.
    if (failStep == 2 && chunks++ == failChunk) {
        return ps::kBeInvalidHandle;
    }
    // Samples are 16-bit, so two bytes each; a chunk of kChunkSamples fits the announced buffer of
    // twice that many bytes.
    std::memcpy(output, input, samples * 2);
    *outputBytes = samples * 2;
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beDeinitStream(ps::BeStreamHandle, std::uint8_t* output,
                                       std::uint32_t* outputBytes) {
    if (failStep == 3) {
        return ps::kBeUnknownError;
    }
    std::memcpy(output, "END", 3);
    *outputBytes = 3;
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beCloseStream(ps::BeStreamHandle) {
    --openStreams;
    return ps::kBeOk;
}

PS_EXPORT void beVersion(std::uint8_t* record) {
    std::memset(record, 0, ps::kBeVersionSize);
    const std::uint8_t head[8] = {1, 2, 3, 4, 5, 6, 0xEA, 0x07};  // 1.02, engine 3.04, 5/6/2026
    std::memcpy(record, head, sizeof head);
}

#ifndef PS_BE_WITHOUT_VBR_HEADER
PS_EXPORT std::uint32_t beWriteVBRHeader(const char* path) {
    std::FILE* file = std::fopen(path, "r+b");
    if (file == nullptr) {
        return ps::kBeInvalidParameters;
    }
    // "r+b" needs an existing file; the call overwrites its first three bytes in place.
    std::fwrite("HDR", 1, 3, file);
    std::fclose(file);
    return ps::kBeOk;
}
#endif
