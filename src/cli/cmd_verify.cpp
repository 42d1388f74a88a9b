/*
 * Holds three commands. "log verify" checks the checksum line of a rip log. "accuraterip" sums
 * wave files against a table of contents taken from a CUE sheet or the drive, and compares the
 * sums with an AccurateRip lookup. "offset find" searches for the drive's read offset. Each prints
 * text or JSON and exits with 0 only when its check fully succeeds.
 */
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/read_offset_finder.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "grab/grab_verification.h"
#include "i18n/character_set.h"
#include "tracks/track_status_text.h"
#include "verify/database_lookup.h"
#include "verify/rip_log.h"
#include "verify/wave_sums.h"
#include "virtual/disc_image.h"

namespace ps::cli {
namespace {

// Gives eight lower-case hex digits with zero padding, for example 0x1a2b becomes "00001a2b". The
// text output of accuraterip uses %08X instead, which is upper-case.
std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

int runLog(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "verify") {
        std::fprintf(stderr, "usage: platterscoop-cli log verify FILE\n");
        return 2;
    }
    // The log is read whole in binary mode before the program is built, so an unreadable file
    // exits with 2 without building anything.
    std::ifstream in(arguments[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "log: %s cannot be read\n", arguments[1].c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    CliProgram program;
    if (!program.create()) {
        return 1;
    }
    const TextTable& texts = program.shell->texts;
    const RipLogCheck check = CheckRipLog(text.str());
    // Any check result other than Intact or Altered uses the no-checksum message. Only an intact
    // log exits with 0.
    const char* key = check == RipLogCheck::Intact    ? "LogIntactMsg"
                      : check == RipLogCheck::Altered ? "LogAlteredMsg"
                                                      : "LogNoSumMsg";
    std::printf("%s\n", textToUtf8(texts.text(key), texts.characterSet()).c_str());
    return check == RipLogCheck::Intact ? 0 : 1;
}

int runAccurateRip(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> cues;
    std::vector<std::string> setValues;
    // The arguments left after the options are the wave files, so at least one is required and at
    // most one --cue is allowed.
    if (!takeOptionValues(args, "--cue", cues) || !takeOptionValues(args, "--set", setValues) ||
        cues.size() > 1 || args.empty()) {
        std::fprintf(stderr,
                     "usage: platterscoop-cli accuraterip [--cue FILE] WAVE... [--set "
                     "KEY=VALUE]... [--json]\n");
        return 2;
    }
    CliProgram program;
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    ProgramShell& shell = *program.shell;
    DiscToc toc;
    // A CUE sheet supplies the track numbers, starts, data flags and lead-out. Without one, the
    // drive's disc is refreshed and its table used.
    if (!cues.empty()) {
        std::string error;
        const std::shared_ptr<DiscImage> image = loadCueSheet(cues.front(), error);
        if (!image) {
            std::fprintf(stderr, "accuraterip: %s\n", error.c_str());
            return 2;
        }
        for (const ImageTrack& track : image->tracks()) {
            toc.tracks.push_back({track.number, track.start, track.data});
        }
        toc.leadOut = image->leadOut();
    } else {
        if (!shell.refresh()) {
            std::fprintf(stderr, "accuraterip: no disc to take the table of contents from\n");
            return 1;
        }
        toc = DiscTocOf(shell.disc);
    }
    std::string error;
    // An empty result means failure, and error then holds the reason.
    const std::vector<WaveTrackSums> sums = SumWaveFiles(toc, args, error);
    if (sums.empty()) {
        std::fprintf(stderr, "accuraterip: %s\n", error.c_str());
        return 2;
    }
    AccurateRipLookup lookup;
    // Without a database service the lookup keeps its default. r is compared against the database
    // only when the status is Found.
    if (DatabaseLookup* databases = shell.databases(); databases != nullptr) {
        lookup = databases->accurateRip(shell.settings.AccurateRipServer, toc);
    }
    const AccurateRipId id = AccurateRipIdOf(toc);
    const std::vector<DiscToc::Track> audio = toc.audioTracks();
    std::string out = "{\"accuraterip_id\":" + jsonString(id.text()) + ",\"tracks\":[";
    int status = 0;
    for (const WaveTrackSums& s : sums) {
        ArTrackResult r;
        r.v1 = s.sums.v1;
        r.v2 = s.sums.v2;
        if (!s.sums.complete) {
            r.result = ArResult::Unavailable;
        } else if (lookup.status == LookupStatus::NotInDatabase) {
            r.result = ArResult::NotInDatabase;
        } else if (lookup.status == LookupStatus::Found) {
            r = EvaluateAccurateRip(lookup.chunks, AccurateRipSlot(toc, s.audioIndex), s.sums.v1,
                                    s.sums.v2);
        }
        // One track that is not Accurate makes the whole command exit with 1.
        if (r.result != ArResult::Accurate) {
            status = 1;
        }
        // audioIndex counts audio tracks from 1, so it is shifted to index the audio list and give
        // the disc's track number.
        const int number = audio[s.audioIndex - 1].number;
        // A match on both versions is reported as v2 in JSON. The text output passes the full
        // version string to verificationText.
        const std::string version = r.version == "v1+v2" ? "v2" : r.version;
        if (json) {
            out += std::string(s.audioIndex > 1 ? "," : "") +
                   "{\"number\":" + std::to_string(number) + ",\"file\":" + jsonString(s.file) +
                   ",\"crc32\":" + jsonString(Hex8(s.sums.crc32)) +
                   ",\"accuraterip\":{\"v1\":" + jsonString(Hex8(r.v1)) +
                   ",\"v2\":" + jsonString(Hex8(r.v2)) +
                   ",\"result\":" + jsonString(std::string(ArResultName(r.result))) +
                   ",\"confidence\":" + std::to_string(r.confidence) +
                   ",\"version\":" + (version.empty() ? std::string("null") : jsonString(version)) +
                   "}}";
        } else {
            TrackVerification v;
            v.accurateRip = std::string(ArResultName(r.result));
            v.arConfidence = r.confidence;
            v.arVersion = r.version;
            std::printf(
                "%2d  v1 %08X  v2 %08X  %s\n", number, r.v1, r.v2,
                textToUtf8(verificationText(shell.texts, v), shell.texts.characterSet()).c_str());
        }
    }
    // The JSON array is closed here. The text form prints the AccurateRip id after the track
    // lines.
    if (json) {
        std::printf("%s]}\n", out.c_str());
    } else {
        std::printf("%s\n", id.text().c_str());
    }
    return status;
}

int runOffset(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> letters;
    std::vector<std::string> setValues;
    // The only action accepted is "find", with at most one drive letter.
    if (!takeOptionValues(args, "--drive", letters) ||
        !takeOptionValues(args, "--set", setValues) || letters.size() > 1 || args.size() != 1 ||
        args[0] != "find") {
        std::fprintf(stderr,
                     "usage: platterscoop-cli offset find [--drive LETTER] [--set KEY=VALUE]... "
                     "[--json]\n");
        return 2;
    }
    CliProgram program;
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    if (!program.chooseDriveWithDisc("offset", letters)) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    const OffsetSearchResult result = FindDriveReadOffset(shell, nullptr, {});
    const std::string message = OffsetSearchMessage(shell.texts, result);
    const bool found = result.outcome == OffsetSearchOutcome::Found;
    if (json) {
        // offset is null unless the search found one, but tracks_matched and confidence are always
        // written.
        std::printf("{\"offset\":%s,\"tracks_matched\":%d,\"confidence\":%d,\"message\":%s}\n",
                    found ? std::to_string(result.offset).c_str() : "null", result.tracksMatched,
                    result.confidence, jsonString(message).c_str());
    } else {
        std::printf("%s\n", message.c_str());
    }
    return found ? 0 : 1;
}

// Three registration objects, one per command, each handing RegisterCommand a name, a usage line
// and its handler.
const RegisterCommand kLog{{"log", "log verify FILE   check a rip log's checksum line", runLog}};
const RegisterCommand kAccurateRip{
    {"accuraterip",
     "accuraterip [--cue FILE] WAVE... [--set KEY=VALUE]... [--json]   verify wave files "
     "against the AccurateRip database (table of contents from the drive or a CUE sheet)",
     runAccurateRip}};
const RegisterCommand kOffset{
    {"offset",
     "offset find [--drive LETTER] [--set KEY=VALUE]... [--json]   find the drive's read offset "
     "with a disc that is in the AccurateRip database",
     runOffset}};

}  // namespace
}  // namespace ps::cli
