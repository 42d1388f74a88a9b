#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd_audio_device.h"
#include "platform/clock.h"
#include "platform/drive_types.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/process_linux.h"
#include "platform/linux/xdg_autostart.h"

namespace ps {

// The CD drive letters and their CD audio devices: D is /dev/sr0, E the next, and so
// on; the added drives (the virtual drive) take the letters after the real ones.
class LinuxDrives final : public DriveTypes, public CdAudioDevices {
  public:
    LinuxDrives();
    ~LinuxDrives() override;
    // The CD audio devices of the drives that follow the real ones, asked for each time
    // a letter is looked up (none when unset).
    void setAddedDevices(std::function<std::vector<CdAudioDevice*>()> addedDevices) {
        addedDevices_ = std::move(addedDevices);
    }

    bool isCdRom(int driveIndex) override;
    std::string deviceNode(int driveIndex) override;
    CdAudioDevice* device(int driveIndex) override;

  private:
    std::vector<CdAudioDevice*> addedDevices() const;

    std::vector<std::string> nodes_;  // in letter order from D
    std::vector<std::unique_ptr<CdAudioDevice>> realDevices_;
    std::function<std::vector<CdAudioDevice*>()> addedDevices_;
};

// The Linux realisations of the platform interfaces that every front end uses.
struct LinuxPlatform {
    LinuxPlatform();

    SteadyClock clock;
    XdgAutostart autostart;
    LinuxDrives drives;
    LinuxFileSystem fileSystem;
    LinuxProcessLauncher processLauncher;
};

// The year of the local calendar.
int localCurrentYear();

// True when the directory exists and this process may enter it.
bool canEnterDirectory(const std::string& directory);

}  // namespace ps
