#pragma once

#include <cstdint>
#include <string>

#include "playback/cd_player.h"
#include "tracks/disc_record.h"

namespace ps {

// The "Properties" window's values for one track: the edited range, the name, and the
// window's own player, which plays the track through the drive and follows it on a
// 200 ms timer.
class TrackProperties {
  public:
    static constexpr int kTimerMs = 200;
    static constexpr std::int32_t kSecond = 75;

    // `analogMode`: the drive cannot play for the window; the position stays at 0.
    TrackProperties(PlayerDrive& drive, bool analogMode) : drive_(drive), analog_(analogMode) {}
    // In the analog mode the drive is heard only through the sound card during a grab:
    // Play moves the position without a sound.
    bool analog() const { return analog_; }

    void open(const TrackRecord& track);

    // Typed values: sectors (a negative number becomes its absolute value) and times
    // ("M:S", minutes up to the first non-digit, then seconds; negative becomes 0).
    void typeFirst(std::int32_t sectors) { first = sectors < 0 ? -sectors : sectors; }
    void typeLast(std::int32_t sectors) { last = sectors < 0 ? -sectors : sectors; }
    static std::int32_t TypedTime(const std::string& text);
    // A time as the window shows its times: "MM:SS" of a count of sectors.
    static std::string TimeText(std::int64_t sectors);
    // The up and down buttons of the start or end time; a negative result becomes 0.
    void stepTime(bool startField, std::int32_t sectors);

    std::string totalText() const;
    std::string startText() const;
    std::string endText() const;
    std::string lengthText() const;
    std::string sizeText(const std::string& bytesWord) const;
    std::string inTrackText() const;
    std::string onDiscText() const;
    std::string trackLengthText() const;
    int tickSpacing() const;

    // The player. False when the drive would not play (no disc, not ready, busy); the
    // player then stays stopped.
    bool play();
    void tick();
    void moveSlider(std::int32_t to);
    void stop();
    void setStart() { first = position; }
    void setEnd() { last = position; }
    bool timerRunning() const { return timerRunning_; }

    // Takes the edits over into the track (the range only when last is not below first)
    // and stops the player; the name with the nine file-name characters replaced.
    void apply(TrackRecord& track);

    std::string name;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t position = 0;
    std::int32_t trackStart = 0;
    std::int32_t trackEnd = 0;

  private:
    PlayerDrive& drive_;
    bool analog_;
    bool timerRunning_ = false;
    bool seekPending_ = false;
    int backward_ = 0;
};

}  // namespace ps
