#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_mixer.h"
#include "platform/wave_device.h"
#include "settings/settings.h"

namespace ps {

// The program's choice of sound cards and what it does with their mixers: the recording
// card and its CD line for the analog mode and line-in sampling, the playback card and
// its master switch and CD volume.
class SoundCardControl {
  public:
    SoundCardControl(WaveDevices& devices, SoundMixers& mixers)
        : devices_(devices), mixers_(mixers) {}

    // Chooses the input and playback cards by the saved names (a card whose name, case
    // ignored, begins the saved name; else the first, "default"), writes the names used
    // back into the settings and looks up the recording mixer's CD line.
    void findSoundCard(Settings& settings);
    // The chosen card of the settings dialog.
    void selectInputSoundCard(const std::string& device, Settings& settings);

    // Before an analog grab: the CD line's recording level to InputVolume % when
    // SetInputVolume is on, and the CD line as the recording source. False on a failed
    // step (which also sets noSoundCard).
    bool prepareCdRecording(const Settings& settings);
    // 1 mutes, 0 unmutes, 2 only reads; returns whether the speakers were muted before.
    bool muteSpeakers(int state);
    // The CD playback volume, 0..1 of the control's range.
    bool setCdPlaybackVolume(double fraction);
    // The playback card, when the caller chose it without findSoundCard.
    void setPlaybackDevice(const std::string& device) { playbackDevice_ = device; }

    const std::string& inputDevice() const { return inputDevice_; }
    const std::string& playbackDevice() const { return playbackDevice_; }
    const std::vector<std::string>& inputCards() const { return inputCards_; }
    bool noSoundCard = false;
    bool mixerError = false;
    // With the setting Debug at 1 the search for the card and the choice of the CD line
    // report each step in a box (title, text).
    std::function<void(const std::string& title, const std::string& text)> debugBox;
    // The recording mixer's CD line, empty when it has none (the card is then of no use
    // for analog grabs).
    std::string cdCaptureLine;

    // The card whose name matches `saved` by the rule above; 0 when none does.
    static std::size_t chooseByName(const std::vector<std::string>& cards,
                                    const std::string& saved);

  private:
    std::unique_ptr<SoundMixer> openMixer(const std::string& device);

    WaveDevices& devices_;
    SoundMixers& mixers_;
    std::string inputDevice_;
    std::string playbackDevice_;
    std::vector<std::string> inputCards_;
    int captureLines_ = 0;  // lines of the recording mixer that can record
    bool cdCaptureVolume_ = false;
};

}  // namespace ps
