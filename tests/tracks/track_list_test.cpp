// The track list over a scripted drive: the refresh and its message rows, the selection,
// renaming, the artist and album fields, moving rows and the disc-arrival rule.
#include "tracks/track_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cdaccess/read_method.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/case_printer.h"
#include "support/faulty_file_system.h"

using namespace ps;

namespace {

using ps::test::PrintTo;

// A track-list source driven by its public fields, so each test scripts the drive's answers; it
// counts discUnchanged and readCdplayer calls for tests that check whether they happened.
struct ScriptedSource : TrackListSource {
    int mode = access_mode::kAspi;
    bool lowMemory = false;
    int diskInfo = 256;
    std::vector<std::int32_t> starts;  // of tracks 1..n
    std::int32_t total = 0;
    std::vector<int> dataTracks;
    // Returned by identifyAndStore; a test sets it to 0 to leave the disc without a number.
    std::uint32_t discNumber = 0x1234;
    bool unchanged = false;
    int unchangedCalls = 0;
    CdplayerRead cdplayer;
    int cdplayerReads = 0;
    DiscTextAndCodes carried;

    int accessMode() const override { return mode; }
    bool helperStartupFailed() const override { return lowMemory; }
    int getDiskInfo() override { return diskInfo; }
    // An empty table reports 0 as both lowest and highest track.
    int getLowest() override { return starts.empty() ? 0 : 1; }
    int getHighest() override { return static_cast<int>(starts.size()); }
    // Tracks outside 1..n start at frame 0.
    std::int32_t getTrackInfo(int track) override {
        return track >= 1 && track <= static_cast<int>(starts.size())
                   ? starts[static_cast<std::size_t>(track - 1)]
                   : 0;
    }
    std::int32_t getTotalTime() override { return total; }
    bool isDataTrack(int track) override {
        return std::find(dataTracks.begin(), dataTracks.end(), track) != dataTracks.end();
    }
    std::uint32_t identifyAndStore() override { return discNumber; }
    bool discUnchanged() override {
        ++unchangedCalls;
        return unchanged;
    }
    CdplayerRead readCdplayer(std::uint32_t, bool, int, int, const std::function<bool(int)>&,
                              const DefaultTrackNames&) override {
        ++cdplayerReads;
        return cdplayer;
    }
    DiscTextAndCodes discTextAndCodes() override { return carried; }

    // Tracks of the given lengths in frames, the first starting at frame 0.
    void disc(const std::vector<std::int32_t>& lengths) {
        // Each start is the sum of the earlier lengths: {100, 200} gives starts {0, 100} and a
        // total of 300.
        starts.clear();
        total = 0;
        for (std::int32_t length : lengths) {
            starts.push_back(total);
            total += length;
        }
    }
};

// Keeps every notice and question so tests can compare the texts, answers with answer, and counts
// beeps.
struct RecordingUi : TrackListUi {
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<std::string> questions;
    bool answer = true;
    int beeps = 0;

    void showNotice(const std::string& text, const std::string& title) override {
        notices.emplace_back(text, title);
    }
    bool askYesNo(const std::string& text, const std::string&) override {
        questions.push_back(text);
        return answer;
    }
    void beep() override { ++beeps; }
};

struct FixedFreeSpace : FreeSpace {
    // 1 << 40 bytes, far more than any estimate here, so space is never short in these tests.
    std::optional<std::uint64_t> bytes = 1ull << 40;
    std::optional<std::uint64_t> freeBytes(const std::string&) const override { return bytes; }
};

class TrackListTest : public ::testing::Test {
  protected:
    // The default disc: 33750, 3750 and 22500 frames are 7:30, 0:50 and 5:00, 13:20 in all.
    TrackListTest() { source.disc({33750, 3750, 22500}); }

    std::vector<int> rowTracks() const { return disc.rows; }
    std::vector<bool> selection() const {
        std::vector<bool> result;
        for (const TrackRow& row : model.rows()) {
            result.push_back(row.selected);
        }
        return result;
    }

