/*
 * Connects the grab job to the encoders: one track at a time through an external program's session
 * or an internal codec, several at once through the queued runs, or during the read through the
 * direct encoder fed by a pipeline. Every path ends the same way: the output is tagged through
 * tagging_, stored under the track's final name, and the row's results and stored_ are set.
 * Completion always happens on the job's thread. Queued pool runs only encode and collect
 * messages, and queuedDone joins them before completeInternal touches the disc record, the
 * settings or the UI. direct_ and pipeline_ serve only the direct path, which prepareDirectTrack
 * arms for one request.
 */
#include "grab/grab_encoder_adapter.h"

#include <cstdio>
#include <filesystem>

#include "audio/wave_file.h"
#include "encode/encoder_command.h"
#include "grab/copy_status.h"
#include "grab/output_store.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {
namespace {

// The tag title is the file-name part of the track's title ("Artist\Song" gives "Song").
std::string FileNamePart(const std::string& title) {
    // With no backslash, npos is returned and the whole title is used, so "Song" stays "Song".
    const auto slash = title.rfind('\\');
    return slash == std::string::npos ? title : title.substr(slash + 1);
}

// The test is case-sensitive and needs at least four characters: "t.wav" matches, "t.WAV" does
// not, so a stem with an upper-case extension keeps it whole.
bool EndsWithWav(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
}

}  // namespace

// Only references are held, so the settings, disc record, file system, launcher and texts must
// outlive the adapter. The single-track session and the tagging share those same objects.
GrabEncoderAdapter::GrabEncoderAdapter(Settings& settings, DiscRecord& disc, FileSystem& fileSystem,
                                       ProcessLauncher& launcher, const TextTable& texts)
    : settings_(settings),
      disc_(disc),
      fileSystem_(fileSystem),
      texts_(texts),
      launcher_(launcher),
      session_(settings, fileSystem, launcher),
      tagging_(settings, disc, fileSystem) {}

// Any of the three may be null or empty; each user checks before calling, so a run without a
// window still works.
void GrabEncoderAdapter::attach(GrabUi* ui, std::function<void()> pump, CopyingProgress* copying) {
    ui_ = ui;
    pump_ = std::move(pump);
    copying_ = copying;
}

// All four checks must pass. With InternalCodec on but no catalogue, or an empty one, neither the
// internal nor the external path is taken.
bool GrabEncoderAdapter::internalChosen() const {
    return settings_.InternalCodec && codecs_ != nullptr && catalogue_ != nullptr &&
           !catalogue_->entries.empty();
}

std::string GrabEncoderAdapter::description() {
    if (internalChosen()) {
        // FindStoredCodec maps the saved choice to an entry index; fellBack tells the description
        // that another entry stood in for it.
        const StoredCodecChoice stored = FindStoredCodec(*catalogue_, settings_.WhatCodec);
        return CodecDescription(settings_,
                                &catalogue_->entries[static_cast<std::size_t>(stored.entry)],
                                texts_, stored.fellBack);
    }
    // The external encoder is described by the file name of its program path alone.
    return FileNameOfPath(settings_.L3encFilename);
}

namespace {

// The grab's windows during an internal encoding: events keep flowing, and the "Copying"
// window shows the share done, the level and the times.
class GrabCodecProgress final : public CodecProgress {
  public:
    // pump_ refers to the adapter's function rather than a copy. The object only lives for the
    // length of encodeInternally.
    GrabCodecProgress(GrabUi* ui, const std::function<void()>& pump, CopyingProgress* copying)
        : ui_(ui), pump_(pump), copying_(copying) {}
    void percent(int value) override {
        if (copying_ != nullptr) {
            copying_->setPercent(value);
        }
    }
    // The meter takes the peak, while the peak label shows the overall share: 42 becomes "42%".
    void level(int peak, int overallPercent) override {
        if (copying_ != nullptr) {
            copying_->UpdateMeter(peak);
            copying_->setPeak(std::to_string(overallPercent) + "%");
        }
    }
    // An empty remaining time leaves the last shown time-left in place rather than blanking it.
    void times(const std::string& elapsed, const std::string& remaining) override {
        if (copying_ != nullptr) {
            copying_->setElapsed(elapsed);
            if (!remaining.empty()) {
                copying_->setTimeLeft(remaining);
            }
        }
    }
    void pump() override {
        if (pump_) {
            pump_();
        }
    }
    // The user's abort in the encoder wait is the codec's abort signal; there is none without a
    // window.
    bool aborted() override { return ui_ != nullptr && ui_->encoderWaitAborted(); }
    // Messages are only collected here and shown after the encode returns, so no dialog interrupts
    // the codec.
    std::vector<EncodeMessage> messages;
    void message(const EncodeMessage& message) override { messages.push_back(message); }

