/*
 * Runs the "cddb" command with three actions: query, sites and submit. runCddb takes "--json" and
 * "--set" from anywhere in the arguments and dispatches on the first word left. Each action
 * creates the program; query and submit also refresh it so that the disc is read. Each then
 * refuses without a usable e-mail address and builds a CddbClient over a POSIX network service, a
 * steady clock and a view that overrides nothing. Ctrl+C is wired into the client's abort check,
 * and the client is closed before anything is printed. With "--json" one record is printed per
 * run, otherwise plain lines. The exit status is 2 for usage errors, 1 for refusals or failed
 * exchanges and 0 on success.
 */
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_client.h"
#include "cddb/cddb_submission.h"
#include "cddb/disc_id.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/interrupt_watch.h"
#include "cli/json.h"
#include "i18n/character_set.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "platform/linux/posix_network.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli cddb query [--match N] [--apply] [--json] [--set KEY=VALUE]...\n"
    "       platterscoop-cli cddb sites [--json] [--set KEY=VALUE]...\n"
    "       platterscoop-cli cddb submit [--category NAME] [--json] [--set KEY=VALUE]...\n";

constexpr const char* kInterrupted = "interrupted (Ctrl+C)";

// Server texts (decoded to UTF-8 by the client) lose their control characters here,
// where they reach the terminal.
std::string shown(const std::string& text) {
    return cddbTextToUtf8(text);
}
std::string quoted(const std::string& text) {
    // The same filtering comes before JSON escaping; texts this file writes itself (refusal
    // reasons, the missing-match message) go through jsonString directly.
    return jsonString(shown(text));
}

// Every outcome not listed here, Error and Aborted among them, is named "error".
const char* outcomeName(CddbOutcome outcome) {
    switch (outcome) {
        case CddbOutcome::Exact:
            return "exact";
        case CddbOutcome::Multiple:
            return "multiple";
        case CddbOutcome::Inexact:
            return "inexact";
        case CddbOutcome::NotFound:
            return "not_found";
        case CddbOutcome::InvalidId:
            return "invalid_id";
        case CddbOutcome::Sites:
            return "sites";
        case CddbOutcome::Submitted:
            return "submitted";
        default:
            return "error";
    }
}

// Creates the program with the overrides; the reason when it could not (the details are
// on standard error already).
std::optional<std::string> startProgram(CliProgram& program,
                                        const std::vector<std::string>& setValues) {
    std::vector<std::pair<std::string, std::string>> overrides;
    if (!parseSettingOverrides(setValues, overrides)) {
        // The messages stay short because parseSettingOverrides and create have already printed
        // the details.
        return std::string("a --set value names no setting or has no \"=\"");
    }
    if (!program.create(overrides)) {
        return std::string("the drives could not be opened");
    }
    return std::nullopt;
}

// The program with the disc in the drive listed; the reason when there is none.
std::optional<std::string> startWithDisc(CliProgram& program,
                                         const std::vector<std::string>& setValues) {
    if (std::optional<std::string> failed = startProgram(program, setValues)) {
        return failed;
    }
    // A failed refresh gives the track list's message row as the reason, filtered for the
    // terminal.
    if (!program.shell->refresh()) {
        return shown(program.shell->tracks->messageRow());
    }
    return std::nullopt;
}

CddbDisc discOf(ProgramShell& shell) {
    const CddbDiscLayout layout = cddbDiscLayout(*shell.readMethod);
    CddbDisc disc;
    // The id is computed from the drive's layout with the shell's numbers and then recorded back
    // in them, so later shell calls work on this disc.
    disc.discId = computeCddbDiscId(layout, shell.cddbNumbers);
    shell.cddbNumbers.currentDiscId = disc.discId;
    // The track count is the layout's last track number.
    disc.trackCount = layout.lastTrack;
    disc.frameOffsets = trackFrameOffsets(layout);
    disc.lengthSeconds = discLengthSeconds(layout);
    return disc;
}

