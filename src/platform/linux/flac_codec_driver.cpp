/*
 * Encodes FLAC with libFLAC in the fixed CD format (2 channels, 16 bits, 44100 Hz), writing
 * through callbacks instead of to a file. FlacDriver lists compression levels 0 to 8 and opens a
 * FlacStream. The stream's encoder writes into whichever vector the current convert or finish call
 * passed, or into held_ between calls, so the header written during init reaches the caller at the
 * start of the first convert. The final STREAMINFO reported at finish is packed into a copy of the
 * stream's first 42 bytes, and headerPatch returns that copy so the caller can write it over the
 * start of the output. The order is open, convert as often as needed, finish, then headerPatch.
 */
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/linux/xiph_codec_drivers.h"

namespace ps {
namespace {

// defaultFormat returns this as an index into formats(), which works because formats() puts level
// n at index n.
constexpr int kDefaultLevel = 5;
// Room for tags written after encoding, so that a tag writer need not move the audio.
constexpr unsigned kPaddingBytes = 8192;
// "fLaC", the STREAMINFO block's header and its 34 bytes.
constexpr std::size_t kHeaderBytes = 42;
// The STREAMINFO body begins after the 4-byte "fLaC" and the 4-byte block header.
constexpr std::size_t kStreamInfoAt = 8;

// The STREAMINFO block's body as the format lays it out.
void PackStreamInfo(const FLAC__StreamMetadata_StreamInfo& info, std::uint8_t* out) {
    // Writes the low `bytes` bytes of value, most significant first, and moves out past them; for
    // example, 4096 with 2 bytes gives 0x10 0x00.
    const auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            *out++ = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(info.min_blocksize, 2);
    put(info.max_blocksize, 2);
    put(info.min_framesize, 3);
    put(info.max_framesize, 3);
    // The 64 bits are 20 for the sample rate, 3 for channels - 1 and 5 for bits - 1 (1 and 15 for
    // CD audio), then 36 for the total sample count. With 2+2+3+3+8 bytes and the 16-byte MD5, the
    // body is 34 bytes.
    const std::uint64_t packed =
        (std::uint64_t{info.sample_rate} << 44) | (std::uint64_t{info.channels - 1} << 41) |
        (std::uint64_t{info.bits_per_sample - 1} << 36) | (info.total_samples & 0xFFFFFFFFFull);
    put(packed, 8);
    std::copy(info.md5sum, info.md5sum + 16, out);
}

// The encoder hands its bytes to whatever buffer the current call gave; the stream's
// header, written before any audio, and the STREAMINFO completed at the end (with the
// length and the MD5, which a stream without seeking cannot rewrite itself) come back
// through headerPatch.
class FlacStream final : public CodecStream {
  public:
    FlacStream() = default;
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;
    ~FlacStream() override {
        if (encoder_ != nullptr) {
            FLAC__stream_encoder_delete(encoder_);
        }
        if (padding_ != nullptr) {
            FLAC__metadata_object_delete(padding_);
        }
    }

    // On a failing setter or init, open drops the stream and the destructor deletes whatever was
    // created. padding_ is kept as a member because the encoder holds the pointer given to
    // set_metadata. The level is clamped to 0..8, and verify makes the encoder decode its own
    // output and compare.
    bool start(const CodecFormat& format) {
        encoder_ = FLAC__stream_encoder_new();
        padding_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
        if (encoder_ == nullptr || padding_ == nullptr) {
            return false;
        }
        padding_->length = kPaddingBytes;
        FLAC__StreamMetadata* blocks[] = {padding_};
        const bool set = FLAC__stream_encoder_set_channels(encoder_, 2) &&
                         FLAC__stream_encoder_set_bits_per_sample(encoder_, 16) &&
                         FLAC__stream_encoder_set_sample_rate(encoder_, 44100) &&
                         FLAC__stream_encoder_set_compression_level(
                             encoder_, static_cast<unsigned>(std::clamp(format.level, 0, 8))) &&
                         FLAC__stream_encoder_set_verify(encoder_, format.verify) &&
                         FLAC__stream_encoder_set_metadata(encoder_, blocks, 1);
        return set && FLAC__stream_encoder_init_stream(encoder_, &FlacStream::write, nullptr,
                                                       nullptr, &FlacStream::metadata,
                                                       this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }

    // Held bytes go out first so that order is kept. The samples are widened from int16 to
    // FLAC__int32 as libFLAC takes them, with count frames giving count * 2 interleaved samples.
    // Afterwards target_ points at held_ again, so any later write cannot reach a vector the
    // caller may have freed.
    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        takeHeld(out);
        samples_.resize(count * 2);
        std::copy(frames, frames + count * 2, samples_.begin());
        target_ = &out;
        const bool ok = FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(),
                                                                 static_cast<unsigned>(count));
        target_ = &held_;
        return noteOutcome(ok);
    }

