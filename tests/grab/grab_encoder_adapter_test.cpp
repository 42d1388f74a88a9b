/*
 * Runs grab jobs whose encoder is a GrabEncoderAdapter launching a real child process through
 * LinuxProcessLauncher: a shell script symlinked as bin/lame, so the adapter treats it as LAME.
 * The FAKE_ENCODER_MODE environment variable picks the script's behaviour. The script records its
 * argument vector and working directory in files named by the fixture, so each test can read back
 * exactly how the adapter called it. The tests then check which files end up in the destination,
 * the ID3 tag appended to each MP3, and the store codes and row texts. They also check what is
 * kept when the encoder fails, is missing or is aborted.
 */
#include "grab/grab_encoder_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/wave_file.h"
#include "grab/copy_status.h"
#include "grab/output_store.h"
#include "platform/linux/process_linux.h"
#include "support/grab_doubles.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// Returns the file's lines in order without their newline characters; a file that cannot be opened
// yields an empty vector because the stream fails before the first getline.
Args ReadLines(const fs::path& path) {
    std::ifstream in(path);
    Args lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A grab job over the scripted drive whose encoder is the adapter, running the fake
// encoder under the name "lame" (so it gets LAME's argument conventions).
class GrabEncoderAdapterTest : public test::GrabRig {
  protected:
    // The symlink and environment are set up before any job can launch the script, and the settle
    // delay is set to zero so no test waits on it.
    void SetUp() override {
        GrabRig::SetUp();
        fs::create_directories(root_ / "bin");
        fs::create_symlink(PS_TEST_DATA_DIR "/fake_encoder.sh", root_ / "bin" / "lame");
        // The overwrite flag 1 replaces any value already in the environment; the script writes
        // its argument list to this path and its working directory to the same path plus .cwd,
        // which the first test reads back.
        setenv("FAKE_ENCODER_LOG", Log().c_str(), 1);
        // An empty mode is the run that writes an MP3; tests set "sleep", "fail" or "nooutput" to
        // get the other behaviours.
        setenv("FAKE_ENCODER_MODE", "", 1);
        settings.L3encFilename = (root_ / "bin" / "lame").string();
        // 112000 reaches the script as "-b" followed by "112", as the argument check in the first
        // test expects.
        settings.L3encBitrate = 112000;
        settings.UseL3enc = true;
        settings.UseID3Tag = true;
        settings.ID3AppendChecksum = true;
        settings.ID3Year = "1999";
        settings.ID3Genre = 17;
        adapter.setSettleDelay(std::chrono::milliseconds(0));
        adapter.attach(&ui, {});
        // One track after the other, through the one session these tests look into.
        settings.EncoderThreads = 1;
    }
    // Both variables are removed so a later test never launches the script with a leftover mode or
    // log path.
    void TearDown() override {
        unsetenv("FAKE_ENCODER_LOG");
        unsetenv("FAKE_ENCODER_MODE");
        GrabRig::TearDown();
    }

    std::string Log() const { return (root_ / "args.txt").string(); }
    // Full path of a name in the destination, in the same form the adapter writes into the
    // encoder's argument list.
    std::string D(const std::string& name) const { return (Dest() / name).string(); }

    // Builds the rig's job parts with the optional pump, swaps in the adapter as encoder and runs
    // one Grab; each call makes a fresh GrabJob, so a test can call it repeatedly in a loop.
    GrabOutcome RunJob(std::function<void()> pump = {}) {
        GrabJobParts parts = Parts(std::move(pump));
        parts.encoder = &adapter;
        GrabJob job(parts);
        return job.run(GrabMode::Grab);
    }

    // The names below the destination, sorted; the grab's log is checked on its own.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Dest())) {
            // Only regular files count, so subdirectories and the grab's .log file never appear in
            // the expected lists.
            if (entry.is_regular_file() && entry.path().extension() != ".log") {
                names.push_back(fs::relative(entry.path(), Dest()).string());
            }
        }
        // Sorting makes the ElementsAre checks independent of the directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The ID3 tag the completion should have appended for a track of the rig's disc.
    std::string ExpectedTag(int track) const {
        TrackTagFields fields;
        fields.title = "Song " + std::to_string(track);
        fields.artist = "Band";
        fields.album = "Live";
        fields.year = "1999";
        fields.genre = 17;
        Id3TagSource source;
        source.useID3Tag = true;
        source.appendChecksum = true;
        // Reads the checksum the job stored for the track, so this must be called after the run
        // has filled the results.
        source.checksum = disc.tracks[static_cast<std::size_t>(track)].results.checksum;
        const auto tag = BuildId3Tag(fields, source);
        return {tag.begin(), tag.end()};
    }

    // Declared before adapter so it is constructed first; the adapter's initializer binds a
    // reference to it.
    LinuxProcessLauncher launcher;
    GrabEncoderAdapter adapter{settings, disc, files, launcher, texts};
};

