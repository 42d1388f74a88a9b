/*
 * Tests the cue sheet writer, mostly by round trip. A CueDisc is written as a sheet, either for
 * one image file or for one file per track, and read back with parseCueSheet. The reader's track
 * starts, pregap lengths, index points and lead-out must then match the disc. The fixture writes
 * silent WAV files of a chosen sector count into a per-test temporary directory, because the
 * reader needs the files to exist and to know their length. One test also pins the exact sheet
 * text. Sector numbers count 75 per second.
 */
#include "image/cue_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "virtual/disc_image.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A disc with the awkward cases: 20 s of hidden audio before track one, pregaps of 0, 2
// and 5 seconds, and an INDEX 02 inside track two.
CueDisc awkwardDisc() {
    // Track one starts at 1500, which is 20 s of hidden audio. Track two's pregap is 0 sectors.
    // Track three's is 150 (2 s), from 3850 to 4000, and track four's is 375 (5 s), from 4825 to
    // 5200. The disc ends at 6199, with lead-out 6200.
    CueDisc disc;
    disc.title = "Album";
    disc.performer = "Artist";
    // indexes holds extra index points inside the track, such as track two's at 3200.
    const auto add = [&disc](int number, std::int32_t pregapStart, std::int32_t start,
                             std::int32_t end, std::vector<std::int32_t> indexes = {}) {
        CueTrack track;
        track.number = number;
        track.pregapStart = pregapStart;
        track.start = start;
        track.end = end;
        track.indexes = std::move(indexes);
        disc.tracks.push_back(track);
    };
    add(1, 0, 1500, 2399);
    add(2, 2400, 2400, 3999, {3200});
    add(3, 3850, 4000, 5199);
    add(4, 4825, 5200, 6199);
    return disc;
}

class CueWriterRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ps_cuew_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void wave(const std::string& name, std::int32_t sectors) {
        // Each sector is 2352 bytes of 16-bit stereo audio. The whole disc is 6200 × 2352 =
        // 14,582,400 bytes, well within 32 bits.
        const std::uint32_t bytes = static_cast<std::uint32_t>(sectors) * 2352;
        std::ofstream out(dir / name, std::ios::binary);
        const auto le32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out.put(static_cast<char>(v >> (8 * i)));
            }
        };
        out << "RIFF";
        // The RIFF size counts everything after the first 8 bytes: 36 header bytes plus the data.
        le32(36 + bytes);
        out << "WAVEfmt ";
        le32(16);
        le32(0x00020001);  // PCM, two channels
        le32(44100);
        // The byte rate is 44100 frames a second of 4 bytes each.
        le32(44100 * 4);
        le32(0x00100004);  // four bytes a frame, 16 bits
        out << "data";
        le32(bytes);
        // The audio is silence; only its length matters to the reader.
        out << std::string(bytes, '\0');
    }
    std::shared_ptr<DiscImage> read(const std::string& sheet) {
        error.clear();
        // parseCueSheet resolves file names against dir and returns null on failure, with the
        // reason left in error.
        return parseCueSheet(sheet, dir.string(), error);
    }
    // The table of contents and index points the reader finds match the disc's.
    static void expectSameDisc(const CueDisc& disc, const DiscImage& image) {
        ASSERT_EQ(image.tracks().size(), disc.tracks.size());
        for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
            const CueTrack& want = disc.tracks[i];
            const ImageTrack& got = image.tracks()[i];
            EXPECT_EQ(got.number, want.number);
            EXPECT_EQ(got.start, want.start) << "track " << want.number;
            // The reader reports the pregap as a length, so it is compared with start minus
            // pregapStart: 150 for track three.
            EXPECT_EQ(got.pregap, want.start - want.pregapStart) << "track " << want.number;
            EXPECT_EQ(got.indexes, want.indexes) << "track " << want.number;
        }
        // The lead-out is one past the last track's end, 6200 here.
        EXPECT_EQ(image.leadOut(), disc.tracks.back().end + 1);
    }

    fs::path dir;
    std::string error;
};

TEST_F(CueWriterRoundTrip, ImageFromSectorZeroKeepsHiddenTrackPregapsAndIndexes) {
    const CueDisc disc = awkwardDisc();
    // One file holds the whole disc from sector 0, so the hidden audio and every pregap are inside
    // it.
    wave("image.wav", 6200);
    const auto image = read(CueSheetForImage(disc, "image.wav", 0));
    ASSERT_NE(image, nullptr) << error;
    expectSameDisc(disc, *image);
}

