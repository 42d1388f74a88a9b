/*
 * Checks that ClickSounds passes each click's sample bytes to the card unchanged and that a click
 * played before the previous one was serviced replaces it. It also checks that a disabled setting,
 * or a card that fails to open, leaves the card silent without an error. Each test starts a click
 * with play() and then drives it to the card by calling service() until sounding() turns false.
 */
#include <gtest/gtest.h>

#include "playback/click_sounds.h"
#include "support/fake_clock.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

class ClickSoundsTest : public ::testing::Test {
  protected:
    // Services at most 100 times, so a click that never stops sounding fails the expectation
    // instead of hanging the test.
    void PlayOut() {
        for (int i = 0; i < 100 && clicks_.sounding(); ++i) {
            clicks_.service();
        }
    }
    test::FakeClock clock_;
    VirtualSoundCard card_{clock_, false};
    Settings settings_;
    ClickSounds clicks_{card_, settings_};
};

TEST_F(ClickSoundsTest, EachClickIsHeardWholeOnTheCardAndTheCardClosesAfterIt) {
    const auto& down = ClickSounds::samples(ClickSound::Down);
    const auto& up = ClickSounds::samples(ClickSound::Up);
    ASSERT_FALSE(down.empty());
    ASSERT_NE(down, up);

    clicks_.play(ClickSound::Down);
    EXPECT_TRUE(clicks_.sounding());
    PlayOut();
    EXPECT_FALSE(clicks_.sounding());
    EXPECT_EQ(card_.played(), down);

    clicks_.play(ClickSound::Up);
    PlayOut();
    std::vector<std::uint8_t> both = down;
    both.insert(both.end(), up.begin(), up.end());
    EXPECT_EQ(card_.played(), both);
}

TEST_F(ClickSoundsTest, ANewClickCutsOffTheOneNotYetHeard) {
    clicks_.play(ClickSound::Down);
    clicks_.play(ClickSound::Up);
    PlayOut();
    EXPECT_EQ(card_.played(), ClickSounds::samples(ClickSound::Up));
    EXPECT_EQ(clicks_.clicksStarted(), 2);
}

TEST_F(ClickSoundsTest, SwitchedOffOrWithoutACardNothingIsHeardAndNothingFails) {
    settings_.PlayClickSounds = false;
    clicks_.play(ClickSound::Down);
    EXPECT_FALSE(clicks_.sounding());

    settings_.PlayClickSounds = true;
    card_.setOpenError("no such card");
    clicks_.play(ClickSound::Up);
    clicks_.service();
    EXPECT_FALSE(clicks_.sounding());
    EXPECT_EQ(clicks_.clicksStarted(), 0);
    EXPECT_TRUE(card_.played().empty());
}

}  // namespace
}  // namespace ps
