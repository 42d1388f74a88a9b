/*
 * Tests the layer that lists the available codecs and picks one from internal drivers, an external
 * encoder library or a WMA writer, together with the paths that encode a whole file or a stream of
 * blocks through the chosen codec. Simple doubles record what reaches each seam. CountingDriver,
 * with its one-byte-per-frame ByteAFrameStream, counts opens and can refuse them.
 * CountingWmaWriter counts frames. The fixture's loader opens the test encoder library. Later
 * tests switch to the built-in LAME, TwoLAME and PCM drivers, the FFmpeg WMA writer, TagLib and an
 * EBU R128 meter, and check the files with independent decoders. Each test gets a fresh directory
 * and a job with an input path and a tag.
 */
#include "encode/codec_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/track_tag.h"
#include "encode/internal_encode.h"
#include "encode/pcm_converter.h"
#include "i18n/text_table.h"
#include "platform/linux/dynamic_library_linux.h"
#include "platform/linux/ebur128_loudness.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "platform/linux/taglib_tag_writer.h"
#include "platform/linux/wma_writer_ffmpeg.h"
#include "settings/settings.h"
#include "support/encoded_audio_check.h"
#include "support/recording_thread_priority.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A stream that writes one byte per frame.
struct ByteAFrameStream final : CodecStream {
    // Appends count bytes of 'x', one per frame, whatever the samples hold, so an output's size
    // shows how many frames reached the stream.
    bool convert(const std::int16_t*, std::size_t count, std::vector<std::uint8_t>& out) override {
        out.insert(out.end(), count, 'x');
        return true;
    }
    // Adds nothing at the end, so the data holds exactly one byte per frame.
    bool finish(std::vector<std::uint8_t>&) override { return true; }
};

// A driver that writes one byte per frame and remembers what it was asked.
class CountingDriver final : public CodecDriver {
  public:
    CountingDriver(std::string name, CodecFamily family, std::vector<CodecFormat> formats)
        : name_(std::move(name)), family_(family), formats_(std::move(formats)) {}
    std::string name() const override { return name_; }
    CodecFamily family() const override { return family_; }
    std::vector<CodecFormat> formats() const override { return formats_; }
    // Counts every open, refused ones included, and returns null when refuse is set. The converter
    // must report null as a stream failure.
    std::unique_ptr<CodecStream> open(const CodecFormat&, bool) override {
        ++opened;
        if (refuse) {
            return nullptr;
        }
        return std::make_unique<ByteAFrameStream>();
    }
    int opened = 0;
    bool refuse = false;

  private:
    std::string name_;
    CodecFamily family_;
    std::vector<CodecFormat> formats_;
};

// WMA writer that creates its file with three bytes on open and adds each written frame to a
// counter the test owns. A test can then see both how many frames arrived and how big the file is.
class CountingWmaWriter final : public WmaWriter {
  public:
    explicit CountingWmaWriter(int& frames) : frames_(frames) {}
    bool open(const std::string& path, const WmaOutputFormat&,
              const std::vector<std::pair<std::string, std::string>>&, std::string&) override {
        path_ = path;
        std::ofstream(path) << "wma";
        return true;
    }
    bool write(const std::int16_t*, std::size_t count) override {
        frames_ += static_cast<int>(count);
        return true;
    }
    bool finish() override { return true; }
    // Deletes the file that open created, using the path open remembered.
    void discard() override { fs::remove(path_); }

  private:
    // Refers to the test's counter, so the writer must not outlive the variable it was built with.
    int& frames_;
    std::string path_;
};

class CodecManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named after the test, so tests don't share files. Anything left by an
        // earlier run is removed before the directory is made.
        dir = fs::temp_directory_path() /
              ("ps-codec-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        job.inputPath = (dir / "in.wav").string();
        job.tag.title = "Song";
        job.tag.artist = "Band";
        job.tag.album = "Record";
        job.tagSource.useID3Tag = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds a catalogue from this one driver and takes its first entry, which gives the modes and
    // formats the conversion functions need.
    CodecEntry entryFor(CodecDriver& driver) {
        InternalCodecs codecs;
        codecs.drivers = {&driver};
        return BuildCodecCatalogue(codecs).entries.at(0);
    }
    // Returns the position of the mode text in the entry's list, or -1 when it is absent. Tests
    // check for -1 before casting the result to size_t.
    int modeOf(const CodecEntry& entry, const std::string& text) {
        const auto it = std::find(entry.modes.begin(), entry.modes.end(), text);
        return it == entry.modes.end() ? -1 : static_cast<int>(it - entry.modes.begin());
    }

    fs::path dir;
    CodecFileJob job;
    LinuxFileSystem fileSystem;
    Settings settings;
    TextTable texts;
    DlopenLibraryLoader loader;
};

