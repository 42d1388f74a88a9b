#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_mixer.h"

namespace ps {

// The mixer of the virtual sound card: a set of lines whose values can be read back, and
// seeded failures. The default lines are those of a common card: "Master" (playback
// switch and volume), "CD" (playback volume, capture switch and volume), "Line" (capture
// switch and volume) and "Capture Source" (a selector of Mic, CD and Line).
class VirtualMixers final : public SoundMixers {
  public:
    struct Line {
        MixerElement element;
        long playbackVolume = 0;
        long captureVolume = 0;
        bool captureOn = false;
        bool heard = true;
        int selected = 0;
    };

    VirtualMixers();
    std::unique_ptr<SoundMixer> open(const std::string& device, std::string& error) override;

    std::map<std::string, Line> lines;
    bool failOpen = false;     // the card has no mixer
    bool failChanges = false;  // every change is refused
    int opens = 0;
};

}  // namespace ps