  private:
    GrabUi* ui_;
    const std::function<void()>& pump_;
    CopyingProgress* copying_;
};

}  // namespace

// The codec's job for a track's wave: its mode, its tag, and its audio on the way to the
// track's ReplayGain.
CodecFileJob GrabEncoderAdapter::codecJobFor(const GrabEncodeRequest& request,
                                             const std::string& outputPath) {
    // The job is rebuilt from the request and the live settings for every track, so a changed mode
    // or HQ bit applies to the next track.
    CodecFileJob job;
    job.inputPath = request.wavePath;
    job.outputPath = outputPath;
    job.modeText = settings_.CodecMode;
    job.highQuality = settings_.L3encHQBit;
    ExternalEncodeOrder order;
    const NamingSources& sources = request.sources;
    SetOrderTag(order, settings_, FileNamePart(sources.trackName), sources.artist, sources.album);
    job.tag = order.tagFields;
    job.tagSource = order.tagSource;
    job.tagSource.cdRip = true;
    job.tagSource.checksum = request.checksum;
    job.tagSource.inputWavePath = request.wavePath;
    // The WMA texts are copied into the job, so later edits to the editor's fields do not reach a
    // running encode.
    if (wmaFields_ != nullptr) {
        job.wmaFields = *wmaFields_;
    }
    const std::size_t row = request.row;
    // row is captured by value, so the tap still feeds the right row's loudness analysis when the
    // codec calls it on another thread.
    job.audioTap = [this, row](const std::int16_t* stereo, std::size_t frames) {
        tagging_.audio(row, stereo, frames);
    };
    return job;
}

// What an external encoder's order says of the track: its names, its tag and its length.
void GrabEncoderAdapter::describeTrack(ExternalEncodeOrder& order,
                                       const GrabEncodeRequest& request) const {
    const NamingSources& sources = request.sources;
    order.artist = sources.artist;
    order.album = sources.album;
    order.track = sources.trackNumber;
    order.trackName = sources.trackName;
    SetOrderTag(order, settings_, FileNamePart(sources.trackName), sources.artist, sources.album);
    order.tagSource.cdRip = true;
    order.tagSource.checksum = request.checksum;
    // The length is passed in the request's frames, which the order calls trackSectors.
    order.trackSectors = request.frames;
    order.settleDelay = settleDelay_;
    order.displayName = request.name;
}

// The encode runs to its end inside this call. internalRun_ makes encoderDone answer true at once,
// and stored_ starts false so a failure reports nothing stored.
int GrabEncoderAdapter::encodeInternally(const GrabEncodeRequest& request) {
    internalRun_ = true;
    stored_ = false;
    const std::size_t row = request.row;
    const InternalCodecChoice choice = ChooseInternalCodec(*codecs_, *catalogue_, settings_);
    const CodecEntry* entry = choice.chosen();
    const NamingSources& sources = request.sources;

    // Output goes to the encoder's temporary file in the destination directory, the file
    // StoreCompressed then takes.
    const CodecFileJob job = codecJobFor(
        request, DestinationPath(settings_, CompressedOutputFor(settings_).temporaryFile));

    GrabCodecProgress progress(ui_, pump_, copying_);
    const CodecFileResult result = EncodeWithInternalCodec(*codecs_, *entry, choice.mode,
                                                           fileSystem_, settings_, job, &progress);
    // Both a zero code and a written file are required. A codec that returned 0 without output
    // counts as a failure.
    if (result.code == 0 && result.written) {
        tagging_.tagEncoded(row, job.outputPath, sources, request.wavePath);
        const StoreResult store = StoreCompressed(fileSystem_, settings_, sources, request.name);
        tagging_.stored(row, store.path);
        disc_.trackAtRow(row).results.compressedStoreCode = store.code;
        disc_.trackAtRow(row).results.compressedPath = store.path;
        stored_ = store.code != kNotStored;
    } else if (!result.aborted) {
        disc_.trackAtRow(row).results.copyStatus = copy_status::kEncoderProblem;
    }
    showCodecMessages(progress.messages);
    // The finished-already code tells the job that no wait or completion tick follows.
    return encoder_start::kFinishedAlready;
}

