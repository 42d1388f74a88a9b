/*
 * Records line-in audio into takes: each sound-card buffer reaches bufferFilled, which stores it
 * in a ring of fixed-size slots, and while a take runs a Writer thread hands the slots on to a
 * temporary wave file or straight to an encoder. The ring is shared through two absolute counters:
 * written_, advanced only by the buffer handler after a slot is filled, and the writer's read,
 * advanced only by the writer after a slot is handed on; a slot's index is the counter modulo the
 * ring size. startTrack opens a take and starts the writer, endTrack and finishWriter stop it, and
 * the take is then named, moved into place and reported through trackStored. The mode decides when
 * takes start and end: by the user, by a schedule with fades, or by a sound detector that splits
 * tracks.
 */
#include "linein/line_in_recorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "audio/file_tools.h"
#include "audio/track_tag.h"
#include "i18n/safe_format.h"
#include "i18n/text_table.h"
#include "linein/take_recovery.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {

namespace {

// 23 buffers of 5880 frames; at 176400 bytes a second and four bytes a frame a buffer is 2/15 s,
// so a scheduled fade lasts about 3.07 seconds.
constexpr int kFadeBuffers = 23;
constexpr double kFadeFrames = kFadeBuffers * 5880.0;  // 135240
// Ten seconds of sound between two updates of the header on the disk.
constexpr int kHeaderRefreshBuffers = 75;
// Room behind a track's name for the number of a taken name and the extension.
constexpr std::size_t kNumberedSuffixBytes = sizeof(" (999).wav") - 1;
constexpr std::size_t kMaxComponentBytes = 255;

// "AC/DC: Live" becomes "AC-DC- Live"; an empty name, "." or ".." becomes "-" so it cannot name
// the directory itself or its parent.
std::string safeName(std::string name) {
    for (char& c : name) {
        if (std::strchr("\"*/:<>?\\|", c) != nullptr || static_cast<unsigned char>(c) < 32) {
            c = '-';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "-";
    }
    return name;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // Without a directory the name stays relative to the working directory.
    if (directory.empty()) {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

RecordMode recordModeFromSetting(const std::string& text) {
    // Any other text, including an empty one, gives Manual.
    if (text == "AUTO SPLIT TRACKS") {
        return RecordMode::AutoSplit;
    }
    if (text == "TIME SCHEDULED") {
        return RecordMode::Scheduled;
    }
    return RecordMode::Manual;
}

// The thread that carries the ring to the disk. It only touches slots strictly before the
// handler's write position, less one while the handler may still change the last.
struct LineInRecorder::Writer {
    WaveWriter wave;
    RecordingEncoder* encoder = nullptr;  // encoding directly: no wave file
    // Counts only what the encoder or file accepted; it gives the length of an encoded take.
    std::int64_t bytes = 0;               // sound handed on
    std::thread thread;
    // An absolute buffer count, not a slot index: the next buffer to hand on.
    std::atomic<std::int64_t> read{0};
    std::atomic<bool> stop{false};
    // Set before stop so the thread skips its final flush.
    std::atomic<bool> discard{false};
    std::atomic<bool> failed{false};
    std::atomic<int> error{0};  // errno of the first failure
    int sinceHeader = 0;

    // After a failure nothing more is written: the take ends with what reached the disk,
    // without a gap in the middle.
    void fail() {
        // Only the first failure is recorded; errno is cleared before each write so a stale value
        // is not taken, and a failure that left errno at 0 reports EIO.
        if (!failed.load(std::memory_order_relaxed)) {
            error = errno != 0 ? errno : EIO;
            failed.store(true, std::memory_order_release);
        }
    }

    void writeUpTo(LineInRecorder& owner, std::int64_t limit) {
        std::int64_t at = read.load(std::memory_order_relaxed);
        const auto slots = static_cast<std::int64_t>(owner.ring_.size());
        while (at < limit) {
            const Slot& slot = owner.ring_[static_cast<std::size_t>(at % slots)];
            // After a failure slots are still consumed and read still advances, so the handler's
            // ring does not fill and drop buffers while the take is being ended.
            if (!failed.load(std::memory_order_relaxed)) {
                errno = 0;
                const bool put =
                    encoder != nullptr
                        ? encoder->chunk(slot.data.data(), static_cast<std::size_t>(slot.size))
                        : wave.writeAudio(slot.data.data(), static_cast<std::size_t>(slot.size));
                if (put) {
                    bytes += slot.size;
                } else {
                    fail();
                }
            }
            // The release store tells the handler this slot may be reused; its acquire loads in
            // ringHasRoom and bufferFilled pair with it.
            read.store(++at, std::memory_order_release);
            // Wave files only: every 75 buffers, ten seconds of sound, the header and file are
            // brought up to date on disk.
            if (encoder == nullptr && !failed && ++sinceHeader >= kHeaderRefreshBuffers) {
                sinceHeader = 0;
                refreshHeader(owner);
            }
        }
    }

    // The sizes so far into the header, and the file onto the disk: a crash from here
    // on loses at most the sound written since.
    void refreshHeader(LineInRecorder& owner) {
        // writeHeader rewrites the start of the file; the seek back to the end is needed so the
        // next writeAudio appends instead of overwriting audio.
        wave.header = WaveHeader::ForDataLength(wave.dataLength);
        errno = 0;
        const bool ok = wave.writeHeader() && std::fseek(wave.file(), 0, SEEK_END) == 0 &&
                        owner.fileSystem_.syncFile(wave.file());
        if (!ok) {
            fail();
        }
    }

    void run(LineInRecorder& owner) {
        // The acquire load pairs with finishWriter's release store of stop.
        while (!stop.load(std::memory_order_acquire)) {
            // The last buffer stays back: a fade or a cut may still change it.
            writeUpTo(owner, owner.written_.load(std::memory_order_acquire) - 1);
            // Ten wake-ups a buffer are plenty: the ring holds over eight seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After stop the last buffer is written too, since endTrack has finished any fade of it
        // before calling finishWriter; a discarded take writes nothing more.
        if (!discard) {
            writeUpTo(owner, owner.written_.load(std::memory_order_acquire));
        }
    }
};

LineInRecorder::LineInRecorder(Settings& settings, FileSystem& fileSystem, const TextTable& texts,
                               int ringSlots)
    : settings_(settings), fileSystem_(fileSystem), texts_(texts) {
    // At least 8 slots whatever the caller asks; every slot gets its full size once here, so store
    // only copies into it.
    ring_.resize(static_cast<std::size_t>(std::max(ringSlots, 8)));
    for (Slot& slot : ring_) {
        slot.data.resize(kBufferBytes);
    }
    destinationDirectory = settings.DestinationDirectory;
    mode = recordModeFromSetting(settings.LineInRecordMode);
    detector_.setSensitivity(settings.SplitTrackSensitivity);
    detector_.setAtLeast35Seconds(settings.TracksAreAtLeast35Seconds);
    autoStop = settings.AutoStopAfter;
    autoStopMinutes = settings.AutoStopSeconds;
    detector_.reset();
}

LineInRecorder::~LineInRecorder() {
    close();
}

std::string LineInRecorder::text(const char* key) const {
    return std::string(texts_.text(key));
}

void LineInRecorder::status(const std::string& text) {
    if (onStatus) {
        onStatus(text);
    }
}

std::int16_t* LineInRecorder::slotSamples(std::int64_t index) {
    // `index` is an absolute buffer count, taken modulo the ring size.
    return reinterpret_cast<std::int16_t*>(
        ring_[static_cast<std::size_t>(index % static_cast<std::int64_t>(ring_.size()))]
            .data.data());
}

void LineInRecorder::store(const std::uint8_t* data, int size) {
    // The bytes are copied before the release store of written_, so the writer never sees a count
    // covering an unfilled slot. `size` must not exceed kBufferBytes; bufferFilled clamps it.
    const std::int64_t at = written_.load(std::memory_order_relaxed);
    Slot& slot = ring_[static_cast<std::size_t>(at % static_cast<std::int64_t>(ring_.size()))];
    std::memcpy(slot.data.data(), data, static_cast<std::size_t>(size));
    slot.size = size;
    written_.store(at + 1, std::memory_order_release);
}

std::string LineInRecorder::trackName() const {
    const int row = names.nextTrack;
    // Otherwise the translated word and the row number, such as "Track 5", for an unnamed row or a
    // row above 17.
    if (row >= 1 && row <= kNamedTracks && !names.names[static_cast<std::size_t>(row)].empty()) {
        return names.names[static_cast<std::size_t>(row)];
    }
    const FormatArg args[] = {std::string(texts_.text("TrackTextLineIn")), row};
    return formatChecked("%s %d", args);
}

void LineInRecorder::record(bool byUser) {
    // Pulled into 1..100 at every start, whatever the setting held.
    autoStopMinutes = std::clamp(autoStopMinutes, 1, 100);
    if (byUser) {
        detector_.reset();
        if (mode == RecordMode::AutoSplit) {
            // What was heard before Record is no pre-roll.
            for (Slot& slot : ring_) {
                std::fill(slot.data.begin(), slot.data.end(), std::uint8_t{0});
            }
        }
    }
    // Armed means the next buffer (in auto-split, the next sound) starts a take instead of only
    // feeding the meter and the ring.
    armed_ = true;
    if (mode == RecordMode::AutoSplit) {
        status(std::string(texts_.text("WaitingLineIn", 2)));
    }
}

std::vector<std::string> LineInRecorder::recoverLeftovers() {
    const std::vector<std::string> kept = RecoverLeftoverTakes(
        fileSystem_, destinationDirectory.empty() ? "." : destinationDirectory);
    recovered_.insert(recovered_.end(), kept.begin(), kept.end());
    // onRecovered is preferred, onNotice the fallback; nothing is told when no take was recovered.
    const auto& tell = onRecovered ? onRecovered : onNotice;
    if (!kept.empty() && tell) {
        std::string list;
        for (const std::string& path : kept) {
            list += (list.empty() ? "" : "\n") + path;
        }
        const FormatArg args[] = {list};
        tell(
            formatChecked(text(kept.size() == 1 ? "RecoveredOneLineIn" : "RecoveredLineIn"), args));
    }
    return kept;
}

std::string LineInRecorder::takeDirectory() const {
    std::string directory = destinationDirectory;
    // The same directory storeWave builds, but nothing is created, so the scan looks where the
    // next take would go.
    for (const auto& [use, part] : {std::pair{settings_.ArtistAsDirectory, names.artist},
                                    {settings_.AlbumAsDirectory, names.album}}) {
        if (use && !part.empty()) {
            directory =
                joinPath(directory, fitFileNameComponent(safeName(part), "", kMaxComponentBytes));
        }
    }
    return directory.empty() ? std::string(".") : directory;
}

void LineInRecorder::continueTrackNumbers() {
    // "Track 12.wav", "Track 12 (2).wav", "Track 12.mp3": the word, a space, the number.
    const std::string word = std::string(texts_.text("TrackTextLineIn")) + " ";
    int highest = 0;
    std::error_code error;
    // With the error_code overload an unreadable or missing directory ends the loop at once and
    // nextTrack stays.
    for (const auto& entry : std::filesystem::directory_iterator(takeDirectory(), error)) {
        const std::string name = entry.path().stem().string();
        if (name.rfind(word, 0) != 0) {
            continue;
        }
        std::size_t at = word.size();
        int number = 0;
        // Digits are read until a non-digit; once the number reaches 100000 no more are added,
        // which keeps it within int.
        while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) &&
               number < 100000) {
            number = number * 10 + (name[at++] - '0');
        }
        const bool numbered =
            at > word.size() && (at == name.size() || name.compare(at, 2, " (") == 0);
        if (numbered && entry.is_regular_file(error)) {
            highest = std::max(highest, number);
        }
    }
    // Numbering only moves forward: if every number found lies below nextTrack, nothing changes.
    if (highest < names.nextTrack) {
        return;
    }
    // Files "Track 1" to "Track 4" with nextTrack 1 and rows 1..4 unnamed move nextTrack to 5; a
    // name in any of those rows keeps nextTrack, so a named row is not skipped.
    for (int row = std::max(names.nextTrack, 1); row <= std::min(highest, kNamedTracks); ++row) {
        if (!names.names[static_cast<std::size_t>(row)].empty()) {
            return;
        }
    }
    names.nextTrack = highest + 1;
}

void LineInRecorder::startTrack(int preRoll, bool continuation) {
    if (!continuation) {
        // A continuation is a file-size split of a running take, so leftover recovery is skipped
        // and below its peak and fade state are kept.
        recoverLeftovers();
    }
    const std::int64_t written = written_.load(std::memory_order_relaxed);
    // Pre-roll is limited to buffers already stored and to two slots fewer than the ring: written
    // 1 with a request of 2 gives 1.
    preRoll = static_cast<int>(
        std::min<std::int64_t>({preRoll, written, static_cast<std::int64_t>(ring_.size()) - 2}));
    if (preRoll > 0 && mode != RecordMode::Scheduled) {
        // The oldest pre-roll buffer fades in.
        std::int16_t* s = slotSamples(written - preRoll);
        // Gain 2i / kBufferBytes is i over the buffer's sample count, a linear ramp from 0 to
        // almost full; scheduled takes skip it as they fade in over kFadeBuffers.
        for (int i = 0; i < kBufferBytes / 2; ++i) {
            s[i] = static_cast<std::int16_t>(s[i] * (2 * i) / kBufferBytes);
        }
    }
    // The detector's pre-roll returns to 2 for the next start.
    detector_.preRoll = 2;
    trackStartBuffer_ = written - preRoll;
    trackBuffers_ = 0;
    speedProblems_ = 0;
    if (!continuation) {
        takePeak_ = 0;
        // fadeIn_ equal to kFadeBuffers means no fade-in is pending; 0 starts one.
        fadeIn_ = mode == RecordMode::Scheduled ? 0 : kFadeBuffers;
    }
    auto writer = std::make_unique<Writer>();
    writer->encoder = directEncoder;
    writer->wave.deleteThrough(&fileSystem_);
    if (directEncoder != nullptr) {
        if (!directEncoder->start(trackName(), names.artist, names.album)) {
            armed_ = false;
            if (onMessage) {
                onMessage("NoCodecMP3");
            }
            return;
        }
    } else if (!writer->wave.createUnique(fileSystem_,
                                          destinationDirectory.empty() ? "." : destinationDirectory,
                                          kTakeFilePrefix, kTakeFileSuffix) ||
               !writer->wave.writeHeader()) {
        writer->wave.discard();
        armed_ = false;
        if (onMessage) {
            onMessage("OpenFailLineIn");
        }
        return;
    }
    // The writer starts at the oldest pre-roll buffer, so the pre-roll opens the file.
    writer->read = trackStartBuffer_;
    writer_ = std::move(writer);
    // The thread starts only after writer_ holds the writer, because the lambda reaches it through
    // writer_.
    writer_->thread = std::thread([this] { writer_->run(*this); });
    recording_ = true;
    const FormatArg args[] = {trackName()};
    status(mode == RecordMode::Scheduled && !scheduledStatus_.empty()
               ? scheduledStatus_
               : formatChecked(text("RecordingLineIn"), args));
}

bool LineInRecorder::ringHasRoom() const {
    if (!writer_) {
        return true;
    }
    // There is room while fewer than size - 1 buffers wait for the writer.
    return written_.load(std::memory_order_relaxed) -
               writer_->read.load(std::memory_order_acquire) <
           static_cast<std::int64_t>(ring_.size()) - 1;
}

bool LineInRecorder::bufferFilled(std::uint8_t* data, int size) {
    // Returns false only once close() has begun; every other buffer is taken, stored or counted as
    // dropped.
    if (closing_) {
        return false;
    }
    size = std::clamp(size, 0, kBufferBytes);
    ++buffersSeen_;
    auto* samples = reinterpret_cast<std::int16_t*>(data);
    const int frames = size / 4;
    if (onLevels) {
        int left = 0;
        int right = 0;
        for (int f = 0; f < frames; ++f) {
            left = std::max(left, std::abs(static_cast<int>(samples[2 * f])));
            right = std::max(right, std::abs(static_cast<int>(samples[2 * f + 1])));
        }
        // Peaks scale to 0..10000 per channel: 16384 reports 5000, -32768 reports 10000.
        onLevels(left * 10000 / 32768, right * 10000 / 32768);
    }
    if (!armed_) {
        // Unarmed buffers are still stored so a later take can use them as pre-roll.
        store(data, size);
        return true;
    }
    if (recording_ && writer_->failed.load(std::memory_order_acquire)) {
        // The disk took no more: the take ends with what reached it.
        endTrack(true, false);
        // endTrack has disarmed the recorder, so no new take starts until it is armed again.
        status(text("WaitingLineIn"));
        store(data, size);
        return true;
    }
    // Only a full buffer goes to the sound detector, both for starting and for splitting.
    bool full = size == kBufferBytes;
    if (!recording_) {
        if (mode == RecordMode::AutoSplit) {
            if (!full || !detector_.soundStarts(samples)) {
                store(data, size);
                return true;
            }
            startTrack(detector_.preRoll);
        } else {
            // Manual takes start with two buffers of pre-roll, scheduled ones with none.
            startTrack(mode == RecordMode::Scheduled ? 0 : 2);
        }
        // The start failed (no file or no encoder): this buffer is not stored and the recorder
        // stays disarmed.
        if (!recording_) {
            return true;
        }
    }
    // Scheduled recordings fade in and out.
    if (mode == RecordMode::Scheduled && (fadeIn_ < kFadeBuffers || endFade_ > 0)) {
        for (int f = 0; f < frames; ++f) {
            // The fade-in runs first and a fade-out requested meanwhile waits. Gain is quadratic:
            // at fadeIn_ 11 and f 2940, l = 67620, half of 135240, so gain 0.25; the fade-out
            // counts l down to 0 on the last frame of its last buffer.
            const double l =
                fadeIn_ < kFadeBuffers ? fadeIn_ * 5880.0 + f : endFade_ * 5880.0 - 1 - f;
            const double gain = (l / kFadeFrames) * (l / kFadeFrames);
            samples[2 * f] = static_cast<std::int16_t>(samples[2 * f] * gain);
            samples[2 * f + 1] = static_cast<std::int16_t>(samples[2 * f + 1] * gain);
        }
        if (fadeIn_ < kFadeBuffers) {
            ++fadeIn_;
        } else if (--endFade_ == 0) {
            // -1 marks the fade-out done, so endScheduled cannot start another.
            endFade_ = -1;
        }
    }
    SplitAction action = SplitAction::Keep;
    if (mode == RecordMode::AutoSplit && full) {
        const std::int64_t written = written_.load(std::memory_order_relaxed);
        std::int16_t* previous = written > trackStartBuffer_ ? slotSamples(written - 1) : nullptr;
        // The take's length in milliseconds plus 300: 450 buffers give 60300. The previous buffer
        // is passed only when it belongs to this take.
        action = detector_.analyse(samples, previous, trackBuffers_ * 2000 / 15 + 300);
    }
    if (action == SplitAction::CutBefore) {
        // The current buffer opens the new take; it is stored below, after the restart.
        endTrack(true);
        armed_ = true;
        startTrack(detector_.preRoll);
    }
    const std::int64_t inTake = written_.load(std::memory_order_relaxed) - trackStartBuffer_;
    // With pre-roll 0 the current buffer becomes the first of the next file, and the continuation
    // keeps the peak and fade state.
    if (recording_ && inTake > 0 &&
        static_cast<std::uint64_t>(inTake + 1) * kBufferBytes > fileLimitBytes) {
        // One more buffer would pass what the file's header can describe: the take goes
        // on in the next file, without a fade.
        endTrack(true, false);
        armed_ = true;
        startTrack(0, true);
    }
    const std::int64_t readAt = writer_ ? writer_->read.load(std::memory_order_acquire) : 0;
    // Checked after any restart, so readAt belongs to the current writer. A dropped buffer gets no
    // slot and is missing from the file, though it still counts toward the peak and trackBuffers_.
    if (written_.load(std::memory_order_relaxed) - readAt >=
        static_cast<std::int64_t>(ring_.size()) - 1) {
        // The disk is behind by the whole ring: this buffer is lost.
        countDropped(1);
    } else {
        store(data, size);
    }
    for (int i = 0; i < frames * 2; ++i) {
        takePeak_ = std::max(takePeak_, std::abs(static_cast<int>(samples[i])));
    }
    ++trackBuffers_;
    if (action == SplitAction::CutAfter) {
        // CutAfter: this buffer, already stored, is the take's last.
        endTrack(true);
        armed_ = true;  // waits for the next piece
        status(std::string(texts_.text("WaitingLineIn", 2)));
        return true;
    }
    // With autoStopMinutes 3 the limit is 179900 ms, reached after the 1347th buffer (1347 × 2000
    // / 15 + 300 = 179900).
    if (mode == RecordMode::Manual && autoStop &&
        trackBuffers_ * 2000 / 15 + 300 >=
            std::clamp(autoStopMinutes * 60000, 60000, 6000000) - 100) {
        stop();
    }
    return true;
}

void LineInRecorder::countDropped(int buffers) {
    // speedProblems_ is per take and reset by startTrack; totalDropped_ spans all takes.
    speedProblems_ += buffers;
    totalDropped_ += buffers;
    if (onSpeedProblems) {
        onSpeedProblems(speedProblems_);
    } else {
        const FormatArg args[] = {speedProblems_};
        status(formatChecked(text("SpeedProbLineIn"), args));
    }
}

void LineInRecorder::noteCardOverruns(int total) {
    // The first report (cardOverruns_ below 0) only sets the baseline; afterwards going from 5 to
    // 8 counts 3.
    const int grown = cardOverruns_ < 0 ? 0 : total - cardOverruns_;
    cardOverruns_ = total;
    // Overruns while only the meter runs lose nothing that was to be kept.
    if (recording_ && grown > 0) {
        countDropped(grown);
    }
}

void LineInRecorder::endTrack(bool keep, bool fadeOut) {
    if (!recording_) {
        armed_ = false;
        return;
    }
    // The writer holds back the last buffer until stop, so it can still be changed here, and this
    // must run before finishWriter. The gain n / kBufferFrames reaches 0 on the last frame;
    // auto-split takes are not faded.
    if (keep && fadeOut && mode != RecordMode::AutoSplit && written_ > trackStartBuffer_) {
        // The last buffer fades out.
        std::int16_t* s = slotSamples(written_ - 1);
        for (int f = 0; f < kBufferFrames; ++f) {
            const int n = kBufferFrames - 1 - f;
            s[2 * f] = static_cast<std::int16_t>(s[2 * f] * n / kBufferFrames);
            s[2 * f + 1] = static_cast<std::int16_t>(s[2 * f + 1] * n / kBufferFrames);
        }
    }
    armed_ = false;
    recording_ = false;
    finishWriter(keep);
}

void LineInRecorder::finishWriter(bool keep) {
    if (!writer_) {
        return;
    }
    // discard is set before stop so the thread sees it when it leaves its loop.
    writer_->discard = !keep;
    writer_->stop.store(true, std::memory_order_release);
    // After the join the writer has handed on everything it will, so the file can be finished
    // here.
    writer_->thread.join();
    std::unique_ptr<Writer> writer = std::move(writer_);
    if (!keep) {
        if (writer->encoder != nullptr) {
            writer->encoder->cancel();
        } else {
            writer->wave.discard();
        }
        return;
    }
    if (writer->encoder != nullptr) {
        finishEncoded(*writer);
        return;
    }
    RecordedTrack track;
    track.name = trackName();
    // Buffer count × 2/15 s: buffer 450 starts at 60 s; the length is data bytes at 176400 a
    // second.
    track.startSeconds = static_cast<double>(trackStartBuffer_) * 2.0 / 15.0;
    track.lengthSeconds = writer->wave.dataLength / 176400.0;
    track.droppedBuffers = speedProblems_;
    // The final header carries the full data length and is synced before the file gets its name.
    writer->wave.header = WaveHeader::ForDataLength(writer->wave.dataLength);
    errno = 0;
    if (writer->failed || !writer->wave.writeHeader() ||
        !fileSystem_.syncFile(writer->wave.file())) {
        writer->fail();
        keepFailedTake(*writer, track);
        // Repair failed: keepFailedTake has given its message and no row is reported.
        if (!writer->wave.isOpen()) {
            return;
        }
    }
    storeWave(*writer, track);
    // The file stays open, and so locked, until it has its name: no rescue by another
    // program takes it meanwhile. Its data is on the disk already.
    writer->wave.close();
    // Reported only after the file is closed under its final name or its temporary one.
    trackStored(track);
}

// A write failed: the header is fixed to the whole frames that reached the disk, and the
// take is kept with them.
void LineInRecorder::keepFailedTake(Writer& writer, RecordedTrack& track) {
    track.cutShort = true;
    // The errno kept by fail(), or EIO.
    track.problem = std::strerror(writer.error.load() != 0 ? writer.error.load() : EIO);
    const std::string temp = writer.wave.path();
    writer.wave.close();
    std::FILE* file = fileSystem_.openUnlocked(temp);
    // RepairWaveFile returns the data bytes it kept, negative on failure.
    const std::int64_t kept = file != nullptr ? RepairWaveFile(file, temp) : -1;
    if (kept < 0) {
        if (file != nullptr) {
            std::fclose(file);
        }
        std::error_code error;
        // Removed only when its size is known and smaller than a header; a larger file stays.
        if (std::filesystem::file_size(temp, error) < kWaveHeaderSize && !error) {
            // Not even the header reached the disk: there is nothing to keep.
            fileSystem_.removeFile(temp);
        }
        if (onMessage) {
            onMessage("OpenFailLineIn");
        }
        return;
    }
    fileSystem_.syncFile(file);
    // The reopened file takes the wave's place so storeWave names it like any other take.
    writer.wave.adopt(file, temp);
    writer.wave.dataLength = static_cast<std::uint32_t>(kept);
    track.lengthSeconds = static_cast<double>(kept) / 176400.0;
}

// Gives the take its name in the artist and album directories, or a numbered one when
// that is taken; a take that gets none stays in its temporary file, reported there.
void LineInRecorder::storeWave(Writer& writer, RecordedTrack& track) {
    const std::string temp = writer.wave.path();
    std::string name = track.name;
    if (mode == RecordMode::Scheduled && settings_.AppendDateAndTimeToFileNames) {
        name += " " + timeStamp;
    }
    std::string directory = destinationDirectory;
    for (const auto& [use, part] : {std::pair{settings_.ArtistAsDirectory, names.artist},
                                    {settings_.AlbumAsDirectory, names.album}}) {
        if (use && !part.empty()) {
            const std::string sub =
                joinPath(directory, fitFileNameComponent(safeName(part), "", kMaxComponentBytes));
            // A directory that cannot be made is skipped and the take lands one level up.
            if (fileSystem_.ensureDirectory(sub)) {
                directory = sub;
            }
        }
    }
    const std::string stem =
        fitFileNameComponent(safeName(name), "", kMaxComponentBytes - kNumberedSuffixBytes);
    if (settings_.AppendID3toWavFile) {
        // The tag block names the file the encoder will make of it.
        TrackTagFields fields;
        fields.title = track.name;
        fields.artist = names.artist;
        fields.album = names.album;
        fields.year = settings_.ID3Year;
        fields.comment = settings_.ID3Comment;
        fields.genre = static_cast<std::uint8_t>(settings_.ID3Genre);
        TrackTagOptions options;
        options.cdRip = false;
        options.noChecksum = true;
        options.artistAsDirectory = settings_.ArtistAsDirectory;
        options.albumAsDirectory = settings_.AlbumAsDirectory;
        AppendTrackTag(temp, fields, 0, stem, options);
    }
    const std::string base = joinPath(directory, stem);
    std::string target = base + ".wav";
    MoveResult moved = MoveResult::TargetExists;
    // Tries base.wav, then "base (2).wav", "base (3).wav" and so on, stopping at the first move
    // that succeeds or fails for a reason other than an existing target.
    for (int n = 2; n < 1000; ++n) {
        errno = 0;
        moved = fileSystem_.moveWithoutReplace(temp, target);
        if (moved != MoveResult::TargetExists) {
            break;
        }
        target = base + " (" + std::to_string(n) + ").wav";
    }
    if (moved == MoveResult::Moved) {
        track.path = target;
        return;
    }
    track.path = temp;
    track.stored = false;
    // errno is cleared before each move, so a failure without errno reports EIO; when every name
    // was taken the problem is EEXIST.
    const int error = moved == MoveResult::TargetExists ? EEXIST : errno != 0 ? errno : EIO;
    track.problem = std::strerror(error);
}

void LineInRecorder::finishEncoded(Writer& writer) {
    RecordedTrack track;
    track.name = trackName();
    track.startSeconds = static_cast<double>(trackStartBuffer_) * 2.0 / 15.0;
    // Length from the bytes handed to the encoder, at 176400 a second.
    track.lengthSeconds = static_cast<double>(writer.bytes) / 176400.0;
    track.droppedBuffers = speedProblems_;
    std::string name = track.name;
    if (mode == RecordMode::Scheduled && settings_.AppendDateAndTimeToFileNames) {
        name += " " + timeStamp;
    }
    RecordingEncoder::Output output;
    if (writer.failed) {
        writer.encoder->cancel();
        // fail() left a non-zero errno, so the problem text names it.
        output.problem = std::strerror(writer.error.load());
    } else {
        output = writer.encoder->finish(
            fitFileNameComponent(safeName(name), "", kMaxComponentBytes - kNumberedSuffixBytes));
    }
    // No output path means the encoder produced nothing: its problem is reported when it gave one,
    // else the codec message.
    if (output.path.empty()) {
        if (!output.problem.empty() && onNotice) {
            const FormatArg args[] = {output.problem};
            onNotice(formatChecked(text("FailedLineIn"), args));
        } else if (onMessage) {
            onMessage("NoCodecMP3");
        }
        return;
    }
    track.path = output.path;
    track.stored = output.stored;
    track.problem = output.problem;
    trackStored(track);
}

void LineInRecorder::trackStored(RecordedTrack& track) {
    // 3725.4 s rounds to 3725 and prints "01:02:05"; a cut-short take outranks an unnamed one, and
    // dropped buffers show their count.
    const long total = std::lround(track.lengthSeconds);
    char row[256];
    if (track.cutShort || !track.stored) {
        std::snprintf(row, sizeof row, "%02ld:%02ld:%02ld, %s", total / 3600, total / 60 % 60,
                      total % 60,
                      text(track.cutShort ? "CutShortRowLineIn" : "NotNamedRowLineIn").c_str());
    } else if (track.droppedBuffers == 0) {
        std::snprintf(row, sizeof row, "%02ld:%02ld:%02ld, %s", total / 3600, total / 60 % 60,
                      total % 60, text("CopiedOKLineIn").c_str());
    } else {
        std::snprintf(row, sizeof row, "%02ld:%02ld:%02ld,  %d %s", total / 3600, total / 60 % 60,
                      total % 60, track.droppedBuffers, text("SpeedProbsLineIn").c_str());
    }
    track.rowText = row;
    if (onRow) {
        // onRow gets the row before the increment, the row this take used.
        onRow(names.nextTrack, track.rowText);
    }
    ++names.nextTrack;
    tracks_.push_back(track);
    if ((track.cutShort || !track.stored) && onNotice) {
        const FormatArg args[] = {track.problem, track.path};
        onNotice(formatChecked(text(track.cutShort ? "CutShortLineIn" : "NotNamedLineIn"), args));
    }
    // A take of nothing but silence (a muted or unplugged input) is kept, but said so.
    if (takePeak_ <= kSilentPeak && onNotice) {
        onNotice(text("SilentTakeLineIn"));
    }
    if (onTrackFinished) {
        onTrackFinished(track);
    }
}

void LineInRecorder::stop() {
    // The take is kept, with the fade-out endTrack gives manual and scheduled takes.
    endTrack(true);
    armed_ = false;
    if (mode != RecordMode::Scheduled) {
        // A scheduled take keeps its own status text.
        status(text("WaitingLineIn"));
    }
}

void LineInRecorder::abort() {
    // The take's file or encoder output is thrown away.
    endTrack(false);
    armed_ = false;
}

void LineInRecorder::close() {
    // closing_ is set first so bufferFilled refuses buffers arriving while the take is discarded;
    // the destructor calls this too.
    closing_ = true;
    endTrack(false);
}

void LineInRecorder::startScheduled(const std::string& statusText) {
    scheduledStatus_ = statusText;
    // endFade_ 0 lets endScheduled(true) start exactly one fade-out; record(false) keeps the
    // detector and the ring as they are.
    endFade_ = 0;
    record(false);
}

void LineInRecorder::endScheduled(bool fadeOut) {
    // A fade-out already running or done is not restarted; endScheduled(false) sets -1, which ends
    // any fade-out at once.
    if (fadeOut && endFade_ == 0) {
        endFade_ = kFadeBuffers;
    } else if (!fadeOut) {
        endFade_ = -1;
    }
}

std::vector<std::string> LineInRecorder::takeUnprocessed() {
    std::vector<std::string> paths;
    // From processed_ to the end, so each take's path, named or temporary, is returned once.
    for (std::size_t i = processed_; i < tracks_.size(); ++i) {
        paths.push_back(tracks_[i].path);
    }
    processed_ = tracks_.size();
    return paths;
}

}  // namespace ps
