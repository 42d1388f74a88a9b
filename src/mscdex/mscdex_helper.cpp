/*
 * Serves the MSCDEX-style helper calls over a CD-ROM driver: disc queries, playback control, and
 * ripping one audio track's sector range into a wave file. readToc reads the table of contents on
 * first use and keeps it in table_ and leadOut_ until ChangeDrive clears tableRead_. A recording
 * needs StartInterfacing, then StartRecord, then repeated ContinueRecord calls until one returns
 * an end code, then EndRecord or QuitRecord. Each round reads overlapping sector windows and lines
 * them up against reference_. It then passes the aligned sectors through deliver, via the
 * read-offset shifter when one applies, to the RipProcessor that writes and analyses the file.
 */
#include "mscdex/mscdex_helper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/wave_file.h"

namespace ps {

namespace {

// Bytes in one raw audio sector; every offset into buffer_ and reference_ is counted in these
// units.
constexpr std::size_t kSector = 2352;
// Returned by GetDrvNumber once its walk passes the last drive.
constexpr std::int16_t kNoMoreDrives = 255;
constexpr int kDiskInfoRead = 256;
// Tracks may be asked for a little beyond their ends, as the other read methods allow.
constexpr std::int32_t kTrackTolerance = 150;

// The track a sector lies in: the last one that starts at or before it; 0 for none.
int trackOf(const DiscTable& table, std::int32_t sector) {
    // Track numbers index table.tracks directly, and the loop keeps the highest track whose start
    // is not after sector, so it relies on ascending starts. Example: starts 0, 15000 and 30000
    // with sector 20000 give track 2; a sector before the first track's start gives 0.
    int found = 0;
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        if (table.tracks[static_cast<std::size_t>(t)].startSector <= sector) {
            found = t;
        }
    }
    return found;
}

}  // namespace

// Hands the writer the host's file system, which it uses to delete the files of discarded
// recordings.
MscdexHelper::MscdexHelper(HelperHost host) : host_(std::move(host)) {
    processor_.writer().deleteThrough(host_.fileSystem);
}

MscdexHelper::~MscdexHelper() {
    // Ends any recording in progress, so its partial file is discarded rather than left behind.
    QuitRecord();
}

CdromDriver* MscdexHelper::driver() {
    // Null when no drives were supplied; every driver call below checks for this.
    return current_ < host_.drives.size() ? host_.drives[current_].driver : nullptr;
}

std::int16_t MscdexHelper::CheckMscdex() {
    return current_ < host_.drives.size() ? host_.drives[current_].index : std::int16_t{0};
}

std::int16_t MscdexHelper::StartInterfacing(std::int16_t framesWanted,
                                            std::int16_t synchronizationOverlap,
                                            std::int16_t continueAfterLostSynch) {
    // With no drives nothing can be read, so interfacing stays off and 0 is returned. The rounding
    // below works like this: 30 gives 42/25*25 = 25, 40 gives 50, 0 rounds to 0 and is raised to
    // 25, and 200 is cut to 100.
    if (host_.drives.empty()) {
        return 0;
    }
    // Rounds are whole quarters of a second, one to four of them.
    frames_ = std::clamp((framesWanted + 12) / 25 * 25, 25, 100);
    // The overlap bounds the synch search in ContinueRecord and widens every read by twice its
    // value, so it is kept within kMaxOverlap.
    overlap_ = std::clamp<int>(synchronizationOverlap, 0, kMaxOverlap);
    continueAfterLostSynch_ = continueAfterLostSynch != 0;
    interfacing_ = true;
    return static_cast<std::int16_t>(frames_);
}

std::int16_t MscdexHelper::StopInterfacing() {
    // Discards an unfinished recording before interfacing ends.
    QuitRecord();
    interfacing_ = false;
    return 1;
}

