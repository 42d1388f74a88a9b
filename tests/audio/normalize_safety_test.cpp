// A pass that fails or is stopped half-way must leave the original file exactly as it
// was, report the failure, and leave no stray files beside it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include "support/faulty_file_system.h"

#include "audio/normalize_fixtures.h"
#include "settings/settings.h"

namespace ps::test {
namespace {

using namespace normalize_result;
using Stage = NormalizeProgress::Stage;

// Many reads' worth of loud and quiet audio.
std::vector<int> LongAudio() {
    // Forty blocks of kBlockSamples samples each, so any pass over it takes many reads. The
    // pattern (i * 7919) % 20000 - 10000 stays within -10000..9999, so the peak sits near 30 % of
    // full scale and the 50 % target set in SetUp gives the simple pass audio to change.
    std::vector<int> samples(40 * kBlockSamples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int>((i * 7919) % 20000) - 10000;
    }
    return samples;
}

// Files may grow only to `bytes` while it lives; writes beyond fail instead of
// ending the process.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored first because a write past RLIMIT_FSIZE otherwise raises that signal and
    // ends the test process; with it ignored, the write just fails. Only the soft limit is
    // lowered, and the hard limit keeps its previous value.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse order: the size limit is lifted before the old handler
    // comes back, so no write in between can raise SIGXFSZ while a handler that ends the process
    // is in place.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }

  private:
    // Limit and handler that were in force before construction, put back by the destructor.
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

class NormalizeSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One WAVE file of LongAudio in a fresh temporary directory; original_ keeps its bytes for
        // comparison after each pass.
        path_ = dir_.file("song.wav");
        WriteAll(path_, WaveOf(Samples16(LongAudio())));
        original_ = ReadAll(path_);
        settings_.NormalizeTo = 50;
    }
    // Checks both halves of the safety rule: the bytes match the file written in SetUp, and the
    // directory holds only that one file, so no temporary or partial output was left behind.
    void expectUntouched() {
        EXPECT_EQ(ReadAll(path_), original_);
        EXPECT_EQ(FilesIn(dir_), 1);
    }
    // Parameters for the advanced pass with normalizing and compression turned on; tests that care
    // about toNewFile set it on the copy.
    AdvancedParameters compressing() const {
        AdvancedParameters p;
        p.normalizing = true;
        p.peakTarget = 90;
        p.compressionWhen = 1;
        p.compression = 60;
        return p;
    }
    TempDir dir_;
    std::string path_;
    Bytes original_;
    Settings settings_;
};

TEST_F(NormalizeSafetyTest, StopDuringTheSimplePassKeepsTheOriginal) {
    RecordingProgress progress;
    progress.stopInStage = Stage::Normalizing;
    progress.stopAfter = 1;
    // The context carries the recorder, no pump callback, and 1 of 1 as the file's place in the
    // batch.
    const NormalizeOutcome out =
        SimpleNormalize(path_, settings_, std::nullopt, {&progress, {}, nullptr, 1, 1});
    EXPECT_EQ(out.code, Stopped);
    expectUntouched();
}

TEST_F(NormalizeSafetyTest, StopDuringTheScanChangesNothing) {
    RecordingProgress progress;
    // A stop while the peak is still being searched for must end the pass before anything is
    // written.
    progress.stopInStage = Stage::FindingPeak;
    progress.stopAfter = 1;
    EXPECT_EQ(SimpleNormalize(path_, settings_, std::nullopt, {&progress, {}, nullptr, 1, 1}).code,
              Stopped);
    expectUntouched();
}

TEST_F(NormalizeSafetyTest, StopDuringTheAdvancedPassKeepsTheOriginal) {
    // Rewrites in place, then writes to a new file; in both runs the source must stay as it was
    // and no second file may appear.
    for (bool toNewFile : {false, true}) {
        RecordingProgress progress;
        // Stops at the first progress of the modifying pass.
        progress.stopInStage = Stage::Modifying;
        progress.stopAfter = 1;
        AdvancedParameters p = compressing();
        p.toNewFile = toNewFile;
        const AnalyseOutcome out =
            AnalyseAndModify(path_, p, {true, false}, {&progress, {}, nullptr, 1, 1});
        EXPECT_EQ(out.code, Stopped) << toNewFile;
        // Before the stop, the pass reported measured values exactly once, from the level-checking
        // stage, so the stop came after analysis and during modification.
        EXPECT_EQ(progress.newValuesCalls, 1);
        EXPECT_EQ(progress.newValuesStage, Stage::CheckingLevels);
        expectUntouched();
    }
}