// The fixed mode lists must keep their lengths and the texts at the checked positions. The two
// CodecFormatName examples show that a format with a bitrate is named by it, while a zero bitrate
// names the bit depth instead. WmaModeFromText turns kBit/s into bits per second, 64 into 64000,
// and reads "8,100 Hz" as 8100.
TEST(CodecModes, FixedListsKeepTheirOrderAndDefaults) {
    const auto blade = BladeEncModeTexts();
    const auto lame = LameModeTexts();
    const auto wma = WmaModeTexts();
    ASSERT_EQ(blade.size(), 30u);
    ASSERT_EQ(lame.size(), 75u);
    ASSERT_EQ(wma.size(), 26u);  // no "(packaged WMA)" modes
    EXPECT_EQ(blade[5], "128 kBit/s, 44,100 Hz, Stereo");
    EXPECT_EQ(lame[0], "VBR 1 -  (~210 kBit), 44,100 hz, Joint Stereo");
    EXPECT_EQ(lame[32], "128 kBit/s, 44,100 Hz, Joint Stereo");
    EXPECT_EQ(lame[34], "320 kBit/s, 44,100 Hz, Joint Stereo, fast mode");
    EXPECT_EQ(lame[74], "32 kBit/s, 44,100 Hz, Mono, fast mode");
    EXPECT_EQ(wma[1], "96 kBit/s, 44,100 Hz, Stereo");
    EXPECT_EQ(wma[24], "6 kBit/s, 8,100 Hz, Mono");
    EXPECT_EQ(CodecFormatName({128, 44100, 2, 16, false}), "128 kBit/s, 44,100 Hz, Stereo");
    EXPECT_EQ(CodecFormatName({0, 22050, 1, 8, false}), "22,050 Hz, 8 Bit, Mono");
    const WmaMode mono = WmaModeFromText("64 kBit/s, 44,100 Hz, Mono");
    EXPECT_EQ(mono.bitrate, 64000);
    EXPECT_TRUE(mono.mono);
    EXPECT_EQ(mono.sampleRate, 44100);
    EXPECT_EQ(WmaModeFromText("6 kBit/s, 8,100 Hz, Mono").sampleRate, 8100);
    EXPECT_EQ(WmaModeFromText("44 kBit/s, 32,000 Hz, Stereo").sampleRate, 32000);
}

// Each row gives the previous codec and mode text and the mode the new entry must land on. An
// exact text is kept. A VBR mode BladeEnc lacks falls to its default of 128 kBit/s Stereo. Coming
// from the other layer-3 codec turns Stereo into Joint Stereo for LAME. "128 Bit/s" still finds
// the 128 kBit/s WMA mode.
TEST(CodecModes, ChangingTheCodecKeepsThePreviousModeWherePossible) {
    CodecEntry blade;
    blade.kind = CodecEntryKind::Library;
    blade.flavour = BeFlavour::BladeEnc;
    blade.modes = BladeEncModeTexts();
    blade.defaultMode = 5;
    CodecEntry lame = blade;
    lame.flavour = BeFlavour::Lame;
    lame.modes = LameModeTexts();
    lame.defaultMode = 32;
    CodecEntry wma;
    wma.kind = CodecEntryKind::Wma;
    wma.modes = WmaModeTexts();
    wma.defaultMode = 1;
    CodecEntry shortList;
    shortList.kind = CodecEntryKind::Codec;
    shortList.family = CodecFamily::Pcm;
    shortList.modes = {"8,000 Hz, 8 Bit, Mono"};
    // Index 11 lies past the single mode, yet the choice must still give that mode, so defaultMode
    // is not used as it stands.
    shortList.defaultMode = 11;
    struct Case {
        const CodecEntry* entry;
        const char* previousCodec;
        const char* previousMode;
        const char* expected;
    };
    const Case cases[] = {
        {&lame, "MPEG Layer-3 Codec", "128 kBit/s, 44,100 Hz, Stereo",
         "128 kBit/s, 44,100 Hz, Joint Stereo"},
        {&lame, "LameEnc DLL Version 3.100", "128 kBit/s, 44,100 Hz, Stereo",
         "128 kBit/s, 44,100 Hz, Stereo"},
        {&blade, "LameEnc DLL Version 3.100", "VBR 3 -  (~175 kBit), 44,100 hz, Joint Stereo",
         "128 kBit/s, 44,100 Hz, Stereo"},
        {&wma, "None", "128 Bit/s, 44,100 Hz, Stereo", "128 kBit/s, 44,100 Hz, Stereo"},
        {&lame, "Microsoft Windows Media Audio Codec (WMA)", "64 kBit/s, 44,100 Hz, Mono",
         "64 kBit/s, 44,100 Hz, Mono"},
        {&shortList, "None", "128 kBit/s, 44,100 Hz, Stereo", "8,000 Hz, 8 Bit, Mono"},
    };
    for (const Case& c : cases) {
        const int mode = ChooseMode(*c.entry, c.previousCodec, c.previousMode);
        ASSERT_GE(mode, 0) << c.previousMode;
        EXPECT_EQ(c.entry->modes[static_cast<std::size_t>(mode)], c.expected) << c.previousMode;
    }
}

TEST(CodecProgressClockTest, RemainingTimeWaitsForAWholeSecondAndOnlyFalls) {
    struct Recorder final : CodecProgress {
        void times(const std::string&, const std::string& remaining) override {
            shown.push_back(remaining);
        }
        std::vector<std::string> shown;
    } recorder;
    auto now = std::chrono::steady_clock::time_point{};
    // The clock reads time through the lambda, so the test sets now by hand.
    CodecProgressClock clock(&recorder, [&now] { return now; });
    struct Step {
        int ms;
        int percent;
        const char* remaining;  // empty: no new estimate shown
    };
    // 18 % after 0.5 s has no whole second to go by; after 4 s it gives 18 s, after 13 s
    // at 54 % 11 s; a later higher estimate is not shown.
    for (const Step& step : {Step{500, 18, ""}, Step{4000, 18, "0:18"}, Step{13000, 54, "0:11"},
                             Step{14000, 55, ""}, Step{20000, 90, "0:02"}}) {
        // Remaining time is elapsed × (100 − percent) / percent. At 4 s and 18 % that is about
        // 18.2 s, shown as 0:18. At 13 s and 54 % it is 11.1 s, shown as 0:11. At 14 s and 55 % it
        // is 11.5 s, higher than the last, so nothing is shown. At 20 s and 90 % it is 2.2 s,
        // shown as 0:02.
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(step.ms);
        clock.update(static_cast<std::uint64_t>(step.percent), 100);
        // times must be called on every update, with an empty remaining text when no new estimate
        // is shown.
        ASSERT_FALSE(recorder.shown.empty()) << step.ms;
        EXPECT_EQ(recorder.shown.back(), step.remaining) << step.ms;
    }
}

