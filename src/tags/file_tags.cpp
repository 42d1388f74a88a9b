/*
 * Turns track information and loudness results into tag sets for encoded files, finds and stores
 * cover pictures, and rewrites tags without touching the original until a copy is ready.
 * TagEncodedFile identifies the format with DetectTaggedFormat, builds the fields through
 * BuildFileTagSet with the gain texts, and hands them to a TagWriter. Cover pictures go through
 * LoadPicture, which reads at most kPictureLimit bytes and accepts only JPEG or PNG signatures.
 * CopyCoverPicture and RetagInPlaceSafely both write a unique temporary file, sync and close it,
 * and only then move it into place. Both remove the temporary file on any failure.
 */
#include "tags/file_tags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "settings/settings.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

constexpr double kReplayGainReference = -18.0;
constexpr double kR128Reference = -23.0;
// 16 << 20 is 16,777,216 bytes, and ReadFile accepts a file of exactly this size.
constexpr std::size_t kPictureLimit = 16u << 20;

// With plus set the sign is always printed, so 2.0 with two decimals gives "+2.00", while the
// unsigned form with six decimals gives "2.000000".
std::string Fixed(double value, int decimals, bool plus) {
    char text[32];
    std::snprintf(text, sizeof text, plus ? "%+.*f" : "%.*f", decimals, value);
    // "%f" follows the C locale of this program, which keeps '.' as the separator.
    return text;
}

// Empty texts are dropped here, so a TrackTagInfo with only a title yields one field and
// BuildFileTagSet never emits a blank value.
void Add(FileTagSet& set, const char* name, const std::string& value) {
    if (!value.empty()) {
        set.fields.emplace_back(name, value);
    }
}

void AddNumber(FileTagSet& set, const char* name, int value) {
    if (value > 0) {
        set.fields.emplace_back(name, std::to_string(value));
    }
}

// Reads the whole file in 64 KiB chunks into `data`. It returns false when the file cannot be
// opened, a read error occurs, or the data ends up larger than `limit`.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& data, std::size_t limit) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    data.clear();
    std::array<std::uint8_t, 65536> buffer{};
    bool ok = true;
    while (ok) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
        // The size is checked after each chunk, so reading stops at most one chunk past the limit
        // instead of loading a huge file whole.
        ok = data.size() <= limit;
        // A short read means end of file or an error, and ferror tells the two apart.
        if (got < buffer.size()) {
            ok = ok && std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

// Only the leading bytes decide: three fixed bytes mean JPEG and the eight bytes of kPng mean PNG.
// Anything else gives an empty type.
std::string PictureType(const std::vector<std::uint8_t>& data) {
    if (data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return "image/jpeg";
    }
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() > 8 && std::memcmp(data.data(), kPng, 8) == 0) {
        return "image/png";
    }
    return {};
}

bool LoadPicture(const std::string& path, EmbeddedPicture& picture) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    if (!ReadFile(path, picture.data, kPictureLimit)) {
        // The picture is reset so that a failed or unrecognised file never leaves partial bytes
        // behind for the caller.
        picture = {};
        return false;
    }
    picture.mimeType = PictureType(picture.data);
    if (picture.mimeType.empty()) {
        picture = {};
        return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent, and "." keeps createUniqueFile in the current directory.
    return parent.empty() ? std::string(".") : parent;
}

}  // namespace

TrackTagInfo TagInfoOfFields(const TrackTagFields& fields, const Settings& settings) {
    TrackTagInfo info;
    info.title = fields.title;
    info.artist = fields.artist;
    info.album = fields.album;
    // With UseID3Tag off, year, genre and comment stay empty, and Add later leaves them out.
    if (!settings.UseID3Tag) {
        return info;
    }
    info.year = settings.ID3Year;
    // GenreName gives an empty view for an out-of-range number, so an unnamed genre adds no GENRE
    // field.
    info.genre = std::string(GenreName(settings.ID3Genre));
    info.comment = settings.ID3Comment;
    return info;
}

bool TagEncodedFile(TagWriter& writer, const std::string& path, const TrackTagInfo& info,
                    const LoudnessMeter* meter, const Settings& settings) {
    const TaggedFormat format = DetectTaggedFormat(path);
    // A file with nothing to tag is not a failure, so unknown formats report success.
    if (format == TaggedFormat::Unknown) {
        return true;
    }
    GainInfo gain;
    double lufs = 0.0;
    // The track gain is filled only when ReplayGain is on and the meter yields a loudness;
    // otherwise no gain fields appear.
    if (settings.ReplayGain && meter != nullptr && meter->loudness(lufs)) {
        gain.trackLoudness = lufs;
        gain.trackPeak = meter->samplePeak();
    }
    // MPEG files carry names only in the ID3 tags the user asked for; the other formats
    // always have their own.
    const bool names = format != TaggedFormat::Mpeg || settings.UseID3Tag;
    // For MPEG without UseID3Tag an empty info is passed, so the set holds at most gain fields.
    FileTagSet set = BuildFileTagSet(format, names ? info : TrackTagInfo{}, gain);
    set.id3v2 = settings.ID3v2Tag;
    // An empty set skips the writer and counts as success; otherwise only Result::Written does.
    return set.fields.empty() || writer.write(path, set) == TagWriter::Result::Written;
}

