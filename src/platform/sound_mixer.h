#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ps {

// One control of a card's simple mixer, as the card names it ("Master", "CD", "Line",
// "Capture", "Input Source", ...).
struct MixerElement {
    std::string name;
    bool hasPlaybackVolume = false;
    bool hasPlaybackSwitch = false;
    bool hasCaptureVolume = false;
    bool hasCaptureSwitch = false;  // this line is a recording source that can be switched on
    long playbackMax = 0;           // volume ranges start at 0 (the card's minimum)
    long captureMax = 0;
    // An enumerated recording-source selector lists its items; empty otherwise.
    std::vector<std::string> captureItems;
};

// The simple mixer of one sound card. Every call returns false when the card refuses.
class SoundMixer {
  public:
    virtual ~SoundMixer() = default;

    virtual std::vector<MixerElement> elements() = 0;
    virtual bool setCaptureVolume(const std::string& element, long value) = 0;
    virtual bool setCaptureSwitch(const std::string& element, bool on) = 0;
    virtual bool selectCaptureItem(const std::string& element, int item) = 0;
    // The playback switch: on means heard (not muted).
    virtual bool playbackSwitch(const std::string& element, bool& on) = 0;
    virtual bool setPlaybackSwitch(const std::string& element, bool on) = 0;
    virtual bool setPlaybackVolume(const std::string& element, long value) = 0;
};

// Opens the mixer of the card a sound device name belongs to ("default", "hw:1,0",
// "plughw:CARD=PCH,DEV=0" → that card's mixer).
class SoundMixers {
  public:
    virtual ~SoundMixers() = default;
    // nullptr with `error` set when the card has no mixer or it cannot be opened.
    virtual std::unique_ptr<SoundMixer> open(const std::string& device, std::string& error) = 0;
};

}  // namespace ps
