/*
 * Checks how a CDDB submission is written: appendSubmissionValue splits a key's value into lines
 * of at most 79 bytes without cutting an escape or a UTF-8 character, cddbSubmissionText lays out
 * the whole entry, and cddbSubmissionHeads gives the six request headers sized by that text's
 * length. The protocol level picks UTF-8 or ISO-8859-1, and an entry too long or not representable
 * at its level gives no text. The file also checks per-disc revision numbering with
 * takeSubmissionRevision, validCddbEmail, and that swapCddbData exchanges retrieved and shown
 * names so that a second swap undoes the first.
 */
#include "cddb/cddb_submission.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ps {
namespace {

// Splits on newlines; the newline that ends the text gives no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(CddbSubmission, ValuesAreSplitIntoLinesOf79WithoutBreakingAnEscape) {
    std::string text;
    appendSubmissionValue(text, "DTITLE", std::string(120, 'a'));
    std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u);
    // Each line is the key, "=" and the value, 79 bytes in all: 7 + 72 here, and the other 48 of
    // the 120 on the second line.
    EXPECT_EQ(lines[0], "DTITLE=" + std::string(72, 'a'));
    EXPECT_EQ(lines[1], "DTITLE=" + std::string(48, 'a'));

    text.clear();
    // CR LF becomes the two-character escape \n.
    appendSubmissionValue(text, "EXTD", "first line\r\nsecond\\line");
    EXPECT_EQ(text, "EXTD=first line\\nsecond\\line\n");

    text.clear();
    // 5 + 74 fills the 79 bytes, so the \n escape for the newline goes whole to the next line
    // rather than being split between its two characters.
    appendSubmissionValue(text, "EXTD", std::string(74, 'x') + "\nnext");
    lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "EXTD=" + std::string(74, 'x'));
    EXPECT_EQ(lines[1], "EXTD=\\nnext");

    text.clear();
    // An empty value still writes its key line.
    appendSubmissionValue(text, "EXTT0", "");
    EXPECT_EQ(text, "EXTT0=\n");
}

TEST(CddbSubmission, TheEntryHasItsLinesInOrderAndTheRequestItsHeads) {
    CddbSubmission s;
    // Disc id, 2 tracks, their start offsets 150 and 18150, and a length of 442 seconds.
    s.disc = {0x0a01b802, 2, {150, 18150}, 442};
    s.revision = 4;
    s.artist = "Artist";
    s.album = "Album";
    s.category = "rock";
    s.email = "me@example.org";
    s.titles = {"One", "Two"};
    s.extendedTracks = {"", "note"};
    const std::string text = cddbSubmissionText(s).value();
    const std::vector<std::string> lines = linesOf(text);
    // The body after the header comments: DISCID, DTITLE with artist and album joined by " / ",
    // one TTITLE and one EXTT per track, and empty EXTD and PLAYORDER lines.
    const std::vector<std::string> expectedTail = {
        "#",           "DISCID=0a01b802", "DTITLE=Artist / Album",
        "TTITLE0=One", "TTITLE1=Two",     "EXTD=",
        "EXTT0=",      "EXTT1=note",      "PLAYORDER="};
    ASSERT_GT(lines.size(), expectedTail.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - static_cast<long>(expectedTail.size()), lines.end()),
        expectedTail);
    // The header comments sit at fixed lines: the xmcd marker, one line per track offset, the disc
    // length, the revision set above and the program line.
    EXPECT_EQ(lines[0], "# xmcd");
    EXPECT_EQ(lines[4], "#\t150");
    EXPECT_EQ(lines[5], "#\t18150");
    EXPECT_EQ(lines[7], "# Disc length: 442 seconds");
    EXPECT_EQ(lines[9], "# Revision: 4");
    EXPECT_EQ(lines[11], "# Submitted via: platterscoop 1.61");
    // Content-Length is the byte count of the text just made.
    EXPECT_EQ(cddbSubmissionHeads(s, text.size()),
              (std::array<std::string, 6>{"Category: rock", "Discid: 0a01b802",
                                          "User-Email: me@example.org", "Submit-Mode: submit",
                                          "Charset: UTF-8",
                                          "Content-Length: " + std::to_string(text.size())}));
    // An extended text this long makes the entry too large, so no text is given.
    s.extendedDisc = std::string(60'000, 'x');
    EXPECT_FALSE(cddbSubmissionText(s).has_value());
}

