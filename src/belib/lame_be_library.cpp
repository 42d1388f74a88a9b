// The encoder library the program ships: the be functions over libmp3lame. One stream at
// a time, as the program uses it; the tag frame of the last finished stream is kept for
// beWriteVBRHeader, which the program calls after closing the stream.
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "encode/be_interface.h"

// Gives the be functions C linkage and default visibility, so the program can find them by their
// plain names in the shared library.
#define PS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ps::BeStreamHandle;

// The state behind one BeStreamHandle; `channels` chooses between the interleaved stereo call and
// the mono call in beEncodeChunk.
struct LameStream {
    lame_global_flags* flags = nullptr;
    int channels = 2;
};

// Samples per channel in one encoder frame; beInitStream derives the chunk size from it.
constexpr int kFrameSamples = 1152;

// A single frame shared by every stream: beInitStream clears it, beDeinitStream fills it and
// beWriteVBRHeader reads it, so only the last finished stream's tag can be written.
std::vector<unsigned char>& LastTagFrame() {
    static std::vector<unsigned char> frame;
    return frame;
}

// Build date of the library, for the version record's date.
void BuildDate(unsigned& day, unsigned& month, unsigned& year) {
    // Twelve three-letter names packed end to end, so month i starts at offset 3 * i; with no
    // match the month stays 1.
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    month = 1;
    for (unsigned i = 0; i < 12; ++i) {
        if (std::strncmp(kMonths + 3 * i, date, 3) == 0) {
            month = i + 1;
        }
    }
    day = 0;
    // The day takes positions 4 and 5, and a day below ten has a space at position 4, which is
    // skipped: " 7" gives 7.
    for (int i = 4; i < 6; ++i) {
        if (date[i] >= '0' && date[i] <= '9') {
            day = day * 10 + static_cast<unsigned>(date[i] - '0');
        }
    }
    year = 0;
    for (int i = 7; i < 11; ++i) {
        year = year * 10 + static_cast<unsigned>(date[i] - '0');
    }
}

LameStream* StreamOf(BeStreamHandle handle) {
    return reinterpret_cast<LameStream*>(handle);
}

}  // namespace

