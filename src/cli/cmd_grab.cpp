/*
 * Grabs the tracks of the disc in the chosen drive through the program shell. Options allow the
 * virtual drive's demo disc, a whole-disc image, a test pass or a chosen set of tracks, and the
 * results are printed afterwards. runGrab parses the options into settings overrides, creates and
 * refreshes the shell, can look up names, selects the tracks and runs shell.grab with a
 * ConsoleGrabUi. The signal handler and the UI share the interrupted flag: the handler only sets
 * it, and the UI turns it into skip and "Abort all" requests on the copying window. Results come
 * out as a JSON object for the disc and its selected tracks, or as the track listing followed by
 * the paths of the written files.
 */
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/name_lookup.h"
#include "audio/rip_processor.h"
#include "cddb/cddb_entry.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "grab/status_report.h"
#include "i18n/character_set.h"
#include "platform/clock.h"
#include "platform/linux/posix_network.h"

namespace ps::cli {
namespace {

std::string hex8(std::uint32_t value) {
    char text[16];
    // Always eight lowercase hex digits, zero-padded, so 0xabcd becomes "0000abcd".
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The verification fields of a track: its CRC32s and what the rip databases said.
std::string verificationJson(const TrackVerification& v) {
    // A verification that was not taken adds no fields at all. The caller appends the result right
    // after the last track field, which is why each field starts with its own comma.
    if (!v.taken) {
        return {};
    }
    std::string out = ",\"crc32\":" + jsonString(hex8(v.crc32));
    if (v.tested) {
        out += ",\"test_crc32\":" + jsonString(hex8(v.testCrc32));
    }
    if (!v.accurateRip.empty()) {
        out += ",\"accuraterip\":{\"v1\":" + jsonString(hex8(v.v1)) +
               ",\"v2\":" + jsonString(hex8(v.v2)) + ",\"result\":" + jsonString(v.accurateRip) +
               ",\"confidence\":" + std::to_string(v.arConfidence) + ",\"version\":" +
               (v.arVersion.empty() ? std::string("null")
                                    : jsonString(v.arVersion == "v1+v2" ? "v2" : v.arVersion)) +
               "}";
    }
    if (!v.ctdb.empty()) {
        out += ",\"ctdb\":{\"result\":" + jsonString(v.ctdb) +
               ",\"confidence\":" + std::to_string(v.ctdbConfidence) + "}";
    }
    return out;
}

// Only onInterrupt sets this flag, and the UI reads it; the volatile sig_atomic_t type keeps a
// write from a signal handler well defined.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// Track numbers and ranges such as "1,3-5"; false for anything else.
bool parseTrackList(const std::string& text, std::set<int>& numbers) {
    std::size_t position = 0;
    // Using <= lets a trailing comma produce one more, empty item, which stoi rejects, so "1,"
    // fails.
    while (position <= text.size()) {
        const std::size_t comma = text.find(',', position);
        const std::string item = text.substr(
            position, comma == std::string::npos ? std::string::npos : comma - position);
        const std::size_t dash = item.find('-');
        try {
            std::size_t used = 0;
            // stoi throws on an empty or non-numeric part, and the catch below turns that into a
            // failure, so "", "-3" and "3-" are all rejected.
            const int first = std::stoi(item.substr(0, dash), &used);
            // The number must run exactly up to the dash or the end of the item, so "3x" and
            // "3x-5" fail instead of being read as 3.
            if (used != (dash == std::string::npos ? item.size() : dash)) {
                return false;
            }
            int last = first;
            if (dash != std::string::npos) {
                const std::string tail = item.substr(dash + 1);
                last = std::stoi(tail, &used);
                if (used != tail.size()) {
                    return false;
                }
            }
            // A range must run upward within 1 to kMaxTrackNumber, so "0" and "5-3" fail. Overlaps
            // are allowed because the set keeps each number once: "1-3,2" gives {1,2,3}.
            if (first < 1 || last < first || last > DiscRecord::kMaxTrackNumber) {
                return false;
            }
            for (int number = first; number <= last; ++number) {
                numbers.insert(number);
            }
        } catch (const std::exception&) {
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        position = comma + 1;
    }
    // For example, "1,3-5" gives {1,3,4,5}.
    return !numbers.empty();
}

std::string terminalText(const std::string& text, const TextTable& texts) {
    // Texts are held in the text table's character set and are converted to UTF-8 for the
    // terminal.
    return textToUtf8(text, texts.characterSet());
}

// The job shown on a terminal: messages on standard error, one progress bar per track,
// the encoders' queue line as it changes (text output only), and Ctrl+C as "Abort all".
class ConsoleGrabUi final : public GrabUi {
  public:
    ConsoleGrabUi(const TextTable& texts, CopyingWindow* window, bool bars, bool queueLines)
        : texts_(texts), window_(window), bars_(bars), queueLines_(queueLines) {
        if (window_ != nullptr) {
            // Every update of the window during the read passes a signal on as "Abort
            // all", so the extraction stops within the track instead of at its end.
            window_->changed = [this](CopyingWindow::Field field) {
                if (interrupted != 0) {
                    // Setting both the track flag and the all flag makes the read stop inside the
                    // current track and end the whole job.
                    window_->abortFlags().track = true;
                    window_->abortFlags().all = true;
                }
                // Only changes of the percent field redraw the bar; other fields are just watched
                // for the interrupt.
                if (bars_ && field == CopyingWindow::Field::Percent) {
                    drawBar();
                }
            };
        }
    }
    ~ConsoleGrabUi() override {
        if (window_ != nullptr) {
            window_->changed = nullptr;
        }
    }

    void showMessage(const std::string& text, const std::string& title, MessageIcon) override {
        // Ending the bar first puts the message on its own line instead of after the half-drawn
        // bar.
        endBar();
        std::fprintf(stderr, "%s: %s\n", terminalText(title, texts_).c_str(),
                     terminalText(text, texts_).c_str());
    }
    void showCopying(const CopyingTrackInfo& info) override {
        endBar();
        caption_ = terminalText(info.caption, texts_);
        if (window_ != nullptr) {
            // The abort flags are cleared at each new track, so a skip of the previous track does
            // not carry over.
            window_->abortFlags().clear();
        }
        drawBar();
    }
    void setCopyingCaption(const std::string& caption) override {
        caption_ = terminalText(caption, texts_);
        drawBar();
    }
    void hideCopying() override { endBar(); }
    void setEncoderQueue(const std::string& line) override {
        if (!queueLines_ || line.empty()) {
            return;
        }
        endBar();
        // The queue line goes between bars on standard output, and the bar is drawn again below
        // it.
        std::fprintf(stdout, "%s\n", terminalText(line, texts_).c_str());
        std::fflush(stdout);
        drawBar();
    }
    bool skipRequested() override {
        // An interrupt also counts as a skip of the current track.
        return interrupted != 0 || (window_ != nullptr && window_->abortFlags().track);
    }
    bool abortAllRequested() override {
        if (interrupted != 0 && window_ != nullptr) {
            window_->abortFlags().track = true;
            window_->abortFlags().all = true;
        }
        return interrupted != 0 || (window_ != nullptr && window_->abortFlags().all);
    }
    void clearAbortRequests() override {
        if (window_ != nullptr) {
            window_->abortFlags().clear();
        }
    }

  private:
    void drawBar() {
        if (!bars_ || caption_.empty()) {
            return;
        }
        const int percent = window_ != nullptr ? window_->percent : 0;
        // The bar is 30 characters wide, so 50 percent gives 15 '#' and 15 spaces. The caption is
        // padded or cut to 40 characters, and '\r' redraws the same line.
        const int filled = percent * 30 / 100;
        std::fprintf(stdout, "\r%-40.40s [%s%s] %3d%%", caption_.c_str(),
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(30 - filled), ' ').c_str(), percent);
        std::fflush(stdout);
        barShown_ = true;
    }
    void endBar() {
        if (barShown_) {
            // This newline closes the bar line, so later output starts on a new line.
            std::fputc('\n', stdout);
            barShown_ = false;
        }
    }

    const TextTable& texts_;
    CopyingWindow* window_;
    bool bars_;
    bool queueLines_;
    std::string caption_;
    bool barShown_ = false;
};

std::string hexText(const char* format, std::uint32_t value) {
    char buffer[16];
    // The value is widened to unsigned long to match the %l formats passed in, such as "%08lx" and
    // "%lX".
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned long>(value));
    return buffer;
}

// True when `program` is an executable file in one of PATH's directories.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Without PATH nothing is searched and the answer is false.
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string directory(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty entry, as in "a::b" or a leading colon, stands for the current directory.
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The demo grab: the virtual drive's demo disc into ./demo-output, with a program
// directory of its own there so that the user's settings stay untouched, and tagged MP3
// files when lame is installed. The settings it makes come before the user's own --set.
bool prepareDemo(std::vector<std::pair<std::string, std::string>>& overrides) {
    std::error_code error;
    const std::filesystem::path output = std::filesystem::current_path(error) / "demo-output";
    const std::filesystem::path home = output / ".platterscoop";
    // If current_path fails, no folder is created, and the same error is reported below.
    if (!error) {
        std::filesystem::create_directories(home, error);
    }
    if (error) {
        std::fprintf(stderr, "grab: cannot create the folder %s: %s\n", home.c_str(),
                     error.message().c_str());
        return false;
    }
    ::setenv("PLATTERSCOOP_HOME", home.c_str(), 1);
    ::setenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo", 1);
    ::unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    // These three settings go to the front of the list. Inserting at index 3 then puts the encoder
    // settings right after them, so all demo settings come before the user's own --set pairs.
    overrides.insert(overrides.begin(), {{"DefaultDrive", "PLATTER"},
                                         {"DestinationDirectory", output.string()},
                                         {"UseID3Tag", "True"}});
    if (onPath("lame")) {
        overrides.insert(
            overrides.begin() + 3,
            {{"UseL3enc", "True"}, {"InternalCodec", "False"}, {"L3encFilename", "lame"}});
    } else {
        overrides.insert(overrides.begin() + 3, {"UseL3enc", "False"});
        std::fprintf(stderr, "grab: lame is not installed, so the demo makes wave files only\n");
    }
    return true;
}

int runGrab(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    const bool test = takeFlag(args, "--test");
    const bool demo = takeFlag(args, "--demo");
    const bool image = takeFlag(args, "--image");
    std::vector<std::string> lists, setValues, names;
    // --tracks and --names may each be given once at most, --names only as "auto", and no other
    // argument may be left over; anything else prints the usage and exits with 2.
    if (!takeOptionValues(args, "--tracks", lists) || !takeOptionValues(args, "--set", setValues) ||
        !takeOptionValues(args, "--names", names) || lists.size() > 1 || !args.empty() ||
        names.size() > 1 || (!names.empty() && names.front() != "auto")) {
        std::fprintf(stderr,
                     "usage: platterscoop-cli grab [--demo] [--image] [--tracks LIST] [--test] "
                     "[--names auto] [--set KEY=VALUE]... [--json]\n");
        return 2;
    }
    std::set<int> wanted;
    if (!lists.empty() && !parseTrackList(lists.front(), wanted)) {
        std::fprintf(stderr, "grab: \"%s\" is not a list of tracks such as 1,3-5\n",
                     lists.front().c_str());
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> overrides;
    if (!parseSettingOverrides(setValues, overrides)) {
        return 2;
    }
    if (demo && !prepareDemo(overrides)) {
        return 1;
    }
    if (image) {
        // The image mode is appended last, after the demo settings and the user's --set pairs.
        overrides.emplace_back("RipMode", "image");
    }
    CliProgram program;
    if (!program.create(overrides)) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    // When the disc cannot be read, the track list's message row explains why, and the command
    // exits with 1.
    if (!shell.refresh()) {
        std::fprintf(stderr, "%s\n", terminalText(shell.tracks->messageRow(), shell.texts).c_str());
        return 1;
    }
    DiscRecord& disc = shell.disc;
    if (!names.empty()) {
        // The sources in the user's order; the first that knows the disc names it.
        PosixNetworkService network;
        SteadyClock clock;
        NameLookup lookup(shell, network, clock);
        const NameLookupOutcome found = lookup.run({}, {});
        // The lookup's notes and its final message go to standard error, and the grab goes on
        // whatever the lookup found.
        for (const std::string& note : found.notes) {
            std::fprintf(stderr, "grab: %s\n", cddbTextToUtf8(note).c_str());
        }
        std::fprintf(stderr, "grab: %s\n", terminalText(found.message, shell.texts).c_str());
    }
    if (!wanted.empty()) {
        // After selectNone, each toggle selects a row. Every row with the wanted number that is
        // not a data track is selected, and a number with no such row ends the command with 2.
        shell.tracks->selectNone();
        for (int number : wanted) {
            bool found = false;
            for (std::size_t row = 0; row < disc.rows.size(); ++row) {
                if (disc.rows[row] == number && !disc.trackAtRow(row).dataTrack) {
                    shell.tracks->toggle(row);
                    found = true;
                }
            }
            if (!found) {
                std::fprintf(stderr, "grab: the disc has no audio track %d\n", number);
                return 2;
            }
        }
    }

    // The flag is reset before the handlers are installed, and the handlers are set back to the
    // default once the grab returns.
    interrupted = 0;
    // Ctrl+C and a termination signal both abort the grab as "Abort all" does, so that
    // the job ends in order and leaves no temp.wav behind.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, onInterrupt);
    }
    ConsoleGrabUi ui(shell.texts, shell.readMethod->aspiBackend().copyingWindow(),
                     !json && ::isatty(STDOUT_FILENO) != 0, !json);
    const GrabOutcome outcome = shell.grab(test ? GrabMode::Test : GrabMode::Grab, ui, [] {});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
    }

    // The wave paths are copied, so that the text output can blank them for an image without
    // changing the disc record.
    std::vector<std::string> waves(disc.rows.size());
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        waves[row] = disc.trackAtRow(row).results.wavePath;
    }
    // The run counts as a failure when the grab never started or when any selected track's
    // copyStatus is not 256; the exit status is then 1.
    bool allCopied = outcome != GrabOutcome::NotStarted;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        if (track.selected && track.results.copyStatus != 256) {
            allCopied = false;
        }
    }

