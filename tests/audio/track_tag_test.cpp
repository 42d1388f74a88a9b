/*
 * Tests the tag block that is built from track fields and appended to a recorded wave file. The
 * block holds a marker, fixed-width ID3v1-like fields and a final name. ReadTrackTag and
 * ParseTrackTag find the block again, hand back the final name and write a 128-byte ID3v1 copy.
 * The tests also cover MoveToFinalName, which turns that final name into directories and a
 * numbered file name under a destination, and the extension chosen for each output kind.
 */
#include "audio/track_tag.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio_fixtures.h"
#include "platform/linux/file_system_linux.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

using test::Bytes;

// The title is over 30 bytes and the year 5, so both show the cutting. Genre 17 lands in the
// single genre byte.
TrackTagFields Fields() {
    TrackTagFields f;
    f.title = "A Title That Is Longer Than Thirty Characters";
    f.artist = "Artist";
    f.album = "Album";
    f.year = "19991";
    f.comment = "";
    f.genre = 17;
    return f;
}

TEST(TrackTag, LayoutOfTheBlock) {
    TrackTagOptions options;
    const std::string block = BuildTrackTag(Fields(), 0, "07 Song", options);
    // The block is 152 fixed bytes, then the final name and its terminating 0. The offsets are:
    // marker 0, title 16, artist 46, album 76, year 106, comment 110, genre 140, 'FinalName: '
    // 141, and name 152.
    ASSERT_EQ(block.size(), 152u + 7 + 1);
    EXPECT_EQ(block.substr(0, 16), std::string("PlatterscoopTAG\0", 16));
    EXPECT_EQ(block.substr(16, 30), "A Title That Is Longer Than Th");  // no terminator
    EXPECT_EQ(block.substr(46, 30), std::string("Artist") + std::string(24, '\0'));
    EXPECT_EQ(block.substr(106, 4), "1999");
    EXPECT_EQ(block[140], 17);
    EXPECT_EQ(block.substr(141, 11), "FinalName: ");
    EXPECT_EQ(block.substr(152), std::string("07 Song\0", 8));
}

// The three flags are copied into TrackTagOptions. expected is the whole 30-byte comment field, 0
// padding included.
struct CommentCase {
    const char* name;
    std::string comment;
    bool appendChecksum, cdRip, noChecksum;
    std::string expected;  // the 30-byte field
};

class TrackTagComment : public ::testing::TestWithParam<CommentCase> {};

TEST_P(TrackTagComment, ChecksumTextOnlyWhereItFits) {
    const auto& c = GetParam();
    TrackTagFields fields = Fields();
    fields.comment = c.comment;
    TrackTagOptions options;
    options.appendChecksum = c.appendChecksum;
    options.cdRip = c.cdRip;
    options.noChecksum = c.noChecksum;
    const std::string block = BuildTrackTag(fields, 0x00C0FFEE, "x", options);
    EXPECT_EQ(block.substr(110, 30), c.expected);
}

// Fills with 0 bytes up to the 30-byte field width.
std::string Padded(const std::string& text) {
    return text + std::string(30 - text.size(), '\0');
}

