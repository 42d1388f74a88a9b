/*
 * Tests the commands that act on wave files the user chose or dropped: normalizing, encoding by an
 * external program or an in-process codec, "create now", processing recorded takes, and drops that
 * also recognize audio-disc track files. RecordingUi stands in for the windows. It records
 * messages, captions and wait texts, answers the drop question as set up, and turns predicates
 * into abort or skip presses, which the code under test picks up when it polls. The fixture writes
 * quiet waves into a temporary directory and points the encoder setting at a fake script. Batch
 * runs any of four batch ways with a chosen number of encoder threads. Several tests run every way
 * in kParallelWays to check three things: one and two threads leave identical names and bytes; a
 * failure stays with its own file; and an abort keeps finished work.
 */
#include "app/chosen_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "audio/audio_fixtures.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "platform/linux/process_linux.h"
#include "settings/settings.h"
#include "support/faulty_file_system.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Records what the windows were told and answers the questions as set up.
class RecordingUi final : public ChosenFilesUi {
  public:
    // Peak stands in for the peak window's progress. Every stopRequested poll counts a check and
    // fires skipWhen at most once, since the predicate is cleared after it holds. It then reports
    // a stop while skipping lasts or, under abortAfterFirstFile, once a stage has recorded a file
    // index above zero.
    class Peak final : public NormalizeProgress {
      public:
        explicit Peak(RecordingUi& ui) : ui_(ui) {}
        bool stopRequested() override {
            ++ui_.stopChecks;
            if (ui_.skipWhen && ui_.skipWhen()) {
                ui_.skipWhen = nullptr;
                ui_.skipping = true;
            }
            return ui_.skipping || (ui_.abortAfterFirstFile && ui_.filesStarted > 0);
        }
        // Only the file index is kept; the abort conditions in this class compare it with zero.
        void stage(Stage, const std::string&, int index, int) override { ui_.filesStarted = index; }

      private:
        RecordingUi& ui_;
    };

    void showMessage(const std::string& text, const std::string& title) override {
        messages.push_back(title + ": " + text);
    }
    void setMainWindowEnabled(bool enabled) override { mainWindowEnabled = enabled; }
    NormalizeProgress& peakWindow() override { return peak_; }
    bool abortAllRequested() override {
        // Abort-all is seen in three cases: an earlier batch's abort is still pending, a file has
        // started under abortAfterFirstFile, or abortWhen currently holds.
        return staleAbortAll || (abortAfterFirstFile && filesStarted > 0) || encodingsAborted();
    }
    // As the peak window: its abort of an earlier batch stays until it is shown again.
    void showPeakWindow(int) override { staleAbortAll = false; }
    // The skipping flag set by Peak stays set until the code under test calls this.
    void clearSkip() override { skipping = false; }
    bool encoderWaitAborted() override { return encodingsAborted(); }
    void setEncoderWaitTexts(const EncoderWaitTexts& texts) override { waitTexts = texts; }
    void setEncoderCaption(const std::string& caption) override { captions.push_back(caption); }
    void startCodecFile(const std::string& caption, const std::string&,
                        const std::string& meterLabel) override {
        codecCaptions.push_back(caption);
        meterLabels.push_back(meterLabel);
    }
    // Records how the question was put, then answers with the configured choice and writes
    // answerDelete into the caller's delete flag.
    DropChoice askDropChoice(bool several, bool encodingAvailable, bool& deleteWaves) override {
        ++questions;
        askedSeveral = several;
        askedEncodingAvailable = encodingAvailable;
        deleteWaves = answerDelete;
        return answer;
    }

    std::vector<std::string> messages;
    std::vector<std::string> captions;
    std::vector<std::string> meterLabels;
    std::vector<std::string> codecCaptions;
    EncoderWaitTexts waitTexts;
    bool mainWindowEnabled = true;
    bool abortAfterFirstFile = false;
    bool staleAbortAll = false;
    int filesStarted = 0;
    int stopChecks = 0;
    DropChoice answer = DropChoice::Cancel;
    bool answerDelete = false;
    int questions = 0;
    bool askedSeveral = false;
    bool askedEncodingAvailable = false;
    // Both windows' abort, once this holds (empty: never).
    std::function<bool()> abortWhen;
    // The peak window's skip, pressed once when this holds.
    std::function<bool()> skipWhen;
    bool skipping = false;

  private:
    // Polled afresh on every call, so an abort appears as soon as its predicate sees the
    // condition, for example two outputs on disk.
    bool encodingsAborted() const { return abortWhen && abortWhen(); }
    Peak peak_{*this};
};

// The ways a batch of several files is encoded: dropped for "encode" or "both", recorded
// takes (normalized and encoded), or "Create an MP3 now"; by the codec or by an encoder program
// that copies its input, fails on a file named "bad..." and, on one named "slow...", writes part of
// its output and waits to be ended.
enum class Way { DropEncode, DropBoth, Recordings, CreateNow };
// One batch variant: a label for failure output, the way, and whether the in-process codec (true)
// or the external program encodes.
struct BatchWay {
    const char* name;
    Way way;
    bool codec;
};

// Dropped "encode" and create-now leave the waves' bytes alone, while the other ways normalize
// them in place first. The tests use this to predict whether a wave changes and whether a fourth
// file gets reported.
bool Normalizes(Way way) {
    return way != Way::DropEncode && way != Way::CreateNow;
}

