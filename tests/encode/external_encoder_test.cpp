/*
 * Exercises the external-encoder path: BuildEncoderJob turns settings and a request into an
 * EncoderJob, StartExternalEncode launches it under an EncoderWatcher, the tests poll the watcher
 * until the process ends, and FinishExternalEncode then tags, moves and decides whether the wave
 * stays, through an EncodeCompletionContext with test hooks. One script, symlinked under each
 * encoder name, logs its arguments and working directory to files named by an environment
 * variable, and FAKE_ENCODER_MODE selects its behaviour. FinishExternalEncode returns no value
 * while the encoder still runs. Separate tests cover the input check, the chosen-file tag title
 * and the watcher's state read from another thread during runs.
 */
#include "encode/external_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_fixtures.h"
#include "audio/wave_file.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/process_linux.h"
#include "settings/settings.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::Bytes;

// Returns each line without its newline; a missing file opens in a failed state, so the loop never
// runs and the result is empty.
Args ReadLines(const std::string& path) {
    std::ifstream in(path);
    Args lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Converts the whole file to a string so tests can compare it with substr and string literals.
std::string ReadText(const std::string& path) {
    const Bytes bytes = test::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The fake encoder under the names of the three families, a destination directory,
// and the log the encoder writes its arguments to.
class ExternalEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "bin");
        fs::create_directories(dir_.path() / "rips");
        fs::create_directories(dir_.path() / "in");
        // Every name points at the same script, so only the file name in L3encFilename differs
        // between the families under test.
        for (const char* name : {"l3enc", "MP3ENC31.EXE", "lame"}) {
            fs::create_symlink(PS_TEST_DATA_DIR "/fake_encoder.sh", dir_.path() / "bin" / name);
        }
        // The child inherits the environment, which is how the script learns where to log;
        // overwrite is 1 so each test's own directory wins.
        setenv("FAKE_ENCODER_LOG", log().c_str(), 1);
        // An empty mode selects the script's ordinary run; tests switch it with Mode before
        // starting a job.
        Mode("");
        settings_.L3encFilename = encoder("l3enc");
        settings_.L3encBitrate = 112000;
        settings_.DestinationDirectory = dir_.file("rips");
        fields_.title = "Song";
        fields_.artist = "Artist";
        fields_.album = "Album";
        fields_.genre = 17;
    }
    // Unset so later tests in the same process do not inherit this test's log path or mode.
    void TearDown() override {
        unsetenv("FAKE_ENCODER_LOG");
        unsetenv("FAKE_ENCODER_MODE");
    }

    static void Mode(const char* mode) { setenv("FAKE_ENCODER_MODE", mode, 1); }
    std::string encoder(const std::string& name) const { return dir_.file("bin/" + name); }
    std::string log() const { return dir_.file("args.txt"); }
    std::string rips(const std::string& name) const { return dir_.file("rips/" + name); }

    // Starts the job and waits, bounded, for the encoder to end.
    bool Run(EncoderJob& job) {
        if (StartExternalEncode(fileSystem_, watcher_, job, [] {}) != EncodeStart::Started) {
            return false;
        }
        // Bounded at ten seconds so a hung encoder fails the test instead of stalling it.
        return WaitForEnd(std::chrono::seconds(10));
    }
    // Polls every 5 ms; on passing the deadline it aborts the encoder so the process does not
    // outlive the test, and returns false.
    bool WaitForEnd(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (watcher_.running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                watcher_.abort();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Completion context with test hooks: no settle pause, a move hook that records its source and
    // stores to rips/"Artist - Song.mp3", and a counter of wave-keeping calls.
    EncodeCompletionContext Context() {
        EncodeCompletionContext context(settings_, fileSystem_, fields_);
        context.tagSource.useID3Tag = true;
        context.trackSectors = 1;
        context.settleDelay = std::chrono::milliseconds(0);
        context.moveToTrackFinalName = [this](const std::string& path) {
            movedFrom_ = path;
            // Success only for MoveResult::Moved; any other result counts as a failed store, so a
            // final name left over from an earlier case makes the move fail.
            return fileSystem_.moveWithoutReplace(path, rips("Artist - Song.mp3")) ==
                   MoveResult::Moved;
        };
        context.keepWave = [this] { ++waveKept_; };
        return context;
    }

    // Writes the rip's wave under the temporary wave name in rips, then builds the job from a
    // default EncodeRequest, which these tests use as the ripped-track case.
    EncoderJob RippedTrackJob() {
        test::WriteAll(rips(TemporaryWaveName()), test::WaveBytes(test::Music(2)));
        return BuildEncoderJob(settings_, EncodeRequest{});
    }

    // A wave file chosen by the user, with or without the track tag block of a rip.
    EncoderJob ChosenFileJob(bool withBlock) {
        const std::string input = dir_.file("in/Song.wav");
        Bytes bytes = test::WaveBytes(test::Music(2));
        if (withBlock) {
            TrackTagFields blockFields;
            blockFields.title = "Block Title";
            const std::string block = BuildTrackTag(blockFields, 0, "Block Name", {});
            // Keeps the 125 bytes from offset 16, so the test of the tagged chosen file can expect
            // the appended tag to be "TAG" followed by them, 3 + 125 bytes.
            blockBody_ = block.substr(16, 125);
            // The tag block follows the wave data at the end of the file.
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        test::WriteAll(input, bytes);
        EncodeRequest request;
        request.kind = EncodeKind::ChosenFile;
        request.path = input;
        return BuildEncoderJob(settings_, request);
    }

    test::TempDir dir_;
    Settings settings_;
    TrackTagFields fields_;
    LinuxFileSystem fileSystem_;
    LinuxProcessLauncher launcher_;
    // Declared after launcher_ so launcher_ is constructed before the watcher that takes it and
    // destroyed after it.
    EncoderWatcher watcher_{launcher_};
    // Path the move hook received; empty means the hook never ran.
    std::string movedFrom_;
    // Number of keepWave calls; tests reset it between loop cases.
    int waveKept_ = 0;
    std::string blockBody_;
};

TEST_F(ExternalEncoderTest, EachFamilyGetsExactlyItsArgumentVector) {
    // Both flags stay set for every case, so each family's vector is checked with them on.
    settings_.L3encHQBit = true;
    settings_.L3CRCFlag = true;
    struct Case {
        std::string name;
        EncodeKind kind;
    };
    for (const Case& c :
         {Case{"l3enc", EncodeKind::RippedTrack}, Case{"l3enc", EncodeKind::ChosenFile},
          Case{"MP3ENC31.EXE", EncodeKind::RippedTrack},
          Case{"MP3ENC31.EXE", EncodeKind::ChosenFile}, Case{"lame", EncodeKind::RippedTrack},
          Case{"lame", EncodeKind::ChosenFile}}) {
        SCOPED_TRACE(c.name + " kind " + std::to_string(static_cast<int>(c.kind)));
        settings_.L3encFilename = encoder(c.name);
        EncoderJob job =
            c.kind == EncodeKind::RippedTrack ? RippedTrackJob() : ChosenFileJob(false);
        ASSERT_TRUE(Run(job));
        // Element 0 is the program itself; the script logs only the arguments after it.
        const Args expected(job.process.arguments.begin() + 1, job.process.arguments.end());
        EXPECT_EQ(ReadLines(log()), expected);
        // The encoder runs with its own directory as working directory.
        EXPECT_EQ(ReadLines(log() + ".cwd"), Args{dir_.file("bin")});
        EXPECT_TRUE(fs::exists(job.outputPath));
        EXPECT_EQ(watcher_.exitStatus().state, ProcessStatus::State::Exited);
        // Removed so the next case cannot find this case's output.
        fs::remove(job.outputPath);
    }
}

TEST_F(ExternalEncoderTest, HostileNamesStayInsideTheirArguments) {
    const std::string d = dir_.path().string();
    settings_.UseOwnL3encArguments = true;
    // From the expected vector below: %1 is the artist, %2 the album, %3 the two-digit track
    // number and %4 the track name; the quoted "%4 (%3)" stays one argument, and the own arguments
    // follow the input and output paths.
    settings_.L3encArguments = "--ta %1 --tl %2 --tt %4 --tc \"%4 (%3)\" %4";
    const OwnArgumentValues cases[] = {
        {"$(touch " + d + "/p1)", "\"; touch " + d + "/p3 #", 3, "`touch " + d + "/p2`"},
        {"A; touch " + d + "/p4", "B' && touch " + d + "/p5 '", 4, "--delete-after"},
    };
    // Each value carries shell syntax; every one must reach the encoder as a single literal
    // argument.
    for (const auto& values : cases) {
        EncodeRequest request;
        request.values = values;
        test::WriteAll(rips(TemporaryWaveName()), test::WaveBytes(test::Music(1)));
        EncoderJob job = BuildEncoderJob(settings_, request);
        ASSERT_TRUE(Run(job));
        // Track 3 gives "03", so the case expects "--tc" followed by the name and " (03)"; the
        // prefix fits only the one-digit tracks used here.
        const std::string number = "0" + std::to_string(values.track);
        const Args expected = {rips(TemporaryWaveName()),
                               rips(TemporaryFileStem() + ".mp3"),
                               "--ta",
                               values.artist,
                               "--tl",
                               values.album,
                               "--tt",
                               values.trackName,
                               "--tc",
                               values.trackName + " (" + number + ")",
                               values.trackName};
        EXPECT_EQ(ReadLines(log()), expected);
    }
    // No command ran: none of the marker files exists in the temp directory or in the encoder's
    // working directory.
    for (const char* name : {"p1", "p2", "p3", "p4", "p5"}) {
        EXPECT_FALSE(fs::exists(dir_.path() / name)) << name;
        EXPECT_FALSE(fs::exists(dir_.path() / "bin" / name)) << name;
    }
}

TEST_F(ExternalEncoderTest, RippedTrackIsTaggedMovedAndItsWaveDeleted) {
    settings_.DeleteWave = true;
    EncoderJob job = RippedTrackJob();
    // The speed statistic at index 7 must change once a finished run is completed.
    const double speedBefore = settings_.EncodingSpeed[7];
    ASSERT_TRUE(Run(job));
    // Size before finishing, so the later size check shows exactly one tag was appended.
    const std::size_t encodedSize = fs::file_size(job.outputPath);
    EncodeCompletionContext context = Context();
    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->outputFound);
    EXPECT_TRUE(done->tagWritten);
    EXPECT_TRUE(done->movedToFinalName);
    EXPECT_TRUE(done->waveDeleted);
    EXPECT_TRUE(done->statisticsUpdated);
    EXPECT_NE(settings_.EncodingSpeed[7], speedBefore);
    EXPECT_EQ(movedFrom_, rips(TemporaryFileStem() + ".mp3"));
    EXPECT_FALSE(fs::exists(rips(TemporaryWaveName())));
    EXPECT_EQ(waveKept_, 0);
    const std::string final = ReadText(rips("Artist - Song.mp3"));
    ASSERT_EQ(final.size(), encodedSize + kId3TagSize);
    Id3TagSource source;
    const auto tag = BuildId3Tag(fields_, source);
    // The appended bytes equal BuildId3Tag of the fixture fields with a default source.
    EXPECT_EQ(final.substr(encodedSize), std::string(tag.begin(), tag.end()));
}

// The pause before the output is looked at runs from the encoder's end: a run taken at once
// waits all of it, one taken after it has passed (while the next track was read) not at all.
TEST_F(ExternalEncoderTest, TheSettlePauseCountsFromTheEncodersEnd) {
    for (const bool takenLate : {false, true}) {
        EncoderJob job = RippedTrackJob();
        ASSERT_TRUE(Run(job));
        if (takenLate) {
            // 600 ms is past the 500 ms settle delay, so the pause has already run out when the
            // run is finished.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        EncodeCompletionContext context = Context();
        context.settleDelay = std::chrono::milliseconds(500);
        const auto taken = std::chrono::steady_clock::now();
        const auto done = FinishExternalEncode(watcher_, job, context);
        const auto paused = std::chrono::steady_clock::now() - taken;
        ASSERT_TRUE(done.has_value());
        EXPECT_TRUE(done->outputFound);
        // Either way at least the settle delay has passed since the encoder ended.
        EXPECT_GE(std::chrono::steady_clock::now() - watcher_.endTime(), context.settleDelay);
        if (takenLate) {
            EXPECT_LT(paused, context.settleDelay) << "a late run waited again";
        } else {
            // 400 rather than 500 ms because the pause counts from endTime, which is before taken;
            // up to 100 ms may pass between the end and the call.
            EXPECT_GE(paused, std::chrono::milliseconds(400));
        }
        // Removed so the next case's move without replace is not blocked by this case's file.
        fs::remove(rips("Artist - Song.mp3"));
    }
}

TEST_F(ExternalEncoderTest, WithoutOutputOrWithAFailedEncoderTheWaveIsKept) {
    settings_.DeleteWave = true;
    // "fail" writes its output and exits 3: a partial file must never get a final name.
    for (const char* mode : {"nooutput", "fail"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        waveKept_ = 0;
        movedFrom_.clear();
        EncoderJob job = RippedTrackJob();
        ASSERT_TRUE(Run(job));
        EncodeCompletionContext context = Context();
        const auto done = FinishExternalEncode(watcher_, job, context);
        ASSERT_TRUE(done.has_value());
        // For "fail" the output exists yet is not found, so a non-zero exit counts as no output.
        EXPECT_FALSE(done->outputFound);
        EXPECT_FALSE(done->movedToFinalName);
        EXPECT_FALSE(done->waveDeleted);
        EXPECT_TRUE(movedFrom_.empty());
        // The written output is removed, not left for a later run to pick up.
        EXPECT_FALSE(fs::exists(job.outputPath));
        EXPECT_FALSE(fs::exists(rips("Artist - Song.mp3")));
        EXPECT_TRUE(fs::exists(rips(TemporaryWaveName())));
        EXPECT_EQ(waveKept_, 1);
    }
}

TEST_F(ExternalEncoderTest, TheWaveStaysWhenTheEncodedFileCouldNotBeStored) {
    settings_.DeleteWave = true;
    EncoderJob job = RippedTrackJob();
    ASSERT_TRUE(Run(job));
    EncodeCompletionContext context = Context();
    // Storing always fails, so the wave must stay even though DeleteWave is set.
    context.moveToTrackFinalName = [](const std::string&) { return false; };
    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->outputFound);
    EXPECT_FALSE(done->waveDeleted);
    EXPECT_TRUE(fs::exists(rips(TemporaryWaveName())));
    EXPECT_EQ(waveKept_, 1);
}

TEST_F(ExternalEncoderTest, ChosenFileWithATagBlockTakesItsTagAndFinalName) {
    EncoderJob job = ChosenFileJob(true);
    ASSERT_TRUE(Run(job));
    const std::size_t encodedSize = fs::file_size(job.outputPath);
    EncodeCompletionContext context = Context();
    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->movedToFinalName);
    const std::string final = ReadText(rips("Block Name.mp3"));
    ASSERT_EQ(final.size(), encodedSize + kId3TagSize);
    // Both the tag and the final name "Block Name" come from the block, not from the fixture
    // fields.
    EXPECT_EQ(final.substr(encodedSize), "TAG" + blockBody_);
    EXPECT_TRUE(fs::exists(dir_.file("in/Song.wav")));  // the dropped file is not deleted here
}

TEST_F(ExternalEncoderTest, ChosenFileWithoutABlockGoesToTheTargetNameOrANumberedOne) {
    // The target name is taken, so outputs get numbered names; the second run finds Song-1.mp3
    // taken too and gets Song-2.mp3.
    test::WriteAll(rips("Song.mp3"), Bytes{'o', 'l', 'd'});
    for (const char* expected : {"Song-1.mp3", "Song-2.mp3"}) {
        EncoderJob job = ChosenFileJob(false);
        ASSERT_TRUE(Run(job));
        EncodeCompletionContext context = Context();
        const auto done = FinishExternalEncode(watcher_, job, context);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->outputPath, rips(expected));
        EXPECT_TRUE(fs::exists(rips(expected)));
    }
    // The existing file is never overwritten.
    EXPECT_EQ(ReadText(rips("Song.mp3")), "old");
}