// Level 6 sends the names as they are, in UTF-8; below it an entry that ISO-8859-1
// cannot hold is refused rather than sent with characters lost.
TEST(CddbSubmission, TheProtocolLevelDecidesTheCharacterSet) {
    CddbSubmission s;
    s.disc = {0x0a01b802, 2, {150, 18150}, 442};
    s.category = "misc";
    s.email = "me@example.org";
    s.artist = "Bj\xc3\xb6rk";
    s.album = "Caf\xc3\xa9";
    s.titles = {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "Second: Wind/Rain"};
    // The default level sends the UTF-8 bytes unchanged.
    const std::string utf8 = cddbSubmissionText(s).value();
    EXPECT_NE(utf8.find("DTITLE=Bj\xc3\xb6rk / Caf\xc3\xa9\nTTITLE0=\xe6\x97\xa5\xe6\x9c\xac"
                        "\xe8\xaa\x9e\nTTITLE1=Second: Wind/Rain\n"),
              std::string::npos)
        << utf8;

    // At level 5 the Japanese title has no ISO-8859-1 form, so the whole entry is refused.
    s.protocolLevel = 5;
    EXPECT_FALSE(cddbSubmissionFitsLevel(s));
    EXPECT_FALSE(cddbSubmissionText(s).has_value());
    // Ü exists in ISO-8859-1, so the entry now fits and each such character is written as one
    // byte.
    s.titles[0] = "Zwei \xc3\x9c";
    ASSERT_TRUE(cddbSubmissionFitsLevel(s));
    const std::string latin1 = cddbSubmissionText(s).value();
    EXPECT_NE(latin1.find("DTITLE=Bj\xf6rk / Caf\xe9\nTTITLE0=Zwei \xdc\n"), std::string::npos)
        << latin1;
    // Head 4 is the Charset, which follows the level.
    EXPECT_EQ(cddbSubmissionHeads(s, latin1.size())[4], "Charset: ISO-8859-1");
}

TEST(CddbSubmission, ALongValueIsNeverSplitInsideACharacter) {
    std::string text;
    // 5 + 73 bytes, then a 3-byte character that would end beyond the 79 of a line.
    appendSubmissionValue(text, "EXTD", std::string(73, 'x') + "\xe6\x97\xa5" + "y");
    // The character goes whole to the second line, where 5 + 3 + 1 bytes fit.
    EXPECT_EQ(text, "EXTD=" + std::string(73, 'x') + "\nEXTD=\xe6\x97\xa5y\n");
}

TEST(CddbSubmission, RevisionsCountOnPerDiscAndAFailedSubmissionGivesItsNumberBack) {
    CddbRevisionPair pair;
    // A default pair gives revision 0.
    EXPECT_EQ(takeSubmissionRevision(pair, 0x1234).revision, 0);
    pair = {3, 0x1234};
    // The same disc counts on from the stored 3, and previous holds that 3, so a failed submission
    // can put it back.
    SubmissionRevision taken = takeSubmissionRevision(pair, 0x1234);
    EXPECT_EQ(taken.revision, 4);
    pair.revision = taken.previous;  // the submission failed
    EXPECT_EQ(takeSubmissionRevision(pair, 0x1234).revision, 4);
    // Another disc id starts again at 0, whatever revision the pair holds.
    EXPECT_EQ(takeSubmissionRevision(pair, 0x9999).revision, 0);
    // A space, no "@", or a second "@" makes an address invalid; "a@b" shows that no dot is
    // needed.
    for (const char* bad : {"a b@c", "abc", "a@b@c"}) {
        EXPECT_FALSE(validCddbEmail(bad)) << bad;
    }
    EXPECT_TRUE(validCddbEmail("a@b"));
}

TEST(CddbUndo, ApplyingSwapsNamesAndASecondSwapRestoresThem) {
    CddbRetrieved store;
    store.artist = "AC/DC";
    store.album = "Album";
    store.titles[0] = "Intro: part/one";
    store.titles[1] = "Second";
    // The third member lists the tracks in the order shown, 2 then 1, and the names follow that
    // order.
    CddbShownNames shown{"Old artist", "Old album", {2, 1}, {"old two", "old one"}};

    // The first swap puts the store's names on screen; charactersReplaced is true because "AC/DC"
    // and "Intro: part/one" hold file-name characters.
    const CddbSwapResult applied = swapCddbData(store, shown, 2);
    EXPECT_TRUE(applied.charactersReplaced);
    // gridTitles are in track order, while names follow the shown order.
    EXPECT_EQ(applied.gridTitles, (std::vector<std::string>{"Intro: part/one", "Second"}));
    // The names are shown as the server wrote them; only file names get "-" for the nine
    // characters, which charactersReplaced tells.
    EXPECT_EQ(shown.names, (std::vector<std::string>{"Second", "Intro: part/one"}));
    EXPECT_EQ(shown.artist, "AC/DC");
    EXPECT_EQ(shown.album, "Album");

    const CddbSwapResult undone = swapCddbData(store, shown, 2);
    // The old names hold none of the nine characters.
    EXPECT_FALSE(undone.charactersReplaced);
    EXPECT_EQ(shown.names, (std::vector<std::string>{"old two", "old one"}));
    EXPECT_EQ(shown.artist, "Old artist");
    EXPECT_EQ(shown.album, "Old album");

    // A third swap brings the retrieved names back, since each swap only exchanges the two sets.
    swapCddbData(store, shown, 2);
    EXPECT_EQ(shown.names, (std::vector<std::string>{"Second", "Intro: part/one"}));
}

}  // namespace
}  // namespace ps