    if (json) {
        std::string out =
            "{\"disc\":{\"artist\":" + jsonString(disc.artist) +
            ",\"album\":" + jsonString(disc.album) +
            ",\"cddb_id\":" + jsonString(hexText("%08lx", shell.cddbNumbers.currentDiscId)) +
            ",\"cdplayer_number\":" + jsonString(hexText("%lX", disc.cdPlayerNumber)) +
            ",\"accuraterip_id\":" +
            (disc.accurateRipId.empty() ? std::string("null") : jsonString(disc.accurateRipId)) +
            ",\"log\":" +
            (disc.ripLogPath.empty() ? std::string("null") : jsonString(disc.ripLogPath)) +
            ",\"image\":" +
            (disc.imagePath.empty() ? std::string("null") : jsonString(disc.imagePath)) +
            ",\"cue\":" +
            (disc.cueSheetPath.empty() ? std::string("null") : jsonString(disc.cueSheetPath)) +
            "},\"tracks\":[";
        bool first = true;
        for (std::size_t row = 0; row < disc.rows.size(); ++row) {
            const TrackRecord& track = disc.trackAtRow(row);
            if (!track.selected) {
                continue;
            }
            const TrackCopyResults& results = track.results;
            // A checksum is written only when the status is 256, checksumState is not negative and
            // a checksum is available. Otherwise the field is null. The low two bits of
            // checksumState give the silence kind.
            const bool copied = results.copyStatus == 256 && results.checksumState >= 0 &&
                                results.checksumAvailable;
            const std::string checksum =
                copied ? jsonString(RipChecksumText(
                             {results.checksum,
                              static_cast<RipSilenceKind>(results.checksumState & 3)}))
                       : "null";
            out += first ? "" : ",";
            first = false;
            out +=
                "{\"number\":" + std::to_string(disc.rows[row]) +
                ",\"row\":" + std::to_string(row) + ",\"name\":" + jsonString(track.name) +
                ",\"status\":" + std::to_string(results.copyStatus) + ",\"checksum\":" + checksum +
                ",\"wave\":" + (waves[row].empty() ? std::string("null") : jsonString(waves[row])) +
                ",\"compressed\":" +
                (results.compressedPath.empty() ? std::string("null")
                                                : jsonString(results.compressedPath)) +
                ",\"speed_problems\":" + std::to_string(results.speedProblems) +
                ",\"information\":" + jsonString(track.information) +
                verificationJson(results.verification) + "}";
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        // The '\r' characters are removed, so the listing's line ends print as plain newlines on
        // the terminal.
        std::string listing = TrackListText(disc, true);
        std::string plain;
        for (char c : listing) {
            if (c != '\r') {
                plain += c;
            }
        }
        std::printf("%s\n", terminalText(plain, shell.texts).c_str());
        if (!disc.imagePath.empty()) {
            std::printf("%s\n", disc.imagePath.c_str());
            // With an image, the per-track wave paths are left out, and only compressed files are
            // listed below the image and the cue sheet.
            std::fill(waves.begin(), waves.end(), std::string());
        }
        if (!disc.cueSheetPath.empty()) {
            std::printf("%s\n", disc.cueSheetPath.c_str());
        }
        for (std::size_t row = 0; row < disc.rows.size(); ++row) {
            if (!waves[row].empty()) {
                std::printf("%s\n", waves[row].c_str());
            }
            const std::string& compressed = disc.trackAtRow(row).results.compressedPath;
            if (!compressed.empty()) {
                std::printf("%s\n", compressed.c_str());
            }
        }
    }
    return allCopied ? 0 : 1;
}

const RegisterCommand registerGrab{
    {"grab",
     "grab [--demo] [--image] [--tracks LIST] [--test] [--set KEY=VALUE]... [--json]   grab the "
     "disc's tracks (--demo: the demo disc into ./demo-output; --image: the whole disc as one "
     "file with a CUE sheet)",
     runGrab}};

}  // namespace
}  // namespace ps::cli
