#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/descriptor_wait.h"
#include "platform/wave_device.h"

namespace ps {

// The common part of the two sound components: the format, the ring of data buffers
// handed to the card and the last error text. The card's streams are non-blocking; the
// owner watches pollDescriptors() (or calls again after serviceDelayMs()) and calls
// service() on its own thread, so the events below always run on the owner's thread.
class AudioIO {
  public:
    static constexpr int kMaxBuffers = 4;

    AudioIO(WaveDevices& devices, WaveDirection direction);
    virtual ~AudioIO();
    AudioIO(const AudioIO&) = delete;
    AudioIO& operator=(const AudioIO&) = delete;

    // Below 512 becomes 512; the usable size is rounded down to whole frames.
    void setBufferSize(int bytes);
    int bufferSize() const { return bufferSize_; }
    int usableSize() const;
    // Clamped to 2..4.
    void setNumBuffers(int count);
    int numBuffers() const { return numBuffers_; }
    void setFrameRate(int hz) { format_.sampleRate = hz; }
    int frameRate() const { return format_.sampleRate; }
    void setStereo(bool stereo) { format_.channels = stereo ? 2 : 1; }
    bool stereo() const { return format_.channels == 2; }
    // Below 8 becomes 8, anything above 8 becomes 16.
    void setQuantization(int bits) { format_.bitsPerSample = bits > 8 ? 16 : 8; }
    int quantization() const { return format_.bitsPerSample; }
    const PcmFormat& format() const { return format_; }
    // The card by name; empty means "default".
    std::string waveDevice;

    std::function<void()> onStart;
    std::function<void()> onStop;

    const std::string& errorText() const { return error_; }
    bool deviceOpen() const { return stream_ != nullptr; }
    bool active() const { return active_; }
    int xrunCount() const;

    // Stops at once: what the card holds is dropped and the device closes.
    void stopAtOnce();
    // The device finishes the buffers it holds, then the component closes.
    void stopGracefully() { continue_ = false; }

    // A device that delivers faster than its rate (ALSA's null device, a plugin that reads
    // a file) would be read as fast as it delivers, and its descriptors never stop
    // signalling: with a clock, a recording takes no more than real time allows (with room
    // for a card whose crystal runs fast), and serviceDelayMs() says when the next buffer
    // is due. A real card never runs ahead of it. Without a clock nothing is paced.
    void setPaceClock(Clock* clock) { paceClock_ = clock; }
    // Bytes read from or written to the card so far: the owner sees whether a service
    // moved anything.
    std::int64_t bytesMoved() const { return bytesMoved_; }

    // For the owner's event loop.
    std::vector<PollDescriptor> pollDescriptors();
    int serviceDelayMs();
    virtual void service() = 0;
    // Waits through `waiter` for the card and services it once.
    void waitAndService(DescriptorWait& waiter, int timeoutMs);

    // Counters of the ring, for the owner and the tests.
    int buffersHanded() const { return handed_; }
    int buffersReturned() const { return returned_; }
    int buffersAccepted() const { return accepted_; }

  protected:
    bool openDevice();
    void closeDevice();
    bool fail(const std::string& text);

    WaveDevices& devices_;
    WaveDirection direction_;
    PcmFormat format_{22050, 1, 16};
    int bufferSize_ = 8192;
    int numBuffers_ = 4;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::unique_ptr<WaveStream> stream_;
    int ringIndex_ = 0;
    int handed_ = 0;
    int returned_ = 0;
    int accepted_ = 0;
    bool active_ = false;
    bool continue_ = false;
    std::string error_;
    Clock* paceClock_ = nullptr;
    std::int64_t paceStartMs_ = 0;
    std::int64_t bytesMoved_ = 0;
    // The milliseconds until `bytes` more may be taken, 0 when they may be now.
    std::int64_t paceWaitMs(std::int64_t bytes);
};

// Records: each full buffer goes to onBufferFilled (data, size by reference; true to keep
// recording). Without a handler every buffer is accepted.
class AudioIn final : public AudioIO {
  public:
    explicit AudioIn(WaveDevices& devices) : AudioIO(devices, WaveDirection::Capture) {}
    // Opens the device and starts recording: true when recording runs.
    bool record();
    void service() override;
    // True once the card's input has ended for good (a virtual card's file).
    bool inputEnded() const;

    std::function<bool(std::uint8_t* data, int& size)> onBufferFilled;

  private:
    int filled_ = 0;  // bytes of the buffer at the ring index the card has filled
};

// Plays: onFillBuffer fills a buffer (size in and out by reference) and returns true when
// it holds data.
class AudioOut final : public AudioIO {
  public:
    explicit AudioOut(WaveDevices& devices) : AudioIO(devices, WaveDirection::Playback) {}
    bool play();
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void service() override;

    std::function<bool(std::uint8_t* data, int& size)> onFillBuffer;

  private:
    bool fill(int index);
    struct Pending {
        int index = 0;
        int length = 0;
        int written = 0;
    };
    std::vector<Pending> pending_;  // filled buffers in ring order, the first being written
    int filledCount_ = 0;
    bool paused_ = false;
};

}  // namespace ps