// Entries come in a fixed order, whatever order the drivers have in codecs.drivers: the layer-3
// driver, the layer-2 driver, the library as BladeEnc, then as LAME, the WMA entry, and the PCM
// driver last.
TEST_F(CodecManagerTest, CatalogueOrderAndStoredChoice) {
    CountingDriver layer3("Layer three", CodecFamily::MpegLayer3, {{128, 44100, 2, 16, false}});
    CountingDriver layer2(
        "Layer two", CodecFamily::MpegLayer2,
        {{192, 44100, 2, 16, false}, {192, 44100, 2, 16, false}, {64, 44100, 1, 16, false}});
    CountingDriver pcm("Converter of PCM", CodecFamily::Pcm, {});
    int wmaFrames = 0;
    InternalCodecs codecs;
    codecs.drivers = {&pcm, &layer2, &layer3};
    codecs.openLibrary = [this](BeFlavour) { return loader.open(PS_TEST_BE_LIBRARY); };
    codecs.createWmaWriter = [&] { return std::make_unique<CountingWmaWriter>(wmaFrames); };
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    std::vector<std::string> names;
    for (const CodecEntry& entry : catalogue.entries) {
        names.push_back(entry.name);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"Layer three", "Layer two",
                                               "BladeEnc DLL Version 1.02, (5/6/2026) Engine 3.04",
                                               "LameEnc DLL Version 1.02, (5/6/2026) Engine 3.04",
                                               kWmaEntryName, "Converter of PCM"}));
    // A repeated format name is dropped with its format; a driver without formats says so.
    EXPECT_EQ(catalogue.entries[1].modes.size(), 2u);
    EXPECT_EQ(catalogue.entries[1].formats.size(), 2u);
    EXPECT_EQ(catalogue.entries[5].modes, std::vector<std::string>{"No information available"});

    struct Case {
        const char* stored;
        int entry;
        bool fellBack;
    };
    // Stored names need not match exactly. Any LameEnc or BladeEnc version string finds its
    // library entry, a shortened WMA name finds entry 4, another PCM converter's name finds the
    // PCM entry, and one other codec name maps to the layer-2 entry. None of these count as a
    // fallback. Only a name nothing matches falls back to entry 0 with fellBack set.
    for (const Case& c :
         {Case{"Layer two", 1, false},
          Case{"LameEnc DLL Version 9.99, (1/1/2001) Engine 9.99", 3, false},
          Case{"BladeEnc DLL Version 0.94", 2, false}, Case{"Microsoft Windows Media", 4, false},
          Case{"Some PCM converter", 5, false}, Case{"QDesign Music Codec", 1, false},
          Case{"None", 0, false}, Case{"Gone codec", 0, true}}) {
        const StoredCodecChoice choice = FindStoredCodec(catalogue, c.stored);
        EXPECT_EQ(choice.entry, c.entry) << c.stored;
        EXPECT_EQ(choice.fellBack, c.fellBack) << c.stored;
    }
    // ApplyStoredCodec writes the fallback entry's name back into settings. The description then
    // says the stored codec is not available.
    settings.WhatCodec = "Gone codec";
    const CodecSelection selection = ApplyStoredCodec(catalogue, settings);
    EXPECT_TRUE(selection.fellBack);
    EXPECT_EQ(settings.WhatCodec, "Layer three");
    EXPECT_NE(CodecDescription(settings, &catalogue.entries[0], texts, true).find("not available"),
              std::string::npos);

    // Without a library loader or WMA writer the catalogue holds only the PCM entry, so a library
    // name resolves to entry 0.
    InternalCodecs onlyPcm;
    onlyPcm.drivers = {&pcm};
    EXPECT_EQ(FindStoredCodec(BuildCodecCatalogue(onlyPcm), "LameEnc DLL").entry, 0);
}

