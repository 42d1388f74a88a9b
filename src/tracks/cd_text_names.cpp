/*
 * Moves CD-Text names into the disc record in two steps: cdTextNames picks the album names and the
 * titled tracks from a CdText, and applyCdTextNames writes them over the record's names.
 */
#include "tracks/cd_text_names.h"

namespace ps {

CdTextNames cdTextNames(const CdText& text) {
    CdTextNames names;
    names.artist = text.performer;
    names.album = text.album;
    for (std::size_t i = 0; i < text.tracks.size(); ++i) {
        const CdTextTrack& t = text.tracks[i];
        if (t.title.empty()) {
            continue;
        }
        CdTextNames::Track track;
        // Numbers count from firstTrack by position, so an untitled track skipped above still uses
        // up its number.
        track.number = text.firstTrack + static_cast<int>(i);
        track.title = t.title;
        track.artist = t.performer != text.performer ? t.performer : std::string();
        names.tracks.push_back(std::move(track));
    }
    return names;
}

bool applyCdTextNames(const CdTextNames& names, DiscRecord& disc) {
    if (names.empty()) {
        return false;
    }
    if (!names.artist.empty()) {
        disc.artist = names.artist;
    }
    if (!names.album.empty()) {
        disc.album = names.album;
    }
    for (const CdTextNames::Track& t : names.tracks) {
        if (t.number < disc.firstTrack || t.number > disc.lastTrack ||
            t.number > DiscRecord::kMaxTrackNumber) {
            continue;
        }
        TrackRecord& track = disc.tracks[static_cast<std::size_t>(t.number)];
        track.name = t.title;
        // The artist is written even when empty, which clears a track artist set before.
        track.metadata.artist = t.artist;
    }
    return true;
}

}  // namespace ps