    DiscRecord disc;
    Settings settings;
    TextTable texts;
    ScriptedSource source;
    RecordingUi ui;
    FixedFreeSpace freeSpace;
    // Declared last, so the members it is given are constructed before it.
    TrackListModel model{disc, settings, texts, source, ui, freeSpace};
};

TEST_F(TrackListTest, RefreshBuildsRowsWithTimesSizesAndTheStatusText) {
    ASSERT_TRUE(model.refresh());
    EXPECT_FALSE(model.grey());
    EXPECT_TRUE(disc.listReady);
    EXPECT_EQ(disc.cdPlayerNumber, 0x1234u);
    const std::vector<TrackRow> rows = model.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Track  1");
    EXPECT_EQ(rows[0].time, "07:30");
    // 33750 x 2352 = 79,380,000 bytes, 75.70 MiB; the smaller size on the next row is padded to
    // the same width.
    EXPECT_EQ(rows[0].size, "75.70 Mb");
    EXPECT_EQ(rows[1].time, "00:50");
    EXPECT_EQ(rows[1].size, "  8.41 Mb");
    EXPECT_EQ(disc.tracks[1].end, 33749);
    // Each end is the next start minus 1, and the last track ends at the total minus 1.
    EXPECT_EQ(disc.tracks[3].end, 33750 + 3750 + 22500 - 1);
    EXPECT_TRUE(rows[2].selected);
    // Three tracks and 60000 frames, 800 s, shown as 13:20.
    EXPECT_EQ(model.statusTracks(), " 3 Tracks,  Playtime: 13:20");
    EXPECT_TRUE(model.grabEnabled());
    EXPECT_TRUE(model.storeCdplayerEnabled());
}

// In MSCDEX mode the total is the lead-out position, so the length is counted from track 1's
// start: 37650 - 150 = 37500 frames.
TEST_F(TrackListTest, MscdexTotalLengthStartsAtTrackOne) {
    source.mode = access_mode::kMscdex;
    source.starts = {150, 33900};
    source.total = 150 + 33750 + 3750;  // the lead-out position
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(disc.totalLength, 33750 + 3750);
    // The last track still ends one frame before the lead-out.
    EXPECT_EQ(disc.tracks[2].end, 150 + 33750 + 3750 - 1);
}

struct MessageCase {
    const char* name;
    int mode;
    bool lowMemory;
    int diskInfo;
    const char* row;
};

class TrackListMessageTest : public TrackListTest,
                             public ::testing::WithParamInterface<MessageCase> {};

// A successful refresh comes first, so the failed one has rows, a disc and a due query to clear.
TEST_P(TrackListMessageTest, ShowsOneGreyRowThatRefusesEverything) {
    ASSERT_TRUE(model.refresh());  // a disc first, so that everything has to be cleared
    disc.autoQueryDue = true;
    source.mode = GetParam().mode;
    source.lowMemory = GetParam().lowMemory;
    source.diskInfo = GetParam().diskInfo;
    EXPECT_FALSE(model.refresh());
    EXPECT_TRUE(model.grey());
    ASSERT_EQ(model.rowCount(), 1u);
    EXPECT_EQ(model.rows()[0].name, GetParam().row);
    EXPECT_EQ(model.rows()[0].trackNumber, 0);
    EXPECT_EQ(disc.lastTrack, 0);
    EXPECT_FALSE(disc.listReady);
    EXPECT_FALSE(disc.autoQueryDue);
    EXPECT_FALSE(model.grabEnabled());
    EXPECT_TRUE(model.statusTracks().empty());

    // With only the message row every action is refused: toggling, selecting, renaming and
    // dropping change nothing.
    model.toggle(0);
    model.selectAll();
    EXPECT_FALSE(model.rows()[0].selected);
    EXPECT_FALSE(model.rename(0, "x").accepted);
    EXPECT_FALSE(model.moveByDrop(0, std::nullopt, 0));
    EXPECT_EQ(model.statusTimeLeft(), "Total time left: 00:00:00");
}

// With no drive, a helper failure picks the low-memory text; with a drive that is not ready, it
// does so only in MSCDEX mode.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrackListMessageTest,
    ::testing::Values(
        MessageCase{"NoDrive", access_mode::kNone, false, 256, "No CD-ROM drive available"},
        MessageCase{"NoDriveAfterHelperFailed", access_mode::kNone, true, 256,
                    "Not enough low DOS memory for MSCDEX calls."},
        MessageCase{"NotReady", access_mode::kAspi, false, 0, "The CD drive is not ready."},
        MessageCase{"NotReadyAspiAfterHelperFailed", access_mode::kAspi, true, 0,
                    "The CD drive is not ready."},
        MessageCase{"NotReadyMscdexAfterHelperFailed", access_mode::kMscdex, true, 0,
                    "Not enough low DOS memory for MSCDEX calls."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackListTest, AnswerSevenSixtyEightCountsAsATableRead) {
    // 768 as well as 256 is taken as a read table.
    source.diskInfo = 768;
    EXPECT_TRUE(model.refresh());
}

TEST_F(TrackListTest, TableBeyondTheTrackRecordsIsNotReady) {
    // 101 tracks, 100 frames apart, are more than the list takes, so it shows the not-ready row.
    source.starts.assign(101, 0);
    for (std::size_t i = 0; i < source.starts.size(); ++i) {
        source.starts[i] = static_cast<std::int32_t>(i * 100);
    }
    EXPECT_FALSE(model.refresh());
    EXPECT_EQ(model.rows()[0].name, kDriveNotReadyRow);
}

// A data track at the end stays unselected through selectAll, a plain toggle, and a Shift range
// that ends on it.
TEST_F(TrackListTest, DataTrackAtTheEndIsNeverSelected) {
    source.dataTracks = {3};
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(model.rows()[2].name, "Data Track");
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
    model.selectNone();
    model.selectAll();
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
    model.toggle(2);
    EXPECT_FALSE(model.rows()[2].selected);
    model.toggle(0);
    model.toggle(2, true);  // a Shift range that ends on the data track turns the others on
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
}

TEST_F(TrackListTest, CdplayerEntryGivesOrderNamesArtistAndQuery) {
    // The order "2 0 " names tracks by zero-based index, 3 then 1, and track 2, left out, follows,
    // giving rows {3, 1, 2}.
    source.cdplayer.order = parsePlayOrder("2 0 ", 1, 3);
    // Each title gives the track number and two strings; the rows show the first, so track 1 reads
    // "a-b".
    source.cdplayer.titles.tracks = {{3, "Third", "Third"}, {1, "a-b", "a/b"}};
    source.cdplayer.titles.artist = "Artist";
    source.cdplayer.autoQueryDue = true;
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(rowTracks(), (std::vector<int>{3, 1, 2}));
    const std::vector<TrackRow> rows = model.rows();
    EXPECT_EQ(rows[0].name, "Third");
    EXPECT_EQ(rows[1].name, "a-b");
    EXPECT_EQ(rows[2].name, "Track  2");
    EXPECT_EQ(disc.artist, "Artist");
    EXPECT_EQ(disc.album, "");
    // The entry's due query is carried into the disc.
    EXPECT_TRUE(disc.autoQueryDue);
}

// CD-Text names the disc only while cdplayer.ini is unused or has no entry for it; the ISRCs, the
// MCN and the CD-Text itself are kept in every case.
TEST_F(TrackListTest, CdTextNamesADiscOnlyTheUsersOwnNamesDoNotKnow) {
    CdText text;
    text.album = "Album";
    text.performer = "Band";
    text.tracks = {{"One", "Band", ""}, {"", "", ""}, {"Three", "Guest", ""}};
    source.carried.cdText = text;
    source.carried.codes.mcn = "0724385935729";
    // ISRCs are indexed by track number with index 0 unused, so track 1 gets the second entry.
    source.carried.codes.isrcs = {"", "GBAYE9700123", "", "DEA123456789"};
    struct Case {
        const char* name;
        bool storeInCdplayer;
        bool userNamed;  // cdplayer.ini has the disc
        std::vector<std::string> names;
        std::string artist;
    };
    const std::vector<Case> cases = {
        {"unknown to cdplayer.ini", true, false, {"One", "Track  2", "Three"}, "Band"},
        {"cdplayer.ini not used", false, true, {"One", "Track  2", "Three"}, "Band"},
        {"the user's names win", true, true, {"Mine", "Track  2", "Track  3"}, "Me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.StoreInCdplayer_ini = c.storeInCdplayer;
        // Cleared each time so one case's names do not carry into the next.
        source.cdplayer = {};
        if (c.userNamed) {
            source.cdplayer.titles.tracks = {{1, "Mine", "Mine"}};
            source.cdplayer.titles.artist = "Me";
        }
        ASSERT_TRUE(model.refresh());
        std::vector<std::string> names;
        for (const TrackRow& row : model.rows()) {
            names.push_back(row.name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(disc.artist, c.artist);
        // Track 3's own performer differs from the album's, so it stays unless the user's names
        // win.
        EXPECT_EQ(disc.tracks[3].metadata.artist, c.userNamed && c.storeInCdplayer ? "" : "Guest");
        EXPECT_EQ(disc.tracks[1].metadata.artist, "");  // the album's own performer
        // The codes and the CD-Text stay with the disc whoever names it.
        EXPECT_EQ(disc.mcn, "0724385935729");
        EXPECT_EQ(disc.tracks[1].metadata.isrc, "GBAYE9700123");
        EXPECT_EQ(disc.tracks[2].metadata.isrc, "");
        EXPECT_EQ(disc.tracks[3].metadata.isrc, "DEA123456789");
        ASSERT_TRUE(disc.cdText);
        EXPECT_EQ(disc.cdText->album, "Album");
    }
}

// The entry is neither read nor enabled for storing, whether the setting is off or the disc number
// is 0; all three refreshes leave the read count at 0.
TEST_F(TrackListTest, CdplayerIsNotReadWhenOffOrWithoutDiscNumber) {
    settings.StoreInCdplayer_ini = false;
    ASSERT_TRUE(model.refresh());
    EXPECT_FALSE(model.storeCdplayerEnabled());
    settings.StoreInCdplayer_ini = true;
    source.discNumber = 0;
    ASSERT_TRUE(model.refresh());
    EXPECT_FALSE(model.storeCdplayerEnabled());
    ASSERT_TRUE(model.refresh(false));
    EXPECT_EQ(source.cdplayerReads, 0);
}

// With SelectAllTrack off the refresh leaves every row off, and grab availability follows the
// selection alone.
TEST_F(TrackListTest, SelectAllTrackOffLeavesEveryRowUnselected) {
    settings.SelectAllTrack = false;
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(model.grabEnabled());
    model.selectAll();
    EXPECT_TRUE(model.grabEnabled());
    model.selectNone();
    EXPECT_FALSE(model.grabEnabled());
    // A dropped track file selects its track by number, and the grab can start.
    model.selectTrack(2);
    // Track 2 is row 1, since the rows are in track order.
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(model.grabEnabled());
}

// The PCM codec mode gives 0 bytes per second and direct encoding writes no wave, so the
// estimate's sum is 0, yet a selection still enables grabbing.
TEST_F(TrackListTest, SelectionEnablesGrabEvenWhenTheEstimateIsZeroBytes) {
    settings.UseL3enc = true;
    settings.InternalCodec = true;
    settings.CodecMode = "PCM, 44,100 Hz, Stereo";
    model.setDirectEncodeActive(true);
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(model.diskSpace().sum, 0);
    EXPECT_TRUE(model.grabEnabled());
    model.selectNone();
    EXPECT_FALSE(model.grabEnabled());
}

// A Shift click sets every row from the previously clicked row to the clicked one to the state the
// clicked row takes.
TEST_F(TrackListTest, ShiftTogglesTheRangeFromThePreviousClickedRow) {
    source.disc({100, 100, 100, 100, 100});
    settings.SelectAllTrack = false;
    ASSERT_TRUE(model.refresh());
    model.toggle(3);
    // From row 3 to row 1: row 1 turns on, so rows 1 to 3 are on.
    model.toggle(1, true);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, true, true, false}));
    model.toggle(4, true);  // from row 1, which is selected: row 4 turns on, so all do
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, true, true, true}));
    model.toggle(2);
    model.toggle(0, true);  // row 0 turns on, rows 0 to 2 with it
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, true, true, true}));
    model.toggle(0, true);  // the same row again: only it
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, true, true, true}));
}

