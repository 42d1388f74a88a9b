#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/track_tag.h"
#include "platform/file_system.h"
#include "platform/loudness_meter.h"
#include "platform/tag_writer.h"

namespace ps {

// What the tags of one encoded track say. Texts are UTF-8 and kept whole; empty ones
// and zero numbers are left out.
struct TrackTagInfo {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string year;
    std::string genre;
    std::string comment;
    int trackNumber = 0;
    int trackTotal = 0;
    int discNumber = 0;
    int discTotal = 0;
    std::string isrc;
    std::string barcode;     // the disc's catalogue number (MCN), an EAN/UPC
    std::string cddbDiscId;  // eight hex digits
    std::string musicBrainzTrackId;
    std::string musicBrainzRecordingId;
    std::string musicBrainzArtistId;
    std::string musicBrainzReleaseId;
    std::string musicBrainzReleaseGroupId;
    std::string musicBrainzAlbumArtistId;
    std::string musicBrainzDiscId;
};

// Loudness results; a gain is written only when its loudness is known.
struct GainInfo {
    std::optional<double> trackLoudness;  // LUFS
    double trackPeak = 0.0;               // sample peak, 1.0 = full scale
    std::optional<double> albumLoudness;
    double albumPeak = 0.0;
};

struct Settings;

// The tag of a file encoded outside a grab (a chosen or dropped file, a recording): the
// fields of the running program in full length with the year, genre and comment of the
// settings; with UseID3Tag off only the names.
TrackTagInfo TagInfoOfFields(const TrackTagFields& fields, const Settings& settings);

// ReplayGain 2.0 texts: the gain to -18 LUFS ("-6.48 dB", "+5.00 dB"), the peak
// ("0.988831"), and Opus's Q7.8 gain to -23 LUFS ("-1280" for -5 dB).
std::string ReplayGainText(double loudness);
std::string PeakText(double peak);
std::string R128GainText(double loudness);

// The format of an encoded file by its first bytes (an encoder's temporary name tells
// nothing): an ID3v2 tag or an MPEG frame sync, "fLaC", or an Ogg stream whose first
// packet names Vorbis or Opus. Unknown for anything else (wave, WMA) or a read failure.
TaggedFormat DetectTaggedFormat(const std::string& path);

// The fields for a file of `format`: Vorbis comment names, which the writer maps to
// ID3v2 frames for MPEG. Opus files get R128_*_GAIN instead of REPLAYGAIN_*.
FileTagSet BuildFileTagSet(TaggedFormat format, const TrackTagInfo& info, const GainInfo& gain);

// A front cover: the chosen picture, else the first of cover.jpg, cover.png, folder.jpg
// and front.png in `folders`, in their order. Only JPEG and PNG files count (told by their
// bytes), up to 16 MB. Empty when there is none.
EmbeddedPicture FindCoverPicture(const std::string& chosenPath,
                                 const std::vector<std::string>& folders);

// Whether the file can be a front cover: a JPEG or PNG picture (told by its bytes) of at
// most 16 MB, which FindCoverPicture would take.
bool IsCoverPicture(const std::string& path);

// Puts the picture into `folder` as cover.jpg (cover.png for a PNG) unless that name is
// taken: written to a unique temporary file, committed, then moved without replacing.
bool CopyCoverPicture(FileSystem& fileSystem, const EmbeddedPicture& picture,
                      const std::string& folder);

// Tags a file just encoded, still under a name that is not final, with `info` and the
// track gain of `meter` (may be null) as the settings ask: FLAC and Ogg files always
// get their names, MPEG files with UseID3Tag and ID3v2Tag; ReplayGain adds the gain.
// A file of another format is left alone. False when tagging failed.
bool TagEncodedFile(TagWriter& writer, const std::string& path, const TrackTagInfo& info,
                    const LoudnessMeter* meter, const Settings& settings);

// Re-tags a file that has its final name without ever risking its audio: the tags go
// into a committed copy under a unique temporary name beside it, which then replaces the
// file durably. On any failure the copy is removed and the file is left as it was.
bool RetagInPlaceSafely(FileSystem& fileSystem, TagWriter& writer, const std::string& path,
                        const FileTagSet& tags);

}  // namespace ps