TEST_F(GrabEncoderAdapterTest, RippedTracksAreEncodedTaggedAndStoredUnderTheirNames) {
    // Each pass clears the destination first so the second pass never sees files left by the
    // first.
    for (const bool deleteWave : {true, false}) {
        SCOPED_TRACE(deleteWave ? "DeleteWave" : "keep the wave");
        for (const auto& entry : fs::directory_iterator(Dest())) {
            fs::remove_all(entry.path());
        }
        settings.DeleteWave = deleteWave;

        ASSERT_EQ(RunJob(), GrabOutcome::Completed);

        // The last run's exact argument vector and working directory.
        EXPECT_THAT(ReadLines(Log()), ElementsAre(D(TemporaryWaveName()),
                                                  D(TemporaryFileStem() + ".mp3"), "-b", "112"));
        // The script runs with the encoder's own directory as its working directory, not the
        // destination.
        EXPECT_THAT(ReadLines(Log() + ".cwd"), ElementsAre((root_ / "bin").string()));
        if (deleteWave) {
            EXPECT_THAT(Names(),
                        ElementsAre("Band - Song 1.mp3", "Band - Song 2.mp3", "Band - Song 3.mp3"));
        } else {
            EXPECT_THAT(Names(),
                        ElementsAre("Band - Song 1.mp3", "Band - Song 1.wav", "Band - Song 2.mp3",
                                    "Band - Song 2.wav", "Band - Song 3.mp3", "Band - Song 3.wav"));
        }
        for (int track = 1; track <= 3; ++track) {
            const TrackCopyResults& results = disc.tracks[static_cast<std::size_t>(track)].results;
            EXPECT_EQ(results.compressedStoreCode, kStoredUnderPlainName);
            // A deleted wave leaves waveStoreCode at 0; a kept one is stored under its plain name.
            EXPECT_EQ(results.waveStoreCode, deleteWave ? 0 : kStoredUnderPlainName);
            const std::string mp3 =
                Read(Dest() / ("Band - Song " + std::to_string(track) + ".mp3"));
            ASSERT_GT(mp3.size(), kId3TagSize);
            // The first 18 bytes are the script's output and the last kId3TagSize bytes the
            // appended tag, which is why the file must be longer than the tag.
            EXPECT_EQ(mp3.substr(0, 18), "encoded audio data");
            EXPECT_EQ(mp3.substr(mp3.size() - kId3TagSize), ExpectedTag(track));
        }
        // The session holds only the latest run's result, which is track 3's MP3 since it is
        // encoded last.
        ASSERT_TRUE(adapter.session().result().has_value());
        EXPECT_EQ(adapter.session().result()->outputPath, D("Band - Song 3.mp3"));
        EXPECT_FALSE(adapter.completionTimerActive());
    }
}

TEST_F(GrabEncoderAdapterTest, SecondPhaseEncodesTheStoredWavesAndTheJobDeletesThem) {
    settings.RipAllTracksBeforeEncoding = true;
    settings.DeleteWave = true;
    // Rows list tracks 3, 1, 2, so the second phase encodes the stored waves in that order and the
    // last run reads Song 2's wave under its final name instead of the temporary one.
    disc.rows = {3, 1, 2};

    ASSERT_EQ(RunJob(), GrabOutcome::Completed);

    EXPECT_THAT(ReadLines(Log()),
                ElementsAre(D("Band - Song 2.wav"), D(TemporaryFileStem() + ".mp3"), "-b", "112"));
    EXPECT_THAT(Names(),
                ElementsAre("Band - Song 1.mp3", "Band - Song 2.mp3", "Band - Song 3.mp3"));
    const std::string mp3 = Read(Dest() / "Band - Song 1.mp3");
    ASSERT_GT(mp3.size(), kId3TagSize);
    EXPECT_EQ(mp3.substr(mp3.size() - kId3TagSize), ExpectedTag(1));
}

