#include "root/program_root.h"

#include <filesystem>

#include "app/program_directory.h"
#include "cdaccess/aspi_session_backend.h"
#include "platform/linux/local_instance_channel.h"
#include "platform/linux/power_linux.h"
#include "platform/linux/screensaver_linux.h"
#include "platform/linux/sg_pass_through.h"

namespace ps {

ProgramRoot::ProgramRoot(std::string executablePath, FrontEnd frontEnd, FrontEndHooks hooks)
    : executablePath_(std::move(executablePath)),
      frontEnd_(frontEnd),
      hooks_(std::move(hooks)),
      virtualDrives_(platform_.clock) {
    const ProgramLocationInputs inputs = programLocationFromEnvironment(
        std::filesystem::path(executablePath_).parent_path().string());
    programDirectory_ = resolveProgramDirectory(inputs);
    musicDirectory_ = defaultMusicDirectory(inputs);
    if (frontEnd_ == FrontEnd::Window) {
        channel_ = std::make_unique<LocalInstanceChannel>(programDirectory_);
        screensaver_ = std::make_unique<DbusScreensaver>();
        power_ = std::make_unique<LogindPowerControl>();
    }
}

ProgramRoot::~ProgramRoot() = default;

InstanceChannel* ProgramRoot::instanceChannel() {
    return channel_.get();
}

ProgramServices ProgramRoot::services() {
    ProgramServices services;
    services.clock = &platform_.clock;
    services.autostart = &platform_.autostart;
    services.driveTypes = &platform_.drives;
    services.cdAudioDevices = &platform_.drives;
    services.fileSystem = &platform_.fileSystem;
    services.processLauncher = &platform_.processLauncher;
    services.screensaver = screensaver_.get();
    services.power = power_.get();
    services.otherCopies = channel_.get();
    services.screenWidth = hooks_.screenWidth;
    services.screenHeight = hooks_.screenHeight;
    services.executablePath = executablePath_;
    services.currentYear = localCurrentYear();
    services.defaultDestinationDirectory = musicDirectory_;
    const std::filesystem::path data =
        std::filesystem::path(executablePath_).parent_path().parent_path() / "share/platterscoop";
    services.languageDataDirectory = (data / "languages").string();
    services.helpDirectory = (data / "help").string();
    services.createAspi = [this]() -> std::unique_ptr<AspiBackend> {
        AspiHooks aspiHooks;
        aspiHooks.pump = hooks_.pump;
        aspiHooks.beep = hooks_.beep;
        auto backend =
            std::make_unique<AspiSessionBackend>(platform_.clock, std::make_unique<SgPassThrough>(),
                                                 &virtualDrives_, std::move(aspiHooks));
        AspiSessionBackend* created = backend.get();
        platform_.drives.setAddedDevices(
            [created] { return created->driveSet().addedCdAudioDevices(); });
        return backend;
    };
    services.canEnterDirectory = canEnterDirectory;
    return services;
}

std::unique_ptr<ProgramShell> ProgramRoot::makeShell() {
    return std::make_unique<ProgramShell>(programDirectory_, services());
}

}  // namespace ps
