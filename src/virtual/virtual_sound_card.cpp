/*
 * Provides the virtual sound card, its streams and the sound sources they read. In real-time mode
 * a capture stream hands out only as many bytes as the clock says have arrived since start(),
 * drops the oldest when more than its buffer holds, and tells the source how much sound is still
 * waiting and when that was measured. A playback stream appends everything written to the card's
 * played buffer. In real-time mode its queue also drains at the format's byte rate and limits how
 * much a write accepts. Without real time, both directions move data at once. A drive source uses
 * the capture stream's backlog to line its cursor up with the drive's play position.
 */
#include "virtual/virtual_sound_card.h"

#include <algorithm>
#include <cstring>

namespace ps {

namespace {

std::uint32_t little32(const std::uint8_t* p) {
    // p[3] is widened to uint32 before the 24-bit shift, so a high byte of 0x80 or more is not
    // shifted into the sign bit of an int.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
           static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Returns null only when the file cannot be opened. A RIFF/WAVE file plays just its "data" chunk;
// any other file plays whole as raw bytes.
std::unique_ptr<FileSoundSource> FileSoundSource::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    std::fseek(file, 0, SEEK_END);
    const std::int64_t size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::int64_t start = 0;
    std::int64_t length = size;
    std::uint8_t head[12];
    if (size >= 12 && std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        // Walk the chunks to the sound; a wave without one plays nothing.
        std::int64_t at = 12;
        length = 0;
        std::uint8_t chunk[8];
        while (std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(chunk, 1, 8, file) == 8) {
            const std::int64_t chunkLength = little32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                start = at + 8;
                // The length is clipped to the bytes the file actually holds, so a truncated file
                // does not promise more than it has.
                length = std::min(chunkLength, size - start);
                break;
            }
            // Chunks are padded to an even length: a 9-byte chunk at 12 moves the walk to 12 + 8 +
            // 9 + 1 = 30.
            at += 8 + chunkLength + (chunkLength & 1);
        }
    }
    // A file that is not a wave starts at 0 with its full size. A wave with no data chunk also
    // starts at 0, but with length 0.
    std::fseek(file, static_cast<long>(start), SEEK_SET);
    return std::unique_ptr<FileSoundSource>(new FileSoundSource(file, length));
}

FileSoundSource::~FileSoundSource() {
    std::fclose(file_);
}

// Never reads past the sound's length. The source counts as ended once any read returns fewer
// bytes than asked, which includes every read after the last byte.
std::size_t FileSoundSource::read(std::uint8_t* out, std::size_t bytes) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(bytes)));
    const std::size_t got = wanted > 0 ? std::fread(out, 1, wanted, file_) : 0;
    left_ -= static_cast<std::int64_t>(got);
    if (got < bytes) {
        ended_ = true;
    }
    return got;
}

std::size_t MemorySoundSource::read(std::uint8_t* out, std::size_t bytes) {
    // Copies what remains from at_ onwards; once all of it has been read, every call returns 0.
    const std::size_t n = std::min(bytes, bytes_.size() - at_);
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
}

// Always fills and returns the whole request, with silence wherever no play covers the bytes.
std::size_t DriveSoundSource::read(std::uint8_t* out, std::size_t bytes) {
    std::memset(out, 0, bytes);
    // The drive's position is taken at the moment the card measured its backlog: a second
    // reading of the clock a millisecond later would shift the sound by 44 frames.
    const VirtualDrive::PlayState state =
        backlogAtMs_ >= 0 ? drive_->playStateAt(backlogAtMs_) : drive_->playState();
    // A changed segment (a new play or a resume) counts as new even while following, so the cursor
    // is placed again.
    const bool newPlay = !following_ || segment_ != state.segment;
    // With nothing playing and no earlier play left to finish, the result is silence and following
    // stops.
    if (!state.playing && newPlay) {
        following_ = false;
        return bytes;
    }
    // A play that ended is still heard until the card has read up to its end.
    const auto length = static_cast<std::int64_t>(bytes);
    if (newPlay) {
        // A new play: what the card reads now is the sound of the last `bytes`.
        following_ = true;
        segment_ = state.segment;
        // The window ends where the card's oldest waiting sound ends. For example, nowByte 100002,
        // backlog 4000 and bytes 4096 give 91906, which the next line rounds to the 4-byte frame
        // 91904.
        cursor_ = state.nowByte - backlog_ - length;
        cursor_ -= cursor_ % 4;
    }
    // Only the overlap of the window with the play's byte range comes from the disc. It lands at
    // offset begin - cursor_, and the zeroed rest stays silent.
    const std::int64_t begin = std::max(cursor_, state.fromByte);
    const std::int64_t end = std::min(cursor_ + length, state.endByte);
    if (end > begin) {
        auto disc = drive_->disc();
        if (disc) {
            disc->read(begin, static_cast<std::size_t>(end - begin), out + (begin - cursor_));
        }
    }
    // The cursor moves by the whole request even when nothing was read, so following keeps step
    // with time.
    cursor_ += length;
    return bytes;
}

