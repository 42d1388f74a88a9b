/*
 * Runs the `record` command: it records the sound card's input into tracks through the same
 * LineInSession the window uses, either by hand or split automatically, and may post-process them
 * afterwards. The input is either ALSA or a VirtualSoundCard that plays a file. AudioIn's buffer
 * callback feeds the session and decides when recording stops, while the main loop services the
 * card and runs the session's pending work through ManualSessionLoop. Once the card is closed, the
 * session is stopped, post-processed when the settings ask for it, and its tracks are reported as
 * tab-separated text or one JSON line. The exit status is 1 when the session reported a message,
 * any track was not stored or was cut short, or post-processing failed.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/chosen_files.h"
#include "app/recording_encoder.h"
#include "audio/sound_card.h"
#include "audio/wave_audio_io.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/json.h"
#include "linein/line_in_session.h"
#include "linein/recording_chain.h"
#include "platform/linux/alsa_sound.h"
#include "platform/linux/thread_priority_linux.h"
#include "platform/linux/wall_clock_linux.h"
#include "virtual/virtual_sound_card.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli record [--device NAME] [--real-time] [--seconds N] "
    "[--mode manual|split] [--set KEY=VALUE]... [--json]\n";

// Resolves the path against the working directory and normalizes it lexically, for example
// "out/../rec" with working directory /tmp/w becomes "/tmp/w/rec". An empty path means the working
// directory, and a filesystem error returns the path unchanged.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(path.empty() ? "." : path, error);
    return error ? path : absolute.lexically_normal().string();
}

// One value of an option that may appear once; false (with the usage) when it repeats
// or lacks its value.
bool takeSingle(std::vector<std::string>& args, const char* flag, std::string& value) {
    std::vector<std::string> values;
    if (!takeOptionValues(args, flag, values) || values.size() > 1) {
        std::fputs(kUsage, stderr);
        return false;
    }
    // When the option is absent, value keeps what the caller put in it, which is how --mode
    // defaults to "manual".
    if (!values.empty()) {
        value = values.front();
    }
    return true;
}

// The post-processing's windows on the command line: its messages go to the error output,
// and nothing asks or aborts.
class RecordingsUi final : public ChosenFilesUi {
  public:
    void showMessage(const std::string& text, const std::string& /*title*/) override {
        std::fprintf(stderr, "record: %s\n", text.c_str());
    }
    // The progress object is a member, so the reference stays valid for the lifetime of this UI.
    NormalizeProgress& peakWindow() override { return quiet_; }
    bool abortAllRequested() override { return false; }
    // Every drop question is answered with Cancel.
    DropChoice askDropChoice(bool, bool, bool&) override { return DropChoice::Cancel; }

  private:
    NormalizeProgress quiet_;
};

