#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <map>
#include "app/program_shell.h"
#include "cdaccess/analog_cd_mode.h"
#include "mscdex/mscdex_helper.h"
#include "platform/instance_channel.h"
#include "platform/linux/alsa_sound.h"
#include "platform/linux/drive_hold_linux.h"
#include "platform/linux/dynamic_library_linux.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/thread_priority_linux.h"
#include "virtual/virtual_added_drives.h"
#include "virtual/virtual_sound_card.h"

namespace ps {

class DbusScreensaver;
class LocalInstanceChannel;
class LogindPowerControl;

// Which front end runs the program: the window program also keeps the screen saver
// and the power saving away during a grab and talks to its other copies.
enum class FrontEnd { Window, CommandLine };

// What the front end lends the program.
struct FrontEndHooks {
    // Handles pending window events while the drive's commands are waited for.
    std::function<void()> pump;
    std::function<void()> beep;
    // Shows what the drives' commands report for the user (the read error status, why the
    // system refused a command). Without it the command line writes to standard error.
    std::function<void(const std::string&)> diagnostic;
    int screenWidth = 0;
    int screenHeight = 0;
};

// The one place that builds the program: the Linux realisations of the platform
// interfaces, the virtual drive, and the hooks of the front end, handed to the shell as
// its services. The window program and the command line both start through it.
class ProgramRoot {
  public:
    ProgramRoot(std::string executablePath, FrontEnd frontEnd, FrontEndHooks hooks = {});
    ~ProgramRoot();
    ProgramRoot(const ProgramRoot&) = delete;
    ProgramRoot& operator=(const ProgramRoot&) = delete;

    const std::string& programDirectory() const { return programDirectory_; }
    const std::string& executablePath() const { return executablePath_; }
    Clock& clock() { return platform_.clock; }

    // The services of a shell; they stay valid as long as the root.
    ProgramServices services();
    // A shell over these services, in the program directory. The root's own hooks (the
    // analog mode's progress window, temp.wav's folder, the mixer's card) follow the
    // last shell made here, so each front end takes its shell from the root.
    std::unique_ptr<ProgramShell> makeShell();
    std::unique_ptr<ProgramShell> makeShell(ProgramServices services);

    // The channel to the other running copies (the window program only).
    InstanceChannel* instanceChannel();

    // The virtual drives, for what they play to be heard.
    VirtualDrivesFromEnvironment& virtualDrives() { return virtualDrives_; }

    // The MSCDEX helper library beside the programs (lib/platterscoop below the prefix).
    std::string helperLibraryPath() const;
    // Why the helper was not loaded: the loader's error, or "Cannot find function %s"
    // with the function the library lacks; empty when it was loaded.
    const std::string& helperLoadFailure() const { return helperFailure_; }
    // The be-interface encoder library over libmp3lame beside the programs.
    std::string lameEncoderLibraryPath() const;

  private:
    std::unique_ptr<HelperBackend> loadHelper();
    InternalCodecs internalCodecs();

    std::string executablePath_;
    FrontEnd frontEnd_;
    FrontEndHooks hooks_;
    std::string programDirectory_;
    std::string musicDirectory_;
    LinuxPlatform platform_;
    PosixNetworkService network_;
    DriveHoldLinux driveHold_;
    VirtualDrivesFromEnvironment virtualDrives_;
    std::unique_ptr<LocalInstanceChannel> channel_;
    std::unique_ptr<DbusScreensaver> screensaver_;
    std::unique_ptr<LogindPowerControl> power_;
    // The helper's drives and its host outlive every shell the root makes.
    DlopenLibraryLoader helperLoader_;
    std::vector<std::unique_ptr<CdromDriver>> helperDrivers_;
    std::vector<std::string> helperDriveLabels_;  // node and model, D first
    HelperHost helperHost_;
    std::function<std::string()> helperWavePath_;
    std::string helperFailure_;
    std::set<std::string> diagnosticsTold_;

    // The sound side of the analog mode: the machine's cards, and for each virtual drive
    // a virtual card that hears it.
    std::unique_ptr<AnalogCdMode> makeAnalog();
    std::unique_ptr<AlsaWaveDevices> alsaSound_;
    std::unique_ptr<AlsaSoundMixers> alsaMixers_;
    std::unique_ptr<PollDescriptorWait> soundWait_;
    std::map<int, std::unique_ptr<VirtualSoundCard>> driveSoundCards_;
    ProgramShell* shell_ = nullptr;
    // The codec manager's drivers and the loader of the encoder libraries.
    std::vector<std::unique_ptr<CodecDriver>> codecDrivers_;
    std::unique_ptr<TagWriter> tagWriter_;
    std::unique_ptr<LoudnessAnalyser> loudness_;
    DlopenLibraryLoader encoderLoader_;
    LinuxThreadPriority converterPriority_;
    // The cards the window program's click sounds go to.
    AlsaWaveDevices playbackSound_;
};

}  // namespace ps
