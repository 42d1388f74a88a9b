/*
 * Tests the building of tag sets, format detection from file contents, tagging of encoded files,
 * retagging in place and the finding and copying of cover pictures. The pure text and tag-set
 * builders are called directly. The file-level functions run in a fresh temporary directory from
 * the TempDir fixture. They use writers that either mark the file they are handed or keep the sets
 * they are asked to write, and a FaultyFileSystem that fails a chosen call and logs the calls it
 * makes. Read, Write and Fields move data between files, byte strings and a multimap, so a whole
 * tag set compares in one expectation.
 */
#include "tags/file_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "settings/settings.h"
#include "support/faulty_file_system.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened leaves the stream failed, so the
// result is an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes exactly these bytes; binary mode keeps embedded NULs
// unchanged.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A multimap orders the fields by key and keeps repeated keys, so the comparison does not depend
// on the order in which the builder emitted different keys.
std::multimap<std::string, std::string> Fields(const FileTagSet& set) {
    return {set.fields.begin(), set.fields.end()};
}

class TempDir : public ::testing::Test {
  protected:
    // The run's random seed and the test's name make a path of its own for each test, and anything
    // left there from an earlier run is removed before the directory is created.
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("ps-file-tags-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The names are sorted so the listing compares equal whatever order the directory iterates in;
    // the retag tests use it to show that no temporary copy is left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// ReplayGain text is the reference -18 minus the loudness, always signed with two decimals, e.g.
// -18 - (-11.52) = +(-6.48) gives "-6.48 dB" and -18 - (-23) gives "+5.00 dB"; peaks get six
// decimals.
TEST(ReplayGainTexts, GainsToTheirReferencesWithFixedDecimals) {
    EXPECT_EQ(ReplayGainText(-11.52), "-6.48 dB");
    EXPECT_EQ(ReplayGainText(-23.0), "+5.00 dB");
    EXPECT_EQ(ReplayGainText(-18.0), "+0.00 dB");
    EXPECT_EQ(PeakText(0.98883149), "0.988831");
    EXPECT_EQ(PeakText(1.0), "1.000000");
    // Opus: Q7.8 relative to -23 LUFS.
    EXPECT_EQ(R128GainText(-18.0), "-1280");
    EXPECT_EQ(R128GainText(-23.0), "0");
    // Worked: -23 - (-30.5) = 7.5 dB, and 7.5 × 256 = 1920; for -18 it is -5 × 256 = -1280.
    EXPECT_EQ(R128GainText(-30.5), "1920");
    EXPECT_EQ(R128GainText(-1000.0), "32767");  // clamped to the field
}

// Texts pass whole, with no cutting or escaping, whatever their punctuation or script; fields that
// are not set add nothing, and an empty GainInfo adds no gain fields.
TEST(FileTagSetBuild, KeepsWholeTextsAndLeavesOutWhatIsUnknown) {
    TrackTagInfo info;
    info.title = "Sinfonie Nr. 9 d-Moll, Op. 125 – IV. Presto: \"Freude\" / Finale";
    info.artist = "坂本龍一";
    info.trackNumber = 4;
    info.trackTotal = 12;
    info.discTotal = 2;  // no disc number: neither is written
    info.isrc = "DEA123456789";
    info.barcode = "0724384960650";
    info.musicBrainzRecordingId = "b1a9c0e9-d987-4042-ae91-78d6a3267d69";
    const auto fields = Fields(BuildFileTagSet(TaggedFormat::Flac, info, {}));
    const std::multimap<std::string, std::string> expected = {
        {"TITLE", info.title},
        {"ARTIST", info.artist},
        {"TRACKNUMBER", "4"},
        {"TRACKTOTAL", "12"},
        {"ISRC", "DEA123456789"},
        {"BARCODE", "0724384960650"},
        {"MUSICBRAINZ_TRACKID", info.musicBrainzRecordingId}};
    EXPECT_EQ(fields, expected);
}

// The same gains land in different fields by format. Opus gets Q7.8 integers against -23, e.g.
// track -23 - (-13) = -10, × 256 = -2560, and album -8 × 256 = -2048. MPEG gets texts against -18,
// e.g. -18 - (-13) = -5.00 dB and album -3.00 dB, plus both peaks and the reference loudness.
TEST(FileTagSetBuild, OpusGetsR128GainsAndNoReplayGainFields) {
    GainInfo gain;
    gain.trackLoudness = -13.0;
    gain.trackPeak = 0.5;
    gain.albumLoudness = -15.0;
    gain.albumPeak = 0.75;
    struct Case {
        TaggedFormat format;
        std::multimap<std::string, std::string> expected;
    };
    const Case cases[] = {
        {TaggedFormat::OggOpus, {{"R128_TRACK_GAIN", "-2560"}, {"R128_ALBUM_GAIN", "-2048"}}},
        {TaggedFormat::Mpeg,
         {{"REPLAYGAIN_TRACK_GAIN", "-5.00 dB"},
          {"REPLAYGAIN_TRACK_PEAK", "0.500000"},
          {"REPLAYGAIN_ALBUM_GAIN", "-3.00 dB"},
          {"REPLAYGAIN_ALBUM_PEAK", "0.750000"},
          {"REPLAYGAIN_REFERENCE_LOUDNESS", "-18.00 LUFS"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fields(BuildFileTagSet(c.format, {}, gain)), c.expected);
    }
    // Without a measured loudness (silence) no gain at all.
    EXPECT_TRUE(BuildFileTagSet(TaggedFormat::OggVorbis, {}, {}).fields.empty());
}

// Each file's extension points to another format, so a right answer can only come from its first
// bytes. A truncated signature, an Ogg stream whose packet is neither Opus nor Vorbis, a RIFF/WAVE
// file and a missing path all give Unknown.
TEST_F(TempDir, FormatsAreToldByTheirBytesNotTheirNames) {
    struct Case {
        const char* name;
        std::string bytes;
        TaggedFormat format;
    };
    // 28 bytes of Ogg page header come before each codec's packet, so the detector has to look
    // past the page header to tell Opus from Vorbis.
    const std::string oggPage = std::string("OggS") + std::string(22, '\0') + '\x01' + '\x13';
    const Case cases[] = {
        {"flac.mp3", std::string("fLaC\0\0\0\x22", 8), TaggedFormat::Flac},
        {"opus.mp3", oggPage + "OpusHead" + std::string(11, '\0'), TaggedFormat::OggOpus},
        {"vorbis.mp3", oggPage + "\x01vorbis" + std::string(12, '\0'), TaggedFormat::OggVorbis},
        {"speex.ogg", oggPage + "Speex   " + std::string(12, '\0'), TaggedFormat::Unknown},
        {"id3.flac", std::string("ID3\x04\0\0\0\0\0\0", 10), TaggedFormat::Mpeg},
        {"frame.bin", std::string("\xFF\xFB\x90\x64", 4), TaggedFormat::Mpeg},
        {"wave.mp3", std::string("RIFF\0\0\0\0WAVE", 12), TaggedFormat::Unknown},
        {"short.mp3", std::string("fLa"), TaggedFormat::Unknown},
    };
    for (const Case& c : cases) {
        Write(dir_ / c.name, c.bytes);
        EXPECT_EQ(DetectTaggedFormat((dir_ / c.name).string()), c.format) << c.name;
    }
    EXPECT_EQ(DetectTaggedFormat((dir_ / "missing").string()), TaggedFormat::Unknown);
}

// Tags by appending a marker, or fails, as a real writer may after changing the file.
class MarkingWriter final : public TagWriter {
  public:
    // When set, write still appends the marker but reports failure, so the file it was handed has
    // changed anyway.
    bool fail = false;
    // Every path handed to the writer, in order; the retag tests check that it was never the
    // original file.
    std::vector<std::string> paths;
    // Reads the first field's value, so the set must hold at least one field.
    Result write(const std::string& path, const FileTagSet& tags) override {
        paths.push_back(path);
        std::ofstream(path, std::ios::binary | std::ios::app)
            << "TAGGED:" << tags.fields.front().second;
        return fail ? Result::Failed : Result::Written;
    }
};

// Keeps what it was asked to write.
class KeepingWriter final : public TagWriter {
  public:
    // A copy of each set passed in; it stays empty when the code under test chose not to write.
    std::vector<FileTagSet> sets;
    Result write(const std::string&, const FileTagSet& tags) override {
        sets.push_back(tags);
        return Result::Written;
    }
};

// A dropped or recorded file: FLAC and Ogg files get their names with the default
// settings; an MPEG file only with the ID3 tag asked for, and the ID3 settings' year
// and genre only come with it.
TEST_F(TempDir, EncodedFilesGetTheirNamesAsTheirFormatAndTheSettingsAsk) {
    // Only title, artist and album come from the fields; a DATE field can only come from ID3Year
    // in the settings.
    TrackTagFields fields;
    fields.title = "Title";
    fields.artist = "Artist";
    fields.album = "Album";
    struct Case {
        std::string bytes;
        bool useId3Tag;
        bool named;
        bool dated;
    };
    const std::string flac("fLaC\0\0\0\x22", 8);
    const std::string mpeg("\xFF\xFB\x90\x64", 4);
    // Columns: bytes, UseID3Tag, whether TITLE and ALBUM appear, whether DATE appears. FLAC is
    // named either way but dated only with the ID3 option; MPEG gets nothing without it.
    const Case cases[] = {
        {flac, false, true, false},
        {flac, true, true, true},
        {mpeg, false, false, false},
        {mpeg, true, true, true},
    };
    for (const Case& c : cases) {
        Settings settings;
        // With ReplayGain off, only the name and date fields are at stake in the counts.
        settings.ReplayGain = false;
        settings.UseID3Tag = c.useId3Tag;
        settings.ID3Year = "2026";
        Write(dir_ / "file", c.bytes);
        KeepingWriter writer;
        // Succeeds in every case, even the MPEG one without the ID3 option, which ends with no
        // names.
        ASSERT_TRUE(TagEncodedFile(writer, (dir_ / "file").string(),
                                   TagInfoOfFields(fields, settings), nullptr, settings));
        // A writer that was never called counts as having received no fields.
        const auto tags = writer.sets.empty() ? std::multimap<std::string, std::string>{}
                                              : Fields(writer.sets.front());
        EXPECT_EQ(tags.count("TITLE"), c.named ? 1u : 0u) << c.useId3Tag;
        EXPECT_EQ(tags.count("ALBUM"), c.named ? 1u : 0u) << c.useId3Tag;
        EXPECT_EQ(tags.count("DATE"), c.dated ? 1u : 0u) << c.useId3Tag;
    }
}

// The writer gets a copy, not the file. Afterwards the file holds its bytes plus the marker, the
// writer saw one path that differs from the original, only the original name is listed, and the
// last call replaced the original with that copy.
TEST_F(TempDir, RetaggingGoesThroughACopyThatReplacesTheFile) {
    const fs::path file = dir_ / "07 Song.flac";
    Write(file, "AUDIO");
    FileTagSet set;
    set.fields = {{"TITLE", "Song"}};
    MarkingWriter writer;
    test::FaultyFileSystem fileSystem;
    // With no failing call set, the file system carries out its operations and logs each one as
    // text in calls.
    ASSERT_TRUE(RetagInPlaceSafely(fileSystem, writer, file.string(), set));
    EXPECT_EQ(Read(file), "AUDIOTAGGED:Song");
    ASSERT_EQ(writer.paths.size(), 1u);
    EXPECT_NE(writer.paths.front(), file.string());  // the writer never touched the original
    EXPECT_EQ(entries(), std::vector<std::string>{"07 Song.flac"});
    EXPECT_EQ(fileSystem.calls.back(), "replace " + writer.paths.front() + " " + file.string());
}

// Whichever step fails (the writer, syncing the copy, replacing the original or creating the
// copy), the call returns false, the original keeps its bytes and no copy remains beside it.
TEST_F(TempDir, AFailedRetagLeavesTheFileAsItWasAndNoCopy) {
    const fs::path file = dir_ / "07 Song.flac";
    struct Case {
        const char* name;
        bool writerFails;
        test::FailingCall failing;
    };
    const Case cases[] = {
        {"writer", true, test::FailingCall::None},
        {"sync", false, test::FailingCall::Sync},
        {"replace", false, test::FailingCall::Replace},
        {"create", false, test::FailingCall::Create},
    };
    for (const Case& c : cases) {
        // Rewritten on each pass, so one case cannot leave its marks for the next.
        Write(file, "AUDIO");
        FileTagSet set;
        set.fields = {{"TITLE", "Song"}};
        MarkingWriter writer;
        writer.fail = c.writerFails;
        test::FaultyFileSystem fileSystem;
        fileSystem.failing = c.failing;
        EXPECT_FALSE(RetagInPlaceSafely(fileSystem, writer, file.string(), set)) << c.name;
        EXPECT_EQ(Read(file), "AUDIO") << c.name;
        EXPECT_EQ(entries(), std::vector<std::string>{"07 Song.flac"}) << c.name;
    }
}

// A chosen picture wins over the folders. Otherwise files with known names in the folders are
// tried, and one whose bytes are not a picture is passed over. The copy goes to cover plus the
// picture's extension, and it is never written over an existing cover.
TEST_F(TempDir, TheChosenPictureComesFirstThenTheKnownNamesBesideTheFiles) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpegdata";
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pngdata";
    fs::create_directories(dir_ / "album");
    Write(dir_ / "album" / "front.png", png);
    Write(dir_ / "album" / "folder.jpg", "not a picture at all");
    Write(dir_ / "chosen.jpg", jpeg);
    const std::vector<std::string> folders = {(dir_ / "album").string()};

    EmbeddedPicture found = FindCoverPicture((dir_ / "chosen.jpg").string(), folders);
    EXPECT_EQ(found.mimeType, "image/jpeg");
    EXPECT_EQ(std::string(found.data.begin(), found.data.end()), jpeg);
    // folder.jpg holds no picture: front.png is taken.
    found = FindCoverPicture((dir_ / "missing.jpg").string(), folders);
    EXPECT_EQ(found.mimeType, "image/png");
    // No chosen path, and the folder holds only chosen.jpg and a subfolder, so nothing is found.
    EXPECT_TRUE(FindCoverPicture("", {dir_.string()}).empty());

    test::FaultyFileSystem fileSystem;
    // The copy is named after the picture's type, here cover.png, and its bytes are the picture's
    // own.
    ASSERT_TRUE(CopyCoverPicture(fileSystem, found, (dir_ / "album").string()));
    EXPECT_EQ(Read(dir_ / "album" / "cover.png"), png);
    // What was copied there is found again by a later grab, whatever else has gone.
    fs::remove(dir_ / "album" / "front.png");
    // With front.png gone and folder.jpg still no picture, the cover.png that was just copied is
    // what is found.
    EXPECT_EQ(FindCoverPicture("", folders).mimeType, "image/png");
    // A cover already there is never replaced.
    Write(dir_ / "cover.jpg", "mine");
    // The cover.jpg already in the directory makes the copy of the chosen JPEG return false.
    EXPECT_FALSE(CopyCoverPicture(fileSystem, FindCoverPicture((dir_ / "chosen.jpg").string(), {}),
                                  dir_.string()));
    EXPECT_EQ(Read(dir_ / "cover.jpg"), "mine");
}

}  // namespace
}  // namespace ps
