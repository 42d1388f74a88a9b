/*
 * Plays the two built-in button clicks. play() cuts off whatever still sounds, picks the playback
 * card named in the settings and starts the output. The output's fill callback then copies the
 * chosen clip out piece by piece until it is used up. The clip pointer and read offset are the
 * state play() and fill() share, and service() only passes the owner's polling on to the output.
 */
#include "playback/click_sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sound_card.h"

namespace ps {

namespace {

// A struck tone that dies away within a few milliseconds: low for the press, higher and
// shorter for the release.
std::vector<std::uint8_t> StruckTone(double hz, double decayMs, int lengthMs) {
    // At 22,050 Hz the 40 ms press gives 22,050 × 40 / 1000 = 882 frames, which is 1,764 bytes.
    const int frames = ClickSounds::kSampleRate * lengthMs / 1000;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / ClickSounds::kSampleRate;
        // The envelope falls to 1/e after decayMs: 6 ms into the press it is at about 37 % of its
        // start.
        const double envelope = std::exp(-t * 1000.0 / decayMs);
        const auto sample = static_cast<std::int16_t>(
            std::lround(12000.0 * envelope * std::sin(2.0 * std::numbers::pi * hz * t)));
        const auto bits = static_cast<std::uint16_t>(sample);
        // Low byte first, so the bytes read as little-endian 16-bit samples.
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

}  // namespace

ClickSounds::ClickSounds(WaveDevices& devices, const Settings& settings)
    : devices_(devices), settings_(settings), output_(devices) {
    output_.setFrameRate(kSampleRate);
    output_.setStereo(false);
    output_.setQuantization(16);
    output_.setBufferSize(2048);
    output_.setNumBuffers(2);
    output_.onFillBuffer = [this](std::uint8_t* data, int& size) { return fill(data, size); };
}

const std::vector<std::uint8_t>& ClickSounds::samples(ClickSound sound) {
    // Each clip is built once, on the first call, and the same vector is handed out after that.
    static const std::vector<std::uint8_t> down = StruckTone(700.0, 6.0, 40);
    static const std::vector<std::uint8_t> up = StruckTone(1500.0, 4.0, 25);
    return sound == ClickSound::Down ? down : up;
}

void ClickSounds::play(ClickSound sound) {
    if (!settings_.PlayClickSounds) {
        return;
    }
    output_.stopAtOnce();
    if (cards_.empty()) {
        cards_ = devices_.outputDevices();
    }
    output_.waveDevice =
        cards_.empty()
            ? std::string("default")
            : cards_[SoundCardControl::chooseByName(cards_, settings_.DefaultPlaySoundCard)];
    clip_ = &samples(sound);
    at_ = 0;
    if (output_.play()) {
        ++started_;
    }
}

void ClickSounds::service() {
    output_.service();
}

bool ClickSounds::fill(std::uint8_t* data, int& size) {
    // With a 1,764-byte clip and a size of 2,048, the first call hands all of it over and the next
    // returns false.
    if (clip_ == nullptr || at_ >= clip_->size()) {
        return false;
    }
    const std::size_t n = std::min(clip_->size() - at_, static_cast<std::size_t>(size));
    std::copy_n(clip_->data() + at_, n, data);
    at_ += n;
    size = static_cast<int>(n);
    return true;
}

}  // namespace ps