// The set holds the raw driver pointer, so the driver must outlive it; the fixture keeps it in
// layer3_, declared before codecs_.
InternalCodecs LayerThreeOnly(CodecDriver* driver) {
    InternalCodecs codecs;
    codecs.drivers = {driver};
    return codecs;
}

class ChosenFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake encoder script is linked under bin as the encoder program. An empty
        // FAKE_ENCODER_MODE lets it behave normally, and tests set "nooutput" to have it leave no
        // output. Outputs go to rips, and normalizing targets 98 with no limit range.
        fs::create_directories(dir_.path() / "bin");
        fs::create_directories(dir_.path() / "rips");
        fs::create_symlink(PS_TEST_DATA_DIR "/fake_encoder.sh", dir_.path() / "bin" / "l3enc");
        setenv("FAKE_ENCODER_MODE", "", 1);
        settings_.L3encFilename = dir_.file("bin/l3enc");
        settings_.InternalCodec = false;
        settings_.DestinationDirectory = dir_.file("rips");
        settings_.UseNormalizing = true;
        settings_.NormalizeTo = 98;
        settings_.NormalizeLimit = false;
        settings_.AdvancedNormalizing = false;
        tags_.track.artist = "Artist";
        tags_.track.album = "Album";
    }
    // Clears the mode so a failing-encoder setting cannot leak into the next test.
    void TearDown() override { unsetenv("FAKE_ENCODER_MODE"); }

    // A quiet wave file (peak about a quarter of full scale).
    std::string Wave(const std::string& name) {
        // Each little-endian 16-bit sample is rebuilt from its two bytes and written back at a
        // quarter, which puts the peak far below the 98 target, so normalizing has to change the
        // file.
        test::Bytes audio = test::Music(3);
        for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(audio[i] | (audio[i + 1] << 8));
            test::PutSample(audio, i / 2, sample / 4);
        }
        const std::string path = dir_.file(name);
        test::WriteAll(path, test::WaveBytes(audio));
        return path;
    }

    // Builds a context over the fixture's settings, texts, session, tags and clock; tests and
    // Batch set the file system, launcher and codec themselves.
    ChosenFilesContext Context() {
        return ChosenFilesContext{
            settings_, texts_, session_, tags_, &clock_, [] {}, std::chrono::milliseconds(5)};
    }

    // A quiet wave of `sectors` of music, in directories made as needed.
    std::string QuietWave(const std::string& path, std::size_t sectors, std::uint32_t seed) {
        // The same quartering as Wave, but the length and seed vary, so files differ in size and
        // bytes and a test can sort them by how long they take.
        test::Bytes audio = test::Music(sectors, seed);
        for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(audio[i] | (audio[i + 1] << 8));
            test::PutSample(audio, i / 2, sample / 4);
        }
        fs::create_directories(fs::path(path).parent_path());
        test::WriteAll(path, test::WaveBytes(audio));
        return path;
    }

    ChosenFilesReport Batch(const BatchWay& how, const std::vector<std::string>& waves, int threads,
                            const std::string& destination, bool deleteWaves) {
        const std::string program = dir_.file("bin/copyenc");
        std::ofstream(program) << "#!/bin/sh\n"
                                  "case \"${1##*/}\" in\n"
                                  "    bad*) exit 3 ;;\n"
                                  "    slow*) printf partial > \"$2\"; exec sleep 60 ;;\n"
                                  "esac\n"
                                  "cat \"$1\" > \"$2\"\n";
        fs::permissions(program, fs::perms::owner_all);
        fs::create_directories(destination);
        settings_.L3encFilename = program;
        settings_.InternalCodec = how.codec;
        settings_.WhatCodec = "MPEG Layer-3";
        settings_.CodecMode = "128 kBit/s, 44,100 Hz, Stereo";
        settings_.EncoderThreads = threads;
        settings_.DestinationDirectory = destination;
        settings_.UseL3enc = true;
        settings_.UseNormalizing = Normalizes(how.way);
        settings_.DeleteWave = deleteWaves;
        // The codec is chosen only after the codec settings above are in place, since the choice
        // is made from them.
        const InternalCodecChoice choice = ChooseInternalCodec(codecs_, catalogue_, settings_);
        ChosenFilesContext context = Context();
        context.fileSystem = &fileSystem_;
        context.launcher = &launcher_;
        // A null codec sends every encoding to the external program.
        context.codec = how.codec ? &choice : nullptr;
        if (how.way == Way::Recordings) {
            return ProcessRecordedFiles(waves, context, ui_);
        }
        if (how.way == Way::CreateNow) {
            return CreateFilesNow(waves, deleteWaves, context, ui_);
        }
        // The drop question is answered in advance according to the way, and only the file report
        // inside the DropReport is returned, so all four ways give the same report type.
        ui_.answer = how.way == Way::DropEncode ? DropChoice::Encode : DropChoice::Both;
        ui_.answerDelete = deleteWaves;
        return HandleDroppedFiles(waves, context, ui_, {}).files;
    }

    // How many outputs of "slow..." files are being written in `directory`.
    static int SlowFilesBeingWritten(const std::string& directory) {
        // Counts names that start with "slow" and contain ".encoding"; a count of 2 means both
        // slow runs are writing at the same time.
        int growing = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(directory, error)) {
            const std::string name = entry.path().filename().string();
            growing += name.starts_with("slow") && name.find(".encoding") != std::string::npos;
        }
        return growing;
    }

    // The files below `root` with their bytes, by their path from there.
    static std::map<std::string, std::string> FilesBelow(const std::string& root) {
        // Keys are paths relative to root, so two trees compare equal only when every name and
        // every byte matches.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files[fs::relative(entry.path(), root).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }

    test::TempDir dir_;
    Settings settings_;
    TextTable texts_;
    TagFields tags_;
    SteadyClock clock_;
    LinuxFileSystem fileSystem_;
    LinuxProcessLauncher launcher_;
    // Declared after settings_, fileSystem_ and launcher_, because members are built in
    // declaration order and the session is given all three.
    ExternalEncodeSession session_{settings_, fileSystem_, launcher_};
    RecordingUi ui_;
    const std::unique_ptr<CodecDriver> layer3_ = MakeLameCodecDriver();
    const InternalCodecs codecs_ = LayerThreeOnly(layer3_.get());
    const CodecCatalogue catalogue_ = BuildCodecCatalogue(codecs_);
};

