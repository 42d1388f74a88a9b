/*
 * Tests the encoder that drives an external encoder library through a loader callback: turning
 * mode texts into configuration records, probing a library for the functions a flavour needs, and
 * encoding whole wave files or streamed blocks with it. The fixture makes a temporary directory
 * for each test and fills a CodecFileJob with an input and output path, a mode text and a tag.
 * openerOf gives the code under test a callback that opens the library each time it is asked. A
 * second handle, kept in testLibrary, reaches the test library's own exports, so failAt can set
 * its failure point and the tests can count the streams it still has open. The tests check result
 * codes, that failed or aborted runs leave no output and never replace an existing file, and the
 * exact bytes the test library writes.
 */
#include "encode/be_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux/dynamic_library_linux.h"
#include "platform/linux/file_system_linux.h"
#include "settings/settings.h"
#include "support/encoded_audio_check.h"
#include "support/faulty_file_system.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into memory in binary mode, for byte-by-byte comparison.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Progress sink that records what the encoder reports: the last percent, each message key in
// order, and how many times pump was called. aborted() turns true once pumps exceeds
// abortAfterPumps. With the default -1 it never aborts. With 3 it answers false after the first
// three pumps and true from the fourth on.
class RecordingProgress final : public CodecProgress {
  public:
    std::vector<std::string> messages;
    int lastPercent = -1;
    int abortAfterPumps = -1;
    int pumps = 0;
    void percent(int value) override { lastPercent = value; }
    void message(const EncodeMessage& message) override { messages.push_back(message.key); }
    void pump() override { ++pumps; }
    bool aborted() override { return abortAfterPumps >= 0 && pumps > abortAfterPumps; }
};

class BeEncoderTest : public ::testing::Test {
  protected:
    // The directory name joins the run's random seed and the test's name, so each test gets its
    // own directory under the system temporary directory. Anything left there by an earlier run is
    // removed before the directory is created again. The job then points at in.wav and out.mp3
    // inside it, with a constant-bitrate stereo mode and a title and artist that later tests look
    // for in the written tag.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ps-be-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        job.inputPath = (dir / "in.wav").string();
        job.outputPath = (dir / "out.mp3").string();
        job.modeText = "128 kBit/s, 44,100 Hz, Stereo";
        job.tag.title = "Song";
        job.tag.artist = "Band";
        job.tagSource.useID3Tag = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The callback ignores the flavour it is asked for and always opens the given path, so one
    // file can be probed as either flavour. Each call returns a fresh handle from the fixture's
    // loader.
    BeLibraryOpener openerOf(const std::string& path) {
        return [this, path](BeFlavour) { return loader.open(path); };
    }
    // A handle of the tests' library held by the test, so its switches stay set while
    // the encoder opens and closes it.
    template <typename Function>
    Function testFunction(const char* name) {
        if (!testLibrary) {
            testLibrary = loader.open(PS_TEST_BE_LIBRARY);
        }
        // Looks up the named export on the held handle and casts it to the caller's function type,
        // which must match the export's real signature.
        return reinterpret_cast<Function>(testLibrary->symbol(name));
    }
    // Sets where the test library fails: step picks the encoder call that fails, and chunk picks a
    // chunk within the encode step. The tests call failAt(0) before runs that must succeed,
    // turning failure off.
    void failAt(int step, int chunk = 0) {
        testFunction<void (*)(int, int)>("psTestBeFailAt")(step, chunk);
    }

    fs::path dir;
    CodecFileJob job;
    DlopenLibraryLoader loader;
    LinuxFileSystem fileSystem;
    Settings settings;
    std::unique_ptr<DynamicLibrary> testLibrary;
};

