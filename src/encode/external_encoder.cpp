/*
 * Starts the external encoder for a job, watches it, and finishes the run by tagging and naming
 * what it wrote. StartExternalEncode removes a stale output and records whether the file beside
 * the input already existed and when it was written. It then starts an EncoderWatcher, whose
 * thread spawns the process and polls it; mutex-guarded fields and atomic flags carry the results
 * back. FinishExternalEncode is polled until the watcher stops running. It then judges the exit,
 * removes partial output, appends the tag, updates speed statistics for ripped tracks and moves
 * the file to its final, track or numbered name.
 */
#include "encode/external_encoder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio/wave_file.h"
#include "settings/settings.h"
#include "tags/file_tags.h"

namespace ps {

namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
    std::error_code error;
    // Errors are swallowed through the error_code overload, so an empty, missing or unreadable
    // path is simply not a file.
    return !path.empty() && fs::is_regular_file(path, error);
}

std::int64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // -1 for a missing file, which any positive expected size in UpdateSpeedStatistics exceeds.
    return error ? -1 : static_cast<std::int64_t>(size);
}

// The encoder's output of this run beside the input: new, or written since the start.
bool FreshBesideInput(const EncoderJob& job) {
    if (job.besideInputPath.empty() || !IsFile(job.besideInputPath)) {
        return false;
    }
    if (!job.besideInputExisted) {
        return true;
    }
    std::error_code error;
    const auto time = fs::last_write_time(job.besideInputPath, error);
    // A file that existed at the start counts only when its write time has changed since then; an
    // unreadable time means not fresh.
    return !error && time != job.besideInputTime;
}

// Seconds of encoding per second of audio, folded into the running average.
bool UpdateSpeedStatistics(Settings& settings, const EncoderJob& job, double seconds,
                           std::int64_t sectors) {
    // A locked calculation leaves the averages as they are, and zero or negative sectors are
    // refused before the division below.
    if (settings.LockTimeCalculation || sectors <= 0) {
        return false;
    }
    if (settings.L3encHQBit) {
        seconds *= 0.62111801242236021076;  // high quality counted as normal quality
    }
    // 75 sectors make one second of audio: 60 s of encoding for 7500 sectors gives 60 * 75 / 7500
    // = 0.6.
    const double perSecond = seconds * 75.0 / static_cast<double>(sectors);
    if (settings.UseOwnL3encArguments) {
        // Each update halves the weight of all earlier runs: an average of 0.8 and a run of 0.6
        // give 0.7. Runs with own arguments all share slot 11.
        settings.EncodingSpeed[11] = (settings.EncodingSpeed[11] + perSecond) / 2;
        return true;
    }
    // A truncated output would make the encoder look faster than it is.
    const double expected = static_cast<double>(sectors) * 0.013333 * settings.L3encBitrate / 8.0;
    // With L3encBitrate 128000 and 7500 sectors the output must reach about 7500 * 0.013333 *
    // 16000 = 1599960 bytes; a missing output measures -1 and fails as well.
    if (static_cast<double>(FileSize(job.outputPath)) < expected) {
        return false;
    }
    const auto index = static_cast<std::size_t>(settings.bitrateIndex());
    settings.EncodingSpeed[index] = (settings.EncodingSpeed[index] + perSecond) / 2;
    return true;
}

bool AppendTag(const std::string& path, const EncodeCompletionContext& context,
               const Id3TagSource& source, std::string& finalName) {
    // ID3v1 belongs to MPEG audio only; a FLAC or Ogg file would carry it as garbage.
    const TaggedFormat format = DetectTaggedFormat(path);
    const bool id3v1 = format == TaggedFormat::Mpeg || format == TaggedFormat::Unknown;
    std::FILE* file = source.useID3Tag && id3v1 ? std::fopen(path.c_str(), "ab") : nullptr;
    // WriteId3Tag is called even without an open file, and its final name is passed on either way.
    const Id3WriteResult result = WriteId3Tag(file, context.tagFields, source);
    if (file != nullptr) {
        std::fclose(file);
    }
    finalName = result.finalName;
    return result.written;
}

