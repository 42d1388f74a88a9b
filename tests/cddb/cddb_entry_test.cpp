/*
 * Feeds CDDB entry lines one at a time to CddbEntryReader and checks the CddbEntry it builds:
 * DTITLE split into artist and album, TTITLE, EXTD and EXTT continuation and escapes, byte limits
 * that stop between UTF-8 characters, and the revision taken from a comment line. Each reader is
 * started with a track count, category and disc id before any line, and line returns true only for
 * the terminating ".". The file also checks that keptCddbEntryText and keptCddbEntryFromText
 * round-trip an entry for one disc id only, and that cddbTextToUtf8 turns server bytes into UTF-8.
 */
#include "cddb/cddb_entry.h"
#include "cddb/kept_cddb_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ps {
namespace {

// One DTITLE case: the value lines in order, and the artist and album expected once they are
// joined and split.
struct DtitleCase {
    std::vector<std::string> lines;
    std::string artist;
    std::string album;
};

TEST(CddbEntry, DtitleLinesGiveArtistAndAlbum) {
    // Repeated DTITLE lines are joined before the split, so a break may fall inside either name;
    // the split is at the first slash, and a slash with nothing after it gives the artist as the
    // album too.
    const DtitleCase cases[] = {
        {{"DTITLE=Artist / Album"}, "Artist", "Album"},
        {{"DTITLE=Only an artist"}, "Only an artist", ""},
        {{"DTITLE=Artist /"}, "Artist", "Artist"},
        {{"DTITLE=Artist / Alb", "DTITLE=um continued"}, "Artist", "Album continued"},
        {{"DTITLE=Long art", "DTITLE=ist / Album"}, "Long artist", "Album"},
        {{"DTITLE=A/B/C"}, "A", "B/C"},
        {{"DTITLE=" + std::string(150, 'a') + " / Album"},
         std::string(100, 'a'),
         std::string(100, 'a')},
        {{"DTITLE=Artist / " + std::string(100'000, 'b')}, "Artist", std::string(255, 'b')},
    };
    for (const DtitleCase& c : cases) {
        // The first 40 characters name the case in a failure report, so the long cases do not
        // flood the output.
        SCOPED_TRACE(c.lines.front().substr(0, 40));
        CddbEntryReader reader;
        // A count of 2 tracks, then the category and the disc id; none of these lines is the
        // terminator, so each one returns false.
        reader.start(2, "rock", "0a01b802");
        for (const std::string& line : c.lines) {
            EXPECT_FALSE(reader.line(line));
        }
        EXPECT_EQ(reader.entry().artist, c.artist);
        EXPECT_EQ(reader.entry().album, c.album);
    }
}

TEST(CddbEntry, TitlesExtendedDataAndRevisionFollowTheirLimits) {
    CddbEntryReader reader;
    reader.start(2, "rock", "0a01b802");
    const std::vector<std::string> lines = {
        "210 rock 0a01b802 CD database entry follows (until terminating `.')",
        "# xmcd",
        "# Revision: 3",
        "TTITLE0=First ",
        "TTITLE0=half",
        "TTITLE1=" + std::string(150, 't'),
        "TTITLE100=ignored",
        "TTITLE99999999999=ignored",
        "TTITLE=ignored",
        "EXTD=one\\ntwo \\\\ \\x",
        "EXTD=" + std::string(200, 'e'),
        "EXTT1=tab\\there",
        "EXTT2=beyond the disc",
        "PLAYORDER=",
    };
    for (const std::string& line : lines) {
        EXPECT_FALSE(reader.line(line)) << line;
    }
    // Expected true before the terminator, once TTITLE1, the title of the last of the 2 tracks,
    // has been read.
    EXPECT_TRUE(reader.lastTitleSeen());
    EXPECT_TRUE(reader.line("."));
    const CddbEntry& entry = reader.entry();
    // Taken from the "# Revision: 3" comment line.
    EXPECT_EQ(entry.revision, 3);
    EXPECT_EQ(entry.titles[0], "First half");
    EXPECT_EQ(entry.titles[1], std::string(99, 't'));
    EXPECT_EQ(entry.extendedDisc, "one\ntwo \\ x" + std::string(95, 'e'));
    EXPECT_EQ(entry.extendedTracks[1], "tab\there");
    EXPECT_TRUE(entry.extendedTracks[2].empty());
}

// The limits count bytes of UTF-8 and never end inside a character.
TEST(CddbEntry, LimitsCutBetweenTwoCharacters) {
    CddbEntryReader reader;
    reader.start(1, "misc", "0a01b802");
    const std::string japanese = "\xe6\x97\xa5";
    std::string title;
    for (int i = 0; i < 40; ++i) {
        title += japanese;  // 120 bytes
    }
    reader.line("TTITLE0=x" + title);
    reader.line("EXTD=" + std::string(94, 'e') + japanese + japanese);
    reader.line("DTITLE=xy" + title + " / Album");
    // The title limit is 99 bytes: "x" plus 32 characters of 3 bytes is 97, and a 33rd would end
    // at 100, so the cut falls before it.
    EXPECT_EQ(reader.entry().titles[0], "x" + title.substr(0, 96));  // 97 of the 99 bytes
    // The first of the two 3-byte characters would cross the EXTD limit, so neither is kept.
    EXPECT_EQ(reader.entry().extendedDisc, std::string(94, 'e'));
    // The artist limit is 100 bytes: "xy" plus 96 bytes is 98, and the next character would end at
    // 101.
    EXPECT_EQ(reader.entry().artist, "xy" + title.substr(0, 96));  // 98 of the 100
}

// An entry kept for a later run reads back as it was read, and only for the disc it was
// read for: an inexact match's entry carries another id in its own lines.
TEST(CddbEntry, AKeptEntryReadsBackOnlyForItsDisc) {
    CddbEntryReader reader;
    // Read for disc 0a01b803 but kept below under 0x0a01b802, as for an inexact match.
    reader.start(2, "jazz", "0a01b803");
    for (const char* line : {"210 jazz 0a01b803 A / B", "DISCID=0a01b803", "DTITLE=A / B",
                             "TTITLE0=One", "EXTD=Live.\\nSide A", "EXTT1=Guest", "."}) {
        reader.line(line);
    }
    const std::string kept = keptCddbEntryText(0x0a01b802, reader.entry());
    const std::optional<CddbEntry> back = keptCddbEntryFromText(kept, 0x0a01b802, 2);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->category, "jazz");
    EXPECT_EQ(back->extendedDisc, "Live.\nSide A");
    EXPECT_EQ(back->extendedTracks[1], "Guest");
    EXPECT_EQ(back->titles[0], "One");
    // The kept copy's text equals the text the reader gathered.
    EXPECT_EQ(back->text, reader.entry().text);

    // Each must be refused: another disc, a copy missing its last two characters, one without its
    // first line, and a hand-made one lacking the server's 210 line.
    const struct {
        std::string text;
        std::uint32_t discId;
    } refused[] = {
        {kept, 0x0a01b803},                                // kept for another disc
        {kept.substr(0, kept.size() - 2), 0x0a01b802},     // cut before its end
        {kept.substr(kept.find('\n') + 1), 0x0a01b802},    // without the disc's line
        {"disc 0a01b802\nDTITLE=A / B\n.\n", 0x0a01b802},  // without the server's line
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(keptCddbEntryFromText(c.text, c.discId, 2).has_value()) << c.text;
    }
    // start begins a new entry on the same reader; 5000 EXTD lines of 70 characters add up to
    // 350,000 bytes.
    reader.start(2, "jazz", "0a01b803");
    for (int i = 0; i < 5000; ++i) {
        reader.line("EXTD=" + std::string(70, 'x'));
    }
    EXPECT_TRUE(reader.entry().text.empty());  // too long to keep
}

TEST(CddbEntry, ServerTextReachesTheWindowAsUtf8WithoutControlCharacters) {
    // 0xE9 is not valid UTF-8 here, so it is read as ISO-8859-1 and becomes é; the NUL and the
    // 0x85 control character each become a space. The length 7 keeps the embedded NUL in the
    // string.
    EXPECT_EQ(cddbTextToUtf8(std::string("Caf\xe9\0x\x85", 7)), "Caf\xc3\xa9 x ");
}

}  // namespace
}  // namespace ps