// Each mode text must give the listed mode number, bitrate, crc field and mono flag for its
// flavour. The same fast-mode text sets a nonzero crc field for LAME but zero for BladeEnc. The
// last two rows show that a text with fewer than three commas, or an empty one, falls back to mode
// 0 at 128 kBit/s. The original field is 1 in every case.
TEST(BeModeText, ConfigurationFollowsTheModeText) {
    struct Case {
        const char* text;
        BeFlavour flavour;
        int mode;
        int bitrate;
        std::uint32_t crc;
        bool mono;
    };
    const Case cases[] = {
        {"VBR 7 -  (~112 kBit), 44,100 hz, Joint Stereo", BeFlavour::Lame, 1, 48, 32768, false},
        {"VBR 1 -  (~210 kBit), 44,100 hz, Stereo", BeFlavour::Lame, 0, 80, 8192, false},
        {"VBR 3 -  (~112 kBit), 44,100 hz, Mono", BeFlavour::Lame, 3, 32, 16384, true},
        {"192 kBit/s, 44,100 Hz, Joint Stereo, fast mode", BeFlavour::Lame, 1, 192, 0x100, false},
        {"192 kBit/s, 44,100 Hz, Joint Stereo, fast mode", BeFlavour::BladeEnc, 1, 192, 0, false},
        {"320 kBit/s, 44,100 Hz, Dual Stereo", BeFlavour::BladeEnc, 2, 320, 0, false},
        {"64 kBit/s, 44,100 Hz, Mono", BeFlavour::BladeEnc, 3, 64, 0, true},
        {"128 Bit/s, Stereo", BeFlavour::Lame, 0, 128, 0, false},  // fewer than three commas
        {"", BeFlavour::Lame, 0, 128, 0, false},
    };
    for (const Case& c : cases) {
        const BeModeConfig got = BeConfigFromModeText(c.text, c.flavour);
        EXPECT_EQ(got.config.mode, c.mode) << c.text;
        EXPECT_EQ(got.config.bitrate, c.bitrate) << c.text;
        EXPECT_EQ(got.config.crcField, c.crc) << c.text;
        EXPECT_EQ(got.mono, c.mono) << c.text;
        EXPECT_EQ(got.config.original, 1u);
    }
    // Packs one parsed configuration into the fixed-size record the library receives and compares
    // it byte for byte, which pins the exact layout PackBeConfig produces.
    const BeConfigRecord record = PackBeConfig(
        BeConfigFromModeText("VBR 7 -  (~112 kBit), 44,100 hz, Joint Stereo", BeFlavour::Lame)
            .config);
    const std::array<std::uint8_t, kBeConfigSize> expected = {
        0, 0, 0, 0, 0x44, 0xAC, 0, 0, 1, 48, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(record, expected);
}

// Probing returns the library's version string only when it exports every function the requested
// flavour needs; otherwise it returns an empty string.
TEST_F(BeEncoderTest, LibraryBindsOnlyWithAllItsFunctions) {
    EXPECT_EQ(ProbeBeLibrary(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame),
              "LameEnc DLL Version 1.02, (5/6/2026) Engine 3.04");
    // Without beWriteVBRHeader the library serves as BladeEnc, never as LAME.
    EXPECT_EQ(ProbeBeLibrary(openerOf(PS_INCOMPLETE_BE_LIBRARY), BeFlavour::Lame), "");
    EXPECT_NE(ProbeBeLibrary(openerOf(PS_INCOMPLETE_BE_LIBRARY), BeFlavour::BladeEnc), "");
    // A path that does not exist and a library that is no encoder both probe as empty.
    EXPECT_EQ(ProbeBeLibrary(openerOf((dir / "absent.so").string()), BeFlavour::Lame), "");
    EXPECT_EQ(ProbeBeLibrary(openerOf(PS_HELPER_LIBRARY), BeFlavour::BladeEnc), "");

    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    // A library that fails the probe stops the encode with kLibraryMissing before any output file
    // is made.
    const CodecFileResult result = EncodeFileWithDll(
        openerOf(PS_INCOMPLETE_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings, job, nullptr);
    EXPECT_EQ(result.code, dll_result::kLibraryMissing);
    EXPECT_FALSE(fs::exists(job.outputPath));
}

// Each case makes the test library fail at one step and runs a full encode. The test expects the
// matching result code, no output file, and zero streams still open in the library, so every
// failure path must close the stream it opened. Step 2 with chunk 10 fails later in the audio
// instead of on the first chunk.
TEST_F(BeEncoderTest, EveryFailingStepLeavesNoOutputAndClosesTheStream) {
    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    struct Case {
        int step;
        int chunk;
        int code;
    };
    for (const Case& c :
         {Case{1, 0, dll_result::kInitFailed}, Case{2, 0, dll_result::kEncodeFailed},
          Case{2, 10, dll_result::kEncodeFailed}, Case{3, 0, dll_result::kDeinitFailed}}) {
        failAt(c.step, c.chunk);
        RecordingProgress progress;
        const CodecFileResult result = EncodeFileWithDll(
            openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings, job, &progress);
        EXPECT_EQ(result.code, c.code) << c.step << "/" << c.chunk;
        EXPECT_FALSE(fs::exists(job.outputPath)) << c.step;
        EXPECT_EQ(testFunction<int (*)()>("psTestBeOpenStreams")(), 0) << c.step;
    }
    // Turns the library's failure off, so the remaining cases fail only because of the files
    // themselves.
    failAt(0);
    // An input that is not there, one that is no wave file, and an output name that is taken.
    fs::remove(job.inputPath);
    EXPECT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings,
                                job, nullptr)
                  .code,
              dll_result::kCouldNotOpen);
    EXPECT_FALSE(fs::exists(job.outputPath));
    // A readable file without a wave header gives kReadFailed, which is distinct from the
    // kCouldNotOpen a missing input gives.
    std::ofstream(job.inputPath) << "not a wave file at all, only some text of a good length";
    EXPECT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings,
                                job, nullptr)
                  .code,
              dll_result::kReadFailed);
    EXPECT_FALSE(fs::exists(job.outputPath));
    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    // An existing output is never replaced: the encode fails with kCouldNotOpen and the ten bytes
    // of "older file" stay as they were.
    std::ofstream(job.outputPath) << "older file";
    EXPECT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings,
                                job, nullptr)
                  .code,
              dll_result::kCouldNotOpen);
    EXPECT_EQ(ReadBytes(job.outputPath).size(), 10u);
}