TEST_F(ChosenFilesTest, NormalizesEachFileAndAbortAllEndsTheBatch) {
    const std::string first = Wave("one.wav");
    const std::string second = Wave("two.wav");
    const test::Bytes secondBefore = test::ReadAll(second);
    ChosenFilesContext context = Context();

    // Both files are raised to a peak of 98 ± 1, and the main window is enabled again afterwards.
    ChosenFilesReport report = NormalizeChosenFiles({first, second}, context, ui_);
    ASSERT_EQ(report.files.size(), 2u);
    for (const ChosenFileReport& file : report.files) {
        EXPECT_EQ(file.normalizeCode, normalize_result::Modified) << file.path;
        EXPECT_NEAR(file.statistics.newPeak, 98, 1) << file.path;
    }
    EXPECT_TRUE(ui_.mainWindowEnabled);

    // Abort all while the first of two fresh files runs: the second is not touched.
    Wave("one.wav");
    Wave("two.wav");
    ui_.abortAfterFirstFile = true;
    report = NormalizeChosenFiles({first, second}, context, ui_);
    EXPECT_TRUE(report.abortedAll);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].normalizeCode, normalize_result::Stopped);
    EXPECT_EQ(test::ReadAll(second), secondBefore);
    EXPECT_TRUE(ui_.mainWindowEnabled);
}

TEST_F(ChosenFilesTest, EncodesChosenFilesAndFillsTheWaitingWindow) {
    const std::string first = Wave("one.wav");
    const std::string second = Wave("two.wav");
    ChosenFilesContext context = Context();

    // The encoder command keeps the waves. The wait window's texts end on the last file, and its
    // bitrate line reflects a setting left at its default.
    const ChosenFilesReport report = EncodeChosenFiles({first, second}, context, ui_);
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_TRUE(report.files[1].encoded);
    EXPECT_EQ(report.files[1].outputPath, dir_.file("rips/two.mp3"));
    EXPECT_TRUE(fs::exists(dir_.file("rips/one.mp3")));
    EXPECT_TRUE(fs::exists(first)) << "the command keeps its waves";

    EXPECT_EQ(ui_.waitTexts.processing, "Processing file 2 of (2)");
    EXPECT_EQ(ui_.waitTexts.originalName, "Original filename: " + second);
    EXPECT_EQ(ui_.waitTexts.newName, "New filename: " + dir_.file("rips/two.mp3"));
    EXPECT_EQ(ui_.waitTexts.bitrate, "Bitrate: 112000 bps");
    EXPECT_EQ(ui_.waitTexts.highQuality, "High quality: No");
    EXPECT_EQ(ui_.waitTexts.ownArguments, "Own arguments:");
    EXPECT_EQ(ui_.captions.back(), "two.wav, file 2 of 2");

    // With no encoder program set, the command refuses before any file: it shows one message and
    // reports an empty list.
    settings_.L3encFilename.clear();
    RecordingUi refused;
    EXPECT_TRUE(EncodeChosenFiles({first}, context, refused).files.empty());
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0], "Platterscoop: " + std::string(texts_.text("NoCodec3Msg")));
}