bool MscdexHelper::readToc() {
    // The cache is cleared first, so any failed step below leaves tableRead_ false and the next
    // query reads the disc again.
    tableRead_ = false;
    table_ = DiscTable{};
    leadOut_ = 0;
    CdromDriver* d = driver();
    CdromTocHeader header;
    // Rejects headers whose track numbers could not index DiscTable::tracks.
    if (d == nullptr || d->readTocHeader(header) != cdrom_result::kOk || header.firstTrack < 1 ||
        header.lastTrack < header.firstTrack || header.lastTrack > DiscTable::kMaxTracks) {
        return false;
    }
    DiscTable table;
    table.firstTrack = header.firstTrack;
    table.lastTrack = header.lastTrack;
    for (int t = header.firstTrack; t <= header.lastTrack; ++t) {
        CdromTocEntry entry;
        if (d->readTocEntry(t, entry) != cdrom_result::kOk) {
            return false;
        }
        table.tracks[static_cast<std::size_t>(t)].startSector = entry.lba;
        table.tracks[static_cast<std::size_t>(t)].dataTrack = entry.data;
    }
    CdromTocEntry leadOut;
    // The lead-out entry marks where the last track ends.
    if (d->readTocEntry(kCdromLeadOutTrack, leadOut) != cdrom_result::kOk) {
        return false;
    }
    // Each track ends one sector before the next begins, and the last ends before the lead-out.
    // Example: track 2 starting at 15000 makes track 1 end at 14999.
    for (int t = header.firstTrack; t <= header.lastTrack; ++t) {
        const std::int32_t next = t == header.lastTrack
                                      ? leadOut.lba
                                      : table.tracks[static_cast<std::size_t>(t + 1)].startSector;
        table.tracks[static_cast<std::size_t>(t)].endSector = next - 1;
    }
    // Counted from the first track's start, so sectors before it are not included.
    table.totalSectors =
        leadOut.lba - table.tracks[static_cast<std::size_t>(header.firstTrack)].startSector;
    // Assigned only after every entry was read, so a half-read table never replaces the cleared
    // one.
    table_ = table;
    leadOut_ = leadOut.lba;
    tableRead_ = true;
    return true;
}

std::int16_t MscdexHelper::GetDiskInfo() {
    return readToc() ? static_cast<std::int16_t>(kDiskInfoRead) : std::int16_t{0};
}

std::int32_t MscdexHelper::GetTrackInfo(std::int16_t track) {
    // Reads the table on first use; a failed read or a track outside firstTrack..lastTrack gives
    // 0.
    if ((!tableRead_ && !readToc()) || track < table_.firstTrack || track > table_.lastTrack) {
        return 0;
    }
    return table_.tracks[static_cast<std::size_t>(track)].startSector;
}

// The driver's table of contents marks data tracks in their control bits.
std::int16_t MscdexHelper::TrackIsData(std::int16_t track) {
    // -1 marks a track that does not exist or a table that cannot be read, and 0 marks an audio
    // track.
    if ((!tableRead_ && !readToc()) || track < table_.firstTrack || track > table_.lastTrack) {
        return -1;
    }
    return table_.tracks[static_cast<std::size_t>(track)].dataTrack ? 1 : 0;
}

std::int16_t MscdexHelper::GetLowest() {
    return tableRead_ || readToc() ? static_cast<std::int16_t>(table_.firstTrack) : std::int16_t{0};
}

std::int16_t MscdexHelper::GetHighest() {
    return tableRead_ || readToc() ? static_cast<std::int16_t>(table_.lastTrack) : std::int16_t{0};
}

// The lead-out address: callers take the first track's start off for the disc's length.
std::int32_t MscdexHelper::GetTotalTime() {
    return tableRead_ || readToc() ? leadOut_ : 0;
}

std::int16_t MscdexHelper::StopAudio() {
    CdromDriver* d = driver();
    if (d == nullptr) {
        return 0;
    }
    // A playing disc pauses, so that ResumeAudio can go on; anything else stops.
    CdromSubChannel s;
    if (d->subChannel(s) == cdrom_result::kOk && s.audioStatus == CdromAudioStatus::Playing) {
        return d->pause() == cdrom_result::kOk ? 1 : 0;
    }
    return d->stop() == cdrom_result::kOk ? 1 : 0;
}

std::int16_t MscdexHelper::ResumeAudio() {
    CdromDriver* d = driver();
    return d != nullptr && d->resume() == cdrom_result::kOk ? 1 : 0;
}

// Every round reads the drive afresh; there is no read-ahead to throw away.
std::int16_t MscdexHelper::FlushBuffer() {
    // Reports success only while interfacing is on.
    return interfacing_ ? 1 : 0;
}

std::int16_t MscdexHelper::IsPlaying() {
    CdromDriver* d = driver();
    CdromSubChannel s;
    return d != nullptr && d->subChannel(s) == cdrom_result::kOk &&
                   s.audioStatus == CdromAudioStatus::Playing
               ? 1
               : 0;
}

std::int16_t MscdexHelper::PlayAudio(std::int32_t startSector, std::int32_t sectorCount) {
    CdromDriver* d = driver();
    // Negative starts and empty ranges are refused before any MSF conversion.
    if (d == nullptr || startSector < 0 || sectorCount <= 0) {
        return 0;
    }
    // The end position is startSector + sectorCount, the first sector not played.
    return d->playMsf(CdMsf::fromSector(startSector),
                      CdMsf::fromSector(startSector + sectorCount)) == cdrom_result::kOk
               ? 1
               : 0;
}

