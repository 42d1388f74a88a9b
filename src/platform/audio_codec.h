#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ps {

// The families of the codec manager's drivers.
enum class CodecFamily { MpegLayer3 = 0, MpegLayer2 = 1, Pcm = 2, Flac = 3, Opus = 4, Vorbis = 5 };

// A format CD audio can be converted to.
struct CodecFormat {
    CodecFormat() = default;
    CodecFormat(int bitrateKbps, int sampleRate, int channels, int bitsPerSample, bool jointStereo)
        : bitrateKbps(bitrateKbps),
          sampleRate(sampleRate),
          channels(channels),
          bitsPerSample(bitsPerSample),
          jointStereo(jointStereo) {}
    int bitrateKbps = 0;  // 0 for PCM
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;  // PCM only
    bool jointStereo = false;
    // The name the format goes by when the fields above do not say it ("Level 5",
    // "Quality 5"); empty: named from them.
    std::string name;
    int level = 0;  // the FLAC compression level, the Vorbis quality
    // FLAC: every frame is decoded again and compared with its input while encoding.
    bool verify = true;
};

// One conversion: 16-bit stereo 44,100 Hz frames in, the format's bytes out.
class CodecStream {
  public:
    virtual ~CodecStream() = default;
    // Converts `frames` interleaved stereo frames and appends what is ready to `out`.
    virtual bool convert(const std::int16_t* frames, std::size_t frameCount,
                         std::vector<std::uint8_t>& out) = 0;
    // Converts what is held back and appends the last bytes.
    virtual bool finish(std::vector<std::uint8_t>& out) = 0;
    // Bytes to write over the start of the finished file (a tag frame that tells players
    // the length); empty for none.
    virtual std::vector<std::uint8_t> headerPatch() { return {}; }
    // The last failure was the encoder's own check of its output: a frame decoded again
    // differed from the audio it was made from.
    virtual bool verifyFailed() const { return false; }
};

// A driver of the codec manager.
class CodecDriver {
  public:
    virtual ~CodecDriver() = default;
    virtual std::string name() const = 0;
    virtual CodecFamily family() const = 0;
    // The formats CD audio converts to, in the driver's order, and the one it suggests.
    virtual std::vector<CodecFormat> formats() const = 0;
    virtual std::size_t defaultFormat() const { return 0; }
    // Null when the driver cannot convert to `format`.
    virtual std::unique_ptr<CodecStream> open(const CodecFormat& format, bool highQuality) = 0;
};

}  // namespace ps
