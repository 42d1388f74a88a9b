#pragma once

#include <functional>
#include <memory>
#include <string>

#include "playback/cd_player.h"
#include "tracks/disc_record.h"

namespace ps {

class ReadMethod;

// The list positions of the disc record as the CD player sees them.
PlayerTrackList PlayerTracksOf(const DiscRecord& disc, int focusedRow);

// The main window's CD player over the program's read method and track list. The window
// tells which row has the focus and runs the player's timer.
class DiscPlayer {
  public:
    DiscPlayer(ReadMethod& readMethod, const DiscRecord& disc);
    CdPlayer& player() { return player_; }
    std::function<int()> focusedRow;
    // Plays a wave file through the playback card (MP3Player naming a wave file after a
    // grab); the front end that has a card sets it.
    std::function<void(const std::string& path)> playWaveFile;

  private:
    ReadMethodPlayerDrive drive_;
    const DiscRecord& disc_;
    CdPlayer player_;
};

}  // namespace ps

namespace ps {

// The check before the Player button starts MP3Player: the message's text key and its
// argument, or no key when the player file exists.
struct PlayerFileCheck {
    const char* key = nullptr;  // ChooseMP3Player or PlayerNotFound, under NoPlayerTitle
    std::string argument;
};
PlayerFileCheck CheckPlayerFile(const std::string& path, bool exists);

}  // namespace ps
