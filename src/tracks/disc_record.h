#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdaccess/cd_text.h"

namespace ps {

// What the rip databases and Test & Copy said of a track. Results are the names
// "accurate", "mismatch" / "differs", "not_in_database", "unavailable"; empty: not asked.
struct TrackVerification {
    bool taken = false;       // the audio passed the checksums
    bool summed = false;      // the whole track passed them, in order
    std::uint32_t crc32 = 0;  // of the audio read (the copy)
    bool tested = false;
    std::uint32_t testCrc32 = 0;
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
    std::uint32_t frame450 = 0;
    std::uint32_t ctdbCrc = 0;
    std::string accurateRip;
    int arConfidence = 0;
    int arTotal = 0;
    std::string arVersion;  // "v1", "v2", "v1+v2"
    std::string ctdb;
    int ctdbConfidence = 0;
    std::string storedDiffers;  // why the stored file is not the verified audio; empty: it is
    // The burst copy was not confirmed by the databases and the track was read again.
    bool reread = false;
};

// Copy results of one track, as the grab job leaves them for the list and the reports.
struct TrackCopyResults {
    int copyStatus = 0;  // 0 not copied, 256 copied, 257.. the failures
    std::uint32_t checksum = 0;
    int checksumState = -1;         // 0..3 which ends were silent; -1 none
    bool checksumAvailable = true;  // false with NoChecksum or in ANALOG mode
    int speed = -1;                 // measured read speed x 100; -1 none
    int lostSynchs = 0;
    int speedProblems = 0;
    int possibleSpeedProblems = 0;
    int oldPeak = -1;  // percent; -1 when there is no value
    int newPeak = -1;
    int oldAverage = -1;
    int newAverage = -1;
    int oldCompact = -1;
    int newCompact = -1;
    bool bytesSwapped = false;  // the drive's audio came byte-swapped and was swapped back
    // Samples at the ends of the disc that the read offset moved outside what the drive
    // can read: they are zeros, not audio read from the disc.
    std::int64_t zeroFilledSamples = 0;
    // C2 error pointers: whether the reads had them, the sectors that came with errors,
    // the reads sent again for them, and the sectors kept with errors (never clean).
    bool c2Used = false;
    int c2ErrorSectors = 0;
    int c2Rereads = 0;
    int c2Unrecovered = 0;
    int leadOutFilledSectors = 0;  // unreadable near the lead-out, silence in the file
    int waveStoreCode = 0;         // 0, 1..100 the "-N" of the name, 101 not stored
    int compressedStoreCode = 0;
    std::string wavePath;        // where the wave file was stored; empty when none
    std::string compressedPath;  // where the compressed file was stored; empty when none
    TrackVerification verification;
};

// What is known of a track beyond its name: from the disc's sub-channel or CD-Text, or
// from a metadata service. Empty texts are unknown. UTF-8.
struct TrackMetadata {
    std::string isrc;    // twelve characters, as the sub-channel or the service gives it
    std::string artist;  // the track's own artist where it differs from the disc's
    std::string musicBrainzRecordingId;
    std::string musicBrainzTrackId;
};

// One track of the inserted disc.
struct TrackRecord {
    std::int32_t start = 0;  // first frame
    std::int32_t end = 0;    // last frame
    bool dataTrack = false;
    std::string
        name;  // UTF-8, as typed or read; a file named after it gets "-" for nine characters
    bool selected = false;
    std::string information;  // the fourth column
    TrackCopyResults results;
    TrackMetadata metadata;

    std::int32_t frames() const { return end - start + 1; }
};

// The inserted disc and its tracks. Track numbers index `tracks` directly (1..100);
// `rows` holds the track number shown in each list row, in list order.
struct DiscRecord {
    static constexpr int kMaxTrackNumber = 100;
    static constexpr int kShuttingDown = 999;

    int firstTrack = 0;
    int lastTrack = 0;                 // 0 no disc; 999 shutting down
    std::int32_t totalLength = 0;      // frames
    std::uint32_t cdPlayerNumber = 0;  // media identity; 0 none
    std::string artist;                // UTF-8
    std::string album;
    // Beyond artist and album, from the disc itself or a metadata service; empty texts
    // are unknown (tags then fall back to the ID3 settings). UTF-8.
    std::string albumArtist;
    std::string releaseYear;
    std::string genre;
    std::string mcn;  // the disc's catalogue number (thirteen digits)
    std::string musicBrainzDiscId;
    std::string musicBrainzReleaseId;
    std::string musicBrainzReleaseGroupId;
    std::string musicBrainzAlbumArtistId;
    int discNumber = 0;  // medium n of m in a set; 0 unknown
    int discCount = 0;
    std::string coverPicturePath;  // a picture the user chose or a service gave; empty none
    std::optional<CdText> cdText;  // as the disc carries it; nullopt when it has none
    bool namesFromCdText = false;  // the list shows the CD-Text's names, not the user's
    std::string accurateRipId;     // of the last grab that verified; empty none
    std::string ripLogPath;        // the last grab's log; empty none
    std::string imagePath;         // the last grab's whole-disc image; empty none
    std::string cueSheetPath;      // the last grab's CUE sheet; empty none
    bool listReady = false;
    bool autoQueryDue = false;
    std::array<TrackRecord, kMaxTrackNumber + 1> tracks{};
    std::vector<int> rows;
    // By track number: the name as the user typed it, before the file-name characters
    // were replaced; what a CDDB submission lists while it still stands for the name.
    std::array<std::string, kMaxTrackNumber + 1> typedNames{};

    TrackRecord& trackAtRow(std::size_t row) { return tracks[static_cast<std::size_t>(rows[row])]; }
    const TrackRecord& trackAtRow(std::size_t row) const {
        return tracks[static_cast<std::size_t>(rows[row])];
    }
    // What a CDDB submission lists for a track: the typed name while the track's name is
    // still that text with the file-name characters replaced, else the name.
    std::string submissionTitle(int trackNumber) const {
        const auto number = static_cast<std::size_t>(trackNumber);
        const std::string& typed = typedNames[number];
        std::string replaced = typed;
        for (char& c : replaced) {
            if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
                c = '-';
            }
        }
        return !typed.empty() && replaced == tracks[number].name ? typed : tracks[number].name;
    }
};

// Forgets what was known of the previous disc beyond its title list.
inline void clearDiscMetadata(DiscRecord& disc) {
    disc.albumArtist.clear();
    disc.releaseYear.clear();
    disc.genre.clear();
    disc.mcn.clear();
    disc.musicBrainzDiscId.clear();
    disc.musicBrainzReleaseId.clear();
    disc.musicBrainzReleaseGroupId.clear();
    disc.musicBrainzAlbumArtistId.clear();
    disc.discNumber = 0;
    disc.discCount = 0;
    disc.coverPicturePath.clear();
    disc.cdText.reset();
    disc.namesFromCdText = false;
    disc.accurateRipId.clear();
    disc.ripLogPath.clear();
    disc.imagePath.clear();
    disc.cueSheetPath.clear();
}

}  // namespace ps
