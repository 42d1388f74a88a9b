/*
 * Implements codec drivers for MPEG layer 3 over libmp3lame and, when built with PS_HAVE_TWOLAME,
 * for layer 2 over libtwolame. Each driver builds its format list once with MpegFormats, picks its
 * default with IndexOf, and in open() configures a fresh encoder handle that it hands to a stream.
 * The stream owns that handle and frees it in its destructor. convert() and finish() append
 * encoded bytes to the caller's vector, and they return false, having added nothing, when the
 * library reports an error.
 */
#include "platform/linux/mpeg_codec_drivers.h"

#include <lame/lame.h>

#include <string>

#ifdef PS_HAVE_TWOLAME
#include <twolame.h>
#endif

namespace ps {
namespace {

// For each bitrate this adds plain stereo, then joint stereo, then mono when the bitrate is at
// most monoLimit, all at 44,100 Hz. With the layer 3 list and a limit of 160, 320 yields two
// entries and 160 yields three, 38 in all.
std::vector<CodecFormat> MpegFormats(std::initializer_list<int> bitrates, int monoLimit) {
    std::vector<CodecFormat> formats;
    for (int bitrate : bitrates) {
        formats.push_back({bitrate, 44100, 2, 16, false});
        formats.push_back({bitrate, 44100, 2, 16, true});
        if (bitrate <= monoLimit) {
            formats.push_back({bitrate, 44100, 1, 16, false});
        }
    }
    return formats;
}

// Finds the first plain-stereo entry at the bitrate, or falls back to 0. With the layer 3 list,
// 320 to 192 take indexes 0 to 7 and 160 takes 8 to 10, so 128 stereo is index 11.
std::size_t IndexOf(const std::vector<CodecFormat>& formats, int bitrate) {
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].bitrateKbps == bitrate && formats[i].channels == 2 &&
            !formats[i].jointStereo) {
            return i;
        }
    }
    return 0;
}

class LameStream final : public CodecStream {
  public:
    explicit LameStream(lame_global_flags* flags, int channels)
        : flags_(flags), channels_(channels) {}
    ~LameStream() override { lame_close(flags_); }
    // `frames` holds `count` interleaved stereo frames. The room reserved is count*5/4 + 7200
    // bytes, for example 8,670 for 1,176 frames, and it is trimmed back to what the encoder wrote.
    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        const std::size_t base = out.size();
        out.resize(base + count * 5 / 4 + 7200);
        const int room = static_cast<int>(out.size() - base);
        int written = 0;
        if (channels_ == 2) {
            written =
                lame_encode_buffer_interleaved(flags_, const_cast<short*>(frames),
                                               static_cast<int>(count), out.data() + base, room);
        } else {
            std::vector<std::int16_t> mono(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Mixes left and right to one sample; the sum is taken as int, so it cannot
                // overflow before the halving.
                mono[i] = static_cast<std::int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2);
            }
            // The same mono buffer is given as both channels.
            written = lame_encode_buffer(flags_, mono.data(), mono.data(), static_cast<int>(count),
                                         out.data() + base, room);
        }
        // A negative result leaves `out` exactly as it was on entry.
        out.resize(base + static_cast<std::size_t>(written < 0 ? 0 : written));
        return written >= 0;
    }
    bool finish(std::vector<std::uint8_t>& out) override {
        const std::size_t base = out.size();
        out.resize(base + 7200);
        // Flushes the samples the encoder still holds into at most 7,200 more bytes.
        const int written = lame_encode_flush(flags_, out.data() + base, 7200);
        out.resize(base + static_cast<std::size_t>(written < 0 ? 0 : written));
        return written >= 0;
    }
    std::vector<std::uint8_t> headerPatch() override {
        // The first call, with no buffer, asks for the size of the tag frame; the second fills it,
        // and the resize keeps only what was written.
        std::vector<std::uint8_t> frame(lame_get_lametag_frame(flags_, nullptr, 0));
        frame.resize(lame_get_lametag_frame(flags_, frame.data(), frame.size()));
        return frame;
    }

  private:
    lame_global_flags* flags_;
    int channels_;
};

