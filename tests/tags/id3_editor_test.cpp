/*
 * Tests the genre list that the ID3 editor offers, and the editor's open and accept steps.
 * OpenId3Editor turns the tag fields, settings and WMA attributes into the values it shows, and it
 * corrects a genre number that has no name in both the fields and the settings. AcceptId3Editor
 * writes the edited values back. It cuts texts to their limits and maps the genre name, compared
 * exactly, to its number in both the fields and the settings.
 */
#include "tags/id3_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "settings/settings.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

// Lower-cases byte by byte, which is enough to check an order that ignores case; passing through
// unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// 149 names, with the empty one first, so the list starts with "no genre" before "A Cappella".
// Every neighbouring pair must be in order when compared in lower case.
TEST(Id3Editor, GenreListIsSortedWithoutRegardToCase) {
    const auto& names = SortedGenreNames();
    ASSERT_EQ(names.size(), 149u);
    EXPECT_EQ(names.front(), "");
    EXPECT_EQ(names[1], "A Cappella");
    EXPECT_EQ(names.back(), "Vocal");
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LE(Lower(names[i - 1]), Lower(names[i])) << names[i - 1] << " / " << names[i];
    }
    // "JPop" between "Jazz+Funk" and "Jungle", not among the capitals first.
    const auto at = [&](const char* name) { return SortedGenreIndex(name); };
    EXPECT_LT(at("Jazz+Funk"), at("JPop"));
    EXPECT_LT(at("JPop"), at("Jungle"));
}

// The genre number stored in the settings, the name the editor should show, and the number that
// the fields and the settings hold afterwards.
struct OpeningCase {
    int genre;
    std::string shown;
    int genreAfter;
};

// Test output names a case by its genre number alone.
void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << "genre " << c.genre;
}

class Id3EditorOpening : public ::testing::TestWithParam<OpeningCase> {};

// The settings' genre goes through LoadTagFieldsFromSettings before the editor opens, and the name
// it shows must be one of the sorted list's.
TEST_P(Id3EditorOpening, SelectsTheGenresName) {
    const auto& c = GetParam();
    Settings settings;
    settings.ID3Genre = c.genre;
    TagFields fields;
    LoadTagFieldsFromSettings(fields, settings);
    const Id3EditorValues values = OpenId3Editor(fields, settings, {});
    EXPECT_EQ(values.genre, c.shown);
    EXPECT_GE(SortedGenreIndex(values.genre), 0);
    EXPECT_EQ(fields.track.genre, c.genreAfter);
    EXPECT_EQ(settings.ID3Genre, c.genreAfter);
}

// 149 and 200 have no name, so they show Pop and store 13 in its place; 255 shows the empty name
// and stays; 0 and 140 show their own names.
INSTANTIATE_TEST_SUITE_P(Cases, Id3EditorOpening,
                         ::testing::Values(OpeningCase{140, "Contemporary Christian", 140},
                                           OpeningCase{200, "Pop", 13}, OpeningCase{149, "Pop", 13},
                                           OpeningCase{255, "", 255}, OpeningCase{0, "Blues", 0}),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) {
                             return "Genre" + std::to_string(info.param.genre);
                         });

// The shown title comes from editorTitle, not from the track title; the other texts, the checksum
// option and the WMA attributes pass through as they are.
TEST(Id3Editor, OpeningLoadsTheFields) {
    Settings settings;
    settings.ID3AppendChecksum = true;
    TagFields fields;
    fields.editorTitle = "Editor Title";
    fields.track.title = "Track Title";
    fields.track.artist = "Artist";
    fields.track.album = "Album";
    fields.track.year = "2001";
    fields.track.comment = "Comment";
    WmaAttributes wma;
    wma.description = "About it";
    const Id3EditorValues values = OpenId3Editor(fields, settings, wma);
    EXPECT_EQ(values.title, "Editor Title");
    EXPECT_EQ(values.artist, "Artist");
    EXPECT_EQ(values.album, "Album");
    EXPECT_EQ(values.year, "2001");
    EXPECT_EQ(values.comment, "Comment");
    EXPECT_TRUE(values.appendChecksum);
    EXPECT_EQ(values.wma.description, "About it");
}

TEST(Id3Editor, OkStoresTheCutValues) {
    Settings settings;
    TagFields fields;
    fields.track.title = "Track Title";
    fields.track.genre = 17;
    WmaAttributes wma;
    Id3EditorValues values;
    values.title = std::string(255, 't');
    values.artist = "Μίκης " + std::string(246, 'a');  // cut between two characters
    values.album = "Album";
    values.year = "19999";
    values.comment = "Comment";
    values.appendChecksum = true;
    values.genre = "Contemporary Christian";
    values.wma.copyright = std::string(250, 'c');
    AcceptId3Editor(values, fields, settings, wma);
    EXPECT_EQ(fields.editorTitle, std::string(250, 't'));
    EXPECT_EQ(fields.track.title, "Track Title");  // the grab job's title is not the editor's
    EXPECT_EQ(fields.track.artist, "Μίκης " + std::string(244, 'a'));
    EXPECT_EQ(fields.track.album, "Album");
    EXPECT_EQ(fields.track.year, "1999");
    EXPECT_EQ(settings.ID3Year, "1999");
    EXPECT_EQ(settings.ID3Comment, "Comment");
    EXPECT_TRUE(settings.ID3AppendChecksum);
    EXPECT_EQ(fields.track.genre, 140);
    EXPECT_EQ(settings.ID3Genre, 140);
    EXPECT_EQ(wma.copyright, std::string(200, 'c'));
}

// An empty genre name means no genre: the fields get kNoGenre, the settings 255, and the built
// tag's genre byte is 0xFF.
TEST(Id3Editor, OkWithTheEmptyGenreStoresNoGenre) {
    Settings settings;
    TagFields fields;
    fields.track.genre = 17;
    WmaAttributes wma;
    Id3EditorValues values;
    AcceptId3Editor(values, fields, settings, wma);
    EXPECT_EQ(fields.track.genre, kNoGenre);
    EXPECT_EQ(settings.ID3Genre, 255);
    EXPECT_EQ(BuildId3Tag(fields.track, {})[127], 0xFF);
}

// A genre text with no exact match leaves the earlier number in both places rather than clearing
// it.
TEST(Id3Editor, OkWithAnUnknownGenreTextKeepsTheGenre) {
    Settings settings;
    settings.ID3Genre = 17;
    TagFields fields;
    fields.track.genre = 17;
    WmaAttributes wma;
    Id3EditorValues values;
    values.genre = "pop";  // exact comparison: not "Pop"
    AcceptId3Editor(values, fields, settings, wma);
    EXPECT_EQ(fields.track.genre, 17);
    EXPECT_EQ(settings.ID3Genre, 17);
}

}  // namespace
}  // namespace ps