// Renames to the target, then to "name-1.EXT" ... "name-49.EXT"; never over a file.
bool MoveToTarget(FileSystem& fileSystem, const EncoderJob& job, const std::string& from,
                  std::string& movedTo) {
    MoveResult result = fileSystem.moveWithoutReplace(from, job.targetPath);
    if (result == MoveResult::Moved) {
        movedTo = job.targetPath;
        return true;
    }
    // For target "/d/song.mp3" and extension "mp3" the stem is "/d/song", so the numbered tries go
    // to "/d/song-1.mp3" and on.
    std::string stem = job.targetPath.substr(0, job.targetPath.size() - job.extension.size());
    if (!stem.empty() && stem.back() == '.') {
        stem.pop_back();
    }
    // Only an existing target moves on to the next number; a failed move ends the search with
    // false.
    for (int i = 1; i <= 49 && result == MoveResult::TargetExists; ++i) {
        const std::string numbered = stem + "-" + std::to_string(i) + "." + job.extension;
        result = fileSystem.moveWithoutReplace(from, numbered);
        if (result == MoveResult::Moved) {
            movedTo = numbered;
            return true;
        }
    }
    return false;
}

}  // namespace

EncoderWatcher::EncoderWatcher(ProcessLauncher& launcher) : launcher_(launcher) {}

EncoderWatcher::~EncoderWatcher() {
    abort();
    joinThread();
}

bool EncoderWatcher::start(const ProcessSpec& command) {
    // running_ is set before the thread starts, so a second start during a run is refused.
    if (running_.load()) {
        return false;
    }
    // A finished thread must be joined before thread_ is reassigned, because assigning over a
    // joinable std::thread terminates the program.
    joinThread();
    {
        std::lock_guard lock(mutex_);
        abortRequested_ = false;
        startError_.clear();
        exitStatus_ = {};
        startTime_ = std::chrono::steady_clock::now();
        endTime_ = startTime_;
    }
    aborted_ = false;
    // These are reset before running_ turns true, so a poller sees -1 (starting) rather than an
    // earlier run's result.
    startResult_ = -1;
    running_ = true;
    thread_ = std::thread(&EncoderWatcher::run, this, command);
    return true;
}

void EncoderWatcher::run(ProcessSpec command) {
    std::string error;
    std::unique_ptr<Process> process = launcher_.spawn(command, error);
    if (!process) {
        {
            std::lock_guard lock(mutex_);
            startError_ = error;
            endTime_ = std::chrono::steady_clock::now();
        }
        running_ = false;
        startResult_ = 0;
        return;
    }
    startResult_ = 1;
    // The lock is held while polling; wait_for releases it during each 10 ms wait, which is when
    // abort can set its flag and the getters can read.
    std::unique_lock lock(mutex_);
    for (;;) {
        if (process->wait(std::chrono::milliseconds(0))) {
            break;
        }
        if (wake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return abortRequested_; })) {
            process->kill();
            // The lock is released during the wait of up to 5 s after the kill, so the getters and
            // abort do not block.
            lock.unlock();
            process->wait(std::chrono::seconds(5));
            lock.lock();
            aborted_ = true;
            break;
        }
    }
    // Status and end time are written before running_ turns false, so a caller that sees the run
    // ended reads them complete.
    exitStatus_ = process->status();
    endTime_ = std::chrono::steady_clock::now();
    running_ = false;
}

void EncoderWatcher::abort() {
    {
        std::lock_guard lock(mutex_);
        abortRequested_ = true;
    }
    wake_.notify_all();
}

void EncoderWatcher::joinThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string EncoderWatcher::startError() const {
    std::lock_guard lock(mutex_);
    return startError_;
}

ProcessStatus EncoderWatcher::exitStatus() const {
    std::lock_guard lock(mutex_);
    return exitStatus_;
}

std::chrono::steady_clock::time_point EncoderWatcher::startTime() const {
    std::lock_guard lock(mutex_);
    return startTime_;
}

std::chrono::steady_clock::time_point EncoderWatcher::endTime() const {
    std::lock_guard lock(mutex_);
    return endTime_;
}

std::string ChosenFileTagTitle(const std::string& path, int fileCount,
                               const std::string& editorTitle) {
    // For "/cd/take.wav" with two files the title is "take"; a four-character name such as "a.wa"
    // becomes empty.
    if (fileCount == 1 && !editorTitle.empty()) {
        return editorTitle;
    }
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 3) {
        name.resize(name.size() - 4);
    }
    return name;
}

EncoderInputCheck CheckEncoderInput(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return EncoderInputCheck::CouldNotOpen;
    }
    WaveFormatInfo info;
    const bool valid = ReadWaveFormat(file, info);
    std::fclose(file);
    return valid ? EncoderInputCheck::Ok : EncoderInputCheck::NotValid;
}