TEST_F(CodecManagerTest, DispatcherGoesByTheEntryKind) {
    // The names say nothing about the way: the kind decides.
    CountingDriver layer3("LameEnc look-alike", CodecFamily::MpegLayer3,
                          {{128, 44100, 2, 16, false}});
    CountingDriver pcm("Microsoft Windows look-alike", CodecFamily::Pcm,
                       {{0, 44100, 2, 16, false}});
    int wmaFrames = 0;
    InternalCodecs codecs;
    codecs.drivers = {&layer3, &pcm};
    codecs.openLibrary = [this](BeFlavour) { return loader.open(PS_TEST_BE_LIBRARY); };
    codecs.createWmaWriter = [&] { return std::make_unique<CountingWmaWriter>(wmaFrames); };
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    test::writeToneWave(job.inputPath, 1000, 8000, 0.05);
    struct Case {
        std::size_t entry;
        int layer3Opens;
        int pcmOpens;
        int wmaFrames;
        std::uint64_t size;
    };
    // Open counts add up across rows. The layer-3 driver's 1000 bytes get a 128-byte tag. Both
    // library entries write 4000 bytes of passed-through PCM plus 3 bytes and the tag. WMA
    // receives all 1000 frames and its file holds only 3 bytes. The PCM driver writes one byte per
    // frame after a 44-byte wave header, with no tag.
    for (const Case& c :
         {Case{0, 1, 0, 0, 1000 + 128}, Case{1, 1, 0, 0, 4003 + 128}, Case{2, 1, 0, 0, 4003 + 128},
          Case{3, 1, 0, 1000, 3}, Case{4, 1, 1, 1000, 44 + 1000}}) {
        job.outputPath = (dir / ("out" + std::to_string(c.entry))).string();
        const CodecEntry& entry = catalogue.entries[c.entry];
        const CodecFileResult result =
            EncodeWithInternalCodec(codecs, entry, 0, fileSystem, settings, job, nullptr);
        EXPECT_EQ(result.code, 0) << entry.name;
        EXPECT_EQ(layer3.opened, c.layer3Opens) << entry.name;
        EXPECT_EQ(pcm.opened, c.pcmOpens) << entry.name;
        EXPECT_EQ(wmaFrames, c.wmaFrames) << entry.name;
        EXPECT_EQ(fs::file_size(job.outputPath), c.size) << entry.name;
    }
}

TEST_F(CodecManagerTest, FailuresLeaveNoOutputAndNeverReplaceAFile) {
    CountingDriver layer3("Layer three", CodecFamily::MpegLayer3, {{128, 44100, 2, 16, false}});
    const CodecEntry entry = entryFor(layer3);
    test::writeToneWave(job.inputPath, 1000, 8000, 0.05);
    job.outputPath = (dir / "out.mp3").string();
    struct Progress final : CodecProgress {
        std::vector<std::string> keys;
        bool abort = false;
        void message(const EncodeMessage& m) override { keys.push_back(m.key); }
        bool aborted() override { return abort; }
    } progress;
    // A refused open reports kStreamFailed with the UnknownEnc2Err message and leaves no file.
    layer3.refuse = true;
    EXPECT_EQ(ConvertFileWithAcm(entry, 0, fileSystem, settings, job, &progress).code,
              acm_result::kStreamFailed);
    EXPECT_EQ(progress.keys, std::vector<std::string>{"UnknownEnc2Err"});
    EXPECT_FALSE(fs::exists(job.outputPath));
    layer3.refuse = false;
    // An abort answered from the first query also leaves no file.
    progress.abort = true;
    const CodecFileResult aborted =
        ConvertFileWithAcm(entry, 0, fileSystem, settings, job, &progress);
    EXPECT_TRUE(aborted.aborted);
    EXPECT_FALSE(fs::exists(job.outputPath));
    progress.abort = false;
    // An existing output is never replaced: the result is kCouldNotCreate and its five bytes
    // remain.
    std::ofstream(job.outputPath) << "older";
    EXPECT_EQ(ConvertFileWithAcm(entry, 0, fileSystem, settings, job, &progress).code,
              acm_result::kCouldNotCreate);
    EXPECT_EQ(fs::file_size(job.outputPath), 5u);
    // The older output still exists, yet the result is kInputFailed, so the input is read before
    // the output is created.
    std::ofstream(job.inputPath) << "no wave";
    EXPECT_EQ(ConvertFileWithAcm(entry, 0, fileSystem, settings, job, &progress).code,
              acm_result::kInputFailed);
}

// The built-in layer-3 and layer-2 drivers must write files that mpg123 decodes to 3 seconds at
// 44100 Hz. Each file must have the requested channel count, keep the tone's RMS within 5 percent,
// and carry an ID3v1 title.
TEST_F(CodecManagerTest, BuiltInDriversWriteWhatIndependentDecodersRead) {
    test::writeToneWave(job.inputPath, 44100 * 3, 8000, 2 * M_PI * 441.0 / 44100.0);
    std::unique_ptr<CodecDriver> layer3 = MakeLameCodecDriver();
    std::unique_ptr<CodecDriver> layer2 = MakeTwolameCodecDriver();
    ASSERT_NE(layer2, nullptr);
    struct Case {
        CodecDriver* driver;
        const char* mode;
        int channels;
    };
    for (const Case& c : {Case{layer3.get(), "128 kBit/s, 44,100 Hz, Stereo", 2},
                          Case{layer3.get(), "64 kBit/s, 44,100 Hz, Mono", 1},
                          Case{layer2.get(), "192 kBit/s, 44,100 Hz, Joint Stereo", 2},
                          Case{layer2.get(), "96 kBit/s, 44,100 Hz, Mono", 1}}) {
        const CodecEntry entry = entryFor(*c.driver);
        const int mode = modeOf(entry, c.mode);
        ASSERT_GE(mode, 0) << c.mode;
        job.outputPath = (dir / "out.mp3").string();
        fs::remove(job.outputPath);
        const CodecFileResult result = ConvertFileWithAcm(entry, static_cast<std::size_t>(mode),
                                                          fileSystem, settings, job, nullptr);
        ASSERT_EQ(result.code, 0) << c.mode;
        const test::DecodedAudio decoded = test::DecodeWithMpg123(job.outputPath);
        ASSERT_TRUE(decoded.ok) << c.mode;
        EXPECT_EQ(decoded.rate, 44100) << c.mode;
        EXPECT_EQ(decoded.channels, c.channels) << c.mode;
        EXPECT_NEAR(decoded.seconds, 3.0, 0.06) << c.mode;
        EXPECT_NEAR(decoded.rms, 8000 / std::sqrt(2.0), 8000 * 0.05) << c.mode;
        EXPECT_EQ(test::Id3v1Title(job.outputPath), "Song") << c.mode;
    }
}

