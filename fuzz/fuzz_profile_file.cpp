// Settings and database files in the INI format, as the user or another program left
// them: loading, reading the settings record, and writing keys back. Everything stays in
// memory; what a save would write is read back and must give the values written.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "settings/profile_file.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ps::fuzz::asText(data, size);
    (void)ps::profileInt(text);
    (void)ps::profileBool(text);
    ps::ProfileFile file;
    file.loadText(text);
    (void)file.readText("MAIN", "DestinationDirectory");
    file.setSection("MAIN");
    file.setKey("CDSpeed");
    (void)file.readInt(0);
    (void)file.writeText("1");
    ps::ProfileFile again;
    again.loadText(file.serialize());
    if (again.readText("MAIN", "CDSpeed") != "1") {
        std::abort();  // the saved file would not read back what was written
    }
    ps::Settings settings;
    const ps::SettingsEnvironment environment;
    ps::setDefaults(settings, environment);
    (void)ps::readSettings(settings, file, true, environment);
    (void)ps::savedEntries(settings);
    ps::writeSettings(settings, file);
    (void)file.serialize();
    return 0;
}