std::int32_t MscdexHelper::GetHeadLocation() {
    CdromDriver* d = driver();
    CdromSubChannel s;
    // 0 is also the answer when there is no drive or the subchannel read fails.
    return d != nullptr && d->subChannel(s) == cdrom_result::kOk ? s.absolute : 0;
}

std::int16_t MscdexHelper::GetDrvNumber(std::int16_t firstOrNext) {
    // A zero argument restarts the walk at the first drive, and any other value advances one.
    // Callers therefore enumerate with 0 and then nonzero values until kNoMoreDrives.
    nextDrive_ = firstOrNext == 0 ? 0 : nextDrive_ + 1;
    return nextDrive_ < host_.drives.size() ? host_.drives[nextDrive_].index : kNoMoreDrives;
}

void MscdexHelper::ChangeDrive(std::int16_t driveIndex) {
    for (std::size_t i = 0; i < host_.drives.size(); ++i) {
        // Selecting the current drive again, or an unknown index, changes nothing. A real switch
        // abandons the recording and forces the new disc's table to be read.
        if (host_.drives[i].index == driveIndex && i != current_) {
            QuitRecord();
            current_ = i;
            tableRead_ = false;
        }
    }
}

std::int16_t MscdexHelper::StartRecord(std::int32_t startSector, std::int32_t endSector,
                                       std::int16_t leadingSilenceLimit,
                                       std::int16_t trailingSilenceLimit, std::int16_t options,
                                       std::int16_t checksumOff, std::int16_t skipSectors) {
    // Any earlier recording is discarded first, so a failed start leaves the helper idle.
    QuitRecord();
    if (!interfacing_ || startSector < 0 || endSector < startSector ||
        (!tableRead_ && !readToc())) {
        return 0;
    }
    // Both ends must fall in one audio track. Example: track 2 runs from 10000 to 19999 and the
    // range is 9900..20100, which spans tracks 1 to 3. But 10050 and 19950 both lie in track 2, so
    // the range is accepted.
    int first = trackOf(table_, startSector);
    int last = trackOf(table_, endSector);
    if (first != last) {
        first = trackOf(table_, startSector + kTrackTolerance);
        last = trackOf(table_, endSector - kTrackTolerance);
    }
    // endSector >= leadOut_ keeps the requested range on the disc.
    if (first == 0 || first != last || endSector >= leadOut_ ||
        table_.tracks[static_cast<std::size_t>(first)].dataTrack) {
        return 0;
    }

    // The reads reach past the range by the overlap; they stop at the end of the audio
    // area, since a drive refuses audio reads of a data track that follows.
    readLimit_ = leadOut_;
    // Example: endSector lies in track 5, which ends at 80000, and track 6 is data. Reads then
    // stop before sector 80001, or just past endSector if it reaches beyond the track's end.
    if (const int endTrack = trackOf(table_, endSector);
        endTrack < table_.lastTrack &&
        table_.tracks[static_cast<std::size_t>(endTrack + 1)].dataTrack) {
        readLimit_ =
            std::max(endSector, table_.tracks[static_cast<std::size_t>(endTrack)].endSector) + 1;
    }

    // Bit 0 of options decides whether a wave file is created here.
    const bool write = (options & 1) != 0;
    // Skipped sectors are still read, so they supply the synch reference, but deliverCorrected
    // drops them before the processor; negative counts are treated as 0.
    const int skip = std::max<int>(0, skipSectors);
    RipSetup setup;
    setup.firstSector = startSector + skip;
    setup.lastSector = endSector;
    setup.keepLead = leadingSilenceLimit;
    setup.keepTrail = trailingSilenceLimit;
    setup.write = write;
    setup.checksumOff = checksumOff != 0;
    setup.byteOrder = 1;  // the CD-ROM driver reads audio with READ CD: little-endian
    if (write) {
        const std::string path =
            host_.temporaryWavePath ? host_.temporaryWavePath() : TemporaryWaveName();
        if (!processor_.writer().create(path)) {
            return 0;
        }
    }
    if (processor_.BeginWaveFile(setup) != 1) {
        return 0;
    }
    // The read offset moves the sectors read; outside the audio area it gives silence.
    offsetPlan_ = PlanOffsetReadOnDisc(table_, startSector, endSector,
                                       host_.readOffset ? host_.readOffset() : 0);
    // With an offset, the drive is read over the shifted range readFirst..readLast. The shifter
    // turns that back into the requested range and hands corrected sectors to deliverCorrected.
    if (offsetPlan_.active()) {
        startSector = offsetPlan_.readFirst;
        endSector = offsetPlan_.readLast;
        shifter_.begin(offsetPlan_, [this](std::uint8_t* data, int sectors) {
            return deliverCorrected(data, sectors);
        });
    }
    lowNorm_ = 0;
    highNorm_ = 0;
    checksum_ = 0;
    checksumStatus_ = 0;
    // end_ and nextDelivered_ count sectors as read, so with an offset GetNextSec reports progress
    // in the shifted range.
    end_ = endSector;
    nextDelivered_ = startSector;
    skipRemaining_ = skip;
    // first_ makes the first read of a recording skip the synch search, since there is no
    // reference yet.
    first_ = true;
    lostSynch_ = 0;
    synchOffset_ = 0;
    temporaryHigh_ = 0;
    temporaryLow_ = 0;
    // Leading silence for the part of the offset range before the audio area goes in before any
    // read. If it cannot be written, the file is discarded and the state stays Idle.
    if (offsetPlan_.active() && !shifter_.pushSilence(offsetPlan_.silentSectorsBefore())) {
        processor_.writer().discard();
        return 0;
    }
    state_ = State::Recording;
    return 1;
}

