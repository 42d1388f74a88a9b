/*
 * Keeps per-row tagging state for one grab job. The audio callbacks feed each row's loudness
 * meter. tagEncoded detects the file's format, measures the wave when no audio was fed, builds the
 * tag set and writes it. stored records the final path and the order of rows, which jobEnded uses
 * to compute the album gain, retag the files and copy the cover. jobStarting clears this state, so
 * it must run before each job. Rows are reached through track() under tracksMutex_ because their
 * meters are fed from other threads.
 */
#include "grab/grab_tagging.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "audio/wave_file.h"
#include "grab/output_store.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

// Frames per read in measureWave. The buffer holds twice as many 16-bit samples, one stereo pair
// of 4 bytes per frame.
constexpr std::size_t kMeasureFrames = 16384;

// The tag title is the file-name part of the track's title ("Artist\Song" gives "Song").
std::string FileNamePart(const std::string& title) {
    // A title without a backslash is returned whole.
    const auto slash = title.rfind('\\');
    return slash == std::string::npos ? title : title.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

GrabTagging::GrabTagging(Settings& settings, DiscRecord& disc, FileSystem& fileSystem)
    : settings_(settings), disc_(disc), fileSystem_(fileSystem) {}

void GrabTagging::jobStarting() {
    tracks_.clear();
    order_.clear();
    picture_ = {};
}

// operator[] creates an empty Track the first time a row is seen. The lock covers only that lookup
// or insert.
GrabTagging::Track& GrabTagging::track(std::size_t row) {
    const std::lock_guard<std::mutex> lock(tracksMutex_);
    return tracks_[row];
}

void GrabTagging::audio(std::size_t row, const std::int16_t* stereo, std::size_t frames) {
    if (!measuring()) {
        return;
    }
    Track& t = track(row);
    // The meter is created on the first feed. fed then tells tagEncoded not to scan the wave file
    // again.
    if (!t.meter) {
        t.meter = analyser_->createMeter();
    }
    t.meter->add(stereo, frames);
    t.fed = true;
}

void GrabTagging::audioBytes(std::size_t row, const std::uint8_t* data, std::size_t length) {
    if (!measuring()) {
        return;
    }
    Track& t = track(row);
    if (!t.meter) {
        t.meter = analyser_->createMeter();
    }
    t.meter->addBytes(data, length);
    t.fed = true;
}

void GrabTagging::measureWave(Track& t, const std::string& wavePath) {
    std::FILE* file = std::fopen(wavePath.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    WaveFormatInfo info;
    // Only CD-format waves are measured. The seek skips the 4-byte data-length field, landing on
    // the first sample.
    if (!ReadWaveFormat(file, info) || !info.cdFormat ||
        std::fseek(file, static_cast<long>(info.dataLengthOffset + 4), SEEK_SET) != 0) {
        std::fclose(file);
        return;
    }
    t.meter = analyser_->createMeter();
    std::vector<std::int16_t> samples(kMeasureFrames * 2);
    // Each frame is 4 bytes. A data length of 1,058,400 bytes gives 264,600 frames, read as 16
    // full chunks of 16384 frames and one of 2,456.
    std::uint64_t left = info.dataLength / 4;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kMeasureFrames));
        const std::size_t got = std::fread(samples.data(), 4, want, file);
        t.meter->add(samples.data(), got);
        left -= got;
        // A short read ends the scan, and the meter keeps what was read so far.
        if (got < want) {
            break;
        }
    }
    std::fclose(file);
}