TEST_F(NormalizeSafetyTest, WriteFailureMidPassKeepsTheOriginal) {
    // Room for the header and some of the audio, not for the whole replacement.
    const auto limit = static_cast<rlim_t>(original_.size() / 2);
    // The size limit is half the original file, enough for the header and part of the audio, so
    // the write fails part-way through the replacement. Engine 0 is the simple pass, 1 the
    // advanced pass in place, and 2 the advanced pass to a new file.
    for (int engine = 0; engine < 3; ++engine) {
        NormalizeOutcome out;
        {
            // The limit lasts only for the pass and is lifted before the checks below.
            FileSizeLimit small(limit);
            if (engine == 0) {
                out = SimpleNormalize(path_, settings_, std::nullopt);
            } else {
                AdvancedParameters p = compressing();
                p.toNewFile = engine == 2;
                out = AnalyseAndModify(path_, p, {true, false});
            }
        }
        EXPECT_EQ(out.code, WriteFailed) << engine;
        // The failure must carry the disk-space message key, not just a failed code.
        EXPECT_STREQ(out.message.key, "NoDiskSpace") << engine;
        expectUntouched();
    }
}

TEST_F(NormalizeSafetyTest, SuccessfulPassReplacesTheFileAndKeepsItsPermissions) {
    namespace fs = std::filesystem;
    // These permissions differ from a typical default, so the check at the end shows that they
    // were carried over to the replacement.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const AnalyseOutcome out = AnalyseAndModify(path_, compressing(), {true, false});
    EXPECT_EQ(out.code, Modified);
    EXPECT_NE(ReadAll(path_), original_);
    // Same length: only sample values change, while the header and size stay.
    EXPECT_EQ(ReadAll(path_).size(), original_.size());
    EXPECT_EQ(FilesIn(dir_), 1);
    EXPECT_EQ(fs::status(path_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(NormalizeSafetyTest, AResultThatCannotBeCommittedNeverReplacesTheOriginal) {
    // Fails the flush to disk, then the final replace, in turn. Neither engine may report Modified
    // or touch the original when its result cannot be committed.
    for (const test::FailingCall call : {test::FailingCall::Sync, test::FailingCall::Replace}) {
        SCOPED_TRACE(static_cast<int>(call));
        test::FaultyFileSystem faulty;
        faulty.failing = call;
        NormalizeContext context;
        context.fileSystem = &faulty;
        EXPECT_NE(SimpleNormalize(path_, settings_, std::nullopt, context).code, Modified);
        expectUntouched();
        EXPECT_NE(AnalyseAndModify(path_, compressing(), {true, false}, context).code, Modified);
        expectUntouched();
    }
    // Control run through the same wrapper with nothing set to fail. It must succeed, which shows
    // that the failures above come from the injected calls and not from the wrapper itself.
    test::FaultyFileSystem working;
    NormalizeContext context;
    context.fileSystem = &working;
    EXPECT_EQ(SimpleNormalize(path_, settings_, std::nullopt, context).code, Modified);
    EXPECT_EQ(FilesIn(dir_), 1);
}

TEST_F(NormalizeSafetyTest, ThroughALinkTheLinkedFileChanges) {
    const std::string link = dir_.file("link.wav");
    // The pass is given the link's path, not the song's.
    std::filesystem::create_symlink(path_, link);
    EXPECT_EQ(SimpleNormalize(link, settings_, std::nullopt).code, Modified);
    // The link must still be a link and its target must hold the new audio; two entries remain,
    // the song and the link.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadAll(path_), original_);
    EXPECT_EQ(FilesIn(dir_), 2);
}

TEST_F(NormalizeSafetyTest, PumpRunsDuringEveryPass) {
    int pumps = 0;
    // The second field is the pump callback; here it only counts how often it runs.
    NormalizeContext context{nullptr, [&] { ++pumps; }, nullptr, 1, 1};
    SimpleNormalize(path_, settings_, std::nullopt, context);
    const int simplePumps = pumps;
    // The lower bounds leave slack for how each engine splits its work into pieces.
    EXPECT_GE(simplePumps, 2 * 15);  // 470,400 samples: 16 pieces to scan, 16 to scale
    AnalyseAndModify(path_, compressing(), {true, false}, context);
    EXPECT_GE(pumps - simplePumps, 2 * 5);  // 40 blocks, read several at a time
}

}  // namespace
}  // namespace ps::test
