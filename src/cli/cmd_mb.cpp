/*
 * Runs the `mb query` command: it reads the disc in the drive, asks MusicBrainz for releases that
 * match its table of contents, and prints them either as text or as one JSON line. runMb removes
 * --json and --set from anywhere in the arguments, checks that the action is "query", and passes
 * the rest to runQuery. runQuery builds the program from the setting overrides and refreshes the
 * shell before it derives the table of contents. It then runs the lookup with a Ctrl+C hook, picks
 * a release, and with --apply hands that release to applyMusicBrainzNames. The exit status is 2
 * for a malformed command line, 1 for refusals, failed lookups and an --apply that changed
 * nothing, and 0 when the lookup was Found or was Multiple with a usable choice.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/name_lookup.h"
#include "app/program_shell.h"
#include "cddb/cddb_entry.h"
#include "cddb/musicbrainz.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/interrupt_watch.h"
#include "cli/json.h"
#include "platform/clock.h"
#include "platform/linux/posix_network.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli mb query [--release N] [--apply] [--json] [--set KEY=VALUE]...\n";

// Service texts lose their control characters where they reach the terminal.
std::string shown(const std::string& text) {
    return cddbTextToUtf8(text);
}

// Only three outcomes have names of their own, so Aborted and any other outcome print as "error"
// through the default branch.
const char* outcomeName(MusicBrainzOutcome outcome) {
    switch (outcome) {
        case MusicBrainzOutcome::Found:
            return "found";
        case MusicBrainzOutcome::Multiple:
            return "multiple";
        case MusicBrainzOutcome::NotFound:
            return "not_found";
        default:
            return "error";
    }
}

// A null release gives the JSON literal null, which is what the "entry" field shows when nothing
// was chosen.
std::string entryJson(const MusicBrainzRelease* release) {
    if (release == nullptr) {
        return "null";
    }
    std::string tracks;
    for (std::size_t i = 0; i < release->tracks.size(); ++i) {
        const MusicBrainzTrack& t = release->tracks[i];
        // A comma goes before every track object except the first, so three tracks give
        // `[{..},{..},{..}]` with no trailing comma.
        tracks += (i ? "," : "") + std::string("{\"title\":") + jsonString(t.title) +
                  ",\"artist\":" + jsonString(t.artist) + ",\"isrc\":" + jsonString(t.isrc) + "}";
    }
    // The year is at most the first four characters of the date: "1997-05-12" gives "1997", a bare
    // "1997" stays "1997", and an empty date gives "".
    return "{\"artist\":" + jsonString(release->artist) +
           ",\"album\":" + jsonString(release->title) +
           ",\"year\":" + jsonString(release->date.substr(0, 4)) + ",\"tracks\":[" + tracks + "]}";
}

// Each row carries the service's id and the medium's position among the release's media. The rows
// are listed in the client's order, which is also the order that --release counts from 1.
std::string releasesJson(const std::vector<MusicBrainzRelease>& releases) {
    std::string rows;
    for (std::size_t i = 0; i < releases.size(); ++i) {
        const MusicBrainzRelease& r = releases[i];
        rows += (i ? "," : "") + std::string("{\"id\":") + jsonString(r.id) +
                ",\"title\":" + jsonString(r.title) + ",\"artist\":" + jsonString(r.artist) +
                ",\"date\":" + jsonString(r.date) + ",\"country\":" + jsonString(r.country) +
                ",\"medium\":" + std::to_string(r.medium) +
                ",\"media\":" + std::to_string(r.media) + "}";
    }
    return "[" + rows + "]";
}

// --json and --set were already taken by runMb, so args holds only what follows "query".
int runQuery(std::vector<std::string> args, const std::vector<std::string>& setValues, bool json) {
    const bool apply = takeFlag(args, "--apply");
    std::vector<std::string> releaseValues;
    // At most one --release is accepted, and any argument left unrecognized counts as a usage
    // error (exit 2) before anything is opened.
    if (!takeOptionValues(args, "--release", releaseValues) || releaseValues.size() > 1 ||
        !args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int releaseNumber = 0;
    if (!releaseValues.empty()) {
        // atoi gives 0 for text that is not a number, so "--release abc" falls into the same "from
        // 1" refusal as "--release 0".
        releaseNumber = std::atoi(releaseValues.front().c_str());
        if (releaseNumber < 1) {
            std::fprintf(stderr, "mb: --release takes a release number from 1\n");
            return 2;
        }
    }
    // Every refusal exits with 1 and writes its reason to standard error. With --json it also
    // prints an object shaped like the normal result, with outcome "error", no releases, a null
    // entry, and disc_id null when no id is known yet.
    const auto refuse = [json](const std::string& discId, const std::string& reason) {
        std::fprintf(stderr, "mb: %s\n", reason.c_str());
        if (json) {
            std::printf(
                "{\"disc_id\":%s,\"outcome\":\"error\",\"message\":%s,\"releases\":[],"
                "\"entry\":null}\n",
                discId.empty() ? "null" : jsonString(discId).c_str(), jsonString(reason).c_str());
        }
        return 1;
    };
    std::vector<std::pair<std::string, std::string>> overrides;
    if (!parseSettingOverrides(setValues, overrides)) {
        return refuse({}, "a --set value names no setting or has no \"=\"");
    }
    // Settings overrides go into the program as it is created, so they are in force for the drive,
    // the shell and the client built from its settings.
    CliProgram program;
    if (!program.create(overrides)) {
        return refuse({}, "the drives could not be opened");
    }
    ProgramShell& shell = *program.shell;
    // The table of contents is read from the shell after this refresh. A failed refresh reports
    // the shell's message row, cleaned by shown, as the reason.
    if (!shell.refresh()) {
        return refuse({}, shown(shell.tracks->messageRow()));
    }
    const MusicBrainzToc toc = musicBrainzTocOf(shell);
    if (!toc.valid()) {
        return refuse({}, "the disc has no audio tracks");
    }
    PosixNetworkService network;
    SteadyClock clock;
    MusicBrainzClient client(shell.settings, network, clock, shell.texts);
    const InterruptWatch interrupt;
    // The second hook polls the Ctrl+C watch. The lookup, and later the applying, can then stop
    // early, and a stopped lookup ends as Aborted.
    const MusicBrainzClient::Hooks hooks{{}, [&interrupt] { return interrupt.fired(); }};
    MusicBrainzOutcome outcome = client.lookup(toc, hooks);
    // An aborted lookup reports its own message in place of whatever the client would say.
    std::string message = outcome == MusicBrainzOutcome::Aborted
                              ? std::string("interrupted (Ctrl+C)")
                              : client.message();
    // releases and chosen refer into the client's storage, so they stay valid only while client
    // lives, which is to the end of this function.
    const std::vector<MusicBrainzRelease>& releases = client.releases();
    const MusicBrainzRelease* chosen = nullptr;
    // With --release N, the release is the Nth of the list counted from 1: "--release 2" with
    // three releases picks releases[1]. Asking for 3 when there are two sets the message "there is
    // no release 3" and turns the outcome into Error.
    if (releaseNumber > 0 && !releases.empty()) {
        if (static_cast<std::size_t>(releaseNumber) > releases.size()) {
            message = "there is no release " + std::to_string(releaseNumber);
            std::fprintf(stderr, "mb: %s\n", message.c_str());
            outcome = MusicBrainzOutcome::Error;
        } else {
            chosen = &releases[static_cast<std::size_t>(releaseNumber - 1)];
        }
    } else if (outcome == MusicBrainzOutcome::Found) {
        chosen = &releases.front();
    }
    bool applied = false;
    if (apply && chosen != nullptr) {
        // Names are applied only when a release was chosen. --apply with no chosen release leaves
        // applied false, which the check further down turns into exit 1.
        applied = applyMusicBrainzNames(shell, *chosen, client.discId(), &client, hooks);
    }
    if (json) {
        // The result is one JSON object on one line: the disc id, the outcome name, the message,
        // every release found, and the chosen entry or null.
        std::printf(
            "{\"disc_id\":%s,\"outcome\":\"%s\",\"message\":%s,\"releases\":%s,"
            "\"entry\":%s}\n",
            jsonString(client.discId()).c_str(), outcomeName(outcome), jsonString(message).c_str(),
            releasesJson(releases).c_str(), entryJson(chosen).c_str());
    } else {
        std::printf("Disc id %s: %s\n", client.discId().c_str(), outcomeName(outcome));
        if (!message.empty()) {
            std::printf("%s\n", shown(message).c_str());
        }
        // With no chosen release, the text output numbers the candidates from 1 so that a number
        // can be passed back as --release.
        if (chosen == nullptr) {
            for (std::size_t i = 0; i < releases.size(); ++i) {
                const MusicBrainzRelease& r = releases[i];
                std::printf("%3zu  %s / %s  (%s %s, %s, %s, medium %d of %d)\n", i + 1,
                            shown(r.artist).c_str(), shown(r.title).c_str(),
                            shown(r.country).c_str(), shown(r.date).c_str(), shown(r.label).c_str(),
                            shown(r.barcode).c_str(), r.medium, r.media);
            }
        } else {
            std::printf("%s / %s  (%s)\n", shown(chosen->artist).c_str(),
                        shown(chosen->title).c_str(), shown(chosen->date).c_str());
            for (std::size_t i = 0; i < chosen->tracks.size(); ++i) {
                std::printf("%3zu  %s\n", i + 1, shown(chosen->tracks[i].title).c_str());
            }
        }
    }
    // An --apply that wrote nothing fails even when the lookup itself succeeded. The results have
    // already been printed by this point.
    if (apply && !applied) {
        std::fprintf(stderr, "mb: nothing was applied\n");
        return 1;
    }
    // Multiple counts as success only when no release was asked for or the one asked for existed.
    // Out of range, chosen stays null and the outcome is already Error.
    const bool succeeded =
        outcome == MusicBrainzOutcome::Found ||
        (outcome == MusicBrainzOutcome::Multiple && (releaseNumber == 0 || chosen != nullptr));
    return succeeded ? 0 : 1;
}

int runMb(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    // --json and --set are taken before the action is read, so they may stand before or after
    // "query".
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> setValues;
    if (args.empty() || !takeOptionValues(args, "--set", setValues)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string action = args.front();
    args.erase(args.begin());
    if (action == "query") {
        return runQuery(args, setValues, json);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

// This namespace-scope object is built during static initialization and hands RegisterCommand the
// command's name, its one-line help and runMb.
const RegisterCommand registerMb{{"mb",
                                  "mb query [--release N] [--apply] [--json] [--set "
                                  "KEY=VALUE]...   names of the disc from MusicBrainz",
                                  runMb}};

}  // namespace
}  // namespace ps::cli
