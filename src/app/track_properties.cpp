/*
 * Keeps the Properties window's state for one track: the edited range first..last, the name, and a
 * position that the window's own player moves. open copies a track in, the text methods format
 * these values for the fields, play, tick, moveSlider and stop run the player through PlayerDrive
 * on the window's timer, and apply writes the edits back. Times are counted in sectors, 75 to a
 * second and 4500 to a minute. The player flags timerRunning_, seekPending_ and backward_ are
 * reset by open and play and are otherwise changed only by the player methods.
 */
#include "app/track_properties.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace ps {

namespace {

// Each typed number is clamped to ±10^12, so minutes * 4500 + seconds * 75 stays near 4.5e15, far
// inside long long.
constexpr long long kNumberLimit = 1'000'000'000'000LL;

std::string MinutesSeconds(std::int64_t sectors) {
    // Whole seconds only: a remainder under 75 sectors is dropped, so 4574 sectors show as 01:00.
    // Minutes are not wrapped into hours, so 100 minutes show as 100:00.
    const std::int64_t seconds = sectors / 75;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", static_cast<long>(seconds / 60),
                  static_cast<long>(seconds % 60));
    return text;
}

}  // namespace

std::string TrackProperties::TimeText(std::int64_t sectors) {
    return MinutesSeconds(sectors);
}

// The position starts at the track's start, or at 0 in analog mode, and the player flags are
// cleared so a pending tick does nothing for the new track.
void TrackProperties::open(const TrackRecord& track) {
    name = track.name;
    first = trackStart = track.start;
    last = trackEnd = track.end;
    position = analog_ ? 0 : track.start;
    timerRunning_ = seekPending_ = false;
    backward_ = 0;
}