// The refusal when the settings hold no address the service would take.
std::optional<std::string> emailRefusal(const Settings& settings) {
    if (validCddbEmail(settings.E_MailAdress)) {
        return std::nullopt;
    }
    return std::string(
        "set a real e-mail address first (--set E-MailAdress=you@example.org); the service "
        "answers only registered clients with one");
}

// An exchange refused before it started: the reason on standard error, and with --json
// the command's record with the outcome "error" (`record` gets the quoted message).
int refuse(bool json, const std::string& reason,
           const std::function<std::string(const std::string&)>& record) {
    // The reason always goes to standard error; with "--json" the record is printed on standard
    // output as well.
    std::fprintf(stderr, "cddb: %s\n", reason.c_str());
    if (json) {
        std::printf("%s\n", record(jsonString(reason)).c_str());
    }
    return 1;
}

std::string discIdJson(const std::optional<CddbDisc>& disc) {
    // No disc read yet (a refusal before the drive was reached) gives JSON null.
    return disc ? jsonString(cddbDiscIdProtocolText(disc->discId)) : std::string("null");
}

std::string queryRefusal(const std::optional<CddbDisc>& disc, const std::string& message) {
    // The refusal record has the keys of a normal query record, with an empty match list and a
    // null entry, so a reader of the JSON sees one shape either way.
    return "{\"disc_id\":" + discIdJson(disc) + ",\"outcome\":\"error\",\"message\":" + message +
           ",\"matches\":[],\"entry\":null}";
}

// The retrieved names into the track list, as the window applies them after a query.
bool applyEntry(ProgramShell& shell, const CddbEntry& entry, int trackCount) {
    CddbRetrieved retrieved = retrievedFrom(entry);
    // Replaced characters only bring a warning; they do not make the apply fail.
    if (shell.swapCddbNames(retrieved, trackCount).charactersReplaced) {
        std::fprintf(stderr,
                     "cddb: characters that file names cannot hold were replaced by \"-\"\n");
    }
    // The CD player file is written only when the track list allows it and the setting asks for
    // it; then its result decides the apply.
    if (shell.tracks->storeCdplayerEnabled() && shell.settings.AutoStoreInCDPlayer_ini) {
        return shell.storeInCdplayer();
    }
    return true;
}

std::string entryJson(const CddbEntry* entry, int trackCount) {
    if (entry == nullptr) {
        return "null";
    }
    std::string tracks, extt;
    // Both arrays are cut at the disc's track count and at kMaxTitles, so "tracks" and "extt"
    // always have the same length.
    for (int i = 0; i < trackCount && i < static_cast<int>(CddbEntry::kMaxTitles); ++i) {
        tracks += (i ? "," : "") + quoted(entry->titles[static_cast<std::size_t>(i)]);
        extt += (i ? "," : "") + quoted(entry->extendedTracks[static_cast<std::size_t>(i)]);
    }
    return "{\"category\":" + quoted(entry->category) + ",\"disc_id\":" + quoted(entry->discId) +
           ",\"revision\":" + std::to_string(entry->revision) +
           ",\"artist\":" + quoted(entry->artist) + ",\"album\":" + quoted(entry->album) +
           ",\"tracks\":[" + tracks + "],\"extd\":" + quoted(entry->extendedDisc) + ",\"extt\":[" +
           extt + "]}";
}

// Derives without overriding anything, so the client gets the base view's behaviour.
class QuietView final : public CddbDialogView {};

// Ctrl+C aborts the exchange in order: the connection is closed, the answer file deleted
// and the command's record printed with the outcome "error".
struct InterruptHooks {
    InterruptWatch interrupt;
    // The abort check captures this, so the object must stay where it was made: a copy's check
    // would still ask the original's watch. The pump hook is left empty.
    CddbClient::Hooks hooks{{}, [this] { return interrupt.fired(); }};
};

// The client's message, or why the exchange was given up.
std::string messageOf(const CddbClient& client, CddbOutcome outcome) {
    // An abort replaces the client's own message with the fixed Ctrl+C text.
    return outcome == CddbOutcome::Aborted ? std::string(kInterrupted) : client.message();
}