// FaultyFileSystem makes the sync call fail, so the encoded output can't be committed. The encoder
// must then report kCouldNotOpen and leave written false. It must delete the file through the
// file-system interface, which the removed list records, and tell the user with the NoDiskSpace
// message.
TEST_F(BeEncoderTest, AnOutputThatCannotBeCommittedIsRemovedThroughTheFileSystem) {
    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    test::FaultyFileSystem faulty;
    faulty.failing = test::FailingCall::Sync;
    RecordingProgress progress;
    const CodecFileResult result = EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame,
                                                     faulty, settings, job, &progress);
    EXPECT_EQ(result.code, dll_result::kCouldNotOpen);
    EXPECT_FALSE(result.written);
    EXPECT_FALSE(fs::exists(job.outputPath));
    EXPECT_EQ(faulty.removed, std::vector<std::string>{job.outputPath});
    EXPECT_EQ(progress.messages, std::vector<std::string>{"NoDiskSpace"});
}

// The test library passes the PCM through, so the output size can be worked out. 10000 stereo
// 16-bit frames give 40000 bytes, plus 3 bytes the library adds at the end and a 128-byte tag,
// 40131 bytes in all.
TEST_F(BeEncoderTest, FileGoesThroughTheLibraryWithTagAndHeader) {
    const std::uint32_t frames = 10000;
    test::writeToneWave(job.inputPath, frames, 8000, 0.05);
    RecordingProgress progress;
    const CodecFileResult result = EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame,
                                                     fileSystem, settings, job, &progress);
    ASSERT_EQ(result.code, dll_result::kDone);
    EXPECT_EQ(progress.lastPercent, 100);
    const std::vector<std::uint8_t> out = ReadBytes(job.outputPath);
    const std::vector<std::uint8_t> in = ReadBytes(job.inputPath);
    ASSERT_EQ(out.size(), frames * 4 + 3 + 128);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "HDR");  // the header came last
    // After the three header bytes, the output equals the input's data that follows its 44-byte
    // wave header. The header was written over the start of the data once encoding ended.
    EXPECT_TRUE(std::equal(out.begin() + 3, out.begin() + frames * 4, in.begin() + 44 + 3));
    // END sits just before the 128-byte tag, the tag begins with TAG, and the title follows at the
    // tag's fourth byte.
    EXPECT_EQ(std::string(out.end() - 131, out.end() - 125), "ENDTAG");
    EXPECT_EQ(std::string(out.end() - 125, out.end() - 121), "Song");
    // Mono: two input frames per output sample, (left + right) / 2.
    fs::remove(job.outputPath);
    job.modeText = "64 kBit/s, 44,100 Hz, Mono";
    progress.lastPercent = -1;
    ASSERT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::BladeEnc, fileSystem,
                                settings, job, &progress)
                  .code,
              0);
    EXPECT_EQ(progress.lastPercent, 100);
    // Mono halves the data: 10000 frames become 20000 bytes, followed by the same 3 trailing bytes
    // and the tag.
    EXPECT_EQ(ReadBytes(job.outputPath).size(), frames * 2 + 3 + 128);
}

