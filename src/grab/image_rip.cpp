/*
 * Builds the CUE description of a disc from its track records and the Q sub-channel index points,
 * writes the whole-disc wave image, and stores a CUE sheet beside it. ImageWriter keeps a cursor
 * next_ that runs from first_ to last_ + 1. open writes a header sized for the full range, add
 * appends only sectors at or past the cursor, restartAt moves the cursor back for a reread, and
 * finish succeeds only when the cursor reached last_ + 1 and the file synced. discard deletes the
 * file unless release cleared the path after the rename.
 */
#include "grab/image_rip.h"

#include <algorithm>

#include "audio/wave_file.h"

namespace ps {

namespace {
// Lead-out, lead-in and pregap between the audio session and a data session.
constexpr std::int32_t kSessionGap = 11400;
}  // namespace

CueDisc CueDiscOf(const DiscRecord& disc, const DiscIndexPoints& points) {
    CueDisc cue;
    cue.title = disc.album;
    cue.performer = disc.artist;
    cue.genre = disc.genre;
    cue.date = disc.releaseYear;
    cue.catalog = disc.mcn;
    cue.comment = std::string("Platterscoop ") + PS_VERSION;
    // The bound also stops at non-positive numbers and at kMaxTrackNumber, so tracks[number] stays
    // in range; firstTrack above lastTrack yields no tracks.
    for (int number = disc.firstTrack;
         number <= disc.lastTrack && number > 0 && number <= DiscRecord::kMaxTrackNumber;
         ++number) {
        const TrackRecord& record = disc.tracks[static_cast<std::size_t>(number)];
        CueTrack track;
        track.number = number;
        track.data = record.dataTrack;
        track.start = record.start;
        track.end = record.end;
        track.pregapStart = record.start;
        // Index points count only when the sub-channel read succeeded, and a pregap never starts
        // later than its track.
        if (const TrackIndexPoints* found = points.read ? points.track(number) : nullptr) {
            track.pregapStart = std::min(found->pregapStart, record.start);
            track.indexes = found->indexes;
        }
        if (number == disc.firstTrack && !record.dataTrack) {
            // What lies before the first track is its INDEX 00, hidden audio or silence.
            track.pregapStart = 0;
        }
        track.title = record.name;
        track.performer = record.metadata.artist;
        track.isrc = record.metadata.isrc;
        cue.tracks.push_back(track);
    }
    // A pregap is audio between two audio tracks; none lies across a data track. A data
    // track after audio opens a second session: the audio ends before its lead-out,
    // lead-in and pregap.
    for (std::size_t i = 1; i < cue.tracks.size(); ++i) {
        CueTrack& before = cue.tracks[i - 1];
        if (cue.tracks[i].data && !before.data) {
            // Example: an audio track 0..200000 followed by a data track at 190000 ends at
            // min(200000, 190000 - 11400 - 1) = 178599, and never before its own start.
            before.end =
                std::max(before.start, std::min(before.end, cue.tracks[i].start - kSessionGap - 1));
        }
        if (cue.tracks[i].data || before.data) {
            cue.tracks[i].pregapStart = cue.tracks[i].start;
        }
        // The pregap may not reach back into the previous track: previous start 1000 and pregap
        // 900 give 1001.
        cue.tracks[i].pregapStart =
            std::max(cue.tracks[i].pregapStart, cue.tracks[i - 1].start + 1);
    }
    return cue;
}

bool ImageWriter::open(const std::string& directory, std::int32_t first, std::int32_t last) {
    // Dropping any earlier file first makes open usable again on the same writer.
    discard();
    failed_ = false;
    first_ = first;
    last_ = last;
    next_ = first;
    file_ = fileSystem_.createUniqueFile(directory, "image-", ".wav", 0644, path_);
    if (file_ == nullptr) {
        path_.clear();
        return false;
    }
    // 2352 bytes per sector, so sectors 0..99 give a data length of 235200.
    const auto bytes = static_cast<std::uint32_t>(last - first + 1) * 2352u;
    const auto header = WaveHeader::ForDataLength(bytes).encode();
    failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
    return !failed_;
}

void ImageWriter::restartAt(std::int32_t sector) {
    // Only a sector already reached (first_..next_) can be restarted; going forward would leave a
    // hole.
    if (file_ == nullptr || sector < first_ || sector > next_) {
        failed_ = true;
        return;
    }
    next_ = sector;
    // An earlier failure stays set even when the seek succeeds.
    failed_ =
        failed_ || std::fseek(file_, static_cast<long>(kWaveHeaderSize) + (sector - first_) * 2352L,
                              SEEK_SET) != 0;
}

void ImageWriter::add(std::int32_t sector, const std::uint8_t* data, int sectors) {
    if (file_ == nullptr || failed_ || sectors <= 0) {
        return;
    }
    const std::int32_t end = sector + sectors;  // exclusive
    if (sector > next_) {
        failed_ = true;  // a hole: the image would not be the disc
        return;
    }
    // Overlap is skipped by writing from the cursor: sector 10 with 5 sectors and next_ 12 writes
    // sectors 12..14 from byte offset 2 * 2352, cut at last_ + 1.
    const std::int32_t from = next_;
    const std::int32_t to = std::min(end, last_ + 1);
    if (to <= from) {
        return;
    }
    const std::size_t length = static_cast<std::size_t>(to - from) * 2352;
    if (std::fwrite(data + static_cast<std::size_t>(from - sector) * 2352, 1, length, file_) !=
        length) {
        failed_ = true;
        return;
    }
    next_ = to;
}

bool ImageWriter::finish() {
    if (file_ == nullptr) {
        return false;
    }
    // The file is synced before closing and is closed even when incomplete; path_ stays set, so
    // discard still deletes it until release is called.
    const bool complete = !failed_ && next_ == last_ + 1 && fileSystem_.syncFile(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    failed_ = !(complete && closed);
    return !failed_;
}

void ImageWriter::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path_.empty()) {
        fileSystem_.removeFile(path_);
        path_.clear();
    }
}

std::string StoreCueSheet(FileSystem& fileSystem, const std::string& directory,
                          const std::string& stem, const std::string& text) {
    std::string temporary;
    std::FILE* file = fileSystem.createUniqueFile(directory, "cue-", ".cue", 0644, temporary);
    if (file == nullptr) {
        return {};
    }
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && fileSystem.syncFile(file);
    const bool closed = std::fclose(file) == 0;
    // A slash is added only when the directory lacks one; an empty directory gives a bare
    // "<stem>.cue".
    const std::string target =
        (directory.empty() || directory.back() == '/' ? directory : directory + "/") + stem +
        ".cue";
    if (written && closed &&
        fileSystem.moveWithoutReplace(temporary, target) == MoveResult::Moved) {
        return target;
    }
    // Any failure, including an existing "<stem>.cue", removes the temporary and leaves the target
    // untouched.
    fileSystem.removeFile(temporary);
    return {};
}

}  // namespace ps