int runQuery(std::vector<std::string> args, const std::vector<std::string>& setValues, bool json) {
    const bool apply = takeFlag(args, "--apply");
    std::vector<std::string> matchValues;
    // "--match" may be given at most once, and no other argument may remain once the flags and
    // options are taken.
    if (!takeOptionValues(args, "--match", matchValues) || matchValues.size() > 1 ||
        !args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int matchNumber = 0;
    if (!matchValues.empty()) {
        // atoi gives 0 for text that is not a number, so "x" is refused by the check below, while
        // "2x" reads as 2.
        matchNumber = std::atoi(matchValues.front().c_str());
        if (matchNumber < 1) {
            std::fprintf(stderr, "cddb: --match takes a match number from 1\n");
            return 2;
        }
    }
    CliProgram program;
    if (const std::optional<std::string> failed = startWithDisc(program, setValues)) {
        // The disc is not known yet, so the record's disc_id is null.
        return refuse(json, *failed,
                      [](const std::string& message) { return queryRefusal({}, message); });
    }
    ProgramShell& shell = *program.shell;
    const CddbDisc disc = discOf(shell);
    if (const std::optional<std::string> refused = emailRefusal(shell.settings)) {
        // From here on the refusal record carries the disc id.
        return refuse(json, *refused,
                      [&](const std::string& message) { return queryRefusal(disc, message); });
    }
    PosixNetworkService network;
    SteadyClock clock;
    QuietView view;
    CddbClient client(shell.settings, network, clock, shell.texts, view);
    shell.keepCddbAnswers(client);
    const InterruptHooks interrupt;
    CddbOutcome outcome = client.query(disc, interrupt.hooks);
    // Only these outcomes offer a list to pick from; with an exact hit, "--match" is ignored.
    const bool listed = outcome == CddbOutcome::Multiple || outcome == CddbOutcome::Inexact;
    std::string noSuchMatch;
    if (listed && matchNumber > 0) {
        // For example "--match 3" with two matches makes the outcome Error with its own message.
        if (static_cast<std::size_t>(matchNumber) > client.matches().size()) {
            noSuchMatch = "there is no match " + std::to_string(matchNumber);
            std::fprintf(stderr, "cddb: %s\n", noSuchMatch.c_str());
            outcome = CddbOutcome::Error;
        } else {
            // Match numbers count from 1 and the client's list from 0: "--match 1" reads
            // matches()[0].
            outcome = client.readMatch(static_cast<std::size_t>(matchNumber - 1), interrupt.hooks);
        }
    }
    // The connection is closed once the exchange is over, before anything is stored or printed.
    client.close();
    const CddbEntry* entry = client.entry();
    if (entry != nullptr && client.revision()) {
        // A later run submits the next revision of the entry read.
        shell.cddbRevision = {*client.revision(), disc.discId};
        shell.storeCddbRevision();
    }
    if (entry != nullptr) {
        // ... with the entry's category and extended data.
        shell.keepCddbEntry(*entry);
    }
    bool applied = true;
    if (apply) {
        // "--apply" without an entry counts as a failed apply.
        applied = entry != nullptr && applyEntry(shell, *entry, disc.trackCount);
    }
    // The record names the query's own outcome unless that was Error, in which case the final
    // outcome is used. An error or abort at any step names "error". So a list answer followed by a
    // successful "--match" read still prints the query's outcome.
    const std::string outcomeText =
        outcome == CddbOutcome::Error || outcome == CddbOutcome::Aborted
            ? "error"
            : outcomeName(client.queryOutcome() == CddbOutcome::Error ? outcome
                                                                      : client.queryOutcome());
    if (json) {
        std::string matches;
        for (std::size_t i = 0; i < client.matches().size(); ++i) {
            const CddbMatch& m = client.matches()[i];
            matches += (i ? "," : "") + std::string("{\"category\":") + quoted(m.category) +
                       ",\"disc_id\":" + quoted(m.discId) + ",\"artist\":" + quoted(m.artist) +
                       ",\"album\":" + quoted(m.album) + "}";
        }
        std::printf(
            "{\"disc_id\":%s,\"outcome\":\"%s\",\"message\":%s,\"matches\":[%s],\"entry\":%s}\n",
            jsonString(cddbDiscIdProtocolText(disc.discId)).c_str(), outcomeText.c_str(),
            (noSuchMatch.empty() ? quoted(messageOf(client, outcome)) : jsonString(noSuchMatch))
                .c_str(),
            matches.c_str(), entryJson(entry, disc.trackCount).c_str());
    } else {
        std::printf("Disc id %s: %s\n", cddbDiscIdProtocolText(disc.discId).c_str(),
                    outcomeText.c_str());
        if (!messageOf(client, outcome).empty()) {
            std::printf("%s\n", shown(messageOf(client, outcome)).c_str());
        }
        // Without an entry the matches are listed, numbered from 1 as "--match" takes them.
        if (entry == nullptr) {
            for (std::size_t i = 0; i < client.matches().size(); ++i) {
                const CddbMatch& m = client.matches()[i];
                // A match without an album shows its artist alone.
                const std::string names =
                    m.album.empty() ? shown(m.artist) : shown(m.artist) + " / " + shown(m.album);
                std::printf("%3zu  %s  (%s %s)\n", i + 1, names.c_str(), m.category.c_str(),
                            m.discId.c_str());
            }
        } else {
            std::printf("%s / %s  (%s %s, revision %d)\n", shown(entry->artist).c_str(),
                        shown(entry->album).c_str(), shown(entry->category).c_str(),
                        entry->discId.c_str(), entry->revision);
            // At most 100 title rows are printed, however many tracks the disc reports.
            for (int i = 0; i < disc.trackCount && i < 100; ++i) {
                std::printf("%3d  %s\n", i + 1,
                            shown(entry->titles[static_cast<std::size_t>(i)]).c_str());
            }
        }
    }
    // An exact hit succeeds. A list succeeds when no match was asked for, or when the match asked
    // for was read. Not found, invalid id and errors end with 1.
    const bool succeeded = outcome == CddbOutcome::Exact ||
                           ((outcome == CddbOutcome::Multiple || outcome == CddbOutcome::Inexact) &&
                            (matchNumber == 0 || entry != nullptr));
    // A failed "--apply" ends with 1 even when the query itself succeeded.
    if (apply && !applied) {
        std::fprintf(stderr, "cddb: nothing was applied\n");
        return 1;
    }
    return succeeded ? 0 : 1;
}

int runSites(std::vector<std::string> args, const std::vector<std::string>& setValues, bool json) {
    if (!args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The record uses the keys of the full sites record, with an empty list.
    const auto sitesRefusal = [](const std::string& message) {
        return "{\"sites\":[],\"outcome\":\"error\",\"message\":" + message + "}";
    };
    CliProgram program;
    if (const std::optional<std::string> failed = startProgram(program, setValues)) {
        return refuse(json, *failed, sitesRefusal);
    }
    ProgramShell& shell = *program.shell;
    if (const std::optional<std::string> refused = emailRefusal(shell.settings)) {
        return refuse(json, *refused, sitesRefusal);
    }
    PosixNetworkService network;
    SteadyClock clock;
    QuietView view;
    CddbClient client(shell.settings, network, clock, shell.texts, view);
    shell.keepCddbAnswers(client);
    const InterruptHooks interrupt;
    // The list is asked of the server named in the settings.
    const CddbOutcome outcome = client.fetchSites(shell.settings.CDDBServer, interrupt.hooks);
    client.close();
    if (json) {
        std::string rows;
        for (std::size_t i = 0; i < client.sites().size(); ++i) {
            const CddbSite& s = client.sites()[i];
            rows += (i ? "," : "") + std::string("{\"host\":") + quoted(s.host) +
                    ",\"description\":" + quoted(s.description) + ",\"port\":" + quoted(s.port) +
                    ",\"path\":" + quoted(s.path) + ",\"latitude\":" + quoted(s.latitude) + "}";
        }
        std::printf("{\"sites\":[%s],\"outcome\":\"%s\",\"message\":%s}\n", rows.c_str(),
                    outcome == CddbOutcome::Sites ? "sites" : "error",
                    quoted(messageOf(client, outcome)).c_str());
    } else {
        // On failure the listing is introduced as the default sites, and the client's list is
        // printed anyway.
        if (outcome != CddbOutcome::Sites) {
            std::printf("%s; the default sites:\n", shown(messageOf(client, outcome)).c_str());
        }
        for (const CddbSite& s : client.sites()) {
            std::printf("%-28s %-6s %-22s %-18s %s\n", shown(s.host).c_str(), shown(s.port).c_str(),
                        shown(s.path).c_str(), shown(s.latitude).c_str(),
                        shown(s.description).c_str());
        }
    }
    // A failure also repeats the message on standard error after the listing and ends with 1.
    if (outcome != CddbOutcome::Sites) {
        std::fprintf(stderr, "cddb: %s\n", shown(messageOf(client, outcome)).c_str());
        return 1;
    }
    return 0;
}

int runSubmit(std::vector<std::string> args, const std::vector<std::string>& setValues, bool json) {
    std::vector<std::string> categories;
    if (!takeOptionValues(args, "--category", categories) || categories.size() > 1 ||
        !args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::optional<CddbDisc> disc;
    // The disc is captured by reference: refusals before discOf runs give a null id, and later
    // ones give the disc's id.
    const auto submitRefusal = [&disc](const std::string& message) {
        return "{\"disc_id\":" + discIdJson(disc) +
               ",\"outcome\":\"error\",\"revision\":null,\"message\":" + message +
               ",\"answer\":\"\"}";
    };
    // The category name is checked before the program is created, so a bad name never touches the
    // drive.
    if (!categories.empty() && !isCddbCategory(categories.front())) {
        std::string known;
        for (const char* name : cddbCategoryNames()) {
            known += (known.empty() ? "" : ", ") + std::string(name);
        }
        return refuse(
            json,
            "\"" + shown(categories.front()) + "\" is not a CDDB category; use one of " + known,
            submitRefusal);
    }
    CliProgram program;
    if (const std::optional<std::string> failed = startWithDisc(program, setValues)) {
        return refuse(json, *failed, submitRefusal);
    }
    ProgramShell& shell = *program.shell;
    disc = discOf(shell);
    if (const std::optional<std::string> refused = emailRefusal(shell.settings)) {
        return refuse(json, *refused, submitRefusal);
    }
    // The entry a query of an earlier run read for the disc brings the category and the
    // extended data a correction must not lose.
    const std::optional<CddbEntry> kept = shell.keptCddbEntry(disc->discId, disc->trackCount);
    if (categories.empty()) {
        // Without "--category", the category must come from a valid kept entry.
        if (!kept || !isCddbCategory(kept->category)) {
            return refuse(json,
                          "no entry of this disc was read by a query; name its category with "
                          "--category",
                          submitRefusal);
        }
        categories.push_back(kept->category);
    }
    CddbSubmission submission;
    submission.disc = *disc;
    submission.artist = shell.disc.artist;
    submission.album = shell.disc.album;
    submission.category = categories.front();
    // Only ASCII capitals are folded, so "Rock" becomes "rock".
    for (char& c : submission.category) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    submission.email = shell.settings.E_MailAdress;
    submission.titles.resize(static_cast<std::size_t>(submission.disc.trackCount));
    // Each row gives its track number. Rows whose track falls outside 1 to the track count are
    // skipped, and tracks with no row keep an empty title.
    for (std::size_t row = 0; row < shell.disc.rows.size(); ++row) {
        const int track = shell.disc.rows[row];
        if (track >= 1 && track <= submission.disc.trackCount) {
            submission.titles[static_cast<std::size_t>(track - 1)] =
                shell.disc.trackAtRow(row).name;
        }
    }
    submission.extendedTracks.resize(submission.titles.size());
    // Extended data comes only from a kept entry; otherwise it stays empty.
    if (kept) {
        submission.extendedDisc = kept->extendedDisc;
        for (std::size_t i = 0; i < submission.extendedTracks.size() && i < CddbEntry::kMaxTitles;
             ++i) {
            submission.extendedTracks[i] = kept->extendedTracks[i];
        }
    }
    CddbRevisionPair& revisions = shell.cddbRevisionFor(submission.disc.discId);
    // The revision counter is advanced here and set back to the previous value on every failure
    // below, so only a successful submission uses up a revision.
    const SubmissionRevision revision = takeSubmissionRevision(revisions, submission.disc.discId);
    submission.revision = revision.revision;
    // The check is made against the submission's protocol level; the refusal text comes from the
    // text table, formatted with that level and converted to UTF-8.
    if (!cddbSubmissionFitsLevel(submission)) {
        revisions.revision = revision.previous;
        return refuse(json,
                      textToUtf8(shell.texts.format("Latin1Submit", submission.protocolLevel),
                                 shell.texts.characterSet()),
                      submitRefusal);
    }
    const std::optional<std::string> text = cddbSubmissionText(submission);
    // No text means the entry would exceed kSubmissionLimit bytes.
    if (!text) {
        return refuse(json,
                      "the entry is longer than " + std::to_string(kSubmissionLimit) + " bytes",
                      submitRefusal);
    }
    // Sending a submission makes HTTP the way to the server from now on.
    shell.settings.CDDBConnectVia = "HTTP";
    PosixNetworkService network;
    SteadyClock clock;
    QuietView view;
    CddbClient client(shell.settings, network, clock, shell.texts, view);
    shell.keepCddbAnswers(client);
    const InterruptHooks interrupt;
    const CddbOutcome outcome =
        client.submit(*text, cddbSubmissionHeads(submission, text->size()), interrupt.hooks);
    // The answer's line ending is not part of what the server said.
    const std::string answer =
        client.answer().substr(0, client.answer().find_last_not_of("\r\n") + 1);
    // An answer that begins with an error code is the server refusing the entry.
    const bool refused = answer.size() >= 3 && (answer[0] == '4' || answer[0] == '5') &&
                         answer[1] >= '0' && answer[1] <= '9';
    // For example "200 OK" counts as success, while "501 ..." is a refusal even though the
    // exchange itself completed.
    const bool succeeded = outcome == CddbOutcome::Submitted && !refused;
    if (succeeded) {
        // Only success records which disc the revision belongs to and stores it for the next run.
        revisions.discId = submission.disc.discId;
        shell.storeCddbRevision();
    } else {
        revisions.revision = revision.previous;
    }
    if (json) {
        std::printf(
            "{\"disc_id\":%s,\"outcome\":\"%s\",\"revision\":%d,\"message\":%s,\"answer\":%s}\n",
            jsonString(cddbDiscIdProtocolText(submission.disc.discId)).c_str(),
            succeeded ? "submitted" : "error", submission.revision,
            quoted(messageOf(client, outcome)).c_str(), quoted(answer).c_str());
    } else if (outcome == CddbOutcome::Submitted) {
        std::printf("%s\n", shown(answer).c_str());
    } else {
        std::fprintf(stderr, "cddb: %s\n", shown(messageOf(client, outcome)).c_str());
    }
    return succeeded ? 0 : 1;
}

int runCddb(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    // "--json" and "--set" are taken before the action word is read, so they may stand before or
    // after it.
    const bool json = takeFlag(args, "--json");
    std::vector<std::string> setValues;
    if (args.empty() || !takeOptionValues(args, "--set", setValues)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string action = args.front();
    args.erase(args.begin());
    // The action word is removed first, so each action sees only its own arguments; an unknown
    // word prints the usage and ends with 2.
    if (action == "query") {
        return runQuery(args, setValues, json);
    }
    if (action == "sites") {
        return runSites(args, setValues, json);
    }
    if (action == "submit") {
        return runSubmit(args, setValues, json);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

// The static object registers the command with its one-line help and runCddb when the program
// starts.
const RegisterCommand registerCddb{{"cddb",
                                    "cddb query|sites|submit [--match N] [--apply] [--category "
                                    "NAME] [--json] [--set KEY=VALUE]...   "
                                    "names from a CDDB server, its site list, or a submission",
                                    runCddb}};

}  // namespace
}  // namespace ps::cli
