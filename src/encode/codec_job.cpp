/*
 * Reads wave files into the 16-bit stereo 44,100 Hz form the encoders take, tracks progress for
 * the display, and handles an encoder's output file. CdFormatWaveReader::open fixes how many
 * source bytes will be read, fill appends converted frames to pending_, and read hands them out,
 * resampling through the fractional position_ when the source rate differs. An output goes from
 * CreateCodecOutput through WriteAll to CommitCodecOutput (via FinishCodecFile) or to
 * DiscardCodecOutput, and both leave the caller's FILE pointer null.
 */
#include "encode/codec_job.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {

// Also closes the file after a failed open, which leaves file_ set.
CdFormatWaveReader::~CdFormatWaveReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

CdFormatWaveReader::OpenResult CdFormatWaveReader::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        return OpenResult::CouldNotOpen;
    }
    if (!ReadWaveFormat(file_, info_)) {
        return OpenResult::NotSupported;
    }
    // Sample data starts right after the 4-byte data length field.
    const std::int64_t start = info_.dataLengthOffset + 4;
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        return OpenResult::CouldNotOpen;
    }
    const long end = std::ftell(file_);
    const std::uint64_t present = end > start ? static_cast<std::uint64_t>(end - start) : 0;
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(info_.channels * info_.bitsPerSample / 8);
    // Takes the smaller of the declared and the present data length, cut to whole frames: 1000
    // declared and 998 present with 4-byte frames give 996.
    sourceBytes_ = std::min<std::uint64_t>(info_.dataLength, present);
    sourceBytes_ -= sourceBytes_ % frameBytes;
    if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) {
        return OpenResult::CouldNotOpen;
    }
    return OpenResult::Ok;
}

std::uint64_t CdFormatWaveReader::cdBytes() const {
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(info_.channels * info_.bitsPerSample / 8);
    // The size of the audio once converted to CD form: the frames rescaled to 44,100 Hz at 4 bytes
    // each. 1000 frames at 22,050 Hz give 2000 frames, 8000 bytes.
    const std::uint64_t frames = frameBytes == 0 ? 0 : sourceBytes_ / frameBytes;
    return frames * 44100 / static_cast<std::uint64_t>(std::max(info_.sampleRate, 1)) * 4;
}

bool CdFormatWaveReader::atEnd() const {
    // True only when the source is exhausted and position_ has passed every pending frame.
    return exhausted_ && pending_.size() / 2 <= static_cast<std::size_t>(position_);
}

// Appends up to `frames` source frames to pending_ as 16-bit stereo.
bool CdFormatWaveReader::fill(std::size_t frames) {
    const std::size_t frameBytes =
        static_cast<std::size_t>(info_.channels * info_.bitsPerSample / 8);
    const std::uint64_t left = sourceBytes_ - sourceDone_;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames * frameBytes, left));
    // An empty source marks the reader exhausted, and that is not an error.
    if (want == 0) {
        exhausted_ = true;
        return true;
    }
    const std::size_t count = want / frameBytes;
    const std::size_t base = pending_.size();
    if (info_.channels == 2 && info_.bitsPerSample == 16 &&
        std::endian::native == std::endian::little) {
        // The CD's own format: the file's bytes are already the samples (a truncated last
        // frame is read and dropped).
        pending_.resize(base + (want + 1) / 2);
        // fread writes the bytes straight into the int16 buffer; on a short read the counters
        // still advance and false is returned.
        const bool read = std::fread(pending_.data() + base, 1, want, file_) == want;
        pending_.resize(base + count * 2);
        sourceDone_ += want;
        exhausted_ = exhausted_ || sourceDone_ >= sourceBytes_;
        return read;
    }
    // Other formats are read into a byte buffer and converted frame by frame.
    std::vector<std::uint8_t> bytes(want);
    if (std::fread(bytes.data(), 1, want, file_) != want) {
        return false;
    }
    sourceDone_ += want;
    if (sourceDone_ >= sourceBytes_) {
        exhausted_ = true;
    }
    pending_.resize(base + count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t channel[2] = {0, 0};
        for (int c = 0; c < info_.channels; ++c) {
            const std::uint8_t* at = bytes.data() + i * frameBytes +
                                     static_cast<std::size_t>(c) * (info_.bitsPerSample / 8);
            // 8-bit samples are unsigned, so 0 becomes -32768 and 255 becomes 32512; 16-bit
            // samples are assembled little-endian.
            channel[c] = info_.bitsPerSample == 8 ? static_cast<std::int16_t>((at[0] - 128) * 256)
                                                  : static_cast<std::int16_t>(at[0] | (at[1] << 8));
        }
        // Mono is doubled into both channels.
        if (info_.channels == 1) {
            channel[1] = channel[0];
        }
        pending_[base + 2 * i] = channel[0];
        pending_[base + 2 * i + 1] = channel[1];
    }
    return true;
}

