#pragma once

#include "cdaccess/cd_text.h"
#include "tracks/disc_record.h"

namespace ps {

// The names a disc's CD-Text offers, as a name source gives them to the track list.
struct CdTextNames {
    std::string artist;  // the album's performer
    std::string album;
    struct Track {
        int number = 0;
        std::string title;
        std::string artist;  // the track's performer where it differs from the album's
    };
    std::vector<Track> tracks;  // only tracks with a title, in track order

    bool empty() const { return artist.empty() && album.empty() && tracks.empty(); }
};

CdTextNames cdTextNames(const CdText& text);

// Puts the names into the disc record: artist and album where CD-Text has them, each
// named track's title and its own artist. Tracks the disc record does not list are
// passed over. False when CD-Text named nothing.
bool applyCdTextNames(const CdTextNames& names, DiscRecord& disc);

}  // namespace ps
