/*
 * Runs the `preview` command: it plays a wave file the way the current normalization and
 * compression settings would change it, until the preview ends, Ctrl+C is pressed, or the
 * --seconds limit passes. The file is checked and then analysed without being modified, and the
 * analysis becomes the PreviewSource that SongPreview plays on the chosen ALSA device. The loop
 * services the output in waits of up to 50 ms, and the command finishes by printing how much was
 * played.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/playback_run.h"
#include "platform/linux/alsa_sound.h"
#include "playback/song_preview.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli preview FILE [--seconds S] [--device NAME] [--set KEY=VALUE]...\n";

int runPreview(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    std::vector<std::string> seconds, devices, setValues;
    // Exactly one argument may remain as the file, and it may not start with "--", so an unknown
    // option such as "--loud" gives the usage text instead of a file lookup.
    if (!takeOptionValues(args, "--seconds", seconds) ||
        !takeOptionValues(args, "--device", devices) ||
        !takeOptionValues(args, "--set", setValues) || seconds.size() > 1 || devices.size() > 1 ||
        args.size() != 1 || args.front().rfind("--", 0) == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    double limit = -1;
    if (!parsePlaybackSeconds(seconds.empty() ? "" : seconds.front(), limit)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CliProgram program;
    // createWithSettings returns an exit status on failure and an empty optional once the program
    // is ready.
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    ProgramShell& shell = *program.shell;
    const std::string path = args.front();
    if (const PreviewMessage problem = CheckPreviewFile(path, shell.texts)) {
        std::fprintf(stderr, "preview: %s\n", problem.text.c_str());
        return 1;
    }

    // The planned change, as the normalization window's analysis finds it.
    const AnalyseOutcome outcome = AnalyseAndModify(path, ParametersFromSettings(shell.settings),
                                                    AnalyseRequest{false, false});
    // A negative code or an analysis with no block peaks leaves nothing to build the preview from.
    if (outcome.code < 0 || outcome.analysis.blockPeaks.empty()) {
        std::fprintf(stderr, "preview: %s cannot be analysed\n", path.c_str());
        return 1;
    }
    const PreviewSource source = PreviewSourceFromAnalysis(path, outcome);

    AlsaWaveDevices alsa;
    const std::string device = playbackDevice(alsa, devices.empty() ? "" : devices.front(),
                                              shell.settings.DefaultPlaySoundCard);
    SongPreview preview(alsa, shell.texts);
    preview.setDevice(device);
    preview.setSource(source);
    // The announced figures come from the plan: the compression as a whole percentage and the gain
    // factor with three decimals.
    std::printf("Previewing %s on %s: compression %d%%, gain %.3f\n", path.c_str(), device.c_str(),
                source.plan.compression, source.plan.factor);
    std::fflush(stdout);
    InterruptWatch interrupt;
    const PlaybackDeadline deadline(limit);
    // A preview that cannot start reports the preview's own message and exits with 1.
    if (!preview.play()) {
        std::fprintf(stderr, "preview: %s\n", preview.message().text.c_str());
        return 1;
    }
    PollDescriptorWait wait;
    while (preview.playing() && !interrupt.fired() && !deadline.passed()) {
        preview.output().waitAndService(wait, 50);
    }
    // The preview is stopped on every way out of the loop, and the command exits with 0 even when
    // it was interrupted or cut off by the deadline.
    preview.stop();
    std::printf("Played %s\n", preview.playedText().c_str());
    return 0;
}

const RegisterCommand registerPreview{
    {"preview",
     "preview FILE [--seconds S] [--device NAME] [--set KEY=VALUE]...   play a wave file as "
     "the normalization and compression settings would change it",
     runPreview}};

}  // namespace
}  // namespace ps::cli
