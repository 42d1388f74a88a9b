/*
 * Runs lists of wave files through normalizing, encoding or both, for the chosen-files,
 * recorded-files, create-now and drop paths. The public entry points pick the steps, refuse when
 * no encoder is set, and hand the files to RunBatch or CreateFilesNow. Those either walk the files
 * one by one or pass them to RunBatchInParallel when more than one file and more than one encoder
 * thread allow it. Each file goes through NormalizeOne, then EncodeOne (external program, polled)
 * or CreateOneWithCodec (internal codec), then DeleteEncodedWave when asked, and AddFile records
 * its report and tells the UI. One ChosenFilesContext carries the settings, texts, pump, clock,
 * encoder and codec choice shared by every step; windows are shown before a batch loop and hidden
 * after it.
 */
#include "app/chosen_files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/wave_file.h"
#include "encode/encoder_command.h"
#include "encode/encoder_pool.h"
#include "grab/grab_normalizer_adapter.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Works on a copy; the cast to unsigned char keeps bytes above 127 from reaching tolower as
// negative values, which the C library does not accept.
std::string Lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void ShowEncodeMessage(const ChosenFilesContext& context, ChosenFilesUi& ui,
                       const EncodeMessage& message) {
    // An empty key means there is nothing to show; callers such as finishOldest pass every run's
    // start message, even one never filled.
    if (message.key.empty()) {
        return;
    }
    // Only the first argument is used in the formatting; a message with none is shown as its plain
    // text.
    const std::string text = message.arguments.empty()
                                 ? std::string(context.texts.text(message.key))
                                 : context.texts.format(message.key, message.arguments.front());
    // With no title key the application's own title heads the message box.
    const std::string title = message.titleKey.empty()
                                  ? std::string(kApplicationTitle)
                                  : std::string(context.texts.text(message.titleKey));
    ui.showMessage(text, title);
}

// One file on the peak window; false when the user stopped it (skip or abort).
bool NormalizeOne(const std::string& path, int index, int count, ChosenFilesContext& context,
                  ChosenFilesUi& ui, ChosenFileReport& report) {
    NormalizeContext normalize;
    normalize.progress = &ui.peakWindow();
    normalize.pump = context.pump;
    normalize.clock = context.clock;
    normalize.fileSystem = context.fileSystem;
    normalize.index = index;
    normalize.count = count;
    // The peak window serves as the progress display, and the pump, clock and file system are
    // shared with the batch.
    const NormalizeOutcome outcome =
        NormalizeWaveFile(path, 1, context.settings, std::nullopt, normalize);
    // Set whatever the outcome, so FailedRecordings judges the file by normalizeCode alone, where
    // a negative code counts as a failure.
    report.normalized = true;
    report.normalizeCode = outcome.code;
    report.statistics = outcome.statistics;
    const NormalizeMessageText message = FormatNormalizeMessage(context.texts, outcome.message);
    if (!message.text.empty()) {
        ui.showMessage(message.text, message.title);
    }
    // Only a stop ends the file here; any other code, failures included, still lets the caller go
    // on to encode it.
    return outcome.code != normalize_result::Stopped;
}

// A file of the batch is done: the report holds it and the windows hear of it.
void AddFile(ChosenFilesReport& report, const ChosenFileReport& file, ChosenFilesUi& ui) {
    // The report gets the file before the UI hears of it, so the report already holds it when the
    // UI is told.
    report.files.push_back(file);
    ui.fileDone(file);
}

bool InternalCodecReady(const ChosenFilesContext& context) {
    // InternalCodecReady is checked before CreateOneWithCodec and RunBatchInParallel dereference
    // the codec choice and file system without further checks.
    return context.settings.InternalCodec && context.codec != nullptr &&
           context.codec->chosen() != nullptr && context.fileSystem != nullptr;
}

// The request for file `index` of `count`, with the tag editor's defaults of the run.
ChosenFileRequest RequestFor(const std::string& path, int index, int count,
                             const ChosenFilesContext& context) {
    ChosenFileRequest request;
    request.path = path;
    request.index = index;
    request.count = count;
    request.editorTitle = context.tags.editorTitle;
    request.artist = context.tags.track.artist;
    request.album = context.tags.track.album;
    // Without WMA fields in the context the request keeps its own defaults for them.
    if (context.wmaFields != nullptr) {
        request.wmaFields = *context.wmaFields;
    }
    return request;
}

void TakeProgramResult(const std::optional<ExternalEncodeResult>& result,
                       ChosenFileReport& report) {
    // The result is stored even when absent; encoded and outputPath then keep the values the
    // report already had.
    report.programResult = result;
    if (result) {
        // Encoded only once the output has its final name: the wave may go then.
        report.encoded = !result->aborted && result->outputFound && result->exitedNormally &&
                         result->movedToFinalName && !result->outputPath.empty();
        report.outputPath = result->outputPath;
    }
}

