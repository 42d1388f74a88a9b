#pragma once

#include <cstddef>
#include <cstdint>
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
    // False for silence or too little audio (no gated block).
    virtual bool loudness(double& lufs) const = 0;
    // The largest sample magnitude as a ratio of full scale (1.0 = 0 dBFS).
    virtual double samplePeak() const = 0;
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