TEST_F(GrabEncoderAdapterTest, AnEncoderThatCannotStartIsReportedAndTheWaveKept) {
    // No file exists at this path, so the launch fails.
    settings.L3encFilename = (root_ / "bin" / "missing-lame").string();
    // Only track 1 is selected, which keeps each pass to one message and one wave.
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    // The wave is the only copy of the track: DeleteWave must not lose it.
    for (const bool deleteWave : {false, true}) {
        SCOPED_TRACE(deleteWave ? "DeleteWave" : "keep the wave");
        // The destination is recreated and the messages cleared so each pass counts only its own.
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        ui.messages.clear();
        settings.DeleteWave = deleteWave;

        // A launch failure still lets the job complete; it is reported once as a message.
        ASSERT_EQ(RunJob(), GrabOutcome::Completed);

        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_THAT(ui.messages[0].text, HasSubstr("Could not start:\n" + settings.L3encFilename));
        EXPECT_EQ(ui.messages[0].title, "Platterscoop");
        EXPECT_THAT(Names(), ElementsAre("Band - Song 1.wav"));
        EXPECT_EQ(disc.tracks[1].results.waveStoreCode, kStoredUnderPlainName);
    }
}

// The read was complete: the wave is all the track got, and the row says so with its path
// instead of "Copied OK".
TEST_F(GrabEncoderAdapterTest, AbortingTheWaitKillsTheEncoderAndKeepsTheWaveUnderItsName) {
    setenv("FAKE_ENCODER_MODE", "sleep", 1);
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    int polls = 0;
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(RunJob([&] {
                  // Abort all is pressed only once the encoder session is pending and five polls
                  // have passed, so it lands while the script sleeps and not during the read.
                  if (adapter.session().pending() && ++polls == 5) {
                      ui.abortAll = true;
                  }
              }),
              GrabOutcome::Aborted);

    // The fake encoder sleeps a minute unless it is killed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // After the abort the session is no longer pending and its result is marked aborted.
    EXPECT_FALSE(adapter.session().pending());
    ASSERT_TRUE(adapter.session().result().has_value());
    EXPECT_TRUE(adapter.session().result()->aborted);
    EXPECT_THAT(Names(), ElementsAre("Band - Song 1.wav"));
    const TrackCopyResults& results = disc.tracks[1].results;
    EXPECT_EQ(results.copyStatus, copy_status::kEncoderAborted);
    EXPECT_EQ(results.wavePath, (Dest() / "Band - Song 1.wav").string());
    EXPECT_THAT(disc.tracks[1].information,
                StartsWith("Encoder aborted, no MP3 made; the wave is kept: " + results.wavePath));
}

