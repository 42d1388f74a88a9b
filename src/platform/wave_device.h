#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ps {

// Linear PCM as the sound card exchanges it: signed 16-bit or unsigned 8-bit samples,
// interleaved channels.
struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;

    int blockAlign() const { return bitsPerSample / 8 * channels; }
    int bytesPerSecond() const { return blockAlign() * sampleRate; }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// A descriptor the owner's event loop watches; when it becomes ready (or, for a stream
// without descriptors, when serviceDelayMs has passed) the owner calls the stream's
// user again on its own thread.
struct PollDescriptor {
    int fd = -1;
    short events = 0;
};

enum class WaveDirection : std::uint8_t { Capture, Playback };

// One open, non-blocking PCM stream of a sound card in one direction. Every call returns
// at once. A stream recovers from over- and underruns by itself and counts them.
class WaveStream {
  public:
    virtual ~WaveStream() = default;

    virtual WaveDirection direction() const = 0;
    virtual const PcmFormat& format() const = 0;

    // Starts the flow of samples: false with errorText() set when the card refuses.
    virtual bool start() = 0;
    // Stops at once and forgets what the card still holds.
    virtual void drop() = 0;
    // Playback only: holds or resumes the output (true while held).
    virtual bool pause(bool held) = 0;

    // Capture: copies up to `bytes` (rounded down to whole frames) of what the card has
    // recorded; 0 when nothing is ready yet; -1 on a failure it cannot recover from.
    virtual long read(std::uint8_t* data, std::size_t bytes) = 0;
    // Playback: queues up to `bytes` of whole frames; returns how many were taken (0 when
    // the card's buffer is full), -1 on a failure it cannot recover from.
    virtual long write(const std::uint8_t* data, std::size_t bytes) = 0;
    // Playback: bytes queued but not yet heard; 0 once the output has run dry.
    virtual std::size_t queuedBytes() = 0;

    // Capture: the input has ended for good (a virtual card's file); a card never ends.
    virtual bool ended() const = 0;

    // The descriptors to watch, and how long the owner may wait at most before calling
    // again even when none became ready (-1: the descriptors alone suffice).
    virtual std::vector<PollDescriptor> pollDescriptors() = 0;
    virtual int serviceDelayMs() = 0;

    // Over- and underruns recovered so far.
    virtual int xrunCount() const = 0;
    // The text of the last failure.
    virtual const std::string& errorText() const = 0;
};

// The sound cards of the machine, by name; "default" comes first.
class WaveDevices {
  public:
    virtual ~WaveDevices() = default;

    virtual std::vector<std::string> inputDevices() = 0;
    virtual std::vector<std::string> outputDevices() = 0;
    // What the sound system says a device is ("HDA Intel PCH, ALC892 Analog"), for a user
    // who meets only its name; empty when it says nothing.
    virtual std::string deviceDescription(const std::string& device) {
        static_cast<void>(device);
        return {};
    }

    // Opens a device for `format` with a card buffer of about `periods` periods of
    // `periodBytes`. nullptr with `error` set to the system's text when it cannot.
    virtual std::unique_ptr<WaveStream> open(WaveDirection direction, const std::string& device,
                                             const PcmFormat& format, std::size_t periodBytes,
                                             int periods, std::string& error) = 0;
};

}  // namespace ps