// text is what is typed, name is what the track keeps, submission is the submission title, and
// message is whether the notice appears.
struct RenameCase {
    const char* text;
    const char* name;
    const char* submission;
    bool message;
};

class TrackListRenameTest : public TrackListTest,
                            public ::testing::WithParamInterface<RenameCase> {};

TEST_P(TrackListRenameTest, Renames) {
    ASSERT_TRUE(model.refresh());
    // Row 1 is track 2 in the default order.
    const RenameResult result = model.rename(1, GetParam().text);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.name, GetParam().name);
    EXPECT_EQ(result.submissionTitle, GetParam().submission);
    EXPECT_EQ(disc.tracks[2].name, GetParam().name);
    EXPECT_EQ(result.replaced, GetParam().message);
    ASSERT_EQ(ui.notices.size(), GetParam().message ? 1u : 0u);
    if (GetParam().message) {
        EXPECT_EQ(ui.notices[0].first,
                  "A file name can not contain any of the following characters:\n\t\\ / : * ? \" "
                  "< > |\nThey will be replaced with a - sign.");
        EXPECT_EQ(ui.notices[0].second, "Invalid track name");
    }
}

// An empty name becomes six dashes; names with any of the nine file-name characters are kept as
// typed but bring the notice, and non-ASCII text passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, TrackListRenameTest,
    ::testing::Values(
        RenameCase{"", "------", "------", false}, RenameCase{"a/b", "a/b", "a/b", true},
        RenameCase{"\"*/:<>?\\|", "\"*/:<>?\\|", "\"*/:<>?\\|", true},
        RenameCase{"Plain \xc3\xa9t\xc3\xa9", "Plain \xc3\xa9t\xc3\xa9", "Plain \xc3\xa9t\xc3\xa9",
                   false},
        RenameCase{
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
            false}));

