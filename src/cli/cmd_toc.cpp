/*
 * Implements the toc command. It picks a drive with a disc, then prints its table of contents:
 * track ranges, data flags, ISRCs, pregaps and index points, MCN, CD-Text, hidden-track length,
 * the CDDB disc id and frame offsets, and the CD player disc number. The JSON form writes every
 * field and uses null for what could not be read. The text form prints only what is present.
 */
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cddb/disc_id.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"

namespace ps::cli {
namespace {

int runToc(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> letters, setValues;
    if (!takeOptionValues(args, "--drive", letters) ||
        !takeOptionValues(args, "--set", setValues) || letters.size() > 1 || !args.empty()) {
        std::fprintf(
            stderr, "usage: platterscoop-cli toc [--json] [--drive LETTER] [--set KEY=VALUE]...\n");
        return 2;
    }
    CliProgram program;
    if (const std::optional<int> failed = program.createWithSettings(setValues)) {
        return *failed;
    }
    ProgramShell& shell = *program.shell;
    ReadMethod& readMethod = *shell.readMethod;
    // This check is looser than rip's: any access mode other than none goes on to the drive
    // choice.
    if (shell.settings.accessMode == access_mode::kNone) {
        std::fprintf(stderr, "%s\n", kNoDriveRow);
        return 1;
    }
    if (!program.chooseDriveWithDisc("toc", letters)) {
        return 1;
    }
    const DiscTable table = program.discTable();
    // computeCddbDiscId fills numbers as it computes the id, and its disc length in seconds is
    // used in the JSON below.
    CddbDiscNumbers numbers;
    const CddbDiscLayout layout = cddbDiscLayout(readMethod);
    const std::uint32_t cddbId = computeCddbDiscId(layout, numbers);
    const std::uint32_t cdplayerNumber = shell.discIdentifier->findDiscNumber();
    const DiscTextAndCodes carried = readMethod.ReadDiscTextAndCodes();
    const DiscIndexPoints points = readMethod.ReadIndexPoints();
    // ISRCs are indexed by track number. A number past the end of the list gives an empty string,
    // which orNull writes as null and the text output skips.
    const auto isrcOf = [&carried](int track) {
        const auto at = static_cast<std::size_t>(track);
        return at < carried.codes.isrcs.size() ? carried.codes.isrcs[at] : std::string();
    };
    const auto orNull = [](const std::string& text) {
        return text.empty() ? std::string("null") : jsonString(text);
    };

    if (json) {
        std::string out = "{\"first\":" + std::to_string(table.firstTrack) +
                          ",\"last\":" + std::to_string(table.lastTrack) + ",\"tracks\":[";
        for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
            const auto& track = table.tracks[static_cast<std::size_t>(t)];
            out += t > table.firstTrack ? "," : "";
            out += "{\"number\":" + std::to_string(t) +
                   ",\"start\":" + std::to_string(track.startSector) +
                   ",\"end\":" + std::to_string(track.endSector) +
                   ",\"data\":" + (track.dataTrack ? "true" : "false") +
                   ",\"isrc\":" + orNull(isrcOf(t));
            // Index points are looked up only when they were read. If not, or if the track has no
            // entry, all three fields are null.
            const TrackIndexPoints* p = points.read ? points.track(t) : nullptr;
            if (p == nullptr) {
                out += ",\"pregap_start\":null,\"pregap_frames\":null,\"indexes\":null}";
                continue;
            }
            out += ",\"pregap_start\":" + std::to_string(p->pregapStart) +
                   ",\"pregap_frames\":" + std::to_string(p->pregapFrames) + ",\"indexes\":[";
            for (std::size_t i = 0; i < p->indexes.size(); ++i) {
                out += (i ? "," : "") + std::to_string(p->indexes[i]);
            }
            out += "]}";
        }
        out += "],\"total\":" + std::to_string(table.totalSectors) +
               ",\"cddb_id\":" + jsonString(cddbDiscIdProtocolText(cddbId)) +
               ",\"disc_length_seconds\":" + std::to_string(numbers.discLengthSeconds) +
               ",\"frame_offsets\":[";
        // The frame offsets come from the same layout that gave the CDDB id, so the two always
        // agree.
        const std::vector<std::int32_t> offsets = trackFrameOffsets(layout);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            out += (i ? "," : "") + std::to_string(offsets[i]);
        }
        // An unknown CD player number, 0, is written as the string "0" in JSON but as "unknown" in
        // the text output.
        out += "],\"cdplayer_number\":" +
               jsonString(cdplayerNumber == 0 ? std::string("0")
                                              : cdPlayerDiscNumberText(cdplayerNumber)) +
               ",\"hidden_track_frames\":" +
               (points.read ? std::to_string(points.hiddenTrackFrames) : std::string("null")) +
               ",\"mcn\":" + orNull(carried.codes.mcn) + ",\"cdtext\":";
        if (!carried.cdText) {
            out += "null";
        } else {
            const CdText& text = *carried.cdText;
            out += "{\"album\":" + jsonString(text.album) +
                   ",\"performer\":" + jsonString(text.performer) +
                   ",\"songwriter\":" + jsonString(text.songwriter) +
                   ",\"language\":" + std::to_string(text.language) + ",\"tracks\":[";
            for (std::size_t i = 0; i < text.tracks.size(); ++i) {
                const CdTextTrack& t = text.tracks[i];
                // CD-Text tracks carry no number of their own. Each is numbered by its position
                // counted from text.firstTrack, so the third entry with firstTrack 1 is track 3.
                out += std::string(i ? "," : "") +
                       "{\"number\":" + std::to_string(text.firstTrack + static_cast<int>(i)) +
                       ",\"title\":" + jsonString(t.title) +
                       ",\"performer\":" + jsonString(t.performer) +
                       ",\"songwriter\":" + jsonString(t.songwriter) + "}";
            }
            out += "]}";
        }
        out += "}";
        std::printf("%s\n", out.c_str());
        return 0;
    }
    std::printf("Drive %c:  first track %d, last track %d\n", program.currentDriveLetter(),
                table.firstTrack, table.lastTrack);
    std::printf("Track     Start       End  Data\n");
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        const auto& track = table.tracks[static_cast<std::size_t>(t)];
        std::printf("%5d  %8d  %8d  %s\n", t, track.startSector, track.endSector,
                    track.dataTrack ? "yes" : "no");
    }
    std::printf("Total: %d sectors\n", table.totalSectors);
    if (carried.cdText) {
        std::printf("CD-Text: %s / %s\n", carried.cdText->performer.c_str(),
                    carried.cdText->album.c_str());
    }
    if (!carried.codes.mcn.empty()) {
        std::printf("Catalogue number: %s\n", carried.codes.mcn.c_str());
    }
    if (points.read && points.hiddenTrackFrames > 0) {
        std::printf("Hidden track before track %d: %d sectors\n", table.firstTrack,
                    points.hiddenTrackFrames);
    }
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        const TrackIndexPoints* p = points.read ? points.track(t) : nullptr;
        std::string line;
        // The first track's pregap is not listed. Time before the first track shows up only as the
        // hidden-track line above.
        if (p != nullptr && p->pregapFrames > 0 && t != table.firstTrack) {
            line += " pregap " + std::to_string(p->pregapFrames) + " sectors from " +
                    std::to_string(p->pregapStart);
        }
        for (std::size_t i = 0; p != nullptr && i < p->indexes.size(); ++i) {
            // Stored points are labelled i + 2, so the first one prints as index 2.
            line += " index " + std::to_string(i + 2) + " at " + std::to_string(p->indexes[i]);
        }
        if (!isrcOf(t).empty()) {
            line += " ISRC " + isrcOf(t);
        }
        // A track with no pregap, index points or ISRC gets no line at all.
        if (!line.empty()) {
            std::printf("Track %d:%s\n", t, line.c_str());
        }
    }
    std::printf("CDDB disc id: %s, CD player disc number: %s\n",
                cddbDiscIdProtocolText(cddbId).c_str(),
                cdplayerNumber == 0 ? "unknown" : cdPlayerDiscNumberText(cdplayerNumber).c_str());
    return 0;
}

const RegisterCommand registerToc{
    {"toc",
     "toc [--json] [--drive LETTER] [--set KEY=VALUE]...   print the table of contents of a "
     "drive's disc",
     runToc}};

}  // namespace
}  // namespace ps::cli