    // finish flushes the last frames into out and reports the final STREAMINFO; without that
    // report the result is false even if the encoder finished.
    bool finish(std::vector<std::uint8_t>& out) override {
        takeHeld(out);
        target_ = &out;
        const bool ok = FLAC__stream_encoder_finish(encoder_);
        target_ = &held_;
        return noteOutcome(ok) && streamInfoKnown_;
    }

    // Empty until the final STREAMINFO is known and all 42 header bytes have been seen.
    std::vector<std::uint8_t> headerPatch() override {
        if (!streamInfoKnown_ || headerSeen_ < kHeaderBytes) {
            return {};
        }
        return {header_.begin(), header_.end()};
    }

    bool verifyFailed() const override { return verifyFailed_; }

  private:
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*,
                                                const FLAC__byte buffer[], size_t bytes, unsigned,
                                                unsigned, void* client) {
        auto* self = static_cast<FlacStream*>(client);
        // The first bytes ever written are the stream's header.
        for (std::size_t i = 0; self->headerSeen_ < kHeaderBytes && i < bytes; ++i) {
            self->header_[self->headerSeen_++] = buffer[i];
        }
        self->target_->insert(self->target_->end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static void metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* block,
                         void* client) {
        auto* self = static_cast<FlacStream*>(client);
        // Only STREAMINFO is used; its body overwrites bytes 8 to 41 of the captured header,
        // leaving "fLaC" and the block header as they were written.
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
            PackStreamInfo(block->data.stream_info, self->header_.data() + kStreamInfoAt);
            self->streamInfoKnown_ = true;
        }
    }

    void takeHeld(std::vector<std::uint8_t>& out) {
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
    }

    // The encoder state is read only after a failure, and the failure counts as a verify failure
    // only for the two verify states.
    bool noteOutcome(bool ok) {
        if (!ok) {
            const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
            verifyFailed_ = state == FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA ||
                            state == FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR;
        }
        return ok;
    }

    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* padding_ = nullptr;
    std::vector<FLAC__int32> samples_;
    std::vector<std::uint8_t> held_;  // written outside convert and finish (the header)
    std::vector<std::uint8_t>* target_ = &held_;
    std::array<std::uint8_t, kHeaderBytes> header_{};
    std::size_t headerSeen_ = 0;
    bool streamInfoKnown_ = false;
    bool verifyFailed_ = false;
};

class FlacDriver final : public CodecDriver {
  public:
    std::string name() const override {
        return std::string("FLAC (libFLAC ") + FLAC__VERSION_STRING + ")";
    }
    CodecFamily family() const override { return CodecFamily::Flac; }
    std::vector<CodecFormat> formats() const override {
        std::vector<CodecFormat> formats;
        for (int level = 0; level <= 8; ++level) {
            CodecFormat format;
            format.name = "Level " + std::to_string(level);
            format.level = level;
            formats.push_back(format);
        }
        return formats;
    }
    std::size_t defaultFormat() const override { return kDefaultLevel; }
    // The second argument is ignored, since the format alone sets up the stream.
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool) override {
        auto stream = std::make_unique<FlacStream>();
        if (!stream->start(format)) {
            return nullptr;
        }
        return stream;
    }
};

}  // namespace

std::unique_ptr<CodecDriver> MakeFlacCodecDriver() {
    return std::make_unique<FlacDriver>();
}

}  // namespace ps