// The text ', QX# 00C0FFEE' is 14 bytes, so a 16-byte comment fills the field exactly and a
// 17-byte one gets none. It is added only with appendChecksum and cdRip on and noChecksum off.
INSTANTIATE_TEST_SUITE_P(
    Comments, TrackTagComment,
    ::testing::Values(CommentCase{"SixteenFillsTheField", "0123456789abcdef", true, true, false,
                                  "0123456789abcdef, QX# 00C0FFEE"},
                      CommentCase{"SeventeenGetsNone", "0123456789abcdefg", true, true, false,
                                  Padded("0123456789abcdefg")},
                      CommentCase{"Empty", "", true, true, false, Padded(", QX# 00C0FFEE")},
                      CommentCase{"SwitchedOff", "c", false, true, false, Padded("c")},
                      CommentCase{"LineIn", "c", true, false, false, Padded("c")},
                      CommentCase{"NoChecksum", "c", true, true, true, Padded("c")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackTag, DirectoriesInTheFinalName) {
    TrackTagOptions options;
    options.artistAsDirectory = true;
    options.albumAsDirectory = true;
    TrackTagFields fields = Fields();
    // The slash in the artist becomes '-'. Directories are joined with backslashes, artist before
    // album. An empty artist adds no directory. The lengths 20 and 14 count the terminating 0.
    fields.artist = "AC/DC";
    EXPECT_EQ(BuildTrackTag(fields, 0, "07 Song", options).substr(152),
              std::string("AC-DC\\Album\\07 Song\0", 20));
    fields.artist.clear();
    EXPECT_EQ(BuildTrackTag(fields, 0, "07 Song", options).substr(152),
              std::string("Album\\07 Song\0", 14));
}

class TrackTagFile : public ::testing::Test {
  protected:
    // Each test starts from a fresh wave file in its own temporary directory.
    void SetUp() override {
        wave = dir.file("temp.wav");
        test::WriteAll(wave, test::WaveBytes(test::Music(2)));
    }
    // Reads the format of the wave as it is now, because ReadTrackTag takes it as an argument.
    WaveFormatInfo Format() {
        std::FILE* file = std::fopen(wave.c_str(), "rb");
        WaveFormatInfo info;
        EXPECT_TRUE(ReadWaveFormat(file, info));
        std::fclose(file);
        return info;
    }
    test::TempDir dir;
    std::string wave;
};

TEST_F(TrackTagFile, AppendedBlockIsReadBackWithItsId3Bytes) {
    TrackTagOptions options;
    options.artistAsDirectory = true;
    ASSERT_TRUE(AppendTrackTag(wave, Fields(), 0, "07 Song", options));
    const std::string mp3 = dir.file("out.mp3");
    std::FILE* out = std::fopen(mp3.c_str(), "wb");
    std::string finalName;
    // With the fourth argument true, the ID3v1 copy goes to out. Only artistAsDirectory is on, so
    // the album stays out of the final name.
    EXPECT_TRUE(ReadTrackTag(wave, Format(), true, true, out, finalName));
    std::fclose(out);
    EXPECT_EQ(finalName, "Artist\\07 Song");
    const Bytes id3 = test::ReadAll(mp3);
    const std::string block = BuildTrackTag(Fields(), 0, "07 Song", options);
    ASSERT_EQ(id3.size(), 128u);
    // The 128 bytes are 'TAG' followed by the block's 125 bytes from the title through the genre
    // byte.
    EXPECT_EQ(std::string(id3.begin(), id3.end()), "TAG" + block.substr(16, 125));
}

// The block's fields are UTF-8 cut between two characters; the ID3v1 copy made of it is
// ISO-8859-1 with "?" for what that lacks. Bytes compared.
TEST(TrackTag, Utf8FieldsAndTheirId3v1Copy) {
    struct Case {
        const char* label;
        std::string title;
        std::string field;  // the block's 30 bytes, up to the first 0
        std::string id3;    // the ID3v1 title, up to the first 0
    };
    // A 2-byte character that would end past byte 30 is dropped whole, keeping 29 bytes, while one
    // ending exactly at byte 30 stays. The last case's lone byte passes unchanged into both
    // copies.
    const Case cases[] = {
        {"Latin1Accents", "Zwei \xc3\x9c", "Zwei \xc3\x9c", "Zwei \xdc"},
        {"Greek", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
         "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1", "?????"},
        {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
         "???"},
        {"Arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
         "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "?????"},
        {"EmojiWithJoiner", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7!",
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7!",
         "???"
         "!"},
        {"ThirtyBytesEndingInATwoByteCharacter", std::string(28, 'x') + "\xc3\xa9",
         std::string(28, 'x') + "\xc3\xa9", std::string(28, 'x') + "\xe9"},
        {"ACharacterAcrossTheThirtiethByte", std::string(29, 'x') + "\xc3\xa9",
         std::string(29, 'x'), std::string(29, 'x')},
        {"ThreeHundredBytes", std::string(300, 'x'), std::string(30, 'x'), std::string(30, 'x')},
        {"AnEarlierVersionsLatin1", "Caf\xe9", "Caf\xe9", "Caf\xe9"},
    };
    for (const Case& c : cases) {
        TrackTagFields fields;
        fields.title = c.title;
        const std::string block = BuildTrackTag(fields, 0, "name", TrackTagOptions{});
        const std::string field = block.substr(16, 30);
        EXPECT_EQ(field.substr(0, field.find('\0')), c.field) << c.label;

        std::FILE* mp3 = std::tmpfile();
        ASSERT_NE(mp3, nullptr);
        std::string finalName;
        // Parses the block from memory instead of a file, writing the ID3v1 copy into the
        // temporary file.
        ASSERT_TRUE(ParseTrackTag(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                                  true, mp3, finalName));
        std::string id3(128, '\0');
        // Writing left the position at the end, so it is rewound before the 128 bytes are read
        // back.
        std::rewind(mp3);
        ASSERT_EQ(std::fread(id3.data(), 1, id3.size(), mp3), 128u) << c.label;
        std::fclose(mp3);
        EXPECT_EQ(id3.substr(0, 3), "TAG");
        const std::string title = id3.substr(3, 30);
        EXPECT_EQ(title.substr(0, title.find('\0')), c.id3) << c.label;
    }
}

TEST_F(TrackTagFile, NoBlockOrNotACdRip) {
    std::string finalName = "stale";
    // With no block, ReadTrackTag fails and clears the stale final name.
    EXPECT_FALSE(ReadTrackTag(wave, Format(), true, false, nullptr, finalName));
    EXPECT_EQ(finalName, "");
    ASSERT_TRUE(AppendTrackTag(wave, Fields(), 0, "x", {}));
    // With the third argument false, a file that does hold a block is still not reported.
    EXPECT_FALSE(ReadTrackTag(wave, Format(), false, false, nullptr, finalName));
    TrackTagOptions direct;
    direct.directEncoding = true;
    const auto size = std::filesystem::file_size(wave);
    // With directEncoding, appending fails and the file keeps its size.
    EXPECT_FALSE(AppendTrackTag(wave, Fields(), 0, "x", direct));
    EXPECT_EQ(std::filesystem::file_size(wave), size);
}

TEST_F(TrackTagFile, FinalNameMarkerBeyond400BytesIsNotFound) {
    Bytes file = test::ReadAll(wave);
    // The block is 600 bytes of 'x' with the 16-byte marker, its 0 included, at the start. The
    // final-name marker sits at offset 401, so the block is found but no name is.
    Bytes block(600, 'x');
    std::memcpy(block.data(), "PlatterscoopTAG", 16);
    std::memcpy(block.data() + 401, "FinalName: far away", 20);
    file.insert(file.end(), block.begin(), block.end());
    test::WriteAll(wave, file);
    std::string finalName;
    EXPECT_TRUE(ReadTrackTag(wave, Format(), true, false, nullptr, finalName));
    EXPECT_EQ(finalName, "");
}

TEST_F(TrackTagFile, ShortTailIsNoBlock) {
    Bytes file = test::ReadAll(wave);
    // Seven bytes are fewer than the 16-byte marker, so the tail cannot hold a block.
    file.insert(file.end(), {'P', 'l', 'a', 't', 't', 'e', 'r'});
    test::WriteAll(wave, file);
    std::string finalName;
    EXPECT_FALSE(ReadTrackTag(wave, Format(), true, false, nullptr, finalName));
}

class MoveToFinalNameTest : public ::testing::Test {
  protected:
    // Every call writes the same temp.mp3, giving each move a new file at one path.
    std::string Encoded(const std::string& content) {
        const std::string path = dir.file("temp.mp3");
        std::ofstream(path) << content;
        return path;
    }
    static std::string Content(const std::filesystem::path& path) {
        const Bytes b = test::ReadAll(path.string());
        return std::string(b.begin(), b.end());
    }
    test::TempDir dir;
    LinuxFileSystem fileSystem;
    // Only the first field, the destination directory, is set.
    FinalNameOptions options{dir.path().string(), "", false, false, "", ""};
};

TEST_F(MoveToFinalNameTest, CreatesTheDirectoriesThenNumbersTakenNames) {
    ASSERT_TRUE(MoveToFinalName(fileSystem, OutputKind::Mp3, Encoded("one"),
                                "Artist\\Album\\07 Song", options));
    const auto target = dir.path() / "Artist" / "Album" / "07 Song.mp3";
    EXPECT_EQ(Content(target), "one");
    // A second move to the same name keeps the first file and gets '-1' before the extension. The
    // temporary file is gone after each move.
    ASSERT_TRUE(MoveToFinalName(fileSystem, OutputKind::Mp3, Encoded("two"),
                                "Artist\\Album\\07 Song", options));
    EXPECT_EQ(Content(target), "one");
    EXPECT_EQ(Content(dir.path() / "Artist" / "Album" / "07 Song-1.mp3"), "two");
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.mp3")));
}

TEST_F(MoveToFinalNameTest, AllNamesTakenLeavesTheFileWhereItIs) {
    std::ofstream(dir.file("Song.wav")) << "taken";
    // Song.wav and Song-1 to Song-99 are all taken, so numbering runs out and neither file is
    // touched.
    for (int i = 1; i <= 99; ++i) {
        std::ofstream(dir.file("Song-" + std::to_string(i) + ".wav")) << "taken";
    }
    const std::string encoded = Encoded("mine");
    EXPECT_FALSE(MoveToFinalName(fileSystem, OutputKind::Wave, encoded, "Song", options));
    EXPECT_EQ(Content(encoded), "mine");
    EXPECT_EQ(Content(dir.file("Song.wav")), "taken");
}

TEST_F(MoveToFinalNameTest, NameFromAFileStaysInsideTheDestination) {
    ASSERT_TRUE(
        MoveToFinalName(fileSystem, OutputKind::Wma, Encoded("x"), "..\\..\\a/b\x01", options));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "--" / "--" / "a-b-.wma"));
    EXPECT_FALSE(MoveToFinalName(fileSystem, OutputKind::Mp3, Encoded("x"), "", options));
}

TEST(FinalExtension, ByOutputKindAndCodec) {
    FinalNameOptions options;
    EXPECT_EQ(FinalExtension(OutputKind::Mp3, options), "mp3");
    EXPECT_EQ(FinalExtension(OutputKind::Wma, options), "wma");
    EXPECT_EQ(FinalExtension(OutputKind::Wave, options), "wav");
    options.useOwnExtension = true;
    options.ownExtension = "ogg";
    EXPECT_EQ(FinalExtension(OutputKind::Mp3, options), "ogg");
    // internalCodec outranks the own extension. Only the codec name below changes mp3 to mp2.
    options.internalCodec = true;
    EXPECT_EQ(FinalExtension(OutputKind::Mp3, options), "mp3");
    options.internalCodecName = "QDesign Music Codec";
    EXPECT_EQ(FinalExtension(OutputKind::Mp3, options), "mp2");
}

TEST(LinuxFileSystem, MoveNeverReplaces) {
    test::TempDir dir;
    LinuxFileSystem fs;
    std::ofstream(dir.file("a")) << "a";
    std::ofstream(dir.file("b")) << "b";
    // Moving onto an existing file reports TargetExists and keeps the source. Once a has moved,
    // moving it again fails.
    EXPECT_EQ(fs.moveWithoutReplace(dir.file("a"), dir.file("b")), MoveResult::TargetExists);
    EXPECT_TRUE(std::filesystem::exists(dir.file("a")));
    EXPECT_EQ(fs.moveWithoutReplace(dir.file("a"), dir.file("c")), MoveResult::Moved);
    EXPECT_EQ(fs.moveWithoutReplace(dir.file("a"), dir.file("d")), MoveResult::Failed);
    // ensureDirectory succeeds when the directory already exists and fails when a file holds the
    // name.
    EXPECT_TRUE(fs.ensureDirectory(dir.file("sub")));
    EXPECT_TRUE(fs.ensureDirectory(dir.file("sub")));
    EXPECT_FALSE(fs.ensureDirectory(dir.file("b")));
}

}  // namespace
}  // namespace ps
