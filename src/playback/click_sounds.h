#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave_audio_io.h"
#include "settings/settings.h"

namespace ps {

// The two clicks of the main window's buttons: the press and the release.
enum class ClickSound : std::uint8_t { Down, Up };

// The program's own click sounds, built into it: a click is handed to the playback card
// chosen in the settings without waiting, and a new one cuts off the one still sounding.
// With PlayClickSounds off, or a card that cannot play, nothing is heard and nothing is
// told. The owner calls service() every few tens of milliseconds while sounding().
class ClickSounds {
  public:
    static constexpr int kSampleRate = 22050;

    ClickSounds(WaveDevices& devices, const Settings& settings);

    void play(ClickSound sound);
    void service();
    bool sounding() const { return output_.deviceOpen(); }
    // How many clicks the card took, for the owner's tests.
    int clicksStarted() const { return started_; }

    // The samples of a click: 16-bit mono at kSampleRate.
    static const std::vector<std::uint8_t>& samples(ClickSound sound);

  private:
    bool fill(std::uint8_t* data, int& size);

    WaveDevices& devices_;
    const Settings& settings_;
    AudioOut output_;
    std::vector<std::string> cards_;
    const std::vector<std::uint8_t>* clip_ = nullptr;
    std::size_t at_ = 0;
    int started_ = 0;
};

}  // namespace ps
