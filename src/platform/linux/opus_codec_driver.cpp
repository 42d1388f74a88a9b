/*
 * Provides an Opus codec driver that encodes interleaved stereo 44,100 Hz samples into an Ogg Opus
 * stream through libopusenc. The driver offers one format per bitrate from 256 down to 32 kBit/s
 * with 160 as the default. open() builds a stream and starts the encoder with the chosen bitrate,
 * VBR and full complexity. The encoder's write callback appends pages to whatever vector target_
 * points at; run() aims target_ at the caller's buffer only while a library call is running.
 */
#include <opusenc.h>

#include <string>

#include "platform/linux/xiph_codec_drivers.h"

namespace ps {
namespace {

constexpr int kBitrates[] = {256, 224, 192, 160, 128, 112, 96, 80, 64, 48, 32};
constexpr int kDefaultBitrate = 160;
// The encoder's best effort, as the reference opusenc program uses by default.
constexpr int kComplexity = 10;

// libopusenc resamples the CD's 44,100 Hz to Opus' 48 kHz itself and pages the packets
// into Ogg; its pages reach whatever buffer the current call gave.
class OpusStream final : public CodecStream {
  public:
    OpusStream() = default;
    // The encoder keeps `this` as its callback pointer, so the stream must neither be copied nor
    // moved.
    OpusStream(const OpusStream&) = delete;
    OpusStream& operator=(const OpusStream&) = delete;
    ~OpusStream() override {
        if (encoder_ != nullptr) {
            ope_encoder_destroy(encoder_);
        }
        if (comments_ != nullptr) {
            ope_comments_destroy(comments_);
        }
    }

    bool start(const CodecFormat& format) {
        comments_ = ope_comments_create();
        if (comments_ == nullptr) {
            return false;
        }
        const OpusEncCallbacks callbacks{&OpusStream::write, &OpusStream::close};
        int error = OPE_OK;
        encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, 44100, 2, 0, &error);
        // The bitrate goes to the encoder in bits per second, so 160 kBit/s becomes 160,000. Any
        // failed step makes open() drop the stream.
        return encoder_ != nullptr && error == OPE_OK &&
               ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(format.bitrateKbps * 1000)) == OPE_OK &&
               ope_encoder_ctl(encoder_, OPUS_SET_VBR(1)) == OPE_OK &&
               ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kComplexity)) == OPE_OK;
    }

    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        return run(out, [&] {
            return ope_encoder_write(encoder_, frames, static_cast<int>(count)) == OPE_OK;
        });
    }

    bool finish(std::vector<std::uint8_t>& out) override {
        return run(out, [&] { return ope_encoder_drain(encoder_) == OPE_OK; });
    }

  private:
    template <typename Call>
    bool run(std::vector<std::uint8_t>& out, Call call) {
        // Pages written while no call was running wait in held_ and go in front of this call's
        // output; afterwards target_ points back at held_.
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
        target_ = &out;
        const bool ok = call();
        target_ = &held_;
        return ok;
    }

    static int write(void* user, const unsigned char* data, opus_int32 length) {
        auto* self = static_cast<OpusStream*>(user);
        self->target_->insert(self->target_->end(), data, data + length);
        // Zero tells libopusenc that the write succeeded.
        return 0;
    }
    // Nothing to close: the pages go to vectors rather than to a file.
    static int close(void*) { return 0; }

    OggOpusEnc* encoder_ = nullptr;
    OggOpusComments* comments_ = nullptr;
    std::vector<std::uint8_t> held_;
    std::vector<std::uint8_t>* target_ = &held_;
};

class OpusDriver final : public CodecDriver {
  public:
    std::string name() const override {
        return std::string("Opus (") + ope_get_version_string() + ", " + opus_get_version_string() +
               ")";
    }
    CodecFamily family() const override { return CodecFamily::Opus; }
    std::vector<CodecFormat> formats() const override {
        std::vector<CodecFormat> formats;
        for (int bitrate : kBitrates) {
            CodecFormat format;
            format.bitrateKbps = bitrate;
            format.name = std::to_string(bitrate) + " kBit/s";
            formats.push_back(format);
        }
        return formats;
    }
    std::size_t defaultFormat() const override {
        std::size_t index = 0;
        // Walks kBitrates to the default; 256, 224, 192 and 160 make that index 3.
        while (kBitrates[index] != kDefaultBitrate) {
            ++index;
        }
        return index;
    }
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool) override {
        auto stream = std::make_unique<OpusStream>();
        // Bitrates outside 32 to 256 kBit/s are refused before the encoder is started.
        if (format.bitrateKbps < 32 || format.bitrateKbps > 256 || !stream->start(format)) {
            return nullptr;
        }
        return stream;
    }
};

}  // namespace

std::unique_ptr<CodecDriver> MakeOpusCodecDriver() {
    return std::make_unique<OpusDriver>();
}

}  // namespace ps
