/*
 * Reads an inclusive range of CD audio sectors through the drive's transport and passes them, in
 * disc order, to the RipProcessor, which writes the wave file or feeds a direct encoder.
 * StartRecord wraps run, which resets the per-rip state, checks the range against the table of
 * contents, plans the read offset and C2 use, and hands over to one of four read loops. Each loop
 * first calls begin, sends reads into the ring's slots, and gives good blocks to deliver. deliver
 * routes them through the offset shifter when one is planned, and on to deliverCorrected. A failed
 * read near the end of the readable area sets endReached_, and finishFile then reads the rest one
 * sector at a time before closing the wave. The two overlap loops find already delivered audio
 * again in each new read to correct the drive's displacement.
 */
#include "cdaccess/extraction.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/rip_processor.h"
#include "audio/wave_file.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/record_rip_setup.h"

namespace ps {

namespace {

constexpr std::size_t kSector = kRawSectorBytes;
constexpr int kRing = AspiReadRing::kSlots;
// The fixed-overlap copy cycles through only the first five slots of the ring.
constexpr int kFixedSlots = 5;
constexpr int kBurstWaitMs = 5000;
constexpr int kFixedPollMs = 8000;
constexpr int kAdaptivePollMs = 10000;
// Sends of one read before the unbuffered copy gives up; readToEndOrFill tries each sector as
// often.
constexpr int kUnbufferedSends = 5;
constexpr int kAdaptiveFailuresLost = 6;
constexpr int kAdaptiveMaxOverlap = 21;
constexpr int kAdaptiveMaxShrinks = 9;
// Distance in sectors from the readable end within which a failed read counts as the end of the
// readable area rather than an error.
constexpr std::int32_t kReadableEndMargin = 180;
// Extra reads of a block whose sectors came back with C2 errors flagged.
constexpr int kC2Rereads = 16;
// Written over the last bytes a read should fill; finding it unchanged afterwards shows a short
// transfer.
constexpr char kMarker[] = "qorvex";
constexpr std::size_t kMarkerLength = 6;

// The last track whose start sector is at or before `sector`; 0 when none is.
int TrackOf(const DiscTable& table, std::int32_t sector) {
    // Example: with track 1 at sector 0 and track 2 at 15000, sector 14999 gives 1, sector 15000
    // gives 2, and any negative sector gives 0.
    int found = 0;
    for (int t = std::max(table.firstTrack, 1);
         t <= std::min(table.lastTrack, DiscTable::kMaxTracks); ++t) {
        if (table.tracks[static_cast<std::size_t>(t)].startSector <= sector) {
            found = t;
        }
    }
    return found;
}

// The range lies inside one audio track, directly or once 150 sectors are taken off each
// end (the pregap the grab job's offsets may reach into); with `acrossTracks`, across
// neighbouring audio tracks too, where sectors before the first track are its INDEX 00
// (audio hidden before track one).
bool InsideAudioArea(const DiscTable& table, std::int32_t start, std::int32_t end,
                     bool acrossTracks) {
    if (end < start || table.empty()) {
        return false;
    }
    const int firstTrack = std::max(table.firstTrack, 1);
    const std::int32_t firstStart = table.tracks[static_cast<std::size_t>(firstTrack)].startSector;
    auto audio = [&](std::int32_t a, std::int32_t b) {
        // Sectors before the first track are counted with the first track by clamping them to its
        // start.
        if (a < 0 || b < a) {
            return false;
        }
        const int first = TrackOf(table, std::max(a, firstStart));
        const int last = TrackOf(table, std::max(b, firstStart));
        if (first == 0) {
            return false;
        }
        // Every track the range touches, from first to last, must be audio.
        for (int t = first; t <= last; ++t) {
            if (table.tracks[static_cast<std::size_t>(t)].dataTrack) {
                return false;
            }
        }
        return true;
    };
    auto same = [&](std::int32_t a, std::int32_t b) {
        const int first = TrackOf(table, a);
        return first != 0 && first == TrackOf(table, b) &&
               !table.tracks[static_cast<std::size_t>(first)].dataTrack;
    };
    // Example of the pregap case: track 2 runs from 15000 to 29999. The range 14850..30149 starts
    // and ends outside it, but 15000..29999 lies inside, so the range is taken.
    return same(start, end) || same(start + 150, end - 150) || (acrossTracks && audio(start, end));
}

}  // namespace

int RipMethodOfEntry(std::string_view text) {
    for (std::size_t i = 0; i < kRipMethodEntries.size(); ++i) {
        if (kRipMethodEntries[i] == text) {
            // Entries are numbered from 1; 0 means that no entry matched.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

int RipMethodOfSetting(std::string_view text) {
    for (std::size_t i = 0; i < kRipMethodEntries.size(); ++i) {
        // The first entry that begins with the setting wins; a setting matching none falls back to
        // the buffered burst.
        if (kRipMethodEntries[i].substr(0, text.size()) == text) {
            return static_cast<int>(i) + 1;
        }
    }
    return rip_method::kBufferedBurst;
}

std::string TempWavePath(const std::string& directory) {
    if (directory.empty()) {
        return TemporaryWaveName();
    }
    // A trailing slash is not doubled.
    if (directory.back() == '/') {
        return directory + TemporaryWaveName();
    }
    return directory + "/" + TemporaryWaveName();
}

// While an extraction runs, the transport's polled waits also end on the skip flag.
struct SynchronisedExtraction::HookGuard {
    AspiHooks& hooks;
    std::function<bool()> saved;
    HookGuard(AspiHooks& h, AbortFlags& flags) : hooks(h), saved(h.abortRequested) {
        // The previous hook is copied into the lambda, so the chain holds on its own. The flags
        // are read live, so a skip raised in the middle of a polled wait ends that wait.
        hooks.abortRequested = [&flags, previous = saved] {
            return flags.track || (previous && previous());
        };
    }
    // Restores the previous hook on every exit from the scope in StartRecord, early returns from
    // run included.
    ~HookGuard() { hooks.abortRequested = saved; }
    // A copy would restore the hook a second time.
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
};

SynchronisedExtraction::SynchronisedExtraction(ScsiDrive& drive, RipProcessor& processor,
                                               const TextTable& texts, CopyingProgress& progress)
    : drive_(drive),
      transport_(drive.transport()),
      processor_(processor),
      texts_(texts),
      progress_(progress),
      report_(drive.transport().clock(), texts, progress) {}

int SynchronisedExtraction::StartRecord(const RecordRequest& request, const DiscTable& table,
                                        ExtractionStatistics& statistics,
                                        const ExtractionSettings& settings,
                                        const DirectEncoderHooks& encoder) {
    // Cleared first, so a refused or failed start leaves zeros rather than the previous rip's
    // figures.
    statistics = ExtractionStatistics{};
    error_ = 0;
    // Pointer held only for this call; run, begin, deliverCorrected and progress read it
    // meanwhile.
    encoder_ = &encoder;
    int result = 0;
    {
        HookGuard guard(transport_.hooks(), flags());
        // Reads of a track go on to its end: no other program moves the head meanwhile.
        bool held = false;
        // The hold is tried only when a hold object is set and the transport names a device node
        // for the current target.
        const std::string node = hold_ != nullptr
                                     ? transport_.passThrough().cdNode(transport_.currentTarget())
                                     : std::string();
        if (!node.empty()) {
            const DriveHold::Result taken = hold_->take(node);
            held = taken == DriveHold::Result::Held;
            // The busy-drive message appears once per node for the life of this object, and the
            // rip goes on without the hold.
            if (taken == DriveHold::Result::InUse && toldInUse_.insert(node).second &&
                transport_.hooks().diagnostic) {
                transport_.hooks().diagnostic(node +
                                              ": the drive is in use by another program "
                                              "(mounted?); reading goes on without exclusive "
                                              "access");
            }
        }
        result = run(request, table, settings);
        // Requests the read loop left running are abandoned before the hold is released and the
        // guard restores the hook.
        forgetPending();
        if (held) {
            hold_->release();
        }
    }
    // Figures only of an extraction that reached the processing, never those of the last.
    if (analysed_) {
        const RipAnalysis& analysis = processor_.analysis();
        statistics.lowestSample = static_cast<std::int16_t>(analysis.trackLow);
        statistics.highestSample = static_cast<std::int16_t>(analysis.trackPeak);
        const RipChecksum checksum = processor_.Checksum();
        statistics.checksum = checksum.value;
        statistics.checksumStatus = static_cast<std::int16_t>(checksum.kind);
        // A byte order of 2 in the analysis counts as swapped; spin-up reads never show the
        // message.
        bytesSwapped_ = analysis.byteOrder == 2;
        if (bytesSwapped_ && !spinUp_ && transport_.hooks().diagnostic) {
            transport_.hooks().diagnostic(std::string(texts_.text("BytesSwappedDiag")));
        }
    }
    if (encoderStarted_) {
        // run started the encoder. It is finished with the checksum only on kDone and cancelled on
        // every other result.
        if (result == record_result::kDone && encoder.finish) {
            encoder.finish(statistics.checksum);
        } else if (result != record_result::kDone && encoder.cancel) {
            encoder.cancel();
        }
    }
    encoder_ = nullptr;
    // error_ is set when direct encoding failed to start or to take a batch, so the caller sees
    // kNotStarted whatever the loop returned.
    if (error_ != 0) {
        return record_result::kNotStarted;
    }
    return result;
}

int SynchronisedExtraction::run(const RecordRequest& request, const DiscTable& table,
                                const ExtractionSettings& settings) {
    request_ = request;
    settings_ = settings;
    path_.clear();
    partialFileLeft_ = false;
    const bool direct = encoder_ != nullptr && encoder_->active();
    // With a direct encoder the batches go to its chunk hook, and no wave is written even when the
    // request asks for one.
    write_ = request.writesFile() && !direct;
    start_ = request.startSector;
    end_ = request.endSector;
    // A range whose ends are 25 apart (26 sectors) is a spin-up read: no read offset, no C2, no
    // progress, no encoder start, and always the unbuffered burst.
    spinUp_ = end_ - start_ == 25;
    flags().clear();
    lostSynch_ = 0;
    synchOffset_ = 0;
    nextRead_ = start_;
    nextDelivered_ = start_;
    // A negative skip count is taken as 0.
    skipRemaining_ = std::max<int>(0, request.skipSectors);
    overlap_ = 0;
    dataSize_ = 0;
    endReached_ = false;
    leadOutFilled_ = 0;
    blockPeak_ = 0;
    bufferIndicator_ = 0;
    slowEvents_ = 0;
    averageSpeed_ = 0.0;
    result_ = 0;
    analysed_ = false;
    bytesSwapped_ = false;
    encoderStarted_ = false;

    // Checked on the requested range, before the read offset widens it.
    if (!InsideAudioArea(table, start_, end_, request.acrossTracks)) {
        return record_result::kRangeNotInOneTrack;
    }
    // Reads that reach past the range must stop at the end of the audio area: the lead-out
    // or a data track that follows.
    readLimit_ = std::numeric_limits<std::int32_t>::max();
    // Where drives fail to read near the end: the corrected end of an enhanced disc's
    // audio, else the lead-out (or a data track) after the range's track.
    readableEnd_ = drive_.lastReadableSector();
    const int endTrack = TrackOf(table, end_);
    // Only when the range's track is the last one or is followed by a data track is there a hard
    // limit: reads never pass the track's end, or end_ if that lies further. Example: track 12 of
    // 12 ending at 200000 gives readLimit_ 200000 and, when the drive reports 0 as its readable
    // end, readableEnd_ 200000 too.
    if (endTrack == table.lastTrack ||
        table.tracks[static_cast<std::size_t>(endTrack + 1)].dataTrack) {
        readLimit_ = std::max(end_, table.tracks[static_cast<std::size_t>(endTrack)].endSector);
        if (readableEnd_ == 0) {
            readableEnd_ = table.tracks[static_cast<std::size_t>(endTrack)].endSector;
        }
    }
    // The read offset moves the sectors read; what it moves outside the audio area (the
    // lead-in, the lead-out, a data track on either side) is silence.
    offsetPlan_ = OffsetReadPlan{};
    if (settings.readOffset != 0 && !spinUp_) {
        // The plan replaces start_ and end_ by the sectors actually read; request_ keeps the asked
        // range for progress and the rip setup.
        offsetPlan_ = PlanOffsetReadOnDisc(table, start_, end_, settings.readOffset);
        if (offsetPlan_.active()) {
            start_ = offsetPlan_.readFirst;
            end_ = offsetPlan_.readLast;
            nextRead_ = start_;
            nextDelivered_ = start_;
        }
    }

    // Drives that report C2 error pointers send them with every READ CD.
    c2_ = false;
    c2Sectors_ = 0;
    c2Rereads_ = 0;
    c2Unrecovered_ = 0;
    if (!spinUp_ && readsWithReadCd()) {
        // C2 pointers are asked for only with READ CD, and only when the drive reports them.
        c2_ = drive_.reportsC2Pointers();
    }

    report_.reset();

    if (spinUp_) {
        burst_ = true;
        return unbufferedBurstCopy();
    }
    if (settings.sendStartUnit) {
        drive_.load();
    }
    const int m = settings.synchMethod;
    // Methods outside 0..kFixedLast start nothing; the encoder has not been started at this point.
    if (m > rip_method::kFixedLast || m < 0) {
        return record_result::kNotStarted;
    }
    if (direct) {
        // The encoder starts before begin creates any file, so a failed start leaves no file
        // behind; error_ 2 makes StartRecord return kNotStarted.
        if (!encoder_->start()) {
            error_ = 2;
            return record_result::kNotStarted;
        }
        encoderStarted_ = true;
    }
    // The dispatch below relies on the method numbers' order: every number up to kBufferedBurst is
    // the buffered burst, and burst_ covers both burst methods.
    burst_ = m <= rip_method::kUnbufferedBurst;
    if (m <= rip_method::kBufferedBurst) {
        return bufferedBurstCopy();
    }
    if (m == rip_method::kUnbufferedBurst) {
        return unbufferedBurstCopy();
    }
    if (m == rip_method::kAdaptive) {
        return adaptiveCopy();
    }
    // The fixed-overlap methods carry their overlap in the number: the overlap in sectors is the
    // method number minus 3.
    return fixedOverlapCopy(m - 3);
}

int SynchronisedExtraction::begin(int slotsToClear) {
    // Buffers are zeroed and statuses set to pending, so a previous rip's data and results are
    // never read as this rip's.
    for (int slot = 0; slot < slotsToClear; ++slot) {
        std::memset(ring_.buffer(slot), 0, AspiReadRing::kBufferBytes);
        ring_.requests[static_cast<std::size_t>(slot)].status = scsi_status::kPending;
    }
    active_.fill(false);

    path_ = settings_.outputPath.empty() ? TempWavePath(settings_.destinationDirectory)
                                         : settings_.outputPath;
    RipSetup setup = RipSetupForRequest(request_, write_);
    if (spinUp_) {
        setup.firstSector = start_;
    }
    setup.byteOrder = settings_.byteOrder;
    // Byte order 0 becomes 1 (little-endian) with READ CD; other commands keep the setting.
    if (setup.byteOrder == 0 && readsWithReadCd()) {
        setup.byteOrder = 1;  // READ CD delivers little-endian audio by the standard
    }
    setup.fadeIn = settings_.fadeIn;
    setup.fadeOut = settings_.fadeOut;
    setup.fadeSeconds = settings_.fadeSeconds;
    setup.logarithmicFade = settings_.logarithmicFade;
    if (encoder_ != nullptr && encoder_->active() && encoder_->chunk) {
        setup.directEncoder = encoder_->chunk;
    }
    processor_.writer().deleteThrough(settings_.fileSystem);
    // The file is created only when writing; a read-only rip still runs through the processor for
    // its analysis.
    if (write_ && !processor_.writer().create(path_)) {
        return record_result::kNotStarted;
    }
    // Anything but 1 from BeginWaveFile counts as a write failure.
    if (processor_.BeginWaveFile(setup) != 1) {
        return record_result::kWriteFailed;
    }
    // From here on the processor's analysis belongs to this rip, so StartRecord may report it.
    analysed_ = true;
    if (offsetPlan_.active()) {
        // The shifter moves the audio by the read offset and calls deliverCorrected with the
        // corrected sectors.
        shifter_.begin(offsetPlan_, [this](std::uint8_t* data, int sectors) {
            return deliverCorrected(data, sectors);
        });
        // Silence for the sectors the offset moves before the audio area goes first; on failure
        // result_ holds what deliverCorrected set.
        if (!shifter_.pushSilence(offsetPlan_.silentSectorsBefore())) {
            discardFile();
            return result_;
        }
    }
    if (!spinUp_) {
        progress(ProgressValue::start());
        progress_.showCopying();
    }
    // Read mode and speed are set last, once the file and the processor are ready.
    drive_.prepareReadMode(settings_.speedIndex);
    return record_result::kDone;
}

bool SynchronisedExtraction::readsWithReadCd() const {
    return transport_.driveFamily() == drive_family::kAtapi ||
           transport_.mmcOnly(transport_.currentTarget());
}

void SynchronisedExtraction::pump() {
    if (transport_.hooks().pump) {
        transport_.hooks().pump();
    }
}

bool SynchronisedExtraction::deliver(std::uint8_t* data, int sectors) {
    // A count of zero or less changes nothing, so a last-block count that has reached 0 does
    // nothing here.
    if (sectors <= 0) {
        return true;
    }
    if (offsetPlan_.active()) {
        if (!shifter_.push(data, sectors)) {
            return false;
        }
        // nextDelivered_ counts the read sectors handed on, even those the shifter still holds, so
        // it tracks the read position rather than the output.
        nextDelivered_ += sectors;
        return true;
    }
    if (!deliverCorrected(data, sectors)) {
        return false;
    }
    nextDelivered_ += sectors;
    return true;
}

bool SynchronisedExtraction::deliverCorrected(std::uint8_t* data, int sectors) {
    const int skip = skipRemaining_;
    // Sectors still to be skipped come off the front of the batch. Example: skipRemaining_ 30 with
    // batches of 26 sectors: the first batch is skipped whole (4 left), and the second delivers
    // its last 22.
    if (skip < sectors) {
        const int result = processor_.DeliverBatch(data + static_cast<std::size_t>(skip) * kSector,
                                                   sectors - skip);
        if (result == WaveWriteError) {
            result_ = record_result::kWriteFailed;
            return false;
        }
        // A zero from DeliverBatch means the direct encoder failed; the track flag makes every
        // loop's abort check stop the rip.
        if (result == 0 && !spinUp_) {
            // Direct encoding failed: the grab job reports it.
            flags().track = true;
            error_ = 1;
            result_ = record_result::kNotStarted;
            return false;
        }
        const RipAnalysis& analysis = processor_.analysis();
        // The block peak is the larger magnitude of the batch's highest and lowest samples.
        blockPeak_ = std::max({blockPeak_, analysis.batchPeak, -analysis.batchLow});
    }
    dataSize_ += static_cast<std::uint64_t>(sectors - std::min(sectors, skip)) * kSector;
    skipRemaining_ = std::max(0, skip - sectors);
    return true;
}

void SynchronisedExtraction::progress(const ProgressValue& value) {
    if (spinUp_) {
        return;
    }
    ProgressInput in;
    in.start = start_;
    in.end = end_;
    in.delivered = nextDelivered_;
    // The requested count comes from the request, not from the range the offset widened.
    in.requested = request_.endSector - request_.startSector + 1;
    in.span = request_.progressSpan;
    in.skip = std::max<int>(0, request_.skipSectors);
    in.overlap = overlap_;
    in.lostSynchCount = lostSynch_;
    in.burst = burst_;
    // Encoding as it reads, no wave is written (write_ stays false): what reaches the disc
    // is the encoder's output.
    in.encodingWhileRipping = encoder_ != nullptr && encoder_->active() && request_.writesFile();
    if (in.encodingWhileRipping && encoder_->written) {
        in.encodedBytes = static_cast<std::int64_t>(encoder_->written());
    }
    in.cdSpeed = settings_.cdSpeed;
    in.trackPeak = processor_.analysis().trackPeak;
    in.trackLow = processor_.analysis().trackLow;
    in.blockPeak = blockPeak_;
    in.bufferIndicator = bufferIndicator_;
    in.slowEvents = slowEvents_;
    report_.report(value, in);
    // The block peak restarts with each report; the buffer indicator keeps its maximum until the
    // meter has shown it.
    blockPeak_ = 0;
    if (report_.meterUpdated()) {
        bufferIndicator_ = 0;
    }
}

void SynchronisedExtraction::buildRead(int slot, std::int32_t first, int count, bool polled,
                                       int timeoutMs) {
    // With C2 the command asks for the pointer bytes after each sector.
    ScsiCommand command = c2_ ? audioReadWithC2Command(first, count)
                              : audioReadCommand(transport_.driveFamily(), first, count);
    command.polled = polled;
    command.timeoutMs = timeoutMs;
    transport_.prepare(ring_.requests[static_cast<std::size_t>(slot)], command, ring_.buffer(slot));
    // The slot's first sector and count are kept so that settleC2 can read the same block again.
    counts_[static_cast<std::size_t>(slot)] = count;
    firsts_[static_cast<std::size_t>(slot)] = first;
}

std::uint32_t SynchronisedExtraction::readBytes(int count) const {
    // Each sector costs kSector bytes, plus kC2PointerBytes when C2 pointers come with it.
    return static_cast<std::uint32_t>(count) *
           static_cast<std::uint32_t>(c2_ ? kSector + kC2PointerBytes : kSector);
}

bool SynchronisedExtraction::readGood(int slot, int count) const {
    const ScsiRequest& r = ring_.requests[static_cast<std::size_t>(slot)];
    return r.status == scsi_status::kDone && r.transferred >= readBytes(count);
}

namespace {

// Packs the audio of `count` sectors read with C2 pointers to the front of `buffer` and
// clears what follows it; the sectors with any error flagged.
int PackC2Sectors(std::uint8_t* buffer, int count) {
    // Sectors move down in order, and sector i's destination never lies past its source, so each
    // move reads bytes no earlier move overwrote.
    constexpr std::size_t stride = kSector + kC2PointerBytes;
    int flagged = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // A sector counts as flagged when any of its pointer bytes is non-zero.
        const std::uint8_t* pointers = buffer + i * stride + kSector;
        flagged += std::any_of(pointers, pointers + kC2PointerBytes,
                               [](std::uint8_t b) { return b != 0; });
        std::memmove(buffer + i * kSector, buffer + i * stride, kSector);
    }
    const std::size_t audio = static_cast<std::size_t>(count) * kSector;
    // The bytes freed by packing are cleared, so the tail of the buffer holds silence.
    std::memset(buffer + audio, 0, static_cast<std::size_t>(count) * stride - audio);
    return flagged;
}

}  // namespace

void SynchronisedExtraction::settleC2(int slot) {
    if (!c2_) {
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    const int count = counts_[index];
    int flagged = PackC2Sectors(ring_.buffer(slot), count);
    c2Sectors_ += flagged;
    // Rereads go into their own request and buffer, so the ring slot keeps the best copy so far.
    c2Buffer_.resize(AspiReadRing::kBufferBytes);
    for (int attempt = 0; attempt < kC2Rereads && flagged > 0; ++attempt) {
        ++c2Rereads_;
        ScsiCommand command = audioReadWithC2Command(firsts_[index], count);
        command.timeoutMs = kBurstWaitMs;
        transport_.prepare(c2Request_, command, c2Buffer_.data());
        transport_.send(c2Request_);
        transport_.awaitEvent(c2Request_, kBurstWaitMs);
        // A reread still pending after the wait is abandoned, and the attempt is used up.
        if (c2Request_.status == scsi_status::kPending) {
            transport_.passThrough().abandon(c2Request_);
        }
        if (c2Request_.status != scsi_status::kDone || c2Request_.transferred < readBytes(count)) {
            continue;
        }
        const int again = PackC2Sectors(c2Buffer_.data(), count);
        // The whole block is replaced only when the new read has fewer flagged sectors. Example:
        // with 3 flagged, a reread with 1 replaces the block and a later one with 2 does not; a
        // read with none ends the loop.
        if (again < flagged) {
            std::memcpy(ring_.buffer(slot), c2Buffer_.data(),
                        static_cast<std::size_t>(count) * kSector);
            flagged = again;
        }
    }
    // What no read got clean is delivered as it is, and counted.
    c2Unrecovered_ += flagged;
}

std::uint8_t SynchronisedExtraction::failedStatus(int slot) const {
    const std::uint8_t status = ring_.requests[static_cast<std::size_t>(slot)].status;
    // A read that completed but moved less than it asked for failed all the same.
    return status == scsi_status::kDone ? scsi_status::kError : status;
}

bool SynchronisedExtraction::nearReadableEnd() const {
    // A readableEnd_ of 0 means no end is known. Example: readableEnd_ 200000 and nextDelivered_
    // 199850 leave 150, which is below 180.
    return readableEnd_ != 0 && readableEnd_ - nextDelivered_ < kReadableEndMargin;
}

std::int32_t SynchronisedExtraction::clampCount(std::int32_t first, std::int32_t count) const {
    // Done in 64 bits, since readLimit_ may be the largest int32. Example: readLimit_ 1000, first
    // 990 and count 26 give room 11, so 11 sectors are read; a first sector past the limit still
    // reads 1.
    const std::int64_t room = std::int64_t{readLimit_} - first + 1;
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(count, room)));
}

void SynchronisedExtraction::forgetPending() {
    for (int slot = 0; slot < kRing; ++slot) {
        ScsiRequest& r = ring_.requests[static_cast<std::size_t>(slot)];
        // Only active slots that are still pending after a fresh poll are abandoned; every slot
        // ends inactive.
        if (active_[static_cast<std::size_t>(slot)] && r.status == scsi_status::kPending &&
            transport_.passThrough().poll(r) == scsi_status::kPending) {
            transport_.passThrough().abandon(r);
        }
        active_[static_cast<std::size_t>(slot)] = false;
    }
}

void SynchronisedExtraction::discardFile() {
    // A file that cannot be discarded is reported through partialFileLeft_.
    if (processor_.writer().isOpen() && !processor_.writer().discard()) {
        partialFileLeft_ = true;
    }
}

// Drives that fail near the lead-out often read those sectors on a second try or one at a
// time: each sector left is read alone, tried as often as the unbuffered copy tries a
// read. From the first one that never comes back the rest of the range is silence, so
// the track keeps its full length; the count goes into the row and the log.
bool SynchronisedExtraction::readToEndOrFill() {
    forgetPending();
    // Slot 0 is used alone, after every running request has been dropped.
    ScsiRequest& r = ring_.requests[0];
    std::uint8_t* buffer = ring_.buffer(0);
    bool unreadable = false;
    while (nextDelivered_ <= end_) {
        bool read = false;
        // Once one sector has failed every send, later sectors are not read at all but filled with
        // zeros.
        for (int sends = 0; sends < kUnbufferedSends && !unreadable && !read; ++sends) {
            buildRead(0, nextDelivered_, 1, false, kBurstWaitMs);
            transport_.send(r);
            transport_.awaitEvent(r, kBurstWaitMs);
            if (r.status == scsi_status::kPending) {
                transport_.passThrough().abandon(r);
            }
            read = readGood(0, 1);
        }
        if (read) {
            settleC2(0);
        } else {
            unreadable = true;
            std::memset(buffer, 0, kSector);
            ++leadOutFilled_;
        }
        // Each sector, read or filled, is delivered on its own, so the track keeps its length up
        // to end_.
        if (!deliver(buffer, 1)) {
            return false;
        }
        pump();
        if (abortSeen()) {
            result_ = flags().all ? record_result::kAbortedAll : record_result::kAbortedTrack;
            return false;
        }
    }
    return true;
}

int SynchronisedExtraction::finishFile() {
    // Spin-up reads end at the failed read; all other reads fill in the rest of the range.
    if (endReached_ && !spinUp_ && !readToEndOrFill()) {
        discardFile();
        return result_;
    }
    // Past the readable area the corrected range goes on in silence.
    if (offsetPlan_.active() && nextDelivered_ > end_ &&
        !shifter_.pushSilence(offsetPlan_.silentSectorsAfter())) {
        discardFile();
        return result_;
    }
    if (!processor_.FinishWaveFile()) {
        // What reached the disk is not the track: it goes, and the row says why.
        partialFileLeft_ = !processor_.writer().discard();
        return record_result::kWriteFailed;
    }
    if (processor_.analysis().encoderFailed && !spinUp_) {
        // Direct encoding failed on the audio held back for the byte order: the grab job
        // reports it, as for any other batch.
        flags().track = true;
        error_ = 1;
        return record_result::kNotStarted;
    }
    const std::int64_t elapsed = transport_.clock().nowMs() - report_.startMs();
    // Sectors per millisecond times 1000/75 give the speed as a multiple of 75 sectors a second.
    // Example: 7500 sectors in 10000 ms give 0.75 × 13.3333 = 10. An elapsed time under 1 ms is
    // taken as 100 ms.
    const double ms = elapsed < 1 ? 100.0 : static_cast<double>(elapsed);
    averageSpeed_ = static_cast<double>(nextDelivered_ - start_) / ms * 13.3333;
    return record_result::kDone;
}

void SynchronisedExtraction::showButtonFor(bool abortAllButton, int ms) {
    const std::string busy(texts_.text(abortAllButton ? "AbortingRip" : "SkippingRip"));
    if (abortAllButton) {
        progress_.setAbortAllButton(busy);
    } else {
        progress_.setSkipButton(busy);
    }
    Clock& clock = transport_.clock();
    const std::int64_t until = clock.nowMs() + ms;
    // The busy label stays for `ms` while events are pumped every 10 ms; then the normal label
    // returns.
    while (clock.nowMs() < until) {
        pump();
        clock.sleepMs(10);
    }
    if (abortAllButton) {
        progress_.setAbortAllButton(std::string(texts_.text("AbortAllRip")));
    } else {
        progress_.setSkipButton(std::string(texts_.text("SkipThisRip")));
    }
}

int SynchronisedExtraction::abortResult(int skipMs) {
    forgetPending();
    discardFile();
    // Abort-all returns at once; a skip shows the busy skip button for skipMs first.
    if (flags().all) {
        return record_result::kAbortedAll;
    }
    showButtonFor(false, skipMs);
    return record_result::kAbortedTrack;
}

int SynchronisedExtraction::lostSynch(int skipMs) {
    progress(ProgressValue::lost());
    forgetPending();
    discardFile();
    // The adaptive copy passes 0 and so returns without the pause.
    if (skipMs > 0) {
        showButtonFor(false, skipMs);
    }
    return record_result::kSynchLost;
}

// Ten requests in flight, taken back in the order they were sent; nothing is checked.
int SynchronisedExtraction::bufferedBurstCopy() {
    if (const int r = begin(kRing); r != record_result::kDone) {
        return r;
    }
    PassThrough& pass = transport_.passThrough();
    Clock& clock = transport_.clock();
    // i is the slot sent into next and j the slot collected next. Starting j at -kRing makes the
    // first kRing - 1 passes send only, so on pass kRing all slots are in flight when slot 0 is
    // taken back.
    int i = 0;
    int j = -kRing;
    // The slot whose collection ends the loop once nothing more is sent.
    int lastSent = -1;
    bool previousNoWait = false;
    while (true) {
        if (nextRead_ <= end_) {
            const int count = std::min(kSectorsPerRead, end_ + 1 - nextRead_);
            buildRead(i, nextRead_, count, false, kBurstWaitMs);
            active_[static_cast<std::size_t>(i)] = true;
            transport_.send(ring_.requests[static_cast<std::size_t>(i)]);
            lastSent = i;
            i = (i + 1) % kRing;
        }
        pump();
        if (abortSeen()) {
            // Every request still running is waited for before its buffer is touched again.
            discardFile();
            const bool all = flags().all;
            if (all) {
                progress_.setAbortAllButton(std::string(texts_.text("AbortingRip")));
            } else {
                progress_.setSkipButton(std::string(texts_.text("SkippingRip")));
            }
            pump();
            clock.sleepMs(200);
            for (int k = 0; k < kRing; ++k) {
                // Starting at the slot due next, each running request is awaited in send order
                // before the loop returns.
                const int slot = ((j < 0 ? 0 : j) + k) % kRing;
                ScsiRequest& r = ring_.requests[static_cast<std::size_t>(slot)];
                if (active_[static_cast<std::size_t>(slot)] && r.status == scsi_status::kPending) {
                    transport_.awaitEvent(r, kBurstWaitMs);
                }
                pump();
            }
            forgetPending();
            if (all) {
                progress_.setAbortAllButton(std::string(texts_.text("AbortAllRip")));
                return record_result::kAbortedAll;
            }
            progress_.setSkipButton(std::string(texts_.text("SkipThisRip")));
            return record_result::kAbortedTrack;
        }
        j = j == kRing - 1 ? 0 : j + 1;

        if (j >= 0 && active_[static_cast<std::size_t>(j)]) {
            ScsiRequest& r = ring_.requests[static_cast<std::size_t>(j)];
            const std::int64_t before = clock.nowMs();
            const bool noWait = r.status != scsi_status::kPending;
            // Also when it is already back: a unit attention is sent again there.
            transport_.awaitEvent(r, kBurstWaitMs);
            // A collection that found its read already back, right after another that did, counts
            // as a slow event.
            const bool waitedNothing = noWait || clock.nowMs() == before;
            if (waitedNothing && previousNoWait) {
                ++slowEvents_;
            }
            previousNoWait = waitedNothing;
            if (r.status == scsi_status::kPending) {
                pass.abandon(r);
            }
            active_[static_cast<std::size_t>(j)] = false;
            const int count = counts_[static_cast<std::size_t>(j)];
            if (!readGood(j, count)) {
                const std::uint8_t status = failedStatus(j);
                // Once endReached_ is set, later reads' results are dropped and finishFile reads
                // their sectors again.
                if (endReached_) {
                    // A read after the failed one: its sectors are read again one by one.
                } else if (nextDelivered_ == end_ || nearReadableEnd()) {
                    endReached_ = true;
                } else {
                    transport_.reportAspiError(status);
                    forgetPending();
                    discardFile();
                    // The raw status is returned as the result; a read still pending becomes
                    // kCommandIncomplete.
                    return status == scsi_status::kPending ? record_result::kCommandIncomplete
                                                           : status;
                }
            } else if (!endReached_) {
                settleC2(j);
                // Blocks behind a dropped one would leave a gap: the audio ends there.
                const int q = std::min(kSectorsPerRead, end_ + 1 - nextDelivered_);
                if (!deliver(ring_.buffer(j), q)) {
                    forgetPending();
                    discardFile();
                    return result_;
                }
                int ready = 0;
                // Records how many other reads were already back when this one was processed; the
                // largest count is kept.
                for (int slot = 0; slot < kRing; ++slot) {
                    ScsiRequest& other = ring_.requests[static_cast<std::size_t>(slot)];
                    if (active_[static_cast<std::size_t>(slot)] &&
                        pass.poll(other) != scsi_status::kPending) {
                        ++ready;
                    }
                }
                bufferIndicator_ = std::max(bufferIndicator_, ready);
                progress(ProgressValue::burst());
            }
        }
        if (nextRead_ <= end_) {
            // nextRead_ moves on exactly when this pass sent a read, so it ends just past end_.
            nextRead_ += kSectorsPerRead;
        }
        // The loop ends on the pass that collects the last request sent.
        if (nextRead_ > end_ && j == lastSent) {
            break;
        }
    }
    forgetPending();
    return finishFile();
}

// Two requests used in turn: the previous block is processed while the drive reads the next.
int SynchronisedExtraction::unbufferedBurstCopy() {
    if (const int r = begin(2); r != record_result::kDone) {
        return r;
    }
    PassThrough& pass = transport_.passThrough();
    Clock& clock = transport_.clock();
    int current = 0;
    bool havePrevious = false;
    bool previousNoWait = false;
    // Each pass sends the current block, delivers the previous one while the drive reads, then
    // waits for the current one with retries.
    while (nextRead_ <= end_) {
        const int count = std::min(kSectorsPerRead, end_ + 1 - nextRead_);
        ScsiRequest& r = ring_.requests[static_cast<std::size_t>(current)];
        buildRead(current, nextRead_, count, false, kBurstWaitMs);
        active_[static_cast<std::size_t>(current)] = true;
        transport_.send(r);
        if (havePrevious) {
            const int previous = 1 - current;
            const int q = std::min(kSectorsPerRead, end_ + 1 - nextDelivered_);
            if (!deliver(ring_.buffer(previous), q)) {
                forgetPending();
                discardFile();
                return result_;
            }
            progress(ProgressValue::burst());
        }
        for (int sends = 1;; ++sends) {
            const std::int64_t before = clock.nowMs();
            transport_.awaitEvent(r, kBurstWaitMs);
            const std::int64_t waited = clock.nowMs() - before;
            // Two waits of 0 ms in a row peg the indicator at 10; otherwise it is 9 minus the wait
            // in tens of milliseconds, at least 0. Example: a 35 ms wait gives 6.
            if (waited == 0 && previousNoWait) {
                bufferIndicator_ = 10;
                ++slowEvents_;
            } else {
                bufferIndicator_ =
                    std::max(bufferIndicator_, std::max<int>(0, 9 - static_cast<int>(waited / 10)));
            }
            previousNoWait = waited == 0;
            if (readGood(current, count)) {
                break;
            }
            // A read that timed out is abandoned and sent again like any failed one.
            if (r.status == scsi_status::kPending) {
                pass.abandon(r);
            }
            // A failed read near the readable end stops the retries; finishFile reads this block
            // sector by sector.
            if (nearReadableEnd()) {
                endReached_ = true;
                break;
            }
            // After kUnbufferedSends sends of the same read the rip stops with kRetriesExhausted.
            if (sends >= kUnbufferedSends) {
                const std::uint8_t status = failedStatus(current);
                transport_.reportAspiError(
                    status == scsi_status::kPending ? record_result::kCommandIncomplete : status);
                forgetPending();
                discardFile();
                return record_result::kRetriesExhausted;
            }
            buildRead(current, nextRead_, count, false, kBurstWaitMs);
            transport_.send(r);
        }
        if (!endReached_) {
            settleC2(current);
        }
        active_[static_cast<std::size_t>(current)] = false;
        pump();
        if (abortSeen()) {
            forgetPending();
            discardFile();
            return flags().all ? record_result::kAbortedAll : record_result::kAbortedTrack;
        }
        havePrevious = true;
        current = 1 - current;
        nextRead_ += kSectorsPerRead;
        if (endReached_) {
            // The failed read near the end of the audio area: the previous block is
            // delivered, this one's sectors are read again one by one.
            havePrevious = false;
            break;
        }
    }
    // The last block read is still in its slot and is delivered after the loop.
    if (havePrevious) {
        const int q = std::min(kSectorsPerRead, end_ + 1 - nextDelivered_);
        if (!deliver(ring_.buffer(1 - current), q)) {
            discardFile();
            return result_;
        }
        progress(ProgressValue::burst());
    }
    return finishFile();
}

// Each read overlaps the previous one by `o` sectors on both sides of the sector that
// follows the delivered audio; finding that sector again in the new read gives the
// displacement of the drive.
int SynchronisedExtraction::fixedOverlapCopy(int o) {
    if (const int r = begin(kRing); r != record_result::kDone) {
        return r;
    }
    overlap_ = o;
    // Each read moves on by its length less the o sectors on each side and the reference sector.
    // Example: with o = 2 the step is kSectorsPerRead - 5.
    const int step = kSectorsPerRead - 1 - 2 * o;
    // Byte position in each buffer where the sector after the delivered audio lies when the drive
    // has not drifted.
    const std::size_t base = static_cast<std::size_t>(o) * kSector;
    PassThrough& pass = transport_.passThrough();
    std::int32_t issue = start_;
    bool moreToIssue = true;
    bool first = true;
    int i = 0;
    // As in the buffered burst, the collector starts kFixedSlots passes behind, so several reads
    // are in flight before the first is taken back.
    int j = -kFixedSlots;
    while (true) {
        if (moreToIssue) {
            const std::int32_t count =
                clampCount(issue, std::min<std::int32_t>(kSectorsPerRead, end_ + 1 - issue + o));
            std::uint8_t* buffer = ring_.buffer(i);
            // Whatever lies past the end of the audio area reads as silence.
            std::memset(buffer + static_cast<std::size_t>(count) * kSector, 0,
                        AspiReadRing::kBufferBytes - static_cast<std::size_t>(count) * kSector);
            buildRead(i, issue, count, true, kFixedPollMs);
            active_[static_cast<std::size_t>(i)] = true;
            transport_.send(ring_.requests[static_cast<std::size_t>(i)]);
            nextRead_ = issue;
            issue += step;
            // Issuing stops once a read's base would lie past end_.
            moreToIssue = issue + o <= end_;
            i = (i + 1) % kFixedSlots;
        }
        pump();
        if (abortSeen()) {
            return abortResult(4000);
        }
        j = j == kFixedSlots - 1 ? 0 : j + 1;
        if (j < 0) {
            continue;
        }
        if (!active_[static_cast<std::size_t>(j)]) {
            // An inactive slot with nothing left to issue means every read has been collected.
            if (!moreToIssue) {
                break;  // nothing left in flight
            }
            continue;
        }
        ScsiRequest& r = ring_.requests[static_cast<std::size_t>(j)];
        const AspiTransport::WaitResult wait = transport_.awaitPolled(r, kFixedPollMs);
        if (wait == AspiTransport::WaitResult::Aborted || abortSeen()) {
            return abortResult(4000);
        }
        if (r.status == scsi_status::kPending) {
            pass.abandon(r);
        }
        active_[static_cast<std::size_t>(j)] = false;
        if (!readGood(j, counts_[static_cast<std::size_t>(j)])) {
            // A failed read near the readable end closes the copy; finishFile reads the rest
            // sector by sector.
            if (nearReadableEnd()) {
                endReached_ = true;
                return finishFile();
            }
            const std::uint8_t status = failedStatus(j);
            transport_.reportAspiError(status);
            forgetPending();
            discardFile();
            return status == scsi_status::kPending ? record_result::kCommandIncomplete : status;
        }
        settleC2(j);
        std::uint8_t* buffer = ring_.buffer(j);
        if (first) {
            first = false;
            // The first read has no reference: its first o sectors and the next `step` are
            // delivered as they are. The sector after them becomes the reference the next read
            // should hold at `base`.
            const int lead = std::min(o, end_ + 1 - nextDelivered_);
            if (!deliver(buffer, lead)) {
                forgetPending();
                discardFile();
                return result_;
            }
            const int window = std::max(0, std::min(step, end_ + 1 - nextDelivered_));
            std::memcpy(reference_.data(),
                        buffer + base + static_cast<std::size_t>(window) * kSector, kSector);
            if (!deliver(buffer + base, window)) {
                forgetPending();
                discardFile();
                return result_;
            }
            synchOffset_ = 0;
            progress(ProgressValue::matched(0));
        } else {
            bool found = false;
            int offset = 0;
            // The search steps one stereo frame of 16-bit samples (4 bytes) at a time, forward and
            // backward in turn, up to o sectors each side, so the nearest match wins. Example: a
            // match 8 bytes before base gives offset -8.
            for (std::size_t d = 0; d <= base && !found; d += 4) {
                if (std::memcmp(buffer + base + d, reference_.data(), kSector) == 0) {
                    offset = static_cast<int>(d);
                    found = true;
                } else if (std::memcmp(buffer + base - d, reference_.data(), kSector) == 0) {
                    offset = -static_cast<int>(d);
                    found = true;
                }
            }
            if (!found) {
                ++lostSynch_;
                offset = 0;
                // Without continueAfterLostSynch a lost match ends the rip; with it the block is
                // delivered unshifted and counted in lostSynch_.
                if (!settings_.continueAfterLostSynch) {
                    synchOffset_ = -1;
                    return lostSynch(4000);
                }
            }
            synchOffset_ = found ? offset : -1;
            const int window = std::min(step, end_ + 1 - nextDelivered_);
            std::uint8_t* from = buffer + static_cast<std::ptrdiff_t>(base) + offset;
            // The sector after the delivered window becomes the reference for the next read.
            std::memcpy(reference_.data(), from + static_cast<std::size_t>(window) * kSector,
                        kSector);
            if (!deliver(from, window)) {
                forgetPending();
                discardFile();
                return result_;
            }
            progress(found ? ProgressValue::matched(offset) : ProgressValue::lost());
        }
        // Once end_ is passed, the reads still in flight are dropped.
        if (nextDelivered_ > end_) {
            forgetPending();
            return finishFile();
        }
    }
    forgetPending();
    return finishFile();
}

// One read at a time, starting `overlap` sectors before the next sector wanted; the last
// delivered sector is looked for in the new read. The overlap widens after failed
// matches and narrows again after a run of good ones.
int SynchronisedExtraction::adaptiveCopy() {
    if (const int r = begin(kRing); r != record_result::kDone) {
        return r;
    }
    // The overlap starts at 2 sectors and changes with the matches below.
    overlap_ = 2;
    PassThrough& pass = transport_.passThrough();
    ScsiRequest& r = ring_.requests[0];
    std::uint8_t* buffer = ring_.buffer(0);
    bool first = true;
    int failures = 0;
    int matches = 0;
    int shrinks = 0;
    while (nextRead_ <= end_) {
        // Later reads start overlap_ sectors before the next wanted sector, so the last delivered
        // sector lies inside them.
        const std::int32_t readStart = first ? nextRead_ : nextRead_ - overlap_;
        const std::int32_t count = clampCount(
            readStart, std::min<std::int32_t>(kSectorsPerRead, end_ + 1 - readStart + overlap_));
        const std::size_t expected = readBytes(count);
        // Cleared so that sectors past a clamped count read as silence and the marker check sees
        // only this read.
        std::memset(buffer, 0, AspiReadRing::kBufferBytes);
        buildRead(0, readStart, count, true, kAdaptivePollMs);
        // A transfer shorter than asked for leaves the marker in place.
        std::memcpy(buffer + expected - kMarkerLength, kMarker, kMarkerLength);
        active_[0] = true;
        transport_.send(r);
        const AspiTransport::WaitResult wait = transport_.awaitPolled(r, kAdaptivePollMs);
        if (wait == AspiTransport::WaitResult::Aborted) {
            return abortResult(1500);
        }
        if (r.status == scsi_status::kPending) {
            pass.abandon(r);
        }
        active_[0] = false;
        const bool markerLeft =
            std::memcmp(buffer + expected - kMarkerLength, kMarker, kMarkerLength) == 0;
        // A short transfer counts as a failed read even when the status says done.
        if (!readGood(0, count) || markerLeft) {
            if (nearReadableEnd()) {
                endReached_ = true;
                return finishFile();
            }
            const std::uint8_t status = failedStatus(0);
            transport_.reportAspiError(status);
            discardFile();
            return status == scsi_status::kPending ? record_result::kCommandIncomplete : status;
        }
        settleC2(0);
        pump();
        if (abortSeen()) {
            return abortResult(1500);
        }

        int offset = 0;
        bool lost = false;
        if (first) {
            first = false;
            // The first read delivers its first overlap_ sectors here and the rest of its window
            // below with offset 0; the last delivered sector becomes the reference.
            if (!deliver(buffer, std::min(overlap_, end_ + 1 - nextDelivered_))) {
                discardFile();
                return result_;
            }
            nextRead_ += overlap_;
            synchOffset_ = 0;
            progress(ProgressValue::matched(0));
            if (nextRead_ > end_) {
                break;
            }
        } else {
            const std::int64_t sector = kSector;
            // Without drift the reference, the last delivered sector, lies at sector overlap_ - 1
            // of the new read.
            const std::int64_t at = std::int64_t{overlap_ - 1} * sector;
            const std::int64_t limit = 25 * sector;
            bool found = false;
            for (std::int64_t d = 0; d <= std::int64_t{overlap_} * sector && !found; d += 4) {
                // Forward matches are tried only while they start within the first 25 sectors of
                // the buffer, backward ones only while they stay inside it.
                if (at + d < limit &&
                    std::memcmp(buffer + at + d, reference_.data(), kSector) == 0) {
                    offset = static_cast<int>(d);
                    found = true;
                } else if (at - d >= 0 &&
                           std::memcmp(buffer + at - d, reference_.data(), kSector) == 0) {
                    offset = -static_cast<int>(d);
                    found = true;
                }
            }
            // A match so far ahead that nothing new would follow it cannot move the copy on.
            if (found &&
                kSectorsPerRead - overlap_ -
                        (offset + static_cast<int>(kSector) - 1) / static_cast<int>(kSector) <
                    1) {
                found = false;
            }
            if (!found) {
                ++failures;
                matches = 0;
                // The first five failures read the same spot again, wider after the first, third
                // and fifth, up to kAdaptiveMaxOverlap.
                if (failures < kAdaptiveFailuresLost) {
                    if ((failures == 1 || failures == 3 || failures == 5) &&
                        overlap_ < kAdaptiveMaxOverlap) {
                        ++overlap_;
                    }
                    continue;
                }
                // The sixth failure in a row is lost synch: the block is delivered unshifted, or
                // the rip stops.
                offset = 0;
                lost = true;
                ++lostSynch_;
                if (!settings_.continueAfterLostSynch) {
                    synchOffset_ = -1;
                    return lostSynch(0);
                }
            }
        }
        failures = 0;
        // Rounded up: any positive offset below one sector gives 1, and a negative one gives 0.
        const int ahead = (offset + static_cast<int>(kSector) - 1) / static_cast<int>(kSector);
        const int window = std::min(kSectorsPerRead - overlap_ - ahead, end_ + 1 - nextRead_);
        // The window starts one sector after where the reference was found, moved by offset.
        std::uint8_t* from =
            buffer + static_cast<std::ptrdiff_t>(overlap_) * static_cast<std::ptrdiff_t>(kSector) +
            offset;
        std::memcpy(reference_.data(), from + static_cast<std::size_t>(window - 1) * kSector,
                    kSector);
        if (!deliver(from, window)) {
            discardFile();
            return result_;
        }
        synchOffset_ = lost ? -1 : offset;
        progress(lost ? ProgressValue::lost() : ProgressValue::matched(offset));
        if (!lost) {
            ++matches;
            // Two good matches in a row shrink an overlap above 3. At 3 it takes three good
            // matches, and only kAdaptiveMaxShrinks such shrinks happen; this code never takes the
            // overlap below 2.
            if (matches > 1 && overlap_ > 3) {
                --overlap_;
                matches = 0;
            } else if (matches > 2 && overlap_ > 2 && shrinks < kAdaptiveMaxShrinks) {
                --overlap_;
                matches = 0;
                ++shrinks;
            }
        }
        // The next read's wanted sector follows the delivered window.
        nextRead_ += window;
    }
    return finishFile();
}

}  // namespace ps