// One file through the external encoder, waiting for its completion; false when the
// user aborted the wait.
bool EncodeOne(const std::string& path, int index, int count, ChosenFilesContext& context,
               ChosenFilesUi& ui, ChosenFileReport& report) {
    const ChosenFileRequest request = RequestFor(path, index, count, context);
    EncodeMessage message;
    // A start that fails shows and stores its message but returns true, so the batch carries on
    // with the next file.
    const int started =
        StartEncodeChosenFile(context.encoder, context.settings, request, context.pump, message);
    if (started != encode_start::kStarted) {
        ShowEncodeMessage(context, ui, message);
        report.programMessage = message;
        return true;
    }
    report.encodeStarted = true;
    ui.setEncoderWaitTexts(context.encoder.waitTexts());
    ui.setEncoderCaption(
        count > 1 ? context.texts.format("FileOfNorm", FileNameOfPath(path), index, count)
                  : std::string());
    bool aborted = false;
    // Polls until the program completes, pumping the UI, checking the wait window's abort and
    // pausing pollInterval milliseconds; with no clock there is no pause between polls.
    while (!context.encoder.poll()) {
        if (context.pump) {
            context.pump();
        }
        if (ui.encoderWaitAborted()) {
            // abortAndComplete leaves a result to read below, which TakeProgramResult then reads
            // as not encoded.
            context.encoder.abortAndComplete();
            aborted = true;
            break;
        }
        if (context.clock != nullptr) {
            context.clock->sleepMs(static_cast<int>(context.pollInterval.count()));
        }
    }
    TakeProgramResult(context.encoder.result(), report);
    return !aborted;
}

// One file through the codec, reporting on the peak window under `caption`; false when
// the batch was aborted.
bool CreateOneWithCodec(const std::string& path, const std::string& caption, int index, int count,
                        ChosenFilesContext& context, ChosenFilesUi& ui, ChosenFileReport& report) {
    // Adapts the codec's callbacks to the peak window: figures go to its per-file progress,
    // fetched once here and skipped when null, pumping goes to the context, and the window's stop
    // request is the abort.
    struct Progress final : CodecProgress {
        Progress(ChosenFilesContext& context, ChosenFilesUi& ui)
            : context(context), ui(ui), shown(ui.codecFileProgress()) {}
        void percent(int value) override {
            if (shown != nullptr) {
                shown->percent(value);
            }
        }
        void level(int peak, int overallPercent) override {
            if (shown != nullptr) {
                shown->level(peak, overallPercent);
            }
        }
        void times(const std::string& elapsed, const std::string& remaining) override {
            if (shown != nullptr) {
                shown->times(elapsed, remaining);
            }
        }
        void pump() override {
            if (context.pump) {
                context.pump();
            }
        }
        // The stop request covers both a skip and an abort of all; the return value of
        // CreateOneWithCodec tells the two apart through abortAllRequested.
        bool aborted() override { return ui.peakWindow().stopRequested(); }
        ChosenFilesContext& context;
        ChosenFilesUi& ui;
        CodecProgress* shown;
    };
    const CodecEntry* entry = context.codec->chosen();
    // The meter label is shown only for a codec entry of the Library kind.
    ui.startCodecFile(
        caption, CodecDescription(context.settings, entry, context.texts, context.codec->fellBack),
        entry != nullptr && entry->kind == CodecEntryKind::Library
            ? std::string(context.texts.text("CodecMeterNorm"))
            : std::string());
    Progress progress(context, ui);
    const ChosenFileRequest request = RequestFor(path, index, count, context);
    // Marked before encoding, so a file whose codec run fails still reports that encoding started.
    report.encodeStarted = true;
    const InternalEncodeOutcome outcome = EncodeChosenFileInternally(
        *context.codec, *context.fileSystem, context.settings, request, &progress);
    for (const EncodeMessage& message : outcome.messages) {
        ShowEncodeMessage(context, ui, message);
    }
    report.encoded = outcome.succeeded();
    report.outputPath = outcome.outputPath;
    report.codecOutcome = outcome;
    // A skip ends only this file and the batch goes on; only an abort of all returns false.
    return !ui.abortAllRequested();
}

// The wave is deleted only once its compressed file exists: a failed or aborted encode
// must not cost the user the only copy of the audio.
void DeleteEncodedWave(const ChosenFilesContext& context, ChosenFileReport& report) {
    if (!report.encoded) {
        return;
    }
    if (context.fileSystem != nullptr) {
        // The context's file system does the removal when there is one; otherwise
        // std::filesystem::remove with an error_code, which reports a missing file as false
        // instead of throwing.
        report.waveDeleted = context.fileSystem->removeFile(report.path);
        return;
    }
    std::error_code error;
    report.waveDeleted = std::filesystem::remove(report.path, error) && !error;
}

// Normalize only, encode only, or normalize then encode each file.
enum class BatchSteps { Normalize, Encode, Both };

bool ProgramsCanRunBesideEachOther(const ChosenFilesContext& context) {
    // Parallel program runs need the external encoder chosen and named, a launcher to start each
    // session, and a file system.
    return !context.settings.InternalCodec && !context.settings.L3encFilename.empty() &&
           context.launcher != nullptr && context.fileSystem != nullptr;
}