class LameDriver final : public CodecDriver {
  public:
    LameDriver()
        : formats_(
              MpegFormats({320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32}, 160)) {}
    std::string name() const override {
        return std::string("MPEG Layer-3 Codec (libmp3lame ") + get_lame_short_version() + ")";
    }
    CodecFamily family() const override { return CodecFamily::MpegLayer3; }
    std::vector<CodecFormat> formats() const override { return formats_; }
    std::size_t defaultFormat() const override { return IndexOf(formats_, 128); }
    // Input is always 44,100 Hz; a failed setup closes the handle so that nothing leaks, and
    // success hands its ownership to the stream.
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool highQuality) override {
        lame_global_flags* flags = lame_init();
        if (flags == nullptr) {
            return nullptr;
        }
        lame_set_in_samplerate(flags, 44100);
        lame_set_out_samplerate(flags, format.sampleRate);
        lame_set_num_channels(flags, format.channels);
        lame_set_mode(flags,
                      format.channels == 1 ? MONO : (format.jointStereo ? JOINT_STEREO : STEREO));
        lame_set_brate(flags, format.bitrateKbps);
        // In libmp3lame a lower quality number means a slower, better search.
        lame_set_quality(flags, highQuality ? 2 : 5);
        // Enables the tag frame that headerPatch() later retrieves.
        lame_set_bWriteVbrTag(flags, 1);
        if (lame_init_params(flags) < 0) {
            lame_close(flags);
            return nullptr;
        }
        return std::make_unique<LameStream>(flags, format.channels);
    }

  private:
    std::vector<CodecFormat> formats_;
};

#ifdef PS_HAVE_TWOLAME
class TwolameStream final : public CodecStream {
  public:
    explicit TwolameStream(twolame_options* options) : options_(options) {}
    // twolame_close takes the address of the pointer.
    ~TwolameStream() override { twolame_close(&options_); }
    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        // Unlike layer 3, the interleaved stereo input goes straight to the encoder in every mode,
        // with 16,384 spare bytes of room.
        const std::size_t base = out.size();
        out.resize(base + count * 5 / 4 + 16384);
        const int written = twolame_encode_buffer_interleaved(
            options_, frames, static_cast<int>(count), out.data() + base,
            static_cast<int>(out.size() - base));
        out.resize(base + static_cast<std::size_t>(written < 0 ? 0 : written));
        return written >= 0;
    }
    bool finish(std::vector<std::uint8_t>& out) override {
        const std::size_t base = out.size();
        out.resize(base + 16384);
        const int written = twolame_encode_flush(options_, out.data() + base, 16384);
        out.resize(base + static_cast<std::size_t>(written < 0 ? 0 : written));
        return written >= 0;
    }

  private:
    twolame_options* options_;
};

class TwolameDriver final : public CodecDriver {
  public:
    TwolameDriver()
        : formats_(
              MpegFormats({384, 320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 32}, 192)) {}
    std::string name() const override {
        return std::string("MPEG Layer-2 Codec (libtwolame ") + get_twolame_version() + ")";
    }
    CodecFamily family() const override { return CodecFamily::MpegLayer2; }
    std::vector<CodecFormat> formats() const override { return formats_; }
    std::size_t defaultFormat() const override { return IndexOf(formats_, 192); }
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool highQuality) override {
        twolame_options* options = twolame_init();
        if (options == nullptr) {
            return nullptr;
        }
        // The input is always stereo; a mono format is mixed down by the encoder.
        twolame_set_num_channels(options, 2);
        twolame_set_in_samplerate(options, 44100);
        twolame_set_out_samplerate(options, format.sampleRate);
        twolame_set_mode(options, format.channels == 1 ? TWOLAME_MONO
                                                       : (format.jointStereo ? TWOLAME_JOINT_STEREO
                                                                             : TWOLAME_STEREO));
        twolame_set_bitrate(options, format.bitrateKbps);
        // High quality selects psychoacoustic model 4, otherwise model 3.
        twolame_set_psymodel(options, highQuality ? 4 : 3);
        if (twolame_init_params(options) != 0) {
            twolame_close(&options);
            return nullptr;
        }
        return std::make_unique<TwolameStream>(options);
    }

  private:
    std::vector<CodecFormat> formats_;
};
#endif

}  // namespace

std::unique_ptr<CodecDriver> MakeLameCodecDriver() {
    return std::make_unique<LameDriver>();
}

// Returns null when the build lacks libtwolame, so callers must check the result.
std::unique_ptr<CodecDriver> MakeTwolameCodecDriver() {
#ifdef PS_HAVE_TWOLAME
    return std::make_unique<TwolameDriver>();
#else
    return nullptr;
#endif
}

}  // namespace ps