TEST_F(CueWriterRoundTrip, TrackFilesInEveryGapLayout) {
    const struct {
        GapLayout layout;
        bool hiddenFile;
    } cases[] = {{GapLayout::Appended, false},  {GapLayout::Appended, true},
                 {GapLayout::Prepended, false}, {GapLayout::Prepended, true},
                 {GapLayout::LeftOut, false},   {GapLayout::LeftOut, true}};
    const CueDisc disc = awkwardDisc();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(c.layout)
                                          << (c.hiddenFile ? " with the hidden track file" : ""));
        std::vector<std::string> names;
        std::int32_t covered = 0;
        for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
            // TrackFileRange gives the inclusive sector range that track i's file covers under the
            // layout, and the file is written with exactly that many sectors.
            const SectorRange range = TrackFileRange(disc, i, c.layout, c.hiddenFile);
            names.push_back(std::to_string(static_cast<int>(c.layout)) + "-" +
                            std::to_string(i + 1) + ".wav");
            wave(names.back(), range.last - range.first + 1);
            covered += range.last - range.first + 1;
        }
        if (c.hiddenFile) {
            wave("hidden.wav", 1500);
            covered += 1500;
        }
        // Only left-out gaps leave audio outside the files.
        const std::int32_t leftOut = c.layout == GapLayout::LeftOut ? 150 + 375 : 0;
        // The 1500 hidden sectors sit outside every file unless they get a file of their own or
        // the Prepended layout puts track one's pregap, which starts at sector 0, into its file.
        const std::int32_t hiddenLeftOut =
            c.hiddenFile || c.layout == GapLayout::Prepended ? 0 : 1500;
        // For example, LeftOut without a hidden file gives 6200 - 525 - 1500 = 4175 sectors.
        EXPECT_EQ(covered, 6200 - leftOut - hiddenLeftOut);
        const auto image =
            read(CueSheetForTracks(disc, names, c.layout, c.hiddenFile ? "hidden.wav" : ""));
        ASSERT_NE(image, nullptr) << error;
        expectSameDisc(disc, *image);
    }
}

TEST(CueWriter, ImageSheetTextWithNamesCodesAndQuotes) {
    CueDisc disc;
    disc.genre = "Rock";
    disc.date = "1997";
    disc.discId = "890e120a";
    disc.comment = "Platterscoop 1.0";
    disc.catalog = "0724385935729";
    disc.performer = "Artist";
    disc.title = "Say \"Hi\"\nthere";
    CueTrack one;
    one.number = 1;
    one.end = 12766;
    one.title = "First";
    one.performer = "Artist";
    one.isrc = "GBAYE9700123";
    one.control = 0x01;
    CueTrack two;
    two.number = 2;
    two.pregapStart = 12617;
    two.start = 12767;
    two.end = 20000;
    two.title = "Zweite Spur \xC3\xBC";
    two.isrc = "not an ISRC";
    CueTrack data;
    data.number = 3;
    data.data = true;
    data.pregapStart = data.start = 31550;
    data.end = 40000;
    disc.tracks = {one, two, data};
    // Per the expected text, REM lines come first and the disc ID is upper-cased. Double quotes in
    // titles become apostrophes and a line break becomes a space. Control 0x01 gives FLAGS PRE, an
    // invalid ISRC is left out, and the data track is not written. Track two's pregap at 12617
    // prints as 02:48:17: 168 s plus 17 frames.
    EXPECT_EQ(CueSheetForImage(disc, "Artist - Album.wav", 0),
              "REM GENRE \"Rock\"\n"
              "REM DATE 1997\n"
              "REM DISCID 890E120A\n"
              "REM COMMENT \"Platterscoop 1.0\"\n"
              "CATALOG 0724385935729\n"
              "PERFORMER \"Artist\"\n"
              "TITLE \"Say 'Hi' there\"\n"
              "FILE \"Artist - Album.wav\" WAVE\n"
              "  TRACK 01 AUDIO\n"
              "    FLAGS PRE\n"
              "    TITLE \"First\"\n"
              "    PERFORMER \"Artist\"\n"
              "    ISRC GBAYE9700123\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE \"Zweite Spur \xC3\xBC\"\n"
              "    INDEX 00 02:48:17\n"
              "    INDEX 01 02:50:17\n");
    // No catalogue number of zeros; an image that starts at track one's INDEX 01 turns the
    // audio before it into a PREGAP.
    disc.catalog = std::string(13, '0');
    disc.tracks[0].pregapStart = 0;
    // The image starts at sector 33, so track one's INDEX 01 falls at 00:00:00 and the 33 sectors
    // before it become PREGAP 00:00:33.
    disc.tracks[0].start = 33;
    const std::string late = CueSheetForImage(disc, "x.wav", 33);
    EXPECT_EQ(late.find("CATALOG"), std::string::npos);
    EXPECT_NE(late.find("    PREGAP 00:00:33\n    INDEX 01 00:00:00\n"), std::string::npos);
    // A minute is 4500 sectors, and minutes beyond 99 print with three digits.
    EXPECT_EQ(CueTime(100 * 4500 + 59 * 75 + 74), "100:59:74");
    // The FILE line's type follows the file: MP3 and AIFF have their own, the rest is WAVE.
    EXPECT_NE(CueSheetForImage(disc, "x.MP3", 0).find("FILE \"x.MP3\" MP3\n"), std::string::npos);
    EXPECT_NE(CueSheetForImage(disc, "x.aiff", 0).find("FILE \"x.aiff\" AIFF\n"),
              std::string::npos);
    EXPECT_NE(CueSheetForImage(disc, "x.opus", 0).find("FILE \"x.opus\" WAVE\n"),
              std::string::npos);
}

}  // namespace
}  // namespace ps
