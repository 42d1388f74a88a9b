/*
 * Chooses the sound cards by their saved names, then reads or sets their mixers: the recording
 * card's CD line, the speakers' playback switch and the CD playback volume. findSoundCard lists
 * the input cards, picks one with chooseByName and passes it to selectInputSoundCard. That step
 * fills cdCaptureLine, captureLines_ and cdCaptureVolume_, which prepareCdRecording and the debug
 * reports rely on. Each of the mixer methods opens its own mixer through openMixer, which sets
 * mixerError when the open fails. noSoundCard and mixerError stay set for the caller to read.
 */
#include "audio/sound_card.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ps {

namespace {

// Characters pass through unsigned char because std::toupper on a negative char value is
// undefined.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool beginsWithCd(const std::string& name) {
    // rfind from position 0 can only match at the start, so this is a prefix test: "cd digital"
    // passes, "Mic CD" does not.
    return upper(name).rfind("CD", 0) == 0;
}

// The last line whose name begins with "CD" that can record, or "".
std::string findCdLine(const std::vector<MixerElement>& elements) {
    // Two rules apply. A recordable element named CD... always replaces the result, so the last
    // such element wins. A selector with a CD item gives its own element name, and only while
    // nothing is found yet. Example: "Capture" with items "CD" and "Mic", then "CD" with a capture
    // switch, gives "Capture" first and "CD" in the end.
    std::string found;
    for (const MixerElement& e : elements) {
        if ((e.hasCaptureSwitch || e.hasCaptureVolume) && beginsWithCd(e.name)) {
            found = e.name;
        }
        for (const std::string& item : e.captureItems) {
            if (beginsWithCd(item) && found.empty()) {
                found = e.name;
            }
        }
    }
    return found;
}

}  // namespace

std::size_t SoundCardControl::chooseByName(const std::vector<std::string>& cards,
                                           const std::string& saved) {
    // The saved name must begin with the card's name, case ignored: saved "USB AUDIO 2" matches
    // card "usb audio". Later matches replace earlier ones. Empty card names are skipped because
    // an empty prefix would match anything.
    std::size_t chosen = 0;
    const std::string wanted = upper(saved);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string name = upper(cards[i]);
        if (!name.empty() && wanted.compare(0, name.size(), name) == 0) {
            chosen = i;
        }
    }
    return chosen;
}

std::unique_ptr<SoundMixer> SoundCardControl::openMixer(const std::string& device) {
    std::string error;
    auto mixer = mixers_.open(device, error);
    if (!mixer) {
        mixerError = true;
    }
    return mixer;
}

void SoundCardControl::findSoundCard(Settings& settings) {
    // Boxes appear only when Debug is 1 and a box callback is set. The loop below also stops at
    // once otherwise.
    const bool debug = settings.Debug == 1 && debugBox;
    const auto box = [&](const char* title, const std::string& text) {
        if (debug) {
            debugBox(title, text);
        }
    };
    char line[512];
    inputCards_ = devices_.inputDevices();
    if (inputCards_.empty()) {
        noSoundCard = true;
        inputDevice_.clear();
    } else {
        for (std::size_t i = 0; debug && i < inputCards_.size(); ++i) {
            std::snprintf(line, sizeof line, "DevNbr: %d, Found: '%s', Default: '%s'\nMixer %d",
                          static_cast<int>(i), inputCards_[i].c_str(),
                          settings.DefaultInputSoundCard.c_str(), static_cast<int>(i));
            box("Finding soundcard", line);
        }
        const std::size_t chosen = chooseByName(inputCards_, settings.DefaultInputSoundCard);
        box("Finding soundcard", "All OK at startup");
        std::snprintf(line, sizeof line, "DevNbr: %X", static_cast<unsigned>(chosen));
        box("inOpenMixer", line);
        // This must run before the reports below, since they read the mixer state it fills in.
        selectInputSoundCard(inputCards_[chosen], settings);
        std::snprintf(line, sizeof line, "MixerinCD: %X, returnvalue = %X",
                      static_cast<unsigned>(chosen), mixerError ? 1U : 0U);
        box("inOpenMixer Finished", line);
        // The steps of the search as the card's mixer answered them.
        box("Finding soundcard",
            mixerError ? "Error happened at inOpen_Mixer" : "All OK after inOpen_Mixer");
        box("Finding soundcard", !mixerError && captureLines_ > 0
                                     ? "All OK after inGet_SpkrDest_Mixer"
                                     : "Error happened at inGet_SpkrDest_Mixer");
        box("Finding soundcard", !cdCaptureLine.empty() ? "All OK after inGet_CDSrc_Mixer"
                                                        : "Error happened at inGet_CDSrc_Mixer");
        box("Finding soundcard", cdCaptureVolume_ ? "All OK after inGet_VolCD_Mixer"
                                                  : "Error happened at inGet_VolCD_Mixer");
        std::snprintf(line, sizeof line, "Soundcard is set to %d", static_cast<int>(chosen));
        box("Finding soundcard", line);
    }
    const std::vector<std::string> outputs = devices_.outputDevices();
    if (!outputs.empty()) {
        // The name is written back so the next start finds the same card. With no outputs,
        // playbackDevice_ keeps its old value.
        playbackDevice_ = outputs[chooseByName(outputs, settings.DefaultPlaySoundCard)];
        settings.DefaultPlaySoundCard = playbackDevice_;
    }
}