namespace {

class VirtualCapture final : public WaveStream {
  public:
    VirtualCapture(VirtualSoundCard& card, const PcmFormat& format, std::size_t periodBytes,
                   int periods)
        : card_(card),
          format_(format),
          periodBytes_(periodBytes),
          capacity_(periodBytes * static_cast<std::size_t>(std::max(periods, 1))) {}

    WaveDirection direction() const override { return WaveDirection::Capture; }
    const PcmFormat& format() const override { return format_; }
    bool start() override {
        startMs_ = card_.clock().nowMs();
        delivered_ = 0;
        running_ = true;
        return true;
    }
    void drop() override { running_ = false; }
    bool pause(bool) override { return false; }

    long read(std::uint8_t* data, std::size_t bytes) override {
        if (!running_ || ended()) {
            return 0;
        }
        const std::size_t align = static_cast<std::size_t>(format_.blockAlign());
        // Requests are rounded down to whole frames of blockAlign bytes.
        bytes = bytes / align * align;
        auto source = card_.source();
        // Without real time the source is read directly, as fast as it delivers.
        if (!card_.realTime()) {
            return static_cast<long>(source ? source->read(data, bytes) : 0);
        }
        const std::int64_t now = card_.clock().nowMs();
        std::int64_t ready = readyBytes(now);
        // Overrun example: capacity 8192, ready 10000 and align 4 give lost 1808, leaving 8192
        // ready. The lost bytes are read into skip so the source's position moves past them.
        if (ready > static_cast<std::int64_t>(capacity_)) {
            // The reader fell behind the card's buffer: the oldest sound is lost.
            std::int64_t lost = ready - static_cast<std::int64_t>(capacity_);
            lost -= lost % static_cast<std::int64_t>(align);
            std::vector<std::uint8_t> skip(static_cast<std::size_t>(lost));
            if (source) {
                // The backlog passed on is what is still waiting after the skipped part.
                source->setBacklog(ready - lost, now);
                source->read(skip.data(), skip.size());
            }
            delivered_ += lost;
            ready -= lost;
            ++xruns_;
        }
        const std::size_t n = std::min(bytes, static_cast<std::size_t>(ready) / align * align);
        if (n == 0) {
            return 0;
        }
        std::size_t got = 0;
        if (source) {
            // The backlog is the sound left waiting once this read is done.
            source->setBacklog(ready - static_cast<std::int64_t>(n), now);
            got = source->read(data, n);
        }
        // delivered_ counts n even when the source returned fewer bytes, so readiness follows the
        // clock rather than the source.
        delivered_ += static_cast<std::int64_t>(n);
        return static_cast<long>(got);
    }
    long write(const std::uint8_t*, std::size_t) override { return -1; }
    std::size_t queuedBytes() override { return 0; }
    bool ended() const override {
        auto source = card_.source();
        return !source || source->ended();
    }
    std::vector<PollDescriptor> pollDescriptors() override { return {}; }
    int serviceDelayMs() override {
        if (!card_.realTime()) {
            return 0;
        }
        const std::int64_t missing =
            static_cast<std::int64_t>(periodBytes_) - readyBytes(card_.clock().nowMs());
        if (missing <= 0) {
            return 0;
        }
        // The wait is rounded up by 1 ms. At 176400 B/s a missing 4096 bytes gives 4096 × 1000 /
        // 176400 = 23, plus 1 = 24.
        return static_cast<int>(missing * 1000 / format_.bytesPerSecond() + 1);
    }
    int xrunCount() const override { return xruns_; }
    const std::string& errorText() const override { return error_; }

  private:
    // Bytes the clock says have arrived since start(), rounded down to whole frames, minus those
    // already delivered.
    std::int64_t readyBytes(std::int64_t now) const {
        const std::int64_t elapsed = now - startMs_;
        std::int64_t heard = elapsed * format_.bytesPerSecond() / 1000;
        heard -= heard % format_.blockAlign();
        return heard - delivered_;
    }

