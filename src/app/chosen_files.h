#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "encode/encode_file.h"
#include "encode/internal_encode.h"

namespace ps {

struct Settings;
class TextTable;
class Clock;
class FileSystem;
class ProcessLauncher;
struct TagFields;
struct ChosenFileReport;

// What the user chose in "Select what to do".
enum class DropChoice { Cancel, Normalize, Encode, Both };

// The windows of the commands on chosen and dropped files: the peak window, the
// encoder's waiting window, message boxes and the drop question. The GUI and the tests
// implement it.
class ChosenFilesUi {
  public:
    virtual ~ChosenFilesUi() = default;
    // A warning box.
    virtual void showMessage(const std::string& text, const std::string& title) = 0;
    virtual void setMainWindowEnabled(bool) {}

    // The peak window: both engines report to it. Its skip button ends the current file,
    // its abort button the whole batch.
    virtual NormalizeProgress& peakWindow() = 0;
    virtual void showPeakWindow(int /*fileCount*/) {}
    virtual void hidePeakWindow() {}
    virtual bool abortAllRequested() = 0;
    virtual void clearSkip() {}

    // The "Waiting for external MP3 encoder" window; its abort ends the batch.
    virtual void showEncoderWait() {}
    virtual void setEncoderWaitTexts(const EncoderWaitTexts&) {}
    // "%s, file %d of %d" while several files are encoded; empty for one.
    virtual void setEncoderCaption(const std::string&) {}
    virtual void hideEncoderWait() {}
    virtual bool encoderWaitAborted() { return false; }

    // "Create an MP3 now" with a codec: the peak window reset for the next file, with its
    // caption and the codec's description line, and where the codec reports on it. An
    // encoder library takes over the window's meter, which then says so (`meterLabel`;
    // empty for the other codecs).
    virtual void startCodecFile(const std::string& /*caption*/,
                                const std::string& /*codecDescription*/,
                                const std::string& /*meterLabel*/) {}
    virtual CodecProgress* codecFileProgress() { return nullptr; }

    // A file of the batch is done (in the order of the files), as the report will hold it.
    virtual void fileDone(const ChosenFileReport&) {}

    // "Select what to do"; `deleteWaves` holds DeleteDroppedWaves and takes the box's state.
    virtual DropChoice askDropChoice(bool severalFiles, bool encodingAvailable,
                                     bool& deleteWaves) = 0;
};

// Everything the commands work with besides their windows.
struct ChosenFilesContext {
    Settings& settings;
    const TextTable& texts;
    ExternalEncodeSession& encoder;
    const TagFields& tags;  // the editor's title; artist and album as the main window shows
    Clock* clock = nullptr;
    std::function<void()> pump;
    std::chrono::milliseconds pollInterval{100};
    FileSystem* fileSystem = nullptr;  // commits normalized files before they replace one
    // The internal codec chosen in the settings; null or without an entry: none.
    const InternalCodecChoice* codec = nullptr;
    const WmaAttributes* wmaFields = nullptr;  // the ID3 editor's WMA texts; null: none
    // Starts the encoder programs that run beside `encoder` (EncoderThreads above one);
    // null: one program at a time.
    ProcessLauncher* launcher = nullptr;
};

struct ChosenFileReport {
    std::string path;
    bool normalized = false;  // the engine ran
    int normalizeCode = normalize_result::Unchanged;
    NormalizeStatistics statistics;
    bool encodeStarted = false;
    bool encoded = false;  // the encoder ended normally and left its output
    std::string outputPath;
    bool waveDeleted = false;
    // What the encoder left, for callers that tell about each file: the codec's outcome,
    // or the program's start message and its completion.
    std::optional<InternalEncodeOutcome> codecOutcome;
    EncodeMessage programMessage;
    std::optional<ExternalEncodeResult> programResult;
};

struct ChosenFilesReport {
    std::vector<ChosenFileReport> files;
    bool abortedAll = false;
};

// An encoder program is set, or the internal codec is chosen.
bool EncodingAvailable(const Settings& settings);
// Whether "&Make MP3..." and the drop's encoding can run now: the internal codec is
// chosen (the program turns it off when it has no codec), or an encoder program is set.
bool ChosenFilesEncoderReady(const Settings& settings);

// The titles of the two file dialogs.
std::string NormalizeDialogTitle(const Settings& settings, const TextTable& texts);
std::string EncodeDialogTitle(const Settings& settings, const TextTable& texts);

// "&Normalize...": the files one after another on the peak window (source 1).
ChosenFilesReport NormalizeChosenFiles(const std::vector<std::string>& files,
                                       ChosenFilesContext& context, ChosenFilesUi& ui);

// "&Make MP3...": each file through the encoder (kind 2), waiting for each completion.
// Refuses with NoCodec3Msg when no encoder is set.
ChosenFilesReport EncodeChosenFiles(const std::vector<std::string>& files,
                                    ChosenFilesContext& context, ChosenFilesUi& ui);

// The line-in window's recordings: normalized when UseNormalizing is set, then encoded
// when UseL3enc is (each wave deleted after it was encoded when DeleteWave is), in one
// batch with the peak window and the encoder's wait window.
ChosenFilesReport ProcessRecordedFiles(const std::vector<std::string>& files,
                                       ChosenFilesContext& context, ChosenFilesUi& ui);
// How many of the recordings ProcessRecordedFiles failed: a normalizing that went wrong, an
// encoding that stored nothing, a wave that was to go and stayed, and each file an abort
// left untouched.
int FailedRecordings(const std::vector<std::string>& files, const ChosenFilesReport& report,
                     const Settings& settings);

// The caption of the peak window while "Create an MP3 now" encodes a file with the codec:
// "Creating MP3 - name", with ", file i of n" for several files; the kind follows the
// chosen codec (MP3, MP2, WMA or WAV): the catalogue entry's output when it is given,
// else WhatCodec's name.
std::string CreatingCaption(const Settings& settings, const TextTable& texts,
                            const std::string& fileName, int index, int count,
                            const CodecEntry* entry = nullptr);

// "Create an MP3 now" of the MP3 settings window: each file through the way the window
// shows (the codec on the peak window, or the encoder program with its waiting window);
// several files are encoded at once as EncoderThreads allows, one after the other with one
// thread. The peak window's skip ends a file and its abort the batch. With `deleteWaves` a
// wave is deleted once its encoded file exists.
ChosenFilesReport CreateFilesNow(const std::vector<std::string>& files, bool deleteWaves,
                                 ChosenFilesContext& context, ChosenFilesUi& ui);

// The main window's part in a drop: the audio-disc track files select their rows and
// start the grab.
struct DropHooks {
    int helperDrive = -1;  // the drive number of the CD-ROM driver (0 = A:); -1 none
    std::function<void()> refreshAndDeselect;
    std::function<void(int track)> selectTrack;
    std::function<void()> startGrab;
    // The grabbed-files list: every dropped path joins it.
    std::vector<std::string>* grabbedFiles = nullptr;
};

struct DropReport {
    enum class Kind { CdTracks, Waves, Nothing };
    Kind kind = Kind::Nothing;
    DropChoice choice = DropChoice::Cancel;
    ChosenFilesReport files;
};

// Files dropped on the main window: audio-disc track files start a grab of their tracks;
// PCM wave files lead to "Select what to do" and its normalize, encode or both (with
// DeleteDroppedWaves: a wave is deleted once its compressed file exists); anything else
// gets its message.
DropReport HandleDroppedFiles(const std::vector<std::string>& paths, ChosenFilesContext& context,
                              ChosenFilesUi& ui, const DropHooks& hooks);

}  // namespace ps
