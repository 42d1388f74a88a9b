/*
 * Plays the audio of whichever virtual drive is playing through a sound card output. service walks
 * the drive list, follows the first drive that reports playing, and restarts the output whenever
 * the drive, its range, or a backward jump of its position changes what is followed. The output
 * pulls sound through fill, registered as its buffer callback, which reads disc bytes at cursor_
 * and scales them by the volume. levelsAt reads the drive's own position for the meter. from_,
 * end_ and cursor_ are shared by service and fill, so a range must be set by service before play
 * starts the pulls.
 */
#include "root/virtual_drive_speaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ps {

VirtualDriveSpeaker::VirtualDriveSpeaker(WaveDevices& devices, DriveList drives)
    : output_(devices), drives_(std::move(drives)) {
    // 44100 Hz, stereo, 16-bit is CD audio, so one frame is 4 bytes and kBufferBytes = 44100 × 4 /
    // 10 = 17640 is 100 ms; four buffers let up to 400 ms sit ahead of the drive.
    output_.setFrameRate(44100);
    output_.setStereo(true);
    output_.setQuantization(16);
    output_.setBufferSize(kBufferBytes);
    output_.setNumBuffers(4);
    output_.onFillBuffer = [this](std::uint8_t* data, int& size) { return fill(data, size); };
}

VirtualDriveSpeaker::~VirtualDriveSpeaker() {
    output_.stopAtOnce();
}

void VirtualDriveSpeaker::silence() {
    output_.stopAtOnce();
}

void VirtualDriveSpeaker::service() {
    std::shared_ptr<VirtualDrive> playing;
    VirtualDrive::PlayState state;
    // Only the first drive that plays is followed; state is used below only when one was found.
    for (const auto& drive : drives_()) {
        if (drive) {
            state = drive->playState();
            if (state.playing) {
                playing = drive;
                break;
            }
        }
    }
    if (!playing) {
        // A range heard to its end may finish what the card holds; any other stop is
        // heard at once.
        if (output_.deviceOpen() && cursor_ < end_) {
            output_.stopAtOnce();
        }
        // Clearing the range makes following() false and makes the next play a new range, even for
        // the same drive and bytes.
        from_ = end_ = -1;
    } else {
        // A position below the last one seen means the drive jumped back inside the same range:
        // lastNow_ 5000 then nowByte 1000 restarts the output from the range's start.
        const bool newRange = playing != drive_ || state.fromByte != from_ ||
                              state.endByte != end_ || state.nowByte < lastNow_;
        lastNow_ = state.nowByte;
        if (newRange) {
            output_.stopAtOnce();
            drive_ = playing;
            // Rounded down to a whole frame: fromByte 10 gives 8.
            from_ = cursor_ = state.fromByte - state.fromByte % 4;
            end_ = state.endByte;
            // play is tried only on a new range, so onError fires at most once per range.
            if (!output_.play() && onError) {
                onError(output_.errorText());
            }
        }
    }
    if (output_.deviceOpen()) {
        output_.service();
    }
    if (onLevels) {
        // The drive's own position is used rather than cursor_, which runs ahead by what the card
        // holds.
        onLevels(playing ? levelsAt(state.nowByte) : StereoLevels{});
    }
}

StereoLevels VirtualDriveSpeaker::levelsAt(std::int64_t byte) const {
    const auto disc = drive_ ? drive_->disc() : nullptr;
    // Clamped to the range's start and cut to whole frames before end_: with end_ − at = 10,
    // length is 8; a negative length leaves the vector empty and the levels at zero.
    const std::int64_t at = std::max(byte - byte % 4, from_);
    const std::int64_t length = std::min<std::int64_t>(kBufferBytes, end_ - at) & ~3;
    std::vector<std::uint8_t> sound(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    if (!disc || sound.empty() || !disc->read(at, sound.size(), sound.data())) {
        return {};
    }
    const StereoLevels levels = PeakLevels(sound.data(), sound.size());
    const double volume = std::clamp(volume_, 0.0, 1.0);
    return {static_cast<int>(levels.left * volume), static_cast<int>(levels.right * volume)};
}

// size comes in as the room in the buffer and goes out as the bytes written; false with size
// untouched when there is no disc, nothing is left of the range, or the read fails.
bool VirtualDriveSpeaker::fill(std::uint8_t* data, int& size) {
    const auto disc = drive_ ? drive_->disc() : nullptr;
    const std::int64_t left = end_ - cursor_;
    if (!disc || left <= 0) {
        return false;
    }
    // With size 17640 and 6 bytes left, length is 4; the 2 bytes short of a frame are never
    // played.
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size, left) & ~3);
    if (length == 0 || !disc->read(cursor_, length, data)) {
        return false;
    }
    cursor_ += static_cast<std::int64_t>(length);
    // Volumes of 1 or more leave the samples as read, and a negative volume is treated as 0,
    // giving silence.
    if (volume_ < 1.0) {
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, data + i, 2);
            sample = static_cast<std::int16_t>(std::lround(sample * std::max(volume_, 0.0)));
            std::memcpy(data + i, &sample, 2);
        }
    }
    size = static_cast<int>(length);
    return true;
}

}  // namespace ps