// 100000 frames keep the encode running past three pumps, so the abort request on the fourth pump
// stops it. The result reports an abort, not an error code, and the partly written file, which
// never got its tag, is deleted.
TEST_F(BeEncoderTest, AbortDeletesTheOutputWithoutTag) {
    test::writeToneWave(job.inputPath, 100000, 8000, 0.05);
    RecordingProgress progress;
    progress.abortAfterPumps = 3;
    const CodecFileResult result = EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame,
                                                     fileSystem, settings, job, &progress);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.aborted);
    EXPECT_FALSE(fs::exists(job.outputPath));
}

TEST_F(BeEncoderTest, SpeedStatisticsNeedMoreThanTwentySeconds) {
    // At 44100 Hz, 882000 frames are exactly 20 seconds, and this run must leave the stored speed
    // figure CodecLq untouched. One frame more passes the limit and updates it. The figure is
    // reset to 1000.0 before each run so that a change can be seen.
    for (const auto& [frames, updated] : {std::pair{882000u, false}, std::pair{882001u, true}}) {
        test::writeToneWave(job.inputPath, frames, 8000, 0.05);
        fs::remove(job.outputPath);
        settings.CodecLq = 1000.0;
        ASSERT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem,
                                    settings, job, nullptr)
                      .code,
                  0);
        EXPECT_EQ(settings.CodecLq != 1000.0, updated) << frames;
    }
}

// Each wave outside 44100 Hz stereo 16-bit, and one whose data is cut short, must reach the
// library as one second of CD audio at the tone's level. The output, with its 3 trailing bytes and
// tag trimmed, is measured as CD PCM. The truncated case yields about 22050 frames, half of 44100.
// Every case must keep the RMS of a sine of amplitude 8000, about 5657, within 3 percent.
TEST_F(BeEncoderTest, InputsOutsideTheCdFormatAreConverted) {
    struct Case {
        int channels;
        int bits;
        int rate;
        bool truncated;
    };
    for (const Case& c :
         {Case{1, 16, 44100, false}, Case{2, 8, 44100, false}, Case{1, 16, 22050, false},
          Case{2, 16, 48000, false}, Case{2, 16, 44100, true}}) {
        const int seconds = 1;
        test::writeWave(job.inputPath, c.channels, c.bits, c.rate, c.rate * seconds, 8000, 441.0,
                        c.truncated);
        fs::remove(job.outputPath);
        ASSERT_EQ(EncodeFileWithDll(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::BladeEnc, fileSystem,
                                    settings, job, nullptr)
                      .code,
                  0)
            << c.channels << "/" << c.bits << "/" << c.rate;
        std::vector<std::uint8_t> out = ReadBytes(job.outputPath);
        out.resize(out.size() - 3 - 128);
        const test::PcmLevel level = test::LevelOfCdAudio(out);
        const double expectedFrames = c.truncated ? 44100 / 2 : 44100;
        EXPECT_NEAR(static_cast<double>(level.frames), expectedFrames, 2) << c.rate;
        EXPECT_NEAR(level.rms, 8000 / std::sqrt(2.0), 8000 * 0.03) << c.channels << "/" << c.bits;
    }
}

