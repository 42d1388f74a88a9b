/*
 * Encodes the wave files named on the command line through the program shell's batch encoder. An
 * internal codec is used when --set InternalCodec asks for one; otherwise the external encoder
 * program is used. runEncode reads the flags and overrides, makes the destination and every file
 * path absolute, and picks the codec. It then hands the files to encodeFiles with an
 * EncodeFilesUi, which prints each file's result as its report arrives and keeps messages that
 * belong to no file. One InterruptWatch stops both the batch and its peak pass. The exit status is
 * 0 only when every file was encoded and reported.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/chosen_files.h"
#include "cli/cli_program.h"
#include "cli/command.h"
#include "cli/interrupt_watch.h"
#include "cli/json.h"
#include "encode/encode_file.h"
#include "encode/internal_encode.h"

namespace ps::cli {
namespace {

constexpr const char* kUsage =
    "usage: platterscoop-cli encode FILE... [--set KEY=VALUE]... [--json]\n";

// The encoder runs in its own directory, so every path it is given must be absolute.
std::string AbsolutePath(const std::string& path) {
    // An empty path stays empty, so the caller can still tell that no destination was set.
    if (path.empty()) {
        return path;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If the conversion fails, the path is kept as given; otherwise it is normalized, so
    // "./a/../b.wav" run from /home/u becomes "/home/u/b.wav".
    return error ? path : absolute.lexically_normal().string();
}

std::string MessageText(const TextTable& texts, const EncodeMessage& message) {
    if (message.key.empty()) {
        return {};
    }
    // Only the first argument is put into the formatted text; any further arguments are not used.
    if (message.arguments.empty()) {
        return std::string(texts.text(message.key));
    }
    return texts.format(message.key, message.arguments.front());
}

// The batch's windows on the command line: each file is told as it is done (in the order of
// the files, while later ones may still be encoded), its messages with it; nothing asks,
// and only an interrupt aborts.
class EncodeFilesUi final : public ChosenFilesUi {
  public:
    EncodeFilesUi(const TextTable& texts, const Settings& settings, const CodecEntry* codec,
                  bool json, const InterruptWatch& interrupt)
        : texts_(texts),
          settings_(settings),
          codec_(codec),
          json_(json),
          interrupt_(interrupt),
          quiet_(interrupt) {}

    // A file's messages are told with it, from its report; what is left belongs to no file.
    void showMessage(const std::string& text, const std::string& /*title*/) override {
        unattributed_.push_back(text);
    }
    // Ctrl+C or a termination signal aborts the batch as the windows' abort does: every
    // encoder is ended, nothing temporary is left, and what was finished is kept.
    NormalizeProgress& peakWindow() override { return quiet_; }
    bool abortAllRequested() override { return interrupt_.fired(); }
    bool encoderWaitAborted() override { return interrupt_.fired(); }
    DropChoice askDropChoice(bool, bool, bool&) override { return DropChoice::Cancel; }

    void fileDone(const ChosenFileReport& file) override {
        // Messages that arrived before this report are dropped, because a file's messages are told
        // with it from its report.
        unattributed_.clear();
        // A file counts as done only when it was encoded and its output has a path; either one
        // alone is a failure.
        const bool ok = file.encoded && !file.outputPath.empty();
        const std::string error = ok ? std::string() : errorOf(file);
        allDone_ = allDone_ && ok;
        if (json_) {
            std::printf("{\"file\":%s,\"started\":%s", jsonString(file.path).c_str(),
                        file.encodeStarted ? "true" : "false");
            // The codec and mode keys appear only with an internal codec, and tag_written only
            // with the external encoder, whose program result carries that flag.
            if (codec_ != nullptr) {
                std::printf(",\"codec\":%s,\"mode\":%s", jsonString(codec_->name).c_str(),
                            jsonString(settings_.CodecMode).c_str());
            }
            std::printf(",\"output\":%s",
                        file.outputPath.empty() ? "null" : jsonString(file.outputPath).c_str());
            if (codec_ == nullptr) {
                std::printf(
                    ",\"tag_written\":%s",
                    file.programResult && file.programResult->tagWritten ? "true" : "false");
            }
            if (!ok) {
                std::printf(",\"error\":%s", jsonString(error).c_str());
            }
            std::printf("}\n");
        } else if (ok) {
            std::printf("%s: %s\n", file.path.c_str(), file.outputPath.c_str());
        }
        // The error goes to standard error in both modes, so that standard output keeps one JSON
        // object per line.
        if (!ok) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        // Flushing after each file lets a reader see every result while later files are still
        // being encoded.
        std::fflush(stdout);
        ++told_;
    }

    // Whether every file was encoded; tells what no file's report holds.
    bool finish(std::size_t files) const {
        for (const std::string& text : unattributed_) {
            std::fprintf(stderr, "encode: %s\n", text.c_str());
        }
        // Fewer reports than files, as after an interrupt, also fail the batch, even when every
        // file that was reported succeeded.
        return allDone_ && told_ == files;
    }

  private:
    std::string errorOf(const ChosenFileReport& file) const {
        // With an internal codec, the codec's own messages come first, one per line. Next comes a
        // written output that could not be renamed and keeps its temporary path. Last comes the
        // bare result code, which is 0 when there is no outcome at all.
        if (codec_ != nullptr) {
            std::string error;
            if (file.codecOutcome) {
                for (const EncodeMessage& message : file.codecOutcome->messages) {
                    error += (error.empty() ? "" : "\n") + MessageText(texts_, message);
                }
            }
            if (!error.empty()) {
                return error;
            }
            if (file.codecOutcome && file.codecOutcome->result.written &&
                !file.codecOutcome->outputPath.empty()) {
                return "encode: " + file.path +
                       " was encoded, but the output could not be given its name: it is kept as " +
                       file.codecOutcome->outputPath;
            }
            return "encode: the codec failed on " + file.path + " (result " +
                   std::to_string(file.codecOutcome ? file.codecOutcome->result.code : 0) + ")";
        }
        // With the external encoder, a message from the program run takes precedence over the
        // checks below.
        const std::string message = MessageText(texts_, file.programMessage);
        if (!message.empty()) {
            return message;
        }
        // A failed run's partial output is removed, so its failure is told first.
        if (file.programResult && !file.programResult->exitedNormally) {
            return "encode: the encoder failed on " + file.path;
        }
        if (file.programResult && !file.programResult->outputFound) {
            return "encode: the encoder wrote no output for " + file.path;
        }
        return "encode: the output of " + file.path + " could not be named";
    }

    const TextTable& texts_;
    const Settings& settings_;
    const CodecEntry* codec_;
    bool json_;
    bool allDone_ = true;
    std::size_t told_ = 0;
    std::vector<std::string> unattributed_;
    const InterruptWatch& interrupt_;
    // This is the peak window given to the batch: it shows nothing and asks to stop only once the
    // interrupt has fired.
    struct Quiet final : NormalizeProgress {
        explicit Quiet(const InterruptWatch& interrupt) : interrupt(interrupt) {}
        bool stopRequested() override { return interrupt.fired(); }
        const InterruptWatch& interrupt;
    } quiet_;
};

