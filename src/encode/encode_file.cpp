/*
 * Runs one external encoder job at a time and reports where its encoded file ended up. start()
 * builds an EncoderJob from the order and the settings, launches it through the watcher and marks
 * the session pending. poll() or abortAndComplete() then runs complete() once the watcher says the
 * process no longer runs; complete() tags, renames and may keep the wave. Moves go through a
 * MoveRecorder wrapped around the caller's FileSystem, so the final path can be traced through the
 * recorded renames. StartEncodeChosenFile and EncodeWaveFile wrap this for chosen wave files;
 * EncodeWaveFile polls in a loop with optional pump and stop callbacks.
 */
#include "encode/encode_file.h"

#include <map>
#include <thread>

#include "encode/encoder_command.h"
#include "encode/external_encoder.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {
namespace {

// Notes every rename the completion makes, so that the caller learns where the encoded
// file went even when the final name came from the wave's track tag block.
class MoveRecorder final : public FileSystem {
  public:
    explicit MoveRecorder(FileSystem& inner) : inner_(inner) {}
    // Only a move that succeeded is recorded. It is keyed by its source, so a later move from the
    // same source overwrites the earlier target.
    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        const MoveResult result = inner_.moveWithoutReplace(from, to);
        if (result == MoveResult::Moved) {
            moves_[from] = to;
        }
        return result;
    }
    bool ensureDirectory(const std::string& path) override { return inner_.ensureDirectory(path); }
    bool removeFile(const std::string& path) override { return inner_.removeFile(path); }
    // Forwarded without being recorded, so follow() never sees a file placed by replacement.
    bool replaceFile(const std::string& from, const std::string& to) override {
        return inner_.replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        return inner_.createFile(path, permissions);
    }
    std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                const std::string& suffix, unsigned permissions,
                                std::string& path) override {
        return inner_.createUniqueFile(directory, prefix, suffix, permissions, path);
    }
    std::FILE* openUnlocked(const std::string& path) override { return inner_.openUnlocked(path); }
    bool syncFile(std::FILE* file) override { return inner_.syncFile(file); }

    void clear() { moves_.clear(); }
    // Where `path` ended up; empty when it was not moved.
    std::string follow(std::string path) const {
        // Walks the chain of recorded moves, so a → b and b → c gives c for a. The guard allows at
        // most size()+1 lookups, which ends the walk on a cycle such as a → b, b → a instead of
        // looping forever.
        bool moved = false;
        for (std::size_t guard = 0; guard <= moves_.size(); ++guard) {
            const auto next = moves_.find(path);
            if (next == moves_.end()) {
                break;
            }
            path = next->second;
            moved = true;
        }
        return moved ? path : std::string();
    }

  private:
    FileSystem& inner_;
    std::map<std::string, std::string> moves_;
};

// The static_cast relies on the encode_kind integers lining up with the EncodeKind values.
EncoderJob BuildJob(const Settings& settings, const ExternalEncodeOrder& order) {
    EncodeRequest request{
        static_cast<EncodeKind>(order.kind), order.path,
        OwnArgumentValues{order.artist, order.album, order.track, order.trackName},
        order.outputPath};
    return BuildEncoderJob(settings, request);
}

}  // namespace

struct ExternalEncodeSession::Impl {
    Impl(Settings& settings, FileSystem& fileSystem, ProcessLauncher& launcher)
        : settings(settings), recorder(fileSystem), watcher(launcher) {}

    Settings& settings;
    // Every file operation of start and completion passes through this wrapper, so renames made
    // inside FinishExternalEncode can be traced afterwards.
    MoveRecorder recorder;
    EncoderWatcher watcher;
    EncoderJob job;
    ExternalEncodeOrder order;
    std::string trackFinalPath;  // what moveToTrackFinalName gave
    // Set only after a successful start. Cleared only when complete() produces a result, so a
    // completion that yields nothing is retried by the next poll().
    bool pending = false;
    bool keepWaveOnAbort = true;
    std::optional<ExternalEncodeResult> result;

    void complete();
};

