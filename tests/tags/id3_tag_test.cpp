/*
 * Tests the 128-byte ID3v1 tag: its fixed layout, the cutting of UTF-8 fields into ISO-8859-1, the
 * checksum text in the comment, the genre table, the fields loaded from the settings, and the
 * appending of a tag to an output file. TagText turns the tag into a string, so a whole tag or a
 * slice of it compares directly. The WriteId3TagTest fixture writes a wave file, with or without a
 * track tag block after the audio. It then appends the tag to a small output file, so each test
 * sees exactly the bytes that were added and whether they came from the block or from the fields.
 */
#include "tags/id3_tag.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/audio_fixtures.h"
#include "settings/settings.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

using test::Bytes;

std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

// Copies the fixed-size tag array into a string, so a whole tag or a field slice can be compared
// in one expectation.
std::string TagText(const std::array<std::uint8_t, kId3TagSize>& tag) {
    return std::string(tag.begin(), tag.end());
}

// The artist is one character longer than the 30-byte field, and genre 17 shows up as the final
// byte 0x11.
TrackTagFields Fields() {
    TrackTagFields f;
    f.title = "Song";
    f.artist = "An Artist Whose Name Is 31 Long";  // 31 characters
    f.album = "Album";
    f.year = "1999";
    f.comment = "Great song";
    f.genre = 17;
    return f;
}

// Layout: "TAG", then 30 bytes each for title, artist and album, 4 for the year, 30 for the
// comment and one genre byte: 3 + 90 + 4 + 30 + 1 = 128. Shorter texts are padded with zeros, and
// a text that fills its field has no terminator.
TEST(Id3Tag, TheHundredAndTwentyEightBytes) {
    Id3TagSource source;
    const std::string tag = TagText(BuildId3Tag(Fields(), source));
    const std::string expected = std::string("TAG") + "Song" + Zeros(26) +
                                 "An Artist Whose Name Is 31 Lon" +  // cut, no terminator
                                 "Album" + Zeros(25) + "1999" + "Great song" + Zeros(20) +
                                 std::string(1, '\x11');
    EXPECT_EQ(tag, expected);
}

