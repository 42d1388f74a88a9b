/*
 * Implements the virtual card's mixer. VirtualMixers owns the lines and the failure switches, and
 * each open() returns a VirtualMixer that reads and changes those same lines through a reference.
 * Every handle therefore sees the same values, and the owner must outlive all its handles. Setters
 * go through change(), which refuses unknown elements and every element while failChanges is set.
 * A change is then applied only when the element has the matching capability.
 */
#include "virtual/virtual_mixer.h"

namespace ps {

namespace {

class VirtualMixer final : public SoundMixer {
  public:
    explicit VirtualMixer(VirtualMixers& owner) : owner_(owner) {}

    std::vector<MixerElement> elements() override {
        std::vector<MixerElement> out;
        for (const auto& [name, line] : owner_.lines) {
            out.push_back(line.element);
        }
        return out;
    }
    bool setCaptureVolume(const std::string& element, long value) override {
        Line* l = change(element);
        // The comma expression stores the value only after the capability test passes, and then
        // yields true; otherwise nothing changes and false is returned.
        return l && l->element.hasCaptureVolume && (l->captureVolume = value, true);
    }
    bool setCaptureSwitch(const std::string& element, bool on) override {
        Line* l = change(element);
        return l && l->element.hasCaptureSwitch && (l->captureOn = on, true);
    }
    bool selectCaptureItem(const std::string& element, int item) override {
        Line* l = change(element);
        // The item must index the element's capture items, for example 0..2 (Mic, CD, Line) for
        // "Capture Source".
        return l && item >= 0 && item < static_cast<int>(l->element.captureItems.size()) &&
               (l->selected = item, true);
    }
    bool playbackSwitch(const std::string& element, bool& on) override {
        // Reading does not go through change(), so it still works while failChanges is set.
        auto it = owner_.lines.find(element);
        if (it == owner_.lines.end() || !it->second.element.hasPlaybackSwitch) {
            return false;
        }
        on = it->second.heard;
        return true;
    }
    bool setPlaybackSwitch(const std::string& element, bool on) override {
        Line* l = change(element);
        return l && l->element.hasPlaybackSwitch && (l->heard = on, true);
    }
    bool setPlaybackVolume(const std::string& element, long value) override {
        Line* l = change(element);
        return l && l->element.hasPlaybackVolume && (l->playbackVolume = value, true);
    }

  private:
    using Line = VirtualMixers::Line;
    Line* change(const std::string& element) {
        auto it = owner_.lines.find(element);
        // Returns null when changes are refused or the name is unknown, so each setter's first
        // test covers both cases.
        return owner_.failChanges || it == owner_.lines.end() ? nullptr : &it->second;
    }
    VirtualMixers& owner_;
};

}  // namespace

VirtualMixers::VirtualMixers() {
    Line master;
    master.element = {"Master", true, true, false, false, 65535, 0, {}};
    Line cd;
    cd.element = {"CD", true, false, true, true, 31, 65535, {}};
    Line line;
    line.element = {"Line", false, false, true, true, 0, 65535, {}};
    Line source;
    source.element = {"Capture Source", false, false, false, false, 0, 0, {"Mic", "CD", "Line"}};
    // Lines are keyed by element name, which is how change() and playbackSwitch() find them.
    lines = {{"Master", master}, {"CD", cd}, {"Line", line}, {"Capture Source", source}};
}

std::unique_ptr<SoundMixer> VirtualMixers::open(const std::string& device, std::string& error) {
    // Counts every attempt, including those that failOpen refuses.
    ++opens;
    if (failOpen) {
        error = "No such device: mixer of " + device;
        return nullptr;
    }
    return std::make_unique<VirtualMixer>(*this);
}

}  // namespace ps