std::string ReplayGainText(double loudness) {
    return Fixed(kReplayGainReference - loudness, 2, true) + " dB";
}

std::string PeakText(double peak) {
    return Fixed(peak, 6, false);
}

std::string R128GainText(double loudness) {
    // Q7.8 fixed point is the dB gain times 256, so a loudness of -20 gives (-23 + 20) * 256 =
    // -768.
    const double q78 = std::round((kR128Reference - loudness) * 256.0);
    // The value is clamped to the signed 16-bit range, so below about -151 LUFS the result stays
    // at 32767.
    return std::to_string(static_cast<long>(std::clamp(q78, -32768.0, 32767.0)));
}

TaggedFormat DetectTaggedFormat(const std::string& path) {
    std::array<unsigned char, 64> head{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return TaggedFormat::Unknown;
    }
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    const auto is = [&](std::size_t at, const char* text, std::size_t length) {
        return at + length <= got && std::memcmp(head.data() + at, text, length) == 0;
    };
    // Fewer than four bytes cannot hold any of the signatures. Because head is zeroed, head[0] and
    // head[1] are defined below even for short files.
    if (got < 4) {
        return TaggedFormat::Unknown;
    }
    if (is(0, "fLaC", 4)) {
        return TaggedFormat::Flac;
    }
    if (is(0, "OggS", 4)) {
        // The first page holds the codec's identification packet behind its segment table.
        const std::size_t body = 27u + (got > 26 ? head[26] : 0u);
        if (is(body, "OpusHead", 8)) {
            return TaggedFormat::OggOpus;
        }
        if (is(body, "\x01vorbis", 7)) {
            return TaggedFormat::OggVorbis;
        }
        return TaggedFormat::Unknown;
    }
    // This accepts either the start of an ID3v2 tag or an MPEG frame sync: 0xFF followed by a byte
    // whose top three bits are set.
    if (is(0, "ID3", 3) || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) {
        return TaggedFormat::Mpeg;
    }
    return TaggedFormat::Unknown;
}

FileTagSet BuildFileTagSet(TaggedFormat format, const TrackTagInfo& info, const GainInfo& gain) {
    FileTagSet set;
    set.format = format;
    Add(set, "TITLE", info.title);
    Add(set, "ARTIST", info.artist);
    Add(set, "ALBUM", info.album);
    Add(set, "ALBUMARTIST", info.albumArtist);
    Add(set, "DATE", info.year);
    Add(set, "GENRE", info.genre);
    Add(set, "COMMENT", info.comment);
    AddNumber(set, "TRACKNUMBER", info.trackNumber);
    // A total without its number is left out, so TRACKTOTAL and DISCTOTAL depend on their numbers.
    if (info.trackNumber > 0) {
        AddNumber(set, "TRACKTOTAL", info.trackTotal);
    }
    AddNumber(set, "DISCNUMBER", info.discNumber);
    if (info.discNumber > 0) {
        AddNumber(set, "DISCTOTAL", info.discTotal);
    }
    Add(set, "ISRC", info.isrc);
    Add(set, "BARCODE", info.barcode);
    Add(set, "CDDB_DISCID", info.cddbDiscId);
    // The Vorbis name MUSICBRAINZ_TRACKID carries the recording id, while the member
    // musicBrainzTrackId goes to MUSICBRAINZ_RELEASETRACKID.
    Add(set, "MUSICBRAINZ_TRACKID", info.musicBrainzRecordingId);
    Add(set, "MUSICBRAINZ_RELEASETRACKID", info.musicBrainzTrackId);
    Add(set, "MUSICBRAINZ_ARTISTID", info.musicBrainzArtistId);
    Add(set, "MUSICBRAINZ_ALBUMID", info.musicBrainzReleaseId);
    Add(set, "MUSICBRAINZ_RELEASEGROUPID", info.musicBrainzReleaseGroupId);
    Add(set, "MUSICBRAINZ_ALBUMARTISTID", info.musicBrainzAlbumArtistId);
    Add(set, "MUSICBRAINZ_DISCID", info.musicBrainzDiscId);
    // Opus returns early, so its set never contains REPLAYGAIN_* or peak fields.
    if (format == TaggedFormat::OggOpus) {
        // Opus players take R128 gains relative to -23 LUFS; no REPLAYGAIN_* there.
        if (gain.trackLoudness) {
            Add(set, "R128_TRACK_GAIN", R128GainText(*gain.trackLoudness));
        }
        if (gain.albumLoudness) {
            Add(set, "R128_ALBUM_GAIN", R128GainText(*gain.albumLoudness));
        }
        return set;
    }
    if (gain.trackLoudness) {
        // A loudness of -20 LUFS gives -18 - (-20) = 2, written as "+2.00 dB".
        Add(set, "REPLAYGAIN_TRACK_GAIN", ReplayGainText(*gain.trackLoudness));
        Add(set, "REPLAYGAIN_TRACK_PEAK", PeakText(gain.trackPeak));
    }
    if (gain.albumLoudness) {
        Add(set, "REPLAYGAIN_ALBUM_GAIN", ReplayGainText(*gain.albumLoudness));
        Add(set, "REPLAYGAIN_ALBUM_PEAK", PeakText(gain.albumPeak));
    }
    if (gain.trackLoudness || gain.albumLoudness) {
        // The literal matches kReplayGainReference and is added once whenever any gain is present.
        Add(set, "REPLAYGAIN_REFERENCE_LOUDNESS", "-18.00 LUFS");
    }
    return set;
}