bool CdFormatWaveReader::read(std::size_t frames, std::vector<std::int16_t>& samples) {
    samples.clear();
    // At 44,100 Hz there is no interpolation: each call reads up to `frames` frames afresh, and
    // the call after the last data returns an empty vector.
    if (info_.sampleRate == 44100) {
        pending_.clear();
        if (!fill(frames)) {
            return false;
        }
        samples.swap(pending_);
        return true;
    }
    // Linear interpolation between the source frames around each output frame.
    const double step = static_cast<double>(info_.sampleRate) / 44100.0;
    // Source frames needed from position_: step * frames, plus 2 for the right-hand neighbour and
    // rounding. At 22,050 Hz the step is 0.5, so position 0 and 4 frames need 4. The output frames
    // then sit at 0, 0.5, 1 and 1.5, position_ ends at 2, and the 2 frames behind it are erased,
    // leaving position_ at 0.
    const std::size_t needed =
        static_cast<std::size_t>(position_ + step * static_cast<double>(frames)) + 2;
    if (pending_.size() / 2 < needed && !exhausted_) {
        if (!fill(needed - pending_.size() / 2)) {
            return false;
        }
    }
    const std::size_t available = pending_.size() / 2;
    samples.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double at = position_;
        const std::size_t index = static_cast<std::size_t>(at);
        // Near the end the loop stops early, so the last calls return fewer frames and then none.
        if (index >= available) {
            break;
        }
        const double fraction = at - static_cast<double>(index);
        // At the last available frame, the neighbour is that frame itself.
        const std::size_t next = std::min(index + 1, available - 1);
        for (int c = 0; c < 2; ++c) {
            const double value =
                pending_[2 * index + static_cast<std::size_t>(c)] * (1.0 - fraction) +
                pending_[2 * next + static_cast<std::size_t>(c)] * fraction;
            samples.push_back(static_cast<std::int16_t>(std::lround(value)));
        }
        position_ += step;
    }
    // Frames wholly behind position_ are dropped, and position_ is rebased so it stays an index
    // into pending_.
    const std::size_t consumed = std::min(static_cast<std::size_t>(position_), available);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed * 2));
    position_ -= static_cast<double>(consumed);
    return true;
}

std::vector<std::int16_t> MixToMono(const std::int16_t* stereo, std::size_t frames) {
    std::vector<std::int16_t> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The sum is formed in int, so it cannot wrap; the division truncates toward zero.
        mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    }
    return mono;
}

// Without a supplied clock the steady clock is used. The start and the last report time are both
// the construction time, so the first level and time report waits 470 ms.
CodecProgressClock::CodecProgressClock(CodecProgress* progress, Now now)
    : progress_(progress),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      start_(now_()),
      lastTimes_(start_) {}

// Tracks the largest magnitude since the last level report and overall; -32768 counts as 32768.
void CodecProgressClock::samples(const std::int16_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int magnitude = std::abs(static_cast<int>(data[i]));
        peakSinceUpdate_ = std::max(peakSinceUpdate_, magnitude);
    }
    overallPeak_ = std::max(overallPeak_, peakSinceUpdate_);
}

// 3725 s gives "01:02:05", and 125 s gives "2:05".
std::string FormatRemaining(std::int64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                      static_cast<int>(seconds % 60));
    }
    return text;
}