void ExternalEncodeSession::Impl::complete() {
    EncodeCompletionContext context(settings, recorder, order.tagFields);
    context.tagSource = order.tagSource;
    context.trackSectors = order.trackSectors;
    context.settleDelay = order.settleDelay;
    if (order.moveToTrackFinalName) {
        // Captures this and stores the callback's path, which complete() then prefers over every
        // other source of the output path.
        context.moveToTrackFinalName = [this](const std::string& encoded) {
            trackFinalPath = order.moveToTrackFinalName(encoded);
            return !trackFinalPath.empty();
        };
    }
    // When the encoder was not aborted, the keepWave callback always passes on. After an abort,
    // keepWaveOnAbort decides whether the wave is stored.
    if (order.keepWave && (keepWaveOnAbort || !watcher.aborted())) {
        context.keepWave = order.keepWave;
    }
    // Wipes moves and the final path of any earlier completion, so the result reflects only this
    // one.
    recorder.clear();
    trackFinalPath.clear();
    const std::optional<EncodeCompletion> done = FinishExternalEncode(watcher, job, context);
    // Leaves pending true and result empty; the next poll() or abortAndComplete() calls complete()
    // again.
    if (!done) {
        return;
    }
    ExternalEncodeResult out;
    out.aborted = done->aborted;
    out.outputFound = done->outputFound;
    out.tagWritten = done->tagWritten;
    out.movedToFinalName = done->movedToFinalName;
    out.waveDeleted = done->waveDeleted;
    const ProcessStatus status = watcher.exitStatus();
    // A run that exited with code 2 is not normal even when output was found; an aborted run never
    // is.
    out.exitedNormally =
        !done->aborted && status.state == ProcessStatus::State::Exited && status.code == 0;
    // Prefers the callback's final name, then the completion's own path. Failing both, it follows
    // recorded moves from the output path, then from the file beside the input.
    if (!trackFinalPath.empty()) {
        out.outputPath = trackFinalPath;
    } else if (!done->outputPath.empty()) {
        out.outputPath = done->outputPath;
    } else if (done->outputFound) {
        for (const std::string& candidate : {job.outputPath, job.besideInputPath}) {
            const std::string moved = recorder.follow(candidate);
            if (!moved.empty()) {
                out.outputPath = moved;
                break;
            }
        }
    }
    result = out;
    pending = false;
}

ExternalEncodeSession::ExternalEncodeSession(Settings& settings, FileSystem& fileSystem,
                                             ProcessLauncher& launcher)
    : impl_(std::make_unique<Impl>(settings, fileSystem, launcher)) {}

ExternalEncodeSession::~ExternalEncodeSession() {
    // Aborts even when no run is pending.
    impl_->watcher.abort();
}

bool ExternalEncodeSession::start(const ExternalEncodeOrder& order,
                                  const std::function<void()>& pump) {
    // A completed run may be replaced; its result is reset below.
    if (impl_->pending) {
        return false;
    }
    impl_->order = order;
    impl_->job = BuildJob(impl_->settings, order);
    impl_->result.reset();
    impl_->keepWaveOnAbort = true;
    // On failure pending stays false and result stays empty. The job keeps the failed command, so
    // commandLine() can show it.
    if (StartExternalEncode(impl_->recorder, impl_->watcher, impl_->job, pump) !=
        EncodeStart::Started) {
        return false;
    }
    impl_->pending = true;
    return true;
}

bool ExternalEncodeSession::poll() {
    if (impl_->pending && !impl_->watcher.running()) {
        impl_->complete();
    }
    // Stays true on every later call until the next start() resets the result.
    return !impl_->pending && impl_->result.has_value();
}

bool ExternalEncodeSession::pending() const {
    return impl_->pending;
}

bool ExternalEncodeSession::ended() const {
    return impl_->pending && !impl_->watcher.running();
}

void ExternalEncodeSession::abort(bool keepWave) {
    if (!impl_->pending) {
        return;
    }
    // Stored before the abort so the completion that follows sees it.
    impl_->keepWaveOnAbort = keepWave;
    impl_->watcher.abort();
}

