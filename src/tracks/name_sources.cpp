/*
 * Handles the order in which name sources are asked and what a MusicBrainz release writes into the
 * disc record. The order travels as comma-separated keys: nameSourceOrder parses the setting,
 * nameSourceSetting writes it back, and walkNameSources asks the sources in that order.
 */
#include "tracks/name_sources.h"

#include <algorithm>
#include <sstream>

#include "i18n/text_table.h"

namespace ps {

namespace {

// Both the set of known keys and the order that fills in what the setting leaves out.
constexpr NameSource kDefaultOrder[] = {NameSource::User, NameSource::MusicBrainz, NameSource::Cddb,
                                        NameSource::CdText};

}  // namespace

const char* nameSourceKey(NameSource source) {
    switch (source) {
        case NameSource::User:
            return "user";
        case NameSource::MusicBrainz:
            return "musicbrainz";
        case NameSource::Cddb:
            return "cddb";
        case NameSource::CdText:
            return "cdtext";
    }
    return "";
}

std::string nameSourceTitle(NameSource source, const TextTable& texts) {
    // The services' own names are the same in every language.
    switch (source) {
        case NameSource::User:
            return std::string(texts.text("SourceUserNames"));
        case NameSource::MusicBrainz:
            return "MusicBrainz";
        case NameSource::Cddb:
            return "CDDB";
        case NameSource::CdText:
            return std::string(texts.text("SourceCdTextNames"));
    }
    return "";
}

std::vector<NameSource> nameSourceOrder(const std::string& setting) {
    std::vector<NameSource> order;
    std::stringstream words(setting);
    std::string word;
    while (std::getline(words, word, ',')) {
        // Spaces anywhere are dropped and the word lowercased, so "CDText, user,,foo,user" gives
        // cdtext and user; the empty word, "foo" and the second user add nothing, and musicbrainz
        // and cddb follow, giving CdText, User, MusicBrainz, Cddb.
        word.erase(
            std::remove_if(word.begin(), word.end(), [](unsigned char c) { return c == ' '; }),
            word.end());
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (NameSource source : kDefaultOrder) {
            if (word == nameSourceKey(source) &&
                std::find(order.begin(), order.end(), source) == order.end()) {
                order.push_back(source);
            }
        }
    }
    for (NameSource source : kDefaultOrder) {
        if (std::find(order.begin(), order.end(), source) == order.end()) {
            order.push_back(source);
        }
    }
    return order;
}

std::string nameSourceSetting(const std::vector<NameSource>& order) {
    std::string text;
    for (NameSource source : order) {
        // Keys are joined by commas without spaces, the form nameSourceOrder reads back; an empty
        // order gives an empty text, which reads back as the default order.
        text += (text.empty() ? "" : ",") + std::string(nameSourceKey(source));
    }
    return text;
}

std::optional<NameSource> walkNameSources(const std::vector<NameSource>& order,
                                          const std::function<bool(NameSource)>& step) {
    for (NameSource source : order) {
        if (step && step(source)) {
            return source;
        }
    }
    return std::nullopt;
}

void applyMusicBrainzRelease(const MusicBrainzRelease& release, const std::string& discId,
                             DiscRecord& disc, std::vector<std::string>& titles) {
    disc.artist = release.artist;
    disc.album = release.title;
    disc.albumArtist = release.artist;
    // A date such as "1999-05-01" gives "1999"; an empty date gives an empty year.
    disc.releaseYear = release.date.substr(0, 4);
    disc.musicBrainzDiscId = discId;
    disc.musicBrainzReleaseId = release.id;
    disc.musicBrainzReleaseGroupId = release.releaseGroupId;
    disc.musicBrainzAlbumArtistId = release.artistId;
    // A single-medium release leaves number and count at 0, unknown.
    disc.discNumber = release.media > 1 ? release.medium : 0;
    disc.discCount = release.media > 1 ? release.media : 0;
    // Every call starts from 101 empty titles indexed by track number, so disc tracks the release
    // does not reach get an empty title here.
    titles.assign(static_cast<std::size_t>(DiscRecord::kMaxTrackNumber) + 1, std::string());
    const int first = std::max(disc.firstTrack, 1);
    for (std::size_t i = 0; i < release.tracks.size(); ++i) {
        const int number = first + static_cast<int>(i);
        // Release track i goes to disc track first + i; with disc tracks 1..10 and 12 release
        // tracks, the last two are dropped.
        if (number > disc.lastTrack || number > DiscRecord::kMaxTrackNumber) {
            break;
        }
        const MusicBrainzTrack& track = release.tracks[i];
        TrackMetadata& metadata = disc.tracks[static_cast<std::size_t>(number)].metadata;
        metadata.artist = track.artist == release.artist ? std::string() : track.artist;
        // A disc ISRC stays when the service has none.
        if (!track.isrc.empty()) {
            metadata.isrc = track.isrc;
        }
        metadata.musicBrainzRecordingId = track.recordingId;
        metadata.musicBrainzTrackId = track.trackId;
        titles[static_cast<std::size_t>(number)] = track.title;
    }
}

}  // namespace ps