int MscdexHelper::readSectors(std::int32_t first, int count) {
    CdromDriver* d = driver();
    if (d == nullptr) {
        return cdrom_result::kNoMedium;
    }
    // The buffer is zeroed at full size first, so sectors that are not read stay silent.
    buffer_.assign(static_cast<std::size_t>(count) * kSector, 0);
    // Past the audio area there is nothing to read: it stays silence.
    const int n = static_cast<int>(std::min<std::int64_t>(count, std::int64_t{readLimit_} - first));
    return n > 0 ? d->readAudio(first, n, buffer_.data()) : cdrom_result::kOk;
}

bool MscdexHelper::deliver(std::uint8_t* data, int sectors) {
    // nextDelivered_ advances by the sectors read on either path, however many the shifter passes
    // on.
    if (offsetPlan_.active() ? !shifter_.push(data, sectors) : !deliverCorrected(data, sectors)) {
        return false;
    }
    nextDelivered_ += sectors;
    return true;
}

bool MscdexHelper::deliverCorrected(std::uint8_t* data, int sectors) {
    // Example: with skipRemaining_ 3, a batch of 10 drops 3 and sends 7; with skipRemaining_ 3, a
    // batch of 2 sends nothing and leaves 1 to skip.
    const int skip = std::min(skipRemaining_, sectors);
    if (skip < sectors) {
        if (processor_.DeliverBatch(data + static_cast<std::size_t>(skip) * kSector,
                                    sectors - skip) == WaveWriteError) {
            return false;
        }
        const RipAnalysis& analysis = processor_.analysis();
        // Peaks collect across rounds until GetTemporaryHigh or GetTemporaryLow reads and resets
        // them. Since both start at 0, high never goes below 0 and low never goes above 0.
        temporaryHigh_ = std::max(temporaryHigh_, analysis.batchPeak);
        temporaryLow_ = std::min(temporaryLow_, analysis.batchLow);
    }
    skipRemaining_ -= skip;
    return true;
}

std::int32_t MscdexHelper::fail(std::int32_t code) {
    // Moving to Ended makes every later ContinueRecord return this same code.
    if (processor_.writer().isOpen()) {
        processor_.writer().discard();
    }
    state_ = State::Ended;
    endCode_ = code;
    return code;
}

void MscdexHelper::keepFigures() {
    const RipAnalysis& analysis = processor_.analysis();
    // Narrowed to 16 bits for GetLowNorm and GetHighNorm; the checksum kind becomes TestChecksum's
    // status.
    lowNorm_ = static_cast<std::int16_t>(analysis.trackLow);
    highNorm_ = static_cast<std::int16_t>(analysis.trackPeak);
    const RipChecksum checksum = processor_.Checksum();
    checksum_ = checksum.value;
    checksumStatus_ = static_cast<std::int16_t>(checksum.kind);
}

std::int32_t MscdexHelper::finish() {
    // Trailing silence for the offset range past the audio area is pushed before the file is
    // closed.
    if (offsetPlan_.active() && !shifter_.pushSilence(offsetPlan_.silentSectorsAfter())) {
        return fail(record_result::kWriteFailed);
    }
    if (!processor_.FinishWaveFile()) {
        return fail(record_result::kWriteFailed);
    }
    keepFigures();
    state_ = State::Ended;
    endCode_ = record_result::kHelperFinished;
    return endCode_;
}

