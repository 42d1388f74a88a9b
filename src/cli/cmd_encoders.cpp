/*
 * Prints the codec catalogue built from the shell's internal codecs, each entry with its kind and
 * its modes, and then the file name of the external encoder program. The output is plain text or
 * one JSON object. The settings overrides are applied when the program is created, before the
 * catalogue is built, so --set can change which encoder program is named.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "encode/codec_manager.h"
#include "encode/encoder_command.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage = "usage: platterscoop-cli encoders [--set KEY=VALUE]... [--json]\n";

const char* KindName(CodecEntryKind kind) {
    // Codec, and any value the switch does not name, both come out as "codec".
    switch (kind) {
        case CodecEntryKind::Library:
            return "library";
        case CodecEntryKind::Wma:
            return "wma";
        case CodecEntryKind::Codec:
            break;
    }
    return "codec";
}

int runEncoders(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only --set pairs are allowed. Anything else, or a final --set with no value after it,
        // prints the usage and exits with 2.
        if (args[i] == "--set" && i + 1 < args.size()) {
            values.push_back(args[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    std::vector<std::pair<std::string, std::string>> overrides;
    if (!parseSettingOverrides(values, overrides)) {
        return 2;
    }
    CliProgram program;
    if (!program.create(overrides)) {
        return 1;
    }
    const CodecCatalogue catalogue = BuildCodecCatalogue(program.shell->internalCodecs());
    // Only the file-name part of the configured encoder path is shown.
    const std::string encoderProgram = FileNameOfPath(program.shell->settings.L3encFilename);
    if (json) {
        std::string out = "{\"codecs\":[";
        for (std::size_t i = 0; i < catalogue.entries.size(); ++i) {
            const CodecEntry& entry = catalogue.entries[i];
            out += (i == 0 ? "" : ",") + std::string("{\"name\":") + jsonString(entry.name) +
                   ",\"kind\":\"" + KindName(entry.kind) + "\",\"modes\":[";
            for (std::size_t m = 0; m < entry.modes.size(); ++m) {
                out += (m == 0 ? "" : ",") + jsonString(entry.modes[m]);
            }
            out += "]}";
        }
        out += "],\"program\":" + jsonString(encoderProgram) + "}";
        std::printf("%s\n", out.c_str());
        return 0;
    }
    // An empty catalogue gets this line, and the program line is still printed after it.
    if (catalogue.entries.empty()) {
        std::printf("No MP3-CODEC installed\n");
    }
    for (const CodecEntry& entry : catalogue.entries) {
        std::printf("%s (%s)\n", entry.name.c_str(), KindName(entry.kind));
        for (const std::string& mode : entry.modes) {
            std::printf("    %s\n", mode.c_str());
        }
    }
    std::printf("program: %s\n", encoderProgram.c_str());
    return 0;
}

// The command's name, its help line and its handler, built during static initialization of this
// translation unit.
const RegisterCommand registerEncoders{
    {"encoders",
     "encoders [--set KEY=VALUE]... [--json]   list the internal codecs and their modes",
     runEncoders}};

}  // namespace
}  // namespace ps::cli