TEST_F(CodecManagerTest, PcmConverterChangesRateChannelsAndBits) {
    test::writeToneWave(job.inputPath, 44100 * 2, 8000, 2 * M_PI * 441.0 / 44100.0);
    const std::unique_ptr<CodecDriver> driver = MakePcmConverterDriver();
    const CodecEntry entry = entryFor(*driver);
    // The default mode is the CD format itself.
    EXPECT_EQ(entry.modes[entry.defaultMode], "44,100 Hz, 16 Bit, Stereo");
    struct Case {
        const char* mode;
        int rate;
        int channels;
        int bits;
    };
    for (const Case& c : {Case{"44,100 Hz, 16 Bit, Stereo", 44100, 2, 16},
                          Case{"22,050 Hz, 8 Bit, Mono", 22050, 1, 8},
                          Case{"48,000 Hz, 16 Bit, Mono", 48000, 1, 16},
                          Case{"8,000 Hz, 16 Bit, Stereo", 8000, 2, 16}}) {
        job.outputPath = (dir / "out.wav").string();
        fs::remove(job.outputPath);
        ASSERT_EQ(ConvertFileWithAcm(entry, static_cast<std::size_t>(modeOf(entry, c.mode)),
                                     fileSystem, settings, job, nullptr)
                      .code,
                  0);
        const std::vector<std::uint8_t> out = test::ReadFileBytes(job.outputPath);
        // The sizes in the header were patched to the file's length.
        const auto u32 = [&](std::size_t at) {
            return out[at] | (out[at + 1] << 8) | (out[at + 2] << 16) |
                   (static_cast<std::uint32_t>(out[at + 3]) << 24);
        };
        // Offsets 4 and 40 hold the RIFF and data chunk sizes of a 44-byte header: the file length
        // minus 8, and minus 44.
        EXPECT_EQ(u32(4), out.size() - 8) << c.mode;
        EXPECT_EQ(u32(40), out.size() - 44) << c.mode;
        // Offsets 22, 24 and 34 hold the channel count, the sample rate and the bits per sample.
        EXPECT_EQ(out[22], c.channels);
        EXPECT_EQ(static_cast<int>(u32(24)), c.rate);
        EXPECT_EQ(out[34], c.bits);
        // Data bytes divided by bytes per frame and by the rate must still give 2 seconds. For
        // 22050 Hz mono 8-bit that is 44100 bytes.
        EXPECT_NEAR(static_cast<double>(u32(40)) / (c.channels * c.bits / 8) / c.rate, 2.0, 0.001)
            << c.mode;
        if (c.rate == 44100) {
            // The identical format leaves every sample as it was: no sector is changed.
            const std::vector<std::uint8_t> in = test::ReadFileBytes(job.inputPath);
            EXPECT_EQ(out, in);
        }
        const test::DecodedAudio decoded = test::DecodeWithFfmpeg(job.outputPath);
        ASSERT_TRUE(decoded.ok);
        const double expectedRms = (c.channels == 1 ? 8000 : 8000) / std::sqrt(2.0);
        EXPECT_NEAR(decoded.rms, expectedRms, 8000 * 0.04) << c.mode;
    }
}

TEST_F(CodecManagerTest, LowerPrioritiesConvertOnALoweredThreadOfTheirOwn) {
    // The driver notes the priority it converts at; the caller's progress still hears
    // everything, on the caller's thread, and its abort still stops the file.
    test::RecordingThreadPriority priority;
    // When the stream opens, the driver records the priority the recording ThreadPriority reports
    // for the thread doing the conversion.
    struct NotingDriver final : CodecDriver {
        explicit NotingDriver(ThreadPriority& priority) : priority(priority) {}
        std::string name() const override { return "Layer 3"; }
        CodecFamily family() const override { return CodecFamily::MpegLayer3; }
        std::vector<CodecFormat> formats() const override { return {{128, 44100, 2, 16, false}}; }
        std::unique_ptr<CodecStream> open(const CodecFormat&, bool) override {
            convertedAt = priority.currentThread();
            return std::make_unique<ByteAFrameStream>();
        }
        ThreadPriority& priority;
        ConvertingPriority convertedAt = ConvertingPriority::Normal;
    } driver(priority);
    // Notes whether any percent call came from a thread other than the one that created the
    // watcher, which is the test's thread.
    struct Watcher final : CodecProgress {
        void percent(int value) override {
            lastPercent = value;
            sameThread = sameThread && std::this_thread::get_id() == caller;
        }
        void pump() override { ++pumps; }
        bool aborted() override { return abortNow; }
        std::thread::id caller = std::this_thread::get_id();
        bool sameThread = true;
        bool abortNow = false;
        int lastPercent = -1;
        int pumps = 0;
    };
    InternalCodecs codecs;
    codecs.drivers = {&driver};
    codecs.priority = &priority;
    const CodecEntry entry = BuildCodecCatalogue(codecs).entries.at(0);
    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    // Settings levels 0, 1 and 2 must reach the driver as the ConvertingPriority of the same
    // value. Every run must still finish with 100 percent reported on the caller's thread.
    for (const int level : {0, 1, 2}) {
        settings.EncoderPriority = level;
        job.outputPath = (dir / ("out" + std::to_string(level))).string();
        Watcher watcher;
        const CodecFileResult result =
            EncodeWithInternalCodec(codecs, entry, 0, fileSystem, settings, job, &watcher);
        EXPECT_EQ(result.code, 0) << level;
        EXPECT_TRUE(result.written) << level;
        EXPECT_EQ(driver.convertedAt, static_cast<ConvertingPriority>(level)) << level;
        EXPECT_EQ(watcher.lastPercent, 100) << level;
        EXPECT_TRUE(watcher.sameThread) << level;
    }
    // After all three runs the calling thread reports Normal, so no lowered priority is left on
    // it.
    EXPECT_EQ(priority.currentThread(), ConvertingPriority::Normal);
    settings.EncoderPriority = 0;
    job.outputPath = (dir / "aborted").string();
    // An abort from the first query stops the file at level 0 and leaves no output.
    Watcher watcher;
    watcher.abortNow = true;
    EXPECT_TRUE(
        EncodeWithInternalCodec(codecs, entry, 0, fileSystem, settings, job, &watcher).aborted);
    EXPECT_FALSE(fs::exists(job.outputPath));
}