// Only a config of kind 0 is accepted. The stream's handle is the LameStream pointer itself, and
// the caller must release it with beCloseStream.
PS_EXPORT std::uint32_t beInitStream(const std::uint8_t* record, std::uint32_t* chunkSamples,
                                     std::uint32_t* outputBufferSize, BeStreamHandle* handle) {
    if (record == nullptr || chunkSamples == nullptr || outputBufferSize == nullptr ||
        handle == nullptr) {
        return ps::kBeInvalidParameters;
    }
    const ps::BeConfig config = ps::UnpackBeConfig(record);
    if (config.kind != 0) {
        return ps::kBeInvalidFormat;
    }
    auto* stream = new LameStream;
    stream->flags = lame_init();
    if (stream->flags == nullptr) {
        delete stream;
        return ps::kBeNoMoreHandles;
    }
    lame_global_flags* flags = stream->flags;
    // Mode 3 is mono and every other mode is stereo; masking with 3 keeps any mode value inside
    // the four-entry table.
    stream->channels = config.mode == 3 ? 1 : 2;
    lame_set_in_samplerate(flags, static_cast<int>(config.sampleRate));
    lame_set_num_channels(flags, stream->channels);
    static const MPEG_mode kModes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    lame_set_mode(flags, kModes[config.mode & 3]);
    lame_set_copyright(flags, config.copyright != 0);
    lame_set_original(flags, config.original != 0);
    lame_set_extension(flags, config.privateFlag != 0);
    lame_set_error_protection(flags, (config.crcField & 1) != 0);
    // The quotient selects VBR: 3 * kBeVbrQualityUnit gives 3 steps and VBR quality 2. The bitrate
    // then becomes the VBR minimum; a quotient of 0 means constant bitrate.
    const std::uint32_t vbrSteps = config.crcField / ps::kBeVbrQualityUnit;
    if (vbrSteps > 0) {
        lame_set_VBR(flags, vbr_default);
        lame_set_VBR_q(flags, static_cast<int>(vbrSteps) - 1);
        lame_set_VBR_min_bitrate_kbps(flags, config.bitrate);
    } else {
        lame_set_brate(flags, config.bitrate);
    }
    if ((config.crcField & ps::kBeFastModeFlag) != 0) {
        lame_set_quality(flags, 7);
    }
    // Asks the encoder to reserve a tag frame, which beDeinitStream fetches and beWriteVBRHeader
    // later writes in.
    lame_set_bWriteVbrTag(flags, 1);
    if (lame_init_params(flags) < 0) {
        lame_close(flags);
        delete stream;
        return ps::kBeInvalidParameters;
    }
    *chunkSamples = static_cast<std::uint32_t>(kFrameSamples * stream->channels);
    // The size libmp3lame asks for: 1.25 times the samples plus 7200 bytes.
    *outputBufferSize = static_cast<std::uint32_t>(kFrameSamples * 5 / 4 + 7200);
    *handle = reinterpret_cast<BeStreamHandle>(stream);
    // Cleared here so that a stream that never reaches beDeinitStream leaves no older stream's tag
    // for beWriteVBRHeader.
    LastTagFrame().clear();
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beEncodeChunk(BeStreamHandle handle, std::uint32_t samples,
                                      const std::int16_t* input, std::uint8_t* output,
                                      std::uint32_t* outputBytes) {
    LameStream* stream = StreamOf(handle);
    if (stream == nullptr || output == nullptr || outputBytes == nullptr ||
        (samples > 0 && input == nullptr)) {
        return ps::kBeInvalidHandle;
    }
    // `samples` counts every channel's samples: 2304 stereo samples are 1152 frames, which gives
    // room = 1152 * 5 / 4 + 7200 = 8640 bytes.
    const int frames = static_cast<int>(samples) / stream->channels;
    const int room = static_cast<int>(frames * 5 / 4 + 7200);
    int written = 0;
    if (stream->channels == 2) {
        written = lame_encode_buffer_interleaved(stream->flags, const_cast<short*>(input), frames,
                                                 output, room);
    } else {
        // Mono input is passed as both the left and the right buffer.
        written = lame_encode_buffer(stream->flags, input, input, frames, output, room);
    }
    if (written < 0) {
        *outputBytes = 0;
        // The encoder returns -1 when the output room is too small; any other negative result maps
        // to an unknown error.
        return written == -1 ? ps::kBeBufferTooSmall : ps::kBeUnknownError;
    }
    *outputBytes = static_cast<std::uint32_t>(written);
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beDeinitStream(BeStreamHandle handle, std::uint8_t* output,
                                       std::uint32_t* outputBytes) {
    LameStream* stream = StreamOf(handle);
    if (stream == nullptr || output == nullptr || outputBytes == nullptr) {
        return ps::kBeInvalidHandle;
    }
    // Writes out the frames the encoder still holds, into at most 7200 bytes.
    const int written = lame_encode_flush(stream->flags, output, 7200);
    if (written < 0) {
        *outputBytes = 0;
        return ps::kBeUnknownError;
    }
    *outputBytes = static_cast<std::uint32_t>(written);
    std::vector<unsigned char>& frame = LastTagFrame();
    // The first call, with no buffer, gives the tag's size; the second copies the tag, and the
    // resize keeps only the bytes it actually copied.
    frame.assign(lame_get_lametag_frame(stream->flags, nullptr, 0), 0);
    if (!frame.empty()) {
        frame.resize(lame_get_lametag_frame(stream->flags, frame.data(), frame.size()));
    }
    return ps::kBeOk;
}

PS_EXPORT std::uint32_t beCloseStream(BeStreamHandle handle) {
    LameStream* stream = StreamOf(handle);
    if (stream == nullptr) {
        return ps::kBeInvalidHandle;
    }
    // The tag frame survives the close, because beWriteVBRHeader is called after the stream is
    // gone.
    lame_close(stream->flags);
    delete stream;
    return ps::kBeOk;
}

PS_EXPORT void beVersion(std::uint8_t* record) {
    if (record == nullptr) {
        return;
    }
    // Zeroing first leaves the URL field terminated whenever the text is shorter than 128 bytes.
    std::memset(record, 0, ps::kBeVersionSize);
    lame_version_t version{};
    get_lame_version_numerical(&version);
    record[0] = static_cast<std::uint8_t>(version.major);
    record[1] = static_cast<std::uint8_t>(version.minor);
    // Bytes 0-1 and 2-3 both carry the library's major and minor version.
    record[2] = static_cast<std::uint8_t>(version.major);
    record[3] = static_cast<std::uint8_t>(version.minor);
    unsigned day = 0;
    unsigned month = 0;
    unsigned year = 0;
    BuildDate(day, month, year);
    record[4] = static_cast<std::uint8_t>(day);
    record[5] = static_cast<std::uint8_t>(month);
    // The year is stored low byte first in bytes 6 and 7.
    record[6] = static_cast<std::uint8_t>(year & 0xff);
    record[7] = static_cast<std::uint8_t>(year >> 8);
    const char* homepage = get_lame_url();
    std::strncpy(reinterpret_cast<char*>(record + 8), homepage, 128);
}

// Writes the tag frame of the last finished stream over the frame the encoder left free
// for it at the start of the file, so that players know the duration.
PS_EXPORT std::uint32_t beWriteVBRHeader(const char* path) {
    const std::vector<unsigned char>& frame = LastTagFrame();
    if (path == nullptr || frame.empty()) {
        return ps::kBeInvalidParameters;
    }
    // "r+b" opens the file without truncating it, so the write replaces only the first
    // frame.size() bytes at offset 0.
    std::FILE* file = std::fopen(path, "r+b");
    if (file == nullptr) {
        return ps::kBeInvalidParameters;
    }
    bool ok = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
    // The file is closed even when the write failed; the result is an error if either step failed.
    ok = std::fclose(file) == 0 && ok;
    return ok ? ps::kBeOk : ps::kBeUnknownError;
}
