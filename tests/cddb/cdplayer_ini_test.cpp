#include "cddb/cdplayer_ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cddb/cddb_submission.h"
#include "support/faulty_file_system.h"
#include "support/permission_bound_user.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDisc = 0xABC123;

std::vector<int> identity(int first, int last) {
    std::vector<int> order;
    for (int t = first; t <= last; ++t) {
        order.push_back(t);
    }
    return order;
}

TEST(ParsePlayOrder, NamedTracksFirstThenTheRestAscending) {
    const struct {
        const char* order;
        int first;
        int last;
        std::vector<int> tracks;
    } cases[] = {
        {"2 0 ", 1, 3, {3, 1, 2}},
        {"2 0 1 ", 1, 3, {3, 1, 2}},
        {"0 2 4 ", 1, 5, {1, 3, 5, 2, 4}},
        {"", 1, 3, {1, 2, 3}},
        {"2 0", 1, 3, {3, 1, 2}},  // no space after the last entry
        // A number that is no track of the disc is passed over.
        {"7 0 ", 1, 3, {1, 2, 3}},
        {"9 1 ", 1, 3, {2, 1, 3}},
        {"0 ", 2, 4, {2, 3, 4}},  // track 1 is not on a disc that starts with track 2
        {"2 ", 2, 4, {3, 2, 4}},
        // A track named twice keeps its first place.
        {"1 1 0 ", 1, 3, {2, 1, 3}},
        {"2 2 2 2 ", 1, 3, {3, 1, 2}},
        // More entries than tracks.
        {"2 1 0 0 1 2 5 ", 1, 3, {3, 2, 1}},
        // Anything that is not a plain number, and runs of blanks.
        {"x -1 1x +0 1 ", 1, 3, {2, 1, 3}},
        {"  2   0 ", 1, 3, {3, 1, 2}},
        {"99999999999999999999 4294967296 0 ", 1, 3, {1, 2, 3}},
        {"0 ", 1, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePlayOrder(c.order, c.first, c.last), c.tracks) << '"' << c.order << '"';
    }
    EXPECT_EQ(parsePlayOrder("98 ", 1, 150).size(), 99u);
    EXPECT_EQ(parsePlayOrder("98 ", 1, 150).front(), 99);
}

TEST(ParsePlayOrder, AValueCutAtTheLengthLimitLosesItsPartialLastEntry) {
    // "5 98 97 ... 15 " cut to 255 characters ends in the "1" of "14": that 1 is no
    // entry, so track 2 must not take the next place; track 1 (the smallest left) does.
    std::string order = "5 ";
    for (int k = 98; k >= 0; --k) {
        order += std::to_string(k) + " ";
    }
    order.resize(255);
    ASSERT_EQ(order.back(), '1');
    std::vector<int> expected = {6};
    for (int t = 99; t >= 16; --t) {
        expected.push_back(t);
    }
    for (int t = 1; t <= 15; ++t) {
        if (t != 6) {
            expected.push_back(t);
        }
    }
    EXPECT_EQ(parsePlayOrder(order, 1, 99), expected);
}

TEST(PlayOrderText, WholeEntriesWithinTheValueLimit) {
    EXPECT_EQ(playOrderText({3, 1, 2}), "2 0 1 ");
    std::vector<int> reversed;
    for (int t = 99; t >= 1; --t) {
        reversed.push_back(t);
    }
    const std::string text = playOrderText(reversed);
    EXPECT_LE(text.size(), 255u);
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(text.substr(text.size() - 3), "14 ");  // 98 ... 14: 85 entries of 3 characters
}

TEST(FileNameCharacters, TheNineBecomeMinus) {
    EXPECT_EQ(replaceFileNameCharacters("a\"b*c/d:e<f>g?h\\i|j"), "a-b-c-d-e-f-g-h-i-j");
    EXPECT_EQ(replaceFileNameCharacters("caf\xE9 & co."), "caf\xE9 & co.");
}

class CdplayerIniTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("cdplayer_ini_test_" +
                std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    CdplayerIni ini() const {
        return CdplayerIni::inProgramDirectory(dir_.string(), &test::RealFileSystem());
    }
    std::string path() const { return (dir_ / "cdplayer.ini").string(); }
    void write(const std::string& content) const {
        std::ofstream out(path(), std::ios::binary);
        out << content;
    }
    std::string contents() const {
        std::ifstream in(path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    CdplayerRead readDisc(std::uint32_t disc, int first, int last, bool autoQuery = false,
                          std::vector<int> dataTracks = {}) const {
        return ini().read(
            disc, autoQuery, first, last,
            [dataTracks](int t) {
                return std::find(dataTracks.begin(), dataTracks.end(), t) != dataTracks.end();
            },
            DefaultTrackNames{"Track", "Data Track"});
    }

    fs::path dir_;
};

std::vector<std::string> listNames(const CdplayerRead& read) {
    std::vector<std::string> names;
    for (const auto& t : read.titles.tracks) {
        names.push_back(t.listName);
    }
    return names;
}

TEST_F(CdplayerIniTest, StoreThenReadGivesTheDiscBack) {
    write("[FF]\nartist=Other\n");
    CdplayerEntry entry;
    entry.artist = "\xC3\x84rzte";
    entry.album = "Album";
    entry.firstTrack = 1;
    entry.lastTrack = 3;
    entry.rows = {{3, "Gamma"}, {1, "Alpha"}, {2, "Beta/Two: Why?"}};
    ASSERT_TRUE(ini().store(kDisc, entry));
    EXPECT_EQ(contents(),
              "[FF]\nartist=Other\n\n[ABC123]\nartist=\xC3\x84rzte\ntitle=Album\nnumtracks=3\n"
              "0=Alpha\n1=Beta/Two: Why?\n2=Gamma\norder=\"2 0 1 \"\n");

    const CdplayerRead read = readDisc(kDisc, 1, 3);
    EXPECT_FALSE(read.autoQueryDue);
    EXPECT_EQ(read.order, (std::vector<int>{3, 1, 2}));
    // The names come back as written: only a file named after one gets "-" for the nine.
    EXPECT_EQ(listNames(read), (std::vector<std::string>{"Gamma", "Alpha", "Beta/Two: Why?"}));
    EXPECT_EQ(read.titles.tracks[2].track, 2);
    EXPECT_EQ(read.titles.tracks[2].submissionTitle, "Beta/Two: Why?");
    EXPECT_EQ(read.titles.artist, std::optional<std::string>("\xC3\x84rzte"));
    EXPECT_EQ(read.titles.album, std::optional<std::string>("Album"));

    // Each read on its own gives the same.
    EXPECT_EQ(ini().readPlayOrder(kDisc, 1, 3), read.order);
    EXPECT_FALSE(ini().readAutoQueryMarker(kDisc));
}

TEST_F(CdplayerIniTest, StoreWritesOnlyTheDiscsTracksAndKeepsTheRest) {
    write("[ABC123]\n0=Not on this disc\n5=Old five\n");
    CdplayerEntry entry;
    entry.firstTrack = 2;
    entry.lastTrack = 3;
    entry.rows = {{2, "Two"}, {3, "Three"}, {7, "Stray"}};
    ASSERT_TRUE(ini().store(kDisc, entry));
    EXPECT_EQ(contents(),
              "[ABC123]\n0=Not on this disc\n5=Old five\nartist=\ntitle=\nnumtracks=2\n1=Two\n"
              "2=Three\norder=\"1 2 \"\n");

    EXPECT_FALSE(ini().store(0, entry));  // an unknown disc has no section
    EXPECT_FALSE(ini().markQueried(0));
}

TEST_F(CdplayerIniTest, NamesCannotEscapeTheirLineAndAreCutTo255) {
    CdplayerEntry entry;
    entry.firstTrack = 1;
    entry.lastTrack = 2;
    std::string accents;
    for (int i = 0; i < 150; ++i) {
        accents += "\xc3\xa9";  // 300 bytes
    }
    entry.lastTrack = 3;
    entry.rows = {{1, "One\n[FF]\nartist=Injected"}, {2, std::string(300, 'x')}, {3, accents}};
    ASSERT_TRUE(ini().store(kDisc, entry));
    const CdplayerRead read = readDisc(kDisc, 1, 3);
    // Cut between two characters: 127 of them, 254 bytes.
    EXPECT_EQ(listNames(read),
              (std::vector<std::string>{"One [FF] artist=Injected", std::string(255, 'x'),
                                        accents.substr(0, 254)}));
    EXPECT_EQ(readDisc(0xFF, 1, 1).titles.artist, std::nullopt);
}

// Earlier versions wrote the file in ISO-8859-1: it reads as that, and the next store
// writes the whole file back in UTF-8, the other discs too.
TEST_F(CdplayerIniTest, AFileOfAnEarlierVersionInLatin1IsReadAndRewrittenInUtf8) {
    write(
        "[FF]\nartist=Bj\xf6rk Gu\xf0mundsd\xf3ttir\n\n[ABC123]\nartist=Caf\xe9\n"
        "title=\xc4rzte\nnumtracks=1\n0=Zwei \xdc\n");
    const CdplayerRead read = readDisc(kDisc, 1, 1);
    EXPECT_EQ(read.titles.artist, std::optional<std::string>("Caf\xc3\xa9"));
    EXPECT_EQ(read.titles.album, std::optional<std::string>("\xc3\x84rzte"));
    EXPECT_EQ(listNames(read), std::vector<std::string>{"Zwei \xc3\x9c"});

    CdplayerEntry entry;
    entry.artist = "Caf\xc3\xa9";
    entry.album = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac";
    entry.firstTrack = 1;
    entry.lastTrack = 1;
    entry.rows = {{1, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c"}};
    ASSERT_TRUE(ini().store(kDisc, entry));
    EXPECT_EQ(contents(),
              "[FF]\nartist=Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir\n\n[ABC123]\n"
              "artist=Caf\xc3\xa9\ntitle="
              "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac\n"
              "numtracks=1\n0=\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c\n"
              "order=\"0 \"\n");
}

TEST_F(CdplayerIniTest, AnUnknownDiscReadsAsDefaults) {
    write("[ABC123]\n1=Nix\n");
    const CdplayerRead read = readDisc(kDisc, 1, 12, false, {12});
    EXPECT_EQ(read.order, identity(1, 12));
    EXPECT_EQ(read.titles.tracks[0].listName, "Track  1");
    EXPECT_EQ(read.titles.tracks[1].listName, "Track  2");  // "Nix" counts as absent
    EXPECT_EQ(read.titles.tracks[10].listName, "Track 11");
    EXPECT_EQ(read.titles.tracks[11].listName, "Data Track");
    EXPECT_EQ(read.titles.tracks[11].submissionTitle, "Data Track");
    EXPECT_EQ(read.titles.artist, std::nullopt);
    EXPECT_EQ(read.titles.album, std::nullopt);

    // Disc number 0 reads nothing, even a section named 0.
    write("[0]\n0=Zero\norder=1 0 \n");
    const CdplayerRead none = readDisc(0, 1, 2, true);
    EXPECT_FALSE(none.autoQueryDue);
    EXPECT_EQ(listNames(none), (std::vector<std::string>{"Track  1", "Track  2"}));
    EXPECT_EQ(contents(), "[0]\n0=Zero\norder=1 0 \n");
}

TEST_F(CdplayerIniTest, AutoQueryMarkerArmsANewDiscUntilItWasQueried) {
    // Without AutoQuery nothing is written.
    EXPECT_FALSE(readDisc(kDisc, 1, 3).autoQueryDue);
    EXPECT_FALSE(fs::exists(path()));

    EXPECT_TRUE(readDisc(kDisc, 1, 3, true).autoQueryDue);
    EXPECT_EQ(contents(), "[ABC123]\nnumtracks=Query\n");
    EXPECT_TRUE(readDisc(kDisc, 1, 3, true).autoQueryDue);  // still due until queried

    ASSERT_TRUE(ini().markQueried(kDisc));
    EXPECT_EQ(contents(), "[ABC123]\nnumtracks=Queried\n");
    EXPECT_FALSE(readDisc(kDisc, 1, 3, true).autoQueryDue);

    write("[ABC123]\nnumtracks=3\n");
    EXPECT_FALSE(readDisc(kDisc, 1, 3, true).autoQueryDue);
    EXPECT_EQ(contents(), "[ABC123]\nnumtracks=3\n");
}

// A write that changes nothing leaves the file alone: a run that only reads its disc
// (the automatic-query marker already set, the same entry stored again) cannot put back
// an old copy over what another run stored meanwhile.
TEST_F(CdplayerIniTest, AWriteThatChangesNothingLeavesTheFileAlone) {
    test::FaultyFileSystem files;
    const CdplayerIni recorded = CdplayerIni::inProgramDirectory(dir_.string(), &files);
    CdplayerEntry entry;
    entry.artist = "Artist";
    entry.album = "Album";
    entry.firstTrack = 1;
    entry.lastTrack = 2;
    entry.rows = {{1, "One"}, {2, "Two"}};
    const std::uint32_t kOther = 0x77;
    const struct {
        const char* name;
        std::function<bool()> write;
    } cases[] = {
        {"auto-query marker",
         [&] { return recorded.readAutoQueryMarker(kOther) || !recorded.markQueried(kOther); }},
        {"entry", [&] { return recorded.store(kDisc, entry); }},
        {"revision",
         [&] {
             return recorded.storeCddbRevision(kDisc, {4, 0x1234});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.calls.clear();
        ASSERT_TRUE(c.write());
        EXPECT_FALSE(files.calls.empty());  // the first time the file changes
        const std::string stored = contents();
        // Another run stores its disc; writing the same again here changes nothing.
        write(stored + "\n[ABCDEF]\nartist=Someone else\n");
        files.calls.clear();
        ASSERT_TRUE(c.write());
        EXPECT_EQ(files.calls, std::vector<std::string>{});
        EXPECT_EQ(contents(), stored + "\n[ABCDEF]\nartist=Someone else\n");
    }

    // Titles the program knows of a disc go only to a disc without an entry.
    write("[ABC123]\nartist=Mine\n");
    files.calls.clear();
    ASSERT_TRUE(recorded.storeUnlessKnown(kDisc, entry));
    EXPECT_EQ(files.calls, std::vector<std::string>{});
    EXPECT_EQ(contents(), "[ABC123]\nartist=Mine\n");
    ASSERT_TRUE(recorded.storeUnlessKnown(kOther, entry));
    EXPECT_NE(contents().find("[77]\nartist=Artist\n"), std::string::npos) << contents();
}

TEST_F(CdplayerIniTest, AFileThatCannotBeReadKeepsEveryDisc) {
    const std::string database = "[1]\nartist=One\n\n[2]\nartist=Two\n";
    write(database);
    // The directory stays writable, so only the unreadable file can keep a save away.
    fs::permissions(dir_, fs::perms::all);
    test::makeUnreadableForCheck(path());
    const std::string failures = test::checkAsPermissionBoundUser([this] {
        std::string failed;
        CdplayerEntry entry;
        entry.firstTrack = 1;
        entry.lastTrack = 1;
        if (ini().store(kDisc, entry)) {
            failed += "a disc was stored; ";
        }
        if (ini().readAutoQueryMarker(kDisc)) {
            failed += "the query marker read as set; ";
        }
        if (ini().markQueried(kDisc)) {
            failed += "the query marker was written; ";
        }
        return failed;
    });
    EXPECT_EQ(failures, "");
    fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contents(), database);
}

TEST_F(CdplayerIniTest, AMarkerThatCannotBeWrittenArmsNothing) {
    const CdplayerIni nowhere((dir_ / "missing" / "cdplayer.ini").string(),
                              &test::RealFileSystem());
    EXPECT_FALSE(nowhere.readAutoQueryMarker(kDisc));
    CdplayerEntry entry;
    entry.firstTrack = 1;
    entry.lastTrack = 1;
    EXPECT_FALSE(nowhere.store(kDisc, entry));
}

TEST_F(CdplayerIniTest, ALongOrderRoundTripsItsWholeEntries) {
    CdplayerEntry entry;
    entry.firstTrack = 1;
    entry.lastTrack = 99;
    for (int t = 99; t >= 1; --t) {
        entry.rows.push_back({t, "T" + std::to_string(t)});
    }
    ASSERT_TRUE(ini().store(kDisc, entry));
    // The 85 entries that fit come back in their places, the other tracks after them.
    std::vector<int> expected;
    for (int t = 99; t >= 15; --t) {
        expected.push_back(t);
    }
    for (int t = 1; t <= 14; ++t) {
        expected.push_back(t);
    }
    EXPECT_EQ(ini().readPlayOrder(kDisc, 1, 99), expected);
}

// The revision kept for a disc reads back as it was stored; a hand-edited value that is
// not a number and a disc id counts as none.
TEST_F(CdplayerIniTest, TheCddbRevisionReadsBackAndAMangledOneCountsAsNone) {
    ASSERT_TRUE(ini().storeCddbRevision(kDisc, {7, 0x23008a05}));
    CddbRevisionPair read;
    ASSERT_TRUE(ini().readCddbRevision(kDisc, read));
    EXPECT_EQ(read.revision, 7);
    EXPECT_EQ(read.discId, 0x23008a05u);
    EXPECT_FALSE(ini().readCddbRevision(kDisc + 1, read));
    const struct {
        const char* value;
        bool kept;
    } cases[] = {{"12 23008A05", true},
                 {"", false},
                 {"7", false},
                 {"x 23008a05", false},
                 {"7 2300", false},
                 {"7 23008a0g", false},
                 {"-1 23008a05", false},
                 {"7  23008a05", false},
                 {"1234567890 23008a05", false}};
    for (const auto& c : cases) {
        write("[ABC123]\ncddbrevision=" + std::string(c.value) + "\n");
        EXPECT_EQ(ini().readCddbRevision(kDisc, read), c.kept) << c.value;
    }
    EXPECT_EQ(read.revision, 12);
}

}  // namespace
}  // namespace ps