// Encoders that fail in each way the destination or the program can: the waves stay
// (under their final names), no partial file gets a final name, and the rows say so.
TEST_F(GrabEncoderAdapterTest, AFailedEncoderRunKeepsEveryWaveAndStoresNoPartialFile) {
    settings.DeleteWave = true;
    struct Case {
        const char* name;
        bool ripAllFirst;
        const char* mode;
        bool missingEncoder;
    };
    // Cases cover the script exiting with an error, exiting without writing the MP3, the same
    // error in the second phase, and a second phase whose encoder path does not exist.
    for (const Case& c : {Case{"per track, exits 3", false, "fail", false},
                          Case{"per track, no output", false, "nooutput", false},
                          Case{"second phase, exits 3", true, "fail", false},
                          Case{"second phase, missing encoder", true, "", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        // Results are reset so a status left by the previous case cannot satisfy this one.
        for (int t = 1; t <= 3; ++t) {
            disc.tracks[static_cast<std::size_t>(t)].results = {};
        }
        setenv("FAKE_ENCODER_MODE", c.mode, 1);
        settings.RipAllTracksBeforeEncoding = c.ripAllFirst;
        settings.L3encFilename = (root_ / "bin" / (c.missingEncoder ? "missing" : "lame")).string();

        ASSERT_EQ(RunJob(), GrabOutcome::Completed);

        EXPECT_THAT(Names(),
                    ElementsAre("Band - Song 1.wav", "Band - Song 2.wav", "Band - Song 3.wav"));
        // The missing-encoder case checks only the files; its row statuses are not asserted here.
        if (!c.missingEncoder) {
            for (int t = 1; t <= 3; ++t) {
                EXPECT_EQ(Status(t), copy_status::kEncoderProblem) << t;
            }
        }
    }
}

TEST_F(GrabEncoderAdapterTest, AWaveIsDeletedOnlyOnceItsCompressedFileIsStored) {
    settings.DeleteWave = true;
    disc.tracks[2].selected = disc.tracks[3].selected = false;
    // Every name the first track's MP3 could take is taken.
    std::ofstream(Dest() / "Band - Song 1.mp3") << "mine";
    // Fills the plain name and every numbered name up to kHighestNameNumber, so the MP3 has
    // nowhere to go.
    for (int n = 1; n <= kHighestNameNumber; ++n) {
        std::ofstream(Dest() / ("Band - Song 1-" + std::to_string(n) + ".mp3")) << "mine";
    }
    ASSERT_EQ(RunJob(), GrabOutcome::Completed);
    EXPECT_TRUE(fs::exists(Dest() / "Band - Song 1.wav"));
    // With no free MP3 name the compressed file is not stored, so the wave stays despite
    // DeleteWave.
    EXPECT_EQ(disc.tracks[1].results.compressedStoreCode, kNotStored);

    // A destination where nothing can be stored: temp.wav still holds the track and the
    // job stops before the next rip would truncate it.
    fs::remove_all(Dest());
    fs::create_directories(Dest());
    disc.tracks[2].selected = true;
    // Moves fail from here on, so not even the wave can be stored under a final name.
    files.failing = test::FailingCall::Move;
    EXPECT_EQ(RunJob(), GrabOutcome::Stopped);
    // writes() counts both runs: the first run's single read plus this run's read of track 1,
    // after which the job stops before track 2.
    EXPECT_EQ(aspi->writes().size(), 2u);
    // The data after the header still starts with "S0;", the mark of the read that began at sector
    // 0, so temp.wav still holds track 1.
    EXPECT_EQ(Read(Dest() / TemporaryWaveName()).substr(kWaveHeaderSize, 3), "S0;");
}

// Two tracks encoded at once in a destination where nothing can be stored: the job stops,
// and every wave read stays on the disk under its own name.
TEST_F(GrabEncoderAdapterTest, ParallelRunsThatCannotStoreKeepEveryWaveAndStopTheJob) {
    // Two encoder threads let two tracks encode at the same time.
    settings.EncoderThreads = 2;
    settings.DeleteWave = true;
    files.failing = test::FailingCall::Move;

    EXPECT_EQ(RunJob(), GrabOutcome::Stopped);

    std::vector<std::string> kept;
    // Every .wav in the destination with data beyond the header counts as kept, whatever its name;
    // its first three data bytes identify the read it came from.
    for (const auto& entry : fs::directory_iterator(Dest())) {
        const std::string bytes = Read(entry.path());
        if (entry.path().extension() == ".wav" && bytes.size() > kWaveHeaderSize) {
            kept.push_back(bytes.substr(kWaveHeaderSize, 3));
        }
    }
    std::sort(kept.begin(), kept.end());
    // One kept wave per read, and the smallest mark is the read from sector 0, so no read was lost
    // or overwritten.
    ASSERT_EQ(kept.size(), aspi->writes().size());
    EXPECT_EQ(kept.front(), "S0;");
}

TEST_F(GrabEncoderAdapterTest, InternalCodecOrNoEncoderStartsNothing) {
    GrabEncodeRequest request;
    request.wavePath = D(TemporaryWaveName());
    settings.InternalCodec = true;
    // With the internal codec chosen the adapter starts no process.
    EXPECT_EQ(adapter.startEncoding(request), encoder_start::kNotStarted);
    settings.InternalCodec = false;
    settings.L3encFilename.clear();
    // An empty encoder filename also starts nothing.
    EXPECT_EQ(adapter.startEncoding(request), encoder_start::kNotStarted);
    // No log file means the script never ran, and no message means neither case is reported to the
    // user.
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_THAT(ui.messages, IsEmpty());
}

}  // namespace
}  // namespace ps
