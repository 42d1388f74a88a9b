/*
 * Runs the `normalize` command over one or more wave files: each file is either normalized in
 * place or, with --test, only analysed to show the values a change would reach. runNormalize
 * processes the files one after another, and each one's result goes to PrintFile, which prints a
 * JSON object or a short text block. Number and Percent format the statistics and stand in a
 * placeholder for values that are not known. A failing file does not stop the rest, but it makes
 * the exit status 1.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "grab/grab_normalizer_adapter.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli normalize FILE... [--set KEY=VALUE]... [--test] [--json]\n";

// Formats a JSON number with one decimal, for example 97.456 becomes "97.5", or gives the literal
// null when the value is unknown.
std::string Number(double value, bool known) {
    if (!known) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Formats a percentage with two decimals, for example 97.456 becomes "97.46%", or gives "N/A" when
// the value is unknown.
std::string Percent(double value, bool known) {
    if (!known) {
        return "N/A";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

void PrintFile(const std::string& file, const NormalizeOutcome& outcome, bool analysed, bool json,
               const std::string& error) {
    const NormalizeStatistics& s = outcome.statistics;
    const bool changed = outcome.code == normalize_result::Modified;
    // Peaks need only an analysed file, but averages and compact ratios also need levelsKnown. A
    // file can therefore show numeric peaks next to null or N/A averages.
    const bool levels = analysed && s.levelsKnown;
    if (json) {
        std::printf(
            "{\"file\":%s,\"result\":%d,\"changed\":%s,\"old_peak\":%s,\"new_peak\":%s,"
            "\"old_average\":%s,\"new_average\":%s,\"old_compact\":%s,\"new_compact\":%s",
            jsonString(file).c_str(), outcome.code, changed ? "true" : "false",
            Number(s.oldPeak, analysed).c_str(), Number(s.newPeak, analysed).c_str(),
            Number(s.oldAverage, levels).c_str(), Number(s.newAverage, levels).c_str(),
            Number(s.oldCompactRatio, levels).c_str(), Number(s.newCompactRatio, levels).c_str());
        // The "error" field is added only for a failed file, so successful objects do not carry
        // it.
        if (!error.empty()) {
            std::printf(",\"error\":%s", jsonString(error).c_str());
        }
        std::printf("}\n");
        return;
    }
    // A failure wins over the changed flag, so a failed file reads "failed" even when its code
    // were to say Modified.
    std::printf("%s: %s\n", file.c_str(),
                !error.empty() ? "failed"
                : changed      ? "changed"
                               : "unchanged");
    if (analysed) {
        std::printf("  Old peak: %s  New peak: %s\n", Percent(s.oldPeak, true).c_str(),
                    Percent(s.newPeak, true).c_str());
        std::printf("  Old average: %s  New average: %s\n", Percent(s.oldAverage, levels).c_str(),
                    Percent(s.newAverage, levels).c_str());
        std::printf("  Old compact ratio: %s  New compact ratio: %s\n",
                    Percent(s.oldCompactRatio, levels).c_str(),
                    Percent(s.newCompactRatio, levels).c_str());
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
}

int runNormalize(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    const bool test = takeFlag(args, "--test");
    std::vector<std::pair<std::string, std::string>> overrides;
    // After this call, args holds only the file names, with the --set pairs moved into overrides.
    // A malformed line exits with 2.
    if (!takeFilesAndOverrides(args, kUsage, overrides)) {
        return 2;
    }
    CliProgram program;
    if (!program.create(overrides)) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    Settings& settings = shell.settings;

    bool allDone = true;
    const int count = static_cast<int>(args.size());
    for (int i = 0; i < count; ++i) {
        const std::string& file = args[static_cast<std::size_t>(i)];
        NormalizeContext context;
        context.clock = &program.root.clock();
        // The result is on the disk before it replaces the only copy of the audio.
        context.fileSystem = shell.fileSystem();
        // Index and count are 1-based progress figures, for example the third of five files gets
        // index 3 and count 5.
        context.index = i + 1;
        context.count = count;
        NormalizeOutcome outcome;
        if (test) {
            // The analysis of the advanced engine, with the values it would reach.
            AnalyseRequest request;
            request.apply = false;
            outcome = AnalyseAndModify(file, ParametersFromSettings(settings), request, context);
        } else {
            // Without --test, the file goes through the normal normalizer with the current
            // settings.
            outcome = NormalizeWaveFile(file, 1, settings, std::nullopt, context);
        }
        // A negative code marks a failure. Zero and positive codes, Modified among them, count as
        // handled.
        const bool ok = outcome.code >= 0;
        std::string error;
        if (!ok) {
            error = FormatNormalizeMessage(shell.texts, outcome.message).text;
            // When the message has no text of its own, the error names the file and the raw code,
            // for example "normalize: a.wav failed with result -3".
            if (error.empty()) {
                error =
                    "normalize: " + file + " failed with result " + std::to_string(outcome.code);
            }
            allDone = false;
        }
        // Statistics are shown only for a file that succeeded and either has known levels or
        // produced an output path. A failed file prints its status and error but no figures.
        const bool analysedFile =
            ok && (outcome.statistics.levelsKnown || !outcome.outputPath.empty());
        PrintFile(file, outcome, analysedFile, json, error);
    }
    // The exit status is 1 when any file failed, even though every file was still attempted.
    return allDone ? 0 : 1;
}

const RegisterCommand registerNormalize{
    {"normalize", "normalize FILE... [--set KEY=VALUE]... [--test] [--json]   normalize wave files",
     runNormalize}};

}  // namespace
}  // namespace ps::cli