void GrabEncoderAdapter::showCodecMessages(const std::vector<EncodeMessage>& messages) {
    if (ui_ == nullptr) {
        return;
    }
    for (const EncodeMessage& message : messages) {
        // Only the first argument is formatted into the text; any others are ignored. A message
        // without arguments is shown as its plain text.
        const std::string text = message.arguments.empty()
                                     ? std::string(texts_.text(message.key))
                                     : texts_.format(message.key, message.arguments.front());
        // Each message gets its own error dialog, titled with the application title unless the
        // message names a title key.
        ui_->showMessage(text,
                         message.titleKey.empty() ? std::string(kApplicationTitle)
                                                  : std::string(texts_.text(message.titleKey)),
                         MessageIcon::Error);
    }
}

namespace {

// A run of the pool reports nothing while it works: the "Copying" window belongs to the
// read. Its messages wait for its completion; the pool's stop flag is its abort.
class PoolRunProgress final : public CodecProgress {
  public:
    // Both references point into the pool's stop flag and the run's messages, which outlive the
    // encode on the pool thread.
    PoolRunProgress(const std::atomic<bool>& stop, std::vector<EncodeMessage>& messages)
        : stop_(stop), messages_(messages) {}
    void message(const EncodeMessage& message) override { messages_.push_back(message); }
    // abortQueued sets this flag through pool_->stop, and the codec polls it as its abort.
    bool aborted() override { return stop_.load(); }

  private:
    const std::atomic<bool>& stop_;
    std::vector<EncodeMessage>& messages_;
};

// A run's own output beside its own wave; never the wave itself.
std::string QueuedOutputPath(const std::string& wavePath, const std::string& extension) {
    // Example: "d/t.wav" with extension "mp3" gives "d/t.mp3". With "WAV" the comparison is on the
    // lower-cased copy, giving "d/t-encoded.WAV", so the output never overwrites its own input.
    const std::string stem =
        EndsWithWav(wavePath) ? wavePath.substr(0, wavePath.size() - 4) : wavePath;
    std::string lower = extension;
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return stem + (lower == "wav" ? "-encoded." : ".") + extension;
}

}  // namespace

// A run uses either session (external) or poolRun, entry, mode, job and result (internal).
// queuedEnded and queuedDone tell the two apart by whether session is set.
struct GrabEncoderAdapter::QueuedRun {
    GrabEncodeRequest request;
    // An internal codec's run: the settings are its own copy, as the codec notes its speed.
    std::uint64_t poolRun = 0;
    // The pool thread reads only this copy. The adapter's settings_ is updated with the speed
    // later, in completeInternal, on the job's thread.
    Settings settings;
    const CodecEntry* entry = nullptr;
    int mode = -1;
    CodecFileJob job;
    CodecFileResult result;
    std::vector<EncodeMessage> messages;
    // An external program's run.
    std::unique_ptr<ExternalEncodeSession> session;
    // A stored wave's run: the empty file that holds its output's name until it is complete.
    std::string reserved;
};

// Defaulted here, where QueuedRun is complete, because destroying a unique_ptr<QueuedRun> needs
// the full type.
GrabEncoderAdapter::~GrabEncoderAdapter() = default;

