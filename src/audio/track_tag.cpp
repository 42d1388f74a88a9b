/*
 * Builds and reads the block appended behind a wave file's audio. The block holds a 15-letter
 * marker and a zero at 0, then five text fields and a genre byte at 16..140 in the ID3v1 body
 * layout, then the label "FinalName: " at 141..151, then the zero-terminated final name.
 * BuildTrackTag lays the block out and AppendTrackTag appends it. ReadTrackTag seeks to
 * TrackTagOffset and hands what it read to ParseTrackTag, which checks the marker, can write an
 * ID3v1 tag built from the body, and extracts the final name. MoveToFinalName splits that name on
 * backslashes into at most two directories and a name, then moves the encoded file there with
 * FinalExtension's extension.
 */
#include "audio/track_tag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "text/utf8.h"

namespace ps {

namespace {

constexpr char kMarker[] = "PlatterscoopTAG";  // 15 letters and the 0 behind them
constexpr char kFinalNameLabel[] = "FinalName: ";
// These are field offsets inside the block. Each offset minus 16 is the offset inside the 125-byte
// ID3v1 body, and 3 more gives the offset inside a 128-byte ID3v1 tag behind "TAG": the artist at
// 46 lands at 33.
constexpr std::size_t kTitleAt = 16;
constexpr std::size_t kArtistAt = 46;
constexpr std::size_t kAlbumAt = 76;
constexpr std::size_t kYearAt = 106;
constexpr std::size_t kCommentAt = 110;
constexpr std::size_t kGenreAt = 140;
// The label's 11 bytes fill 141..151, so the final name starts at kTrackTagHeadSize (152).
constexpr std::size_t kLabelAt = 141;
constexpr std::size_t kId3BodySize = 125;
// Only the first 400 bytes are searched for the label, which normally matches at 141 and yields
// offset 152.
constexpr std::size_t kFinalNameSearch = 400;

// Copies as much of the text as fits `width` bytes, ending between two characters, into
// the field; the rest stays 0.
void PutField(std::string& block, std::size_t at, const std::string& text, std::size_t width) {
    // The block is zero-filled beforehand, so only the fitted bytes are replaced and the rest of
    // the width keeps its zeros. A field that exactly fills its width has no terminator.
    const std::string_view fitted = cutUtf8(text, width);
    block.replace(at, fitted.size(), fitted);
}

// The nine characters that cannot stand in a file name become "-".
std::string FileNameSafe(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // std::strchr also finds its own terminator when c is 0, so the explicit check keeps zero
        // bytes as they are.
        if (std::strchr("\"*/:<>?\\|", c) != nullptr && c != '\0') {
            c = '-';
        }
    }
    return out;
}

// A part of a stored final name as a file-system name: UTF-8 (a block of an earlier
// version holds ISO-8859-1), without control characters or separators, never "." or
// "..": the name may come from a file someone else wrote.
std::string FileSystemPart(const std::string& part) {
    std::string out = replaceControlCharacters(utf8OrLatin1(part), '-');
    std::replace(out.begin(), out.end(), '/', '-');
    // A part made only of dots, such as "." or "..", would name the current or parent directory,
    // so it becomes dashes: ".." turns into "--". A name like "a..b" is left alone.
    if (!out.empty() && out.find_first_not_of('.') == std::string::npos) {
        std::replace(out.begin(), out.end(), '.', '-');
    }
    return out;
}

// The ID3v1 copy of the block's fields: ISO-8859-1, each character it lacks made "?".
std::array<std::uint8_t, 128> Id3v1FromTrackTag(const std::uint8_t* body) {
    std::array<std::uint8_t, 128> tag{};
    std::memcpy(tag.data(), "TAG", 3);
    const auto field = [&](std::size_t at, std::size_t width) {
        // body points at block offset 16, so subtracting kTitleAt turns a block offset into a body
        // offset.
        const char* start = reinterpret_cast<const char*>(body) + at - kTitleAt;
        // The field ends at its first zero or at its width, whichever comes first.
        const std::string text(start, std::find(start, start + width, '\0'));
        const std::string latin1 = utf8ToLatin1(utf8OrLatin1(text));
        // At most width bytes are copied; the remaining bytes of the tag stay zero from its
        // initialisation.
        std::memcpy(tag.data() + 3 + at - kTitleAt, latin1.data(), std::min(latin1.size(), width));
    };
    field(kTitleAt, 30);
    field(kArtistAt, 30);
    field(kAlbumAt, 30);
    field(kYearAt, 4);
    field(kCommentAt, 30);
    // Byte 127 of an ID3v1 tag is the genre, copied unconverted.
    tag[127] = body[kGenreAt - kTitleAt];
    return tag;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    // Avoids a doubled separator when the directory already ends with a slash.
    if (directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace

std::string BuildTrackTag(const TrackTagFields& fields, std::uint32_t checksum,
                          const std::string& fileName, const TrackTagOptions& options) {
    std::string block(kTrackTagHeadSize, '\0');
    block.replace(0, 15, kMarker);
    PutField(block, kTitleAt, fields.title, 30);
    PutField(block, kArtistAt, fields.artist, 30);
    PutField(block, kAlbumAt, fields.album, 30);
    PutField(block, kYearAt, fields.year, 4);
    std::string comment = fields.comment;
    // The suffix ", QX# " plus eight hex digits is 14 characters, so a comment of at most 16 bytes
    // still fits the 30-byte field. A longer comment gets no checksum rather than a cut one, and
    // the 14 characters plus terminator fit text[16].
    if (options.appendChecksum && options.cdRip && comment.size() <= 16 && !options.noChecksum) {
        char text[16];
        std::snprintf(text, sizeof text, ", QX# %08lX", static_cast<unsigned long>(checksum));
        comment += text;
    }
    PutField(block, kCommentAt, comment, 30);
    block[kGenreAt] = static_cast<char>(fields.genre);
    // The label is written without its terminator, so the name appended next follows it directly
    // at offset 152.
    block.replace(kLabelAt, 11, kFinalNameLabel);

    std::string name;
    if (options.artistAsDirectory && !fields.artist.empty()) {
        // Directory parts are joined with a backslash whatever the platform; MoveToFinalName
        // splits on it again.
        name += FileNameSafe(fields.artist) + "\\";
    }
    if (options.albumAsDirectory && !fields.album.empty()) {
        name += FileNameSafe(fields.album) + "\\";
    }
    name += fileName;
    // The block and its terminator must fit the reader's buffer.
    name.resize(std::min(name.size(), std::strlen(name.c_str())));
    // The name is first cut at any embedded zero, then to at most 6000 - 152 - 1 = 5847 bytes
    // ending between two characters, leaving room for the terminator.
    name.resize(cutUtf8(name, kTrackTagBufferSize - kTrackTagHeadSize - 1).size());
    block += name;
    block += '\0';
    return block;
}

bool AppendTrackTag(const std::string& wavePath, const TrackTagFields& fields,
                    std::uint32_t checksum, const std::string& fileName,
                    const TrackTagOptions& options) {
    // With direct encoding there is no wave file to append to.
    if (options.directEncoding) {
        return false;
    }
    const std::string block = BuildTrackTag(fields, checksum, fileName, options);
    // Mode "a+b" makes every write land at the end of the file, behind the audio.
    std::FILE* file = std::fopen(wavePath.c_str(), "a+b");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    // A failed close counts as failure too, since buffered bytes may reach the file only there.
    return std::fclose(file) == 0 && written;
}

bool ReadTrackTag(const std::string& wavePath, const WaveFormatInfo& info, bool cdRip,
                  bool useID3Tag, std::FILE* mp3Output, std::string& finalName) {
    // Only CD rips carry the block; finalName is left untouched in this case.
    if (!cdRip) {
        return false;
    }
    finalName.clear();
    std::FILE* file = std::fopen(wavePath.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> buffer(kTrackTagBufferSize);
    std::size_t got = 0;
    // A failed seek leaves got at 0, which ParseTrackTag treats as no block.
    if (std::fseek(file, static_cast<long>(TrackTagOffset(info)), SEEK_SET) == 0) {
        got = std::fread(buffer.data(), 1, buffer.size(), file);
    }
    std::fclose(file);
    return ParseTrackTag(buffer.data(), got, useID3Tag, mp3Output, finalName);
}

std::int64_t TrackTagOffset(const WaveFormatInfo& info) {
    // Skips the 4 bytes of the data length field, then dataLength bytes of audio: with the field
    // at 40 and 1000 bytes of audio, the block starts at 1044.
    return info.dataLengthOffset + 4 + std::int64_t{info.dataLength};
}

bool ParseTrackTag(const std::uint8_t* block, std::size_t length, bool useID3Tag,
                   std::FILE* mp3Output, std::string& finalName) {
    finalName.clear();
    const std::size_t got = std::min(length, kTrackTagBufferSize);
    // Zero-filled behind what was read, so that a short block reads as empty fields
    // rather than leftovers.
    std::vector<std::uint8_t> buffer(kTrackTagBufferSize, 0);
    if (got > 0) {
        std::memcpy(buffer.data(), block, got);
    }
    // At least 16 bytes are needed: the 15 marker letters plus the zero at 15 before the title.
    if (got < 16 || std::memcmp(buffer.data(), kMarker, 15) != 0) {
        return false;
    }
    // The ID3v1 tag is written wherever mp3Output currently stands; a write failure is not
    // reported.
    if (useID3Tag && mp3Output != nullptr) {
        const auto tag = Id3v1FromTrackTag(buffer.data() + kTitleAt);
        std::fwrite(tag.data(), 1, tag.size(), mp3Output);
    }
    const std::size_t searched = std::min(got, kFinalNameSearch);
    const std::size_t matched = SimpleMatch(buffer.data(), searched, kFinalNameLabel);
    if (matched > 0) {
        std::size_t end = matched;
        // The name runs to its zero or to the end of what was read.
        while (end < got && buffer[end] != 0) {
            ++end;
        }
        finalName.assign(reinterpret_cast<const char*>(buffer.data()) + matched, end - matched);
    }
    return true;
}

std::string FinalExtension(OutputKind kind, const FinalNameOptions& options) {
    // Only Mp3 falls through to the codec rules below; Wma and Wave have fixed extensions.
    switch (kind) {
        case OutputKind::Wma:
            return "wma";
        case OutputKind::Wave:
            return "wav";
        case OutputKind::Mp3:
            break;
    }
    // The order of precedence is an internal codec's stated extension, then a codec name starting
    // with "QDesign" (mp2), then the user's own extension when no internal codec is used, else
    // mp3.
    if (options.internalCodec && !options.codecExtension.empty()) {
        return options.codecExtension;
    }
    if (options.internalCodecName.rfind("QDesign", 0) == 0) {
        return "mp2";
    }
    if (options.useOwnExtension && !options.internalCodec) {
        return options.ownExtension;
    }
    return "mp3";
}

bool MoveToFinalName(FileSystem& fileSystem, OutputKind kind, const std::string& encodedPath,
                     const std::string& finalName, const FinalNameOptions& options) {
    const std::string extension = FinalExtension(kind, options);
    if (finalName.empty()) {
        return false;
    }
    // Up to two directory parts, then the name (a further backslash is part of the name).
    std::string directory = options.destinationDirectory;
    std::string rest = finalName;
    // "Artist\Album\07 Song" yields the directories Artist and Album and the name "07 Song". In
    // "A\B\C\D" the third backslash stays in the name and later turns it into "C-D".
    for (int level = 0; level < 2; ++level) {
        const auto slash = rest.find('\\');
        if (slash == std::string::npos) {
            break;
        }
        const std::string part = FileSystemPart(rest.substr(0, slash));
        rest.erase(0, slash + 1);
        // An empty part, as from a leading or doubled backslash, adds no directory level but still
        // uses up one of the two.
        if (part.empty()) {
            continue;
        }
        directory = JoinPath(directory, part);
        // Each directory is created before descending, so a failure stops before anything is
        // moved.
        if (!fileSystem.ensureDirectory(directory)) {
            return false;
        }
    }
    std::replace(rest.begin(), rest.end(), '\\', '-');
    const std::string name = FileSystemPart(rest);
    if (name.empty()) {
        return false;
    }
    MoveResult result =
        fileSystem.moveWithoutReplace(encodedPath, JoinPath(directory, name) + "." + extension);
    // The plain name is tried first, then name-1 up to name-99; any result other than TargetExists
    // ends the search.
    for (int i = 1; i <= 99 && result == MoveResult::TargetExists; ++i) {
        const std::string numbered = name + "-" + std::to_string(i) + "." + extension;
        result = fileSystem.moveWithoutReplace(encodedPath, JoinPath(directory, numbered));
    }
    return result == MoveResult::Moved;
}

}  // namespace ps