// The field keeps what was typed (a file named after it gets "-" for the nine
// characters, hence the beeps); the tag takes its first 30 characters, not bytes.
TEST_F(TrackListTest, ArtistFieldBeepsOncePerFileNameCharacterAndCutsTheTag) {
    ASSERT_TRUE(model.refresh());
    const FieldResult artist = model.artistChanged("AC/DC: Live <1991> and more and more");
    EXPECT_EQ(artist.text, "AC/DC: Live <1991> and more and more");
    // Four file-name characters, '/', ':', '<' and '>', each count once.
    EXPECT_EQ(artist.replacedCount, 4);
    EXPECT_EQ(ui.beeps, 4);
    EXPECT_EQ(artist.tagText, "AC/DC: Live <1991> and more an");
    EXPECT_EQ(disc.artist, artist.text);
    const FieldResult album = model.albumChanged("Album");
    EXPECT_EQ(album.replacedCount, 0);
    EXPECT_EQ(disc.album, "Album");
    EXPECT_EQ(ui.beeps, 4);
    const std::string greek = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac";
    // The repeated string is eight characters of two bytes each; four copies are 32 characters,
    // and the tag keeps 24 + 6 = 30 characters, 60 bytes.
    EXPECT_EQ(model.artistChanged(greek + greek + greek + greek).tagText,
              greek + greek + greek + "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9");
}

