/*
 * Holds the ID3v1 genre table and builds and writes the 128-byte ID3v1 block appended to MP3
 * output. GenreName and GenreNumber translate between numbers and table entries. BuildId3Tag
 * places each field at its fixed offset through PutField, which converts the text to ISO-8859-1
 * and truncates it. WriteId3Tag first lets ReadTrackTag handle a wave file that has its own tag
 * block and otherwise writes the built block.
 */
#include "tags/id3_tag.h"

#include <algorithm>
#include <cstring>

#include "audio/wave_file.h"
#include "settings/settings.h"
#include "text/utf8.h"

namespace ps {

namespace {

constexpr std::array<std::string_view, kGenreCount> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native US", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop",
    // The published list's nine-letter name for this punk subgenre is a slur; this one
    // keeps its length and meaning.
    "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal",
    "Anime", "JPop", "Synthpop", ""};

// Copies the text's first `width` bytes into a zeroed field.
// ID3v1 holds ISO-8859-1: the field gets the text's first `width` characters, each one
// that ISO-8859-1 lacks made "?" in this copy only.
void PutField(std::array<std::uint8_t, kId3TagSize>& tag, std::size_t at, const std::string& text,
              std::size_t width) {
    const std::string latin1 = utf8ToLatin1(utf8OrLatin1(text));
    // At most `width` bytes are copied and no terminator is added; the zeroed array supplies one
    // only for shorter texts.
    std::memcpy(tag.data() + at, latin1.data(), std::min(latin1.size(), width));
}

}  // namespace

const std::array<std::string_view, kGenreCount>& GenreTable() {
    return kGenres;
}

std::string_view GenreName(int number) {
    // Out-of-range numbers, including negative ones, give an empty name.
    if (number < 0 || number >= kGenreCount) {
        return {};
    }
    return kGenres[static_cast<std::size_t>(number)];
}

int GenreNumber(std::string_view name) {
    // The first match wins, and the empty name matches the table's last entry.
    const auto found = std::find(kGenres.begin(), kGenres.end(), name);
    return found == kGenres.end() ? -1 : static_cast<int>(found - kGenres.begin());
}

void LoadTagFieldsFromSettings(TagFields& fields, const Settings& settings) {
    // Only the first four bytes of the year are kept, the width of the ID3v1 year field.
    fields.track.year = settings.ID3Year.substr(0, 4);
    fields.track.comment = settings.ID3Comment;
    // Only the low byte survives, so a setting of 300 becomes 44.
    fields.track.genre = static_cast<std::uint8_t>(settings.ID3Genre & 0xFF);
}

std::array<std::uint8_t, kId3TagSize> BuildId3Tag(const TrackTagFields& fields,
                                                  const Id3TagSource& source) {
    std::array<std::uint8_t, kId3TagSize> tag{};
    // Offsets follow the ID3v1 layout: "TAG" at 0, title at 3, artist at 33, album at 63, year at
    // 93, comment at 97, and the genre in the last byte, 127.
    std::memcpy(tag.data(), "TAG", 3);
    PutField(tag, 3, fields.title, 30);
    PutField(tag, 33, fields.artist, 30);
    PutField(tag, 63, fields.album, 30);
    PutField(tag, 93, fields.year, 4);
    std::string comment = utf8OrLatin1(fields.comment);
    // Only a comment of at most 16 ISO-8859-1 characters gets the checksum. ", QX# " plus eight
    // hex digits is 14 characters, so 16 + 14 fills the 30-byte field exactly; a checksum of
    // 0x1A2B appends ", QX# 00001A2B".
    if (source.appendChecksum && source.fromRunningRip && source.cdRip &&
        utf8ToLatin1(comment).size() <= 16 && !source.noChecksum) {
        // The 14 characters plus the terminator fit in 16 bytes.
        char text[16];
        std::snprintf(text, sizeof text, ", QX# %08lX",
                      static_cast<unsigned long>(source.checksum));
        comment += text;
    }
    PutField(tag, 97, comment, 30);
    tag[127] = fields.genre;
    return tag;
}

Id3WriteResult WriteId3Tag(std::FILE* mp3Output, const TrackTagFields& fields,
                           const Id3TagSource& source) {
    Id3WriteResult result;
    // A wave file from outside a running rip may carry its own tag block, which ReadTrackTag tries
    // first.
    if (!source.fromRunningRip && !source.inputWavePath.empty()) {
        WaveFormatInfo info;
        bool formatRead = false;
        if (std::FILE* wave = std::fopen(source.inputWavePath.c_str(), "rb")) {
            formatRead = ReadWaveFormat(wave, info);
            std::fclose(wave);
        }
        // When ReadTrackTag succeeds, the built block is skipped entirely, and `written` reflects
        // only whether tagging was enabled and an output was there.
        if (formatRead && ReadTrackTag(source.inputWavePath, info, source.cdRip, source.useID3Tag,
                                       mp3Output, result.finalName)) {
            result.fromTagBlock = true;
            result.written = source.useID3Tag && mp3Output != nullptr;
            return result;
        }
    }
    if (source.useID3Tag && mp3Output != nullptr) {
        const auto tag = BuildId3Tag(fields, source);
        std::fwrite(tag.data(), 1, tag.size(), mp3Output);
        // The stream is flushed so the block reaches the file before the caller continues.
        std::fflush(mp3Output);
        result.written = true;
    }
    return result;
}

}  // namespace ps