void SoundCardControl::selectInputSoundCard(const std::string& device, Settings& settings) {
    inputDevice_ = device;
    settings.DefaultInputSoundCard = device;
    noSoundCard = false;
    // The derived state is cleared before the open, so a failed open leaves no CD line and zero
    // lines rather than the previous card's values.
    mixerError = false;
    cdCaptureLine.clear();
    captureLines_ = 0;
    cdCaptureVolume_ = false;
    if (auto mixer = openMixer(device)) {
        const std::vector<MixerElement> elements = mixer->elements();
        cdCaptureLine = findCdLine(elements);
        for (const MixerElement& e : elements) {
            // Each bool adds 0 or 1, so this counts the elements that can record by switch, volume
            // or selector.
            captureLines_ += e.hasCaptureSwitch || e.hasCaptureVolume || !e.captureItems.empty();
            cdCaptureVolume_ = cdCaptureVolume_ || (e.name == cdCaptureLine && e.hasCaptureVolume);
        }
    }
}

bool SoundCardControl::prepareCdRecording(const Settings& settings) {
    auto mixer = openMixer(inputDevice_);
    if (!mixer) {
        noSoundCard = true;
        return false;
    }
    bool ok = true;
    for (const MixerElement& e : mixer->elements()) {
        if (settings.SetInputVolume && e.hasCaptureVolume && e.name == cdCaptureLine) {
            // Integer scaling: InputVolume 75 with captureMax 31 gives 75*31/100 = 23. Putting "&&
            // ok" after the call lets every step run even after an earlier failure.
            ok = mixer->setCaptureVolume(
                     e.name, static_cast<long>(settings.InputVolume) * e.captureMax / 100) &&
                 ok;
        }
        // Every recordable element whose name begins with CD is switched on, not only
        // cdCaptureLine.
        if (e.hasCaptureSwitch && beginsWithCd(e.name)) {
            ok = mixer->setCaptureSwitch(e.name, true) && ok;
        }
        if (settings.Debug == 1 && debugBox && !e.captureItems.empty()) {
            std::string values;
            for (std::size_t i = 0; i < e.captureItems.size(); ++i) {
                debugBox("Debug box", "No: " + std::to_string(i) + ", Name: " + e.captureItems[i]);
                values += beginsWithCd(e.captureItems[i]) ? "1," : "0,";
            }
            debugBox("Debug box", values);
        }
        // A selector of one source at a time: the CD item.
        for (std::size_t i = 0; i < e.captureItems.size(); ++i) {
            if (beginsWithCd(e.captureItems[i])) {
                ok = mixer->selectCaptureItem(e.name, static_cast<int>(i)) && ok;
                break;
            }
        }
    }
    if (!ok) {
        noSoundCard = true;
    }
    return ok;
}

// Only the first element with a playback switch is read and set. heard true means sound on, so
// !heard reports muted. State 0 sets the switch on and 1 sets it off. A failed set still returns
// the earlier state.
bool SoundCardControl::muteSpeakers(int state) {
    if (playbackDevice_.empty()) {
        return false;
    }
    auto mixer = openMixer(playbackDevice_);
    if (!mixer) {
        return false;
    }
    for (const MixerElement& e : mixer->elements()) {
        if (!e.hasPlaybackSwitch) {
            continue;
        }
        bool heard = true;
        if (!mixer->playbackSwitch(e.name, heard)) {
            noSoundCard = true;
            return false;
        }
        if (state != 2 && !mixer->setPlaybackSwitch(e.name, state == 0)) {
            noSoundCard = true;
        }
        return !heard;
    }
    return false;
}

bool SoundCardControl::setCdPlaybackVolume(double fraction) {
    auto mixer = openMixer(playbackDevice_);
    if (!mixer) {
        return false;
    }
    for (const MixerElement& e : mixer->elements()) {
        if (e.hasPlaybackVolume && beginsWithCd(e.name)) {
            // The fraction is clamped and then truncated: 0.5 with playbackMax 31 gives 15. Only
            // the first CD element is set, and the result is false when there is none.
            return mixer->setPlaybackVolume(e.name,
                                            static_cast<long>(std::clamp(fraction, 0.0, 1.0) *
                                                              static_cast<double>(e.playbackMax)));
        }
    }
    return false;
}

}  // namespace ps