// Either a usable internal codec or a configured external program allows EncoderThreadCount runs;
// otherwise the job works one track at a time.
int GrabEncoderAdapter::parallelRuns() {
    if (internalChosen() || (!settings_.InternalCodec && !settings_.L3encFilename.empty())) {
        return EncoderThreadCount(settings_);
    }
    return 1;
}

bool GrabEncoderAdapter::startQueued(const GrabEncodeRequest& request) {
    // A row out of range, or one that already has a run, is refused, so one row never has two
    // outputs in flight.
    if (request.row >= disc_.rows.size() || queued_.count(request.row) != 0) {
        return false;
    }
    if (internalChosen()) {
        return startQueuedInternally(request);
    }
    // InternalCodec on but unusable also refuses, rather than falling back to the external
    // program.
    if (settings_.InternalCodec || settings_.L3encFilename.empty()) {
        return false;
    }
    return startQueuedExternally(request);
}

// A run's output goes beside its wave, under the wave's own temporary name. A wave stored
// under the track's name (the second phase) has none: an empty file of a unique temporary
// name is made beside the other temporary files and lends the run its name. False when
// none could be made.
bool GrabEncoderAdapter::queuedOutputPath(const GrabEncodeRequest& request,
                                          const std::string& extension, std::string& output,
                                          std::string& reserved) {
    // By default the output stem is the request's own wave path.
    std::string stem = request.wavePath;
    if (request.storedWave) {
        const std::string directory =
            std::filesystem::path(DestinationPath(settings_, TemporaryWaveName()))
                .parent_path()
                .string();
        // The placeholder is created with owner-only permissions and closed at once. Only its
        // name, kept in reserved, is needed; queuedDone or a failed start deletes it.
        std::FILE* placeholder = fileSystem_.createUniqueFile(directory, TemporaryFileStem() + "-",
                                                              ".wav", 0600, reserved);
        if (placeholder == nullptr) {
            return false;
        }
        std::fclose(placeholder);
        stem = reserved;
    }
    // Example: a reserved "R.wav" with extension "mp3" gives "R.mp3" beside it.
    output = QueuedOutputPath(stem, extension);
    return true;
}

bool GrabEncoderAdapter::startQueuedInternally(const GrabEncodeRequest& request) {
    // The codec is chosen on the job's thread, before the run is handed to the pool.
    const InternalCodecChoice choice = ChooseInternalCodec(*codecs_, *catalogue_, settings_);
    if (choice.chosen() == nullptr) {
        return false;
    }
    const std::size_t row = request.row;
    auto run = std::make_unique<QueuedRun>();
    run->request = request;
    run->settings = settings_;
    run->entry = choice.chosen();
    run->mode = choice.mode;
    const std::string temporary = CompressedOutputFor(settings_).temporaryFile;
    std::string output;
    // The extension is the part after the temporary file's last dot: "out.mp3" gives "mp3". With
    // no dot, npos + 1 wraps to 0 and the whole name is used.
    if (!queuedOutputPath(request, temporary.substr(temporary.rfind('.') + 1), output,
                          run->reserved)) {
        return false;
    }
    run->job = codecJobFor(request, output);
    // A pool is created on first use, and again when the existing one reports a size of 0, with
    // the codecs' priority and the configured pool priority.
    if (!pool_ || pool_->size() == 0) {
        pool_ = std::make_unique<EncoderPool>(codecs_->priority, PoolPriority(settings_));
    }
    // The map takes ownership before the thread starts. The lambda holds only raw, which stays
    // valid until queuedDone erases the entry after joining.
    QueuedRun* raw = run.get();
    queued_[row] = std::move(run);
    raw->poolRun = pool_->start([this, raw](const std::atomic<bool>& stop) {
        PoolRunProgress progress(stop, raw->messages);
        raw->result = EncodeWithInternalCodecHere(*codecs_, *raw->entry, raw->mode, fileSystem_,
                                                  raw->settings, raw->job, &progress);
    });
    return true;
}

