#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ps {

// A picture to embed: its bytes and its MIME type ("image/jpeg", "image/png").
struct EmbeddedPicture {
    std::string mimeType;
    std::vector<std::uint8_t> data;
    bool empty() const { return data.empty(); }
};

// The formats a TagWriter tags.
enum class TaggedFormat { Unknown, Mpeg, Flac, OggVorbis, OggOpus };

// The tags of one encoded file. Fields carry the Vorbis comment names (TITLE, ARTIST,
// TRACKNUMBER, TRACKTOTAL, REPLAYGAIN_TRACK_GAIN, MUSICBRAINZ_ALBUMID, ...) with UTF-8
// values; a name may repeat. The writer maps them to the file's own tag format.
struct FileTagSet {
    TaggedFormat format = TaggedFormat::Unknown;
    std::vector<std::pair<std::string, std::string>> fields;
    EmbeddedPicture picture;  // a front cover; empty: none
    // MPEG audio: write an ID3v2.4 tag. An ID3v1 tag at the end is never touched.
    bool id3v2 = true;
};

// Writes tags into an encoded file of the format the set names. The file is changed in place:
// callers tag a file that has no final name yet, or a copy of one.
class TagWriter {
  public:
    enum class Result {
        Written,
        NotTaggable,  // the format is Unknown: the file is unchanged
        Failed,       // the file could not be read or saved
    };
    virtual ~TagWriter() = default;
    // Replaces the named fields (others, such as the encoder's own, stay), sets the
    // picture, saves, and commits the file's data to the disk.
    virtual Result write(const std::string& path, const FileTagSet& tags) = 0;
};

}  // namespace ps