TEST_F(ChosenFilesTest, DroppedWaveEncodedWithDeletionLeavesOnlyTheCompressedFile) {
    const std::string wave = Wave("drop.wav");
    ChosenFilesContext context = Context();
    ui_.answer = DropChoice::Encode;
    ui_.answerDelete = true;

    // A single wave, so the question is asked for one file, with encoding on offer. The delete
    // answer is saved to DeleteDroppedWaves, and the wave is gone once its MP3 exists.
    const DropReport report = HandleDroppedFiles({wave}, context, ui_, {});
    EXPECT_EQ(report.kind, DropReport::Kind::Waves);
    EXPECT_FALSE(ui_.askedSeveral);
    EXPECT_TRUE(ui_.askedEncodingAvailable);
    EXPECT_TRUE(settings_.DeleteDroppedWaves);
    EXPECT_FALSE(fs::exists(wave));
    EXPECT_TRUE(fs::exists(dir_.file("rips/drop.mp3")));

    // An encoder that fails leaves the wave where it was.
    const std::string kept = Wave("kept.wav");
    // In "nooutput" mode the fake encoder leaves nothing, so the wave is not deleted even though
    // deletion is still saved as on.
    setenv("FAKE_ENCODER_MODE", "nooutput", 1);
    const DropReport failed = HandleDroppedFiles({kept}, context, ui_, {});
    ASSERT_EQ(failed.files.files.size(), 1u);
    EXPECT_FALSE(failed.files.files[0].waveDeleted);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(ChosenFilesTest, DropBothNormalizesThenEncodes) {
    const std::string wave = Wave("both.wav");
    ChosenFilesContext context = Context();
    // FaultyFileSystem records each call by name and arguments. The checks below expect a sync
    // first, then a replace whose last word is the wave's path.
    test::FaultyFileSystem files;
    context.fileSystem = &files;
    ui_.answer = DropChoice::Both;
    const DropReport report = HandleDroppedFiles({wave}, context, ui_, {});
    ASSERT_EQ(report.files.files.size(), 1u);
    EXPECT_EQ(report.files.files[0].normalizeCode, normalize_result::Modified);
    EXPECT_TRUE(report.files.files[0].encoded);
    EXPECT_TRUE(fs::exists(wave));
    // The normalized audio was committed before it took the name of the only copy.
    ASSERT_GE(files.calls.size(), 2u);
    EXPECT_EQ(files.calls[0], "sync");
    EXPECT_EQ(files.calls[1].rfind("replace ", 0), 0u);
    EXPECT_EQ(files.calls[1].substr(files.calls[1].rfind(' ') + 1), wave);
}

TEST_F(ChosenFilesTest, DropQuestionCancelAndUnusableFiles) {
    const std::string wave = Wave("w.wav");
    const std::string text = dir_.file("notes.txt");
    test::WriteAll(text, test::Bytes(100, 'x'));
    ChosenFilesContext context = Context();
    std::vector<std::string> grabbed;
    DropHooks hooks;
    hooks.grabbedFiles = &grabbed;

    // Cancel keeps DeleteDroppedWaves; without an encoder the encode choices are off.
    settings_.L3encFilename.clear();
    ui_.answer = DropChoice::Cancel;
    ui_.answerDelete = true;
    const DropReport cancelled = HandleDroppedFiles({wave, text}, context, ui_, hooks);
    EXPECT_EQ(cancelled.kind, DropReport::Kind::Waves);
    EXPECT_FALSE(ui_.askedEncodingAvailable);
    EXPECT_FALSE(ui_.askedSeveral) << "only the waves count";
    EXPECT_FALSE(settings_.DeleteDroppedWaves);
    EXPECT_EQ(grabbed, (std::vector<std::string>{wave, text}));

    struct Case {
        std::vector<std::string> paths;
        std::string message;
    };
    // Each case must end with one message and no question: a lone unknown file, two unknown files
    // (a different text), or an unknown file with a missing wave, which reports the missing path.
    const Case cases[] = {
        {{text}, "Unknown file type: " + std::string(texts_.text("NotWave2Files"))},
        {{text, text}, "Unknown file type: " + std::string(texts_.text("NotWaveFiles"))},
        {{text, dir_.file("missing.wav")},
         "Platterscoop: " + texts_.format("CouldNot2Open", dir_.file("missing.wav"))},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        EXPECT_EQ(HandleDroppedFiles(c.paths, context, ui, {}).kind, DropReport::Kind::Nothing);
        ASSERT_EQ(ui.messages.size(), 1u) << c.message;
        EXPECT_EQ(ui.messages[0], c.message);
        EXPECT_EQ(ui.questions, 0);
    }
}

TEST_F(ChosenFilesTest, AudioDiscTrackFileSelectsItsTrackAndStartsTheGrab) {
    ChosenFilesContext context = Context();
    std::vector<int> selected;
    int refreshes = 0;
    int grabs = 0;
    DropHooks hooks;
    // Helper drive 3 is D:. The drive letter and extension match regardless of case, so both track
    // files select their numbers 3 and 5, with one refresh and one grab for the whole drop.
    hooks.helperDrive = 3;  // D:
    hooks.refreshAndDeselect = [&] { ++refreshes; };
    hooks.selectTrack = [&](int track) { selected.push_back(track); };
    hooks.startGrab = [&] { ++grabs; };

    const DropReport report =
        HandleDroppedFiles({"D:\\Track03.cda", "d:\\Track05.CDA"}, context, ui_, hooks);
    EXPECT_EQ(report.kind, DropReport::Kind::CdTracks);
    EXPECT_EQ(selected, (std::vector<int>{3, 5}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(grabs, 1);

    // Another drive's track file is just a file that does not open.
    selected.clear();
    RecordingUi other;
    EXPECT_EQ(HandleDroppedFiles({"E:\\Track03.cda"}, context, other, hooks).kind,
              DropReport::Kind::Nothing);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(other.messages.size(), 1u);
}

// The wave goes only once its compressed file has a name of its own: with every name the
// output could take in use, the wave stays and so does the output.
TEST_F(ChosenFilesTest, ADroppedWaveStaysWhenItsOutputGetsNoName) {
    const std::string wave = Wave("drop.wav");
    // The plain name and the numbers 1 to 49 are all taken by files that must not be overwritten.
    std::ofstream(dir_.file("rips/drop.mp3")) << "mine";
    for (int n = 1; n <= 49; ++n) {
        std::ofstream(dir_.file("rips/drop-" + std::to_string(n) + ".mp3")) << "mine";
    }
    ChosenFilesContext context = Context();
    ui_.answer = DropChoice::Encode;
    ui_.answerDelete = true;
    const DropReport report = HandleDroppedFiles({wave}, context, ui_, {});
    ASSERT_EQ(report.files.files.size(), 1u);
    EXPECT_FALSE(report.files.files[0].encoded);
    EXPECT_FALSE(report.files.files[0].waveDeleted);
    EXPECT_TRUE(fs::exists(wave));
    const std::string output = report.files.files[0].outputPath;
    // The encoder still wrote its output somewhere, and the report gives that path, which must
    // exist.
    EXPECT_TRUE(!output.empty() && fs::exists(output)) << output;
}

TEST_F(ChosenFilesTest, CreateNowDeletesOnlyEncodedWavesAndAbortAllEndsTheBatch) {
    ChosenFilesContext context = Context();
    // An encoder that leaves nothing: the waves stay although deletion was asked for.
    setenv("FAKE_ENCODER_MODE", "nooutput", 1);
    const std::vector<std::string> waves = {Wave("one.wav"), Wave("two.wav")};
    ChosenFilesReport report = CreateFilesNow(waves, true, context, ui_);
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_TRUE(fs::exists(waves[0]) && fs::exists(waves[1]));

    // The normal mode encodes both waves and deletes both, leaving the MP3 under the wave's own
    // name.
    setenv("FAKE_ENCODER_MODE", "", 1);
    report = CreateFilesNow(waves, true, context, ui_);
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_TRUE(report.files[1].waveDeleted);
    EXPECT_FALSE(fs::exists(waves[0]) || fs::exists(waves[1]));
    EXPECT_TRUE(fs::exists(dir_.file("rips/two.mp3")));

    // A wave the file system cannot delete is reported as kept.
    const std::string stuck = Wave("five.wav");
    // A remove that fails leaves the wave in place. The report shows it encoded but not deleted,
    // and the only remove attempt was on that wave.
    test::FaultyFileSystem refusing;
    refusing.failing = test::FailingCall::Remove;
    context.fileSystem = &refusing;
    report = CreateFilesNow({stuck}, true, context, ui_);
    ASSERT_EQ(report.files.size(), 1U);
    EXPECT_TRUE(report.files[0].encoded);
    EXPECT_FALSE(report.files[0].waveDeleted);
    EXPECT_EQ(refusing.removed, std::vector<std::string>{stuck});
    EXPECT_TRUE(fs::exists(stuck));
    // Resetting to null hands the context back to its default file system for the next part.
    context.fileSystem = nullptr;

    // Abort all during the first file: the second is not started.
    const std::vector<std::string> more = {Wave("three.wav"), Wave("four.wav")};
    ui_.abortAfterFirstFile = true;
    // With filesStarted already at 1, the abort condition holds from the start. The batch is still
    // expected to report its first file, and the second is never encoded.
    ui_.filesStarted = 1;
    report = CreateFilesNow(more, false, context, ui_);
    EXPECT_TRUE(report.abortedAll);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_.file("rips/four.mp3")));
}

// Only an encoder library takes over the peak window's meter and says so.
TEST_F(ChosenFilesTest, AnEncoderLibraryLabelsThePeakWindowsMeter) {
    // Nothing can be opened: only what the window is told counts here.
    const InternalCodecs codecs;
    // Two catalogue entries and no drivers: one of library kind and one of WMA kind. Nothing can
    // open, so each run leaves only the meter label it set, non-empty for the library and empty
    // for the other.
    CodecCatalogue catalogue;
    for (const auto& [name, kind] :
         {std::pair{"LameEnc DLL Version 3.100", CodecEntryKind::Library},
          std::pair{kWmaEntryName, CodecEntryKind::Wma}}) {
        CodecEntry entry;
        entry.name = name;
        entry.kind = kind;
        entry.modes = {"128 kBit/s, 44,100 Hz, Stereo"};
        catalogue.entries.push_back(entry);
    }
    settings_.InternalCodec = true;
    ChosenFilesContext context = Context();
    context.fileSystem = &fileSystem_;
    for (int entry = 0; entry < 2; ++entry) {
        const InternalCodecChoice choice{&codecs, &catalogue, entry, 0, false};
        context.codec = &choice;
        CreateFilesNow({Wave("a.wav")}, false, context, ui_);
    }
    EXPECT_EQ(ui_.meterLabels,
              (std::vector<std::string>{
                  "This meter is now used by the codec for no particular reason", ""}));
}

TEST_F(ChosenFilesTest, CreatingCaptionNamesTheOutputKind) {
    struct Case {
        const char* whatCodec;
        int count;
        const char* caption;
    };
    // The output kind in the caption follows WhatCodec. ", file i of n" is added only when the
    // count is above 1, as the first and third cases show.
    for (const Case& c :
         {Case{"LameEnc DLL Version 3.100", 1, "Creating MP3 - a.wav"},
          Case{"Microsoft Windows Media Audio Codec (WMA)", 3, "Creating WMA - a.wav, file 2 of 3"},
          Case{"Platterscoop PCM Converter", 1, "Creating WAV - a.wav"},
          Case{"QDesign Music Codec", 2, "Creating MP2 - a.wav, file 2 of 2"}}) {
        settings_.WhatCodec = c.whatCodec;
        EXPECT_EQ(CreatingCaption(settings_, texts_, "a.wav", 2, c.count), c.caption);
    }
    // Every word of the caption comes from the language.
    TextTable german;
    // Both words come from the language table: "CreatingNorm" for the verb and "FileOfNorm" as a
    // format taking the name, the index and the count.
    german.loadFromData("CreatingNorm=Erstellen\nFileOfNorm=%s, Datei %d von %d\n");
    settings_.WhatCodec = "LameEnc DLL Version 3.100";
    EXPECT_EQ(CreatingCaption(settings_, german, "a.wav", 2, 3),
              "Erstellen MP3 - a.wav, Datei 2 von 3");
}

TEST_F(ChosenFilesTest, CodecCaptionsFollowTheCommandAndTheCodecsOutput) {
    // The layer-2 codec writes .mp2 whatever its driver is called.
    const std::unique_ptr<CodecDriver> layer2 = MakeTwolameCodecDriver();
    InternalCodecs codecs;
    codecs.drivers = {layer2.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings_.InternalCodec = true;
    settings_.UseL3enc = true;
    settings_.UseNormalizing = false;
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings_);
    ChosenFilesContext context = Context();
    context.codec = &choice;
    context.fileSystem = &fileSystem_;
    // One at a time: each file is named as it starts.
    settings_.EncoderThreads = 1;
    const std::string wave = Wave("song.wav");
    CreateFilesNow({wave, wave}, false, context, ui_);
    EncodeChosenFiles({wave}, context, ui_);
    EXPECT_EQ(ui_.codecCaptions, (std::vector<std::string>{"Creating MP2 - song.wav, file 1 of 2",
                                                           "Creating MP2 - song.wav, file 2 of 2",
                                                           "Creating MP3 from song.wav"}));
}

// "Make MP3" over a batch with two encoder threads: the same files, bytes and names as
// one after the other, a name two inputs share numbered in the order of the files.
TEST_F(ChosenFilesTest, TwoEncoderThreadsMakeTheSameFilesAsOne) {
    const std::unique_ptr<CodecDriver> layer3 = MakeLameCodecDriver();
    InternalCodecs codecs;
    codecs.drivers = {layer3.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings_.InternalCodec = true;
    settings_.UseL3enc = true;
    settings_.UseNormalizing = false;
    settings_.WhatCodec = "MPEG Layer-3";
    settings_.CodecMode = "128 kBit/s, 44,100 Hz, Stereo";
    std::vector<std::string> waves;
    const char* names[] = {"a/song.wav", "b/song.wav", "c/other.wav", "d/last.wav"};
    // Four waves get lengths 150, 190, 230 and 270 from seeds 1 to 4. Two of them share the name
    // song.wav in different directories, so the second takes song-1.mp3.
    for (std::uint32_t i = 0; i < 4; ++i) {
        fs::create_directories(fs::path(dir_.file(names[i])).parent_path());
        waves.push_back(dir_.file(names[i]));
        test::WriteAll(waves.back(), test::WaveBytes(test::Music(150 + 40 * i, i + 1)));
    }
    std::map<std::string, std::string> made[2];
    for (int threads = 1; threads <= 2; ++threads) {
        settings_.EncoderThreads = threads;
        settings_.DestinationDirectory = dir_.file("rips" + std::to_string(threads));
        const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings_);
        ChosenFilesContext context = Context();
        context.codec = &choice;
        context.fileSystem = &fileSystem_;
        const ChosenFilesReport report = EncodeChosenFiles(waves, context, ui_);
        ASSERT_EQ(report.files.size(), 4u);
        for (const ChosenFileReport& file : report.files) {
            EXPECT_TRUE(file.encoded) << threads << " " << file.path;
        }
        EXPECT_EQ(fs::path(report.files[1].outputPath).filename(), "song-1.mp3");
        for (const auto& entry : fs::directory_iterator(settings_.DestinationDirectory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            made[threads - 1][entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    // Equal maps across one and two threads mean the same names and bytes. The first song (150) is
    // shorter than the second (190), so its MP3 is smaller, which shows the numbering follows file
    // order.
    EXPECT_EQ(made[0].size(), 4u);
    EXPECT_TRUE(made[0] == made[1]);
    EXPECT_GT(made[0]["song.mp3"].size(), 0u);
    EXPECT_LT(made[0]["song.mp3"].size(), made[0]["song-1.mp3"].size());
}

// Every combination of way and encoder except dropped "encode" by the codec.
const BatchWay kParallelWays[] = {
    {"dropped, normalized and encoded by the codec", Way::DropBoth, true},
    {"dropped, encoded by the program", Way::DropEncode, false},
    {"dropped, normalized and encoded by the program", Way::DropBoth, false},
    {"recorded takes through the codec", Way::Recordings, true},
    {"recorded takes through the program", Way::Recordings, false},
    {"created now by the codec", Way::CreateNow, true},
    {"created now by the program", Way::CreateNow, false},
};

// Two encodings at once leave the same files, bytes and names as one after the other: the
// normalized waves, the encoded files, and a name two inputs share numbered in file order.
TEST_F(ChosenFilesTest, TwoEncoderThreadsLeaveWhatOneLeavesEveryWay) {
    for (const BatchWay& how : kParallelWays) {
        std::map<std::string, std::string> made[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const std::string root = dir_.file(std::string(how.name) + std::to_string(threads));
            std::vector<std::string> waves;
            const char* names[] = {"a/song.wav", "b/song.wav", "c/other.wav"};
            for (std::uint32_t i = 0; i < 3; ++i) {
                waves.push_back(QuietWave(root + "/in/" + names[i], 60 + 30 * i, i + 1));
            }
            // The bytes of the first wave before the batch. They must have changed exactly when
            // the way normalizes.
            const std::string before = FilesBelow(root + "/in/a")["song.wav"];
            const ChosenFilesReport report = Batch(how, waves, threads, root + "/out", false);
            EXPECT_EQ(FilesBelow(root + "/in/a")["song.wav"] == before, !Normalizes(how.way))
                << how.name;
            ASSERT_EQ(report.files.size(), 3u) << how.name;
            for (const ChosenFileReport& file : report.files) {
                EXPECT_TRUE(file.encoded) << how.name << " " << threads << " " << file.path;
            }
            EXPECT_EQ(fs::path(report.files[1].outputPath).filename(), "song-1.mp3") << how.name;
            made[threads - 1] = FilesBelow(root);
        }
        // Six files: three input waves kept (no deletion) and three MP3s.
        EXPECT_EQ(made[0].size(), 6u) << how.name;
        EXPECT_TRUE(made[0] == made[1]) << how.name;
    }
}

// A file that fails among others encoded at once is the only one that fails: the others are
// stored and their waves go, its wave stays, and nothing temporary is left.
TEST_F(ChosenFilesTest, AFailingFileBesideOthersFailsAlone) {
    for (const BatchWay& how : kParallelWays) {
        // The dropped "both" ways are left out of this check.
        if (how.way == Way::DropBoth) {
            continue;
        }
        const std::string root = dir_.file(std::string("failing ") + how.name);
        std::vector<std::string> waves;
        for (const char* name : {"one.wav", "bad.wav", "three.wav", "four.wav"}) {
            waves.push_back(QuietWave(root + "/in/" + name, 60, 1));
        }
        // The program fails on the name "bad". The codec gets a wave cut down to a broken header
        // instead, and only the codec path is expected to show a message.
        if (how.codec) {
            std::ofstream(waves[1], std::ios::trunc) << "RIFF but no wave";
        }
        ui_.messages.clear();
        const ChosenFilesReport report = Batch(how, waves, 2, root + "/out", true);
        ASSERT_EQ(report.files.size(), 4u) << how.name;
        EXPECT_FALSE(report.abortedAll);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(report.files[i].encoded, i != 1) << how.name << " " << i;
            EXPECT_EQ(fs::exists(waves[i]), i == 1) << how.name << " " << i;
        }
        std::vector<std::string> outputs;
        for (const auto& [name, bytes] : FilesBelow(root + "/out")) {
            outputs.push_back(name);
        }
        // Sorted by map key, so the outputs must be exactly the three good files' MP3s, with
        // nothing temporary left beside them.
        EXPECT_EQ(outputs, (std::vector<std::string>{"four.mp3", "one.mp3", "three.mp3"}))
            << how.name;
        EXPECT_EQ(ui_.messages.empty(), !how.codec) << how.name;
        if (how.way == Way::Recordings) {
            EXPECT_EQ(FailedRecordings(waves, report, settings_), 1) << how.name;
        }
    }
}

// The peak window's abort of an earlier batch does not end a batch of the encoder program,
// which shows only the waiting window.
TEST_F(ChosenFilesTest, AnEarlierBatchsAbortDoesNotEndAProgramBatch) {
    const std::string root = dir_.file("after an abort");
    std::vector<std::string> waves;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        waves.push_back(QuietWave(root + "/in/" + name, 30, 1));
    }
    // staleAbortAll keeps abortAllRequested true until showPeakWindow is called, which stands for
    // an abort left over from an earlier batch.
    ui_.staleAbortAll = true;
    const ChosenFilesReport report =
        Batch({"dropped, program", Way::DropEncode, false}, waves, 2, root + "/out", false);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_FALSE(report.abortedAll);
    for (const ChosenFileReport& file : report.files) {
        EXPECT_TRUE(file.encoded) << file.path;
    }
}

// The abort while two files are encoded ends both: what was encoded before stays with its
// wave gone, the two runs leave nothing, the file not started is not reported, and every
// wave not encoded stays.
TEST_F(ChosenFilesTest, AbortWithTwoRunsGoingKeepsWhatWasEncoded) {
    for (const BatchWay& how : kParallelWays) {
        if (how.way == Way::DropBoth) {
            continue;
        }
        const std::string root = dir_.file(std::string("aborted ") + how.name);
        // The codec needs long files to be caught at work; the program waits on "slow".
        const std::size_t longFile = how.codec ? 4500 : 60;
        const std::vector<std::string> waves = {QuietWave(root + "/in/one.wav", 60, 1),
                                                QuietWave(root + "/in/slow2.wav", longFile, 2),
                                                QuietWave(root + "/in/slow3.wav", longFile, 3),
                                                QuietWave(root + "/in/four.wav", 60, 4)};
        ui_.captions.clear();
        ui_.codecCaptions.clear();
        // Aborts once both slow outputs are being written, that is, while two runs are in progress
        // together.
        ui_.abortWhen = [&root] { return SlowFilesBeingWritten(root + "/out") == 2; };
        const ChosenFilesReport report = Batch(how, waves, 2, root + "/out", true);
        ui_.abortWhen = nullptr;
        EXPECT_TRUE(report.abortedAll) << how.name;
        // The fourth is reported only when its normalizing had begun, and it is not encoded.
        ASSERT_EQ(report.files.size(), report.files.size() == 4 && Normalizes(how.way) ? 4u : 3u)
            << how.name;
        if (report.files.size() == 4) {
            EXPECT_FALSE(report.files[3].encoded) << how.name;
        }
        EXPECT_TRUE(report.files[0].encoded) << how.name;
        EXPECT_FALSE(report.files[2].encoded) << how.name;
        EXPECT_FALSE(fs::exists(waves[0])) << how.name;
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(fs::exists(waves[i]), i == 3 || !report.files[i].encoded) << how.name << i;
        }
        std::vector<std::string> outputs;
        for (const auto& [name, bytes] : FilesBelow(root + "/out")) {
            outputs.push_back(name);
        }
        // Whether slow2 finished before the abort varies, so the expected outputs follow its
        // report: one.mp3 alone, or one.mp3 with slow2.mp3.
        const std::vector<std::string> kept = report.files[1].encoded
                                                  ? std::vector<std::string>{"one.mp3", "slow2.mp3"}
                                                  : std::vector<std::string>{"one.mp3"};
        EXPECT_EQ(outputs, kept) << how.name;
        if (how.way == Way::Recordings) {
            // Every take not encoded counts as failed: three of the four, less one if slow2 made
            // it.
            EXPECT_EQ(FailedRecordings(waves, report, settings_),
                      3 - (report.files[1].encoded ? 1 : 0))
                << how.name;
        }
    }
}

// With two files encoded by the codec at once, the peak window names the older one and
// shows its figures, and its skip ends that file alone: the other and the rest are encoded.
TEST_F(ChosenFilesTest, TheSkipOfTwoRunningFilesEndsTheOneTheWindowNames) {
    const std::string root = dir_.file("skipped");
    const std::vector<std::string> waves = {QuietWave(root + "/in/slow1.wav", 4500, 1),
                                            QuietWave(root + "/in/slow2.wav", 4500, 2),
                                            QuietWave(root + "/in/three.wav", 60, 3)};
    ui_.codecCaptions.clear();
    // Presses skip once, when both long codec runs are writing. The window names the older one,
    // slow1, so slow1 alone ends and slow2 and three are still encoded.
    ui_.skipWhen = [&root] { return SlowFilesBeingWritten(root + "/out") == 2; };
    const ChosenFilesReport report =
        Batch({"created now by the codec", Way::CreateNow, true}, waves, 2, root + "/out", false);
    ui_.skipWhen = nullptr;
    EXPECT_FALSE(report.abortedAll);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_FALSE(report.files[0].encoded);
    EXPECT_TRUE(report.files[1].encoded);
    EXPECT_TRUE(report.files[2].encoded);
    std::vector<std::string> outputs;
    for (const auto& [name, bytes] : FilesBelow(root + "/out")) {
        outputs.push_back(name);
    }
    EXPECT_EQ(outputs, (std::vector<std::string>{"slow2.mp3", "three.mp3"}));
    ASSERT_FALSE(ui_.codecCaptions.empty());
    EXPECT_EQ(ui_.codecCaptions.front(), "Creating MP3 - slow1.wav, file 1 of 3");
}

// A take whose wave was to go after its encoding but could not be deleted counts as
// failed, so the command line does not report success over it.
TEST_F(ChosenFilesTest, ARecordingWhoseWaveCannotGoCountsAsFailed) {
    settings_.UseNormalizing = false;
    settings_.UseL3enc = true;
    settings_.DeleteWave = true;
    // The same take is processed with removal allowed and then refused. A refused removal leaves
    // the wave in place and counts the take as failed, although it was encoded.
    for (const bool refused : {false, true}) {
        const std::string wave = Wave("take.wav");
        test::FaultyFileSystem fileSystem;
        fileSystem.failing = refused ? test::FailingCall::Remove : test::FailingCall::None;
        ChosenFilesContext context = Context();
        context.fileSystem = &fileSystem;
        const ChosenFilesReport report = ProcessRecordedFiles({wave}, context, ui_);
        ASSERT_EQ(report.files.size(), 1u);
        EXPECT_TRUE(report.files[0].encoded);
        EXPECT_EQ(FailedRecordings({wave}, report, settings_), refused ? 1 : 0);
        EXPECT_EQ(fs::exists(wave), refused);
    }
}

TEST_F(ChosenFilesTest, FileDialogTitles) {
    // With the limit on, the title gives the range 92%–99%; with it off, "unconditionally".
    settings_.NormalizeLimit = true;
    settings_.NormalizeLow = 92;
    settings_.NormalizeHigh = 99;
    EXPECT_EQ(NormalizeDialogTitle(settings_, texts_),
              "Select file(s) to normalize to 98% if not between 92% - 99%");
    settings_.NormalizeLimit = false;
    EXPECT_EQ(NormalizeDialogTitle(settings_, texts_),
              "Select file(s) to normalize to 98% unconditionally");

    // The title shows the arguments built from the bitrate, high-quality and CRC settings. With
    // own arguments on, that text is shown as written, "%1" included.
    settings_.L3encBitrate = 112000;
    settings_.L3encHQBit = true;
    settings_.L3CRCFlag = true;
    EXPECT_EQ(EncodeDialogTitle(settings_, texts_),
              "Select file(s) to create MP3's from (with: -br 112000 -hq -crc)");
    settings_.UseOwnL3encArguments = true;
    settings_.L3encArguments = "-b 256 %1";
    EXPECT_EQ(EncodeDialogTitle(settings_, texts_),
              "Select file(s) to create MP3's from (with: -b 256 %1)");
}

}  // namespace
}  // namespace ps