EncodeStart StartExternalEncode(FileSystem& fileSystem, EncoderWatcher& watcher, EncoderJob& job,
                                const std::function<void()>& pump) {
    if (job.outputPath != job.inputPath) {  // an own extension "wav" makes them one
        fileSystem.removeFile(job.outputPath);
    }
    // This is noted before the encoder starts, so FinishExternalEncode can tell a file this run
    // wrote from an older one there.
    job.besideInputExisted = IsFile(job.besideInputPath);
    if (job.besideInputExisted) {
        std::error_code error;
        job.besideInputTime = fs::last_write_time(job.besideInputPath, error);
    }
    if (!watcher.start(job.process)) {
        return EncodeStart::NotStarted;
    }
    // Waits for the watcher thread to report 1 or 0, pumping about every millisecond so the window
    // keeps responding.
    while (watcher.startResult() == -1) {
        if (pump) {
            pump();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return watcher.startResult() == 1 ? EncodeStart::Started : EncodeStart::NotStarted;
}

std::optional<EncodeCompletion> FinishExternalEncode(EncoderWatcher& watcher, const EncoderJob& job,
                                                     EncodeCompletionContext& context) {
    // Nothing is looked at while the encoder runs; the caller polls again on the next tick.
    if (watcher.running()) {
        return std::nullopt;
    }
    const auto settled = watcher.endTime() + context.settleDelay;
    // A call made within settleDelay of the end sleeps for the rest of it; a later call or a zero
    // delay goes on at once.
    if (context.settleDelay.count() > 0 && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_until(settled);
    }
    EncodeCompletion done;
    done.aborted = watcher.aborted();
    const ProcessStatus status = watcher.exitStatus();
    done.endedNormally =
        !done.aborted && status.state == ProcessStatus::State::Exited && status.code == 0;

    if (!done.endedNormally) {
        // Whatever an aborted or failed run wrote is partial: it never gets a final name.
        // The input is never removed, whatever name the output shares with it.
        const bool freshBeside = FreshBesideInput(job);
        if (job.outputPath != job.inputPath) {
            context.fileSystem.removeFile(job.outputPath);
        }
        if (freshBeside) {
            context.fileSystem.removeFile(job.besideInputPath);
        }
    }

    Id3TagSource source = context.tagSource;
    source.inputWavePath = job.inputPath;
    // Every kind but the chosen file is tagged as coming from a running rip.
    source.fromRunningRip = job.kind != EncodeKind::ChosenFile;

    if (job.kind == EncodeKind::RippedTrack) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - watcher.startTime())
                .count();
        // Statistics and tag are written only for a normal end with the temporary output present;
        // kind 1 never looks at the file beside the input.
        if (done.endedNormally && IsFile(job.outputPath)) {
            done.outputFound = true;
            done.outputPath = job.outputPath;
            done.statisticsUpdated =
                UpdateSpeedStatistics(context.settings, job, seconds, context.trackSectors);
            std::string unusedFinalName;
            done.tagWritten = AppendTag(job.outputPath, context, source, unusedFinalName);
            if (context.moveToTrackFinalName && context.moveToTrackFinalName(job.outputPath)) {
                done.movedToFinalName = true;
                done.outputPath.clear();
            }
        }
        // The wave goes only once the compressed file is stored under its final name.
        if (context.settings.DeleteWave && done.movedToFinalName) {
            done.waveDeleted = context.fileSystem.removeFile(job.inputPath);
        } else if (context.keepWave) {
            context.keepWave();
        }
        return done;
    }

    if (!done.endedNormally) {
        return done;
    }
    std::string output;
    // The temporary output is preferred; the file beside the input is taken only when this run
    // wrote it.
    if (IsFile(job.outputPath)) {
        output = job.outputPath;
    } else if (FreshBesideInput(job)) {
        output = job.besideInputPath;
    } else {
        return done;
    }
    done.outputFound = true;
    done.outputPath = output;
    std::string finalName;
    done.tagWritten = AppendTag(output, context, source, finalName);

    FinalNameOptions options;
    options.destinationDirectory = context.settings.DestinationDirectory;
    options.useOwnExtension = context.settings.UseOwnExtension;
    options.ownExtension = context.settings.OwnExtension;
    // The tag's final name is tried first; after that, kind 3 tries the track's final name, and
    // kinds 2 and 4 try the target with numbered fallbacks.
    if (MoveToFinalName(context.fileSystem, OutputKind::Mp3, output, finalName, options)) {
        done.movedToFinalName = true;
        done.outputPath.clear();
        return done;
    }
    if (job.kind == EncodeKind::RipAllTrack) {
        if (context.moveToTrackFinalName && context.moveToTrackFinalName(output)) {
            done.movedToFinalName = true;
            done.outputPath.clear();
        }
        return done;
    }
    std::string movedTo;
    if (MoveToTarget(context.fileSystem, job, output, movedTo)) {
        done.movedToFinalName = true;
        // When every name is taken, outputPath keeps the temporary or beside-input path so the
        // file can still be found.
        done.outputPath = movedTo;
    }
    return done;
}

}  // namespace ps
