/*
 * Provides a codec driver that resamples interleaved 16-bit stereo input, taken as 44100 Hz, into
 * 8- or 16-bit, mono or stereo PCM at another rate by linear interpolation. The driver offers a
 * fixed grid of formats and opens one PcmStream per format. Each stream carries the previous input
 * frame, the next output position and the input frame count from one convert call to the next. A
 * stream must therefore be fed one stream's frames in order, and nothing resets it between calls.
 */
#include "encode/pcm_converter.h"

#include <cmath>

namespace ps {
namespace {

class PcmStream final : public CodecStream {
  public:
    explicit PcmStream(const CodecFormat& format) : format_(format) {}

    // `frames` holds `count` interleaved left/right pairs, so 2 * count samples are read; the
    // result is always true.
    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        // Linear interpolation between neighbouring input frames; the last frame of a call
        // is kept so that the next call continues the same line.
        for (std::size_t i = 0; i < count; ++i) {
            const double left = frames[2 * i];
            const double right = frames[2 * i + 1];
            // The first frame only primes the line: it becomes both ends of it, and the output
            // frame at position 0 is that frame itself.
            if (!started_) {
                previous_[0] = left;
                previous_[1] = right;
                started_ = true;
                position_ = 0.0;
                inputIndex_ = 0;
                emitUpTo(0.0, left, right, out);
                continue;
            }
            // Input frame k lies at position k; the output positions between frame k-1 and frame k
            // are emitted before frame k becomes the previous one.
            ++inputIndex_;
            emitUpTo(static_cast<double>(inputIndex_), left, right, out);
            previous_[0] = left;
            previous_[1] = right;
        }
        return true;
    }
    bool finish(std::vector<std::uint8_t>&) override { return true; }

  private:
    // Emits every output frame whose position lies in (inputIndex - 1, inputIndex].
    void emitUpTo(double index, double left, double right, std::vector<std::uint8_t>& out) {
        // Spacing of output frames in input frames: 1.0 at 44100 Hz (every frame), 2.0 at 22050 Hz
        // (every second frame), about 0.91875 at 48000 Hz.
        const double step = 44100.0 / format_.sampleRate;
        while (position_ <= index) {
            // At index 0 there is no earlier frame, so the fraction is forced to 1 and the current
            // frame is taken whole; otherwise it is how far the position lies past the previous
            // frame, e.g. position 0.91875 at index 1 gives 0.91875 of the way from frame 0 to
            // frame 1.
            const double fraction = index == 0.0 ? 1.0 : 1.0 - (index - position_);
            const double l = previous_[0] + (left - previous_[0]) * fraction;
            const double r = previous_[1] + (right - previous_[1]) * fraction;
            if (format_.channels == 1) {
                // Mono is the truncated mean of both channels: (3 + 4) / 2 = 3.5 gives 3.
                put(std::trunc((l + r) / 2.0), out);
            } else {
                put(l, out);
                put(r, out);
            }
            position_ += step;
        }
    }
    void put(double value, std::vector<std::uint8_t>& out) const {
        // 8-bit output is unsigned, the high byte plus 128, so -32768 gives 0 and 32767 gives 255;
        // 16-bit output is signed little-endian.
        const long sample = std::lround(value);
        if (format_.bitsPerSample == 8) {
            out.push_back(static_cast<std::uint8_t>((sample >> 8) + 128));
        } else {
            out.push_back(static_cast<std::uint8_t>(sample & 0xff));
            out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
        }
    }

    CodecFormat format_;
    bool started_ = false;
    double previous_[2] = {0, 0};
    double position_ = 0.0;
    std::size_t inputIndex_ = 0;
};

class PcmDriver final : public CodecDriver {
  public:
    PcmDriver() {
        // Seven rates, two sample sizes and two channel counts make 28 formats, ordered by rate,
        // then bits, then channels.
        for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
            for (int bits : {8, 16}) {
                for (int channels : {1, 2}) {
                    formats_.push_back({0, rate, channels, bits, false});
                }
            }
        }
    }
    std::string name() const override { return kPcmConverterName; }
    CodecFamily family() const override { return CodecFamily::Pcm; }
    std::vector<CodecFormat> formats() const override { return formats_; }
    std::size_t defaultFormat() const override {
        // In that order 44100 Hz, 16 bits, stereo is index 23; 0 is returned only when it is
        // absent.
        for (std::size_t i = 0; i < formats_.size(); ++i) {
            if (formats_[i].sampleRate == 44100 && formats_[i].bitsPerSample == 16 &&
                formats_[i].channels == 2) {
                return i;
            }
        }
        return 0;
    }
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool) override {
        // Any positive rate is accepted, not just the listed ones; the bool argument is ignored.
        if (format.sampleRate <= 0 || (format.channels != 1 && format.channels != 2) ||
            (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
            return nullptr;
        }
        return std::make_unique<PcmStream>(format);
    }

  private:
    std::vector<CodecFormat> formats_;
};

}  // namespace

std::unique_ptr<CodecDriver> MakePcmConverterDriver() {
    return std::make_unique<PcmDriver>();
}

}  // namespace ps
