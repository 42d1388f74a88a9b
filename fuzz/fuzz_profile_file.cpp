// Settings and database files in the INI format, as the user or another program left
// them: loading, reading the settings record, and writing a key back.
#include <string>

#include "fuzz_support.h"
#include "platform/linux/file_system_linux.h"
#include "settings/profile_file.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ps::fuzz::asText(data, size);
    (void)ps::profileInt(text);
    (void)ps::profileBool(text);
    const std::string path = ps::fuzz::writeInput(text, "platterscoop.ini");
    ps::ProfileFile file(path);
    (void)file.readText("MAIN", "DestinationDirectory");
    file.setSection("MAIN");
    file.setKey("CDSpeed");
    (void)file.readInt(0);
    (void)file.writeText("1");
    ps::LinuxFileSystem fileSystem;
    (void)file.save(fileSystem);
    ps::Settings settings;
    const ps::SettingsEnvironment environment;
    ps::setDefaults(settings, environment);
    (void)ps::loadSettings(settings, path, environment);
    (void)ps::savedEntries(settings);
    (void)ps::saveSettings(settings, path, fileSystem);
    return 0;
}