TEST_F(ExternalEncoderTest, AnOlderFileBesideTheInputIsNotTakenForTheOutput) {
    Mode("nooutput");
    EncoderJob job = ChosenFileJob(false);
    // A file already beside the input before the run; with no output from the encoder it must be
    // neither counted as output nor changed.
    test::WriteAll(job.besideInputPath, Bytes{'m', 'i', 'n', 'e'});
    ASSERT_TRUE(Run(job));
    EncodeCompletionContext context = Context();
    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->outputFound);
    EXPECT_EQ(ReadText(job.besideInputPath), "mine");
    EXPECT_FALSE(fs::exists(rips("Song.mp3")));
}

TEST_F(ExternalEncoderTest, AbortEndsARunningEncoderPromptly) {
    Mode("sleep");
    settings_.DeleteWave = true;
    EncoderJob job = RippedTrackJob();
    ASSERT_EQ(StartExternalEncode(fileSystem_, watcher_, job, [] {}), EncodeStart::Started);
    EXPECT_TRUE(watcher_.running());
    EncodeCompletionContext context = Context();
    // No result while the encoder still runs.
    EXPECT_FALSE(FinishExternalEncode(watcher_, job, context).has_value());
    // Let the encoder get as far as its partial output.
    for (int i = 0; i < 400 && !fs::exists(job.outputPath); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto abortedAt = std::chrono::steady_clock::now();
    watcher_.abort();
    ASSERT_TRUE(WaitForEnd(std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, std::chrono::seconds(2));
    EXPECT_TRUE(watcher_.aborted());
    // An aborted encoder ends by signal rather than by exit.
    EXPECT_EQ(watcher_.exitStatus().state, ProcessStatus::State::Signalled);

    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->aborted);
    EXPECT_FALSE(done->outputFound);
    EXPECT_FALSE(fs::exists(job.outputPath));  // the partial output is gone
    EXPECT_TRUE(movedFrom_.empty());
    EXPECT_TRUE(fs::exists(rips(TemporaryWaveName())));
    EXPECT_EQ(waveKept_, 1);
}

TEST_F(ExternalEncoderTest, ALeftoverOutputIsNotTakenForThisRunsOutput) {
    Mode("nooutput");
    EncoderJob job = RippedTrackJob();
    // Leftover from an earlier run at this run's output path, written before the start.
    test::WriteAll(job.outputPath, Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(Run(job));
    EncodeCompletionContext context = Context();
    const auto done = FinishExternalEncode(watcher_, job, context);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->outputFound);  // the last run's temp.mp3 is not this track's
    EXPECT_TRUE(movedFrom_.empty());
}

// An own extension "wav": an encoder that truncates its output, finished or aborted,
// must leave the rip whole.
TEST_F(ExternalEncoderTest, AnOwnExtensionWavNeverTouchesTheRip) {
    settings_.UseOwnExtension = true;
    settings_.OwnExtension = "wav";
    settings_.DeleteWave = true;
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "finished");
        // "truncate" finishes normally and "sleep" runs until aborted; both write to an output
        // path that, with the own extension, ends in wav.
        Mode(abort ? "sleep" : "truncate");
        waveKept_ = 0;
        EncoderJob job = RippedTrackJob();
        // Snapshot of the rip, compared after the encoder ends and again after finishing.
        const Bytes rip = test::ReadAll(rips(TemporaryWaveName()));
        ASSERT_EQ(StartExternalEncode(fileSystem_, watcher_, job, [] {}), EncodeStart::Started);
        if (abort) {
            for (int i = 0; i < 400 && !fs::exists(job.outputPath); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            watcher_.abort();
        }
        ASSERT_TRUE(WaitForEnd(std::chrono::seconds(10)));
        EXPECT_EQ(test::ReadAll(rips(TemporaryWaveName())), rip);
        EncodeCompletionContext context = Context();
        // Storing fails, so the wave has to be kept and counted once.
        context.moveToTrackFinalName = [](const std::string&) { return false; };
        const auto done = FinishExternalEncode(watcher_, job, context);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(test::ReadAll(rips(TemporaryWaveName())), rip);
        EXPECT_FALSE(done->waveDeleted);
        EXPECT_EQ(waveKept_, 1);
    }
}