// target is the row under the drop, or none for below the last row; offset is the drop's distance
// into that row; destination is the row the track lands on, or none when nothing moves.
struct MoveCase {
    const char* name;
    std::size_t from;
    std::optional<std::size_t> target;
    int offset;
    std::vector<int> rows;
    std::optional<std::size_t> destination;
};

class TrackListMoveTest : public TrackListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TrackListMoveTest, MovesTheTrackWithItsRow) {
    source.disc({100, 200, 300, 400});
    ASSERT_TRUE(model.refresh());
    // Renaming and unselecting row 0 marks track 1, so the loop below can follow it.
    ASSERT_TRUE(model.rename(0, "First").accepted);
    model.toggle(0);
    EXPECT_EQ(model.moveByDrop(GetParam().from, GetParam().target, GetParam().offset),
              GetParam().destination);
    EXPECT_EQ(rowTracks(), GetParam().rows);
    // The record moves with its row: name and selection stay with track 1.
    const std::vector<TrackRow> rows = model.rows();
    for (const TrackRow& row : rows) {
        EXPECT_EQ(row.name == "First", row.trackNumber == 1);
        EXPECT_EQ(row.selected, row.trackNumber != 1);
        // Track n is n x 100 frames long, so the time proves that each row kept its own record.
        EXPECT_EQ(row.time, formatPlayTime(row.trackNumber * 100));
    }
}

