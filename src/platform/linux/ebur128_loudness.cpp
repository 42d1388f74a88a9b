#include "platform/linux/ebur128_loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace ps {
namespace {

// Queued audio at most: the encoder waits beyond it, so memory stays bounded.
constexpr std::size_t kQueueLimitSamples = 1u << 20;  // 2 MB
// The encoder hands over a few thousand frames at a time; the worker is woken once per
// second of audio instead, as a wake-up per handover cost a third as much as the filters.
constexpr std::size_t kBatchSamples = 2 * 44100;

// The filters of the measurement cost about a quarter of a FLAC encode, so they run on a
// thread of their own: the encoder only copies its audio into a batch. The histogram
// keeps the memory fixed however long the album; its 0.01 LU steps are far below what a
// gain tag shows.
class Ebur128Meter final : public LoudnessMeter {
  public:
    Ebur128Meter() : state_(ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM)) {}
    ~Ebur128Meter() override {
        drain();
        if (state_ != nullptr) {
            ebur128_destroy(&state_);
        }
    }
    Ebur128Meter(const Ebur128Meter&) = delete;
    Ebur128Meter& operator=(const Ebur128Meter&) = delete;

    void add(const std::int16_t* stereo, std::size_t frames) override {
        std::size_t samples = 2 * frames;
        while (samples > 0) {
            if (batch_.capacity() < kBatchSamples) {
                batch_.reserve(kBatchSamples);
            }
            const std::size_t taken = std::min(samples, kBatchSamples - batch_.size());
            batch_.insert(batch_.end(), stereo, stereo + taken);
            stereo += taken;
            samples -= taken;
            if (batch_.size() == kBatchSamples) {
                handOver();
            }
        }
    }
    bool loudness(double& lufs) const override {
        drain();
        return state_ != nullptr && ebur128_loudness_global(state_, &lufs) == EBUR128_SUCCESS &&
               std::isfinite(lufs);
    }
    double samplePeak() const override {
        drain();
        return static_cast<double>(peak_) / 32768.0;
    }
    ebur128_state* state() const {
        drain();
        return state_;
    }

  private:
    // Queues the batch for the worker and takes a spent buffer back for the next one.
    void handOver() const {
        if (!worker_.joinable()) {
            worker_ = std::thread([this] { run(); });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queued_ < kQueueLimitSamples || queue_.empty(); });
        queued_ += batch_.size();
        queue_.push_back(std::move(batch_));
        batch_.clear();
        if (!spare_.empty()) {
            batch_ = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
    }
    // Waits until everything handed over is measured; the worker ends with it, so that
    // the meters a grab keeps for its album gain hold no thread, and the spent buffers go.
    // The next add() starts another. Called by the side that adds, never at the same time
    // as add().
    void drain() const {
        if (!batch_.empty()) {
            handOver();
        }
        if (worker_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            worker_.join();
            stopping_ = false;
        }
        spare_.clear();
        batch_ = std::vector<std::int16_t>();
    }
    void run() const {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            std::vector<std::int16_t> block = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            int peak = 0;
            for (const std::int16_t sample : block) {
                peak = std::max(peak, std::abs(static_cast<int>(sample)));
            }
            if (state_ != nullptr) {
                ebur128_add_frames_short(state_, block.data(), block.size() / 2);
            }
            lock.lock();
            peak_ = std::max(peak_, peak);
            queued_ -= block.size();
            block.clear();
            spare_.push_back(std::move(block));
            changed_.notify_all();
        }
    }

    ebur128_state* state_;
    mutable std::vector<std::int16_t> batch_;  // filled by the encoder's side only
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::deque<std::vector<std::int16_t>> queue_;
    mutable std::vector<std::vector<std::int16_t>> spare_;
    mutable std::size_t queued_ = 0;
    mutable bool stopping_ = false;
    mutable int peak_ = 0;
    mutable std::thread worker_;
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
