/*
 * Checks how BuildFileName turns the artist, album, track number, track name and CDDB id into a
 * file name. Under the simple form, four switches and an order string choose the parts, joined by
 * " - ". Under the advanced form, %-codes in a pattern choose them. Both forms turn the nine
 * reserved characters and control characters into '-', may turn spaces into '_', and cut the name
 * to 250 bytes on a character boundary. FileSystemComponent and DirectoryComponent are checked on
 * their own for the same cleaning, for Latin-1 bytes becoming UTF-8 and for the 255-byte component
 * limit.
 */
#include "grab/file_naming.h"
#include "support/case_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace ps {
namespace {

using ps::test::PrintTo;

// Track 3 always renders as the two digits "03", and the id renders as eight uppercase hex digits.
NamingSources BandLiveIntro() {
    NamingSources s;
    s.artist = "Band";
    s.album = "Live";
    s.trackNumber = 3;
    s.trackName = "Intro";
    s.cddbId = 0x00C0FFEE;
    return s;
}

// Each digit of the order string names one part: 1 artist, 2 album, 3 track number, 4 track name.
Settings AllSwitchesOn(const std::string& order = "1234") {
    Settings s;
    s.ArtistAsFileName = s.AlbumAsFileName = s.TrackNumberAsFileName = s.TrackNameAsFileName = true;
    s.TrackNameOrder = order;
    return s;
}

struct NameCase {
    const char* label;
    Settings settings;
    NamingSources sources;
    std::string expected;
};

// Settings are taken by value, so each case changes its own copy and never a shared one.
Settings With(Settings s, void (*change)(Settings&)) {
    change(s);
    return s;
}

NamingSources WithSources(void (*change)(NamingSources&)) {
    NamingSources s = BandLiveIntro();
    change(s);
    return s;
}

Settings Advanced(const std::string& pattern) {
    Settings s;
    s.AdvancedNaming = true;
    s.AdvancedNameString = pattern;
    s.ArtistAsFileName = s.TrackNameAsFileName = false;  // the advanced form ignores them
    return s;
}

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class BuildFileNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(BuildFileNameCases, GivesTheName) {
    EXPECT_EQ(BuildFileName(GetParam().settings, GetParam().sources), GetParam().expected);
}

// Default Settings give "Band - Intro", so only artist and track name are on by default. An empty
// artist or album is dropped with its separator, while an empty track name stays and leaves a
// leading " - ". With no part chosen, the number alone is used. The 250 cut gives "Band - " (7
// bytes) plus 243 x's.
INSTANTIATE_TEST_SUITE_P(
    SimpleForm, BuildFileNameCases,
    ::testing::Values(
        NameCase{"Order1234", AllSwitchesOn("1234"), BandLiveIntro(), "Band - Live - 03 - Intro"},
        NameCase{"Order4321", AllSwitchesOn("4321"), BandLiveIntro(), "Intro - 03 - Live - Band"},
        NameCase{"Defaults", Settings{}, BandLiveIntro(), "Band - Intro"},
        NameCase{"AllSwitchesOffGivesTheNumber",
                 With(AllSwitchesOn(),
                      [](Settings& s) {
                          s.ArtistAsFileName = s.AlbumAsFileName = s.TrackNumberAsFileName =
                              s.TrackNameAsFileName = false;
                      }),
                 BandLiveIntro(), "03"},
        NameCase{"EmptyArtistLeavesNoSeparator", AllSwitchesOn(),
                 WithSources([](NamingSources& s) { s.artist.clear(); }), "Live - 03 - Intro"},
        NameCase{"EmptyAlbumAndArtist", AllSwitchesOn("2143"),
                 WithSources([](NamingSources& s) { s.artist.clear(), s.album.clear(); }),
                 "Intro - 03"},
        NameCase{"EmptyTrackNameStaysAPart", AllSwitchesOn("4123"),
                 WithSources([](NamingSources& s) { s.trackName.clear(); }), " - Band - Live - 03"},
        NameCase{"NumberIsTheRowsTrackNumber", AllSwitchesOn("3412"),
                 WithSources([](NamingSources& s) { s.trackNumber = 12; }),
                 "12 - Intro - Band - Live"},
        NameCase{"ReplaceSpaces",
                 With(Settings{},
                      [](Settings& s) {
                          s.AlbumAsFileName = true;
                          s.TrackNameAsFileName = false;
                          // Spaces become underscores everywhere, separators included, which turns
                          // "Band - Live" into "Band_-_Live".
                          s.ReplaceSpaces = true;
                      }),
                 BandLiveIntro(), "Band_-_Live"},
        NameCase{"SeparatorsInPartsBecomeMinus", Settings{}, WithSources([](NamingSources& s) {
                     s.artist = "AC/DC";
                     s.trackName = "Who?\\Me:\"*<>|";
                 }),
                 "AC-DC - Who--Me------"},
        NameCase{"ControlCharactersBecomeMinus", Settings{}, WithSources([](NamingSources& s) {
                     // CR, LF, tab, 0x01, 0x7f and the C1 byte 0x85 each become one '-'.
                     s.artist = "a\r\nb";
                     s.trackName = std::string("t\x01\x7f\x85\tz");
                 }),
                 "a--b - t----z"},
        NameCase{"CutTo250", Settings{},
                 WithSources([](NamingSources& s) { s.trackName = std::string(300, 'x'); }),
                 "Band - " + std::string(243, 'x')}),
    [](const auto& info) { return std::string(info.param.label); });

// %1 to %4 insert the parts and %5 the CDDB id; "%%" gives a percent sign. A percent before any
// other character is dropped and the character kept, and a trailing percent gives nothing.
// Characters in the pattern itself are cleaned like the parts. When nothing is left at all, the
// result falls back to the track number.
INSTANTIATE_TEST_SUITE_P(
    AdvancedForm, BuildFileNameCases,
    ::testing::Values(
        NameCase{"AllParts", Advanced("%1 (%2) %3. %4"), BandLiveIntro(), "Band (Live) 03. Intro"},
        NameCase{"PatternSlashBecomesMinus", Advanced("%1/%4"), BandLiveIntro(), "Band-Intro"},
        NameCase{"PercentPercent", Advanced("100%% %4"), BandLiveIntro(), "100% Intro"},
        NameCase{"CddbId", Advanced("%5"), BandLiveIntro(), "00C0FFEE"},
        NameCase{"PercentOtherDropsThePercent", Advanced("%x%9"), BandLiveIntro(), "x9"},
        NameCase{"PercentBeforeForbiddenCharacter", Advanced("%:%?"), BandLiveIntro(), "--"},
        NameCase{"TrailingPercentGivesNothing", Advanced("%4%"), BandLiveIntro(), "Intro"},
        NameCase{"EmptyArtistGivesNothing", Advanced("%1%2"),
                 WithSources([](NamingSources& s) { s.artist.clear(); }), "Live"},
        NameCase{"EmptyPatternGivesTheNumber", Advanced(""), BandLiveIntro(), "03"},
        NameCase{"OnlyEmptyPartsGiveTheNumber", Advanced("%1"),
                 WithSources([](NamingSources& s) { s.artist.clear(); }), "03"},
        NameCase{"PatternControlCharacters", Advanced("%4\n%1\t"), BandLiveIntro(), "Intro-Band-"},
        NameCase{"PartsAreCleanedToo", Advanced("%1 %4"),
                 WithSources([](NamingSources& s) { s.trackName = "../x"; }), "Band ..-x"},
        NameCase{"ReplaceSpacesAfterTheNumber",
                 With(Advanced("%1 %3 "), [](Settings& s) { s.ReplaceSpaces = true; }),
                 BandLiveIntro(), "Band_03_"},
        NameCase{"CutTo250", Advanced(std::string(260, 'p') + "%4"), BandLiveIntro(),
                 std::string(250, 'p')}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BuildFileName, EveryOrderCodePlacesThePartsHighestDigitFirst) {
    const std::map<char, std::string> part = {
        {'1', "Band"}, {'2', "Live"}, {'3', "03"}, {'4', "Intro"}};
    std::string order = "1234";
    int seen = 0;
    do {
        std::string expected;
        for (char digit : order) {
            // The parts are expected in the order the digits appear in the string, left to right,
            // joined by " - ".
            expected += (expected.empty() ? "" : " - ") + part.at(digit);
        }
        EXPECT_EQ(BuildFileName(AllSwitchesOn(order), BandLiveIntro()), expected) << order;
        ++seen;
    } while (std::next_permutation(order.begin(), order.end()));
    // next_permutation walks every ordering of the four digits, 4! = 24, starting from the sorted
    // "1234".
    EXPECT_EQ(seen, 24);
}

struct ComponentCase {
    const char* label;
    std::string text;
    std::string file;       // FileSystemComponent
    std::string directory;  // DirectoryComponent
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
    *os << c.label;
}

class Components : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(Components, AreSafeDirectoryEntries) {
    EXPECT_EQ(FileSystemComponent(GetParam().text), GetParam().file);
    EXPECT_EQ(DirectoryComponent(GetParam().text), GetParam().directory);
}

// FileSystemComponent keeps a name made only of dots, while DirectoryComponent turns each such dot
// into '-'; a dot followed by other text is kept by both. Bytes 0x80 to 0x9f become '-' and other
// high single bytes become two-byte UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, Components,
    ::testing::Values(
        ComponentCase{"Plain", "Band", "Band", "Band"}, ComponentCase{"Dot", ".", ".", "-"},
        ComponentCase{"DotDot", "..", "..", "--"}, ComponentCase{"ThreeDots", "...", "...", "---"},
        ComponentCase{"LeadingDot", ".x", ".x", ".x"}, ComponentCase{"Slash", "a/b", "a-b", "a-b"},
        ComponentCase{"Backslash", "..\\..", "..-..", "..-.."},
        ComponentCase{"LineBreaks", "a\r\nb\x7f", "a--b-", "a--b-"},
        ComponentCase{"Latin1BecomesUtf8", "Caf\xe9 \xc4", "Caf\xc3\xa9 \xc3\x84",
                      "Caf\xc3\xa9 \xc3\x84"},
        ComponentCase{"C1ControlsBecomeMinus", "a\x80\x9f\xa0", "a--\xc2\xa0", "a--\xc2\xa0"},
        // UTF-8 names stay as they are, but for the nine characters and control characters.
        ComponentCase{"Utf8Accents", "Zwei \xc3\x9c", "Zwei \xc3\x9c", "Zwei \xc3\x9c"},
        ComponentCase{"Greek", "\xce\x95\xce\xbb\xce\xbb\xce\xac",
                      "\xce\x95\xce\xbb\xce\xbb\xce\xac", "\xce\x95\xce\xbb\xce\xbb\xce\xac"},
        ComponentCase{"JapaneseWithAColon", "\xe6\x97\xa5:\xe6\x9c\xac",
                      "\xe6\x97\xa5-\xe6\x9c\xac", "\xe6\x97\xa5-\xe6\x9c\xac"},
        ComponentCase{"Arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
                      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
                      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"},
        ComponentCase{"EmojiWithZeroWidthJoiner", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7?",
                      "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7-",
                      "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7-"},
        ComponentCase{"Utf8C1Control",
                      "a\xc2\x85"
                      "b",
                      "a-b", "a-b"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FileSystemComponent, CutsOnACharacterBoundary) {
    const std::string latin1(200, '\xe9');  // 400 bytes in UTF-8
    const std::string cut = FileSystemComponent(latin1);
    // Each 0xe9 byte becomes two bytes. 127 whole characters give 254 bytes, and a 128th would
    // pass the 255-byte limit, so the cut ends on a whole character.
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut.substr(252), "\xc3\xa9");
    // With a limit of 4, "a" plus one two-byte character makes 3 bytes, and a second character
    // would make 5.
    EXPECT_EQ(FileSystemComponent("a" + latin1, 4), "a\xc3\xa9");
    EXPECT_EQ(FileSystemComponent(std::string(300, 'x')).size(), 255u);
    std::string japanese;
    for (int i = 0; i < 100; ++i) {
        japanese += "\xe6\x97\xa5";  // 300 bytes
    }
    // 255 is exactly 85 three-byte characters, so nothing needs to be dropped.
    EXPECT_EQ(FileSystemComponent(japanese), japanese.substr(0, 255));
    // 251 would split the 84th character, so the cut falls back to 83 characters, 249 bytes.
    EXPECT_EQ(FileSystemComponent(japanese, 251), japanese.substr(0, 249));
    // The single leading byte shifts the boundary: 1 + 249 = 250 bytes, and one more character
    // would make 253.
    EXPECT_EQ(FileSystemComponent("x" + japanese, 251), "x" + japanese.substr(0, 249));
}

// The name buffer is cut between two characters as well.
TEST(BuildFileName, ALongUtf8NameIsCutBetweenTwoCharacters) {
    Settings settings;
    settings.AdvancedNaming = true;
    settings.AdvancedNameString = "%1 - %4";
    NamingSources sources;
    sources.artist = "\xce\x91";  // 2 bytes
    for (int i = 0; i < 100; ++i) {
        sources.trackName += "\xe6\x97\xa5";
    }
    const std::string name = BuildFileName(settings, sources);
    // 2 + 3 + 81 characters of 3 bytes: 248 bytes; an 82nd would pass the 250.
    EXPECT_EQ(name, "\xce\x91 - " + sources.trackName.substr(0, 243));
}

}  // namespace
}  // namespace ps