// Uses the real LAME library, which must probe with a version 3 string. Each mode's output must
// decode with mpg123 to 3 seconds of 44100 Hz audio with the requested channel count and the
// tone's RMS.
TEST_F(BeEncoderTest, ShippedLibraryWritesDecodableMp3) {
    ASSERT_NE(ProbeBeLibrary(openerOf(PS_LAME_BE_LIBRARY), BeFlavour::Lame)
                  .rfind("LameEnc DLL Version 3.", 0),
              std::string::npos);
    // The phase step 2π·441/44100 gives a 441 Hz sine, exactly 100 samples per cycle.
    test::writeToneWave(job.inputPath, 44100 * 3, 8000, 2 * M_PI * 441.0 / 44100.0);
    struct Case {
        const char* mode;
        int channels;
    };
    for (const Case& c : {Case{"128 kBit/s, 44,100 Hz, Joint Stereo", 2},
                          Case{"VBR 4 -  (~160 kBit), 44,100 hz, Joint Stereo", 2},
                          Case{"64 kBit/s, 44,100 Hz, Mono, fast mode", 1}}) {
        fs::remove(job.outputPath);
        job.modeText = c.mode;
        ASSERT_EQ(EncodeFileWithDll(openerOf(PS_LAME_BE_LIBRARY), BeFlavour::Lame, fileSystem,
                                    settings, job, nullptr)
                      .code,
                  0);
        const test::DecodedAudio decoded = test::DecodeWithMpg123(job.outputPath);
        ASSERT_TRUE(decoded.ok) << c.mode;
        EXPECT_EQ(decoded.rate, 44100);
        EXPECT_EQ(decoded.channels, c.channels) << c.mode;
        EXPECT_NEAR(decoded.seconds, 3.0, 0.05) << c.mode;
        EXPECT_NEAR(decoded.rms, 8000 / std::sqrt(2.0), 8000 * 0.05) << c.mode;
        // The tag frame gives players the length without reading the whole file.
        EXPECT_NEAR(test::ProbedSeconds(job.outputPath), 3.0, 0.05) << c.mode;
        EXPECT_EQ(test::Id3v1Title(job.outputPath), "Song");
    }
}

TEST_F(BeEncoderTest, DirectStreamMatchesTheFileEncoding) {
    // 2352 / 4 * 300 is 176400 frames, so the data splits into 300 whole blocks of 2352 bytes.
    test::writeToneWave(job.inputPath, 2352 / 4 * 300, 8000, 2 * M_PI * 441.0 / 44100.0);
    job.modeText = "128 kBit/s, 44,100 Hz, Joint Stereo";
    ASSERT_EQ(EncodeFileWithDll(openerOf(PS_LAME_BE_LIBRARY), BeFlavour::Lame, fileSystem, settings,
                                job, nullptr)
                  .code,
              0);
    const std::vector<std::uint8_t> wave = ReadBytes(job.inputPath);
    const std::string directPath = (dir / "temp.mp3").string();
    // Encodes the same data block by block through DllStream. A size equal to that of the file
    // encode shows both paths set up the library and write the tag the same way.
    DllStream stream(openerOf(PS_LAME_BE_LIBRARY), BeFlavour::Lame, fileSystem);
    ASSERT_TRUE(stream.open(directPath, job.modeText, nullptr));
    EXPECT_FALSE(DllStream(openerOf(PS_LAME_BE_LIBRARY), BeFlavour::Lame, fileSystem)
                     .open(directPath, job.modeText, nullptr));  // never replaces a file
    // Batches as the extraction hands them over, the last one shorter.
    for (std::size_t offset = 44; offset < wave.size(); offset += 2352 * 7) {
        // Each call passes min(7, blocks left) blocks, starting after the 44-byte header. 300
        // blocks give 42 calls of 7 and a last call of 6.
        ASSERT_TRUE(stream.encodeBlocks(wave.data() + offset,
                                        std::min<std::size_t>(7, (wave.size() - offset) / 2352)));
    }
    ASSERT_TRUE(stream.close(job.tag, job.tagSource));
    EXPECT_EQ(fs::file_size(directPath), fs::file_size(job.outputPath));
    EXPECT_EQ(test::Id3v1Title(directPath), "Song");

    // A failing library and an abort both leave nothing.
    fs::remove(directPath);
    DllStream failing(openerOf(PS_TEST_BE_LIBRARY), BeFlavour::Lame, fileSystem);
    // Makes the encode step fail at chunk 1. The loop feeds 4 blocks at a time until a call fails,
    // and once one does the file must be gone.
    failAt(2, 1);
    ASSERT_TRUE(failing.open(directPath, job.modeText, nullptr));
    bool ok = true;
    for (int i = 0; i < 10 && ok; ++i) {
        ok = failing.encodeBlocks(wave.data() + 44, 4);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(directPath));
    // With failure off, the same stream object opens again, so a stream that failed can be reused.
    // Calling abort after one batch deletes the file and leaves the library with no open stream.
    failAt(0);
    ASSERT_TRUE(failing.open(directPath, job.modeText, nullptr));
    ASSERT_TRUE(failing.encodeBlocks(wave.data() + 44, 4));
    failing.abort();
    EXPECT_FALSE(fs::exists(directPath));
    EXPECT_EQ(testFunction<int (*)()>("psTestBeOpenStreams")(), 0);
}

}  // namespace
}  // namespace ps