std::int32_t TrackProperties::TypedTime(const std::string& text) {
    std::size_t at = 0;
    // The minutes are the leading digits; the character after them is taken as the separator, and
    // the seconds are read from the character after that.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    // Held to bounds where the sum cannot overflow; a time past the sector range stops
    // at its end instead of wrapping round to a small or negative sector.
    auto number = [](const char* digits) {
        return std::clamp<long long>(std::strtoll(digits, nullptr, 10), -kNumberLimit,
                                     kNumberLimit);
    };
    const long long minutes = number(text.substr(0, at).c_str());
    // Without a separator the seconds are 0, and a text that begins with a non-digit gives 0
    // minutes. For example, "2:30" gives 2 * 4500 + 30 * 75 = 11250 sectors.
    const long long seconds = at < text.size() ? number(text.c_str() + at + 1) : 0;
    const long long sectors = minutes * 4500 + seconds * 75;
    return static_cast<std::int32_t>(
        std::clamp<long long>(sectors, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string TrackProperties::totalText() const {
    char text[32];
    // Counts sectors inclusively: first 0 and last 149 give 150. An inverted range shows 0,
    // right-aligned in six characters.
    std::snprintf(text, sizeof text, "%6d", last < first ? 0 : last - first + 1);
    return text;
}

std::string TrackProperties::startText() const {
    return MinutesSeconds(first);
}

std::string TrackProperties::endText() const {
    return MinutesSeconds(last);
}

std::string TrackProperties::lengthText() const {
    return last < first ? "00:00" : MinutesSeconds(last - first + 1);
}

std::string TrackProperties::sizeText(const std::string& bytesWord) const {
    char text[64];
    // Each sector counts as 2352 bytes of CD audio. The product is formed in long long so that a
    // long range cannot overflow 32 bits.
    const long long bytes = last < first ? 0 : (static_cast<long long>(last) - first + 1) * 2352;
    std::snprintf(text, sizeof text, "%6lld %s", bytes, bytesWord.c_str());
    return text;
}

std::string TrackProperties::inTrackText() const {
    return MinutesSeconds(position - trackStart);
}

std::string TrackProperties::onDiscText() const {
    return std::to_string(position);
}

// Uses the saved track's bounds rather than the edited range, and takes end minus start without
// the +1 that lengthText adds.
std::string TrackProperties::trackLengthText() const {
    return MinutesSeconds(trackEnd - trackStart);
}

// The slider's tick spacing grows with the track: from 10 minutes one per minute, from 100 s every
// 10 s, from 50 s every 5 s, from 10 s every second, and below that every fifth of a second.
int TrackProperties::tickSpacing() const {
    const std::int32_t length = trackEnd - trackStart;
    if (length >= 45000) {
        return 4500;
    }
    if (length >= 7500) {
        return 750;
    }
    if (length >= 3750) {
        return 375;
    }
    return length >= 750 ? 75 : 15;
}

bool TrackProperties::play() {
    if (position >= trackEnd) {
        position = trackStart;
    }
    // In analog mode the drive is not asked: play only starts the timer. A zero return from the
    // drive counts as failure only while part of the range is left to play.
    if (!analog_ && drive_.PlayAudio(position, trackEnd - position) == 0 && trackEnd > position) {
        stop();
        return false;
    }
    backward_ = 0;
    seekPending_ = false;
    timerRunning_ = true;
    return true;
}

void TrackProperties::tick() {
    if (!timerRunning_) {
        return;
    }
    // After moveSlider has halted the drive, this tick restarts playback from the new position
    // instead of reading the head. A position at or past the end stops the player instead.
    if (seekPending_) {
        seekPending_ = false;
        if (position >= trackEnd) {
            stop();
            position = trackEnd;
            return;
        }
        drive_.PlayAudio(position, trackEnd - position);
        backward_ = 0;
        return;
    }
    const std::int32_t previous = position;
    const std::int32_t reported = analog_ ? 0 : drive_.GetHeadLocation();
    // A drive that does not say where it is (-1) leaves the position alone; only the
    // range's end stops the player then.
    if (reported != -1) {
        position = reported;
    }
    // Counts consecutive ticks in which the reported head moved backwards; two in a row stop the
    // player as if it had reached the end.
    backward_ = reported != -1 && position < previous ? backward_ + 1 : 0;
    if (backward_ >= 2 || position >= trackEnd) {
        stop();
        // Parking the position at trackEnd makes the next play restart from trackStart, through
        // the check at the top of play.
        position = trackEnd;
    }
}

void TrackProperties::stepTime(bool startField, std::int32_t sectors) {
    std::int32_t& value = startField ? first : last;
    // Only 0 bounds the value; last may end up below first, which the text methods show as an
    // empty range and apply ignores.
    value = std::max<std::int32_t>(value + sectors, 0);
}

// While the player is stopped this only moves the position. While it plays, the drive is halted,
// and seekPending_ makes the next tick restart playback from here.
void TrackProperties::moveSlider(std::int32_t to) {
    position = to;
    if (timerRunning_) {
        if (!analog_) {
            drive_.StopAudio();
        }
        seekPending_ = true;
    }
}

void TrackProperties::stop() {
    // Only the window's own playing is stopped: the drive may be playing for the main
    // window's player, which the window leaves alone.
    const bool playing = timerRunning_;
    timerRunning_ = false;
    seekPending_ = false;
    if (playing && !analog_) {
        drive_.StopAudio();
    }
}

void TrackProperties::apply(TrackRecord& track) {
    // Stopping first keeps the drive from playing on past the range that is about to change.
    stop();
    if (last >= first) {
        track.start = first;
        track.end = last;
    }
    std::string replaced = name;
    for (char& c : replaced) {
        // Each of the nine characters becomes '-', so "A/B: C" becomes "A-B- C".
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
            c = '-';
        }
    }
    track.name = replaced;
    name = replaced;
    // The player bounds follow the applied track, so the slider and later playback use the new
    // range.
    trackStart = track.start;
    trackEnd = track.end;
}

}  // namespace ps
