/*
 * Runs one contract suite against each SoundMixers family, the virtual one and ALSA, opening the
 * "default" mixer before every test and checking that playback switches read back what was set and
 * that unknown line names are refused. A separate test pins how ALSA device names map to the mixer
 * device of their card.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/linux/alsa_sound.h"
#include "support/case_printer.h"
#include "virtual/virtual_mixer.h"

namespace ps {
namespace {

// One suite for every mixer: the virtual card's always, ALSA's "default" card where this
// machine has one with a mixer (the skip names the reason).
struct Mixers {
    std::string name;
    // Returns a reference, so the family outlives every test; the objects are the function-local
    // statics in mixers().
    std::function<SoundMixers&()> make;
};

std::vector<Mixers> mixers() {
    static VirtualMixers virtualMixers;
    static AlsaSoundMixers alsa;
    return {{"Virtual", []() -> SoundMixers& { return virtualMixers; }},
            {"Alsa", []() -> SoundMixers& { return alsa; }}};
}

using test::PrintTo;

class SoundMixerContract : public ::testing::TestWithParam<Mixers> {
  protected:
    void SetUp() override {
        std::string error;
        mixer = GetParam().make().open("default", error);
        // Only ALSA may be absent on a machine; a virtual mixer that fails to open fails the test.
        if (!mixer && GetParam().name == "Alsa") {
            GTEST_SKIP() << "this machine has no mixer on its default card: " << error;
        }
        ASSERT_TRUE(mixer) << error;
    }
    std::unique_ptr<SoundMixer> mixer;
};

TEST_P(SoundMixerContract, PlaybackSwitchesReadBackWhatWasSet) {
    for (const MixerElement& e : mixer->elements()) {
        EXPECT_FALSE(e.name.empty());
        if (!e.hasPlaybackSwitch) {
            continue;
        }
        bool before = false;
        ASSERT_TRUE(mixer->playbackSwitch(e.name, before)) << e.name;
        // The switch is flipped, read back, then set to its old state so the card is left as it
        // was found.
        ASSERT_TRUE(mixer->setPlaybackSwitch(e.name, !before));
        bool now = before;
        ASSERT_TRUE(mixer->playbackSwitch(e.name, now));
        EXPECT_EQ(now, !before) << e.name;
        EXPECT_TRUE(mixer->setPlaybackSwitch(e.name, before));
    }
}

TEST_P(SoundMixerContract, UnknownLinesAreRefused) {
    bool on = false;
    EXPECT_FALSE(mixer->playbackSwitch("No Such Line", on));
    EXPECT_FALSE(mixer->setCaptureVolume("No Such Line", 1));
    EXPECT_FALSE(mixer->selectCaptureItem("No Such Line", 0));
}

INSTANTIATE_TEST_SUITE_P(Mixers, SoundMixerContract, ::testing::ValuesIn(mixers()),
                         [](const auto& info) { return info.param.name; });

TEST(AlsaSoundMixers, FindsTheCardOfADeviceName) {
    EXPECT_EQ(AlsaSoundMixers::mixerDeviceFor("default"), "default");
    // The device index and any plug prefix are dropped: "hw:1,0" gives card "hw:1", and a CARD=
    // name keeps only its card under "hw:".
    EXPECT_EQ(AlsaSoundMixers::mixerDeviceFor("hw:1,0"), "hw:1");
    EXPECT_EQ(AlsaSoundMixers::mixerDeviceFor("plughw:CARD=PCH,DEV=0"), "hw:CARD=PCH");
    EXPECT_EQ(AlsaSoundMixers::mixerDeviceFor("sysdefault:CARD=USB"), "hw:CARD=USB");
}

}  // namespace
}  // namespace ps