TEST_F(CodecManagerTest, WmaWriterStoresAudioAndAttributes) {
    InternalCodecs codecs;
    codecs.createWmaWriter = MakeWmaWriterFactory();
    ASSERT_TRUE(codecs.createWmaWriter) << "the build has no FFmpeg";
    test::writeToneWave(job.inputPath, 44100 * 3, 8000, 2 * M_PI * 441.0 / 44100.0);
    job.outputPath = (dir / "out.wma").string();
    job.modeText = "128 kBit/s, 44,100 Hz, Stereo";
    job.tag.year = "1999";
    job.tag.genre = 17;  // Rock
    WmaAttributes extra;
    extra.copyright = "(c) Band";
    ASSERT_EQ(EncodeFileWithWma(codecs, settings, job, extra, nullptr).code, 0);
    const test::DecodedAudio decoded = test::DecodeWithFfmpeg(job.outputPath);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_NEAR(decoded.seconds, 3.0, 0.1);
    EXPECT_NEAR(decoded.rms, 8000 / std::sqrt(2.0), 8000 * 0.08);
    EXPECT_EQ(test::ProbedTag(job.outputPath, "title"), "Song");
    EXPECT_EQ(test::ProbedTag(job.outputPath, "artist"), "Band");
    EXPECT_EQ(test::ProbedTag(job.outputPath, "album"), "Record");
    // Genre and year come back together in one genre attribute, as "Rock, 1999".
    EXPECT_EQ(test::ProbedTag(job.outputPath, "genre"), "Rock, 1999");
    EXPECT_EQ(test::ProbedTag(job.outputPath, "copyright"), "(c) Band");
    // Never over an existing file, and a mode the encoder refuses leaves nothing.
    EXPECT_NE(EncodeFileWithWma(codecs, settings, job, extra, nullptr).code, 0);
    job.outputPath = (dir / "low.wma").string();
    // The encoder refuses a 5 kBit/s mode, which gives kWriterFailed and removes the file that was
    // opened.
    job.modeText = "5 kBit/s, 8,000 Hz, Mono";
    EXPECT_EQ(EncodeFileWithWma(codecs, settings, job, extra, nullptr).code,
              wma_result::kWriterFailed);
    EXPECT_FALSE(fs::exists(job.outputPath));
}

