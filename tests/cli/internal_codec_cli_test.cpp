/*
 * Runs the command-line program in a scratch home to check its internal encoders. It checks the
 * JSON encoders listing, encoding one wave file with each codec family that the settings name, and
 * grabbing a demo-disc track with the internal codec. Each test passes its options as --set
 * overrides, then checks the exit status, the files left in the destination and their decoded
 * length or ID3v1 fields through the support helpers. The last test grabs the same track with and
 * without direct encoding and requires equal results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/cli_run.h"
#include "support/encoded_audio_check.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// Environment prefix for runCli that makes the virtual drive serve its demo disc; the grab tests
// read their tracks from it.
const std::string kDemo = "PLATTERSCOOP_VIRTUAL_DRIVE=demo";

// Each fragment is matched as a substring, so the listing may hold more modes and names than
// these; the names stop right after the library name, so any text after it still passes.
TEST(InternalCodecCli, EncodersListTheCatalogueAsTheWindowShowsIt) {
    CliHome home;
    // The program is set by full path, and the listing is expected to report it as "lame".
    const auto run = runCli(home, "", "encoders --json --set L3encFilename=/usr/bin/lame", false);
    ASSERT_EQ(run.status, 0) << run.output;
    for (
        const char* expected :
        {R"x({"codecs":[{"name":"MPEG Layer-3 Codec (libmp3lame )x",
         R"x("kind":"codec","modes":["320 kBit/s, 44,100 Hz, Stereo",)x",
         R"x({"name":"MPEG Layer-2 Codec (libtwolame )x", R"x({"name":"LameEnc DLL Version 3.)x",
         R"x("kind":"library","modes":["VBR 1 -  (~210 kBit), 44,100 hz, Joint Stereo",)x",
         R"x({"name":"Microsoft Windows Media Audio Codec (WMA)","kind":"wma","modes":["128 kBit/s, 44,100 Hz, Stereo",)x",
         R"x({"name":"Platterscoop PCM Converter","kind":"codec","modes":["8,000 Hz, 8 Bit, Mono",)x",
         R"x(],"program":"lame"})x"}) {
        // Only presence is checked, not the order of the fragments.
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    }
    // An unknown option ends the command with status 2.
    EXPECT_EQ(runCli(home, "", "encoders --bogus").status, 2);
}

TEST(InternalCodecCli, EncodeUsesTheCodecTheSettingsName) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const fs::path input = home.path() / "song.wav";
    test::writeToneWave(input, 44100 * 2, 8000, 2 * M_PI * 441.0 / 44100.0);
    struct Case {
        const char* codec;
        const char* mode;
        const char* output;
    };
    // The codec values are the leading words of names in the catalogue above. All cases share one
    // input and one destination, so the second .mp3 is expected as song-1.mp3 rather than
    // replacing song.mp3.
    for (const Case& c :
         {Case{"MPEG Layer-3", "192 kBit/s, 44,100 Hz, Joint Stereo", "song.mp3"},
          Case{"MPEG Layer-2", "128 kBit/s, 44,100 Hz, Mono", "song.mp2"},
          Case{"LameEnc", "VBR 5 -  (~145 kBit), 44,100 hz, Joint Stereo", "song-1.mp3"},
          Case{"Microsoft Windows", "64 kBit/s, 44,100 Hz, Stereo", "song.wma"}}) {
        const auto run =
            runCli(home, "",
                   "encode --json '" + input.string() +
                       "' --set InternalCodec=True --set 'WhatCodec=" + c.codec +
                       "' --set 'CodecMode=" + c.mode +
                       "' --set UseID3Tag=True --set DestinationDirectory=" + out.string(),
                   false);
        ASSERT_EQ(run.status, 0) << c.codec << "\n" << run.output;
        // The JSON result must repeat the chosen mode string exactly.
        EXPECT_NE(run.output.find(std::string("\"mode\":\"") + c.mode + "\""), std::string::npos)
            << run.output;
        const fs::path output = out / c.output;
        ASSERT_TRUE(fs::exists(output)) << c.codec << "\n" << run.output;
        // The .wma output is decoded with ffmpeg, the MPEG outputs with mpg123.
        const test::DecodedAudio decoded = std::string(c.output).ends_with(".wma")
                                               ? test::DecodeWithFfmpeg(output.string())
                                               : test::DecodeWithMpg123(output.string());
        ASSERT_TRUE(decoded.ok) << c.codec;
        // The 0.1 s tolerance leaves room for small length differences in the encoded stream.
        EXPECT_NEAR(decoded.seconds, 2.0, 0.1) << c.codec;
    }
    // No temporary output is left behind.
    for (const auto& entry : fs::directory_iterator(out)) {
        // Any leftover name containing ".encoding" would be an in-progress file that was never
        // renamed or removed.
        EXPECT_EQ(entry.path().string().find(".encoding"), std::string::npos) << entry.path();
    }
}

TEST(InternalCodecCli, GrabEncodesEachTrackWithTheInternalCodec) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto run = runCli(home, kDemo,
                            "grab --json --tracks 2 --set UseL3enc=True --set InternalCodec=True"
                            " --set 'WhatCodec=MPEG Layer-3' --set UseID3Tag=True"
                            " --set DeleteWave=True --set DestinationDirectory=" +
                                out.string(),
                            false);
    ASSERT_EQ(run.status, 0) << run.output;
    // The output is named "artist - title" from the demo disc's second track.
    const fs::path mp3 = out / "The Virtual Players - Chord Walk.mp3";
    ASSERT_TRUE(fs::exists(mp3)) << run.output;
    // DeleteWave=True means neither the track's wave nor a temp file may remain.
    EXPECT_FALSE(fs::exists(out / "The Virtual Players - Chord Walk.wav"));
    EXPECT_FALSE(fs::exists(out / "temp.wav"));
    EXPECT_FALSE(fs::exists(out / "temp.mp3"));
    EXPECT_EQ(test::Id3v1Title(mp3.string()), "Chord Walk");
    EXPECT_TRUE(test::DecodeWithMpg123(mp3.string()).ok);
}

TEST(InternalCodecCli, DirectEncodingWritesNoWaveAndMatchesTheFileEncoding) {
    CliHome home;
    const std::string settings =
        " --set UseL3enc=True --set InternalCodec=True --set WhatCodec=LameEnc"
        " --set UseID3Tag=True --set DeleteWave=False --set ID3AppendChecksum=True"
        " --set NoChecksum=False --set DestinationDirectory=";
    struct Case {
        const char* direct;
        bool waveKept;
    };
    std::vector<std::uintmax_t> sizes;
    std::vector<std::string> comments;
    // With DirectEncode=True no wave is expected even though DeleteWave=False; with False the wave
    // is kept because DeleteWave=False.
    for (const Case& c : {Case{"True", false}, Case{"False", true}}) {
        const fs::path out = home.path() / (std::string("out-") + c.direct);
        fs::create_directories(out);
        const auto run =
            runCli(home, kDemo,
                   "grab --json --tracks 2 --set DirectEncode=" + std::string(c.direct) + settings +
                       out.string(),
                   false);
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path mp3 = out / "The Virtual Players - Chord Walk.mp3";
        ASSERT_TRUE(fs::exists(mp3)) << run.output;
        EXPECT_EQ(fs::exists(out / "The Virtual Players - Chord Walk.wav"), c.waveKept) << c.direct;
        EXPECT_FALSE(fs::exists(out / "temp.wav"));
        EXPECT_FALSE(fs::exists(out / "temp.mp3"));
        EXPECT_EQ(test::Id3v1Title(mp3.string()), "Chord Walk");
        const test::DecodedAudio decoded = test::DecodeWithMpg123(mp3.string());
        EXPECT_TRUE(decoded.ok);
        sizes.push_back(fs::file_size(mp3));
        comments.push_back(test::Id3v1Comment(mp3.string()));
    }
    // Equal sizes for the two runs show that direct and file-based encoding produced the same
    // amount of output.
    EXPECT_EQ(sizes[0], sizes[1]);
    // Both tags carry the checksum of the read.
    EXPECT_EQ(comments[0], comments[1]);
    // ID3AppendChecksum=True with NoChecksum=False puts the checksum marker into the ID3v1
    // comment.
    EXPECT_NE(comments[0].find("QX# "), std::string::npos) << comments[0];
}

}  // namespace
}  // namespace ps