// An encoder program's output while others run: a name of its own in the destination
// directory that no file and no run still going has (the temporary name is shared).
std::string OwnProgramOutput(const Settings& settings, const std::string& input,
                             const std::vector<std::string>& taken) {
    // The directory is the destination setting or, when that is empty, the input's own directory;
    // the input's stem plus the encoder's extension is then made unique against `taken`.
    const fs::path source(input);
    const std::string directory = settings.DestinationDirectory.empty()
                                      ? source.parent_path().string()
                                      : settings.DestinationDirectory;
    return UnusedEncodingPath(JoinEncoderPath(directory, source.stem().string()),
                              EncoderExtension(settings), taken);
}

// How a batch shows itself: the caption of a file the codec encodes, and whether the main
// window is held while it runs ("Create an MP3 now" runs from the encoder's window, which
// holds itself).
struct BatchLook {
    // Called once per codec run with the file's path, its one-based index and the codec entry
    // chosen for it.
    std::function<std::string(const std::string& path, int index, const CodecEntry* entry)>
        codecCaption;
    bool holdsMainWindow = true;
};

// Several files at once, one encoding per encoder thread: each file is normalized here when
// asked, then encoded while the next one is normalized, by the codec on a thread of the pool
// or by the encoder program in a session of its own. Each is named, tagged and reported on
// this thread in the order of the files, so that the names come out as when the files are
// encoded one after the other. The abort of either window ends every run; what had been
// encoded is kept.
ChosenFilesReport RunBatchInParallel(const std::vector<std::string>& files, BatchSteps steps,
                                     bool deleteWaves, ChosenFilesContext& context,
                                     ChosenFilesUi& ui, const BatchLook& look) {
    // One file's state from normalizing to report. Runs live in unique_ptrs, so a Run keeps its
    // address while a pool thread writes to it through a raw pointer, until finishOldest has
    // joined that thread.
    struct Run {
        ChosenFileReport file;
        // Set even when the start failed; a run whose encoding was never attempted is reported as
        // not encoded.
        bool attempted = false;  // its encoding was prepared or started
        // The codec's run; its settings are its own copy, as the codec notes its speed there.
        bool pooled = false;
        std::uint64_t poolRun = 0;
        ChosenFileEncoding encoding;
        Settings settings;
        // The codec's words for the peak window, and what its thread last reported; the
        // window shows the oldest file at work.
        std::string caption;
        std::string description;
        std::string meterLabel;
        // These figures are written by the pool thread and read by showOldest on this thread; -1
        // means nothing reported yet.
        std::atomic<int> percent{-1};
        std::atomic<int> peak{-1};
        std::atomic<int> overallPeak{0};
        // Guards elapsed and remaining, which the pool thread writes and showOldest reads.
        std::mutex timesMutex;
        std::string elapsed;
        std::string remaining;
        // The program's run; a start that failed leaves its message.
        std::unique_ptr<ExternalEncodeSession> session;
        std::string output;
        EncodeMessage startMessage;
    };
    // A run's messages wait for its turn and its figures for the window; the pool's stop
    // flag is its abort.
    struct PoolProgress final : CodecProgress {
        PoolProgress(const std::atomic<bool>& stop, Run& run) : stop(stop), run(run) {}
        void message(const EncodeMessage& message) override {
            // Collected on the pool thread and read by finishOldest only after pool.join has
            // returned.
            run.encoding.outcome.messages.push_back(message);
        }
        void percent(int value) override { run.percent.store(value); }
        void level(int peak, int overallPercent) override {
            // The largest since the window last looked.
            int shown = run.peak.load();
            // Raises the stored peak to the new one; a failed compare_exchange_weak reloads
            // `shown`, so the loop ends once the stored value is at least `peak`. E.g. stored 40,
            // reports of 70 then 55 leave 70.
            while (peak > shown && !run.peak.compare_exchange_weak(shown, peak)) {
            }
            run.overallPeak.store(overallPercent);
        }
        void times(const std::string& elapsed, const std::string& remaining) override {
            std::lock_guard lock(run.timesMutex);
            run.elapsed = elapsed;
            run.remaining = remaining;
        }
        bool aborted() override { return stop.load(); }
        const std::atomic<bool>& stop;
        Run& run;
    };
    // Both Normalize and Both normalize.
    const bool normalizing = steps != BatchSteps::Encode;
    // A null choice routes every file through the encoder program in its own session.
    const InternalCodecChoice* choice = InternalCodecReady(context) ? context.codec : nullptr;
    // Waiting until at most limit-1 runs remain before starting one keeps at most `limit`
    // encodings at work; the callers reach here only when EncoderThreadCount exceeds one, so
    // limit-1 is never below one.
    const std::size_t limit = static_cast<std::size_t>(EncoderThreadCount(context.settings));
    const int count = static_cast<int>(files.size());
    // The pool gets the codecs' priority only on the codec route.
    EncoderPool pool(choice != nullptr ? choice->codecs->priority : nullptr,
                     PoolPriority(context.settings));
    std::deque<std::unique_ptr<Run>> runs;
    ChosenFilesReport report;
    bool stopped = false;
    const Run* shownRun = nullptr;  // the codec's run the peak window names

    // Each window's abort counts only while it serves this batch: the peak window keeps
    // the abort of its last batch until it is shown again.
    const bool peakShown = normalizing || choice != nullptr;
    // An abort of all counts only while the peak window is up for this batch; the encoder wait
    // window's abort counts only on the program route.
    const auto abortRequested = [&] {
        return (peakShown && ui.abortAllRequested()) ||
               (choice == nullptr && ui.encoderWaitAborted());
    };
    // Ends every run but leaves the runs queued, so takeEnded(0) still reports each with what it
    // got.
    const auto stopAll = [&] {
        stopped = true;
        pool.stopAll();
        for (const auto& run : runs) {
            if (run->session) {
                run->session->abort();  // a program that has ended keeps its output
            }
        }
    };
    // Finishes the front run: the codec's thread is joined before its outcome is read, the speed
    // is noted only for written output, and FinishChosenFileEncoding runs here in file order.
    const auto finishOldest = [&] {
        Run& run = *runs.front();
        if (choice != nullptr) {
            if (run.pooled) {
                pool.join(run.poolRun);
                if (run.encoding.outcome.result.written) {
                    NoteCodecSpeed(context.settings, run.encoding.job.highQuality,
                                   run.encoding.outcome.result.elapsedMs,
                                   run.encoding.outcome.result.audioBytes);
                }
                FinishChosenFileEncoding(*choice, *context.fileSystem, context.settings,
                                         run.encoding);
            }
            for (const EncodeMessage& message : run.encoding.outcome.messages) {
                ShowEncodeMessage(context, ui, message);
            }
            // A run never attempted, or whose preparation failed, is reported as not encoded.
            run.file.encoded = run.attempted && run.encoding.outcome.succeeded();
            run.file.outputPath = run.encoding.outcome.outputPath;
            if (run.attempted) {
                run.file.codecOutcome = run.encoding.outcome;
            }
        } else {
            // The program route shows any start message and takes a result only from a session
            // whose poll reports completion; otherwise the file stays not encoded.
            ShowEncodeMessage(context, ui, run.startMessage);
            run.file.programMessage = run.startMessage;
            if (run.session && run.session->poll()) {
                TakeProgramResult(run.session->result(), run.file);
            }
        }
        // DeleteEncodedWave itself keeps waves whose file was not encoded.
        if (deleteWaves) {
            DeleteEncodedWave(context, run.file);
        }
        AddFile(report, run.file, ui);
        runs.pop_front();
    };
    // A session has ended when it is not pending or reports ended; a codec run has ended when it
    // was never pooled or the pool says so. A run only normalized therefore ends at once.
    const auto oldestEnded = [&] {
        const Run& run = *runs.front();
        if (run.session) {
            return !run.session->pending() || run.session->ended();
        }
        return !run.pooled || pool.ended(run.poolRun);
    };
    // The peak window names the oldest file the codec is at and shows its figures; its
    // skip ends that file.
    const auto showOldest = [&] {
        // The first pooled run still at work is the one the peak window shows.
        Run* oldest = nullptr;
        for (const auto& run : runs) {
            if (run->pooled && !pool.ended(run->poolRun)) {
                oldest = run.get();
                break;
            }
        }
        if (oldest == nullptr) {
            return;
        }
        // The window is restarted only when the shown run changes, so its figures are not reset on
        // every pass.
        if (oldest != shownRun) {
            shownRun = oldest;
            ui.startCodecFile(oldest->caption, oldest->description, oldest->meterLabel);
        }
        // A stop without abort-all is a skip: only the shown run stops, and the skip is cleared so
        // it does not reach the next file.
        if (ui.peakWindow().stopRequested() && !ui.abortAllRequested()) {
            pool.stop(oldest->poolRun);
            ui.clearSkip();
        }
        CodecProgress* shown = ui.codecFileProgress();
        if (shown == nullptr) {
            return;
        }
        if (const int percent = oldest->percent.load(); percent >= 0) {
            shown->percent(percent);
        }
        // Exchanging with -1 shows each peak once and lets PoolProgress start a fresh maximum.
        if (const int peak = oldest->peak.exchange(-1); peak >= 0) {
            shown->level(peak, oldest->overallPeak.load());
        }
        std::lock_guard lock(oldest->timesMutex);
        if (!oldest->elapsed.empty()) {
            shown->times(oldest->elapsed, oldest->remaining);
        }
    };
    // Takes the ended runs in order, waiting until at most `keep` are left.
    const auto takeEnded = [&](std::size_t keep) {
        // Only the front run is ever finished, so reports come out in file order even when a later
        // run ends first. Waiting pumps the UI, checks the aborts and sleeps 10 ms per pass.
        while (!runs.empty()) {
            if (oldestEnded()) {
                finishOldest();
                continue;
            }
            // Reached only when the front run is still at work; with limit 2 and two runs going,
            // keep 1 waits here until the front one ends.
            if (runs.size() <= keep) {
                break;
            }
            if (choice != nullptr) {
                showOldest();
            }
            if (context.pump) {
                context.pump();
            }
            if (!stopped && abortRequested()) {
                stopAll();
            }
            if (context.clock != nullptr) {
                context.clock->sleepMs(10);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    };
    const auto startWithCodec = [&](Run& run, const ChosenFileRequest& request,
                                    const std::vector<std::string>& taken) {
        // A failed preparation starts nothing: the run stays unpooled and finishOldest shows the
        // messages the preparation left in the outcome.
        if (!PrepareChosenFileEncoding(*choice, context.settings, request, taken, run.encoding)) {
            return;
        }
        const CodecEntry* entry = run.encoding.entry;
        run.caption = look.codecCaption(run.file.path, request.index, entry);
        run.description =
            CodecDescription(context.settings, entry, context.texts, choice->fellBack);
        run.meterLabel = entry->kind == CodecEntryKind::Library
                             ? std::string(context.texts.text("CodecMeterNorm"))
                             : std::string();
        run.settings = context.settings;
        run.file.encodeStarted = true;
        run.pooled = true;
        // The pool thread reaches the Run only through this pointer; the run is queued right after
        // this call and popped only after finishOldest joins its thread.
        Run* raw = &run;
        FileSystem& fileSystem = *context.fileSystem;
        run.poolRun = pool.start([raw, choice, &fileSystem](const std::atomic<bool>& stop) {
            PoolProgress progress(stop, *raw);
            raw->encoding.outcome.result = EncodeWithInternalCodecHere(
                *choice->codecs, *raw->encoding.entry, choice->mode, fileSystem, raw->settings,
                raw->encoding.job, &progress);
        });
    };
    const auto startProgram = [&](Run& run, ChosenFileRequest request,
                                  const std::vector<std::string>& taken) {
        // The name avoids every output of the runs still queued, so sessions going at once never
        // write to the same file.
        run.output = OwnProgramOutput(context.settings, run.file.path, taken);
        request.outputPath = run.output;
        run.session = std::make_unique<ExternalEncodeSession>(context.settings, *context.fileSystem,
                                                              *context.launcher);
        if (StartEncodeChosenFile(*run.session, context.settings, request, context.pump,
                                  run.startMessage) != encode_start::kStarted) {
            return;
        }
        run.file.encodeStarted = true;
        // The wait window always shows the texts and caption of the latest program started.
        ui.setEncoderWaitTexts(run.session->waitTexts());
        ui.setEncoderCaption(count > 1
                                 ? context.texts.format("FileOfNorm", FileNameOfPath(run.file.path),
                                                        request.index, count)
                                 : std::string());
    };

    if (look.holdsMainWindow) {
        ui.setMainWindowEnabled(false);
    }
    if (peakShown) {
        ui.showPeakWindow(count);
    }
    if (choice == nullptr) {
        ui.showEncoderWait();
    }
    // The loop ends on an abort; files after it are neither normalized nor reported.
    for (int i = 0; i < count && !stopped; ++i) {
        if (abortRequested()) {
            stopAll();
            break;
        }
        auto run = std::make_unique<Run>();
        run->file.path = files[static_cast<std::size_t>(i)];
        bool goOn = true;
        // Normalizing runs on this thread while the earlier files are still being encoded.
        if (normalizing) {
            ui.clearSkip();
            goOn = NormalizeOne(run->file.path, i + 1, count, context, ui, run->file);
            // A skip here was the normalizing's; the window then shows the codec again.
            ui.clearSkip();
            shownRun = nullptr;
            if (abortRequested()) {
                stopAll();
            }
        }
        if (!stopped) {
            // Frees a slot before a new encoding starts; once stopped, nothing new is waited for
            // here.
            takeEnded(limit - 1);
        }
        if (!stopped && goOn) {
            std::vector<std::string> taken;
            for (const auto& going : runs) {
                // Each queued run's output is its session's own name or its codec job's output
                // path.
                taken.push_back(going->session ? going->output : going->encoding.job.outputPath);
            }
            const ChosenFileRequest request = RequestFor(run->file.path, i + 1, count, context);
            if (choice != nullptr) {
                startWithCodec(*run, request, taken);
            } else {
                startProgram(*run, request, taken);
            }
            // Set even when the start failed, so the file is queued and reported.
            run->attempted = true;
        }
        // A file the abort reached before anything was done to it is not reported.
        if (normalizing || run->attempted) {
            runs.push_back(std::move(run));
        }
        if (choice != nullptr && !stopped) {
            showOldest();
        }
        // Only finishes runs already ended at the front; with keep equal to the queue size it
        // never waits.
        takeEnded(runs.size());
    }
    // Waits for every run, including those stopped by an abort, and reports them in order.
    takeEnded(0);
    report.abortedAll = stopped;
    if (choice == nullptr) {
        ui.hideEncoderWait();
    }
    if (peakShown) {
        ui.hidePeakWindow();
    }
    if (look.holdsMainWindow) {
        ui.setMainWindowEnabled(true);
    }
    return report;
}

// Whether a batch of `count` files is encoded several at once.
bool EncodesInParallel(int count, bool codec, const ChosenFilesContext& context) {
    // The codec route needs the codecs list; the program route needs what
    // ProgramsCanRunBesideEachOther checks.
    return count > 1 && EncoderThreadCount(context.settings) > 1 &&
           (codec ? context.codec->codecs != nullptr : ProgramsCanRunBesideEachOther(context));
}

ChosenFilesReport RunBatch(const std::vector<std::string>& files, BatchSteps steps,
                           bool deleteWaves, ChosenFilesContext& context, ChosenFilesUi& ui) {
    ChosenFilesReport report;
    const int count = static_cast<int>(files.size());
    const bool normalizing = steps != BatchSteps::Encode;
    const bool encoding = steps != BatchSteps::Normalize;
    // The codec reports on the peak window; only the encoder program has the waiting one.
    const bool codec = encoding && InternalCodecReady(context);
    // The parallel route captions each codec file like the one-by-one route does.
    if (encoding && EncodesInParallel(count, codec, context)) {
        BatchLook look;
        look.codecCaption = [&context](const std::string& path, int, const CodecEntry*) {
            return context.texts.format("CreateMP3Norm", FileNameOfPath(path));
        };
        return RunBatchInParallel(files, steps, deleteWaves, context, ui, look);
    }
    // From here on each file is normalized, encoded and reported before the next one starts.
    ui.setMainWindowEnabled(false);
    if (normalizing || codec) {
        ui.showPeakWindow(count);
    }
    if (encoding && !codec) {
        ui.showEncoderWait();
    }
    for (int i = 0; i < count; ++i) {
        ChosenFileReport file;
        file.path = files[static_cast<std::size_t>(i)];
        bool goOn = true;
        if (normalizing) {
            ui.clearSkip();
            goOn = NormalizeOne(file.path, i + 1, count, context, ui, file);
            // An abort during normalizing reports this file with its normalize figures and leaves
            // the rest unreported.
            if (ui.abortAllRequested()) {
                AddFile(report, file, ui);
                report.abortedAll = true;
                break;
            }
        }
        if (encoding && goOn) {
            if (codec) {
                // Clears a skip left from normalizing, so it does not end the codec run of the
                // same file.
                ui.clearSkip();
            }
            const bool batchGoesOn =
                codec ? CreateOneWithCodec(
                            file.path,
                            context.texts.format("CreateMP3Norm", FileNameOfPath(file.path)), i + 1,
                            count, context, ui, file)
                      : EncodeOne(file.path, i + 1, count, context, ui, file);
            // On an abort the file is reported but its wave is kept.
            if (!batchGoesOn) {
                AddFile(report, file, ui);
                report.abortedAll = true;
                break;
            }
            if (deleteWaves) {
                DeleteEncodedWave(context, file);
            }
        }
        AddFile(report, file, ui);
    }
    if (encoding && !codec) {
        ui.hideEncoderWait();
    }
    if (normalizing || codec) {
        ui.hidePeakWindow();
    }
    ui.setMainWindowEnabled(true);
    return report;
}

bool RefuseWithoutEncoder(const ChosenFilesContext& context, ChosenFilesUi& ui) {
    // Returns true, after telling the user, only when neither the internal codec nor an external
    // program can encode.
    if (ChosenFilesEncoderReady(context.settings) || InternalCodecReady(context)) {
        return false;
    }
    ui.showMessage(std::string(context.texts.text("NoCodec3Msg")), kApplicationTitle);
    return true;
}

// A track file of an audio disc ("X:\Track03.cda") on the drive the CD-ROM driver serves.
bool IsAudioDiscTrackFile(const std::string& path, int helperDrive) {
    // The drive letter maps to a number from A as 0, so "D:\Track03.cda" matches helperDrive 3; a
    // negative helperDrive matches nothing.
    return helperDrive >= 0 && path.size() >= 4 && Lowered(path).ends_with(".cda") &&
           std::toupper(static_cast<unsigned char>(path[0])) - 'A' == helperDrive;
}

// The number written from the ninth character on: the digits after "X:\Track".
int AudioDiscTrackNumber(const std::string& path) {
    // For "D:\Track03.cda" the text from index 8 is "03.cda" and atoi gives 3; a path too short
    // gives 0, which HandleDroppedFiles rejects.
    return path.size() > 8 ? std::atoi(path.c_str() + 8) : 0;
}

bool IsPcmWave(const std::string& path, bool& opened) {
    // Opening for update needs write access as well, so a read-only file counts as not opened.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    // Reported apart from the result, so callers can tell a file that did not open from one that
    // is no wave.
    opened = file != nullptr;
    if (!opened) {
        return false;
    }
    WaveFormatInfo info;
    const bool wave = ReadWaveFormat(file, info);
    std::fclose(file);
    return wave;
}

}  // namespace

bool EncodingAvailable(const Settings& settings) {
    return !settings.L3encFilename.empty() || settings.InternalCodec;
}

bool ChosenFilesEncoderReady(const Settings& settings) {
    return settings.InternalCodec || !settings.L3encFilename.empty();
}

std::string NormalizeDialogTitle(const Settings& settings, const TextTable& texts) {
    // With the limit on, the title shows the target together with the low and high bounds.
    if (settings.NormalizeLimit) {
        return texts.format("Norm2Misc", settings.NormalizeTo, settings.NormalizeLow,
                            settings.NormalizeHigh);
    }
    return texts.format("NormMisc", settings.NormalizeTo);
}

std::string EncodeDialogTitle(const Settings& settings, const TextTable& texts) {
    // The internal codec's title shows its mode; otherwise the external program's arguments are
    // shown.
    if (settings.InternalCodec) {
        return texts.format("CreateMP3Misc", settings.CodecMode);
    }
    std::string arguments;
    if (settings.UseOwnL3encArguments) {
        arguments = settings.L3encArguments;
    } else {
        // Without the user's own arguments they are built from the bitrate, then " -hq" and "
        // -crc" as their flags ask.
        arguments = BitrateArgument(settings.bitrateIndex());
        if (settings.L3encHQBit) {
            arguments += " -hq";
        }
        if (settings.L3CRCFlag) {
            arguments += " -crc";
        }
    }
    return texts.format("Create2MP3Misc", arguments);
}

ChosenFilesReport NormalizeChosenFiles(const std::vector<std::string>& files,
                                       ChosenFilesContext& context, ChosenFilesUi& ui) {
    return RunBatch(files, BatchSteps::Normalize, false, context, ui);
}

ChosenFilesReport EncodeChosenFiles(const std::vector<std::string>& files,
                                    ChosenFilesContext& context, ChosenFilesUi& ui) {
    if (RefuseWithoutEncoder(context, ui)) {
        return {};
    }
    return RunBatch(files, BatchSteps::Encode, false, context, ui);
}

ChosenFilesReport ProcessRecordedFiles(const std::vector<std::string>& files,
                                       ChosenFilesContext& context, ChosenFilesUi& ui) {
    const bool normalizing = context.settings.UseNormalizing;
    // The refusal is only checked, and its message only shown, when recording asks for encoding.
    const bool encoding = context.settings.UseL3enc && !RefuseWithoutEncoder(context, ui);
    if (files.empty() || (!normalizing && !encoding)) {
        return {};
    }
    const BatchSteps steps = !encoding      ? BatchSteps::Normalize
                             : !normalizing ? BatchSteps::Encode
                                            : BatchSteps::Both;
    // Waves are deleted only when this run encodes them and the setting asks for it.
    return RunBatch(files, steps, encoding && context.settings.DeleteWave, context, ui);
}

int FailedRecordings(const std::vector<std::string>& files, const ChosenFilesReport& report,
                     const Settings& settings) {
    if (!settings.UseNormalizing && !settings.UseL3enc) {
        return 0;
    }
    // Files the report lacks, e.g. after an abort, count as failed: 5 files with 3 reported give 2
    // before the loop.
    int failures = static_cast<int>(files.size() - std::min(files.size(), report.files.size()));
    for (const ChosenFileReport& file : report.files) {
        const bool normalizeFailed = file.normalized && file.normalizeCode < 0;
        const bool encodeFailed = settings.UseL3enc && !file.encoded;
        // A kept wave counts as a failure only when deletion was asked for.
        const bool waveStayed = settings.UseL3enc && settings.DeleteWave && !file.waveDeleted;
        if (normalizeFailed || encodeFailed || waveStayed) {
            ++failures;
        }
    }
    return failures;
}

std::string CreatingCaption(const Settings& settings, const TextTable& texts,
                            const std::string& fileName, int index, int count,
                            const CodecEntry* entry) {
    const std::string& codec = settings.WhatCodec;
    // Without a codec entry the kind is matched against the prefix or substring of the WhatCodec
    // name, falling back to MP3.
    const std::string kind = entry != nullptr                          ? CodecOutputKindName(*entry)
                             : codec.starts_with("Microsoft Windows")  ? "WMA"
                             : codec.find(" PCM") != std::string::npos ? "WAV"
                             : codec.starts_with("QDesign")            ? "MP2"
                                                                       : "MP3";
    // E.g. a batch of three at its second file gives the creating text, the kind, " - " and the
    // formatted file of count text; a single file shows only its name.
    return std::string(texts.text("CreatingNorm")) + " " + kind + " - " +
           (count > 1 ? texts.format("FileOfNorm", fileName, index, count) : fileName);
}

ChosenFilesReport CreateFilesNow(const std::vector<std::string>& files, bool deleteWaves,
                                 ChosenFilesContext& context, ChosenFilesUi& ui) {
    ChosenFilesReport report;
    const int count = static_cast<int>(files.size());
    const bool codec = InternalCodecReady(context);
    // The parallel route here leaves the main window as it is.
    if (EncodesInParallel(count, codec, context)) {
        BatchLook look;
        look.codecCaption = [&context, count](const std::string& path, int index,
                                              const CodecEntry* entry) {
            return CreatingCaption(context.settings, context.texts, FileNameOfPath(path), index,
                                   count, entry);
        };
        look.holdsMainWindow = false;
        return RunBatchInParallel(files, BatchSteps::Encode, deleteWaves, context, ui, look);
    }
    // Only one window is used: the peak window for the codec, the wait window for the program.
    if (codec) {
        ui.showPeakWindow(count);
    } else {
        ui.showEncoderWait();
    }
    for (int i = 0; i < count; ++i) {
        ChosenFileReport file;
        file.path = files[static_cast<std::size_t>(i)];
        // Each file starts without a skip left from the one before.
        ui.clearSkip();
        const bool goOn = codec
                              ? CreateOneWithCodec(file.path,
                                                   CreatingCaption(context.settings, context.texts,
                                                                   FileNameOfPath(file.path), i + 1,
                                                                   count, context.codec->chosen()),
                                                   i + 1, count, context, ui, file)
                              : EncodeOne(file.path, i + 1, count, context, ui, file);
        // A wave goes only once its encoded file exists, whatever the encoder returned.
        if (deleteWaves) {
            DeleteEncodedWave(context, file);
        }
        AddFile(report, file, ui);
        // The file is reported, with its wave deleted if it was encoded, before the batch stops.
        if (!goOn || ui.abortAllRequested()) {
            report.abortedAll = true;
            break;
        }
    }
    if (codec) {
        ui.hidePeakWindow();
    } else {
        ui.hideEncoderWait();
    }
    return report;
}

DropReport HandleDroppedFiles(const std::vector<std::string>& paths, ChosenFilesContext& context,
                              ChosenFilesUi& ui, const DropHooks& hooks) {
    DropReport report;
    // Once the first track is seen the list is refreshed and cleared once, before any track is
    // selected.
    bool listRefreshed = false;
    bool trackSelected = false;
    std::vector<std::string> waves;
    int unopened = 0;
    std::string lastUnopened;
    for (const std::string& path : paths) {
        if (IsAudioDiscTrackFile(path, hooks.helperDrive)) {
            const int track = AudioDiscTrackNumber(path);
            if (!listRefreshed) {
                listRefreshed = true;
                if (hooks.refreshAndDeselect) {
                    hooks.refreshAndDeselect();
                }
            }
            // Only track numbers from 1 to 100 are selected; others still cause the refresh above.
            if (track >= 1 && track <= 100) {
                if (hooks.selectTrack) {
                    hooks.selectTrack(track);
                }
                trackSelected = true;
            }
        } else {
            bool opened = false;
            if (IsPcmWave(path, opened)) {
                waves.push_back(path);
            }
            if (!opened) {
                ++unopened;
                lastUnopened = path;
            }
        }
        // Every dropped path is appended, whether a track, a wave or neither.
        if (hooks.grabbedFiles != nullptr) {
            hooks.grabbedFiles->push_back(path);
        }
    }

    // Tracks take precedence: waves dropped with them are not processed.
    if (trackSelected) {
        report.kind = DropReport::Kind::CdTracks;
        if (hooks.startGrab) {
            hooks.startGrab();
        }
        return report;
    }
    if (!waves.empty()) {
        report.kind = DropReport::Kind::Waves;
        // The dialog can change the flag through this reference; a cancel leaves the setting
        // unchanged.
        bool deleteWaves = context.settings.DeleteDroppedWaves;
        report.choice =
            ui.askDropChoice(waves.size() > 1, EncodingAvailable(context.settings), deleteWaves);
        if (report.choice == DropChoice::Cancel) {
            return report;
        }
        context.settings.DeleteDroppedWaves = deleteWaves;
        const bool encoding = report.choice != DropChoice::Normalize;
        // Normalizing alone needs no encoder, so the refusal is only checked when encoding.
        if (encoding && RefuseWithoutEncoder(context, ui)) {
            return report;
        }
        const BatchSteps steps = report.choice == DropChoice::Normalize ? BatchSteps::Normalize
                                 : report.choice == DropChoice::Encode  ? BatchSteps::Encode
                                                                        : BatchSteps::Both;
        report.files = RunBatch(waves, steps, deleteWaves, context, ui);
        return report;
    }
    // A file that did not open is named: telling the user it is no wave would mislead.
    if (unopened == 0) {
        // With neither tracks nor waves, the text depends on whether one path or several were
        // dropped.
        ui.showMessage(
            std::string(context.texts.text(paths.size() > 1 ? "NotWaveFiles" : "NotWave2Files")),
            std::string(context.texts.text("NotWaveTitle")));
    } else {
        ui.showMessage(context.texts.format("CouldNot2Open", lastUnopened), kApplicationTitle);
    }
    return report;
}

}  // namespace ps
