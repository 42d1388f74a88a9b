#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "audio/sound_card.h"
#include "cli/interrupt_watch.h"
#include "platform/wave_device.h"

namespace ps::cli {

// The end of a playback that lasts at most `seconds` (none when not above 0).
class PlaybackDeadline {
  public:
    explicit PlaybackDeadline(double seconds)
        : limited_(seconds > 0),
          end_(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(limited_ ? seconds : 0))) {}
    bool passed() const { return limited_ && std::chrono::steady_clock::now() >= end_; }

  private:
    bool limited_;
    std::chrono::steady_clock::time_point end_;
};

// "--seconds S": a positive number; false for anything else.
inline bool parsePlaybackSeconds(const std::string& text, double& seconds) {
    seconds = -1;
    if (text.empty()) {
        return true;
    }
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && seconds > 0;
}

// The playback card: the one named, else the settings' DefaultPlaySoundCard among the
// machine's outputs.
inline std::string playbackDevice(WaveDevices& devices, const std::string& named,
                                  const std::string& saved) {
    if (!named.empty()) {
        return named;
    }
    const std::vector<std::string> cards = devices.outputDevices();
    return cards.empty() ? "default" : cards[SoundCardControl::chooseByName(cards, saved)];
}

}  // namespace ps::cli
