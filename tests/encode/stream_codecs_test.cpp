/*
 * Encodes a generated stereo wave file through the catalogue's FLAC, Opus and Ogg Vorbis entries
 * and checks the results with external reference tools. The fixture builds the codec catalogue
 * from four drivers and records every output handed to the finishing step. That step's return
 * value, acceptOutput, decides whether an output is kept. Conversion goes through
 * ConvertFileWithAcm, or through a DirectEncoder fed the wave's sample bytes in pieces. The
 * results are checked with flac, ffmpeg, opusinfo, ogginfo, metaflac and md5sum, which must be on
 * PATH.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "encode/codec_manager.h"
#include "encode/pcm_converter.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/xiph_codec_drivers.h"
#include "settings/settings.h"
#include "support/encoded_audio_check.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Two wandering tones apart on the channels plus noise, a length no block size divides.
constexpr std::uint32_t kFrames = 44100 * 2 + 1237;

// The seed is fixed, so every run writes the same samples, and file and direct encodings of one
// input can be compared byte for byte.
void WriteMusicWave(const fs::path& path) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 500.0);
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double t = i / 44100.0;
        const double a = 7000 * std::sin(2 * M_PI * (220 + 40 * std::sin(t * 3)) * t);
        const double b = 5000 * std::sin(2 * M_PI * 659 * t);
        // Left and right share tone a but carry b with opposite signs, so the channels differ; the
        // sum is cast to 16 bits without clamping.
        samples.push_back(static_cast<std::int16_t>(a + b + noise(random)));
        samples.push_back(static_cast<std::int16_t>(a - b + noise(random)));
    }
    // Two 16-bit samples per frame make four bytes a frame, so bytes is kFrames * 4. The header is
    // eleven 32-bit words, 44 bytes, which the tests skip to reach the samples.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint32_t header[] = {0x46464952, 36 + bytes, 0x45564157, 0x20746d66,
                                    16,         0x00020001, 44100,      176400,
                                    0x00100004, 0x61746164, bytes};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

bool Succeeds(const std::string& command) {
    // std::system gives 0 only for a zero exit status; the command's output is discarded, so only
    // that status counts.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The audio a real decoder makes of the file, as raw 16-bit samples at its own rate.
std::vector<std::uint8_t> Decoded(const std::string& path) {
    const std::string raw = path + ".raw";
    // Removing the old raw file first means a decode that fails cannot leave an earlier case's
    // samples behind to be read.
    fs::remove(raw);
    if (path.ends_with(".flac")) {
        Succeeds("flac -s -d --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" +
                 path + "'");
    } else {
        Succeeds("ffmpeg -v error -y -i '" + path + "' -f s16le -c:a pcm_s16le '" + raw + "'");
    }
    // The decoder's exit status is ignored; a failed decode shows up as wrong or missing bytes in
    // the comparisons.
    return test::ReadFileBytes(raw);
}

bool EndsWithId3v1(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    // Looks only at the last 128 bytes: the file counts as tagged when they begin with "TAG".
    // Files shorter than that never do.
    return bytes.size() >= 128 && std::string(bytes.end() - 128, bytes.end() - 125) == "TAG";
}

class StreamCodecsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named after the running test, so each test gets its own directory, and
        // leftovers from an earlier run are wiped first.
        dir = fs::temp_directory_path() /
              ("ps-stream-codecs-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        input = (dir / "in.wav").string();
        // The drivers vector lists PCM, Vorbis, Opus, FLAC, while the catalogue test expects FLAC,
        // Opus, Vorbis, PCM, so the catalogue does not keep this order.
        codecs.drivers = {pcm.get(), vorbis.get(), opus.get(), flac.get()};
        codecs.finishOutput = [this](const FinishedOutput& finished) {
            // Records the family, path and the file's size at the moment it is handed on. The size
            // must equal the final size, which shows the output was complete by then.
            handedOn.push_back({finished.family, finished.path, fs::file_size(finished.path)});
            // Returning false refuses the output; the last test sets this to check that a refused
            // file is deleted.
            return acceptOutput;
        };
        catalogue = BuildCodecCatalogue(codecs);
        job.tag.title = "Song";
        job.tagSource.useID3Tag = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Finds the first catalogue entry of that family and throws when there is none, which fails
    // the test.
    const CodecEntry& entry(CodecFamily family) const {
        for (const CodecEntry& e : catalogue.entries) {
            if (e.family == family) {
                return e;
            }
        }
        throw std::runtime_error("no such entry");
    }
    // Gives the mode's index in the entry's list, or -1 for an unknown name so the caller can
    // assert on it; e.g. "Level 0" is index 0 of FLAC if listed first.
    static int modeOf(const CodecEntry& e, const std::string& mode) {
        const auto it = std::find(e.modes.begin(), e.modes.end(), mode);
        return it == e.modes.end() ? -1 : static_cast<int>(it - e.modes.begin());
    }

    struct HandedOn {
        CodecFamily family;
        std::string path;
        std::uintmax_t size;
    };
    // Declared before codecs and created at construction, so the pointers are valid when SetUp
    // stores them in codecs.drivers.
    std::unique_ptr<CodecDriver> flac = MakeFlacCodecDriver();
    std::unique_ptr<CodecDriver> opus = MakeOpusCodecDriver();
    std::unique_ptr<CodecDriver> vorbis = MakeVorbisCodecDriver();
    std::unique_ptr<CodecDriver> pcm = MakePcmConverterDriver();
    InternalCodecs codecs;
    CodecCatalogue catalogue;
    std::vector<HandedOn> handedOn;
    bool acceptOutput = true;
    fs::path dir;
    std::string input;
    CodecFileJob job;
    LinuxFileSystem fileSystem;
    Settings settings;
};

TEST_F(StreamCodecsTest, CatalogueNamesTheFormatsAndTheSettingsChooseThem) {
    std::vector<std::string> names;
    for (const CodecEntry& e : catalogue.entries) {
        // Compares only the text before " (", because full entry names carry a parenthesised
        // suffix.
        names.push_back(e.name.substr(0, e.name.find(" (")));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"FLAC", "Opus", "Ogg Vorbis",
                                               "Platterscoop PCM Converter"}));
    struct Format {
        CodecFamily family;
        std::size_t modes;
        const char* defaultMode;
        const char* extension;
        const char* kindName;
    };
    for (const Format& f : {Format{CodecFamily::Flac, 9, "Level 5", "flac", "FLAC"},
                            Format{CodecFamily::Opus, 11, "160 kBit/s", "opus", "Opus"},
                            Format{CodecFamily::Vorbis, 12, "Quality 5", "ogg", "Ogg Vorbis"}}) {
        const CodecEntry& e = entry(f.family);
        EXPECT_EQ(e.modes.size(), f.modes) << e.name;
        EXPECT_EQ(e.modes[e.defaultMode], f.defaultMode) << e.name;
        EXPECT_EQ(CodecExtension(e), f.extension);
        EXPECT_EQ(CodecOutputKindName(e), f.kindName);
        EXPECT_TRUE(HasOwnTags(e));
    }
    // The last entry, the PCM converter, is the only one checked for having no tags of its own.
    EXPECT_FALSE(HasOwnTags(catalogue.entries.back()));

    // What `--set WhatCodec=... --set CodecMode=...` leaves: the entry its name begins
    // with, and the mode named, else the closest bitrate, else the entry's default.
    struct Case {
        const char* whatCodec;
        const char* codecMode;
        const char* entry;
        const char* mode;
    };
    for (const Case& c : {Case{"FLAC", "Level 8", "FLAC", "Level 8"},
                          Case{"FLAC (libFLAC 1.0)", "Level 0", "FLAC", "Level 0"},
                          Case{"FLAC", "160 kBit/s", "FLAC", "Level 5"},
                          Case{"Opus", "Quality 5", "Opus", "160 kBit/s"},
                          Case{"Opus", "128 kBit/s, 44,100 Hz, Stereo", "Opus", "128 kBit/s"},
                          Case{"Opus", "32 kBit/s", "Opus", "32 kBit/s"},
                          Case{"Ogg Vorbis", "Quality -1", "Ogg Vorbis", "Quality -1"},
                          Case{"Ogg Vorbis", "Level 5", "Ogg Vorbis", "Quality 5"}}) {
        settings.WhatCodec = c.whatCodec;
        settings.CodecMode = c.codecMode;
        // A worked case: FLAC has no bitrates, so "160 kBit/s" matches neither a mode nor a
        // bitrate and gives the default Level 5. Opus turns "128 kBit/s, 44,100 Hz, Stereo" into
        // its closest bitrate, 128 kBit/s. None of these cases counts as a fallback.
        const CodecSelection selection = ApplyStoredCodec(catalogue, settings);
        EXPECT_FALSE(selection.fellBack) << c.whatCodec;
        EXPECT_TRUE(settings.WhatCodec.starts_with(std::string(c.entry) + " (")) << c.whatCodec;
        EXPECT_EQ(settings.CodecMode, c.mode) << c.whatCodec << " / " << c.codecMode;
    }
}

// Every level, bitrate and quality at its ends and its default, checked by the reference
// tools: FLAC decodes to the very samples, Opus and Vorbis to the full length.
TEST_F(StreamCodecsTest, FilesPassTheReferenceToolsAndCarryNoId3v1Tag) {
    WriteMusicWave(input);
    job.inputPath = input;
    const std::vector<std::uint8_t> wave = test::ReadFileBytes(input);
    // The raw samples after the 44-byte header are what a lossless decode must give back exactly.
    const std::vector<std::uint8_t> audio(wave.begin() + 44, wave.end());
    struct Case {
        CodecFamily family;
        const char* mode;
        const char* check;  // the tool that must accept the file
        std::size_t decodedFrames;
    };
    // Opus decodes at 48 kHz, so the expected length is scaled: 89437 frames * 48000 / 44100 gives
    // 97346 after integer division.
    const std::size_t opusFrames = kFrames * 48000 / 44100;
    for (const Case& c : {Case{CodecFamily::Flac, "Level 0", "flac -t -s", kFrames},
                          Case{CodecFamily::Flac, "Level 5", "flac -t -s", kFrames},
                          Case{CodecFamily::Flac, "Level 8", "flac -t -s", kFrames},
                          Case{CodecFamily::Opus, "32 kBit/s", "opusinfo", opusFrames},
                          Case{CodecFamily::Opus, "160 kBit/s", "opusinfo", opusFrames},
                          Case{CodecFamily::Opus, "256 kBit/s", "opusinfo", opusFrames},
                          Case{CodecFamily::Vorbis, "Quality -1", "ogginfo", kFrames},
                          Case{CodecFamily::Vorbis, "Quality 5", "ogginfo", kFrames},
                          Case{CodecFamily::Vorbis, "Quality 10", "ogginfo", kFrames}}) {
        const CodecEntry& e = entry(c.family);
        job.outputPath = (dir / ("out." + CodecExtension(e))).string();
        // Removing the previous case's output keeps a stale file from passing the tool checks.
        fs::remove(job.outputPath);
        handedOn.clear();
        const int mode = modeOf(e, c.mode);
        ASSERT_GE(mode, 0) << c.mode;
        const CodecFileResult result = ConvertFileWithAcm(e, static_cast<std::size_t>(mode),
                                                          fileSystem, settings, job, nullptr);
        ASSERT_EQ(result.code, 0) << c.mode;
        ASSERT_TRUE(result.written) << c.mode;
        EXPECT_TRUE(Succeeds(std::string(c.check) + " '" + job.outputPath + "'")) << c.mode;
        EXPECT_FALSE(EndsWithId3v1(job.outputPath)) << c.mode;
        // Handed on once, complete, at the name it was made under.
        ASSERT_EQ(handedOn.size(), 1u) << c.mode;
        EXPECT_EQ(handedOn[0].family, c.family);
        EXPECT_EQ(handedOn[0].path, job.outputPath);
        // The size recorded when the file was handed on must equal its final size, so nothing was
        // written after hand-off.
        EXPECT_EQ(handedOn[0].size, fs::file_size(job.outputPath)) << c.mode;
        const std::vector<std::uint8_t> decoded = Decoded(job.outputPath);
        if (c.family == CodecFamily::Flac) {
            EXPECT_TRUE(decoded == audio) << c.mode;
            // The stream header tells the length and the audio's MD5 (flac -t checks the
            // MD5 only where it is set).
            EXPECT_EQ(test::CommandOutput("metaflac --show-total-samples '" + job.outputPath + "'"),
                      std::to_string(kFrames) + "\n");
            // Decoded must run first, because it is what writes the .raw file that md5sum reads.
            EXPECT_EQ(test::CommandOutput("metaflac --show-md5sum '" + job.outputPath + "'")
                          .substr(0, 32),
                      test::CommandOutput("md5sum '" + job.outputPath + ".raw'").substr(0, 32));
        } else {
            // Four bytes per decoded 16-bit stereo frame; lossy codecs may differ by one frame
            // from the expected length.
            EXPECT_NEAR(static_cast<double>(decoded.size() / 4), c.decodedFrames, 1) << c.mode;
        }
    }
}

// Fed in the uneven pieces a rip hands over, the direct encoder makes what the file
// encoding makes: for FLAC the very same bytes (its header completed at the end).
TEST_F(StreamCodecsTest, DirectEncodingMakesWhatTheFileEncodingMakes) {
    WriteMusicWave(input);
    job.inputPath = input;
    const std::vector<std::uint8_t> wave = test::ReadFileBytes(input);
    for (const CodecFamily family : {CodecFamily::Flac, CodecFamily::Opus, CodecFamily::Vorbis}) {
        const CodecEntry& e = entry(family);
        // Opened with the default mode, the same one the file conversion above uses, so the two
        // outputs should match.
        const int mode = static_cast<int>(e.defaultMode);
        job.outputPath = (dir / ("file." + CodecExtension(e))).string();
        ASSERT_EQ(ConvertFileWithAcm(e, e.defaultMode, fileSystem, settings, job, nullptr).code, 0);
        const std::string direct = (dir / ("direct." + CodecExtension(e))).string();
        DirectEncoder encoder(codecs, fileSystem);
        handedOn.clear();
        ASSERT_TRUE(encoder.open(e, mode, e.modes[e.defaultMode], direct, false, nullptr));
        std::size_t offset = 44;
        // Piece sizes go 4000, 28004, 36032, 12228 and so on. Each is a multiple of four, so the
        // pieces vary in size but always hold whole frames, and the last piece is cut to what
        // remains.
        for (std::size_t piece = 4 * 1000; offset < wave.size(); piece = piece * 7 % 40000 + 4) {
            const std::size_t length = std::min(piece, wave.size() - offset);
            ASSERT_TRUE(encoder.encodeBytes(wave.data() + offset, length));
            offset += length;
        }
        ASSERT_TRUE(encoder.close(job.tag, job.tagSource)) << e.name;
        // The direct encoder hands its output on exactly once, when it is closed.
        EXPECT_EQ(handedOn.size(), 1u);
        if (family == CodecFamily::Flac) {
            EXPECT_TRUE(test::ReadFileBytes(direct) == test::ReadFileBytes(job.outputPath));
        } else {
            EXPECT_EQ(Decoded(direct).size(), Decoded(job.outputPath).size()) << e.name;
        }
    }
    // A step after encoding that fails takes the output with it.
    acceptOutput = false;
    const CodecEntry& e = entry(CodecFamily::Flac);
    const std::string refused = (dir / "refused.flac").string();
    DirectEncoder encoder(codecs, fileSystem);
    // With acceptOutput false, one second of audio (4 * 44100 bytes) is enough to reach the
    // refusal at close.
    ASSERT_TRUE(encoder.open(e, 5, "Level 5", refused, false, nullptr));
    ASSERT_TRUE(encoder.encodeBytes(wave.data() + 44, 4 * 44100));
    EXPECT_FALSE(encoder.close(job.tag, job.tagSource));
    // A refused output is removed, both from the direct encoder here and from the file conversion
    // below.
    EXPECT_FALSE(fs::exists(refused));
    job.outputPath = (dir / "refused-file.flac").string();
    EXPECT_NE(ConvertFileWithAcm(e, 5, fileSystem, settings, job, nullptr).code, 0);
    EXPECT_FALSE(fs::exists(job.outputPath));
}

}  // namespace
}  // namespace ps