// ID3v1 holds ISO-8859-1: each field gets its first 30 characters, those that ISO-8859-1
// lacks made "?" (in the tag only). Bytes compared.
TEST(Id3Tag, Utf8FieldsBecomeLatin1) {
    struct Case {
        std::string text;
        std::string field;  // up to the first 0
    };
    std::string accents;  // 40 characters, 80 bytes
    for (int i = 0; i < 40; ++i) {
        accents += "\xc3\xa9";
    }
    // Each expected "?" stands for one code point, so two-, three- and four-byte sequences each
    // become a single "?". A character that ISO-8859-1 has becomes its one byte. Forty such
    // characters are cut to 30 bytes, while 28 + 1 fit in 29.
    const Case cases[] = {
        {"Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir", "Bj\xf6rk Gu\xf0mundsd\xf3ttir"},
        {"\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac", "????????"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c", "?????"},
        {"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "?????"},
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 Family", "??? Family"},
        {accents, std::string(30, '\xe9')},
        {std::string(28, 'x') + "\xc3\xa9", std::string(28, 'x') + "\xe9"},
    };
    for (const Case& c : cases) {
        TrackTagFields fields;
        fields.title = c.text;
        fields.artist = c.text;
        const std::string tag = TagText(BuildId3Tag(fields, Id3TagSource{}));
        // Offsets 3 and 33 are the title and artist fields, both built from the same text.
        for (std::size_t at : {std::size_t{3}, std::size_t{33}}) {
            const std::string field = tag.substr(at, 30);
            // Compares only up to the first zero, because a shorter field is padded with zeros.
            EXPECT_EQ(field.substr(0, field.find('\0')), c.field) << c.text;
        }
    }
}

// The genre is the last byte, offset 127.
TEST(Id3Tag, NoGenreIsTheByteFF) {
    TrackTagFields fields;
    fields.genre = kNoGenre;
    EXPECT_EQ(BuildId3Tag(fields, Id3TagSource{})[127], 0xFF);
}

// The comment, the four Id3TagSource flags in the order in which the test sets them, and the whole
// expected comment field.
struct ChecksumCase {
    const char* name;
    std::string comment;
    bool appendChecksum, fromRunningRip, cdRip, noChecksum;
    std::string expected;  // the 30-byte comment field
};

class Id3Comment : public ::testing::TestWithParam<ChecksumCase> {};

// The checksum text ", QX# " plus eight hex digits is 14 characters long, so it is appended only
// when the comment has at most 30 - 14 = 16 characters. It also needs appendChecksum,
// fromRunningRip and cdRip to be set and noChecksum to be clear; otherwise the comment stands
// alone.
TEST_P(Id3Comment, ChecksumTextOnlyForAFreshCdRipWithRoom) {
    const auto& c = GetParam();
    TrackTagFields fields;
    fields.comment = c.comment;
    Id3TagSource source;
    source.appendChecksum = c.appendChecksum;
    source.fromRunningRip = c.fromRunningRip;
    source.cdRip = c.cdRip;
    source.noChecksum = c.noChecksum;
    // Printed zero-padded to eight uppercase digits, "0012ABCD".
    source.checksum = 0x0012ABCD;
    EXPECT_EQ(TagText(BuildId3Tag(fields, source)).substr(97, 30), c.expected);
}

// Each row after Appended switches one condition off; SeventeenIsTooLong shows that the comment is
// kept whole rather than cut to make room.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3Comment,
    ::testing::Values(
        ChecksumCase{"Appended", "Great song", true, true, true, false,
                     "Great song, QX# 0012ABCD" + Zeros(6)},
        ChecksumCase{"SixteenFillsTheField", "0123456789abcdef", true, true, true, false,
                     "0123456789abcdef, QX# 0012ABCD"},
        ChecksumCase{"SeventeenIsTooLong", "0123456789abcdefg", true, true, true, false,
                     "0123456789abcdefg" + Zeros(13)},
        ChecksumCase{"OptionOff", "Great song", false, true, true, false, "Great song" + Zeros(20)},
        ChecksumCase{"DroppedFile", "Great song", true, false, true, false,
                     "Great song" + Zeros(20)},
        ChecksumCase{"LineIn", "Great song", true, true, false, false, "Great song" + Zeros(20)},
        ChecksumCase{"NoChecksum", "Great song", true, true, true, true, "Great song" + Zeros(20)}),
    [](const auto& info) { return info.param.name; });

// The names are distinct, none is longer than 22 characters, and GenreNumber maps each name back
// to its index; 148, 200 and 255 give the empty name.
TEST(GenreTable, NamesAndNumbers) {
    const auto& table = GenreTable();
    ASSERT_EQ(table.size(), 149u);
    EXPECT_EQ(GenreName(0), "Blues");
    EXPECT_EQ(GenreName(13), "Pop");
    EXPECT_EQ(GenreName(79), "Hard Rock");
    EXPECT_EQ(GenreName(80), "Folk");
    EXPECT_EQ(GenreName(133), "Afro-Punk");
    EXPECT_EQ(GenreName(140), "Contemporary Christian");
    EXPECT_EQ(GenreName(147), "Synthpop");
    EXPECT_EQ(GenreName(148), "");
    EXPECT_EQ(GenreName(200), "");
    EXPECT_EQ(GenreName(255), "");
    std::set<std::string_view> distinct(table.begin(), table.end());
    EXPECT_EQ(distinct.size(), table.size());
    for (int i = 0; i < kGenreCount; ++i) {
        EXPECT_LE(table[static_cast<std::size_t>(i)].size(), 22u);
        EXPECT_EQ(GenreNumber(table[static_cast<std::size_t>(i)]), i);
    }
    EXPECT_EQ(GenreNumber("pop"), -1);  // exact comparison
}

// Loading from the settings keeps the year's first four characters and takes the genre number as
// it is.
TEST(Id3Tag, FieldsFromTheSettings) {
    Settings settings;
    settings.ID3Year = "19995";
    settings.ID3Comment = std::string(40, 'c');
    settings.ID3Genre = 140;
    TagFields fields;
    LoadTagFieldsFromSettings(fields, settings);
    EXPECT_EQ(fields.track.year, "1999");
    // The fields keep the whole comment; the ID3v1 tag holds its first 30 characters.
    EXPECT_EQ(fields.track.comment, std::string(40, 'c'));
    const auto tag = BuildId3Tag(fields.track, {});
    EXPECT_EQ(std::string(tag.begin() + 97, tag.begin() + 127), std::string(30, 'c'));
    EXPECT_EQ(fields.track.genre, 140);
}

// A wave file as the grab job leaves it, with or without its track tag block.
class WriteId3TagTest : public ::testing::Test {
  protected:
    // Builds a wave file from the audio fixtures and can append a track tag block to it;
    // blockBody_ keeps the block's 125 bytes from offset 16, which the tests expect to follow
    // "TAG" when the block is used.
    std::string WaveWithBlock(bool withBlock) {
        const std::string path = dir_.file("track.wav");
        Bytes bytes = test::WaveBytes(test::Music(2));
        if (withBlock) {
            TrackTagFields blockFields;
            blockFields.title = "Block Title";
            blockFields.artist = "Block Artist";
            blockFields.genre = 8;
            const std::string block =
                BuildTrackTag(blockFields, 0, "Block Artist - Block Title", {});
            blockBody_ = block.substr(16, 125);
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        test::WriteAll(path, bytes);
        return path;
    }

    // Three marker bytes are written first and the file is then opened for appending, so whatever
    // WriteId3Tag writes is exactly what follows them; the outcome comes back through result.
    Bytes Write(const Id3TagSource& source, Id3WriteResult& result) {
        const std::string mp3 = dir_.file("out.mp3");
        test::WriteAll(mp3, Bytes{'M', 'P', '3'});
        std::FILE* file = std::fopen(mp3.c_str(), "ab");
        result = WriteId3Tag(file, Fields(), source);
        std::fclose(file);
        const Bytes all = test::ReadAll(mp3);
        return Bytes(all.begin() + 3, all.end());  // what was appended
    }

    test::TempDir dir_;
    std::string blockBody_;
};

// A dropped file, one not from a running rip, with a block takes the block's bytes and name, even
// though Fields() holds other texts.
TEST_F(WriteId3TagTest, DroppedWaveTakesTheBlockWhateverTheFields) {
    Id3TagSource source;
    source.useID3Tag = true;
    source.fromRunningRip = false;
    source.inputWavePath = WaveWithBlock(true);
    Id3WriteResult result;
    const Bytes appended = Write(source, result);
    EXPECT_EQ(std::string(appended.begin(), appended.end()), "TAG" + blockBody_);
    EXPECT_TRUE(result.fromTagBlock);
    EXPECT_EQ(result.finalName, "Block Artist - Block Title");
}

// With no block to read, the appended tag equals the one built from Fields().
TEST_F(WriteId3TagTest, WithoutABlockTheFieldsAreUsed) {
    Id3TagSource source;
    source.useID3Tag = true;
    source.fromRunningRip = false;
    source.inputWavePath = WaveWithBlock(false);
    Id3WriteResult result;
    const Bytes appended = Write(source, result);
    EXPECT_EQ(std::string(appended.begin(), appended.end()),
              TagText(BuildId3Tag(Fields(), source)));
    EXPECT_FALSE(result.fromTagBlock);
}

// During a running rip the block is ignored, both for the tag and for the final name.
TEST_F(WriteId3TagTest, AJustRippedFileIgnoresItsBlock) {
    Id3TagSource source;
    source.useID3Tag = true;
    source.fromRunningRip = true;
    source.inputWavePath = WaveWithBlock(true);
    Id3WriteResult result;
    const Bytes appended = Write(source, result);
    EXPECT_EQ(std::string(appended.begin(), appended.end()),
              TagText(BuildId3Tag(Fields(), source)));
    EXPECT_TRUE(result.finalName.empty());
}

// With ID3 tags off nothing is appended and written stays false, yet the final name is still read
// from the block.
TEST_F(WriteId3TagTest, TagsOffAppendsNothingButStillFindsTheFinalName) {
    Id3TagSource source;
    source.useID3Tag = false;
    source.fromRunningRip = false;
    source.inputWavePath = WaveWithBlock(true);
    Id3WriteResult result;
    EXPECT_TRUE(Write(source, result).empty());
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.finalName, "Block Artist - Block Title");
}

}  // namespace
}  // namespace ps
