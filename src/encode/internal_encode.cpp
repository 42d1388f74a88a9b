/*
 * Encodes a file the user chose with a built-in codec, in three steps run in order.
 * PrepareChosenFileEncoding fills a ChosenFileEncoding with the destination, stem, temporary
 * output path, tag and an optional loudness meter. EncodeWithInternalCodec writes the output, and
 * FinishChosenFileEncoding tags it and gives it its name. EncodeChosenFileInternally runs the
 * three steps for one file, while callers running several at once pass the temporary paths already
 * in use as `taken`. Two wrappers pass calls through: one records where a move took a file, the
 * other keeps each codec message in the outcome.
 */
#include "encode/internal_encode.h"

#include <algorithm>
#include <filesystem>

#include "encode/encoder_command.h"
#include "encode/external_encoder.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "tags/file_tags.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

// Notes where a move took a file, so the caller learns the name the track tag block gave.
class MoveNoter final : public FileSystem {
  public:
    // Every call is forwarded unchanged; only a successful moveWithoutReplace is noted, and
    // movedTo holds the last such target or stays empty.
    explicit MoveNoter(FileSystem& inner) : inner_(inner) {}
    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        const MoveResult result = inner_.moveWithoutReplace(from, to);
        if (result == MoveResult::Moved) {
            movedTo = to;
        }
        return result;
    }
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
    bool ensureDirectory(const std::string& path) override { return inner_.ensureDirectory(path); }
    bool removeFile(const std::string& path) override { return inner_.removeFile(path); }
    std::string movedTo;

  private:
    FileSystem& inner_;
};

// Copies each message into the outcome's list and forwards every call to the inner progress when
// there is one; without an inner progress nothing is ever aborted.
class MessageCollector final : public CodecProgress {
  public:
    MessageCollector(CodecProgress* inner, std::vector<EncodeMessage>& messages)
        : inner_(inner), messages_(messages) {}
    void percent(int value) override {
        if (inner_ != nullptr) {
            inner_->percent(value);
        }
    }
    void level(int peak, int overall) override {
        if (inner_ != nullptr) {
            inner_->level(peak, overall);
        }
    }
    void times(const std::string& elapsed, const std::string& remaining) override {
        if (inner_ != nullptr) {
            inner_->times(elapsed, remaining);
        }
    }
    void message(const EncodeMessage& message) override {
        messages_.push_back(message);
        if (inner_ != nullptr) {
            inner_->message(message);
        }
    }
    void pump() override {
        if (inner_ != nullptr) {
            inner_->pump();
        }
    }
    bool aborted() override { return inner_ != nullptr && inner_->aborted(); }

  private:
    CodecProgress* inner_;
    std::vector<EncodeMessage>& messages_;
};

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    // A path without "/" lies in the current directory: "take.wav" gives ".", and "/a/b.wav" gives
    // "/a".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string StemOf(const std::string& path) {
    std::string name = FileNameOfPath(path);
    const auto dot = name.rfind('.');
    // Only the last extension goes, and a leading dot is part of the name: "a.b.wav" gives "a.b",
    // while ".wav" stays ".wav".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

InternalCodecChoice ChooseInternalCodec(const InternalCodecs& codecs,
                                        const CodecCatalogue& catalogue, Settings& settings) {
    InternalCodecChoice choice;
    // The choice keeps pointers to codecs and catalogue, so both must outlive it.
    choice.codecs = &codecs;
    choice.catalogue = &catalogue;
    const CodecSelection selection = ApplyStoredCodec(catalogue, settings);
    choice.entry = selection.entry;
    choice.mode = selection.mode;
    choice.fellBack = selection.fellBack;
    return choice;
}

std::string MoveToFreeName(FileSystem& fileSystem, const std::string& from, const std::string& stem,
                           const std::string& extension) {
    // Tries "stem.ext", then "stem-1.ext" up to "stem-99.ext"; a failed move stops at once, and an
    // empty result means no name was free or the move failed.
    for (int number = 0; number <= 99; ++number) {
        const std::string target =
            stem + (number == 0 ? std::string() : "-" + std::to_string(number)) + "." + extension;
        switch (fileSystem.moveWithoutReplace(from, target)) {
            case MoveResult::Moved:
                return target;
            case MoveResult::TargetExists:
                continue;
            case MoveResult::Failed:
                return {};
        }
    }
    return {};
}

std::string UnusedEncodingPath(const std::string& stem, const std::string& extension,
                               const std::vector<std::string>& taken) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For stem "/out/song" and "flac" the candidates are "/out/song.encoding.flac", then
        // "/out/song.encoding1.flac" up to ".encoding99.flac", each skipped when it exists on disk
        // or is in `taken`.
        std::string candidate =
            stem + ".encoding" + (attempt == 0 ? "" : std::to_string(attempt)) + "." + extension;
        std::error_code ignored;
        if (!std::filesystem::exists(candidate, ignored) &&
            std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
            return candidate;
        }
    }
    return {};
}