int runRecord(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    // The virtual card plays its file at a real card's pace instead of as fast as read.
    const bool realTime = takeFlag(args, "--real-time");
    std::string device;
    std::string secondsText;
    std::string modeText = "manual";
    std::vector<std::string> setValues;
    if (!takeSingle(args, "--device", device) || !takeSingle(args, "--seconds", secondsText) ||
        !takeSingle(args, "--mode", modeText) || !takeOptionValues(args, "--set", setValues)) {
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> overrides;
    if (!args.empty() || !parseSettingOverrides(setValues, overrides) ||
        (modeText != "manual" && modeText != "split")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    double seconds = -1;
    if (!secondsText.empty()) {
        char* end = nullptr;
        seconds = std::strtod(secondsText.c_str(), &end);
        // The seconds value must be fully numeric and greater than zero. "0", "-2" and "5s" are
        // rejected, and "!(seconds > 0)" also rejects NaN.
        if (end == secondsText.c_str() || *end != '\0' || !(seconds > 0)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    CliProgram program;
    if (!program.create(overrides)) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    Settings& settings = shell.settings;
    // The destination is resolved against the working directory once, before the session is built
    // from these settings.
    settings.DestinationDirectory = absolutePath(settings.DestinationDirectory);

    // The card: the virtual one playing a file, or ALSA's device by name.
    SteadyClock clock;
    std::unique_ptr<WaveDevices> devices;
    // A device named "virtual:" followed by a path reads that file, for example "virtual:take.wav"
    // reads "take.wav". Any other name, or none, uses ALSA.
    if (device.rfind("virtual:", 0) == 0) {
        auto card = std::make_unique<VirtualSoundCard>(clock, realTime);
        auto source = FileSoundSource::open(device.substr(8));
        if (!source) {
            std::fprintf(stderr, "record: cannot read %s\n", device.substr(8).c_str());
            return 1;
        }
        card->setSource(std::move(source));
        devices = std::move(card);
    } else {
        devices = std::make_unique<AlsaWaveDevices>();
        // Without --device, the input is picked from ALSA's input devices by the
        // DefaultInputSoundCard setting, or "default" when the list is empty.
        if (device.empty()) {
            const std::vector<std::string> cards = devices->inputDevices();
            device =
                cards.empty()
                    ? "default"
                    : cards[SoundCardControl::chooseByName(cards, settings.DefaultInputSoundCard)];
        }
    }

    // The same session as the window's: what follows each track is decided there.
    LocalWallClock wallClock;
    ManualSessionLoop loop(clock);
    LinuxThreadPriority priority;
    const ScheduleTable noSchedule{};
    const ScheduleTexts scheduleTexts = ScheduleTexts::from(shell.texts);
    // The encoder outlives the session, whose closing may still cancel a take.
    std::unique_ptr<CodecRecordingEncoder> directEncoder;
    LineInSession session(settings, *shell.fileSystem(), shell.texts, noSchedule, scheduleTexts,
                          clock, wallClock, loop, &priority);
    LineInRecorder& recorder = session.recorder();
    // Tests make takes pass the wave format's limit without writing gigabytes.
    if (const char* limit = std::getenv("PLATTERSCOOP_RECORD_FILE_LIMIT"); limit && *limit) {
        // The value is a byte count, clamped to the wave format's limit: a value above
        // kWaveDataLimit becomes kWaveDataLimit.
        recorder.fileLimitBytes =
            std::min<std::uint64_t>(std::strtoull(limit, nullptr, 10), kWaveDataLimit);
    }
    if (recordingEncodesDirectly(settings)) {
        directEncoder = std::make_unique<CodecRecordingEncoder>(
            shell.internalCodecs(), shell.codecCatalogue(), *shell.fileSystem(), settings);
        // The recorder gets a plain pointer, while ownership stays with directEncoder here.
        recorder.directEncoder = directEncoder.get();
    }
    std::string failure;
    // Each message key is turned into text, and a later message replaces an earlier one. A
    // non-empty failure stops the input at the next buffer, skips post-processing and makes the
    // exit status 1.
    session.onMessage = [&](const std::string& key) {
        failure = std::string(shell.texts.text(key));
    };
    // What the window shows in a box: a take kept cut short or under a temporary name,
    // takes of an earlier run that were kept.
    std::vector<std::string> notices;
    session.onNotice = [&](const std::string& text) { notices.push_back(text); };
    // Leftovers are recovered only after onNotice is set, so the notices about earlier kept takes
    // are collected too.
    session.recoverLeftovers();
    int failures = 0;
    RecordingsUi recordingsUi;
    // After post-processing, the failed recordings are added to failures, which can change a
    // successful exit into 1.
    session.processFiles = [&](const std::vector<std::string>& files) {
        const ChosenFilesReport report = shell.processRecordings(files, recordingsUi, {});
        failures += FailedRecordings(files, report, settings);
    };

    AudioIn in(*devices);
    in.waveDevice = device;
    in.setStereo(true);
    // Stereo, 44100 frames and 16 bits make 44100 × 2 × 2 = 176400 bytes per second, the rate used
    // for wantedBytes: --seconds 10 asks for 1,764,000 bytes.
    in.setFrameRate(44100);
    in.setQuantization(16);
    in.setBufferSize(LineInRecorder::kBufferBytes);
    const double wantedBytes = seconds > 0 ? seconds * 176400 : -1;
    double heardBytes = 0;
    bool done = false;
    // A file read as fast as possible waits for the disk instead of losing sound to it.
    const bool waitForRoom = device.rfind("virtual:", 0) == 0 && !realTime;
    // Returning false asks the input to stop, and done keeps refusing buffers after the first
    // stop.
    in.onBufferFilled = [&](std::uint8_t* data, int& size) {
        if (done) {
            return false;
        }
        // This waits in steps of 1 ms until the recorder's ring can take the buffer.
        while (waitForRoom && !recorder.ringHasRoom()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        session.bufferFilled(data, size, in.xrunCount());
        heardBytes += size;
        // The session disarmed itself: an automatic stop, or the pause before the
        // post-processing of the split tracks.
        const bool sessionEnded = !recorder.armed() && !recorder.recording();
        // Recording stops on a session message, when the session disarms itself, or once the bytes
        // heard reach the --seconds amount.
        if (!failure.empty() || sessionEnded || (wantedBytes > 0 && heardBytes >= wantedBytes)) {
            done = true;
            return false;
        }
        return true;
    };
    // A card that cannot start prints the card problem text with the input's error and exits with
    // 1 before the session records.
    if (!in.record()) {
        std::fprintf(stderr, "%s\n%s\n", std::string(shell.texts.text("CardProbLineIn")).c_str(),
                     in.errorText().c_str());
        return 1;
    }
    // The mode is selected and recording started only after the card is open.
    session.selectMode(modeText == "split" ? RecordMode::AutoSplit : RecordMode::Manual);
    session.record(settings.AutoStopAfter, settings.AutoStopSeconds);
    PollDescriptorWait wait;
    // The loop waits at most 100 ms for the card, then runs whatever the session queued, until the
    // device closes or the callback sets done.
    while (in.deviceOpen() && !done) {
        in.waitAndService(wait, 100);
        loop.runPending();
    }
    // The order matters: the card stops first so that no buffer arrives during session.stop. The
    // pending work then runs before the end-of-run post-processing, and once more after it.
    in.stopAtOnce();
    session.stop();
    loop.runPending();
    // What the window offers as the "now" button or its countdown, the command line does
    // at the end.
    if (failure.empty() &&
        (recordingNeedsNormalizing(settings) || recordingNeedsEncoding(settings))) {
        session.postProcessNow();
    }
    loop.runPending();

    bool allStored = true;
    // allStored is true only when every track was stored and not cut short. With no tracks at all
    // it stays true.
    for (const RecordedTrack& track : recorder.tracks()) {
        allStored = allStored && track.stored && !track.cutShort;
    }
    if (json) {
        std::printf("{\"tracks\":[");
        bool first = true;
        // Each track object has its path, start and length in seconds with one decimal, and the
        // stored and cut_short flags. A problem field is added only when there is one.
        for (const RecordedTrack& track : recorder.tracks()) {
            std::printf(
                "%s{\"file\":%s,\"start_seconds\":%.1f,\"length_seconds\":%.1f,"
                "\"stored\":%s,\"cut_short\":%s",
                first ? "" : ",", jsonString(track.path).c_str(), track.startSeconds,
                track.lengthSeconds, track.stored ? "true" : "false",
                track.cutShort ? "true" : "false");
            if (!track.problem.empty()) {
                std::printf(",\"problem\":%s", jsonString(track.problem).c_str());
            }
            std::printf("}");
            first = false;
        }
        std::printf("],\"recovered\":[");
        first = true;
        for (const std::string& path : recorder.recoveredTakes()) {
            std::printf("%s%s", first ? "" : ",", jsonString(path).c_str());
            first = false;
        }
        std::printf("],\"dropped_buffers\":%d", recorder.totalDropped());
        if (!failure.empty()) {
            std::printf(",\"error\":%s", jsonString(failure).c_str());
        }
        std::printf("}\n");
    } else {
        // The text output has one tab-separated line per track: the path, the start, the length,
        // and the row text the window would show.
        for (const RecordedTrack& track : recorder.tracks()) {
            std::printf("%s\t%.1f\t%.1f\t%s\n", track.path.c_str(), track.startSeconds,
                        track.lengthSeconds, track.rowText.c_str());
        }
    }
    // Notices go to the error output after the results, whether or not the run failed.
    for (const std::string& notice : notices) {
        std::fprintf(stderr, "record: %s\n", notice.c_str());
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "record: %s\n", failure.c_str());
        return 1;
    }
    // Tracks that were unstored or cut short make the status 1 without a message of their own
    // here.
    if (!allStored) {
        return 1;
    }
    if (failures > 0) {
        std::fprintf(stderr, "record: the post-processing of %d recording(s) failed\n", failures);
        return 1;
    }
    return 0;
}

const RegisterCommand registerRecord{
    {"record",
     "record [--device NAME] [--real-time] [--seconds N] [--mode manual|split] "
     "[--set KEY=VALUE]... [--json]   record the sound card's input into tracks",
     runRecord}};

}  // namespace
}  // namespace ps::cli
