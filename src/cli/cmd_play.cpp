/*
 * Runs the `play` command: it plays one audio track of the disc in the chosen drive until the
 * track ends, Ctrl+C is pressed, or the --seconds limit passes. Arguments are checked first; then
 * the program is created, a drive holding a disc is chosen, and the track number is checked
 * against the disc table. A CdPlayer drives a one-row track list through the shell's read method.
 * A VirtualDriveSpeaker sends the sound of virtual drives to an ALSA device. The loop services the
 * speaker at least every 20 ms and ticks the player every 100 ms; after a natural end, it lets the
 * card drain for up to two seconds.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/playback_run.h"
#include "platform/linux/alsa_sound.h"
#include "playback/cd_player.h"
#include "root/virtual_drive_speaker.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli play --track N [--seconds S] [--device NAME]\n";

int runPlay(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    std::vector<std::string> tracks, seconds, devices;
    // Exactly one --track is required, --seconds and --device may each appear at most once, and
    // any leftover argument is a usage error.
    if (!takeOptionValues(args, "--track", tracks) ||
        !takeOptionValues(args, "--seconds", seconds) ||
        !takeOptionValues(args, "--device", devices) || tracks.size() != 1 || seconds.size() > 1 ||
        devices.size() > 1 || !args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    double limit = -1;
    char* end = nullptr;
    // The whole text must be a base-10 number: "3" passes, while "3x" or an empty value stops at
    // the end check. Range is checked later against the disc.
    const long number = std::strtol(tracks.front().c_str(), &end, 10);
    if (end == tracks.front().c_str() || *end != '\0' ||
        !parsePlaybackSeconds(seconds.empty() ? "" : seconds.front(), limit)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    CliProgram program;
    if (!program.create()) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    // Without an access mode no drive can be reached, so the command stops with the shell's
    // no-drive text before choosing a drive.
    if (shell.settings.accessMode == access_mode::kNone) {
        std::fprintf(stderr, "%s\n", kNoDriveRow);
        return 1;
    }
    if (!program.chooseDriveWithDisc("play", {})) {
        return 1;
    }
    const DiscTable table = program.discTable();
    if (number < table.firstTrack || number > table.lastTrack) {
        std::fprintf(stderr, "play: the disc has no track %ld (tracks %d to %d)\n", number,
                     table.firstTrack, table.lastTrack);
        return 1;
    }
    // The disc table's tracks are indexed by the track number itself, which is safe only after the
    // first/last range check above.
    const DiscTrack& disc = table.tracks[static_cast<std::size_t>(number)];
    if (disc.dataTrack) {
        std::fprintf(stderr, "play: track %ld is a data track\n", number);
        return 1;
    }

    // The virtual drives play into the sound card; a real drive plays by itself.
    AlsaWaveDevices alsa;
    const std::string device = playbackDevice(alsa, devices.empty() ? "" : devices.front(),
                                              shell.settings.DefaultPlaySoundCard);
    VirtualDrivesFromEnvironment& virtualDrives = program.root.virtualDrives();
    // The speaker asks for the current virtual drives through this callback each time it needs
    // them, rather than taking a copy now.
    VirtualDriveSpeaker speaker(alsa, [&virtualDrives] { return virtualDrives.drives(); });
    speaker.setDevice(device);
    std::string cardFailure;
    // Card errors are only recorded here. Both the startup check and the loop look at cardFailure
    // after each service call.
    speaker.onError = [&](const std::string& text) { cardFailure = text; };

    PlayerTrackList list;
    // The player's list holds just the requested track, titled for example "Track 5", and that row
    // is the focused one.
    list.rows.push_back({static_cast<int>(number), disc.startSector, disc.endSector, true,
                         "Track " + std::to_string(number)});
    list.focusedRow = 0;
    ReadMethodPlayerDrive drive(*shell.readMethod);
    // The player reads the list through a reference capture. list is declared before player, so it
    // outlives it.
    CdPlayer player(drive, [&list] { return list; });
    InterruptWatch interrupt;
    const PlaybackDeadline deadline(limit);
    // On a card error the player is stopped first, then the card problem text, the device and the
    // recorded error are printed, and the command exits with 1.
    const auto failOnCard = [&] {
        player.stop();
        std::fprintf(stderr, "play: %s\n\n%s: %s\n",
                     std::string(shell.texts.text("CardProbLineIn")).c_str(), device.c_str(),
                     cardFailure.c_str());
        return 1;
    };
    bool refused = false;
    player.onDriveRefused = [&refused] { refused = true; };
    // onDriveRefused is installed before playSingle, and refused is checked right after it
    // returns.
    player.playSingle();
    if (refused) {
        std::fprintf(stderr, "play: %s\n", std::string(shell.texts.text("NotReady1Rip")).c_str());
        return 1;
    }
    // The card is opened before the track is announced as playing on it.
    speaker.service();
    if (!cardFailure.empty()) {
        return failOnCard();
    }
    std::printf("Playing track %ld (%s)%s\n", number,
                PlayerTimeText(disc.endSector - disc.startSector + 1).c_str(),
                virtualDrives.drives().empty() ? "" : (" on " + device).c_str());
    std::fflush(stdout);

    PollDescriptorWait wait;
    auto nextTick = std::chrono::steady_clock::now();
    while (player.playing() && !interrupt.fired() && !deadline.passed()) {
        speaker.service();
        if (!cardFailure.empty()) {
            return failOnCard();
        }
        const auto now = std::chrono::steady_clock::now();
        // The player ticks at most once per 100 ms. Between ticks, the wait is the time left until
        // the next tick, clamped to 1 to 20 ms: 65 ms left waits 20, and an overdue tick waits 1.
        if (now >= nextTick) {
            player.tick();
            nextTick = now + std::chrono::milliseconds(100);
        }
        const int untilTick = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count());
        if (speaker.sounding()) {
            speaker.output().waitAndService(wait, std::clamp(untilTick, 1, 20));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(untilTick, 1, 20)));
        }
    }
    // reachedTheEnd is true only when the player stopped by itself, not when Ctrl+C or the
    // deadline ended the loop.
    const bool reachedTheEnd = !player.playing();
    player.stop();
    // At the end of the track the card finishes what it holds.
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The drain runs only after a natural end, and it stops at Ctrl+C, when the card falls silent,
    // or after two seconds.
    while (reachedTheEnd && speaker.sounding() && !interrupt.fired() &&
           std::chrono::steady_clock::now() < drainUntil) {
        speaker.output().waitAndService(wait, 20);
    }
    // The exit status is 0 whether playback ended, was interrupted or reached its limit.
    speaker.silence();
    return 0;
}

const RegisterCommand registerPlay{
    {"play", "play --track N [--seconds S] [--device NAME]   play a track of the disc in the drive",
     runPlay}};

}  // namespace
}  // namespace ps::cli