TEST_F(CodecManagerTest, WmaModesWriteTheSampleRateTheyName) {
    InternalCodecs codecs;
    codecs.createWmaWriter = MakeWmaWriterFactory();
    ASSERT_TRUE(codecs.createWmaWriter) << "the build has no FFmpeg";
    test::writeToneWave(job.inputPath, 44100 * 3, 8000, 2 * M_PI * 441.0 / 44100.0);
    struct Case {
        const char* mode;
        int rate;
        int channels;
    };
    // The modes name 32000 Hz and mono, so the writer must resample and downmix the 44100 Hz
    // stereo input to match them.
    for (const Case& c : {Case{"32 kBit/s, 32,000 Hz, Stereo", 32000, 2},
                          Case{"48 kBit/s, 44,100 Hz, Mono", 44100, 1}}) {
        job.outputPath =
            (dir / (std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wma")).string();
        job.modeText = c.mode;
        ASSERT_EQ(EncodeFileWithWma(codecs, settings, job, {}, nullptr).code, 0) << c.mode;
        const test::DecodedAudio decoded = test::DecodeWithFfmpeg(job.outputPath);
        ASSERT_TRUE(decoded.ok) << c.mode;
        EXPECT_EQ(decoded.rate, c.rate) << c.mode;
        EXPECT_EQ(decoded.channels, c.channels) << c.mode;
        // The whole audio, the resampler's last samples included.
        EXPECT_NEAR(decoded.seconds, 3.0, 0.1) << c.mode;
        EXPECT_NEAR(decoded.rms, 8000 / std::sqrt(2.0), 8000 * 0.1) << c.mode;
    }
}

TEST_F(CodecManagerTest, DirectEncodingMatchesFileEncoding) {
    const std::unique_ptr<CodecDriver> layer3 = MakeLameCodecDriver();
    InternalCodecs codecs;
    codecs.drivers = {layer3.get()};
    const CodecEntry entry = BuildCodecCatalogue(codecs).entries.at(0);
    const int mode = modeOf(entry, "128 kBit/s, 44,100 Hz, Stereo");
    // 588 × 400 frames are 400 blocks of 2352 bytes. At 75 blocks a second that is 5.33 s, the
    // length ProbedSeconds must find.
    test::writeToneWave(job.inputPath, 588 * 400, 8000, 2 * M_PI * 441.0 / 44100.0);
    job.outputPath = (dir / "file.mp3").string();
    ASSERT_EQ(ConvertFileWithAcm(entry, static_cast<std::size_t>(mode), fileSystem, settings, job,
                                 nullptr)
                  .code,
              0);
    const std::vector<std::uint8_t> wave = test::ReadFileBytes(job.inputPath);
    const std::string direct = (dir / "temp.mp3").string();
    // Encodes the same data block by block through DirectEncoder. A size equal to that of the
    // ConvertFileWithAcm output shows both paths make the same file.
    DirectEncoder encoder(codecs, fileSystem);
    ASSERT_TRUE(encoder.open(entry, mode, entry.modes[static_cast<std::size_t>(mode)], direct,
                             false, nullptr));
    // 400 blocks in batches of 26 give 15 calls of 26 and a last call of 10.
    for (std::size_t offset = 44; offset < wave.size(); offset += 2352 * 26) {
        ASSERT_TRUE(encoder.encodeBlocks(wave.data() + offset,
                                         std::min<std::size_t>(26, (wave.size() - offset) / 2352)));
    }
    ASSERT_TRUE(encoder.close(job.tag, job.tagSource));
    EXPECT_EQ(fs::file_size(direct), fs::file_size(job.outputPath));
    EXPECT_EQ(test::Id3v1Title(direct), "Song");
    EXPECT_NEAR(test::ProbedSeconds(direct), 400.0 / 75, 0.05);

    fs::remove(direct);
    // The same encoder object opens again after close. Calling abort after one batch deletes the
    // file.
    ASSERT_TRUE(encoder.open(entry, mode, entry.modes[static_cast<std::size_t>(mode)], direct,
                             false, nullptr));
    ASSERT_TRUE(encoder.encodeBlocks(wave.data() + 44, 26));
    encoder.abort();
    EXPECT_FALSE(fs::exists(direct));
}

TEST_F(CodecManagerTest, ChosenFileTakesAFreeNameBesideTheOthers) {
    const std::unique_ptr<CodecDriver> pcm = MakePcmConverterDriver();
    InternalCodecs codecs;
    codecs.drivers = {pcm.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings.WhatCodec = "Platterscoop PCM Converter";
    settings.CodecMode = "22,050 Hz, 16 Bit, Mono";
    settings.DestinationDirectory = dir.string();
    // The PCM entry is chosen by its stored name, and the stored 22050 Hz mono mode is kept.
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings);
    EXPECT_EQ(settings.CodecMode, "22,050 Hz, 16 Bit, Mono");
    test::writeToneWave(job.inputPath, 4410, 8000, 0.05);
    ChosenFileRequest request;
    request.path = job.inputPath;
    std::vector<std::string> outputs;
    // Both encodes write into the input's own directory, and each must take a name that is still
    // free.
    for (int i = 0; i < 2; ++i) {
        const InternalEncodeOutcome outcome =
            EncodeChosenFileInternally(choice, fileSystem, settings, request, nullptr);
        ASSERT_TRUE(outcome.succeeded());
        outputs.push_back(fs::path(outcome.outputPath).filename().string());
    }
    // The input itself is "in.wav": the outputs go around it.
    EXPECT_EQ(outputs, (std::vector<std::string>{"in-1.wav", "in-2.wav"}));
    // The input keeps its 44 + 4410 × 4 = 17684 bytes, so neither output overwrote it.
    EXPECT_EQ(fs::file_size(job.inputPath), 44u + 4410 * 4);
}

// A kept rip carries its track tag block: encoded later from the file list or a drop, it
// gets the name the block holds, as the grab would have given it.
TEST_F(CodecManagerTest, ChosenWaveWithATrackTagBlockTakesItsFinalName) {
    const std::unique_ptr<CodecDriver> pcm = MakePcmConverterDriver();
    InternalCodecs codecs;
    codecs.drivers = {pcm.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings.WhatCodec = "Platterscoop PCM Converter";
    settings.DestinationDirectory = dir.string();
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings);
    test::writeToneWave(job.inputPath, 4410, 8000, 0.05);
    TrackTagFields fields;
    fields.title = "Song";
    fields.artist = "Band";
    fields.album = "Live";
    // Appends a track tag block naming the track "07 Song". The encoder reads that name back
    // instead of naming the output after in.wav.
    ASSERT_TRUE(AppendTrackTag(job.inputPath, fields, 0, "07 Song", TrackTagOptions{}));
    ChosenFileRequest request;
    request.path = job.inputPath;
    const InternalEncodeOutcome outcome =
        EncodeChosenFileInternally(choice, fileSystem, settings, request, nullptr);
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(fs::path(outcome.outputPath).filename().string(), "07 Song.wav");
}

// A dropped file gets the full tags as a grabbed track does: ID3v2.4 with the whole title
// and its gain measured while the encoder read the wave, beside the ID3v1 tag; with
// ID3v1Tag off the file ends without one.
TEST_F(CodecManagerTest, ChosenFileGetsTheFullTagsAndItsGain) {
    const std::unique_ptr<CodecDriver> layer3 = MakeLameCodecDriver();
    const std::unique_ptr<TagWriter> writer = MakeTagLibTagWriter();
    const std::unique_ptr<LoudnessAnalyser> analyser = MakeEbur128Analyser();
    InternalCodecs codecs;
    codecs.drivers = {layer3.get()};
    codecs.tagWriter = writer.get();
    codecs.loudness = analyser.get();
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings.WhatCodec = catalogue.entries.at(0).name;
    settings.CodecMode = "128 kBit/s, 44,100 Hz, Stereo";
    settings.DestinationDirectory = dir.string();
    settings.UseID3Tag = true;
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings);
    test::writeToneWave(job.inputPath, 44100 * 2, 16000, 0.03);
    ChosenFileRequest request;
    request.path = job.inputPath;
    // The title is longer than the 30 characters an ID3v1 title holds and contains non-Latin text,
    // to show that the whole title reaches the ID3v2 tag.
    request.editorTitle = "Ζορμπάς – a title far longer than thirty characters";
    request.artist = "坂本龍一";
    for (const bool id3v1 : {true, false}) {
        settings.ID3v1Tag = id3v1;
        const InternalEncodeOutcome outcome =
            EncodeChosenFileInternally(choice, fileSystem, settings, request, nullptr);
        ASSERT_TRUE(outcome.succeeded());
        const std::string tags =
            test::CommandOutput("ffprobe -v error -show_entries format_tags -of default=nw=1 '" +
                                outcome.outputPath + "'");
        EXPECT_NE(tags.find("TAG:title=" + request.editorTitle + "\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("TAG:artist=坂本龍一"), std::string::npos) << tags;
        // The gain of the wave as ffmpeg's EBU R128 meter measures it.
        const std::string meter = test::CommandOutput(
            "ffmpeg -hide_banner -nostats -i '" + job.inputPath +
            "' -af ebur128=metadata=1,ametadata=print:key=lavfi.r128.I -f null - 2>&1");
        // rfind takes the last integrated loudness printed, which covers the whole file.
        const std::size_t loudness = meter.rfind("lavfi.r128.I=");
        ASSERT_NE(loudness, std::string::npos);
        const std::size_t gain = tags.find("TAG:REPLAYGAIN_TRACK_GAIN=");
        ASSERT_NE(gain, std::string::npos) << tags;
        // The gain must be −18 minus the measured loudness: a wave at −23.5 LUFS gets about +5.5
        // dB. The offsets 26 and 13 skip the key texts in front of each number.
        EXPECT_NEAR(std::atof(tags.c_str() + gain + 26),
                    -18.0 - std::atof(meter.c_str() + loudness + 13), 0.05);
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(outcome.outputPath);
        // The last 128 bytes start with TAG exactly when ID3v1Tag is on.
        EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125) == "TAG", id3v1);
    }
}

TEST_F(CodecManagerTest, ChosenFileMakesTheMissingDestinationDirectory) {
    const std::unique_ptr<CodecDriver> pcm = MakePcmConverterDriver();
    InternalCodecs codecs;
    codecs.drivers = {pcm.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    // Music/Rips does not exist yet. The encode must create both levels and put the output there.
    settings.DestinationDirectory = (dir / "Music" / "Rips").string();
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings);
    test::writeToneWave(job.inputPath, 4410, 8000, 0.05);
    ChosenFileRequest request;
    request.path = job.inputPath;
    const InternalEncodeOutcome outcome =
        EncodeChosenFileInternally(choice, fileSystem, settings, request, nullptr);
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(fs::path(outcome.outputPath).parent_path(), dir / "Music" / "Rips");
}

TEST_F(CodecManagerTest, ChosenWmaFileCarriesTheEditorsWmaTexts) {
    InternalCodecs codecs;
    codecs.createWmaWriter = MakeWmaWriterFactory();
    ASSERT_TRUE(codecs.createWmaWriter) << "the build has no FFmpeg";
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);
    settings.WhatCodec = kWmaEntryName;
    settings.UseID3Tag = true;
    settings.DestinationDirectory = dir.string();
    const InternalCodecChoice choice = ChooseInternalCodec(codecs, catalogue, settings);
    test::writeToneWave(job.inputPath, 44100, 8000, 0.05);
    ChosenFileRequest request;
    request.path = job.inputPath;
    request.wmaFields = {"My description", "Copyright 2026 Me", "http://example.com/cover.jpg",
                         "http://example.com/promo"};
    const InternalEncodeOutcome outcome =
        EncodeChosenFileInternally(choice, fileSystem, settings, request, nullptr);
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(test::ProbedTag(outcome.outputPath, "comment"), "My description");
    EXPECT_EQ(test::ProbedTag(outcome.outputPath, "copyright"), "Copyright 2026 Me");
    EXPECT_EQ(test::ProbedTag(outcome.outputPath, "WM/AlbumCoverURL"),
              "http://example.com/cover.jpg");
    EXPECT_EQ(test::ProbedTag(outcome.outputPath, "WM/PromotionURL"), "http://example.com/promo");
}

}  // namespace
}  // namespace ps