void ExternalEncodeSession::abortAndComplete(bool keepWave) {
    if (!impl_->pending) {
        return;
    }
    abort(keepWave);
    // Waits in 5 ms steps until the watcher stops, then completes without waiting for a poll().
    while (impl_->watcher.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    impl_->complete();
}

const std::optional<ExternalEncodeResult>& ExternalEncodeSession::result() const {
    return impl_->result;
}

std::string ExternalEncodeSession::startError() const {
    return impl_->watcher.startError();
}

const std::vector<std::string>& ExternalEncodeSession::arguments() const {
    return impl_->job.process.arguments;
}

std::string ExternalEncodeSession::commandLine() const {
    return JoinArguments(impl_->job.process.arguments);
}

std::string ExternalEncodeSession::workingDirectory() const {
    return impl_->job.process.workingDirectory;
}

EncoderWaitTexts ExternalEncodeSession::waitTexts() const {
    const ExternalEncodeOrder& order = impl_->order;
    const EncoderJob& job = impl_->job;
    EncoderWaitTexts texts;
    // A ripped track shows its display name with ".wav" and the job's extension. Other kinds show
    // the job's input and target paths.
    if (order.kind == encode_kind::kRippedTrack) {
        texts.processing = "Processing file";
        texts.originalName = "Original filename: " + order.displayName + ".wav";
        texts.newName = "New filename: " + order.displayName + "." + job.extension;
    } else {
        texts.processing = "Processing file " + std::to_string(order.index) + " of (" +
                           std::to_string(order.count) + ")";
        texts.originalName = "Original filename: " + job.inputPath;
        texts.newName = "New filename: " + job.targetPath;
    }
    const EncoderOptionLabels labels = DescribeEncoderOptions(
        impl_->settings,
        OwnArgumentValues{order.artist, order.album, order.track, order.trackName});
    // An empty value gives the caption alone. For example, bitrate "128000" gives "Bitrate: 128000
    // bps". With own arguments the bitrate, quality and CRC labels are empty, so only their
    // captions show.
    const auto labelled = [](const char* caption, const std::string& value, const char* unit = "") {
        return value.empty() ? std::string(caption) : std::string(caption) + " " + value + unit;
    };
    texts.bitrate = labelled("Bitrate:", labels.bitrate, " bps");
    texts.highQuality = labelled("High quality:", labels.highQuality);
    texts.crc = labelled("CRC:", labels.crc);
    texts.ownArguments = labelled("Own arguments:", labels.ownArguments);
    return texts;
}

void SetOrderTag(ExternalEncodeOrder& order, const Settings& settings, const std::string& title,
                 const std::string& artist, const std::string& album) {
    TagFields fields;
    LoadTagFieldsFromSettings(fields, settings);
    // Starts from the track fields loaded from the settings, then overrides title, artist and
    // album.
    order.tagFields = fields.track;
    order.tagFields.title = title;
    order.tagFields.artist = artist;
    order.tagFields.album = album;
    // The ID3 tag is used only when both switches are on.
    order.tagSource.useID3Tag = settings.UseID3Tag && settings.ID3v1Tag;
    order.tagSource.appendChecksum = settings.ID3AppendChecksum;
    order.tagSource.noChecksum = settings.NoChecksum;
}

int StartEncodeChosenFile(ExternalEncodeSession& session, const Settings& settings,
                          const ChosenFileRequest& request, const std::function<void()>& pump,
                          EncodeMessage& message) {
    message = {};
    // Checks run in order: encoder configured, then input readable and valid, then the start
    // itself. The first failure sets the message.
    if (settings.InternalCodec || settings.L3encFilename.empty()) {
        message.key = "NoCodec3Msg";
        return encode_start::kNotStarted;
    }
    switch (CheckEncoderInput(request.path)) {
        case EncoderInputCheck::CouldNotOpen:
            message = {"CouldNotOpen", "ErrorTitle", {request.path}};
            return encode_start::kNotStarted;
        case EncoderInputCheck::NotValid:
            message = {"NotValid3Wav", "InvalidNorm", {request.path}};
            return encode_start::kNotStarted;
        case EncoderInputCheck::Ok:
            break;
    }
    ExternalEncodeOrder order;
    order.kind = encode_kind::kChosenFile;
    order.path = request.path;
    order.outputPath = request.outputPath;
    order.artist = request.artist;
    order.album = request.album;
    SetOrderTag(order, settings,
                ChosenFileTagTitle(request.path, request.count, request.editorTitle),
                request.artist, request.album);
    order.index = request.index;
    order.count = request.count;
    if (!session.start(order, pump)) {
        // The message's only argument is the command line, with the start error on a new line when
        // there is one.
        message = {"CouldNotStart", "", {session.commandLine()}};
        if (!session.startError().empty()) {
            message.arguments.front() += "\n" + session.startError();
        }
        return encode_start::kNotStarted;
    }
    return encode_start::kStarted;
}

EncodeFileOutcome EncodeWaveFile(ExternalEncodeSession& session, const Settings& settings,
                                 const ChosenFileRequest& request,
                                 const std::function<void()>& pump,
                                 const std::function<bool()>& stop,
                                 std::chrono::milliseconds pollInterval) {
    EncodeFileOutcome outcome;
    // The call resets the message first, so a started run leaves it empty.
    outcome.started = StartEncodeChosenFile(session, settings, request, pump, outcome.message);
    if (outcome.started != encode_start::kStarted) {
        return outcome;
    }
    // pump runs before stop is asked. A stop aborts with the wave kept and completes at once.
    while (!session.poll()) {
        if (pump) {
            pump();
        }
        if (stop && stop()) {
            session.abortAndComplete();
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    // Empty when the completion produced no result.
    outcome.result = session.result();
    return outcome;
}

}  // namespace ps