void CodecProgressClock::update(std::uint64_t done, std::uint64_t total) {
    if (progress_ == nullptr) {
        return;
    }
    // A total of 0 counts as finished; the percent is capped at 100 and sent only when it changes.
    const int percent =
        total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100));
    if (percent != lastPercent_) {
        progress_->percent(percent);
        lastPercent_ = percent;
    }
    const auto now = now_();
    // Runs at most every 470 ms and only once the percent is above 0, which the division below
    // needs.
    if (percent > 0 && now - lastTimes_ >= std::chrono::milliseconds(470)) {
        lastTimes_ = now;
        // The overall peak as a percentage of full scale.
        progress_->level(peakSinceUpdate_, overallPeak_ * 100 / 32767);
        peakSinceUpdate_ = 0;
        const std::int64_t elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
        char text[16];
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(elapsed / 60 % 60),
                      static_cast<int>(elapsed % 60));
        // Scales the elapsed time by the work left: 25% after 30 s gives 90 s.
        const std::int64_t remaining = (100 - percent) * elapsed / percent;
        std::string remainingText;
        // Within the first second the whole seconds elapsed are 0, and so would be the
        // estimate, which no later one could ever undercut.
        if (elapsed > 0 && remaining < remainingShown_) {
            // The shown estimate only goes down; otherwise an empty text is sent.
            remainingShown_ = remaining;
            remainingText = FormatRemaining(remaining);
        }
        progress_->times(text, remainingText);
    }
}

std::int64_t CodecProgressClock::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_).count();
}

void NoteCodecSpeed(Settings& settings, bool highQuality, std::int64_t elapsedMs,
                    std::uint64_t audioBytes) {
    // Runs of at most 3,528,000 bytes (20 s of CD audio at 176,400 bytes per second), or with the
    // calculation locked, leave the statistics alone.
    if (audioBytes <= 3528000 || settings.LockTimeCalculation) {
        return;
    }
    // Seconds of work per second of CD audio: 60 s of audio (10,584,000 bytes) encoded in 15,000
    // ms gives 0.25. The stored value then moves halfway toward it.
    const double perSecond =
        static_cast<double>(elapsedMs) * 0.001 * 75.0 * 2352.0 / static_cast<double>(audioBytes);
    double& speed = highQuality ? settings.CodecHq : settings.CodecLq;
    speed = (speed + perSecond) / 2.0;
}

std::FILE* CreateCodecOutput(FileSystem& fileSystem, const std::string& path) {
    // The new file is created with permissions 0644.
    return fileSystem.createFile(path, 0644);
}

void ReportCodecMessage(CodecProgress* progress, const EncodeMessage& message) {
    if (progress != nullptr) {
        progress->message(message);
    }
}

bool CommitCodecOutput(FileSystem& fileSystem, std::FILE*& file, const std::string& path) {
    // The caller's pointer is nulled first so no later path closes it again. Both sync and fclose
    // run, and the file is removed if either fails.
    std::FILE* closing = file;
    file = nullptr;
    const bool synced = fileSystem.syncFile(closing);
    if (std::fclose(closing) == 0 && synced) {
        return true;
    }
    fileSystem.removeFile(path);
    return false;
}

void FinishCodecFile(FileSystem& fileSystem, std::FILE*& output, const CodecFileJob& job,
                     Settings& settings, CodecProgress* progress, std::uint64_t audioBytes,
                     std::int64_t elapsedMs, int failureCode, CodecFileResult& result) {
    // A failed commit changes only the code; written, byte count and time are set only after
    // success.
    if (!CommitCodecOutput(fileSystem, output, job.outputPath)) {
        ReportCodecMessage(progress, {"NoDiskSpace", "", {}});
        result.code = failureCode;
        return;
    }
    result.written = true;
    result.audioBytes = audioBytes;
    result.elapsedMs = elapsedMs;
    NoteCodecSpeed(settings, job.highQuality, elapsedMs, audioBytes);
}

void DiscardCodecOutput(FileSystem& fileSystem, std::FILE*& file, const std::string& path) {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    // The path is removed even when the file was already closed.
    fileSystem.removeFile(path);
}

bool WriteAll(std::FILE* file, const std::uint8_t* data, std::size_t size) {
    // A size of 0 succeeds without calling fwrite.
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace ps