TrackTagInfo GrabTagging::trackInfo(const NamingSources& sources) const {
    TrackTagInfo info;
    const int number = sources.trackNumber;
    // Only numbers from 1 to kMaxTrackNumber index the disc's tracks. Any other number takes its
    // title from trackName and is tagged as track 0.
    const bool known = number > 0 && number <= DiscRecord::kMaxTrackNumber;
    const TrackRecord* record = known ? &disc_.tracks[static_cast<std::size_t>(number)] : nullptr;
    info.title = FileNamePart(known ? disc_.submissionTitle(number) : sources.trackName);
    info.artist = record != nullptr && !record->metadata.artist.empty() ? record->metadata.artist
                                                                        : sources.artist;
    info.album = sources.album;
    info.albumArtist = disc_.albumArtist;
    // Only what the disc or the user says: the ID3v1 defaults (this year, "Pop") are no
    // facts about the album.
    info.year = disc_.releaseYear;
    info.genre = disc_.genre;
    info.comment = settings_.ID3Comment;
    info.trackNumber = known ? number : 0;
    // When lastTrack is out of range, trackTotal keeps its default.
    if (disc_.lastTrack > 0 && disc_.lastTrack <= DiscRecord::kMaxTrackNumber) {
        info.trackTotal = disc_.lastTrack;
    }
    info.discNumber = disc_.discNumber;
    info.discTotal = disc_.discCount;
    // A disc without a catalogue number reports thirteen zeros.
    if (disc_.mcn.find_first_not_of('0') != std::string::npos) {
        info.barcode = disc_.mcn;
    }
    if (record != nullptr) {
        info.isrc = record->metadata.isrc;
        info.musicBrainzRecordingId = record->metadata.musicBrainzRecordingId;
        info.musicBrainzTrackId = record->metadata.musicBrainzTrackId;
    }
    if (sources.cddbId != 0) {
        char id[9];
        // Eight lowercase hex digits with leading zeros: 0x1a2b3c gives "001a2b3c".
        std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(sources.cddbId));
        info.cddbDiscId = id;
    }
    info.musicBrainzReleaseId = disc_.musicBrainzReleaseId;
    info.musicBrainzReleaseGroupId = disc_.musicBrainzReleaseGroupId;
    info.musicBrainzAlbumArtistId = disc_.musicBrainzAlbumArtistId;
    info.musicBrainzDiscId = disc_.musicBrainzDiscId;
    return info;
}

GainInfo GrabTagging::trackGain(const Track& t) const {
    GainInfo gain;
    double lufs = 0.0;
    // The gain stays empty when measuring is off, the row has no meter, or the meter reports no
    // loudness.
    if (measuring() && t.meter && t.meter->loudness(lufs)) {
        gain.trackLoudness = lufs;
        gain.trackPeak = t.meter->samplePeak();
    }
    return gain;
}

