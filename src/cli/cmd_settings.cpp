/*
 * Implements the settings command. It applies any --set values through CliProgram, then lists
 * every saved entry followed by the read-only entries, either as KEY=VALUE lines or as one flat
 * JSON object of string values. With --save it then writes the settings file.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "settings/settings.h"

namespace ps::cli {

namespace {

// args is taken by value because takeFlag and takeOptionValues remove what they parse from it.
int runSettings(std::vector<std::string> args) {
    const bool json = takeFlag(args, "--json");
    const bool save = takeFlag(args, "--save");
    std::vector<std::string> setValues;
    if (!takeOptionValues(args, "--set", setValues)) {
        std::fprintf(stderr, "platterscoop-cli: --set needs KEY=VALUE\n");
        return 2;
    }
    // Only the first leftover argument is reported, and the exit code is 2 before any program is
    // built.
    if (!args.empty()) {
        std::fprintf(stderr, "platterscoop-cli settings: unexpected argument \"%s\"\n",
                     args.front().c_str());
        return 2;
    }
    CliProgram program;
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    const Settings& settings = program.shell->settings;
    SettingsEntries entries = savedEntries(settings);
    const SettingsEntries readOnly = readOnlyEntries(settings);
    // The read-only entries are appended after the saved ones, so they always come last in both
    // output forms.
    entries.insert(entries.end(), readOnly.begin(), readOnly.end());

    if (json) {
        std::string out = "{";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            out += (i == 0 ? "" : ",") + jsonString(entries[i].first) + ":" +
                   jsonString(entries[i].second);
        }
        out += "}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        for (const auto& [key, value] : entries) {
            std::printf("%s=%s\n", key.c_str(), value.c_str());
        }
    }
    // Saving happens after printing, so the listing appears even when the save fails. The message
    // tells an unreadable settings file, which is left untouched, apart from a failed write.
    if (save && !program.shell->saveSettings()) {
        std::fprintf(stderr,
                     program.shell->settingsFileUnreadable
                         ? "platterscoop-cli: could not read %s; it is left as it is\n"
                         : "platterscoop-cli: could not write %s\n",
                     program.shell->settingsPath().c_str());
        return 1;
    }
    return 0;
}

const RegisterCommand registration{
    {"settings", "settings [--json] [--set KEY=VALUE]... [--save]", runSettings}};

}  // namespace

}  // namespace ps::cli
