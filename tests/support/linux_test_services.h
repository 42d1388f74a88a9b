#pragma once

#include <memory>

#include "app/program_shell.h"
#include "cdaccess/aspi_session_backend.h"
#include "platform/clock.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/process_linux.h"
#include "support/memory_autostart.h"
#include "virtual/virtual_added_drives.h"

namespace ps::test {

// The services a window test starts the program with: the Linux drives with the virtual
// drive after them, wired as the program root wires them, with the autostart entry kept
// in memory. The services refer to these members, so the struct outlives the program.
struct LinuxTestServices {
    SteadyClock clock;
    MemoryAutostart autostart;
    LinuxDrives drives;
    VirtualDrivesFromEnvironment virtualDrives{clock};
    LinuxFileSystem fileSystem;
    LinuxProcessLauncher launcher;

    ProgramServices services(AspiHooks hooks = {}) {
        ProgramServices services;
        services.clock = &clock;
        services.autostart = &autostart;
        services.driveTypes = &drives;
        services.cdAudioDevices = &drives;
        services.fileSystem = &fileSystem;
        services.processLauncher = &launcher;
        services.currentYear = 2026;
        services.createAspi = [this, hooks]() -> std::unique_ptr<AspiBackend> {
            auto backend =
                std::make_unique<AspiSessionBackend>(clock, nullptr, &virtualDrives, hooks);
            AspiSessionBackend* created = backend.get();
            drives.setAddedDevices([created] { return created->driveSet().addedCdAudioDevices(); });
            return backend;
        };
        return services;
    }
};

}  // namespace ps::test