    VirtualSoundCard& card_;
    PcmFormat format_;
    std::size_t periodBytes_;
    std::size_t capacity_;
    std::int64_t startMs_ = 0;
    std::int64_t delivered_ = 0;
    bool running_ = false;
    int xruns_ = 0;
    std::string error_;
};

class VirtualPlayback final : public WaveStream {
  public:
    VirtualPlayback(VirtualSoundCard& card, const PcmFormat& format, std::size_t periodBytes,
                    int periods)
        : card_(card),
          format_(format),
          capacity_(periodBytes * static_cast<std::size_t>(std::max(periods, 1))) {}

    WaveDirection direction() const override { return WaveDirection::Playback; }
    const PcmFormat& format() const override { return format_; }
    bool start() override {
        lastMs_ = card_.clock().nowMs();
        return true;
    }
    void drop() override { queued_ = 0; }
    // The queue is drained up to now before the hold changes, so held time does not drain it and
    // earlier time is not lost.
    bool pause(bool held) override {
        consume();
        held_ = held;
        return true;
    }
    long read(std::uint8_t*, std::size_t) override { return -1; }
    long write(const std::uint8_t* data, std::size_t bytes) override {
        consume();
        const std::size_t align = static_cast<std::size_t>(format_.blockAlign());
        std::size_t n = bytes / align * align;
        if (card_.realTime()) {
            // In real time a write accepts only the free room, rounded down to frames; with a full
            // queue it accepts 0.
            n = std::min(n, (capacity_ - std::min(capacity_, static_cast<std::size_t>(queued_))) /
                                align * align);
            queued_ += static_cast<double>(n);
        }
        // Every accepted byte is recorded, whether or not the card runs in real time.
        card_.appendPlayed(data, n);
        return static_cast<long>(n);
    }
    std::size_t queuedBytes() override {
        consume();
        return static_cast<std::size_t>(queued_);
    }
    bool ended() const override { return false; }
    std::vector<PollDescriptor> pollDescriptors() override { return {}; }
    int serviceDelayMs() override {
        if (!card_.realTime()) {
            return 0;
        }
        consume();
        const double room = static_cast<double>(capacity_) - queued_;
        const double period = static_cast<double>(capacity_) / 4;
        // The period is a quarter of the buffer. No wait is needed while a quarter is free or less
        // than a quarter is queued. For example, capacity 16384 and queued 14000 give room 2384,
        // so the wait is 1712 × 1000 / 176400 + 1 = 10 ms.
        if (room >= period || queued_ < period) {
            return 0;
        }
        return static_cast<int>((period - room) * 1000 / format_.bytesPerSecond()) + 1;
    }
    int xrunCount() const override { return 0; }
    const std::string& errorText() const override { return error_; }

  private:
    // queued_ is a double so fractional bytes drained per millisecond are kept across calls.
    void consume() {
        const std::int64_t now = card_.clock().nowMs();
        if (!held_) {
            queued_ = std::max(0.0, queued_ - static_cast<double>(now - lastMs_) *
                                                  format_.bytesPerSecond() / 1000.0);
        }
        lastMs_ = now;
    }

    VirtualSoundCard& card_;
    PcmFormat format_;
    std::size_t capacity_;
    std::int64_t lastMs_ = 0;
    double queued_ = 0;
    bool held_ = false;
    std::string error_;
};

}  // namespace

VirtualSoundCard::VirtualSoundCard(Clock& clock, bool realTime)
    : clock_(clock), realTime_(realTime) {}

void VirtualSoundCard::setSource(std::shared_ptr<VirtualSoundSource> source) {
    source_ = std::move(source);
}

std::vector<std::uint8_t> VirtualSoundCard::played() const {
    // Returns a copy taken under the lock, so it does not change while appendPlayed() runs on
    // another thread.
    std::lock_guard lock(mutex_);
    return played_;
}

void VirtualSoundCard::appendPlayed(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    played_.insert(played_.end(), data, data + bytes);
}

std::unique_ptr<WaveStream> VirtualSoundCard::open(WaveDirection direction,
                                                   const std::string& device,
                                                   const PcmFormat& format, std::size_t periodBytes,
                                                   int periods, std::string& error) {
    // A set open error makes every open fail with that text, whatever the device.
    if (!openError_.empty()) {
        error = openError_;
        return nullptr;
    }
    // rfind with position 0 is a prefix test: "virtual:x" is accepted, "myvirtual:x" is not.
    if (device != "default" && device != "virtual" && device.rfind("virtual:", 0) != 0) {
        error = "No such sound device: " + device;
        return nullptr;
    }
    if (direction == WaveDirection::Capture) {
        return std::make_unique<VirtualCapture>(*this, format, periodBytes, periods);
    }
    return std::make_unique<VirtualPlayback>(*this, format, periodBytes, periods);
}

}  // namespace ps