// Folders of the stored files, each listed once in store order, followed by the destination root.
// Before any row is stored, only the root is searched.
std::vector<std::string> GrabTagging::coverFolders() const {
    std::vector<std::string> folders;
    for (std::size_t row : order_) {
        const std::string folder = FolderOf(tracks_.at(row).finalPath);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    folders.push_back(DestinationRoot(settings_));
    return folders;
}

bool GrabTagging::namesWanted(TaggedFormat format) const {
    // MPEG files carry names only in the ID3 tags the user asked for; the other formats
    // always have their own.
    return format != TaggedFormat::Mpeg || settings_.UseID3Tag;
}

FileTagSet GrabTagging::tagSet(const Track& t, const GainInfo& gain) const {
    const bool names = namesWanted(t.format);
    // Without names, the set is built from empty info, so it carries only the gain, and no picture
    // is added.
    FileTagSet set = BuildFileTagSet(t.format, names ? t.info : TrackTagInfo{}, gain);
    set.id3v2 = settings_.ID3v2Tag;
    if (names) {
        set.picture = picture_;
    }
    return set;
}

// Returns true when there is nothing to do: no writer, an unknown format, or no fields and no
// picture. Only a writer result other than Written gives false.
bool GrabTagging::tagEncoded(std::size_t row, const std::string& path, const NamingSources& sources,
                             const std::string& wavePath) {
    if (!tagging()) {
        return true;
    }
    Track& t = track(row);
    t.format = DetectTaggedFormat(path);
    if (t.format == TaggedFormat::Unknown) {
        return true;
    }
    if (measuring() && !t.fed && !wavePath.empty()) {
        measureWave(t, wavePath);
    }
    t.info = trackInfo(sources);
    // The cover is searched for until one is found, then kept for the rest of the job.
    if (picture_.empty()) {
        picture_ = FindCoverPicture(disc_.coverPicturePath, coverFolders());
    }
    const FileTagSet set = tagSet(t, trackGain(t));
    // hasPicture lets jobEnded skip files that already carry the cover.
    t.hasPicture = !set.picture.empty();
    if (set.fields.empty() && !t.hasPicture) {
        return true;
    }
    return writer_->write(path, set) == TagWriter::Result::Written;
}

void GrabTagging::stored(std::size_t row, const std::string& finalPath) {
    std::unique_lock<std::mutex> lock(tracksMutex_);
    const auto found = tracks_.find(row);
    lock.unlock();
    // A row that was never tagged, has an unknown format or gets an empty path is not recorded. It
    // then gets no album gain, cover or summary line.
    if (found == tracks_.end() || finalPath.empty() ||
        found->second.format == TaggedFormat::Unknown) {
        return;
    }
    found->second.finalPath = finalPath;
    order_.push_back(row);
}

GainInfo GrabTagging::albumGain() const {
    GainInfo album;
    if (!measuring()) {
        return album;
    }
    std::vector<const LoudnessMeter*> meters;
    for (std::size_t row : order_) {
        const Track& t = tracks_.at(row);
        // If any stored row lacks a meter, the whole album gain is dropped. albumPeak is the
        // largest track sample peak.
        if (!t.meter) {
            return {};
        }
        meters.push_back(t.meter.get());
        album.albumPeak = std::max(album.albumPeak, t.meter->samplePeak());
    }
    double lufs = 0.0;
    if (!meters.empty() && analyser_->combinedLoudness(meters, lufs)) {
        album.albumLoudness = lufs;
    }
    return album;
}

GrabGainSummary GrabTagging::gainSummary(bool completed) const {
    // The peak is the sample peak, as the tags have it.
    const auto text = [](double loudness, double peak) {
        return ReplayGainText(loudness) + ", sample peak " + PeakText(peak);
    };
    GrabGainSummary summary;
    for (std::size_t row : order_) {
        const GainInfo gain = trackGain(tracks_.at(row));
        // A row gets a summary line only when its track loudness was measured.
        if (gain.trackLoudness) {
            summary.rows[row] = text(*gain.trackLoudness, gain.trackPeak);
        }
    }
    // The album line needs both a completed job and a writer.
    if (completed && tagging()) {
        const GainInfo album = albumGain();
        if (album.albumLoudness) {
            summary.album = text(*album.albumLoudness, album.albumPeak);
        }
    }
    return summary;
}

void GrabTagging::jobEnded(bool completed, const std::function<void()>& pump) {
    if (!completed || !tagging() || order_.empty()) {
        return;
    }
    const GainInfo album = albumGain();
    if (picture_.empty()) {
        picture_ = FindCoverPicture(disc_.coverPicturePath, coverFolders());
    }
    for (std::size_t row : order_) {
        const Track& t = tracks_.at(row);
        const bool newPicture = namesWanted(t.format) && !picture_.empty() && !t.hasPicture;
        // A file is rewritten only when there is an album loudness, or a cover it does not yet
        // carry.
        if (!album.albumLoudness && !newPicture) {
            continue;
        }
        GainInfo gain = trackGain(t);
        gain.albumLoudness = album.albumLoudness;
        gain.albumPeak = album.albumPeak;
        // Each file is retagged through RetagInPlaceSafely with the track's own gain plus the
        // album values.
        RetagInPlaceSafely(fileSystem_, *writer_, t.finalPath, tagSet(t, gain));
        if (pump) {
            pump();
        }
    }
    // The cover is copied once into each distinct folder of the stored files. A file with no
    // folder part uses ".".
    if (!picture_.empty()) {
        std::vector<std::string> done;
        for (std::size_t row : order_) {
            const std::string folder = FolderOf(tracks_.at(row).finalPath);
            if (std::find(done.begin(), done.end(), folder) == done.end()) {
                done.push_back(folder);
                CopyCoverPicture(fileSystem_, picture_, folder.empty() ? "." : folder);
            }
        }
    }
}

}  // namespace ps