bool PrepareChosenFileEncoding(const InternalCodecChoice& choice, const Settings& settings,
                               const ChosenFileRequest& request,
                               const std::vector<std::string>& taken, ChosenFileEncoding& run) {
    run.entry = choice.chosen();
    if (run.entry == nullptr || choice.codecs == nullptr) {
        // Without a codec the outcome carries this message and code -1, and the rest of run is
        // left unset.
        run.outcome.messages.push_back({"NoCodecMP3", "", {}});
        run.outcome.result.code = -1;
        return false;
    }
    run.extension = CodecExtension(*run.entry);
    // With no destination directory set, the output goes beside the input.
    run.destination = settings.DestinationDirectory.empty() ? Directory(request.path)
                                                            : settings.DestinationDirectory;
    // Like a grab, the first encoding makes the destination directory (with its parents).
    if (!settings.DestinationDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(run.destination, ignored);
    }
    run.stem = JoinEncoderPath(run.destination, StemOf(request.path));

    CodecFileJob& job = run.job;
    job.inputPath = request.path;
    job.modeText = settings.CodecMode;
    job.highQuality = settings.L3encHQBit;
    TagFields fields;
    LoadTagFieldsFromSettings(fields, settings);
    // Tag fields start from the settings; title, artist and album then come from the request.
    job.tag = fields.track;
    job.tag.title = ChosenFileTagTitle(request.path, request.count, request.editorTitle);
    job.tag.artist = request.artist;
    job.tag.album = request.album;
    // ID3 tagging needs both UseID3Tag and ID3v1Tag.
    job.tagSource.useID3Tag = settings.UseID3Tag && settings.ID3v1Tag;
    job.tagSource.fromRunningRip = false;
    // A wave that carries the track tag block (a rip kept with its tag) is named and
    // tagged from it; one without the block is tagged from the fields above.
    job.tagSource.cdRip = true;
    job.tagSource.appendChecksum = settings.ID3AppendChecksum;
    job.tagSource.noChecksum = settings.NoChecksum;
    job.tagSource.inputWavePath = request.path;
    job.wmaFields = request.wmaFields;
    // A temporary name of its own: the input may lie in the destination directory too.
    job.outputPath = UnusedEncodingPath(run.stem, run.extension, taken);
    // With all 100 candidates taken, the last candidate's name is used anyway.
    if (job.outputPath.empty()) {
        job.outputPath = run.stem + ".encoding99." + run.extension;
    }
    if (settings.ReplayGain && choice.codecs->loudness != nullptr) {
        run.meter = choice.codecs->loudness->createMeter();
        // The tap holds a plain pointer to the meter that run owns, so run must outlive the
        // encoding.
        job.audioTap = [meter = run.meter.get()](const std::int16_t* stereo, std::size_t frames) {
            meter->add(stereo, frames);
        };
    }
    return true;
}

void FinishChosenFileEncoding(const InternalCodecChoice& choice, FileSystem& fileSystem,
                              const Settings& settings, ChosenFileEncoding& run) {
    InternalEncodeOutcome& outcome = run.outcome;
    const CodecFileJob& job = run.job;
    // Call only after a successful preparation, since the steps below dereference choice.codecs
    // and run.entry; a failed or empty encoding leaves outputPath as it was.
    if (outcome.result.code != 0 || !outcome.result.written) {
        return;
    }
    if (choice.codecs->tagWriter != nullptr) {
        TagEncodedFile(*choice.codecs->tagWriter, job.outputPath,
                       TagInfoOfFields(job.tag, settings), run.meter.get(), settings);
    }
    if (!outcome.result.finalName.empty()) {
        // MoveToFinalName reports only success, so the path the file went to comes from the
        // noter's record of the move.
        MoveNoter noter(fileSystem);
        FinalNameOptions options;
        options.destinationDirectory = run.destination;
        options.internalCodecName = run.entry->name;
        options.internalCodec = true;
        options.codecExtension = run.extension;
        if (MoveToFinalName(noter, CodecOutputKind(*run.entry), job.outputPath,
                            outcome.result.finalName, options)) {
            outcome.outputPath = noter.movedTo;
            outcome.named = true;
            return;
        }
    }
    // Without a final name, or when that move failed, the stem in the destination is tried with
    // numbers.
    outcome.outputPath = MoveToFreeName(fileSystem, job.outputPath, run.stem, run.extension);
    outcome.named = !outcome.outputPath.empty();
    if (outcome.outputPath.empty()) {
        // The output stays under its temporary name rather than being lost.
        outcome.outputPath = job.outputPath;
    }
}

InternalEncodeOutcome EncodeChosenFileInternally(const InternalCodecChoice& choice,
                                                 FileSystem& fileSystem, Settings& settings,
                                                 const ChosenFileRequest& request,
                                                 CodecProgress* progress) {
    ChosenFileEncoding run;
    if (!PrepareChosenFileEncoding(choice, settings, request, {}, run)) {
        // The outcome is returned even after a failed preparation, carrying its message.
        return std::move(run.outcome);
    }
    // The collector fills the outcome's messages while still passing progress and messages to the
    // caller's progress.
    MessageCollector collector(progress, run.outcome.messages);
    run.outcome.result = EncodeWithInternalCodec(*choice.codecs, *run.entry, choice.mode,
                                                 fileSystem, settings, run.job, &collector);
    FinishChosenFileEncoding(choice, fileSystem, settings, run);
    return std::move(run.outcome);
}

}  // namespace ps