EmbeddedPicture FindCoverPicture(const std::string& chosenPath,
                                 const std::vector<std::string>& folders) {
    EmbeddedPicture picture;
    // The chosen path wins over any folder file. An empty path fails in LoadPicture and falls
    // through to the folder search.
    if (LoadPicture(chosenPath, picture)) {
        return picture;
    }
    for (const std::string& folder : folders) {
        // cover.png is what CopyCoverPicture names a PNG, so a later grab finds it too.
        for (const char* name : {"cover.jpg", "cover.png", "folder.jpg", "front.png"}) {
            // Folders are searched in order, and within each folder the names in this order; the
            // first readable JPEG or PNG wins.
            if (LoadPicture((std::filesystem::path(folder) / name).string(), picture)) {
                return picture;
            }
        }
    }
    return {};
}

bool IsCoverPicture(const std::string& path) {
    EmbeddedPicture picture;
    return LoadPicture(path, picture);
}

bool CopyCoverPicture(FileSystem& fileSystem, const EmbeddedPicture& picture,
                      const std::string& folder) {
    if (picture.empty()) {
        return false;
    }
    // The extension follows the detected type, and anything that is not PNG is named as JPEG.
    const std::string name = picture.mimeType == "image/png" ? "cover.png" : "cover.jpg";
    const std::string target = (std::filesystem::path(folder) / name).string();
    std::error_code error;
    // An existing cover is kept, and moveWithoutReplace below also refuses if the name appears in
    // the meantime.
    if (std::filesystem::exists(target, error)) {
        return false;
    }
    std::string temporary;
    // The temporary file is created in the target folder itself, so the final move does not cross
    // directories.
    std::FILE* file = fileSystem.createUniqueFile(folder, ".cover-", ".tmp", 0644, temporary);
    if (file == nullptr) {
        return false;
    }
    // The data must be fully written and synced before the close, so the moved file is complete on
    // disk.
    const bool written =
        std::fwrite(picture.data.data(), 1, picture.data.size(), file) == picture.data.size() &&
        fileSystem.syncFile(file);
    const bool closed = std::fclose(file) == 0;
    // Any failure, including a refused move, removes the temporary file so no ".cover-" leftovers
    // stay behind.
    if (!written || !closed ||
        fileSystem.moveWithoutReplace(temporary, target) != MoveResult::Moved) {
        fileSystem.removeFile(temporary);
        return false;
    }
    return true;
}

bool RetagInPlaceSafely(FileSystem& fileSystem, TagWriter& writer, const std::string& path,
                        const FileTagSet& tags) {
    // The source is opened before the copy is made, so a missing file fails without creating
    // anything.
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source == nullptr) {
        return false;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    std::string copy;
    std::FILE* target =
        fileSystem.createUniqueFile(DirectoryOf(path), "." + name + ".", ".tmp", 0644, copy);
    if (target == nullptr) {
        std::fclose(source);
        return false;
    }
    std::array<char, 65536> buffer{};
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, target) != got) {
            ok = false;
            break;
        }
        if (got < buffer.size()) {
            // A short read ends the loop, and only a read error, not end of file, counts as
            // failure.
            ok = std::ferror(source) == 0;
            break;
        }
    }
    std::fclose(source);
    ok = ok && fileSystem.syncFile(target);
    // fclose is evaluated first so the copy is always closed, even after an earlier failure.
    ok = std::fclose(target) == 0 && ok;
    // The writer modifies only the copy, and the original is replaced only after tagging has
    // succeeded.
    ok = ok && writer.write(copy, tags) == TagWriter::Result::Written &&
         fileSystem.replaceFile(copy, path);
    if (!ok) {
        fileSystem.removeFile(copy);
    }
    return ok;
}

}  // namespace ps
