#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/cd_audio_device_linux.h"

namespace ps::test {

// The CD node PLATTERSCOOP_TEST_DRIVE names, or null: there a disc is promised (the
// kernel-drive harness), so a missing drive or disc fails instead of skipping.
inline const char* promisedDrive() {
    const char* node = std::getenv("PLATTERSCOOP_TEST_DRIVE");
    return node != nullptr && *node != 0 ? node : nullptr;
}

// The CD nodes of this machine, or only the promised one.
inline std::vector<std::string> linuxDrives() {
    if (const char* node = promisedDrive()) {
        return {node};
    }
    return CdAudioDeviceLinux::drives();
}

}  // namespace ps::test
