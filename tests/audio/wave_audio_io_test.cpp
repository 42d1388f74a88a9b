/*
 * Tests AudioIn and AudioOut over a virtual sound card and over ALSA. Properties are clamped as
 * they are set. Recorded buffers reach the owner through onBufferFilled, and the buffers to play
 * are asked for through onFillBuffer. Each test calls record or play first, then drives the
 * component with service or waitAndService until it closes. The tests also cover stopping from the
 * callback, pacing a card that delivers too fast, and the error text left when opening fails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "audio/wave_audio_io.h"
#include "platform/clock.h"
#include "platform/linux/alsa_sound.h"
#include "support/alsa_test_config.h"
#include "support/fake_clock.h"
#include "virtual/virtual_sound_card.h"

namespace ps {
namespace {

// The byte is i times 13 plus i/509, kept mod 256. The slow i/509 term stops the pattern from
// repeating every 256 bytes, so a buffer lost, doubled or out of order shows up in the comparison.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    }
    return out;
}

// Returns at once, so each loop pass services the component without sleeping.
class NoWait final : public DescriptorWait {
  public:
    void wait(const std::vector<PollDescriptor>&, int) override {}
};

struct Setting {
    int numBuffers;
    int bufferSize;
    int quantization;
    bool stereo;
    int wantBuffers;
    int wantUsable;
    int wantBits;
};

TEST(AudioIO, PropertiesAreClampedAsAssigned) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    const Setting cases[] = {
        {7, 47041, 16, true, 4, 47040, 16},  // 4 buffers at most; whole stereo frames
        {1, 100, 12, true, 2, 512, 16},      // at least 2 buffers and 512 bytes; 12 bits → 16
        {3, 1001, 8, false, 3, 1001, 8},     // 8 bits mono: every byte is a frame
        {2, 1001, 4, true, 2, 1000, 8},      // below 8 bits → 8
    };
    for (const Setting& c : cases) {
        AudioIn in(card);
        in.setNumBuffers(c.numBuffers);
        in.setQuantization(c.quantization);
        in.setStereo(c.stereo);
        // The size is set after quantization and stereo, so it is rounded to whole frames of those
        // settings. 16-bit stereo frames are 4 bytes, turning 47041 into 47040. 8-bit stereo
        // frames are 2 bytes, turning 1001 into 1000.
        in.setBufferSize(c.bufferSize);
        EXPECT_EQ(in.numBuffers(), c.wantBuffers);
        EXPECT_EQ(in.usableSize(), c.wantUsable);
        EXPECT_EQ(in.quantization(), c.wantBits);
    }
}

// Records through a card until the component closes or `limit` services passed.
std::vector<std::uint8_t> recordAll(AudioIn& in, int limit, int* calls = nullptr,
                                    bool keep = true) {
    std::vector<std::uint8_t> got;
    // keep is returned as the answer for every buffer.
    in.onBufferFilled = [&](std::uint8_t* data, int& size) {
        got.insert(got.end(), data, data + size);
        if (calls) {
            ++*calls;
        }
        return keep;
    };
    NoWait wait;
    // The loop stops when the component closes itself or after limit passes, so a component that
    // never closes cannot hang the test.
    for (int i = 0; in.deviceOpen() && i < limit; ++i) {
        in.waitAndService(wait, 10);
    }
    return got;
}

TEST(AudioIn, HandsEveryBufferToTheOwnerInOrderAndClosesAtTheEndOfInput) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    // Ten 4096-byte buffers plus 1000 bytes: the last call gets a short buffer, 11 calls in all.
    const std::vector<std::uint8_t> heard = pattern(10 * 4096 + 1000);
    card.setSource(std::make_shared<MemorySoundSource>(heard));
    AudioIn in(card);
    in.setStereo(true);
    in.setFrameRate(44100);
    in.setBufferSize(4096);
    int starts = 0;
    int stops = 0;
    in.onStart = [&] { ++starts; };
    in.onStop = [&] { ++stops; };
    ASSERT_TRUE(in.record()) << in.errorText();
    // A second record while open fails with its own text, and the first recording still delivers
    // everything.
    EXPECT_FALSE(in.record());
    EXPECT_EQ(in.errorText(), "Wave Input device is already open");
    int calls = 0;
    EXPECT_EQ(recordAll(in, 100, &calls), heard);
    EXPECT_EQ(calls, 11);  // ten full buffers and the rest
    EXPECT_FALSE(in.deviceOpen());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
}

TEST(AudioIn, AnOwnerThatDeclinesEveryBufferGetsOnlyTheQueuedOnes) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    card.setSource(std::make_shared<MemorySoundSource>(pattern(100 * 8192)));
    AudioIn in(card);
    ASSERT_TRUE(in.record());
    int calls = 0;
    recordAll(in, 100, &calls, false);
    // Four buffers are delivered and none accepted, and then the device closes.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(in.buffersAccepted(), 0);
    EXPECT_FALSE(in.deviceOpen());
}

TEST(AudioIn, GracefulStopFinishesTheQueuedBuffers) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    card.setSource(std::make_shared<MemorySoundSource>(pattern(100 * 8192)));
    AudioIn in(card);
    ASSERT_TRUE(in.record());
    int calls = 0;
    in.onBufferFilled = [&](std::uint8_t*, int&) {
        if (++calls == 3) {
            // After stopping from inside the callback, no fourth buffer arrives.
            in.stopGracefully();
        }
        return true;
    };
    NoWait wait;
    for (int i = 0; in.deviceOpen() && i < 100; ++i) {
        in.waitAndService(wait, 10);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(in.deviceOpen());
}

// A card that delivers faster than its rate (ALSA's null input) is taken no faster than
// real time once a clock paces the component, and the owner is told when to come back;
// without a clock the whole source goes at once.
TEST(AudioIn, APaceClockHoldsACardThatRunsAheadToRealTime) {
    SteadyClock cardClock;
    VirtualSoundCard card(cardClock, false);
    // 44100 frames of 4 bytes is 176400 bytes a second. So 8820 bytes is 50 ms, and the
    // 1764000-byte source is ten seconds, or 200 buffers.
    const std::size_t bufferBytes = 8820;  // 50 ms
    test::FakeClock pace;
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "not paced");
        card.setSource(std::make_shared<MemorySoundSource>(pattern(176400 * 10)));
        AudioIn in(card);
        in.setStereo(true);
        in.setFrameRate(44100);
        in.setQuantization(16);
        in.setBufferSize(static_cast<int>(bufferBytes));
        in.setPaceClock(paced ? &pace : nullptr);
        int buffers = 0;
        in.onBufferFilled = [&](std::uint8_t*, int&) {
            ++buffers;
            return true;
        };
        ASSERT_TRUE(in.record());
        in.service();
        if (!paced) {
            // Without a pace clock, one service takes the whole source.
            EXPECT_EQ(buffers, 200);
            continue;
        }
        // The ring's worth at once, as a card hands over what it holds; then the next
        // buffer is due in about its own length.
        EXPECT_EQ(buffers, AudioIO::kMaxBuffers);
        EXPECT_GT(in.serviceDelayMs(), 40);
        EXPECT_LE(in.serviceDelayMs(), 50);
        // The fake clock has not moved, so this service takes nothing.
        in.service();
        EXPECT_EQ(buffers, AudioIO::kMaxBuffers);
        // A second later, a second of audio more (and the room for a fast crystal).
        pace.advance(1000);
        in.service();
        // 1000 ms at 50 ms per buffer is 20 buffers, with one more allowed.
        EXPECT_GE(buffers, AudioIO::kMaxBuffers + 20);
        EXPECT_LE(buffers, AudioIO::kMaxBuffers + 21);
        EXPECT_EQ(in.bytesMoved(), static_cast<std::int64_t>(buffers * bufferBytes));
    }
}

TEST(AudioIn, CardFailuresKeepTheirText) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    // The card's own error text reaches errorText unchanged.
    card.setOpenError("Device or resource busy");
    AudioIn in(card);
    EXPECT_FALSE(in.record());
    EXPECT_EQ(in.errorText(), "Device or resource busy");
    AlsaWaveDevices alsa;
    AudioIn missing(alsa);
    missing.waveDevice = "no-such-card";
    EXPECT_FALSE(missing.record());
    EXPECT_FALSE(missing.errorText().empty());
}

TEST(AudioIn, RecordsThroughAlsa) {
    auto& config = test::AlsaTestConfig::instance();
    const std::vector<std::uint8_t> heard = pattern(6 * 23520);
    // The pattern is written to the configuration's input file, which the test expects to read
    // back through pstest_in.
    std::ofstream(config.input(), std::ios::binary)
        .write(reinterpret_cast<const char*>(heard.data()),
               static_cast<std::streamsize>(heard.size()));
    AlsaWaveDevices alsa;
    AudioIn in(alsa);
    in.waveDevice = "pstest_in";
    in.setStereo(true);
    in.setFrameRate(44100);
    in.setBufferSize(23520);
    std::vector<std::uint8_t> got;
    in.onBufferFilled = [&](std::uint8_t* data, int& size) {
        got.insert(got.end(), data, data + size);
        // Once every byte is in, stopAtOnce closes the device and this buffer is declined.
        if (got.size() >= heard.size()) {
            in.stopAtOnce();
            return false;
        }
        return true;
    };
    ASSERT_TRUE(in.record()) << in.errorText();
    PollDescriptorWait wait;
    for (int i = 0; in.deviceOpen() && i < 1000; ++i) {
        in.waitAndService(wait, 20);
    }
    EXPECT_FALSE(in.deviceOpen());
    EXPECT_EQ(got, heard);
}

TEST(AudioOut, PlaysFilledBuffersAndNeedsAtLeastOne) {
    SteadyClock clock;
    VirtualSoundCard card(clock, false);
    AudioOut out(card);
    // A first fill that returns false leaves nothing to play, so play fails and the device stays
    // closed.
    out.onFillBuffer = [](std::uint8_t*, int&) { return false; };
    EXPECT_FALSE(out.play());
    EXPECT_EQ(out.errorText(), "There must be at least one filled buffer");
    EXPECT_FALSE(out.deviceOpen());

    const std::vector<std::uint8_t> sound = pattern(5 * 8192 + 100);
    std::size_t at = 0;
    // Copies the next piece of sound, at most size bytes, and reports the count back in size. It
    // returns false once nothing is left, which ends playback.
    out.onFillBuffer = [&](std::uint8_t* data, int& size) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(size), sound.size() - at);
        std::copy_n(sound.begin() + static_cast<long>(at), n, data);
        at += n;
        size = static_cast<int>(n);
        return n > 0;
    };
    ASSERT_TRUE(out.play()) << out.errorText();
    EXPECT_FALSE(out.play());
    EXPECT_EQ(out.errorText(), "Wave output device is already open");
    NoWait wait;
    for (int i = 0; out.deviceOpen() && i < 100; ++i) {
        out.waitAndService(wait, 10);
    }
    EXPECT_FALSE(out.deviceOpen());
    EXPECT_EQ(card.played(), sound);
}

}  // namespace
}  // namespace ps
