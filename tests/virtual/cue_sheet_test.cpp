/*
 * Tests the CUE sheet parser on BIN and WAVE files written into a fresh folder per test. Each BIN
 * sector is stamped with a tag for its file and its sector number, so a read shows where on the
 * disc image it came from. The tests check track starts, pregaps and lead-outs computed from sheet
 * times at 75 sectors a second, how several files, PREGAP silence and a second session are laid
 * out, the error text for bad sheets, and how a loaded image answers READ TOC, READ(10) and READ
 * CD through the virtual drive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_clock.h"
#include "virtual/disc_image.h"
#include "virtual/scsi_helpers.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A folder with BIN files whose every sector is stamped with its file and sector number.
class CueSheetTest : public ::testing::Test {
  protected:
    // The folder name includes the test name, so tests do not share or clear each other's files.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ps_cue_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a BIN file whose sector i is filled with i & 0xFF, then stamped with tag in byte 0
    // and the 16-bit sector number, high byte first, in bytes 1 and 2.
    void bin(const std::string& name, int sectors, std::uint8_t tag) {
        std::ofstream out(dir / name, std::ios::binary);
        std::vector<std::uint8_t> s(kImageSectorBytes);
        for (int i = 0; i < sectors; ++i) {
            std::fill(s.begin(), s.end(), static_cast<std::uint8_t>(i & 0xFF));
            s[0] = tag;
            s[1] = static_cast<std::uint8_t>(i >> 8);
            s[2] = static_cast<std::uint8_t>(i);
            out.write(reinterpret_cast<const char*>(s.data()), kImageSectorBytes);
        }
    }
    // error is cleared first, so each case reads only its own message; file names in the sheet
    // resolve against dir.
    std::shared_ptr<DiscImage> parse(const std::string& text) {
        error.clear();
        return parseCueSheet(text, dir.string(), error);
    }
    // Reads one whole sector at the given disc sector and returns its first three bytes.
    static std::array<std::uint8_t, 3> stampAt(const DiscImage& disc, std::int32_t sector) {
        std::array<std::uint8_t, kImageSectorBytes> s{};
        disc.read(std::int64_t{sector} * kImageSectorBytes, kImageSectorBytes, s.data());
        return {s[0], s[1], s[2]};
    }
    static std::array<std::uint8_t, 3> stamp(std::uint8_t tag, int sector) {
        return {tag, static_cast<std::uint8_t>(sector >> 8), static_cast<std::uint8_t>(sector)};
    }

    fs::path dir;
    std::string error;
};

// REM and FLAGS lines are accepted; PERFORMER and TITLE before any track set the album's artist
// and title.
TEST_F(CueSheetTest, OneFileWithIndexZeroPregaps) {
    bin("album.bin", 3000, 0xA1);
    auto disc = parse(
        "REM GENRE Test\n"
        "PERFORMER \"Some Band\"\n"
        "TITLE \"Some Album\"\n"
        "FILE \"album.bin\" BINARY\n"
        "  TRACK 01 AUDIO\n"
        "    TITLE \"First\"\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    INDEX 00 00:10:00\n"
        "    INDEX 01 00:12:00\n"
        "  TRACK 03 AUDIO\n"
        "    FLAGS DCP\n"
        "    INDEX 01 00:20:00\n");
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->artist(), "Some Band");
    EXPECT_EQ(disc->album(), "Some Album");
    ASSERT_EQ(disc->tracks().size(), 3u);
    EXPECT_EQ(disc->tracks()[0].title, "First");
    // INDEX 01 at 00:12:00 is 12 × 75 = 900 sectors.
    EXPECT_EQ(disc->tracks()[1].start, 900);
    // The pregap runs from INDEX 00 at 10 × 75 = 750 to 900, which is 150 sectors.
    EXPECT_EQ(disc->tracks()[1].pregap, 150);
    EXPECT_EQ(disc->tracks()[2].start, 1500);
    // With no next file, the lead-out is the BIN file's 3000 sectors.
    EXPECT_EQ(disc->leadOut(), 3000);
    EXPECT_EQ(stampAt(*disc, 1234), stamp(0xA1, 1234));
}

TEST_F(CueSheetTest, SeveralFilesFollowEachOther) {
    bin("one.bin", 1000, 1);
    bin("two.bin", 800, 2);
    bin("three.bin", 600, 3);
    auto disc = parse(
        "FILE \"one.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
        "FILE \"two.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n"
        "FILE \"three.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n");
    ASSERT_TRUE(disc) << error;
    // Times count from each file's own start: two.bin begins at disc sector 1000, so INDEX 01 at
    // 150 becomes 1150.
    EXPECT_EQ(disc->tracks()[1].start, 1150);
    EXPECT_EQ(disc->tracks()[1].pregap, 150);
    EXPECT_EQ(disc->tracks()[2].start, 1800);
    EXPECT_EQ(disc->leadOut(), 2400);
    // Sector 999 is the last of one.bin, and 1000 is the first of two.bin.
    EXPECT_EQ(stampAt(*disc, 999), stamp(1, 999));
    EXPECT_EQ(stampAt(*disc, 1000), stamp(2, 0));
    EXPECT_EQ(stampAt(*disc, 1800), stamp(3, 0));
    // A read across a file boundary joins both files.
    std::vector<std::uint8_t> two(2 * kImageSectorBytes);
    // Sector 1799 is the last of two.bin and 1800 the first of three.bin.
    ASSERT_TRUE(disc->read(std::int64_t{1799} * kImageSectorBytes, two.size(), two.data()));
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[kImageSectorBytes], 3);
}

// PREGAP adds 150 silent sectors that are not in the file, so every later file sector moves 150
// sectors up the disc.
TEST_F(CueSheetTest, PregapCommandInsertsSilenceNoFileHolds) {
    bin("a.bin", 1000, 7);
    auto disc = parse(
        "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\n"
        "TRACK 2 AUDIO\nPREGAP 00:02:00\nINDEX 1 00:04:00\n");
    ASSERT_TRUE(disc) << error;
    // File sector 300 (00:04:00) plus the 150 inserted sectors gives 450.
    EXPECT_EQ(disc->tracks()[1].start, 450);
    EXPECT_EQ(disc->tracks()[1].pregap, 150);
    // 1000 file sectors plus 150 silent ones.
    EXPECT_EQ(disc->leadOut(), 1150);
    EXPECT_EQ(stampAt(*disc, 299), stamp(7, 299));
    // Sector 350 lies in the inserted silence (300 to 449), so it reads as zeros and has no stamp.
    EXPECT_EQ(stampAt(*disc, 350), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(stampAt(*disc, 450), stamp(7, 300));
}

// The sheet is loaded from a file on disk, and its first track is a data track numbered 3.
TEST_F(CueSheetTest, DataTrackAndFirstTrackAboveOneThroughTheDrive) {
    bin("mixed.bin", 2000, 9);
    std::ofstream(dir / "mixed.cue")
        << "FILE \"mixed.bin\" BINARY\n"
           "  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n"
           "  TRACK 04 AUDIO\n    INDEX 00 00:08:00\n    INDEX 01 00:10:00\n"
           "  TRACK 05 AUDIO\n    INDEX 01 00:20:00\n";
    auto disc = loadCueSheet((dir / "mixed.cue").string(), error);
    ASSERT_TRUE(disc) << error;
    test::FakeClock clock;
    VirtualPassThrough pt(clock);
    pt.addDrive(std::make_shared<VirtualDrive>(clock, disc), 0);

    // READ TOC with format 0 from track 0, allocation length 0x0324 = 804; the reply is a 4-byte
    // header and then 8-byte descriptors for tracks 3, 4, 5 and the lead-out.
    test::Command toc({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(toc.run(pt), scsi_status::kDone);
    // Header bytes 2 and 3 hold the first and last track numbers.
    EXPECT_EQ(toc.data[2], 3);
    EXPECT_EQ(toc.data[3], 5);
    EXPECT_EQ(toc.data[4 + 1] & 0x04, 0x04);  // track 3 is data
    EXPECT_EQ(toc.data[4 + 2], 3);
    EXPECT_EQ(toc.data[12 + 1] & 0x04, 0);
    // Track 4 begins at 00:10:00 = 750; its LBA is big-endian in descriptor bytes 4 to 7.
    EXPECT_EQ(toc.data[12 + 7], 750 & 0xFF);
    EXPECT_EQ(toc.data[12 + 6], 750 >> 8);
    // The fourth descriptor, at 4 + 3 × 8 = 28, is the lead-out, numbered 0xAA.
    EXPECT_EQ(toc.data[28 + 2], 0xAA);
    // From track 5 on: one track and the lead-out.
    test::Command from5({0x43, 0, 0, 0, 0, 0, 5, 0x03, 0x24, 0}, DataDirection::In, 804);
    ASSERT_EQ(from5.run(pt), scsi_status::kDone);
    // The length field excludes itself: 2 remaining header bytes plus two 8-byte descriptors.
    EXPECT_EQ((from5.data[0] << 8 | from5.data[1]), 2 + 16);

    // READ CD asking for audio on the data track fails with sense code 0x64.
    test::Command audioOnData = test::readCd(10, 1);
    ASSERT_EQ(audioOnData.run(pt), scsi_status::kError);
    EXPECT_EQ(audioOnData.asc(), 0x64);
    // READ(10) of sector 10 returns only the 2048 user bytes of the data sector.
    test::Command user({0x28, 0, 0, 0, 0, 10, 0, 0, 1, 0}, DataDirection::In, 2048);
    ASSERT_EQ(user.run(pt), scsi_status::kDone);
    EXPECT_EQ(user.request.transferred, 2048u);
    // bin filled sector 10 with the value 10, so any user byte reads 10.
    EXPECT_EQ(user.data[0], 10);  // the byte after the 16-byte sync and header
    // Audio sectors come back raw, stamp included: tag 9 and the sector number's low byte.
    test::Command audio = test::readCd(1500, 2);
    ASSERT_EQ(audio.run(pt), scsi_status::kDone);
    EXPECT_EQ(audio.data[0], 9);
    EXPECT_EQ(audio.data[2], 1500 & 0xFF);
}

// Session 2's data track starts 11400 sectors after session 1 ends at 3000, and those sectors
// count as its pregap.
TEST_F(CueSheetTest, SecondSessionOfAnEnhancedDiscStartsAfterTheSessionGap) {
    bin("audio.bin", 3000, 1);
    bin("data.bin", 500, 2);
    auto disc = parse(
        "REM SESSION 01\nFILE audio.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
        " TRACK 02 AUDIO\n  INDEX 01 00:20:00\n"
        "REM SESSION 02\nFILE data.bin BINARY\n TRACK 03 MODE1/2352\n  INDEX 01 00:00:00\n");
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->tracks()[2].start, 3000 + 11400);
    EXPECT_EQ(disc->tracks()[2].pregap, 11400);
    EXPECT_EQ(disc->leadOut(), 3000 + 11400 + 500);
    EXPECT_EQ(stampAt(*disc, 3000 + 11400), stamp(2, 0));
}

// Each bad sheet must fail with no image, and its message must contain the expected text, with a
// line number where one is given.
TEST_F(CueSheetTest, BadSheetsSayWhatIsWrong) {
    bin("x.bin", 100, 1);
    fs::create_directories(dir / "folder");
    // CATALOG has twelve digits where thirteen are needed; the ISRC has dashes; INDEX 02 comes
    // before INDEX 01 or at the same time as it; track 2 at 00:05:00 = 375 lies past the
    // 100-sector file; 00:00:10 lies before 00:00:50.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
        {"FILE missing.bin BINARY\n", "cannot open the file \"missing.bin\""},
        // A folder is no file of sectors, whatever size the system reports for it.
        {"FILE folder BINARY\n", "cannot open the file \"folder\""},
        {"FILE \\\n", "cannot open the file \"\\\""},
        {"FILE x.bin MOTOROLA\n", "not supported"},
        {"FILE x.bin WAVE\n", "line 1: the file \"x.bin\" is not a wave file"},
        {"FILE x.bin BINARY\nTRACK 01 MODE1/2048\n", "line 2: track type MODE1/2048"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", "track 1 has no INDEX 01"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", "line 3: bad time"},
        {"FILE x.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n",
         "line 4: track number 02"},
        {"FILE x.bin BINARY\n", "no tracks"},
        {"", "no tracks"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nBOGUS 1\n",
         "line 4: unknown command BOGUS"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
         "00:05:00\n",
         "past the end"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:50\nTRACK 02 AUDIO\nINDEX 01 "
         "00:00:10\n",
         "begins before the previous track"},
        {"INDEX 01 00:00:00\n", "INDEX outside a TRACK"},
        {"CATALOG 072438593572\n", "line 1: CATALOG needs thirteen digits"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nISRC GB-AYE-97-00123\n",
         "line 3: ISRC needs twelve letters and digits"},
        {"FILE x.bin BINARY\nISRC GBAYE9700123\n", "line 2: ISRC outside a TRACK"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:10\nINDEX 01 00:00:00\n",
         "line 3: INDEX 02 does not follow"},
        {"FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nINDEX 02 00:00:10\n",
         "line 4: INDEX 02 does not follow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), nullptr) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
    }
    // A missing sheet file gives its own message, distinct from a missing data file.
    EXPECT_EQ(loadCueSheet((dir / "none.cue").string(), error), nullptr);
    EXPECT_NE(error.find("cannot open the CUE sheet"), std::string::npos);
}

// Writes a WAVE file with a fmt chunk (PCM, the given channel count, 44100 Hz, 16 bits) and an
// 8-byte LIST chunk before the data chunk, so the parser must skip chunks it does not use.
TEST_F(CueSheetTest, WaveFilesStandForTheirPcmData) {
    auto wave = [&](const std::string& name, std::uint16_t channels, std::uint32_t bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        // The RIFF size covers "WAVE", the 24-byte fmt chunk, the 16-byte LIST chunk and the data
        // chunk's 8-byte header plus its bytes.
        u32(36 + 8 + bytes + 8);
        out << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(channels);
        u32(44100);
        u32(44100 * 2u * channels);
        u16(static_cast<std::uint16_t>(2 * channels));
        u16(16);
        out << "LIST";
        u32(8);
        out << "INFOxxxx";
        out << "data";
        u32(bytes);
        // Data bytes cycle through 0x40 + i % 7, so any read can be matched with its position in
        // the data.
        for (std::uint32_t i = 0; i < bytes; ++i) {
            out.put(static_cast<char>(0x40 + i % 7));
        }
    };
    // 10 sectors and 100 bytes of PCM.
    wave("song.wav", 2, 10 * kImageSectorBytes + 100);
    auto disc = parse("FILE \"song.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->leadOut(), 11);  // the partial last sector counts, padded with silence
    std::vector<std::uint8_t> last(kImageSectorBytes);
    disc->read(10LL * kImageSectorBytes, last.size(), last.data());
    // Sector 10 begins at data byte 23520, and 23520 % 7 = 0, so the expected byte is 0x40.
    EXPECT_EQ(last[0], 0x40 + (10 * kImageSectorBytes) % 7);
    EXPECT_EQ(last[100], 0);
    EXPECT_EQ(stampAt(*disc, 0)[0], 0x40);

    // Mono data is refused even though its header is otherwise valid.
    wave("mono.wav", 1, 4000);
    EXPECT_FALSE(parse("FILE mono.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_NE(error.find("not 16-bit stereo 44100 Hz PCM"), std::string::npos) << error;
}

TEST_F(CueSheetTest, ForeignFolderInFileNameFallsBackToTheSheetsFolder) {
    bin("disc.bin", 200, 4);
    // The Windows folder in the sheet is ignored, and disc.bin is found beside the sheet.
    auto disc = parse("FILE \"C:\\Rips\\disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(disc) << error;
    EXPECT_EQ(disc->leadOut(), 200);
}

}  // namespace
}  // namespace ps
