/*
 * Drives a non-blocking sound stream through a fixed ring of byte buffers, shared by recording and
 * playback. The owner sets the format and sizes, then calls record() or play(), both of which go
 * through openDevice(). Its event loop then waits on pollDescriptors() or serviceDelayMs() and
 * calls service(); waitAndService does both. AudioIn reads the card into the buffer at the ring
 * index until it is full and passes it to onBufferFilled. AudioOut asks onFillBuffer for data,
 * queues each filled buffer as a Pending entry and writes the entries in order. handed_, returned_
 * and accepted_ count buffers given to the card, given back and reused, and the device closes once
 * none remain handed.
 */
#include "audio/wave_audio_io.h"

#include <algorithm>

namespace ps {

AudioIO::AudioIO(WaveDevices& devices, WaveDirection direction)
    : devices_(devices), direction_(direction) {
    // All kMaxBuffers buffers are allocated up front, so setNumBuffers never has to reallocate.
    setBufferSize(bufferSize_);
}

AudioIO::~AudioIO() = default;

void AudioIO::setBufferSize(int bytes) {
    // Requests below 512 bytes become 512, and every buffer is reallocated, dropping what it held.
    bufferSize_ = std::max(bytes, 512);
    buffers_.assign(kMaxBuffers, std::vector<std::uint8_t>(static_cast<std::size_t>(bufferSize_)));
}

int AudioIO::usableSize() const {
    // The size is rounded down to whole frames: 1001 bytes at a 4-byte block alignment gives 1000.
    // The max keeps a zero alignment from dividing by zero.
    const int align = std::max(format_.blockAlign(), 1);
    return bufferSize_ / align * align;
}

void AudioIO::setNumBuffers(int count) {
    numBuffers_ = std::clamp(count, 2, kMaxBuffers);
}

int AudioIO::xrunCount() const {
    return stream_ ? stream_->xrunCount() : 0;
}

bool AudioIO::fail(const std::string& text) {
    error_ = text;
    return false;
}

bool AudioIO::openDevice() {
    if (stream_) {
        return fail(direction_ == WaveDirection::Capture ? "Wave Input device is already open"
                                                         : "Wave output device is already open");
    }
    std::string error;
    // The stream is opened with the usable size, so the card is never given a partial frame.
    stream_ = devices_.open(direction_, waveDevice.empty() ? "default" : waveDevice, format_,
                            static_cast<std::size_t>(usableSize()), numBuffers_, error);
    if (!stream_) {
        return fail(error);
    }
    // Counters and flags are reset on each open; record() and play() set handed_ afterwards.
    ringIndex_ = 0;
    handed_ = returned_ = accepted_ = 0;
    continue_ = true;
    active_ = true;
    if (onStart) {
        onStart();
    }
    return true;
}

void AudioIO::closeDevice() {
    if (!stream_) {
        return;
    }
    // drop discards whatever the card still holds, unlike the path in AudioOut::service that waits
    // for queuedBytes to reach 0.
    stream_->drop();
    stream_.reset();
    active_ = false;
    continue_ = false;
    handed_ = 0;
    // onStop runs after the stream is gone, so deviceOpen() already reads false inside it.
    if (onStop) {
        onStop();
    }
}

void AudioIO::stopAtOnce() {
    if (stream_) {
        active_ = false;
        continue_ = false;
        closeDevice();
    }
}

std::vector<PollDescriptor> AudioIO::pollDescriptors() {
    return stream_ ? stream_->pollDescriptors() : std::vector<PollDescriptor>{};
}

int AudioIO::serviceDelayMs() {
    if (!stream_) {
        // -1 means there is no stream; waitAndService then waits the full timeout.
        return -1;
    }
    if (paceClock_ != nullptr && direction_ == WaveDirection::Capture) {
        // Ahead of real time the card has the buffer already: it is taken when it is due.
        if (const std::int64_t wait = paceWaitMs(usableSize()); wait > 0) {
            return static_cast<int>(wait);
        }
    }
    return stream_->serviceDelayMs();
}

namespace {
// Real time plus this share lets a card with a fast crystal through untouched.
constexpr std::int64_t kPaceHeadroomPercent = 2;
}  // namespace

std::int64_t AudioIO::paceWaitMs(std::int64_t bytes) {
    const std::int64_t rate = static_cast<std::int64_t>(format_.sampleRate) * format_.blockAlign();
    if (paceClock_ == nullptr || rate <= 0) {
        return 0;
    }
    // The ring's worth of buffers may come at once, as a card delivers what it holds.
    const std::int64_t slack = static_cast<std::int64_t>(numBuffers_) * usableSize();
    // Take 44100 Hz stereo 16-bit (176400 bytes/s) and four 8192-byte buffers: slack is 32768, and
    // with 200000 bytes moved and 8192 more asked, 175424 bytes must be due.
    const std::int64_t wanted = bytesMoved_ + bytes - slack;
    if (wanted <= 0) {
        return 0;
    }
    // That gives 175424*1000*100/(176400*102) = 974 ms. If 900 ms have passed since record(), the
    // wait is 74 ms. The 2% headroom makes bytes due slightly early.
    const std::int64_t dueMs = wanted * 1000 * 100 / (rate * (100 + kPaceHeadroomPercent));
    const std::int64_t elapsed = paceClock_->nowMs() - paceStartMs_;
    return dueMs > elapsed ? dueMs - elapsed : 0;
}

void AudioIO::waitAndService(DescriptorWait& waiter, int timeoutMs) {
    if (!stream_) {
        return;
    }
    const int delay = serviceDelayMs();
    // The wait is the shorter of the pacing or stream delay and the caller's timeout; service()
    // runs even when the wait timed out.
    waiter.wait(pollDescriptors(), delay < 0 ? timeoutMs : std::min(delay, timeoutMs));
    service();
}

bool AudioIn::record() {
    if (!openDevice()) {
        return false;
    }
    if (!stream_->start()) {
        const std::string text = "Error starting wave record: " + stream_->errorText();
        closeDevice();
        return fail(text);
    }
    filled_ = 0;
    // Every ring buffer counts as handed to the card from the start.
    handed_ = numBuffers_;
    // Pacing counts from this moment, after the stream has started.
    bytesMoved_ = 0;
    if (paceClock_ != nullptr) {
        paceStartMs_ = paceClock_->nowMs();
    }
    return true;
}

bool AudioIn::inputEnded() const {
    return stream_ && stream_->ended();
}

void AudioIn::service() {
    const int usable = usableSize();
    while (stream_) {
        if (handed_ <= 0) {
            closeDevice();
            return;
        }
        // Only the bytes still missing from the current buffer are paced.
        if (paceWaitMs(usable - filled_) > 0) {
            return;  // ahead of real time: the owner comes back when the buffer is due
        }
        std::vector<std::uint8_t>& buffer = buffers_[static_cast<std::size_t>(ringIndex_)];
        const long got =
            stream_->read(buffer.data() + filled_, static_cast<std::size_t>(usable - filled_));
        if (got > 0) {
            bytesMoved_ += got;
        }
        if (got < 0) {
            const std::string text = stream_->errorText();
            closeDevice();
            fail(text);
            return;
        }
        const bool ended = got == 0 && stream_->ended();
        // Nothing is available yet and input has not ended, so this returns until the descriptors
        // signal again.
        if (got == 0 && !ended) {
            return;
        }
        filled_ += static_cast<int>(got);
        // A partial buffer keeps reading; at the end of input, a partial buffer is still
        // delivered.
        if (filled_ < usable && !ended) {
            continue;
        }
        int size = filled_;
        filled_ = 0;
        ++returned_;
        --handed_;
        active_ = handed_ > 0;
        ringIndex_ = (ringIndex_ + 1) % numBuffers_;
        bool keep = false;
        if (continue_ && size > 0) {
            keep = onBufferFilled ? onBufferFilled(buffer.data(), size) : true;
        }
        // A buffer is reused only when the handler kept it, no stop was asked and input has not
        // ended. Otherwise handed_ shrinks by one each time until it reaches 0 and the device
        // closes.
        if (keep && continue_ && !ended) {
            ++accepted_;
            ++handed_;
            active_ = true;
        }
        if (ended || handed_ == 0) {
            closeDevice();
            return;
        }
    }
}

bool AudioOut::fill(int index) {
    int size = usableSize();
    if (!onFillBuffer || !onFillBuffer(buffers_[static_cast<std::size_t>(index)].data(), size)) {
        return false;
    }
    // The handler may change size, so it is clamped to 0..usableSize: 10000 becomes 8192 with an
    // 8192-byte usable size. A 0-length entry is retired at once by service().
    size = std::clamp(size, 0, usableSize());
    pending_.push_back({index, size, 0});
    ++filledCount_;
    return true;
}

bool AudioOut::play() {
    if (!openDevice()) {
        return false;
    }
    pending_.clear();
    filledCount_ = 0;
    // Only the first buffer must fill; the rest are tried and their failures ignored, and handed_
    // counts what was filled.
    if (!fill(0)) {
        closeDevice();
        return fail("There must be at least one filled buffer");
    }
    for (int i = 1; i < numBuffers_; ++i) {
        fill(i);
    }
    ringIndex_ = 0;
    handed_ = filledCount_;
    active_ = true;
    // A pause set before play() is applied before the stream starts.
    if (paused_) {
        stream_->pause(true);
    }
    if (!stream_->start()) {
        const std::string text = stream_->errorText();
        closeDevice();
        return fail(text);
    }
    return true;
}

void AudioOut::setPaused(bool paused) {
    paused_ = paused;
    // Without an active stream only the flag is stored, for the next play().
    if (stream_ && active_) {
        stream_->pause(paused);
    }
}

void AudioOut::service() {
    while (stream_) {
        if (pending_.empty()) {
            // Everything is with the card: close once it has been heard.
            if (stream_->queuedBytes() == 0) {
                closeDevice();
            }
            return;
        }
        Pending& front = pending_.front();
        const std::uint8_t* data = buffers_[static_cast<std::size_t>(front.index)].data();
        const long took =
            front.length > front.written
                ? stream_->write(data + front.written,
                                 static_cast<std::size_t>(front.length - front.written))
                : 0;
        // On a write error the pending buffers are dropped; the loop then finds the queue empty
        // and closes once the card's queue has drained.
        if (took < 0) {
            // A failed hand-over stops the component gracefully.
            error_ = stream_->errorText();
            continue_ = false;
            pending_.clear();
            continue;
        }
        front.written += static_cast<int>(took);
        bytesMoved_ += took;
        if (front.written < front.length) {
            // On a partial write the card is full, and the rest goes out at the next service.
            return;
        }
        const int index = front.index;
        pending_.erase(pending_.begin());
        ++returned_;
        // With four filled and one returned, 3 are handed; refilling the same buffer makes
        // filledCount_ 5 and handed_ 4 again.
        handed_ = filledCount_ - returned_;
        active_ = handed_ > 0;
        if (continue_ && fill(index)) {
            ++accepted_;
            handed_ = filledCount_ - returned_;
            active_ = true;
        }
        // With nothing left handed, continue_ is cleared so no more buffers are filled.
        if (handed_ <= 0) {
            continue_ = false;
        }
    }
}

}  // namespace ps
