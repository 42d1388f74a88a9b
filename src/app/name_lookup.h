#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_client.h"
#include "cddb/musicbrainz.h"
#include "tags/id3_tag.h"
#include "tracks/name_sources.h"

namespace ps {

class Clock;
class NetworkService;
class ProgramShell;

// The listed disc as MusicBrainz counts it, from the read method's table of contents.
MusicBrainzToc musicBrainzTocOf(ProgramShell& shell);

// A release's names into the track list (as the CDDB window applies an entry), with its
// ids, ISRCs and year into the disc record, kept in the disc database when the settings
// keep names there. The front cover is fetched afterwards when `client` is given and the
// release has one; a missing cover leaves the names applied. False when the names could
// not be kept.
bool applyMusicBrainzNames(ProgramShell& shell, const MusicBrainzRelease& release,
                           const std::string& discId, MusicBrainzClient* client,
                           const MusicBrainzClient::Hooks& hooks);

// The disc record's facts beyond its names (a service's ids, year, medium, the catalogue
// number, ISRCs and track artists) into the disc database beside the names, and back after
// a refresh, when the settings keep names there: a later start has the codes the disc gave
// without reading its sub-channel again. False only when they could not be written.
// The user's own album artist, year, genre, set and cover picture are kept the same way.
bool storeDiscFacts(ProgramShell& shell);
void readDiscFacts(ProgramShell& shell);

// The ID3 window edits the disc's own facts: it opens with the disc's artist, album,
// album artist, year, genre and place in a set, each empty where unknown (never the ID3v1
// defaults, this year and "Pop"), and OK gives them back. A genre left as it was shown
// keeps the disc's text, which may be one the list does not hold.
void discIntoTagFields(const DiscRecord& disc, TagFields& fields);
void tagFieldsIntoDisc(const TagFields& fields, std::uint8_t shownGenre, DiscRecord& disc);

// What "Get names" found: the source that answered, and what each source asked said.
struct NameLookupOutcome {
    std::optional<NameSource> source;
    // Why each source asked before the answer did not name the disc ("CDDB: ..."), and
    // what the answering one adds (a cover that could not be fetched).
    std::vector<std::string> notes;
    std::string message;  // "Names from ..." or "No source knows this disc."
};

// Walks the sources in the user's order until one knows the disc and applies its names.
// It runs only when the user asks ("Get names", --names auto): the network is reached
// for no other reason.
class NameLookup {
  public:
    struct Hooks {
        std::function<void()> pump;
        std::function<bool()> aborted;
    };
    // Picks among several releases or CDDB matches; none cancels that source. Without
    // a chooser the first is taken.
    struct Choices {
        std::function<std::optional<std::size_t>(const std::vector<MusicBrainzRelease>&)> release;
        std::function<std::optional<std::size_t>(const std::vector<CddbMatch>&)> cddbMatch;
    };

    NameLookup(ProgramShell& shell, NetworkService& network, Clock& clock);
    // The client MusicBrainz is asked through: one kept for the run keeps the service's
    // once-a-second rule across look-ups. Without it each run makes its own.
    void setMusicBrainzClient(MusicBrainzClient* client) { musicBrainz_ = client; }
    // Where the CD-Text step gets the disc's own names; by default the CD-Text the refresh
    // read with the table of contents.
    void setDiscNamesReader(DiscNamesReader reader) { discNames_ = std::move(reader); }

    NameLookupOutcome run(const Hooks& hooks, const Choices& choices);

  private:
    bool fromUser(NameLookupOutcome& outcome);
    bool fromMusicBrainz(const Hooks& hooks, const Choices& choices, NameLookupOutcome& outcome);
    bool fromCddb(const Hooks& hooks, const Choices& choices, NameLookupOutcome& outcome);
    bool fromCdText(NameLookupOutcome& outcome);
    bool applyNames(const std::string& artist, const std::string& album,
                    const std::vector<std::string>& titles);

    ProgramShell& shell_;
    NetworkService& network_;
    Clock& clock_;
    DiscNamesReader discNames_;
    MusicBrainzClient* musicBrainz_ = nullptr;
};

}  // namespace ps
