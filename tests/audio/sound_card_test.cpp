/*
 * Tests SoundCardControl against a virtual sound card and virtual mixers: choosing a card by a
 * saved name, finding it and its CD capture line, preparing that line for recording, muting, and
 * the flags set when the mixer fails. The tests after the first each build a fresh Rig and call
 * findSoundCard before any method that acts on the found card. They then read the results back
 * from the virtual mixers' lines map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/sound_card.h"
#include "platform/clock.h"
#include "virtual/virtual_mixer.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

// Index 1 wins twice because its name is a case-blind prefix of both saved names. Index 2 is
// longer than the saved name, so it cannot begin it. When no name fits, index 0 is the answer.
TEST(SoundCardControl, ChoosesTheCardWhoseNameBeginsTheSavedOne) {
    const std::vector<std::string> cards{"default", "hw:CARD=PCH", "hw:CARD=PCH,DEV=0,EXTRA"};
    struct Case {
        const char* saved;
        std::size_t chosen;
    };
    const Case cases[] = {
        {"hw:card=pch,DEV=0", 1},  // a name that begins the saved one, case ignored
        {"hw:CARD=PCH,DEV=0", 1},  // a longer card name that only begins with it is not taken
        {"Default", 0},
        {"gone", 0},  // nothing matches: the first card
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoundCardControl::chooseByName(cards, c.saved), c.chosen) << c.saved;
    }
}

// Members are built in declaration order, and later initializers take references to earlier ones.
// The clock must stay before the card, and the card and mixers before the control.
struct Rig {
    SteadyClock clock;
    VirtualSoundCard card{clock, false};
    VirtualMixers mixers;
    SoundCardControl control{card, mixers};
    Settings settings;
};

TEST(SoundCardControl, PreparesTheCdLineForRecording) {
    Rig rig;
    // The saved name only has to begin with a card's name, case ignored, so 'virtual' is chosen
    // and then written back into the settings.
    rig.settings.DefaultInputSoundCard = "VIRTUAL and more";
    rig.control.findSoundCard(rig.settings);
    EXPECT_EQ(rig.control.inputDevice(), "virtual");
    EXPECT_EQ(rig.settings.DefaultInputSoundCard, "virtual");
    EXPECT_EQ(rig.control.cdCaptureLine, "CD");
    rig.settings.SetInputVolume = true;
    // With SetInputVolume on, 75 becomes a capture volume of 49151, which is 65535 times 0.75 with
    // the fraction dropped.
    rig.settings.InputVolume = 75;
    EXPECT_TRUE(rig.control.prepareCdRecording(rig.settings));
    EXPECT_EQ(rig.mixers.lines["CD"].captureVolume, 49151);
    EXPECT_TRUE(rig.mixers.lines["CD"].captureOn);
    EXPECT_FALSE(rig.mixers.lines["Line"].captureOn);
    // Index 1 is CD in the capture items Mic, CD, Line, the order the debug boxes below list them
    // in.
    EXPECT_EQ(rig.mixers.lines["Capture Source"].selected, 1);
    EXPECT_FALSE(rig.control.noSoundCard);
}

TEST(SoundCardControl, DebugBoxesReportEachStepOfTheSearch) {
    const auto boxes = [](Rig& rig) {
        std::vector<std::string> seen;
        rig.control.debugBox = [&seen](const std::string& title, const std::string& text) {
            seen.push_back(title + ": " + text);
        };
        rig.settings.DefaultInputSoundCard = "virtual";
        rig.control.findSoundCard(rig.settings);
        rig.control.prepareCdRecording(rig.settings);
        return seen;
    };
    Rig quiet;
    // With Debug not set, no box is shown at all.
    EXPECT_TRUE(boxes(quiet).empty());

    Rig debug;
    debug.settings.Debug = 1;
    EXPECT_EQ(
        boxes(debug),
        (std::vector<std::string>{
            "Finding soundcard: DevNbr: 0, Found: 'default', Default: 'virtual'\nMixer 0",
            "Finding soundcard: DevNbr: 1, Found: 'virtual', Default: 'virtual'\nMixer 1",
            "Finding soundcard: All OK at startup", "inOpenMixer: DevNbr: 1",
            "inOpenMixer Finished: MixerinCD: 1, returnvalue = 0",
            "Finding soundcard: All OK after inOpen_Mixer",
            "Finding soundcard: All OK after inGet_SpkrDest_Mixer",
            "Finding soundcard: All OK after inGet_CDSrc_Mixer",
            "Finding soundcard: All OK after inGet_VolCD_Mixer",
            "Finding soundcard: Soundcard is set to 1", "Debug box: No: 0, Name: Mic",
            "Debug box: No: 1, Name: CD", "Debug box: No: 2, Name: Line", "Debug box: 0,1,0,"}));

    // Without a CD line the CD source and CD volume steps are reported as errors. Only their
    // presence is checked, not the whole sequence.
    Rig noCd;
    noCd.settings.Debug = 1;
    noCd.mixers.lines.erase("CD");
    noCd.mixers.lines["Capture Source"].element.captureItems = {"Mic", "Line"};
    const std::vector<std::string> seen = boxes(noCd);
    for (const char* step :
         {"Error happened at inGet_CDSrc_Mixer", "Error happened at inGet_VolCD_Mixer"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::string("Finding soundcard: ") + step),
                  seen.end())
            << step;
    }
}

TEST(SoundCardControl, MutesAndRemembersTheStateBefore) {
    Rig rig;
    rig.control.findSoundCard(rig.settings);
    // The return value is the mute state before the call: 1 mutes, 2 only reads the state, and 0
    // unmutes.
    EXPECT_FALSE(rig.control.muteSpeakers(1));  // was heard
    EXPECT_FALSE(rig.mixers.lines["Master"].heard);
    EXPECT_TRUE(rig.control.muteSpeakers(2));  // only reads
    EXPECT_FALSE(rig.mixers.lines["Master"].heard);
    EXPECT_TRUE(rig.control.muteSpeakers(0));
    EXPECT_TRUE(rig.mixers.lines["Master"].heard);
    EXPECT_TRUE(rig.control.setCdPlaybackVolume(0.5));
    EXPECT_EQ(rig.mixers.lines["CD"].playbackVolume, 15);
}

TEST(SoundCardControl, MixerFailuresSetTheFlags) {
    Rig rig;
    rig.mixers.lines.erase("CD");
    rig.mixers.lines["Capture Source"].element.captureItems = {"Mic", "Line"};
    rig.control.findSoundCard(rig.settings);
    // With neither a CD line nor a CD capture item, the capture line stays empty.
    EXPECT_EQ(rig.control.cdCaptureLine, "");  // no use for analog grabs

    Rig refused;
    refused.control.findSoundCard(refused.settings);
    // Changes are refused only after the card is found, so the failure surfaces in
    // prepareCdRecording and sets noSoundCard.
    refused.mixers.failChanges = true;
    EXPECT_FALSE(refused.control.prepareCdRecording(refused.settings));
    EXPECT_TRUE(refused.control.noSoundCard);

    Rig absent;
    absent.mixers.failOpen = true;
    absent.control.findSoundCard(absent.settings);
    EXPECT_TRUE(absent.control.mixerError);
    EXPECT_FALSE(absent.control.prepareCdRecording(absent.settings));
}

}  // namespace
}  // namespace ps
