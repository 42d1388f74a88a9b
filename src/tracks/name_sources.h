#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cddb/musicbrainz.h"
#include "tracks/disc_record.h"

namespace ps {

class TextTable;

// Where a disc's names can come from; "Get names" asks them in the user's order.
enum class NameSource { User, MusicBrainz, Cddb, CdText };

// The order in the NameSources setting: known names in their order, each once; what the
// text leaves out follows in the default order (user, musicbrainz, cddb, cdtext).
std::vector<NameSource> nameSourceOrder(const std::string& setting);
std::string nameSourceSetting(const std::vector<NameSource>& order);
const char* nameSourceKey(NameSource source);
// The name shown to the user ("MusicBrainz", "CD-Text", ...), in the texts' language and
// character set.
std::string nameSourceTitle(NameSource source, const TextTable& texts);

// Asks each source in `order` until one answers (its step returns true); which one did.
// A step left empty counts as a source that does not know the disc.
std::optional<NameSource> walkNameSources(const std::vector<NameSource>& order,
                                          const std::function<bool(NameSource)>& step);

// Names a disc carries itself (CD-Text); empty texts are unknown.
struct DiscNames {
    std::string artist;
    std::string album;
    std::vector<std::string> titles;   // by track, from the first
    std::vector<std::string> artists;  // likewise
};
// Where the CD-Text source gets its names; none while the disc's own names cannot be read.
using DiscNamesReader = std::function<std::optional<DiscNames>()>;

// The release's medium into the disc record: artist, album, year, titles, track artists,
// ISRCs and ids. Track names go into `titles` by track number (the caller stores them the
// way typed names are stored). Tracks beyond the medium's keep their names.
void applyMusicBrainzRelease(const MusicBrainzRelease& release, const std::string& discId,
                             DiscRecord& disc, std::vector<std::string>& titles);

}  // namespace ps
