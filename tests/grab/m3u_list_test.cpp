/*
 * Tests the two playlist writers on a three-track disc listed in the order 2, 1, 3. WriteM3uList
 * stores an album list of bare file names, and WriteTempPlaylist stores temp.m3u with full paths.
 * Both write one CRLF-ended line per selected row, in list order.
 */
#include "grab/m3u_list.h"

#include "grab/output_test_fixture.h"

namespace ps::test {
namespace {

class M3uList : public OutputStore {
  protected:
    void SetUp() override {
        OutputStore::SetUp();
        disc_.artist = "Band";
        disc_.album = "Live";
        disc_.firstTrack = 1;
        disc_.lastTrack = 3;
        disc_.listReady = true;
        for (int t = 1; t <= 3; ++t) {
            disc_.tracks[static_cast<std::size_t>(t)].name = "Song " + std::to_string(t);
            disc_.tracks[static_cast<std::size_t>(t)].selected = true;
        }
        // Rows give list order, so track 2 comes before track 1, and track 3 is left out once it
        // is unselected.
        disc_.rows = {2, 1, 3};
        disc_.tracks[3].selected = false;
        // Track 1's compressed file was stored as "-2" beside two older ones.
        disc_.tracks[1].results.compressedStoreCode = 2;
        settings_.ArtistAsDirectory = true;
        settings_.AlbumAsDirectory = true;
        settings_.UseL3enc = true;
    }
    DiscRecord disc_;
};

TEST_F(M3uList, ListsTheSelectedRowsInListOrderBesideTheCompressedFiles) {
    const std::string path = WriteM3uList(files_, settings_, disc_, 0);
    EXPECT_EQ(Relative(path), "Band/Live/Live.m3u");
    EXPECT_EQ(Read(path), "Band - Song 2.mp3\r\nBand - Song 1-2.mp3\r\n");
}

TEST_F(M3uList, NameAndPlaceFollowTheDiscAndTheSwitches) {
    struct Case {
        const char* artist;
        const char* album;
        bool subDirsOnlyForMp3;
        bool useL3enc;
        const char* expected;
    };
    // With no album the artist names the list, and with neither it is default.m3u in the
    // destination; "/" and ":" become "-" in the directories and in the list's name.
    for (const Case& c :
         {Case{"Band", "", false, true, "Band/Band.m3u"}, Case{"", "", false, true, "default.m3u"},
          // The waves lie in the destination when only compressed files
          // get sub-directories and nothing is encoded.
          Case{"Band", "Live", true, false, "Live.m3u"},
          Case{"Band", "Live", true, true, "Band/Live/Live.m3u"},
          Case{"AC/DC", "Live: 1", false, true, "AC-DC/Live- 1/Live- 1.m3u"}}) {
        disc_.artist = c.artist;
        disc_.album = c.album;
        settings_.SubDirsOnlyForMP3 = c.subDirsOnlyForMp3;
        settings_.UseL3enc = c.useL3enc;
        EXPECT_EQ(Relative(WriteM3uList(files_, settings_, disc_, 0)), c.expected)
            << c.artist << "/" << c.album;
    }
}

TEST_F(M3uList, WritesNothingWithoutASelectedRowOrAReadyList) {
    disc_.tracks[1].selected = disc_.tracks[2].selected = false;
    // An empty string means nothing was written, and the destination stays empty in both cases.
    EXPECT_EQ(WriteM3uList(files_, settings_, disc_, 0), "");
    disc_.tracks[1].selected = true;
    disc_.listReady = false;
    EXPECT_EQ(WriteM3uList(files_, settings_, disc_, 0), "");
    EXPECT_TRUE(fs::is_empty(Dest()));
}

TEST_F(M3uList, ThePlayersListNamesTheFilesTheJobStoredWithTheirPaths) {
    // Waves take the wave store code and compressed files the compressed one: track 2 gets "-3"
    // only as a wave, track 1 "-2" only as an mp3.
    disc_.tracks[2].results.waveStoreCode = 3;
    struct Case {
        bool useL3enc;
        bool directEncode;
        bool subDirsOnlyForMp3;
        const char* expected;  // the lines, "<d>" for the destination directory
    };
    for (const Case& c : {
             Case{true, false, false,
                  "<d>Band/Live/Band - Song 2.mp3|<d>Band/Live/Band - Song 1-2.mp3|"},
             // The waves, with their own store codes, beside or without the sub-directories.
             Case{false, false, false,
                  "<d>Band/Live/Band - Song 2-3.wav|<d>Band/Live/Band - Song 1.wav|"},
             Case{false, false, true, "<d>Band - Song 2-3.wav|<d>Band - Song 1.wav|"},
         }) {
        settings_.UseL3enc = c.useL3enc;
        settings_.SubDirsOnlyForMP3 = c.subDirsOnlyForMp3;
        const std::string path = WriteTempPlaylist(files_, settings_, disc_, 0, c.directEncode);
        EXPECT_EQ(Relative(path), "temp.m3u");
        std::string lines = Read(path);
        std::string expected = c.expected;
        // Appending an empty path gives the destination with a trailing separator, which begins
        // every expected line.
        const std::string destination = (Dest() / "").string();
        for (std::size_t at; (at = expected.find("<d>")) != std::string::npos;) {
            expected.replace(at, 3, destination);
        }
        // Each "|" marks a line end, written as CRLF.
        for (std::size_t at; (at = expected.find('|')) != std::string::npos;) {
            expected.replace(at, 1, "\r\n");
        }
        EXPECT_EQ(lines, expected) << c.useL3enc << c.directEncode << c.subDirsOnlyForMp3;
    }
}

}  // namespace
}  // namespace ps::test