bool GrabEncoderAdapter::startQueuedExternally(const GrabEncodeRequest& request) {
    const std::size_t row = request.row;
    // Copies are taken because the callbacks below run after the request is gone.
    const NamingSources sources = request.sources;
    const std::string name = request.name;
    const std::string wavePath = request.wavePath;

    auto run = std::make_unique<QueuedRun>();
    ExternalEncodeOrder order;
    order.kind = encode_kind::kRippedTrack;
    order.path = wavePath;
    if (!queuedOutputPath(request, EncoderExtension(settings_), order.outputPath, run->reserved)) {
        return false;
    }
    describeTrack(order, request);
    order.moveToTrackFinalName = [this, row, sources, name, wavePath](const std::string& encoded) {
        tagging_.tagEncoded(row, encoded, sources, wavePath);
        const StoreResult stored =
            StoreCompressedFrom(fileSystem_, settings_, sources, name, encoded);
        tagging_.stored(row, stored.path);
        disc_.trackAtRow(row).results.compressedStoreCode = stored.code;
        disc_.trackAtRow(row).results.compressedPath = stored.path;
        return stored.code == kNotStored ? std::string() : stored.path;
    };
    // A wave already stored under the track's name has no temporary wave to keep, so keepWave is
    // set only for a freshly ripped one.
    if (!request.storedWave) {
        order.keepWave = [this, row, sources, name, wavePath] {
            const StoreResult stored =
                StoreWaveFrom(fileSystem_, settings_, sources, name, wavePath);
            disc_.trackAtRow(row).results.waveStoreCode = stored.code;
            disc_.trackAtRow(row).results.wavePath = stored.path;
        };
    }
    run->request = request;
    run->session = std::make_unique<ExternalEncodeSession>(settings_, fileSystem_, launcher_);
    // On a failed start the run is discarded and its placeholder removed. The dialog shows the
    // command line, with the start error on its own line when there is one.
    if (!run->session->start(order, pump_)) {
        if (!run->reserved.empty()) {
            fileSystem_.removeFile(run->reserved);
        }
        if (ui_ != nullptr) {
            std::string command = run->session->commandLine();
            if (!run->session->startError().empty()) {
                command += "\n" + run->session->startError();
            }
            ui_->showMessage(texts_.format("CouldNotStart", command), kApplicationTitle,
                             MessageIcon::Error);
        }
        return false;
    }
    queued_[row] = std::move(run);
    return true;
}

bool GrabEncoderAdapter::queuedEnded(std::size_t row) {
    const auto found = queued_.find(row);
    if (found == queued_.end()) {
        return true;
    }
    const QueuedRun& run = *found->second;
    // An external run has ended when its session is no longer pending or reports the end; an
    // internal one when the pool says its job is finished.
    return run.session ? !run.session->pending() || run.session->ended()
                       : pool_->ended(run.poolRun);
}

bool GrabEncoderAdapter::queuedDone(std::size_t row) {
    const auto found = queued_.find(row);
    if (found == queued_.end()) {
        // A row with no run counts as done with nothing stored.
        stored_ = false;
        return true;
    }
    QueuedRun& run = *found->second;
    if (run.session) {
        // poll drives the session's completion, including the move and keep callbacks, and is
        // false while it is still running.
        if (!run.session->poll()) {
            return false;
        }
        const std::optional<ExternalEncodeResult>& result = run.session->result();
        // stored_ describes the row just completed, and outputStored reports it to the job. Only a
        // normal exit whose output reached its final name counts.
        stored_ = result && !result->aborted && result->exitedNormally && result->movedToFinalName;
        if (result && !result->aborted && (!result->exitedNormally || !result->outputFound)) {
            disc_.trackAtRow(row).results.copyStatus = copy_status::kEncoderProblem;
        }
    } else {
        if (!pool_->ended(run.poolRun)) {
            return false;
        }
        // Joining first makes the thread's result and messages visible to completeInternal on this
        // thread.
        pool_->join(run.poolRun);
        completeInternal(run);
    }
    if (!run.reserved.empty()) {
        fileSystem_.removeFile(run.reserved);
    }
    // Erasing destroys the run with its session or job data, which frees the row for a new
    // startQueued.
    queued_.erase(found);
    return true;
}

