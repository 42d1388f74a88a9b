#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/stereo_levels.h"
#include "audio/wave_audio_io.h"
#include "virtual/virtual_drive.h"

namespace ps {

// The sound output of the virtual drives, which have no headphone socket: while a drive
// plays a range of sectors, its audio goes to a sound card's output from the start of
// the range, as fast as the card takes it; a pause, a stop or a jump ends it at once.
class VirtualDriveSpeaker {
  public:
    static constexpr int kBufferBytes = 17640;  // 100 ms

    using DriveList = std::function<std::vector<std::shared_ptr<VirtualDrive>>()>;
    VirtualDriveSpeaker(WaveDevices& devices, DriveList drives);
    ~VirtualDriveSpeaker();
    VirtualDriveSpeaker(const VirtualDriveSpeaker&) = delete;
    VirtualDriveSpeaker& operator=(const VirtualDriveSpeaker&) = delete;

    // The card by name; empty means "default".
    void setDevice(const std::string& device) { output_.waveDevice = device; }
    // The volume, 0..1, applied to the samples.
    void setVolume(double volume) { volume_ = volume; }

    // Follows the drives and feeds the card. The owner calls it every few tens of
    // milliseconds and when the output's descriptors become ready.
    void service();
    // Stops the output at once.
    void silence();

    AudioOut& output() { return output_; }
    bool sounding() const { return output_.deviceOpen(); }
    // A drive plays a range, whether or not the card still has sound of it to take.
    bool following() const { return from_ >= 0; }
    // Bytes of disc audio handed to the card since the drive began its range.
    std::int64_t bytesHeard() const { return cursor_ - from_; }
    // Called with the card's text when it cannot play, once per range.
    std::function<void(const std::string&)> onError;
    // Called on every service with the levels of the 100 ms of sound at the playing
    // drive's present position, after the volume; none when no drive plays. The card
    // may hold sound ahead of the drive; the meter follows what is heard now.
    std::function<void(StereoLevels)> onLevels;

  private:
    bool fill(std::uint8_t* data, int& size);
    StereoLevels levelsAt(std::int64_t byte) const;

    AudioOut output_;
    DriveList drives_;
    std::shared_ptr<VirtualDrive> drive_;
    std::int64_t from_ = -1;  // the range followed, in disc bytes
    std::int64_t end_ = -1;
    std::int64_t cursor_ = 0;
    std::int64_t lastNow_ = 0;
    double volume_ = 1.0;
};

}  // namespace ps
