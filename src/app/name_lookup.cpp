/*
 * Fills the disc's names from the configured sources: the user's own names, MusicBrainz, CDDB and
 * the disc's CD-Text. It also keeps further disc and track facts in the CdplayerIni store.
 * NameLookup::run hands each source, in the configured order, to a callback that returns whether
 * that source supplied names, and it collects a note for each source that did not. Every source
 * that answers writes its names through applyToList, which passes them to the shell's CDDB naming
 * path and may save them. Other helpers build the MusicBrainz table of contents and move disc
 * fields to and from the tag editor's fields.
 */
#include "app/name_lookup.h"

#include <algorithm>
#include <cstdlib>

#include "app/program_shell.h"
#include "cdaccess/read_method.h"
#include "cddb/cddb_submission.h"
#include "cddb/cdplayer_ini.h"
#include "cddb/disc_id.h"
#include "tracks/cd_text_names.h"

namespace ps {

// Covers tracks from the read method's lowest (at least 1) up to the layout's last. Starts come
// from the layout and data flags from the disc record; the end passed on is the first track's
// start plus the layout's disc length. With no track in that range, the result is empty.
MusicBrainzToc musicBrainzTocOf(ProgramShell& shell) {
    const CddbDiscLayout layout = cddbDiscLayout(*shell.readMethod);
    const int first = shell.readMethod->GetLowest();
    std::vector<std::int32_t> starts;
    std::vector<bool> data;
    for (int track = std::max(first, 1); track <= layout.lastTrack; ++track) {
        starts.push_back(layout.trackStart[static_cast<std::size_t>(track)]);
        data.push_back(shell.disc.tracks[static_cast<std::size_t>(track)].dataTrack);
    }
    if (starts.empty()) {
        return {};
    }
    return musicBrainzToc(
        std::max(first, 1), starts, data,
        layout.trackStart[static_cast<std::size_t>(std::max(first, 1))] + layout.discLength);
}

namespace {

// Names into the list the way the CDDB window applies an entry: file-name characters
// replaced, artist and album through the track list.
bool applyToList(ProgramShell& shell, const std::string& artist, const std::string& album,
                 const std::vector<std::string>& titlesByNumber) {
    CddbRetrieved retrieved;
    retrieved.artist = artist;
    retrieved.album = album;
    const int first = std::max(shell.disc.firstTrack, 1);
    int count = 0;
    // `titlesByNumber` is indexed by track number, with index 0 unused, while `retrieved.titles`
    // starts with track 1 in slot 0. Numbers past the vector's end leave their slot untouched, and
    // the loop stops at 99.
    for (int number = first; number <= shell.disc.lastTrack && number <= 99; ++number) {
        const auto slot = static_cast<std::size_t>(number);
        if (slot < titlesByNumber.size()) {
            retrieved.titles[static_cast<std::size_t>(number - 1)] = titlesByNumber[slot];
        }
        // count ends as the last track number visited, not the number of tracks: first track 3 and
        // last track 12 give 12. When first is above last, count stays 0.
        count = number;
    }
    shell.swapCddbNames(retrieved, count);
    // The names are saved only when the track list allows cdplayer.ini storing and
    // AutoStoreInCDPlayer_ini is set; then the save's result is returned, otherwise true.
    if (shell.tracks->storeCdplayerEnabled() && shell.settings.AutoStoreInCDPlayer_ini) {
        return shell.storeInCdplayer();
    }
    return true;
}

}  // namespace

namespace {

bool storingFacts(ProgramShell& shell) {
    // Facts are kept only when StoreInCdplayer_ini is set, cdPlayerNumber is nonzero and a file
    // system exists. Otherwise storing reports success and reading does nothing.
    return shell.settings.StoreInCdplayer_ini && shell.disc.cdPlayerNumber != 0 &&
           shell.fileSystem() != nullptr;
}

constexpr const char* kMcnKey = "MCN";
// Per-track keys carry the track number after their name.
constexpr const char* kIsrcKey = "ISRC";
constexpr const char* kTrackArtistKey = "Artist";
constexpr const char* kRecordingKey = "MusicBrainzRecording";
constexpr const char* kTrackIdKey = "MusicBrainzTrack";

}  // namespace

bool storeDiscFacts(ProgramShell& shell) {
    if (!storingFacts(shell)) {
        return true;
    }
    const DiscRecord& disc = shell.disc;
    // Every key is passed on, empty values included. DiscOf is "number/count", such as "1/2" or
    // "0/3", and is empty when both are 0.
    std::vector<std::pair<std::string, std::string>> values = {
        {"MusicBrainzDisc", disc.musicBrainzDiscId},
        {"MusicBrainzRelease", disc.musicBrainzReleaseId},
        {"MusicBrainzReleaseGroup", disc.musicBrainzReleaseGroupId},
        {"MusicBrainzAlbumArtist", disc.musicBrainzAlbumArtistId},
        {"AlbumArtist", disc.albumArtist},
        {"Year", disc.releaseYear},
        {kMcnKey, disc.mcn},
        {"Genre", disc.genre},
        {"CoverPicture", disc.coverPicturePath},
        {"DiscOf", disc.discNumber > 0 || disc.discCount > 0
                       ? std::to_string(disc.discNumber) + "/" + std::to_string(disc.discCount)
                       : std::string()},
    };
    // Each track from the first (at least 1) to the last, capped at kMaxTrackNumber, adds four
    // keys, as in "ISRC5".
    for (int number = std::max(disc.firstTrack, 1);
         number <= disc.lastTrack && number <= DiscRecord::kMaxTrackNumber; ++number) {
        const TrackMetadata& m = disc.tracks[static_cast<std::size_t>(number)].metadata;
        const std::string n = std::to_string(number);
        values.insert(values.end(), {{kIsrcKey + n, m.isrc},
                                     {kTrackArtistKey + n, m.artist},
                                     {kRecordingKey + n, m.musicBrainzRecordingId},
                                     {kTrackIdKey + n, m.musicBrainzTrackId}});
    }
    return CdplayerIni::inProgramDirectory(shell.programDirectory(), shell.fileSystem())
        .storeValues(disc.cdPlayerNumber, values);
}

void readDiscFacts(ProgramShell& shell) {
    if (!storingFacts(shell)) {
        return;
    }
    DiscRecord& disc = shell.disc;
    const CdplayerIni ini =
        CdplayerIni::inProgramDirectory(shell.programDirectory(), shell.fileSystem());
    // A missing or empty value leaves the record's field as it was, so stored facts only add to
    // what the refresh found.
    const auto take = [&](std::string_view key, std::string& field) {
        const std::optional<std::string> value = ini.readDiscValue(disc.cdPlayerNumber, key);
        if (value && !value->empty()) {
            field = *value;
        }
    };
    take("MusicBrainzDisc", disc.musicBrainzDiscId);
    take("MusicBrainzRelease", disc.musicBrainzReleaseId);
    take("MusicBrainzReleaseGroup", disc.musicBrainzReleaseGroupId);
    take("MusicBrainzAlbumArtist", disc.musicBrainzAlbumArtistId);
    take("AlbumArtist", disc.albumArtist);
    take("Year", disc.releaseYear);
    take(kMcnKey, disc.mcn);
    take("Genre", disc.genre);
    take("CoverPicture", disc.coverPicturePath);
    std::string discOf;
    take("DiscOf", discOf);
    // DiscOf is parsed only when it holds a slash. atoi reads the leading digits on each side, so
    // "2/3" gives 2 and 3, and "x/3" gives 0 and 3.
    if (const auto slash = discOf.find('/'); slash != std::string::npos) {
        disc.discNumber = std::atoi(discOf.c_str());
        disc.discCount = std::atoi(discOf.c_str() + slash + 1);
    }
    for (int number = std::max(disc.firstTrack, 1);
         number <= disc.lastTrack && number <= DiscRecord::kMaxTrackNumber; ++number) {
        TrackMetadata& m = disc.tracks[static_cast<std::size_t>(number)].metadata;
        const std::string n = std::to_string(number);
        take(kIsrcKey + n, m.isrc);
        take(kTrackArtistKey + n, m.artist);
        take(kRecordingKey + n, m.musicBrainzRecordingId);
        take(kTrackIdKey + n, m.musicBrainzTrackId);
    }
}

void discIntoTagFields(const DiscRecord& disc, TagFields& fields) {
    fields.track.artist = disc.artist;
    fields.track.album = disc.album;
    fields.albumArtist = disc.albumArtist;
    // Only the first four characters of the year go to the tag, so "1999-05" gives "1999".
    fields.track.year = disc.releaseYear.substr(0, 4);
    const int genre = GenreNumber(disc.genre);
    // An empty genre, or one for which GenreNumber returns a negative number, becomes kNoGenre.
    fields.track.genre =
        disc.genre.empty() || genre < 0 ? kNoGenre : static_cast<std::uint8_t>(genre);
    fields.discNumber = disc.discNumber;
    fields.discCount = disc.discCount;
}

void tagFieldsIntoDisc(const TagFields& fields, std::uint8_t shownGenre, DiscRecord& disc) {
    disc.albumArtist = fields.albumArtist;
    // The year goes back whole, not cut to four characters as on the way in.
    disc.releaseYear = fields.track.year;
    // The genre text changes only when the field no longer holds `shownGenre`. Otherwise the disc
    // keeps its genre text, even a name that matched no number.
    if (fields.track.genre != shownGenre) {
        disc.genre = std::string(GenreName(fields.track.genre));
    }
    disc.discNumber = fields.discNumber;
    disc.discCount = fields.discCount;
}

bool applyMusicBrainzNames(ProgramShell& shell, const MusicBrainzRelease& release,
                           const std::string& discId, MusicBrainzClient* client,
                           const MusicBrainzClient::Hooks& hooks) {
    std::vector<std::string> titles;
    // Artist and album are copied from the release before applyMusicBrainzRelease fills the disc
    // record and the titles.
    const std::string artist = release.artist;
    const std::string album = release.title;
    applyMusicBrainzRelease(release, discId, shell.disc, titles);
    // Storing the names keeps the facts beside them.
    const bool kept = applyToList(shell, artist, album, titles);
    // The front cover is fetched only when there is a client, the release has front art and a file
    // system exists. An empty picture or an empty stored path leaves coverPicturePath as it was,
    // and none of this changes the result.
    if (client != nullptr && release.frontArt && shell.fileSystem() != nullptr) {
        const std::string picture = client->fetchFrontCover(release.id, hooks);
        if (!picture.empty()) {
            const std::string path =
                storeCoverPicture(*shell.fileSystem(), shell.programDirectory(), picture);
            if (!path.empty()) {
                shell.disc.coverPicturePath = path;
            }
        }
    }
    return kept;
}

namespace {

// The CD-Text the refresh read with the table of contents, as the CD-Text step takes it.
std::optional<DiscNames> cdTextOfDisc(const DiscRecord& disc) {
    if (!disc.cdText) {
        return std::nullopt;
    }
    const CdTextNames names = cdTextNames(*disc.cdText);
    if (names.empty()) {
        return std::nullopt;
    }
    DiscNames found;
    found.artist = names.artist;
    found.album = names.album;
    const int first = std::max(disc.firstTrack, 1);
    for (const CdTextNames::Track& track : names.tracks) {
        if (track.number < first || track.number > DiscRecord::kMaxTrackNumber) {
            continue;
        }
        // Titles are placed by track number relative to the first track. With first track 1,
        // CD-Text track 3 goes to position 2 and the positions below it stay empty. Tracks below
        // the first or above kMaxTrackNumber are dropped.
        const auto position = static_cast<std::size_t>(track.number - first);
        if (found.titles.size() <= position) {
            found.titles.resize(position + 1);
            found.artists.resize(position + 1);
        }
        found.titles[position] = track.title;
        found.artists[position] = track.artist;
    }
    return found;
}

}  // namespace

// The default names source reads the CD-Text from the shell's disc at each call, not at
// construction.
NameLookup::NameLookup(ProgramShell& shell, NetworkService& network, Clock& clock)
    : shell_(shell),
      network_(network),
      clock_(clock),
      discNames_([&shell] { return cdTextOfDisc(shell.disc); }) {}

NameLookupOutcome NameLookup::run(const Hooks& hooks, const Choices& choices) {
    NameLookupOutcome outcome;
    outcome.source =
        walkNameSources(nameSourceOrder(shell_.settings.NameSources), [&](NameSource source) {
            // An abort is checked before each source; the false returned then means that source
            // gave no names.
            if (hooks.aborted && hooks.aborted()) {
                return false;
            }
            switch (source) {
                case NameSource::User:
                    return fromUser(outcome);
                case NameSource::MusicBrainz:
                    return fromMusicBrainz(hooks, choices, outcome);
                case NameSource::Cddb:
                    return fromCddb(hooks, choices, outcome);
                case NameSource::CdText:
                    return fromCdText(outcome);
            }
            return false;
        });
    // The message names the source that answered, or says that none did.
    outcome.message = outcome.source
                          ? shell_.texts.format("SourceAnsweredNames",
                                                nameSourceTitle(*outcome.source, shell_.texts))
                          : std::string(shell_.texts.text("NoSourceNames"));
    return outcome;
}

bool NameLookup::fromUser(NameLookupOutcome& outcome) {
    // The refresh read the disc database; names there are the user's own. Names the refresh
    // took from the disc's CD-Text are not.
    const bool known =
        (!shell_.disc.artist.empty() || !shell_.disc.album.empty()) && !shell_.disc.namesFromCdText;
    // The user's names count when the record holds an artist or an album that was not taken from
    // CD-Text; no lookup is made.
    if (!known) {
        outcome.notes.push_back(nameSourceTitle(NameSource::User, shell_.texts) + ": " +
                                std::string(shell_.texts.text("UserNoNamesNames")));
    }
    return known;
}

bool NameLookup::fromMusicBrainz(const Hooks& hooks, const Choices& choices,
                                 NameLookupOutcome& outcome) {
    // A client of its own is made only when none was set. It lives to the end of this call, so
    // `client` stays valid through applyMusicBrainzNames.
    std::optional<MusicBrainzClient> own;
    if (musicBrainz_ == nullptr) {
        own.emplace(shell_.settings, network_, clock_, shell_.texts);
    }
    MusicBrainzClient& client = musicBrainz_ != nullptr ? *musicBrainz_ : *own;
    const MusicBrainzClient::Hooks clientHooks{hooks.pump, hooks.aborted};
    const MusicBrainzOutcome found = client.lookup(musicBrainzTocOf(shell_), clientHooks);
    const std::string title = nameSourceTitle(NameSource::MusicBrainz, shell_.texts);
    // Only Found and Multiple go on; any other outcome adds the client's message, if there is one,
    // and gives up.
    if (found != MusicBrainzOutcome::Found && found != MusicBrainzOutcome::Multiple) {
        // The client's messages name the service and, on a failure, its address.
        if (!client.message().empty()) {
            outcome.notes.push_back(client.message());
        }
        return false;
    }
    // The first release is the default, and the chooser is asked only when there are several
    // releases. A nullopt from the chooser, or an index past the end, yields the NoReleaseNames
    // note.
    std::optional<std::size_t> chosen = 0;
    if (client.releases().size() > 1 && choices.release) {
        chosen = choices.release(client.releases());
    }
    if (!chosen || *chosen >= client.releases().size()) {
        outcome.notes.push_back(title + ": " + std::string(shell_.texts.text("NoReleaseNames")));
        return false;
    }
    // Its result, whether the names were saved, is not used: the source counts as answered once
    // the names were applied.
    applyMusicBrainzNames(shell_, client.releases()[*chosen], client.discId(), &client,
                          clientHooks);
    if (!client.message().empty()) {
        outcome.notes.push_back(client.message());
    }
    return true;
}

bool NameLookup::fromCddb(const Hooks& hooks, const Choices& choices, NameLookupOutcome& outcome) {
    const std::string title = nameSourceTitle(NameSource::Cddb, shell_.texts);
    // An invalid e-mail address ends this source before any query is made.
    if (!validCddbEmail(shell_.settings.E_MailAdress)) {
        outcome.notes.push_back(title + ": " + std::string(shell_.texts.text("NoEmailNames")));
        return false;
    }
    const CddbDiscLayout layout = cddbDiscLayout(*shell_.readMethod);
    CddbDisc disc;
    // The id, the frame offsets and the length are all derived from the read method's layout, and
    // cddbNumbers also goes into the id.
    disc.discId = computeCddbDiscId(layout, shell_.cddbNumbers);
    disc.trackCount = layout.lastTrack;
    disc.frameOffsets = trackFrameOffsets(layout);
    disc.lengthSeconds = discLengthSeconds(layout);
    CddbDialogView quiet;
    CddbClient client(shell_.settings, network_, clock_, shell_.texts, quiet);
    const CddbClient::Hooks clientHooks{hooks.pump, hooks.aborted};
    CddbOutcome result = client.query(disc, clientHooks);
    // For several or inexact matches, the first is read unless a chooser picks another. A nullopt
    // or a bad index from the chooser reads none, and the result then rests on what entry()
    // already holds.
    if (result == CddbOutcome::Multiple || result == CddbOutcome::Inexact) {
        std::optional<std::size_t> chosen = 0;
        if (client.matches().size() > 1 && choices.cddbMatch) {
            chosen = choices.cddbMatch(client.matches());
        }
        if (chosen && *chosen < client.matches().size()) {
            result = client.readMatch(*chosen, clientHooks);
        }
    }
    client.close();
    const CddbEntry* entry = client.entry();
    if (entry == nullptr) {
        // An abort ends this source silently, with no note.
        if (result == CddbOutcome::Aborted) {
            return false;
        }
        // Which server was asked: the user may have several in mind.
        std::string note =
            title + ": " +
            (result == CddbOutcome::NotFound ? std::string(shell_.texts.text("CddbNotFoundNames"))
                                             : client.message());
        // The server's address is added unless the message already names it.
        if (note.find(client.address()) == std::string::npos) {
            note += "\n" + shell_.texts.format("AddressCDDB", client.address());
        }
        outcome.notes.push_back(note);
        return false;
    }
    const CddbRetrieved retrieved = retrievedFrom(*entry);
    // titles is indexed by track number, with slot 0 unused, while retrieved.titles starts with
    // track 1 in slot 0. Numbers above trackCount or 99 stay empty.
    std::vector<std::string> titles(static_cast<std::size_t>(DiscRecord::kMaxTrackNumber) + 1);
    for (int number = 1; number <= disc.trackCount && number <= 99; ++number) {
        titles[static_cast<std::size_t>(number)] =
            retrieved.titles[static_cast<std::size_t>(number - 1)];
    }
    // The save's result is not used; the source counts as answered.
    applyNames(retrieved.artist, retrieved.album, titles);
    return true;
}

bool NameLookup::fromCdText(NameLookupOutcome& outcome) {
    const std::string title = nameSourceTitle(NameSource::CdText, shell_.texts);
    // Without a names source, this step finds nothing.
    const std::optional<DiscNames> names = discNames_ ? discNames_() : std::nullopt;
    // An artist alone is not enough: there must be an album or at least one title entry.
    if (!names || (names->album.empty() && names->titles.empty())) {
        outcome.notes.push_back(title + ": " + std::string(shell_.texts.text("CdTextNoneNames")));
        return false;
    }
    std::vector<std::string> titles(static_cast<std::size_t>(DiscRecord::kMaxTrackNumber) + 1);
    const int first = std::max(shell_.disc.firstTrack, 1);
    for (std::size_t i = 0; i < names->titles.size(); ++i) {
        // CD-Text position i is track first + i, matching the way cdTextOfDisc placed the titles.
        const std::size_t number = static_cast<std::size_t>(first) + i;
        if (number < titles.size()) {
            titles[number] = names->titles[i];
        }
    }
    applyNames(names->artist, names->album, titles);
    return true;
}

// All three lookup sources store their names through applyToList in the same way.
bool NameLookup::applyNames(const std::string& artist, const std::string& album,
                            const std::vector<std::string>& titles) {
    return applyToList(shell_, artist, album, titles);
}

}  // namespace ps