// An offset of 16 still drops before the target row and 17 drops after it. Nothing moves when a
// row is dropped onto itself or just after itself, when the last row is dropped below the last, or
// when the row is not there.
INSTANTIATE_TEST_SUITE_P(
    Drops, TrackListMoveTest,
    ::testing::Values(MoveCase{"BeforeALaterRow", 0, 2, 5, {2, 1, 3, 4}, 1},
                      MoveCase{"AfterALaterRow", 0, 2, 17, {2, 3, 1, 4}, 2},
                      MoveCase{"SixteenPixelsIsStillBefore", 0, 2, 16, {2, 1, 3, 4}, 1},
                      MoveCase{"BeforeAnEarlierRow", 3, 0, 0, {4, 1, 2, 3}, 0},
                      MoveCase{"AfterAnEarlierRow", 3, 0, 20, {1, 4, 2, 3}, 1},
                      MoveCase{"BelowTheLastRow", 0, std::nullopt, 0, {2, 3, 4, 1}, 3},
                      MoveCase{"OntoItself", 1, 1, 3, {1, 2, 3, 4}, std::nullopt},
                      MoveCase{"JustAfterItself", 1, 2, 0, {1, 2, 3, 4}, std::nullopt},
                      MoveCase{"LastBelowTheLast", 3, std::nullopt, 0, {1, 2, 3, 4}, std::nullopt},
                      MoveCase{"RowThatIsNotThere", 7, 0, 0, {1, 2, 3, 4}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A disc arrival refreshes only an idle list whose disc changed; an open CDDB query is aborted
// first, and a grab, copy, playback, copy window or MP3 settings dialog blocks the refresh.
TEST_F(TrackListTest, DiscArrivalRefreshesOnlyAnIdleListWithAChangedDisc) {
    ASSERT_TRUE(model.refresh());
    const struct {
        DiscArrivalState state;
        bool unchanged;
        bool refresh;
        bool abortQuery;
    } cases[] = {
        {{}, false, true, false},
        {{}, true, false, false},
        {{.cddbQueryOpen = true}, false, true, true},
        {{.grabRunning = true}, false, false, false},
        {{.copyRunning = true}, false, false, false},
        {{.playing = true}, false, false, false},
        {{.copyingWindowVisible = true}, false, false, false},
        {{.mp3SettingsOpen = true}, false, false, false},
    };
    for (const auto& c : cases) {
        source.unchanged = c.unchanged;
        const DiscArrivalDecision decision = model.discArrived(c.state);
        EXPECT_EQ(decision.refresh, c.refresh);
        EXPECT_EQ(decision.abortCddbQueryFirst, c.abortQuery);
    }
    // A list showing the not-ready row takes the disc even when identification would call
    // it unchanged, as after a refresh that came before the drive was ready.
    source.diskInfo = 0;
    model.refresh();
    source.diskInfo = 256;
    source.unchanged = true;
    EXPECT_TRUE(model.discArrived({}).refresh);
}

TEST_F(TrackListTest, ShutdownStopsRefreshAndEstimates) {
    ASSERT_TRUE(model.refresh());
    const std::string before = model.statusTimeLeft();
    // Shutting down marks the disc with kShuttingDown; after that the selection no longer updates
    // the time left, and refreshes and disc arrivals are refused.
    model.shutDown();
    EXPECT_EQ(disc.lastTrack, DiscRecord::kShuttingDown);
    model.selectNone();
    EXPECT_EQ(model.statusTimeLeft(), before);
    EXPECT_FALSE(model.refresh());
    EXPECT_FALSE(model.discArrived({}).refresh);
}

TEST_F(TrackListTest, ReadsTheCdPlayerDatabaseFile) {
    // The seed in the folder name keeps runs with different seeds apart.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("track_list_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(directory);
    const CdplayerIni file((directory / "cdplayer.ini").string(), &test::RealFileSystem());
    // A real file with CRLF lines; section 1234 is the source's disc number 0x1234 in hex, and
    // keys 0 and 2 name tracks 1 and 3.
    std::ofstream(file.path(), std::ios::binary)
        << "[1234]\r\nartist=The Band\r\ntitle=Live: 1999\r\nnumtracks=3\r\norder=2 0 \r\n"
           "0=Opening\r\n2=Yes/No\r\n";
    // Reads the entry through the real file reader instead of the scripted result.
    struct FileSource : ScriptedSource {
        const CdplayerIni* file = nullptr;
        CdplayerRead readCdplayer(std::uint32_t number, bool autoQuery, int first, int last,
                                  const std::function<bool(int)>& isData,
                                  const DefaultTrackNames& defaults) override {
            return file->read(number, autoQuery, first, last, isData, defaults);
        }
    } fileSource;
    fileSource.disc({33750, 3750, 22500});
    fileSource.file = &file;
    TrackListModel fromFile(disc, settings, texts, fileSource, ui, freeSpace);
    ASSERT_TRUE(fromFile.refresh());
    // The order "2 0 " gives rows {3, 1, 2}, as with the scripted entry.
    EXPECT_EQ(disc.rows, (std::vector<int>{3, 1, 2}));
    const std::vector<TrackRow> rows = fromFile.rows();
    EXPECT_EQ(rows[0].name, "Yes/No");  // as written: only a file name gets "-"
    EXPECT_EQ(rows[1].name, "Opening");
    EXPECT_EQ(rows[2].name, "Track  2");
    EXPECT_EQ(disc.artist, "The Band");
    EXPECT_EQ(disc.album, "Live: 1999");
    EXPECT_FALSE(disc.autoQueryDue);
    std::filesystem::remove_all(directory);
}

// New texts replace the default name only on rows still named by the previous defaults; the user's
// "Own" stays.
TEST_F(TrackListTest, NewTextsRenameDefaultNamedTracksOnly) {
    ASSERT_TRUE(model.refresh());
    ASSERT_TRUE(model.rename(0, "Own").accepted);
    const DefaultTrackNames previous{"Track", "Data Track"};
    texts.loadFromData("DefaultName=Titel\r\nTracksStatus=%d Titel, Spielzeit: %s\r\n");
    model.textsChanged(previous);
    const std::vector<TrackRow> rows = model.rows();
    EXPECT_EQ(rows[0].name, "Own");
    EXPECT_EQ(rows[1].name, "Titel  2");
    // The status takes its format from the new texts, with the count padded to two places.
    EXPECT_EQ(model.statusTracks(), " 3 Titel, Spielzeit: 13:20");
}

// The information column is built from each track's results and replaces what was there, so track
// 3's stale text goes because it has no results.
TEST_F(TrackListTest, RebuildsTheInformationColumnFromTheResults) {
    ASSERT_TRUE(model.refresh());
    disc.tracks[2].results.copyStatus = 256;
    disc.tracks[2].results.checksum = 0xBEEF;
    disc.tracks[2].results.checksumState = 0;
    disc.tracks[3].information = "stale";
    model.rebuildInformation();
    const std::vector<TrackRow> rows = model.rows();
    EXPECT_EQ(rows[0].information, "");
    // The checksum is shown as eight hex digits.
    EXPECT_EQ(rows[1].information, "Copied OK ,Checksum: 0000BEEF");
    EXPECT_EQ(rows[2].information, "");
}

}  // namespace
