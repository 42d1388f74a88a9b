/*
 * Decides track boundaries for the automatic splitting, one 5880-frame stereo buffer at a time.
 * chunkStatistics reduces the first 22 chunks of 256 frames to peak and sample-step counts, and
 * splitUpperValue picks a high value of each series that a single outlier cannot set. analyse
 * keeps a quiet flag, upper peak and minimum peak per buffer in three 20-slot rings; position_
 * advances by one on every analysed buffer, and at(back) reads older slots. splitPending_ counts
 * down a pause and fadeWatch_ waits for an onset after a fade; reset clears both rings and
 * counters before recording.
 */
#include "linein/split_detector.h"

#include <algorithm>
#include <cstdlib>

namespace ps {

namespace {

constexpr int kChunks = 22;
constexpr int kChunkFrames = 256;

// The clamp keeps the index in 0..8; the result r is the lowest minimum peak a fade may have, and
// 2 * r the step count that cancels a pending split.
int threshold(int sensitivity) {
    static constexpr int kThresholds[] = {120, 20, 40, 70, 120, 120, 140, 160, 120};
    return kThresholds[std::clamp(sensitivity, 1, 9) - 1];
}

int largestMagnitude(const std::int16_t* samples) {
    int peak = 0;
    for (std::size_t i = 0; i < kSplitBufferFrames * 2; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
}

// Multiplies every frame by gain(frame) / divisor.
template <typename Gain>
void scale(std::int16_t* samples, Gain gain, int divisor) {
    // Gain and product are 64-bit, so 32767 * 29400 does not overflow; the division truncates
    // toward zero.
    for (std::size_t f = 0; f < kSplitBufferFrames; ++f) {
        const std::int64_t g = gain(static_cast<std::int64_t>(f));
        for (int c = 0; c < 2; ++c) {
            std::int16_t& s = samples[f * 2 + static_cast<std::size_t>(c)];
            s = static_cast<std::int16_t>(static_cast<std::int64_t>(s) * g / divisor);
        }
    }
}

}  // namespace

// An empty series, or one with no value above 0, gives 0.
int splitUpperValue(const int* values, std::size_t count) {
    int s = 0;
    int m = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int x = values[i];
        if (x > s) {
            s = x > m ? m : x;
            m = x;
        }
    }
    return s;
}

ChunkStatistics chunkStatistics(const std::int16_t* samples, int sensitivityStep) {
    int peaks[kChunks];
    int activity[kChunks];
    int sensitive[kChunks];
    for (int k = 0; k < kChunks; ++k) {
        int largest = 0;
        int smallest = 0;
        int act = 0;
        int sens = 0;
        // Each step reads frame f + 1, so the 22 chunks end at frame 5632, inside the buffer;
        // later frames are not counted.
        for (int f = k * kChunkFrames; f < (k + 1) * kChunkFrames; ++f) {
            for (int c = 0; c < 2; ++c) {
                const int s = samples[f * 2 + c];
                largest = std::max(largest, s);
                smallest = std::min(smallest, s);
                const int difference = std::abs(samples[(f + 1) * 2 + c] - s);
                if (difference > 80) {
                    ++act;
                    if (difference > sensitivityStep) {
                        ++sens;
                    }
                }
            }
        }
        // Both extremes start at 0, so a chunk of silence gives a peak of 0.
        peaks[k] = std::max(largest, -smallest);
        activity[k] = act;
        sensitive[k] = sens;
    }
    ChunkStatistics out;
    out.peakUpper = splitUpperValue(peaks, kChunks);
    out.peakMin = *std::min_element(peaks, peaks + kChunks);
    out.activityUpper = splitUpperValue(activity, kChunks);
    out.activityMin = *std::min_element(activity, activity + kChunks);
    out.sensitiveUpper = splitUpperValue(sensitive, kChunks);
    out.sensitiveMin = *std::min_element(sensitive, sensitive + kChunks);
    return out;
}

void SplitDetector::setSensitivity(int sensitivity) {
    sensitivity_ = std::clamp(sensitivity, 1, 9);
}

void SplitDetector::reset() {
    quiet_.fill(0);
    upperPeaks_.fill(0);
    // With every slot at 32767 the falling-minimum test in analyse cannot pass until real peaks
    // fill the ring.
    minimumPeaks_.fill(32767);
    position_ = 0;
    splitPending_ = 0;
    fadeWatch_ = 0;
    previousActivity_ = 0;
    preRoll = 2;
}

bool SplitDetector::soundStarts(const std::int16_t* samples) {
    int activity = 0;
    // previousActivity_ is only replaced when no start is found; a start needs the two buffers'
    // counts above 6000 together, rising, with a peak above 400.
    for (std::size_t f = 1; f <= 5877; ++f) {
        for (std::size_t c = 0; c < 2; ++c) {
            if (std::abs(samples[f * 2 + c] - samples[(f - 1) * 2 + c]) > 40) {
                ++activity;
            }
        }
    }
    const int peak = largestMagnitude(samples);
    if (activity + previousActivity_ > 6000 && previousActivity_ < activity && peak > 400) {
        return true;
    }
    previousActivity_ = activity;
    return false;
}

SplitAction SplitDetector::analyse(std::int16_t* samples, std::int16_t* previous,
                                   std::int64_t elapsedMs) {
    // The countdown starts at 10, so buffers are still analysed while it is 5 or more at entry and
    // skipped for its last four.
    if (splitPending_ == 0 || splitPending_ > 4) {
        const int r = threshold(sensitivity_);
        const ChunkStatistics st = chunkStatistics(samples, 3 * sensitivity_);
        const int i = position_;
        std::uint8_t quiet = 1;
        if (st.activityUpper > 20) {
            quiet = 0;
        }
        if (st.sensitiveUpper > 180) {
            quiet = 0;
        }
        if (st.sensitiveMin > 50 && st.sensitiveUpper > 150) {
            quiet = 0;
        }
        // A minimum chunk peak below 120 makes the buffer quiet whatever its activity.
        if (st.peakMin < 120) {
            quiet = 1;
        }
        quiet_[static_cast<std::size_t>(i)] = quiet;
        if (sensitivity_ == 1 && quiet && allowed(elapsedMs)) {
            // (position_ + 21) % 20 moves the ring on by one: slot 19 is followed by 0.
            position_ = at(-1);
            return SplitAction::CutAfter;
        }
        upperPeaks_[static_cast<std::size_t>(i)] = st.peakUpper;
        bool droppedFromLoud = false;
        // A buffer counts as quiet when one of the 14 before it peaked above four times its own
        // upper peak plus 2000: with 500 now, above 4000 before.
        if (st.sensitiveMin < 250 && st.activityMin < 10) {
            for (int back = 1; back <= 14; ++back) {
                if (upperPeaks_[static_cast<std::size_t>(at(back))] > 4 * st.peakUpper + 2000) {
                    quiet_[static_cast<std::size_t>(i)] = 1;
                    droppedFromLoud = true;
                    break;
                }
            }
        }
        minimumPeaks_[static_cast<std::size_t>(i)] = st.peakMin;
        const int before1 = minimumPeaks_[static_cast<std::size_t>(at(1))];
        const int before2 = minimumPeaks_[static_cast<std::size_t>(at(2))];
        // Minimum peaks falling over three buffers, still above r, with none above 2000 in the
        // last 12, are a fade rather than a pause; with fewer than four quiet slots the next five
        // buffers are watched for an onset.
        if (before2 > before1 && before1 > st.peakMin && st.peakMin > r &&
            quiet_[static_cast<std::size_t>(i)]) {
            bool loudBefore = false;
            for (int back = 1; back <= 12; ++back) {
                loudBefore = loudBefore || minimumPeaks_[static_cast<std::size_t>(at(back))] > 2000;
            }
            if (!loudBefore) {
                quiet_[static_cast<std::size_t>(i)] = 0;
                if (std::count(quiet_.begin(), quiet_.end(), 1) < 4) {
                    fadeWatch_ = 5;
                }
            }
        }
        // Only values 7 to 10 reach this test, so steady activity cancels a pause early in its
        // countdown unless the quiet came from a drop after loud sound.
        if (splitPending_ > 6 && st.sensitiveMin > 2 * r && !droppedFromLoud) {
            splitPending_ = 0;
            quiet_[static_cast<std::size_t>(i)] = 0;
        }
        if (fadeWatch_ > 0) {
            --fadeWatch_;
            if (st.sensitiveUpper > 300 && st.peakUpper > 3000 && allowed(elapsedMs)) {
                position_ = at(-1);
                preRoll = 3;
                return SplitAction::CutBefore;
            }
        }
        // Three quiet buffers in a row start the ten-buffer countdown; the decrement below makes
        // this buffer the first.
        if (quiet_[static_cast<std::size_t>(at(2))] && quiet_[static_cast<std::size_t>(at(1))] &&
            quiet_[static_cast<std::size_t>(i)] && splitPending_ == 0 && allowed(elapsedMs)) {
            splitPending_ = 10;
        }
        position_ = at(-1);
    }
    if (splitPending_ == 0) {
        return SplitAction::Keep;
    }
    --splitPending_;
    const int p = splitPending_;
    if (p < 7) {
        if (p < 5 && slightEndFadeOut) {
            // The gain falls linearly over the last five buffers: with p = 4 it runs from 29400 to
            // 23521 over 29400, with p = 0 from 5880 to 1, so the track ends near silence.
            const std::int64_t start = static_cast<std::int64_t>(p + 1) * 5880;
            scale(
                samples, [start](std::int64_t f) { return start - f; }, 29400);
        }
        // Checked in the last seven buffers of the countdown.
        if (largestMagnitude(samples) > 3000 &&
            chunkStatistics(samples, 3 * sensitivity_).sensitiveUpper > 240) {
            // The sound came back: end the track at once and start the next one early.
            if (previous != nullptr) {
                // The held-back buffer fades from 5879/5880 to 0 and the current one is silenced,
                // so the track ends cleanly at the cut.
                scale(
                    previous, [](std::int64_t f) { return 5879 - f; }, 5880);
            }
            std::fill(samples, samples + kSplitBufferFrames * 2, std::int16_t{0});
            splitPending_ = 0;
            preRoll = 4;
            return SplitAction::CutAfter;
        }
    }
    return p == 0 ? SplitAction::CutAfter : SplitAction::Keep;
}

}  // namespace ps
