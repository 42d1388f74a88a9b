/*
 * Builds the CD player's track list from the disc record and ties a DiscPlayer to the read method.
 * The player fetches that list through a callback, so each call sees the record and the focused
 * row as they are at that moment.
 */
#include "app/disc_player.h"

namespace ps {

PlayerTrackList PlayerTracksOf(const DiscRecord& disc, int focusedRow) {
    PlayerTrackList list;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        list.rows.push_back({disc.rows[row], track.start, track.end,
                             track.selected && !track.dataTrack, track.name});
    }
    list.focusedRow =
        focusedRow >= 0 && focusedRow < static_cast<int>(list.rows.size()) ? focusedRow : -1;
    list.ready = disc.listReady;
    return list;
}

// drive_ and disc_ are declared before player_, so both exist when the player receives them.
// Without a focusedRow callback, no row has the focus (-1).
DiscPlayer::DiscPlayer(ReadMethod& readMethod, const DiscRecord& disc)
    : drive_(readMethod),
      disc_(disc),
      player_(drive_, [this] { return PlayerTracksOf(disc_, focusedRow ? focusedRow() : -1); }) {}

}  // namespace ps

namespace ps {

PlayerFileCheck CheckPlayerFile(const std::string& path, bool exists) {
    if (path.empty()) {
        return {"ChooseMP3Player", {}};
    }
    if (!exists) {
        return {"PlayerNotFound", path};
    }
    return {};
}

}  // namespace ps