// What the codec made takes its final name here, on the job's thread and in its order, so
// that names and tags come out as when each track is encoded in turn.
void GrabEncoderAdapter::completeInternal(QueuedRun& run) {
    const std::size_t row = run.request.row;
    const NamingSources& sources = run.request.sources;
    stored_ = false;
    if (run.result.code == 0 && run.result.written) {
        // The speed is recorded into the shared settings_ here, never on the pool thread.
        NoteCodecSpeed(settings_, run.job.highQuality, run.result.elapsedMs, run.result.audioBytes);
        tagging_.tagEncoded(row, run.job.outputPath, sources, run.request.wavePath);
        const StoreResult store = StoreCompressedFrom(fileSystem_, settings_, sources,
                                                      run.request.name, run.job.outputPath);
        tagging_.stored(row, store.path);
        disc_.trackAtRow(row).results.compressedStoreCode = store.code;
        disc_.trackAtRow(row).results.compressedPath = store.path;
        stored_ = store.code != kNotStored;
    } else if (!run.result.aborted) {
        disc_.trackAtRow(row).results.copyStatus = copy_status::kEncoderProblem;
    }
    if (!stored_) {
        fileSystem_.removeFile(run.job.outputPath);  // nothing partial stays behind
    }
    showCodecMessages(run.messages);
}

// Only a stop is requested. The row stays queued until queuedDone collects it, which clears any
// placeholder and output.
void GrabEncoderAdapter::abortQueued(std::size_t row) {
    const auto found = queued_.find(row);
    if (found == queued_.end()) {
        return;
    }
    QueuedRun& run = *found->second;
    if (run.session) {
        run.session->abort(false);
    } else {
        pool_->stop(run.poolRun);
    }
}

bool GrabEncoderAdapter::directEncodingActive() {
    // Both the internal codec and the shell's predicate must agree; an unset predicate means no
    // direct encoding.
    return internalChosen() && directActive_ && directActive_();
}

void GrabEncoderAdapter::prepareDirectTrack(const GrabEncodeRequest& request) {
    // Arming clears the failure flag from the previous track. directTrackRead disarms once the
    // read is over.
    directRequest_ = request;
    directArmed_ = true;
    directFailed_ = false;
}

DirectEncoderHooks GrabEncoderAdapter::directHooks() {
    DirectEncoderHooks hooks;
    // Without an armed track or an active direct mode the hooks stay empty, and the read writes a
    // wave as usual.
    if (!directArmed_ || !directEncodingActive()) {
        return hooks;
    }
    // The encoder opens and closes on the reading thread; in between the pipeline encodes
    // while the next batches are read.
    hooks.start = [this] {
        if (!directStart()) {
            return false;
        }
        // The pipeline's thread feeds each batch to the loudness analysis of the armed row and
        // then to the encoder. Its return value is the encoder's success.
        pipeline_.start([this](const std::uint8_t* data, std::size_t length) {
            tagging_.audioBytes(directRequest_.row, data, length);
            return direct_->encodeBytes(data, length);
        });
        return true;
    };
    hooks.chunk = [this](const std::uint8_t* data, std::size_t length) {
        const bool ok = pipeline_.push(data, length);
        // Failure is sticky for the track: one failed push keeps directFailed_ true even if later
        // pushes succeed.
        directFailed_ = directFailed_ || !ok;
        return ok;
    };
    hooks.finish = [this](std::uint32_t checksum) {
        // A failed drain aborts the encoder, so the output is never closed, tagged or stored.
        if (!pipeline_.finish()) {
            directFailed_ = true;
            if (direct_) {
                direct_->abort();
            }
            return;
        }
        directFinish(checksum);
    };
    // Before the encoder exists, 0 bytes are reported.
    hooks.written = [this] { return direct_ ? direct_->bytesWritten() : std::uint64_t{0}; };
    hooks.cancel = [this] {
        pipeline_.cancel();
        if (direct_) {
            direct_->abort();
        }
    };
    return hooks;
}

