/*
 * Lists the CD drives that the ASPI backend reports, as plain text or as one JSON object, once the
 * program shell has been created. The access mode from the settings comes first. Each drive
 * follows with its letter, node, name, type and family. Texts for drives the user may not open
 * come last. The exit status is 2 for a bad argument, 1 when the program cannot be created and 0
 * otherwise.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cdaccess/drive_types.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"

namespace ps::cli {
namespace {

int runDrives(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    // Only --json is accepted; the first leftover argument is named in the error and ends the
    // command.
    if (!args.empty()) {
        std::fprintf(stderr, "drives: unexpected argument \"%s\"\n", args.front().c_str());
        return 2;
    }
    CliProgram program;
    if (!program.create()) {
        return 1;
    }
    ReadMethod& readMethod = *program.shell->readMethod;
    const int mode = program.shell->settings.accessMode;
    const std::string modeText =
        mode == access_mode::kNone ? "none" : std::string(accessModeSettingText(mode));
    AspiBackend& aspi = readMethod.aspiBackend();
    // Without a loaded ASPI layer the drive count is 0 and nothing is reported unreachable, so the
    // output still gives the access mode instead of failing.
    const int count = readMethod.aspiLoaded ? aspi.driveCount() : 0;
    // A drive the user may not open would be missing from the list without a word.
    const std::vector<std::string> unreachable =
        readMethod.aspiLoaded ? aspi.unreachableDrives() : std::vector<std::string>{};

    if (json) {
        std::string out = "{\"access_mode\":" + jsonString(modeText) + ",\"drives\":[";
        for (int i = 0; i < count; ++i) {
            const AspiDriveInfo drive = aspi.driveInfo(i);
            // Every entry but the first is preceded by a comma.
            out += i ? "," : "";
            out += "{\"letter\":" + jsonString(std::string(1, aspiDriveLetter(i))) +
                   ",\"node\":" + jsonString(drive.node) + ",\"name\":" + jsonString(drive.name) +
                   ",\"type\":" + jsonString(driveTypeText(drive.typeIndex)) +
                   ",\"family\":" + std::to_string(driveTypeFamily(drive.typeIndex)) +
                   (drive.note.empty() ? "" : ",\"note\":" + jsonString(drive.note)) + "}";
        }
        out += "]";
        // The "unreachable" key is written only when there is something to list, just as "note" is
        // left out of a drive that has none.
        if (!unreachable.empty()) {
            out += ",\"unreachable\":[";
            for (std::size_t i = 0; i < unreachable.size(); ++i) {
                out += (i ? "," : "") + jsonString(unreachable[i]);
            }
            out += "]";
        }
        out += "}";
        std::printf("%s\n", out.c_str());
        return 0;
    }
    std::printf("Access mode: %s\n", modeText.c_str());
    for (int i = 0; i < count; ++i) {
        const AspiDriveInfo drive = aspi.driveInfo(i);
        const std::string type(driveTypeText(drive.typeIndex));
        // The widths only pad; a longer node, name or type pushes the later columns to the right.
        std::printf("%c:  %-12s %-28s  %-21s  family %d%s\n", aspiDriveLetter(i),
                    drive.node.c_str(), drive.name.c_str(), type.c_str(),
                    driveTypeFamily(drive.typeIndex),
                    i == aspi.selectedDrive() ? "  (selected)" : "");
        if (!drive.note.empty()) {
            std::printf("    %s\n", drive.note.c_str());
        }
    }
    for (const std::string& text : unreachable) {
        std::printf("%s\n", text.c_str());
    }
    return 0;
}

// The command's name, its help line and its handler, built during static initialization of this
// translation unit.
const RegisterCommand registerDrives{
    {"drives", "drives [--json]   list the CD drives, their letters, types and families",
     runDrives}};

}  // namespace
}  // namespace ps::cli
