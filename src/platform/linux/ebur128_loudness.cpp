#include "platform/linux/ebur128_loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace ps {
namespace {

class Ebur128Meter final : public LoudnessMeter {
  public:
    // The histogram keeps the memory fixed however long the album; its 0.01 LU steps
    // are far below what a gain tag shows.
    Ebur128Meter()
        : state_(ebur128_init(
              2, 44100, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK)) {}
    ~Ebur128Meter() override {
        if (state_ != nullptr) {
            ebur128_destroy(&state_);
        }
    }
    Ebur128Meter(const Ebur128Meter&) = delete;
    Ebur128Meter& operator=(const Ebur128Meter&) = delete;

    void add(const std::int16_t* stereo, std::size_t frames) override {
        if (state_ != nullptr && frames > 0) {
            ebur128_add_frames_short(state_, stereo, frames);
        }
    }
    bool loudness(double& lufs) const override {
        return state_ != nullptr && ebur128_loudness_global(state_, &lufs) == EBUR128_SUCCESS &&
               std::isfinite(lufs);
    }
    double samplePeak() const override {
        double peak = 0.0;
        for (unsigned channel = 0; state_ != nullptr && channel < 2; ++channel) {
            double value = 0.0;
            if (ebur128_sample_peak(state_, channel, &value) == EBUR128_SUCCESS) {
                peak = std::max(peak, value);
            }
        }
        return peak;
    }
    ebur128_state* state() const { return state_; }

  private:
    ebur128_state* state_;
};

class Ebur128Analyser final : public LoudnessAnalyser {
  public:
    std::unique_ptr<LoudnessMeter> createMeter() override {
        return std::make_unique<Ebur128Meter>();
    }
    bool combinedLoudness(const std::vector<const LoudnessMeter*>& meters, double& lufs) override {
        std::vector<ebur128_state*> states;
        for (const LoudnessMeter* meter : meters) {
            const auto* own = dynamic_cast<const Ebur128Meter*>(meter);
            if (own == nullptr || own->state() == nullptr) {
                return false;
            }
            states.push_back(own->state());
        }
        return !states.empty() &&
               ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) ==
                   EBUR128_SUCCESS &&
               std::isfinite(lufs);
    }
};

}  // namespace

std::unique_ptr<LoudnessAnalyser> MakeEbur128Analyser() {
    return std::make_unique<Ebur128Analyser>();
}

}  // namespace ps
