/*
 * Runs CUE-sheet discs through a virtual drive, the ASPI transport and ScsiDrive, checking that
 * index points, pregaps, a hidden first track, CD-Text, ISRCs, the catalogue number and raw
 * sub-channel Q come back exact. Each test gets a temporary directory named after it. insert
 * writes an empty BIN there and grows it to the requested sector count, parses the sheet against
 * that directory, and mounts the image at index 0. It then discovers and selects the drive and
 * reads the table of contents the later calls take. The index-point tests also bound how many
 * position reads were needed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/scsi_drive.h"
#include "support/fake_clock.h"
#include "virtual/disc_image.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A held-out disc as a CUE sheet over one (sparse) BIN file, in the virtual drive, read
// through the transport and the command set.
class SubchannelThroughVirtualDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name carries the test's name, so tests never share a BIN file; TearDown
        // removes the directory and whatever the test left in it.
        dir_ = fs::temp_directory_path() /
               ("ps_subchannel_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Loads the sheet over a BIN file of `sectors` sectors and puts it in the drive.
    void insert(const std::string& cue, int sectors, const VirtualFaults& faults = {}) {
        { std::ofstream(dir_ / "disc.bin", std::ios::binary); }
        // The scoped ofstream creates or empties disc.bin. The resize then makes it sectors ×
        // kImageSectorBytes long without writing the data.
        fs::resize_file(dir_ / "disc.bin", std::uintmax_t(sectors) * kImageSectorBytes);
        std::string error;
        // FILE names in the sheet are resolved against dir_.
        disc_ = parseCueSheet(cue, dir_.string(), error);
        ASSERT_TRUE(disc_) << error;
        drive_ = std::make_shared<VirtualDrive>(clock_, disc_, faults);
        passThrough_.addDrive(drive_, 0);
        transport_.discoverDrives();
        transport_.selectDrive(0);
        // readIndexPoints and readDiscCodes take this table, so every test that inserts reads it
        // here.
        ASSERT_EQ(scsi_.readToc(table_, {}), 256);
    }

    fs::path dir_;
    test::FakeClock clock_;
    VirtualPassThrough passThrough_{clock_};
    // Declared after clock_ and passThrough_, with scsi_ after transport_, because each is built
    // from the members before it.
    AspiTransport transport_{passThrough_, clock_};
    ScsiDrive scsi_{transport_};
    std::shared_ptr<DiscImage> disc_;
    std::shared_ptr<VirtualDrive> drive_;
    DiscTable table_;
};

// Twenty seconds of hidden audio, pregaps of 0, 2 and 5 seconds and an odd one given
// as PREGAP (silence no file holds), two index points inside a track, and a data track
// in a second session last.
constexpr const char* kGapsSheet = R"(FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:20:00
  TRACK 02 AUDIO
    INDEX 01 00:30:00
  TRACK 03 AUDIO
    INDEX 00 00:40:00
    INDEX 01 00:42:00
  TRACK 04 AUDIO
    INDEX 00 00:50:00
    INDEX 01 00:55:00
    INDEX 02 01:00:33
    INDEX 03 01:05:00
  TRACK 05 AUDIO
    PREGAP 00:02:17
    INDEX 01 01:10:00
REM SESSION 02
  TRACK 06 MODE1/2352
    INDEX 01 01:20:00
)";

TEST_F(SubchannelThroughVirtualDrive, PregapsIndexPointsAndHiddenTrackExactToTheFrame) {
    insert(kGapsSheet, 6500);
    struct Expected {
        int track;
        std::int32_t start;
        std::int32_t pregapFrames;
        std::vector<std::int32_t> indexes;
    };
    // Track 1's INDEX 01 at 00:20:00 is 20 × 75 = 1500 frames, all pregap. Track 3's 42 × 75 =
    // 3150 has 150 frames after INDEX 00 at 3000. Track 4's 55 × 75 = 4125 has 375 frames after 50
    // × 75 = 3750, with INDEX 02 at 60 × 75 + 33 = 4533 and INDEX 03 at 4875.
    const std::vector<Expected> expected = {
        {1, 1500, 1500, {}},          {2, 2250, 0, {}},   {3, 3150, 150, {}},
        {4, 4125, 375, {4533, 4875}}, {5, 5417, 167, {}}, {6, 17567, 150, {}},
    };
    int reads = 0;
    // Track 5's 70 × 75 = 5250 is moved on by the 2 × 75 + 17 = 167 PREGAP frames to 5417. Track 6
    // lands at 6000 + 167 + 11400 = 17567.
    const DiscIndexPoints points = scsi_.readIndexPoints(table_, &reads);
    ASSERT_TRUE(points.read);
    // The 1500 frames before track 1's INDEX 01 are reported as hidden audio as well as its
    // pregap.
    EXPECT_EQ(points.hiddenTrackFrames, 1500);
    ASSERT_EQ(points.tracks.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE("track " + std::to_string(e.track));
        const TrackIndexPoints* t = points.track(e.track);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->start, e.start);
        EXPECT_EQ(t->pregapFrames, e.pregapFrames);
        EXPECT_EQ(t->pregapStart, e.start - e.pregapFrames);
        EXPECT_EQ(t->indexes, e.indexes);
    }
    // A search, not a scan: a few dozen position reads for the whole disc.
    EXPECT_LT(reads, 150);
}

TEST_F(SubchannelThroughVirtualDrive, TheDemoDiscsTwoSecondGapsTakeFewReads) {
    const auto demo = demoDisc();
    // Mounts the built-in demo disc directly instead of through insert, so the mounting steps are
    // repeated here.
    drive_ = std::make_shared<VirtualDrive>(clock_, demo);
    passThrough_.addDrive(drive_, 0);
    transport_.discoverDrives();
    transport_.selectDrive(0);
    ASSERT_EQ(scsi_.readToc(table_, {}), 256);
    int reads = 0;
    const DiscIndexPoints points = scsi_.readIndexPoints(table_, &reads);
    ASSERT_TRUE(points.read);
    EXPECT_EQ(points.hiddenTrackFrames, 0);
    for (const ImageTrack& t : demo->tracks()) {
        ASSERT_NE(points.track(t.number), nullptr);
        EXPECT_EQ(points.track(t.number)->pregapFrames, t.pregap);
    }
    // The first read of each track, the probe at two seconds and its confirmation.
    EXPECT_LE(reads, 1 + 6 * static_cast<int>(demo->tracks().size()));
}

constexpr const char* kNamedSheet = R"(CATALOG 0724385935729
PERFORMER "Die Ärzte"
TITLE "An album title longer than one pack"
SONGWRITER "Writer"
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    TITLE "Erste"
    PERFORMER "Die Ärzte"
    ISRC GBAYE9700123
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Zweite"
    INDEX 00 00:20:00
    INDEX 01 00:22:00
  TRACK 03 AUDIO
    TITLE "Dritte"
    PERFORMER "Gast"
    ISRC DEA123456789
    INDEX 01 00:40:00
)";

TEST_F(SubchannelThroughVirtualDrive, CdTextIsrcAndCatalogueNumberOfTheSheet) {
    insert(kNamedSheet, 4500);
    const auto text = scsi_.readCdText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->album, "An album title longer than one pack");
    // The sheet's Ä comes back as the UTF-8 bytes C3 84.
    EXPECT_EQ(text->performer, "Die \xc3\x84rzte");
    EXPECT_EQ(text->songwriter, "Writer");
    ASSERT_EQ(text->tracks.size(), 3u);
    EXPECT_EQ(text->track(1)->title, "Erste");
    EXPECT_EQ(text->track(1)->performer, "Die \xc3\x84rzte");
    EXPECT_EQ(text->track(2)->title, "Zweite");
    EXPECT_EQ(text->track(2)->performer, "");
    EXPECT_EQ(text->track(3)->performer, "Gast");

    for (const bool confirm : {false, true}) {
        // The catalogue number and ISRCs must match both when taken from the drive's answers and
        // when confirmed on the Q sub-channel.
        const DiscCodes codes = scsi_.readDiscCodes(table_, confirm);
        EXPECT_EQ(codes.mcn, "0724385935729");
        // One entry per track plus entry 0, which stays empty; track 2 has no ISRC in the sheet.
        ASSERT_EQ(codes.isrcs.size(), 4u);
        EXPECT_EQ(codes.isrcs[1], "GBAYE9700123");
        EXPECT_EQ(codes.isrcs[2], "");
        EXPECT_EQ(codes.isrcs[3], "DEA123456789");
    }
}

// A drive that names the next track's ISRC is put right by the Q sub-channel.
TEST_F(SubchannelThroughVirtualDrive, TheQSubchannelCorrectsANeighboursIsrc) {
    VirtualFaults faults;
    faults.neighbourIsrc = true;
    insert(kNamedSheet, 4500, faults);
    // Without confirmation the drive's answer stands, so track 2 shows track 3's ISRC.
    const DiscCodes told = scsi_.readDiscCodes(table_, false);
    EXPECT_EQ(told.isrcs[2], "DEA123456789");
    const DiscCodes confirmed = scsi_.readDiscCodes(table_, true);
    // Confirmation empties track 2's entry and leaves the others as the sheet gives them.
    EXPECT_EQ(confirmed.isrcs, (std::vector<std::string>{"", "GBAYE9700123", "", "DEA123456789"}));
}

TEST_F(SubchannelThroughVirtualDrive, ADiscWithoutTextOrCodes) {
    insert(R"(FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:10:00
)",
           1500);
    EXPECT_FALSE(scsi_.readCdText());
    const DiscCodes codes = scsi_.readDiscCodes(table_, true);
    EXPECT_EQ(codes.mcn, "");
    // Three empty entries: entry 0 and one for each of the two tracks.
    EXPECT_EQ(codes.isrcs, std::vector<std::string>(3));
}

TEST_F(SubchannelThroughVirtualDrive, RawSubchannelCarriesTheSameQAsTheFormattedOne) {
    insert(kGapsSheet, 6500);
    // 0 and 1499 lie in track 1's hidden audio, 3000 is track 3's INDEX 00, 4533 is track 4's
    // INDEX 02, and 17566 is the frame just before track 6.
    for (const std::int32_t lba : {0, 1499, 3000, 4533, 4561, 17566}) {
        SCOPED_TRACE(lba);
        std::vector<std::uint8_t> formatted(kSectorWithQBytes);
        ASSERT_EQ(transport_.execute(readSectorsWithQCommand(lba, 1), formatted.data()),
                  scsi_status::kDone);
        ScsiCommand raw = readSectorsWithQCommand(lba, 1);
        raw.cdb[9] = 0;      // no sector, only its sub-channel
        raw.cdb[10] = 0x01;  // raw P-W
        raw.dataLength = 96;
        std::vector<std::uint8_t> pw(96);
        ASSERT_EQ(transport_.execute(raw, pw.data()), scsi_status::kDone);
        // In the formatted answer, Q follows the 2352 sector bytes and spans 12 bytes, CRC
        // included.
        const std::vector<std::uint8_t> q(formatted.begin() + 2352, formatted.begin() + 2364);
        EXPECT_EQ(qFromRawSubchannel(pw), q);
        ASSERT_TRUE(decodeQ(q));
        // P marks the pause of a pregap.
        EXPECT_EQ((pw[0] & 0x80) != 0, decodeQ(q)->adr == 1 && decodeQ(q)->index == 0);
    }
}

}  // namespace
}  // namespace ps