// The output goes to the encoder's temporary file of the destination directory; no wave
// file is written.
bool GrabEncoderAdapter::directStart() {
    // The codec is chosen again per track, so a changed choice applies to the next read.
    const InternalCodecChoice choice = ChooseInternalCodec(*codecs_, *catalogue_, settings_);
    const CodecEntry* entry = choice.chosen();
    // The encoder object is created once and reused for later tracks.
    if (!direct_) {
        direct_ = std::make_unique<DirectEncoder>(*codecs_, fileSystem_);
    }
    const NamingSources& sources = directRequest_.sources;
    ExternalEncodeOrder order;
    SetOrderTag(order, settings_, FileNamePart(sources.trackName), sources.artist, sources.album);
    const std::string output =
        DestinationPath(settings_, CompressedOutputFor(settings_).temporaryFile);
    direct_->setFlacVerify(settings_.FlacVerify);
    // A missing entry short-circuits to a failed open. The WMA attributes fall back to an empty
    // set when no editor fields are attached.
    const bool opened =
        entry != nullptr &&
        direct_->open(
            *entry, choice.mode, settings_.CodecMode, output, settings_.L3encHQBit, nullptr,
            WmaAttributeList(order.tagFields, wmaFields_ != nullptr ? *wmaFields_ : WmaAttributes{},
                             settings_.UseID3Tag));
    directFailed_ = !opened;
    // The row check keeps a bad request from indexing the disc record.
    if (!opened && directRequest_.row < disc_.rows.size()) {
        disc_.trackAtRow(directRequest_.row).results.copyStatus = copy_status::kEncoderProblem;
    }
    return opened;
}

void GrabEncoderAdapter::directFinish(std::uint32_t checksum) {
    // Nothing is finished when directStart failed or the encoder was aborted.
    if (!direct_ || !direct_->isOpen()) {
        return;
    }
    const NamingSources& sources = directRequest_.sources;
    ExternalEncodeOrder order;
    SetOrderTag(order, settings_, FileNamePart(sources.trackName), sources.artist, sources.album);
    order.tagSource.cdRip = true;
    order.tagSource.checksum = checksum;
    // The checksum read with the track goes into the tag source at close. A failed close leaves
    // the output unstored.
    if (!direct_->close(order.tagFields, order.tagSource)) {
        directFailed_ = true;
        return;
    }
    NoteCodecSpeed(settings_, settings_.L3encHQBit, direct_->encodingMs(), direct_->bytesFed());
    // The wave path is empty because no wave file exists on this path.
    tagging_.tagEncoded(directRequest_.row,
                        DestinationPath(settings_, CompressedOutputFor(settings_).temporaryFile),
                        sources, std::string());
    const StoreResult store = StoreCompressed(fileSystem_, settings_, sources, directRequest_.name);
    tagging_.stored(directRequest_.row, store.path);
    if (directRequest_.row < disc_.rows.size()) {
        disc_.trackAtRow(directRequest_.row).results.compressedStoreCode = store.code;
        disc_.trackAtRow(directRequest_.row).results.compressedPath = store.path;
    }
    stored_ = store.code != kNotStored;
}

