/*
 * Runs one parameterised suite against two WaveDevices realisations and checks device listing,
 * in-order capture, playback and the error text for an unknown device. Each Card names its input
 * and output devices, loads the bytes the card is to hear, and returns what its output received.
 * The suite uses the CD format with four periods of 23520 bytes. A ManualClock then drives the
 * virtual card alone, to check real-time pacing, overruns, the playback buffer limit and a seeded
 * open failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/linux/alsa_sound.h"
#include "support/alsa_test_config.h"
#include "support/case_printer.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

// One suite for every sound card: the virtual card, and ALSA itself through the file
// plugin of a private configuration. Each realisation is given the same input and hands
// back what its output received.
struct Card {
    std::string name;
    std::string input;
    std::string output;
    // Loads heard as what the card's input will deliver and returns the devices under test.
    std::function<WaveDevices&(const std::vector<std::uint8_t>& heard)> make;
    std::function<std::vector<std::uint8_t>()> played;
};

// Byte i is i*7 + i/251, kept to 8 bits. The second term makes bytes 256 apart differ: byte 1 is
// 7, while byte 257 is 1799 + 1 = 1800, which keeps 8.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return out;
}

// Returns the whole file as bytes, or nothing if the file is missing.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

SteadyClock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

std::vector<Card> cards() {
    // These statics outlive each make call, whose returned reference the test keeps. Every Virtual
    // make replaces the card, and played reads the latest one. The ALSA devices are a single
    // shared instance.
    static std::unique_ptr<VirtualSoundCard> virtualCard;
    static AlsaWaveDevices alsa;
    return {
        {"Virtual", "default", "default",
         [](const std::vector<std::uint8_t>& heard) -> WaveDevices& {
             virtualCard = std::make_unique<VirtualSoundCard>(steadyClock(), false);
             virtualCard->setSource(std::make_shared<MemorySoundSource>(heard));
             return *virtualCard;
         },
         [] { return virtualCard->played(); }},
        {"Alsa", "pstest_in", "pstest_out",
         [](const std::vector<std::uint8_t>& heard) -> WaveDevices& {
             auto& config = test::AlsaTestConfig::instance();
             // Truncates the input file to exactly heard, and deletes the output so that played
             // sees only this test's output.
             std::ofstream(config.input(), std::ios::binary)
                 .write(reinterpret_cast<const char*>(heard.data()),
                        static_cast<std::streamsize>(heard.size()));
             std::filesystem::remove(config.output());
             return alsa;
         },
         [] { return readFile(test::AlsaTestConfig::instance().output()); }},
    };
}

using test::PrintTo;

class WaveDeviceContract : public ::testing::TestWithParam<Card> {};

// 44100 frames of 4 bytes give 176400 bytes a second. One 23520-byte period is 5880 frames, which
// is 2/15 s.
const PcmFormat kCd{44100, 2, 16};

TEST_P(WaveDeviceContract, ListsDefaultFirst) {
    WaveDevices& devices = GetParam().make({});
    ASSERT_FALSE(devices.inputDevices().empty());
    EXPECT_EQ(devices.inputDevices().front(), "default");
    ASSERT_FALSE(devices.outputDevices().empty());
    EXPECT_EQ(devices.outputDevices().front(), "default");
}

TEST_P(WaveDeviceContract, CaptureDeliversTheInputInOrderWithoutBlocking) {
    const std::vector<std::uint8_t> heard = pattern(4 * 23520);
    WaveDevices& devices = GetParam().make(heard);
    std::string error;
    auto stream = devices.open(WaveDirection::Capture, GetParam().input, kCd, 23520, 4, error);
    ASSERT_TRUE(stream) << error;
    EXPECT_EQ(stream->direction(), WaveDirection::Capture);
    EXPECT_EQ(stream->format(), kCd);
    ASSERT_TRUE(stream->start()) << stream->errorText();
    // A started stream must offer poll descriptors or a service delay to schedule its reads.
    EXPECT_TRUE(!stream->pollDescriptors().empty() || stream->serviceDelayMs() >= 0);

    std::vector<std::uint8_t> got(heard.size());
    std::size_t at = 0;
    // 7001 is not a multiple of 4, so a full read returns 7000 bytes. A read that returns nothing
    // waits a millisecond, and the loop gives up after 2000 tries.
    for (int tries = 0; at < got.size() && tries < 2000; ++tries) {
        // An odd request is rounded down to whole frames.
        const long n = stream->read(got.data() + at, std::min<std::size_t>(got.size() - at, 7001));
        ASSERT_GE(n, 0) << stream->errorText();
        EXPECT_EQ(n % 4, 0);
        at += static_cast<std::size_t>(n);
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(at, got.size());
    EXPECT_EQ(got, heard);
    stream->drop();
}

TEST_P(WaveDeviceContract, PlaybackReceivesWhatIsWritten) {
    const std::vector<std::uint8_t> sound = pattern(3 * 23520);
    WaveDevices& devices = GetParam().make({});
    std::string error;
    {
        // The stream is closed at the end of this block, before played reads the output.
        auto stream =
            devices.open(WaveDirection::Playback, GetParam().output, kCd, 23520, 4, error);
        ASSERT_TRUE(stream) << error;
        ASSERT_TRUE(stream->start()) << stream->errorText();
        std::size_t at = 0;
        for (int tries = 0; at < sound.size() && tries < 2000; ++tries) {
            const long n = stream->write(sound.data() + at, sound.size() - at);
            ASSERT_GE(n, 0) << stream->errorText();
            at += static_cast<std::size_t>(n);
        }
        ASSERT_EQ(at, sound.size());
        for (int tries = 0; stream->queuedBytes() > 0 && tries < 2000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(stream->queuedBytes(), 0u);
    }
    const std::vector<std::uint8_t> played = GetParam().played();
    // The output may hold more than was written, so only its start is compared.
    ASSERT_GE(played.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), played.begin()));
}

TEST_P(WaveDeviceContract, UnknownDeviceFailsWithATextOfTheSystem) {
    WaveDevices& devices = GetParam().make({});
    std::string error;
    EXPECT_FALSE(devices.open(WaveDirection::Capture, "no-such-card-here", kCd, 23520, 4, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Cards, WaveDeviceContract, ::testing::ValuesIn(cards()),
                         [](const auto& info) { return info.param.name; });

// The virtual card's real-time input, by a clock the test moves.
class ManualClock final : public Clock {
  public:
    // sleepMs moves the time forward instead of waiting, so only the test decides how much time
    // passes.
    std::int64_t nowMs() override { return now; }
    void sleepMs(int ms) override { now += ms; }
    std::int64_t now = 5000;
};

TEST(VirtualSoundCardRealTime, DeliversAtTheCardsRateAndCountsAnOverrun) {
    ManualClock clock;
    VirtualSoundCard card(clock, true);
    card.setSource(std::make_shared<MemorySoundSource>(pattern(10 * 176400)));
    std::string error;
    auto stream = card.open(WaveDirection::Capture, "default", kCd, 23520, 4, error);
    ASSERT_TRUE(stream->start());
    std::vector<std::uint8_t> buffer(4 * 176400);
    // Right after start no time has passed, so there is nothing to read yet.
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 0);
    // 23520 / 176400 s is 133.3 ms, reported as 134.
    EXPECT_EQ(stream->serviceDelayMs(), 134);  // one period of 2/15 s
    clock.now += 100;
    // 100 ms at 176400 bytes a second is 17640 bytes.
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 17640);
    EXPECT_EQ(stream->xrunCount(), 0);
    // Left lying for 2 s, the card keeps only its four periods.
    clock.now += 2000;
    // 2100 ms since start is 370440 bytes, but only the last four periods (94080 bytes) remain. So
    // the first byte returned is source byte 276360, and one overrun is counted.
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 4 * 23520);
    EXPECT_EQ(stream->xrunCount(), 1);
    EXPECT_EQ(buffer[0], pattern(2100 * 4 * 44100 / 1000 + 1)[2100 * 4 * 44100 / 1000 - 4 * 23520]);
}

TEST(VirtualSoundCardRealTime, PlaybackTakesNoMoreThanItsBufferAndDrainsWithTheClock) {
    ManualClock clock;
    VirtualSoundCard card(clock, true);
    std::string error;
    auto stream = card.open(WaveDirection::Playback, "default", kCd, 23520, 4, error);
    ASSERT_TRUE(stream->start());
    const std::vector<std::uint8_t> sound = pattern(176400);
    // The buffer takes four periods, 94080 of the 176400 bytes offered, and a second write finds
    // it full.
    EXPECT_EQ(stream->write(sound.data(), sound.size()), 4 * 23520);
    EXPECT_EQ(stream->write(sound.data(), sound.size()), 0);
    // One second drains up to 176400 bytes, more than the 94080 queued.
    clock.now += 1000;
    EXPECT_EQ(stream->queuedBytes(), 0u);
    EXPECT_EQ(card.played().size(), 4u * 23520);
}

TEST(VirtualSoundCard, SeededOpenFailureGivesItsText) {
    ManualClock clock;
    VirtualSoundCard card(clock, false);
    card.setOpenError("Device or resource busy");
    std::string error;
    EXPECT_FALSE(card.open(WaveDirection::Capture, "default", kCd, 23520, 4, error));
    EXPECT_EQ(error, "Device or resource busy");
}

}  // namespace
}  // namespace ps
