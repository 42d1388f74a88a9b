/*
 * Builds the program the command line runs and gets it ready to read a disc. The root is given the
 * path of the running executable. create() makes the program directory, builds a shell from the
 * root, loads its texts, creates it with the overrides and then checks the ASPI backend's open
 * error. Commands call chooseDriveWithDisc next: it switches the drive and reads the disc, and
 * discTable and currentDriveLetter rely on that. The free helpers map drive letters to ASPI list
 * indexes and turn "--set" values into key/value overrides checked against the settings keys.
 */
#include "cli/cli_program.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/program_directory.h"
#include "cli/command.h"

namespace ps::cli {

namespace {

// The error_code overload means a missing /proc or an unreadable link gives the root an empty
// path, not an exception.
std::string runningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

CliProgram::CliProgram() : root(runningExecutable(), FrontEnd::CommandLine) {}

bool CliProgram::create(const std::vector<std::pair<std::string, std::string>>& overrides) {
    ensureDirectory(root.programDirectory());
    shell = root.makeShell();
    shell->loadTexts();
    shell->create(overrides, /*markRunning=*/false);
    // Creation fails only on the ASPI backend's open error; a non-empty text is printed and ends
    // creation with false.
    const std::string& error = shell->readMethod->aspiBackend().openError();
    if (!error.empty()) {
        std::fprintf(stderr, "platterscoop-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool CliProgram::chooseDriveWithDisc(const char* command, const std::vector<std::string>& letters) {
    ReadMethod& readMethod = *shell->readMethod;
    // In MSCDEX mode drive numbers count from A as 0, so the ASPI-style index gets 3 added: "E"
    // gives index 1 and drive 4.
    if (!letters.empty() && readMethod.currentAccessMode == access_mode::kMscdex) {
        // The helper's drives are named by their letters, D the first CD drive.
        const int index = aspiDriveIndexOfLetter(letters.front());
        if (index < 0 || !readMethod.hasCdDrive(index + 3)) {
            std::fprintf(stderr, "%s: there is no CD drive %s\n", command, letters.front().c_str());
            return false;
        }
        readMethod.ChangeDrive(static_cast<std::int16_t>(index + 3));
        // The drive number is also kept in mscdexDrive because currentDriveLetter reads it back:
        // drive 4 gives 'A' + 4, that is 'E'.
        readMethod.mscdexDrive = static_cast<std::int16_t>(index + 3);
    } else if (!letters.empty()) {
        const int index = aspiDriveIndexOfLetter(letters.front());
        // An ASPI index is accepted only when the ASPI layer is loaded and the index falls inside
        // its drive list; mscdexDrive is left alone here.
        if (!readMethod.aspiLoaded || index < 0 || index >= readMethod.aspiBackend().driveCount()) {
            std::fprintf(stderr, "%s: there is no CD drive %s\n", command, letters.front().c_str());
            return false;
        }
        readMethod.ChangeDrive(static_cast<std::int16_t>(index));
    }
    // Only a result of exactly 256 counts as a disc ready; it is checked for the chosen drive, or
    // for the current one when no letter was given.
    if (readMethod.GetDiskInfo(0) != 256) {
        std::fprintf(stderr, "%s\n", kDriveNotReadyRow);
        return false;
    }
    return true;
}

// GetDiskInfo fills the disc table in every mode, the helper's data tracks included.
DiscTable CliProgram::discTable() {
    // Returns a copy, so a caller's changes never reach the shell's table.
    return shell->discTable;
}

char CliProgram::currentDriveLetter() {
    ReadMethod& readMethod = *shell->readMethod;
    if (readMethod.currentAccessMode == access_mode::kMscdex) {
        return static_cast<char>('A' + readMethod.mscdexDrive);
    }
    return aspiDriveLetter(readMethod.aspiBackend().selectedDrive());
}

char aspiDriveLetter(int index) {
    return static_cast<char>('D' + index);
}

int aspiDriveIndexOfLetter(const std::string& text) {
    // Accepts one character or one character followed by ":"; "", "EE" and "E::" give -1. Lower
    // case is folded, so "e" gives 1, and A to C give -1.
    if (text.empty() || (text.size() > 1 && text.substr(1) != ":")) {
        return -1;
    }
    const int letter = std::toupper(static_cast<unsigned char>(text[0]));
    return letter >= 'D' && letter <= 'Z' ? letter - 'D' : -1;
}

bool takeFilesAndOverrides(std::vector<std::string>& args, const char* usage,
                           std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> setValues;
    // A malformed "--set", or no argument left once the options are taken, prints the usage.
    if (!takeOptionValues(args, "--set", setValues) || args.empty()) {
        std::fputs(usage, stderr);
        return false;
    }
    for (const std::string& file : args) {
        // Anything still starting with "--" is an option this command does not know.
        if (file.rfind("--", 0) == 0) {
            std::fputs(usage, stderr);
            return false;
        }
    }
    return parseSettingOverrides(setValues, overrides);
}

std::optional<int> CliProgram::createWithSettings(const std::vector<std::string>& setValues) {
    std::vector<std::pair<std::string, std::string>> overrides;
    // Malformed overrides end with status 2 before the shell is built; a failed create ends with
    // 1.
    if (!parseSettingOverrides(setValues, overrides)) {
        return 2;
    }
    if (!create(overrides)) {
        return 1;
    }
    return std::nullopt;
}

bool parseSettingOverrides(const std::vector<std::string>& values,
                           std::vector<std::pair<std::string, std::string>>& overrides) {
    for (const std::string& value : values) {
        const auto equals = value.find('=');
        // A position of 0 means an empty key, so "=x" is refused, while "key=" is kept with an
        // empty value.
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "platterscoop-cli: --set needs KEY=VALUE, not \"%s\"\n",
                         value.c_str());
            return false;
        }
        std::string key = value.substr(0, equals);
        if (!isSettingsKey(key)) {
            std::fprintf(stderr, "platterscoop-cli: unknown settings key \"%s\"\n", key.c_str());
            return false;
        }
        // The value is everything after the first "=", so "A=b=c" gives key A and value "b=c".
        // Overrides added before a failing value stay in the vector.
        overrides.emplace_back(std::move(key), value.substr(equals + 1));
    }
    return true;
}

}  // namespace ps::cli
