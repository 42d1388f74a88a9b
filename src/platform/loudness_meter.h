#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ps {

// Integrated loudness (ITU-R BS.1770, gated) and sample peak of one track of CD audio,
// fed as it passes.
class LoudnessMeter {
  public:
    virtual ~LoudnessMeter() = default;
    // Interleaved 16-bit stereo frames at 44,100 Hz.
    virtual void add(const std::int16_t* stereo, std::size_t frames) = 0;
    // CD audio as bytes (little-endian, as this machine's samples); whole frames count.
    void addBytes(const std::uint8_t* bytes, std::size_t length) {
        static_assert(std::endian::native == std::endian::little);
        scratch_.resize(length / 4 * 2);
        std::memcpy(scratch_.data(), bytes, scratch_.size() * 2);
        add(scratch_.data(), length / 4);
    }
    // False for silence or too little audio (no gated block).
    virtual bool loudness(double& lufs) const = 0;
    // The largest sample magnitude as a ratio of full scale (1.0 = 0 dBFS).
    virtual double samplePeak() const = 0;

  private:
    std::vector<std::int16_t> scratch_;
};

class LoudnessAnalyser {
  public:
    virtual ~LoudnessAnalyser() = default;
    virtual std::unique_ptr<LoudnessMeter> createMeter() = 0;
    // The loudness of several meters' audio measured as one programme (an album). The
    // meters must come from this analyser. False as for LoudnessMeter::loudness.
    virtual bool combinedLoudness(const std::vector<const LoudnessMeter*>& meters,
                                  double& lufs) = 0;
};

}  // namespace ps