// One round: FramesWanted sectors, in reads of at most what the driver takes at once.
// Each read after the first starts `overlap` sectors early, and the sector that follows
// what was delivered so far is looked for within that margin.
std::int32_t MscdexHelper::ContinueRecord() {
    // An ended recording keeps answering with its end code; an idle helper answers kAbortedTrack.
    if (state_ == State::Ended) {
        return endCode_;
    }
    if (state_ != State::Recording) {
        return record_result::kAbortedTrack;
    }
    const int o = overlap_;
    // widest keeps each read within the driver's limit: count = lead + window + o + 1 is at most o
    // + widest + o + 1 = kCdromMaxReadFrames. The o + 1 extra sectors after the window leave room
    // for a shift of up to o sectors plus the sector copied as the next reference.
    const int widest = kCdromMaxReadFrames - 2 * o - 1;
    bool lostNow = false;
    for (int delivered = 0; delivered < frames_ && nextDelivered_ <= end_;) {
        const int window = std::min({widest, end_ + 1 - nextDelivered_, frames_ - delivered});
        // lead is capped by nextDelivered_, so a read never starts before sector 0.
        const int lead = first_ ? 0 : std::min(o, nextDelivered_);
        const std::int32_t from = nextDelivered_ - lead;
        const int count = lead + window + o + 1;
        if (const int e = readSectors(from, count); e != cdrom_result::kOk) {
            return fail(e == cdrom_result::kNoMedium ? record_result::kHelperNoDisc
                                                     : record_result::kHelperReadFailed);
        }
        // Without drift, the sector kept in reference_ sits exactly at base, lead sectors into
        // this read.
        const std::size_t base = static_cast<std::size_t>(lead) * kSector;
        std::ptrdiff_t offset = 0;
        if (!first_ && o > 0) {
            bool found = false;
            const std::size_t reach = static_cast<std::size_t>(o) * kSector;
            // Steps by 4 bytes, one 16-bit stereo sample, trying the later position before the
            // earlier one at each distance. Example: with o = 2 it tries offsets 0, +4, -4, +8, -8
            // and so on, up to 2 sectors each way.
            for (std::size_t d = 0; d <= reach && !found; d += 4) {
                if (std::memcmp(buffer_.data() + base + d, reference_.data(), kSector) == 0) {
                    offset = static_cast<std::ptrdiff_t>(d);
                    found = true;
                } else if (d <= base && std::memcmp(buffer_.data() + base - d, reference_.data(),
                                                    kSector) == 0) {
                    offset = -static_cast<std::ptrdiff_t>(d);
                    found = true;
                }
            }
            // With no match the window is taken unshifted and counted in lostSynch_. Unless
            // continueAfterLostSynch_ is set, the recording ends with kSynchLost.
            if (!found) {
                ++lostSynch_;
                lostNow = true;
                offset = 0;
                if (!continueAfterLostSynch_) {
                    synchOffset_ = 0;
                    return fail(record_result::kSynchLost);
                }
            }
        }
        first_ = false;
        synchOffset_ = static_cast<int>(offset);
        std::uint8_t* start = buffer_.data() + static_cast<std::ptrdiff_t>(base) + offset;
        // The sector after the delivered window becomes the reference that the next read must find
        // at its base.
        std::memcpy(reference_.data(), start + static_cast<std::size_t>(window) * kSector, kSector);
        if (!deliver(start, window)) {
            return fail(record_result::kWriteFailed);
        }
        delivered += window;
    }
    // Passing end_ finishes the file. Otherwise the round reports kHelperSynchLostNow or the
    // current drift in samples, which is bytes divided by 4.
    if (nextDelivered_ > end_) {
        return finish();
    }
    return lostNow ? record_result::kHelperSynchLostNow : std::abs(synchOffset_) / 4;
}

void MscdexHelper::EndRecord() {
    // Leaves the finished file in place; unlike QuitRecord, it discards nothing.
    state_ = State::Idle;
}

void MscdexHelper::QuitRecord() {
    // Only a recording still in progress loses its file; an ended one was already finished or
    // discarded.
    if (state_ == State::Recording && processor_.writer().isOpen()) {
        processor_.writer().discard();
    }
    state_ = State::Idle;
}

std::int16_t MscdexHelper::GetTemporaryHigh() {
    // Read-and-reset: each call returns the peak gathered since the previous call.
    const int high = temporaryHigh_;
    temporaryHigh_ = 0;
    return static_cast<std::int16_t>(high);
}

std::int16_t MscdexHelper::GetTemporaryLow() {
    const int low = temporaryLow_;
    temporaryLow_ = 0;
    return static_cast<std::int16_t>(low);
}

}  // namespace ps
