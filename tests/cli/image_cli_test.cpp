/*
 * Checks whole-disc images and track rips taken from a CUE/BIN disc through the virtual drive. The
 * ImageCli fixture writes 4500 sectors of pseudo-random bytes with a sheet holding hidden audio,
 * pregaps, an INDEX 02 and optionally a data session. It loads the same sheet with loadCueSheet as
 * the reference source. Each test calls insert, runs grab, pulls paths and sums out of the JSON
 * with regexes, and compares wave data byte for byte with the source's sectors. Sheets the program
 * writes are read back with loadCueSheet and compared track by track.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "verify/hashes.h"
#include "virtual/disc_image.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// A held-out disc: 20 s of audio hidden before track one, no pregap before track two
// (which has an INDEX 02), pregaps of 2 and 5 s before tracks three and four, and, where
// asked for, a data track in a second session last. Noise throughout, so that any shift
// shows.
constexpr const char* kAudioSheet = R"(PERFORMER "Band"
TITLE "Gaps"
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:20:00
  TRACK 02 AUDIO
    INDEX 01 00:28:00
    INDEX 02 00:32:00
  TRACK 03 AUDIO
    INDEX 00 00:36:00
    INDEX 01 00:38:00
  TRACK 04 AUDIO
    INDEX 00 00:43:00
    INDEX 01 00:48:00
)";
// 00:56:00 is sector 4200, kDataStart; insert appends this session only when asked for a data
// track.
constexpr const char* kDataSession = R"(REM SESSION 02
  TRACK 05 MODE1/2352
    INDEX 01 00:56:00
)";
// 4500 sectors is exactly 60 s, the 1:00.00 the image log shows. At 75 sectors a second, the
// sheet's INDEX 01 points fall at 1500, 2100, 2850 and 3600. INDEX 00 of tracks three and four
// falls at 2700 and 3225, and track two's INDEX 02 at 2400.
constexpr std::int32_t kFileSectors = 4500;
constexpr std::int32_t kDataStart = 4200;  // where the data session starts in the file

// The fixture shares one home, the disc and output folders and the reference image between insert,
// grab and the checks. insert must run first, because it sets dir, out, audioEnd and source.
class ImageCli : public ::testing::Test {
  protected:
    void insert(bool dataTrack) {
        // audioEnd is the lead-out that written sheets must give: 4200 when the data session
        // follows, otherwise 4500.
        audioEnd = dataTrack ? kDataStart : kFileSectors;
        dir = home.path() / "disc";
        out = home.path() / "out";
        fs::create_directories(dir);
        fs::create_directories(out);
        // The BIN always holds all 4500 sectors, data session included, so the sheet alone decides
        // where the audio ends.
        std::vector<char> bytes(static_cast<std::size_t>(kFileSectors) * 2352);
        // A fixed-seed linear congruential generator fills every byte, so runs repeat exactly and
        // any sector shift changes the compared data.
        std::uint32_t x = 99;
        for (char& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<char>(x >> 16);
        }
        std::ofstream(dir / "disc.bin", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir / "disc.cue", std::ios::binary)
            << kAudioSheet << (dataTrack ? kDataSession : "");
        std::string error;
        // The reference comes from the same sheet the drive is pointed at, so expected audio and
        // the rip read the same sectors.
        source = loadCueSheet((dir / "disc.cue").string(), error);
        ASSERT_TRUE(source) << error;
    }

    // Returns only the output; a failed run shows up as missing or mismatched JSON fields.
    // UseL3enc=False keeps the stored files as waves that waveData can read.
    std::string grab(const std::string& arguments) {
        // An unreachable database: the sums are still taken and shown.
        return runCli(home,
                      "PLATTERSCOOP_VIRTUAL_DRIVE='" + (dir / "disc.cue").string() +
                          "' PLATTERSCOOP_VIRTUAL_FAULTS=",
                      "grab --json --set DefaultDrive=PLATTER --set UseL3enc=False "
                      "--set AccurateRipServer=http://127.0.0.1:9 --set CTDBServer= "
                      "--set DestinationDirectory='" +
                          out.string() + "' " + arguments,
                      false)
            .output;
    }
    // The disc's audio, sectors first..last.
    std::string audio(std::int32_t first, std::int32_t last) const {
        // The range is inclusive: audio(0, 1499) is 1500 * 2352 = 3,528,000 bytes.
        std::string bytes(static_cast<std::size_t>(last - first + 1) * 2352, '\0');
        // Reads from the reference image by byte offset, at 2352 bytes per sector.
        source->read(std::int64_t{first} * 2352, bytes.size(),
                     reinterpret_cast<std::uint8_t*>(bytes.data()));
        return bytes;
    }
    static std::string waveData(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first "data" marks the chunk, and 8 bytes skip its id and size. A file without it,
        // or a missing file, gives an empty string that differs from any expected audio.
        const std::size_t data = bytes.find("data");
        return data == std::string::npos ? std::string() : bytes.substr(data + 8);
    }
    static std::string field(const std::string& json, const std::string& name) {
        std::smatch m;
        const std::regex re("\"" + name + "\":\"([^\"]*)\"");
        // Returns the first match only, or an empty string when the field is missing, which the
        // callers' ASSERT_FALSE(...empty()) checks catch.
        return std::regex_search(json, m, re) ? m[1].str() : std::string();
    }
    // Collects every value of the name in output order, one per track for "v1", "v2" and "wave".
    static std::vector<std::string> trackField(const std::string& json, const std::string& name) {
        std::vector<std::string> values;
        const std::regex re("\"" + name + "\":\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), re);
             it != std::sregex_iterator(); ++it) {
            values.push_back((*it)[1].str());
        }
        return values;
    }
    // Our sheet, read back by the virtual drive, gives the source's audio tracks exactly.
    void expectSameAudioTracks(const std::string& cuePath) {
        std::string error;
        const auto ours = loadCueSheet(cuePath, error);
        ASSERT_TRUE(ours) << error;
        // The written sheet must hold exactly the four audio tracks, never the data track.
        ASSERT_EQ(ours->tracks().size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const ImageTrack& want = source->tracks()[i];
            const ImageTrack& got = ours->tracks()[i];
            SCOPED_TRACE("track " + std::to_string(want.number));
            EXPECT_EQ(got.number, want.number);
            EXPECT_EQ(got.start, want.start);
            EXPECT_EQ(got.pregap, want.pregap);
            EXPECT_EQ(got.indexes, want.indexes);
        }
        // With a data session the sheet's lead-out must be 4200, where the audio session ends.
        EXPECT_EQ(ours->leadOut(), audioEnd);
    }

    CliHome home;
    std::int32_t audioEnd = 0;
    fs::path dir;
    fs::path out;
    std::shared_ptr<DiscImage> source;
};

TEST_F(ImageCli, ImageOfADiscWithDataLastHoldsItsAudioAndItsSheetTheIndexPoints) {
    insert(true);
    const std::string json = grab("--image");
    const std::string image = field(json, "image");
    const std::string cue = field(json, "cue");
    ASSERT_FALSE(image.empty()) << json;
    ASSERT_FALSE(cue.empty()) << json;
    {
        // The log path comes from the JSON; its text must name the kind of image.
        std::ifstream log(field(json, "log"));
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("whole-disc image with a CUE sheet"), std::string::npos) << text;
    }
    // From sector 0 (the hidden audio) to the end of the audio session, byte for byte.
    EXPECT_TRUE(waveData(image) == audio(0, kDataStart - 1));
    expectSameAudioTracks(cue);
    {
        std::ifstream in(cue);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("    INDEX 00 00:00:00\n    INDEX 01 00:20:00\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("    INDEX 01 00:28:00\n    INDEX 02 00:32:00\n"), std::string::npos);
        // No MODE1 line: the data track stays out of the sheet.
        EXPECT_EQ(text.find("MODE1"), std::string::npos);
    }
}

TEST_F(ImageCli, ImageSplitsIntoTheTrackRipsWithTheSameSums) {
    insert(false);
    const std::string json = grab("--image");
    const std::string image = field(json, "image");
    const std::string cue = field(json, "cue");
    ASSERT_FALSE(cue.empty()) << json;
    // Without a data session the image holds all 4500 sectors.
    EXPECT_TRUE(waveData(image) == audio(0, kFileSectors - 1));
    // The image run reports one v1 sum per track, four in all.
    const std::vector<std::string> imageSums = trackField(json, "v1");
    ASSERT_EQ(imageSums.size(), 4u);

    // Track rips with the gaps appended: the same AccurateRip sums, and the files that
    // shntool cuts from our image with our sheet.
    const std::string tracks = grab("");
    // A plain track grab must give the image's v1 and v2 sums, track for track.
    EXPECT_EQ(trackField(tracks, "v1"), imageSums);
    EXPECT_EQ(trackField(tracks, "v2"), trackField(json, "v2"));
    const std::vector<std::string> waves = trackField(tracks, "wave");
    ASSERT_EQ(waves.size(), 4u);
    // Only the split comparison needs shntool; the sum checks above run either way.
    if (std::system("command -v shntool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "shntool is not installed";
    }
    const fs::path split = home.path() / "split";
    fs::create_directories(split);
    ASSERT_EQ(std::system(("shntool split -q -f '" + cue + "' -d '" + split.string() +
                           "' -o wav '" + image + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        // shntool names its pieces split-track01.wav onward; each must equal the matching track
        // rip.
        EXPECT_TRUE(waveData((split / ("split-track0" + std::to_string(k) + ".wav")).string()) ==
                    waveData(waves[static_cast<std::size_t>(k - 1)]));
    }
}

// The log of an image has one range block, the image's, with the CRCs of the whole image;
// below it each track's own verification, without a file of its own.
TEST_F(ImageCli, ImageLogHasOneRangeBlockWithTheImagesCrcs) {
    insert(false);
    // TestAndCopy makes the log show both a Test and a Copy CRC for the image.
    const std::string json = grab("--image --set TestAndCopy=True");
    const std::string image = field(json, "image");
    ASSERT_FALSE(image.empty()) << json;
    std::ifstream in(field(json, "log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string data = waveData(image);
    char crc[16];
    // CRC32 of the image's audio bytes, written as eight upper-case hex digits to match the log.
    std::snprintf(crc, sizeof crc, "%08X",
                  Crc32Update(0, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // Sectors 0 - 4499 span 0:00.00 to 1:00.00 at 75 sectors a second.
    EXPECT_NE(log.find("Range (whole-disc image)\n  File:               " + image + "\n" +
                       "  CUE sheet:          " + field(json, "cue") + "\n" +
                       "  Sectors:            0 - 4499 (0:00.00 - 1:00.00)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  Test CRC32:         " + std::string(crc) +
                       "\n  Copy CRC32:         " + crc + "\n"),
              std::string::npos)
        << log;
    std::size_t files = 0;
    // Counts every "File:" in the log; a single one, the image's, shows that the tracks list no
    // file of their own.
    for (std::size_t at = log.find("File:"); at != std::string::npos;
         at = log.find("File:", at + 1)) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
    // These are the default track ranges, where each track carries the next track's pregap: track
    // 2 ends at 2849 because track 3 starts at INDEX 00, 2700.
    const char* const tracks[] = {"1500 - 2099", "2100 - 2849", "2850 - 3599", "3600 - 4499"};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_NE(log.find("\n  Track " + std::to_string(k) +
                           "\n    Sectors:            " + tracks[k - 1]),
                  std::string::npos)
            << log;
    }
}

// With the FLAC codec chosen the image is a FLAC file, and the sheet names it.
TEST_F(ImageCli, ImageWithTheFlacCodecIsAFlacFileTheSheetNames) {
    insert(false);
    const std::string json = grab(
        "--image --set UseL3enc=True --set InternalCodec=True "
        "--set WhatCodec=FLAC --set 'CodecMode=Level 5' "
        "--set DeleteWave=True");
    const std::string image = field(json, "image");
    ASSERT_EQ(fs::path(image).extension(), ".flac") << json;
    // DeleteWave removes the wave once the FLAC is stored.
    EXPECT_FALSE(fs::exists(fs::path(image).replace_extension(".wav")));
    std::ifstream sheet(field(json, "cue"));
    const std::string text((std::istreambuf_iterator<char>(sheet)),
                           std::istreambuf_iterator<char>());
    // The sheet's FILE line gives the FLAC image the WAVE type.
    EXPECT_NE(text.find("FILE \"" + fs::path(image).filename().string() + "\" WAVE\n"),
              std::string::npos)
        << text;
    if (std::system("command -v flac >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "flac is not installed";
    }
    const std::string raw = (home.path() / "image.raw").string();
    // Decoding to raw little-endian signed samples gives bytes that compare directly with the
    // source sectors.
    ASSERT_EQ(std::system(("flac -s -d --force-raw-format --endian=little --sign=signed -o '" +
                           raw + "' '" + image + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::string decoded((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // FLAC is lossless, so the decoded audio equals all 4500 source sectors exactly.
    EXPECT_TRUE(decoded == audio(0, kFileSectors - 1));
}

// Any encoder of the catalogue takes the whole image: an internal codec, an external program
// (which reads the stored image wave); the sheet names the encoded file, and the wave goes
// once that is stored. An encoder that fails leaves the wave as the image, and says so.
TEST_F(ImageCli, ImageGoesThroughTheChosenEncoderOrStaysAWaveAndSaysSo) {
    insert(false);
    const fs::path encoder = home.path() / "copy-encoder.sh";
    const fs::path arguments = home.path() / "arguments.txt";
    // The script writes its arguments one per line to arguments.txt and exits 3 when FAIL is 1.
    // Otherwise it copies its first argument to its second, so its ".mp3" is a byte copy of the
    // wave.
    std::ofstream(encoder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << arguments.string()
                           << "'\n[ \"$FAIL\" = 1 ] && exit 3\ncp \"$1\" \"$2\"\n";
    // owner_all gives the owner execute permission so the program can run the script.
    fs::permissions(encoder, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string environment;
        std::string settings;
        const char* extension;
        const char* type;  // of the sheet's FILE line
        bool message;
    };
    const std::string external =
        "--set UseL3enc=True --set InternalCodec=False --set UseID3Tag=False "
        "--set L3encFilename='" +
        encoder.string() + "'";
    // Opus runs inside the program and never writes arguments.txt. The file read after the loop
    // therefore holds the failing case's arguments, whose first line is the input either way.
    const Case cases[] = {
        {"Opus", "",
         "--set UseL3enc=True --set InternalCodec=True --set WhatCodec=Opus "
         "--set 'CodecMode=160 kBit/s'",
         ".opus", "WAVE", false},
        {"external program", "", external, ".mp3", "MP3", false},
        {"failing external program", "FAIL=1", external, ".wav", "WAVE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string run =
            runCli(home,
                   c.environment + " PLATTERSCOOP_VIRTUAL_DRIVE='" + (dir / "disc.cue").string() +
                       "' PLATTERSCOOP_VIRTUAL_FAULTS=",
                   "grab --image --json --set DefaultDrive=PLATTER --set CTDBServer= "
                   "--set AccurateRip=False --set DeleteWave=True --set DestinationDirectory='" +
                       out.string() + "' " + c.settings)
                .output;
        const fs::path image = field(run, "image");
        // The image is named PERFORMER - TITLE from the sheet plus the encoder's extension; a
        // failed encode keeps .wav.
        EXPECT_EQ(image, out / (std::string("Band - Gaps") + c.extension)) << run;
        ASSERT_TRUE(fs::exists(image));
        // The wave goes only when the encoded file took its place.
        EXPECT_EQ(fs::exists(out / "Band - Gaps.wav"), image.extension() == ".wav");
        std::ifstream sheet(field(run, "cue"));
        const std::string text((std::istreambuf_iterator<char>(sheet)),
                               std::istreambuf_iterator<char>());
        // The FILE type follows the stored file: MP3 for the external program, WAVE for Opus and
        // for the kept wave.
        EXPECT_NE(text.find("FILE \"" + image.filename().string() + "\" " + c.type + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(run.find("could not encode the image") != std::string::npos, c.message) << run;
        // Opus is lossy and is not compared; the copied ".mp3" and the kept wave must still hold
        // the exact audio.
        if (image.extension() != ".opus") {
            EXPECT_TRUE(waveData(image.string()) == audio(0, kFileSectors - 1));
        }
    }
    // The external program read the stored image.
    std::ifstream in(arguments);
    std::string input;
    std::getline(in, input);
    // The first argument was the stored image wave.
    EXPECT_EQ(input, (out / "Band - Gaps.wav").string());
}

// On a disc with a data session the last audio track ends where the audio session ends,
// before the gap of lead-out, lead-in and pregap between the sessions, whatever the gap
// handling; its AccurateRip sums are those the image gives.
TEST_F(ImageCli, LastAudioTrackOfAnEnhancedDiscEndsBeforeTheSessionGap) {
    insert(true);
    // The image's last v1 sum is the reference for track 4 under both gap handlings.
    const std::vector<std::string> imageSums = trackField(grab("--image"), "v1");
    ASSERT_EQ(imageSums.size(), 4u);
    struct Case {
        const char* settings;
        std::int32_t first;  // of track 4's file
    };
    // Default handling starts track 4's file at its INDEX 01, 3600; prepended starts it at its
    // INDEX 00, 3225. Both must stop at 4199.
    for (const Case c : {Case{"", 3600}, Case{"--set GapHandling=prepended", 3225}}) {
        SCOPED_TRACE(c.settings);
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string json = grab(c.settings);
        const std::vector<std::string> waves = trackField(json, "wave");
        ASSERT_EQ(waves.size(), 4u) << json;
        EXPECT_TRUE(waveData(waves[3]) == audio(c.first, kDataStart - 1));
        EXPECT_EQ(trackField(json, "v1").back(), imageSums.back());
        std::ifstream in(field(json, "log"));
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        // The log's sector range stays 3600 - 4199, even when the file also holds the prepended
        // gap.
        EXPECT_NE(log.find("Track 4\n  File:               " + waves[3] +
                           "\n  Sectors:            3600 - 4199 "),
                  std::string::npos)
            << log;
    }
}

TEST_F(ImageCli, TrackRipsPutThePregapsWhereTheGapHandlingSays) {
    struct Case {
        const char* settings;
        std::int32_t ranges[4][2];  // the sectors each track's file holds
        bool sheet;                 // a CUE sheet describes the files
        bool hiddenFile;
    };
    // Default: each pregap ends the previous track, e.g. track 3's 2700-2849 ends track 2's file
    // at 2849, and the hidden 0-1499 is in no file. prepended: track 1 starts at 0 and each pregap
    // opens its own track. leftout: 2700-2849 and 3225-3599 are in no file. KeepHiddenTrack moves
    // 0-1499 into a file of its own.
    const Case cases[] = {
        {"", {{1500, 2099}, {2100, 2849}, {2850, 3599}, {3600, 4499}}, false, false},
        {"--set GapHandling=prepended",
         {{0, 2099}, {2100, 2699}, {2700, 3224}, {3225, 4499}},
         true,
         false},
        {"--set GapHandling=leftout",
         {{1500, 2099}, {2100, 2699}, {2850, 3224}, {3600, 4499}},
         true,
         false},
        {"--set GapHandling=prepended --set KeepHiddenTrack=True",
         {{1500, 2099}, {2100, 2699}, {2700, 3224}, {3225, 4499}},
         true,
         true},
    };
    insert(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string json = grab(c.settings);
        const std::vector<std::string> waves = trackField(json, "wave");
        ASSERT_EQ(waves.size(), 4u) << json;
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE("track " + std::to_string(k + 1));
            EXPECT_TRUE(waveData(waves[k]) == audio(c.ranges[k][0], c.ranges[k][1]));
        }
        const fs::path hidden = out / "00 - Hidden track.wav";
        // Only the KeepHiddenTrack case may store the hidden audio as "00 - Hidden track.wav".
        EXPECT_EQ(fs::exists(hidden), c.hiddenFile);
        if (c.hiddenFile) {
            EXPECT_TRUE(waveData(hidden.string()) == audio(0, 1499));
        }
        const std::string cue = field(json, "cue");
        // Only the default handling writes no sheet; every other handling's sheet must describe
        // the files exactly.
        EXPECT_EQ(!cue.empty(), c.sheet) << json;
        if (!cue.empty()) {
            expectSameAudioTracks(cue);
        }
    }
}

}  // namespace
}  // namespace ps