TEST_F(ExternalEncoderTest, AnEncoderThatCannotStartIsReported) {
    settings_.L3encFilename = encoder("missing");
    EncoderJob job = BuildEncoderJob(settings_, EncodeRequest{});
    EXPECT_EQ(StartExternalEncode(fileSystem_, watcher_, job, [] {}), EncodeStart::NotStarted);
    // 0 reports a failed start; the stress test below requires 1 for a started run.
    EXPECT_EQ(watcher_.startResult(), 0);
    EXPECT_FALSE(watcher_.running());
    EXPECT_FALSE(watcher_.startError().empty());
}

TEST(EncoderInput, OpenedAndAcceptedByTheWaveReader) {
    test::TempDir dir;
    // A missing file cannot be opened, while 100 bytes of text open but are rejected.
    EXPECT_EQ(CheckEncoderInput(dir.file("none.wav")), EncoderInputCheck::CouldNotOpen);
    test::WriteAll(dir.file("text.wav"), Bytes(100, 'x'));
    EXPECT_EQ(CheckEncoderInput(dir.file("text.wav")), EncoderInputCheck::NotValid);
    // A 22,050 Hz mono file goes to the external encoder as it is.
    WaveHeader header = WaveHeader::ForDataLength(4);
    header.channels = 1;
    header.sampleRate = 22050;
    const auto bytes = header.encode();
    test::WriteAll(dir.file("mono.wav"), Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(CheckEncoderInput(dir.file("mono.wav")), EncoderInputCheck::Ok);
}

TEST(ChosenFileTagTitle, EditorTitleOnlyForASingleFile) {
    // The editor's title is used only with one file and a non-empty title; otherwise the file's
    // stem is used, with or without an extension.
    EXPECT_EQ(ChosenFileTagTitle("/in/Song.wav", 1, "Edited"), "Edited");
    EXPECT_EQ(ChosenFileTagTitle("/in/Song.wav", 2, "Edited"), "Song");
    EXPECT_EQ(ChosenFileTagTitle("/in/Song.wav", 1, ""), "Song");
    EXPECT_EQ(ChosenFileTagTitle("/in/abc", 1, ""), "abc");
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// The user-interface thread reads the run's state while the watcher thread starts,
// finishes or is aborted: the flags and the results behind them must agree, run after run.
TEST(EncoderWatcherStress, StateReadWhileRunsFinishAndAbort) {
    LinuxProcessLauncher launcher;
    EncoderWatcher watcher(launcher);
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        // Runs 2, 5, 8 and so on, 13 of the 40, are aborted; the rest exit with code 3.
        const bool abortIt = run % 3 == 2;
        ProcessSpec command{{"/bin/sh", "-c", abortIt ? "sleep 5" : "exit 3"}, {}};
        ASSERT_TRUE(watcher.start(command));
        int polls = 0;
        // A value of -1 keeps the loop going; afterwards 1 is required.
        while (watcher.running() || watcher.startResult() == -1) {
            (void)watcher.startError();
            (void)watcher.exitStatus();
            (void)watcher.startTime();
            // Aborts on the third poll after the start is reported, while the sleep is still
            // running.
            if (abortIt && watcher.startResult() == 1 && ++polls == 3) {
                watcher.abort();
            }
            std::this_thread::yield();
        }
        ASSERT_EQ(watcher.startResult(), 1);
        const ProcessStatus status = watcher.exitStatus();
        if (abortIt) {
            EXPECT_TRUE(watcher.aborted());
        } else {
            EXPECT_EQ(status.state, ProcessStatus::State::Exited);
            // The shell's exit code 3 must come through unchanged.
            EXPECT_EQ(status.code, 3);
        }
    }
}

}  // namespace
}  // namespace ps
