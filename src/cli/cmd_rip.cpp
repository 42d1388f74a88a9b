/*
 * Implements the rip command, which records one track of the disc in the chosen drive to a wave
 * file. It takes the track, rip method, output file, drive letter and --set values from the
 * arguments, builds the program through CliProgram, and builds a RecordRequest from the table of
 * contents and the settings. In the ASPI mode one StartRecord call does the whole rip. In the
 * MSCDEX mode ripWithHelper drives the helper round by round and keeps its figures in a
 * function-local static. A file named with --out is written as NAME.part and renamed only after a
 * complete rip. The outcome is printed as text or as one JSON object, and the exit code is 0 only
 * when the named file exists.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "audio/rip_processor.h"
#include "cdaccess/extraction.h"
#include "cdaccess/read_method.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "grab/grab_range.h"
#include "platform/file_system.h"
#include "tracks/track_status_text.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli rip --track N [--method NAME] [--out FILE] [--json]"
    " [--drive LETTER] [--set KEY=VALUE]...\n";

// Figures of the last helper rip. ripWithHelper clears them before it starts, and runRip reads
// them in place of the ASPI backend's lastExtraction when the helper did the rip.
ExtractionFigures& helperFigures() {
    static ExtractionFigures figures;
    return figures;
}

// The helper's recording, round after round until it ends: the result as StartRecord
// gives it in the other modes (1 when the file is complete).
int ripWithHelper(ReadMethod& readMethod, const RecordRequest& request, Clock* clock) {
    helperFigures() = ExtractionFigures{};
    // The start time is taken before StartRecord, so the speed covers the whole recording. Without
    // a clock it stays 0 and no speed is computed.
    const std::int64_t started = clock != nullptr ? clock->nowMs() : 0;
    if (readMethod.StartRecord(request) == record_result::kNotStarted) {
        return record_result::kNotStarted;
    }
    // The loop runs one more round for any status below kSynchLost other than kHelperFinished. It
    // ends only on finished, on kSynchLost, or on a higher status.
    for (;;) {
        readMethod.FlushBuffer();
        const std::int32_t status = readMethod.ContinueRecord();
        // A synchronisation lost during the rip is counted, but the recording goes on.
        if (status == record_result::kHelperSynchLostNow) {
            ++helperFigures().lostSynchs;
        }
        if (status == record_result::kHelperFinished) {
            readMethod.EndRecord();
            if (clock != nullptr) {
                // The elapsed time is held to at least 1 ms so the division cannot be by zero. The
                // speed is kept in hundredths of the 75-sectors-per-second rate. For example, 7500
                // sectors in 25000 ms gives 7500 * 100000 / 75 / 25000 = 400, which is shown as
                // 4.00x.
                const std::int64_t elapsed = std::max<std::int64_t>(1, clock->nowMs() - started);
                helperFigures().speed = static_cast<int>(
                    static_cast<double>(request.endSector - request.startSector + 1) * 100000.0 /
                    75.0 / static_cast<double>(elapsed));
            }
            return record_result::kDone;
        }
        // kSynchLost is tested before the general case below, so this status returns without
        // QuitRecord.
        if (status == record_result::kSynchLost) {
            ++helperFigures().lostSynchs;
            return status;
        }
        // Any other status at or above kSynchLost stops the helper through QuitRecord and is
        // passed up unchanged.
        if (status >= record_result::kSynchLost) {
            readMethod.QuitRecord();
            return status;
        }
    }
}

// The take functions remove what they parse, so they work on a copy, and anything left in args
// afterwards is a usage error.
int runRip(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> tracks, methods, outs, letters, setValues;
    // Exactly one --track is required, with at most one each of --method, --out and --drive. A
    // failed parse or a stray argument exits with code 2.
    if (!takeOptionValues(args, "--track", tracks) ||
        !takeOptionValues(args, "--method", methods) || !takeOptionValues(args, "--out", outs) ||
        !takeOptionValues(args, "--drive", letters) ||
        !takeOptionValues(args, "--set", setValues) || tracks.size() != 1 || methods.size() > 1 ||
        outs.size() > 1 || letters.size() > 1 || !args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int track = 0;
    try {
        std::size_t used = 0;
        // The check on used rejects trailing text: for "12a", stoi reads 12 but used is 2 against
        // a size of 3. Empty or out-of-range text throws from stoi, and both cases end in the
        // message below with code 2.
        track = std::stoi(tracks.front(), &used);
        if (used != tracks.front().size()) {
            throw std::invalid_argument("track");
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "rip: \"%s\" is not a track number\n", tracks.front().c_str());
        return 2;
    }
    CliProgram program;
    // The optional holds an exit code only when building the program failed.
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    ProgramShell& shell = *program.shell;
    ReadMethod& readMethod = *shell.readMethod;
    Settings& settings = shell.settings;
    if (!methods.empty()) {
        // An unknown name gives 0. A known one replaces the ASPISynchMethod setting before the
        // rip.
        const int method = RipMethodOfEntry(methods.front());
        if (method == 0) {
            std::fprintf(stderr, "rip: there is no rip method \"%s\"\n", methods.front().c_str());
            return 2;
        }
        settings.ASPISynchMethod = static_cast<std::int16_t>(method);
    }
    // Only the ASPI and MSCDEX access modes can rip. Any other mode ends with code 1.
    const bool helper = shell.access.mode == access_mode::kMscdex;
    if (shell.access.mode != access_mode::kAspi && !helper) {
        std::fprintf(stderr, "%s\n", kNoDriveRow);
        return 1;
    }
    if (!program.chooseDriveWithDisc("rip", letters)) {
        return 1;
    }
    const DiscTable table = program.discTable();
    // The track number is range-checked here because table.tracks is indexed directly by track
    // number just below.
    if (track < table.firstTrack || track > table.lastTrack) {
        std::fprintf(stderr, "rip: the disc has no track %d\n", track);
        return 1;
    }

    const DiscTrack& entry = table.tracks[static_cast<std::size_t>(track)];
    RecordRequest request;
    request.startSector = entry.startSector;
    request.endSector = entry.endSector;
    request.leadingSilenceLimit =
        SilenceLimit(settings.DeleteLeadingSilence, settings.LeadingSilence);
    request.trailingSilenceLimit =
        SilenceLimit(settings.DeleteTrailingSilence, settings.TrailingSilence);
    request.options = RecordRequest::kWriteFile;
    request.checksumOff = settings.NoChecksum ? 1 : 0;
    request.skipSectors = static_cast<std::int16_t>(settings.DiscardOffset);

    // Without --out, the rip goes to TempWavePath in the destination directory. The path is made
    // absolute and normalised when that works; otherwise it is kept as given.
    std::string output = outs.empty() ? TempWavePath(settings.DestinationDirectory) : outs.front();
    std::error_code pathError;
    const std::filesystem::path absolute = std::filesystem::absolute(output, pathError);
    if (!pathError) {
        output = absolute.lexically_normal().string();
    }
    // A file named by the user is never replaced, and gets its name only once the rip
    // is complete and on the disk; until then the rip writes beside it.
    const bool ownName = !outs.empty();
    std::error_code existsError;
    // exists with an error code returns false when the check itself fails, so a path that cannot
    // be checked does not stop the rip.
    if (ownName && std::filesystem::exists(output, existsError)) {
        const std::string refusal = output + " exists; a rip never replaces a file";
        std::fprintf(stderr, "rip: %s\n", refusal.c_str());
        // The JSON refusal keeps every result field null and carries the reason in error.
        if (json) {
            std::printf(
                "{\"result\":null,\"checksum\":null,\"silence_kind\":null,"
                "\"lost_synchs\":null,\"speed\":null,\"file\":null,\"error\":%s}\n",
                jsonString(refusal).c_str());
        }
        return 1;
    }
    // Without --out there is no .part step, and the rip writes straight to the temporary path.
    const std::string partial = ownName ? output + ".part" : output;
    shell.ripOutputPath = partial;

    const int result = helper ? ripWithHelper(readMethod, request, &program.root.clock())
                              : readMethod.StartRecord(request);
    bool done = result == record_result::kDone;
    std::string problem;  // why a rip that was read did not become the file
    // If the move fails, the finished rip stays as the .part file. done becomes false, so the exit
    // code is 1 and the JSON file is null.
    if (done && ownName) {
        const MoveResult moved = shell.fileSystem()->moveWithoutReplace(partial, output);
        if (moved != MoveResult::Moved) {
            problem = "the track could not be named " + output +
                      (moved == MoveResult::TargetExists ? " (a file of that name appeared)"
                                                         : " (the move failed)") +
                      "; it is kept as " + partial;
            std::fprintf(stderr, "rip: %s\n", problem.c_str());
            done = false;
        }
    }
    // The message names the final path, not the .part path that was being written.
    if (result == record_result::kNotStarted) {
        std::fprintf(stderr, "rip: could not start; is %s writable?\n", output.c_str());
    } else if (helper && (result == record_result::kHelperNoDisc ||
                          result == record_result::kHelperReadFailed)) {
        std::fprintf(stderr, "rip: %s\n", copyStatusInfoText(shell.texts, result).c_str());
    }
    // TestChecksum is called whatever the result was. Only its low two bits become the silence
    // kind for the checksum text, while the whole value goes to silence_kind in JSON.
    const int silenceKind = readMethod.TestChecksum();
    const std::string checksum =
        RipChecksumText({readMethod.GetCheckSum(), static_cast<RipSilenceKind>(silenceKind & 3)});
    ExtractionFigures figures =
        helper ? helperFigures() : readMethod.aspiBackend().lastExtraction();
    if (helper) {
        // The helper reads with the same plan from the same table of contents.
        const OffsetReadPlan plan = PlanOffsetReadOnDisc(table, request.startSector,
                                                         request.endSector, settings.ReadOffset);
        figures.zeroFilledSamples = plan.active() ? plan.zeroFilledSamples : 0;
    }
    const double speed = figures.speed / 100.0;
    // The warning names the .part path, because that is the file the rip wrote.
    if (figures.partialFileLeft) {
        std::fprintf(stderr, "rip: the partial %s could not be deleted\n", partial.c_str());
    }

    // checksum, silence_kind and file are null unless done, and error carries only the rename
    // problem.
    if (json) {
        char speedText[32];
        std::snprintf(speedText, sizeof speedText, "%.2f", speed);
        std::printf(
            "{\"result\":%d,\"checksum\":%s,\"silence_kind\":%s,\"lost_synchs\":%d,"
            "\"speed\":%s,\"file\":%s,\"error\":%s,\"bytes_swapped\":%s,"
            "\"zero_filled_samples\":%lld,\"c2\":%s,\"c2_rereads\":%d,\"c2_errors_left\":%d}\n",
            result, done ? jsonString(checksum).c_str() : "null",
            done ? std::to_string(silenceKind).c_str() : "null", figures.lostSynchs, speedText,
            done ? jsonString(output).c_str() : "null",
            problem.empty() ? "null" : jsonString(problem).c_str(),
            figures.bytesSwapped ? "true" : "false",
            static_cast<long long>(figures.zeroFilledSamples), figures.c2Used ? "true" : "false",
            figures.c2Rereads, figures.c2Unrecovered);
    } else {
        std::printf("Result: %d\n", result);
        if (done) {
            std::printf("Checksum:%s\n", checksum.c_str());
        }
        std::printf("Lost synchronisations: %d\n", figures.lostSynchs);
        std::printf("Read speed: %.2fx\n", speed);
        if (figures.bytesSwapped) {
            std::printf("Byte order: swapped back\n");
        }
        if (figures.zeroFilledSamples > 0) {
            std::printf("Samples outside the disc (zeros): %lld\n",
                        static_cast<long long>(figures.zeroFilledSamples));
        }
        if (figures.c2Used) {
            std::printf("C2 re-reads: %d, sectors with C2 errors left: %d\n", figures.c2Rereads,
                        figures.c2Unrecovered);
        }
        if (done) {
            std::printf("File: %s\n", output.c_str());
        }
    }
    // A rip that finished but could not be renamed still exits with 1.
    return done ? 0 : 1;
}

const RegisterCommand registerRip{
    {"rip",
     "rip --track N [--method NAME] [--out FILE] [--set KEY=VALUE]... [--json]   rip one track "
     "to a wave file",
     runRip}};

}  // namespace
}  // namespace ps::cli
