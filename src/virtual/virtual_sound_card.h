#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wave_device.h"
#include "virtual/virtual_drive.h"

namespace ps {

// What the virtual card's input hears, read in order.
class VirtualSoundSource {
  public:
    virtual ~VirtualSoundSource() = default;
    // Copies the next `bytes` of sound; fewer only when the input has ended.
    virtual std::size_t read(std::uint8_t* out, std::size_t bytes) = 0;
    virtual bool ended() const = 0;
    // A card in real time tells, before each read, how much sound it had heard at `atMs`
    // of its clock beyond what that read takes: the read is that much older than `atMs`.
    virtual void setBacklog(std::int64_t /*bytes*/, std::int64_t /*atMs*/) {}
};

// A wave file (its data chunk) or a raw file of samples, played once.
class FileSoundSource final : public VirtualSoundSource {
  public:
    // nullptr when the file cannot be opened.
    static std::unique_ptr<FileSoundSource> open(const std::string& path);
    ~FileSoundSource() override;
    std::size_t read(std::uint8_t* out, std::size_t bytes) override;
    bool ended() const override { return ended_; }

  private:
    FileSoundSource(std::FILE* file, std::int64_t length) : file_(file), left_(length) {}
    std::FILE* file_;
    std::int64_t left_;  // bytes of sound still in the file
    bool ended_ = false;
};

// Samples held in memory, for tests.
class MemorySoundSource final : public VirtualSoundSource {
  public:
    explicit MemorySoundSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(std::uint8_t* out, std::size_t bytes) override;
    bool ended() const override { return at_ >= bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The analog output of a virtual drive: the audio of the range it plays, at the play
// position its clock gives, and silence while it does not play. It never ends.
class DriveSoundSource final : public VirtualSoundSource {
  public:
    explicit DriveSoundSource(std::shared_ptr<VirtualDrive> drive) : drive_(std::move(drive)) {}
    std::size_t read(std::uint8_t* out, std::size_t bytes) override;
    bool ended() const override { return false; }
    void setBacklog(std::int64_t bytes, std::int64_t atMs) override {
        backlog_ = bytes;
        backlogAtMs_ = atMs;
    }

  private:
    std::shared_ptr<VirtualDrive> drive_;
    std::int64_t backlog_ = 0;
    std::int64_t backlogAtMs_ = -1;  // -1: the card reads as fast as it likes, heard now
    // The play whose sound the card hears, and the next disc byte it hears of it (before
    // the play's first byte while the card still reads what it heard before the play).
    bool following_ = false;
    std::uint64_t segment_ = 0;
    std::int64_t cursor_ = 0;
};

// A sound card in software. Its input plays a source, either in real time by its clock
// (a period becomes ready every period's duration, and what the reader leaves lying
// longer than the card's buffer is overwritten and counted as an overrun) or as fast as
// it is read. Its output takes what is written, at the same pace in real time, and keeps
// every byte for inspection. Devices: "default" and "virtual" for both directions.
class VirtualSoundCard final : public WaveDevices {
  public:
    VirtualSoundCard(Clock& clock, bool realTime);

    void setSource(std::shared_ptr<VirtualSoundSource> source);
    // Seeded faults: opening fails with this text (the card is busy, absent, ...).
    void setOpenError(std::string text) { openError_ = std::move(text); }

    // Everything the output received so far.
    std::vector<std::uint8_t> played() const;
    bool realTime() const { return realTime_; }
    Clock& clock() { return clock_; }

    std::vector<std::string> inputDevices() override { return {"default", "virtual"}; }
    std::vector<std::string> outputDevices() override { return {"default", "virtual"}; }
    std::unique_ptr<WaveStream> open(WaveDirection direction, const std::string& device,
                                     const PcmFormat& format, std::size_t periodBytes, int periods,
                                     std::string& error) override;

    // For the streams.
    std::shared_ptr<VirtualSoundSource> source() const { return source_; }
    void appendPlayed(const std::uint8_t* data, std::size_t bytes);

  private:
    Clock& clock_;
    bool realTime_;
    std::shared_ptr<VirtualSoundSource> source_;
    std::string openError_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> played_;
};

}  // namespace ps