int runEncode(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const bool json = takeFlag(args, "--json");
    std::vector<std::pair<std::string, std::string>> overrides;
    // The file names stay in args and the --set pairs go into overrides; a usage error ends the
    // command with status 2.
    if (!takeFilesAndOverrides(args, kUsage, overrides)) {
        return 2;
    }
    CliProgram program;
    if (!program.create(overrides)) {
        return 1;
    }
    ProgramShell& shell = *program.shell;
    Settings& settings = shell.settings;
    // The destination is made absolute for the encoder; an empty destination becomes the current
    // directory.
    settings.DestinationDirectory = AbsolutePath(settings.DestinationDirectory);
    if (settings.DestinationDirectory.empty()) {
        settings.DestinationDirectory = AbsolutePath(".");
    }
    // The internal codecs serve when the command asks for them; otherwise the external
    // encoder does the work, whatever the settings file says.
    bool internal = false;
    // internal stays false unless an InternalCodec override is given. It then takes the setting's
    // value after the overrides were applied, so a value that is only in the settings file has no
    // effect.
    for (const auto& [key, value] : overrides) {
        if (key == "InternalCodec") {
            internal = settings.InternalCodec;
        }
    }
    settings.InternalCodec = internal;
    const CodecEntry* codec = nullptr;
    if (internal) {
        const InternalCodecChoice choice =
            ChooseInternalCodec(shell.internalCodecs(), shell.codecCatalogue(), settings);
        codec = choice.chosen();
        if (codec == nullptr) {
            std::fprintf(stderr, "encode: %s\n",
                         std::string(shell.texts.text("NoCodecMP3")).c_str());
            return 1;
        }
        // When the choice fell back to another codec, its description is printed, so the user sees
        // which codec actually runs.
        if (choice.fellBack) {
            std::fprintf(stderr, "%s\n",
                         CodecDescription(settings, codec, shell.texts, true).c_str());
        }
    } else if (shell.encoderAdapter() == nullptr) {
        std::fprintf(stderr, "encode: no external encoder can be started here\n");
        return 1;
    }
    std::vector<std::string> files;
    for (const std::string& file : args) {
        files.push_back(AbsolutePath(file));
    }
    const InterruptWatch interrupt(/*alsoTermination=*/true);
    // The same watch serves the UI's abort checks and its peak window for the whole batch.
    EncodeFilesUi ui(shell.texts, settings, codec, json, interrupt);
    const ChosenFilesReport report = shell.encodeFiles(files, ui, {});
    if (report.abortedAll) {
        std::fprintf(stderr, "encode: interrupted; the files not reported were not encoded\n");
    }
    // finish prints the messages that belong to no file, whatever the outcome of the batch.
    return ui.finish(files.size()) ? 0 : 1;
}

const RegisterCommand registerEncode{
    {"encode",
     "encode FILE... [--set KEY=VALUE]... [--json]   encode wave files with the MP3 encoder",
     runEncode}};

}  // namespace
}  // namespace ps::cli