int GrabEncoderAdapter::startEncoding(const GrabEncodeRequest& request) {
    // Cleared first so that encoderDone polls the session unless encodeInternally sets it again.
    internalRun_ = false;
    if (request.row >= disc_.rows.size()) {
        return encoder_start::kNotStarted;
    }
    if (internalChosen()) {
        return encodeInternally(request);
    }
    if (settings_.InternalCodec || settings_.L3encFilename.empty()) {
        return encoder_start::kNotStarted;
    }
    // The second phase applies either to every track when ripping all first, or to a request whose
    // wave is already stored.
    const bool secondPhase = settings_.RipAllTracksBeforeEncoding || request.storedWave;
    const std::size_t row = request.row;
    row_ = row;
    stored_ = false;
    const NamingSources sources = request.sources;
    const std::string name = request.name;

    ExternalEncodeOrder order;
    order.kind = secondPhase ? encode_kind::kRipAllTrack : encode_kind::kRippedTrack;
    // Only the second phase names the input, by its path without ".wav": "d/Track 01.wav" gives
    // "d/Track 01".
    if (secondPhase) {
        order.path = EndsWithWav(request.wavePath)
                         ? request.wavePath.substr(0, request.wavePath.size() - 4)
                         : request.wavePath;
    }
    describeTrack(order, request);
    const std::string wavePath = request.wavePath;
    order.moveToTrackFinalName = [this, row, sources, name, wavePath](const std::string& encoded) {
        // StoreCompressed takes the encoder's temporary file; an encoder that wrote beside
        // its input is brought to that name first.
        const std::string temporary =
            DestinationPath(settings_, CompressedOutputFor(settings_).temporaryFile);
        // When the names differ and the move fails, for example because the temporary name is
        // taken, an empty string reports that nothing was stored.
        if (FileNameOfPath(encoded) != FileNameOfPath(temporary) &&
            fileSystem_.moveWithoutReplace(encoded, temporary) != MoveResult::Moved) {
            return std::string();
        }
        tagging_.tagEncoded(row, temporary, sources, wavePath);
        const StoreResult stored = StoreCompressed(fileSystem_, settings_, sources, name);
        tagging_.stored(row, stored.path);
        if (row < disc_.rows.size()) {
            disc_.trackAtRow(row).results.compressedStoreCode = stored.code;
            disc_.trackAtRow(row).results.compressedPath = stored.path;
        }
        // The stored path tells the session where the output ended up; an empty string means it
        // was not stored.
        return stored.code == kNotStored ? std::string() : stored.path;
    };
    // In the first phase the freshly ripped wave is kept by storing it under the track's name.
    if (!secondPhase) {
        order.keepWave = [this, row, sources, name] {
            const StoreResult stored = StoreWave(fileSystem_, settings_, sources, name);
            if (row < disc_.rows.size()) {
                disc_.trackAtRow(row).results.waveStoreCode = stored.code;
                disc_.trackAtRow(row).results.wavePath = stored.path;
            }
        };
    }

    if (!session_.start(order, pump_)) {
        if (ui_ != nullptr) {
            std::string command = session_.commandLine();
            if (!session_.startError().empty()) {
                command += "\n" + session_.startError();
            }
            ui_->showMessage(texts_.format("CouldNotStart", command), kApplicationTitle,
                             MessageIcon::Error);
        }
        return encoder_start::kNotStarted;
    }
    // Arms the completion so that completionTick calls noteResult once, when the session ends.
    timerActive_ = true;
    if (ui_ != nullptr) {
        ui_->setEncoderWaitTexts(session_.waitTexts());
    }
    // 1 tells the job that the encoder is running and must be waited for.
    return 1;
}

bool GrabEncoderAdapter::completionTick() {
    const bool done = session_.poll();
    // Clearing the flag before noteResult makes the note happen only once. After
    // stopCompletionTimer it is skipped entirely.
    if (done && timerActive_) {
        timerActive_ = false;
        noteResult();
    }
    return done;
}

// A run that failed, or ended without a stored output, gives its row the encoder-problem
// status; one the user aborted is the job's business.
void GrabEncoderAdapter::noteResult() {
    const std::optional<ExternalEncodeResult>& result = session_.result();
    // With no result, or an aborted one, stored_ keeps the false set by startEncoding.
    if (!result || result->aborted) {
        return;
    }
    stored_ = result->exitedNormally && result->movedToFinalName;
    // A missing output marks the row even after a normal exit.
    if (!result->exitedNormally || !result->outputFound) {
        if (row_ < disc_.rows.size()) {
            disc_.trackAtRow(row_).results.copyStatus = copy_status::kEncoderProblem;
        }
    }
}

bool GrabEncoderAdapter::encoderDone() {
    // An internal encode already finished inside startEncoding.
    if (internalRun_) {
        return true;
    }
    return completionTick();
}

void GrabEncoderAdapter::stopCompletionTimer() {
    timerActive_ = false;
    // Only a session still pending is aborted and completed. timerActive_ is cleared first, so its
    // result is never noted.
    if (session_.pending()) {
        session_.abortAndComplete(false);
    }
}

}  // namespace ps
