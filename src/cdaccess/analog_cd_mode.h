#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdaccess/analog_backend.h"
#include "cdaccess/copying_window.h"
#include "platform/cd_audio_device.h"
#include "platform/clock.h"
#include "platform/descriptor_wait.h"
#include "platform/wave_device.h"

namespace ps {

class FileSystem;

class RipProcessor;

// What the analog mode borrows from the program around it.
struct AnalogCdHooks {
    // The sound card that hears a drive; null when there is none.
    std::function<WaveDevices*(int drive)> soundFor;
    // The device name of the card that hears a drive ("default" when empty).
    std::function<std::string(int drive)> inputDevice;
    // Switches the mixer of the card that hears a drive to the CD line; may be empty.
    std::function<void(int drive)> prepareMixer;
    // Where temp.wav goes.
    std::function<std::string()> temporaryWavePath;
    std::function<void()> pump;
    // A message box by text key (NoSoundcardLineIn, CardProbLineIn, DriveLockedLineIn).
    std::function<void(const std::string& key)> message;
    // The "Copying" window; null: no progress is shown and only the mode's own flags abort.
    std::function<CopyingProgress*()> progress;
    // A text of the table by key ("Mbytes", "Speed problems: %d"); empty without it.
    std::function<std::string(const char* key)> text;
    // The encoder a recording feeds instead of temp.wav while the grab encodes as it
    // rips; empty hooks or none: temp.wav is written.
    std::function<DirectEncoderHooks()> directEncoder;
    // Deletes a recording that is given up; the standard library's remove when null.
    FileSystem* fileSystem = nullptr;
};

// ANALOG mode: the drive plays the range through its audio output and the sound card
// records it. The CD audio device is opened per command and kept open only while a range
// plays. The recording starts with the music (the silence before the drive starts to
// play is left out), the position of the play is watched every 300 ms, and the silence
// at the end is trimmed. The recording passes through the rip block analysis as a read
// does: it trims the silences to the asked amounts and feeds the level meter.
class AnalogCdMode final : public AnalogBackend {
  public:
    static constexpr int kBufferBytes = 47040;  // 20 sectors
    static constexpr int kSectorsPerBuffer = 20;

    AnalogCdMode(CdAudioDevices& devices, DescriptorWait& wait, Clock& clock, AnalogCdHooks hooks);
    ~AnalogCdMode() override;

    bool soundInputPresent() const override;
    int GetDiskInfo(int drive, std::uint8_t flag, DiscTable& table) override;
    int PlayAudio(int drive, std::int32_t startSector, std::int32_t sectorCount) override;
    void StopAudio(int drive) override;
    int ResumeAudio(int drive) override;
    std::int32_t GetHeadLocation() override;
    void closeDoor(int drive) override;
    void openDoor(int drive) override;
    int StartRecord(int drive, const RecordRequest& request, const DiscTable& table,
                    ExtractionStatistics& statistics) override;

    // The text of the last device error, for display.
    const std::string& deviceError() const { return deviceError_; }
    // The track-2 position that GetDiskInfo(1) keeps.
    std::int32_t secondTrackStart() const { return secondTrackStart_; }
    // Card overruns during the last grab: each lost sound that the file lacks.
    int speedProblems() const { return speedProblems_; }
    ExtractionFigures lastExtraction() const override;

    // The trailing trim over the buffers of a recording: the number of buffers to keep
    // (all when the end holds no run of two silent buffers after the first).
    static std::size_t keptBuffers(const std::vector<std::vector<std::int16_t>>& lastBuffers);
    // The same over the end of a recording of `length` bytes: how many bytes to keep.
    static std::size_t keptLength(const std::uint8_t* recording, std::size_t length);

  private:
    CdAudioDevice* openDevice(int drive, bool retryExclusive);
    bool bufferFilled(std::uint8_t* data, int size);
    void report();
    void noteCardOverruns(int overruns);
    std::string speedLine(const std::string& figure) const;
    std::string speedProblemsLine() const;
    void watchPosition();
    struct Grab;
    bool finishRecording(Grab& g);

    CdAudioDevices& devices_;
    DescriptorWait& wait_;
    Clock& clock_;
    AnalogCdHooks hooks_;
    std::string deviceError_;
    CdAudioDevice* playDevice_ = nullptr;
    int playDrive_ = -1;
    std::int32_t playStart_ = 0;
    std::int32_t playLength_ = 0;
    int positionFailures_ = 0;
    std::int32_t secondTrackStart_ = 0;
    bool spunUp_ = false;
    std::unique_ptr<RipProcessor> processor_;

    // The running grab.
    Grab* grab_ = nullptr;
    int speedProblems_ = 0;
};

}  // namespace ps
