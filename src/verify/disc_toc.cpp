/*
 * Derives the audio-only view of a table of contents: the audio tracks, where the audio ends, and
 * where each audio track ends.
 */
#include "verify/disc_toc.h"

namespace ps {

std::vector<DiscToc::Track> DiscToc::audioTracks() const {
    std::vector<Track> audio;
    for (const Track& track : tracks) {
        if (!track.data) {
            audio.push_back(track);
        }
    }
    return audio;
}

std::int32_t DiscToc::audioEnd() const {
    // An enhanced disc's data session follows the audio behind the session gap.
    bool audioSeen = false;
    for (const Track& track : tracks) {
        // Only a data track after some audio counts; a data track before the audio is passed over.
        if (track.data && audioSeen) {
            return track.start - kSessionGapSectors;
        }
        audioSeen = audioSeen || !track.data;
    }
    return leadOut;
}

std::int32_t DiscToc::audioTrackEnd(std::size_t index) const {
    const std::vector<Track> audio = audioTracks();
    if (index == 0 || index > audio.size()) {
        return 0;
    }
    // A track ends where the next audio track starts, and the last one ends at audioEnd(); an
    // index out of range gives 0.
    return index < audio.size() ? audio[index].start : audioEnd();
}

}  // namespace ps
