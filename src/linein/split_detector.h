#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ps {

// One recorded buffer: 5880 stereo frames of 16-bit samples, 2/15 s.
inline constexpr std::size_t kSplitBufferFrames = 5880;
inline constexpr std::size_t kSplitBufferBytes = kSplitBufferFrames * 4;

// The upper value of a series: the running pair (s, m) with s := min(m, x) and m := x
// for every x above s; the final s. 5, 1, 2 gives 1; 3, 5, 4 gives 4.
int splitUpperValue(const int* values, std::size_t count);

// The level figures of a buffer's first 22 chunks of 256 frames.
struct ChunkStatistics {
    int peakUpper = 0;
    int peakMin = 0;
    int activityUpper = 0;
    int activityMin = 0;
    int sensitiveUpper = 0;
    int sensitiveMin = 0;
};
ChunkStatistics chunkStatistics(const std::int16_t* samples, int sensitivityStep);

// What the recorder does with a buffer while a track is recorded.
enum class SplitAction : std::uint8_t {
    Keep,       // the buffer belongs to the track
    CutAfter,   // the buffer is the track's last
    CutBefore,  // the track ended before it; it starts the next track
};

// Decides, buffer by buffer, where the automatic splitting starts and ends tracks: sound
// coming in, pauses (three quiet buffers start a countdown of ten buffers whose last five
// fade out), fades that are not pauses, loud onsets after a fade, and sound that comes
// back during the countdown.
class SplitDetector {
  public:
    // 1..9; the threshold of the sensitive activity is three times it.
    void setSensitivity(int sensitivity);
    int sensitivity() const { return sensitivity_; }
    void setAtLeast35Seconds(bool on) { atLeast35Seconds_ = on; }
    bool slightEndFadeOut = true;

    // At Record: every history cleared.
    void reset();

    // Waiting for sound: true when a track starts with this buffer.
    bool soundStarts(const std::int16_t* samples);

    // One buffer of the track being recorded (elapsed: ms of the track so far). It may
    // fade or clear the buffer, and fade `previous` (the buffer before it, still held
    // back while a cut is pending; may be null).
    SplitAction analyse(std::int16_t* samples, std::int16_t* previous, std::int64_t elapsedMs);

    // Buffers the next track reaches back: 2, 3 after an onset cut, 4 after sound came
    // back during the countdown. The recorder sets it back to 2 when a track starts.
    int preRoll = 2;
    int splitPending() const { return splitPending_; }
    int fadeWatch() const { return fadeWatch_; }

  private:
    bool allowed(std::int64_t elapsedMs) const { return !atLeast35Seconds_ || elapsedMs > 35000; }
    int at(int back) const { return (position_ + 20 - back) % 20; }

    int sensitivity_ = 5;
    bool atLeast35Seconds_ = false;
    std::array<std::uint8_t, 20> quiet_{};
    std::array<int, 20> upperPeaks_{};
    std::array<int, 20> minimumPeaks_{};
    int position_ = 0;
    int splitPending_ = 0;
    int fadeWatch_ = 0;
    int previousActivity_ = 0;
};

}  // namespace ps
