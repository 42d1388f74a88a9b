/*
 * Checks the wave-file checksum, the rip comparison, the command line built on them and file-name
 * fitting, all against wave files written on the fly into a temporary directory. Each test builds
 * raw sample bytes from silence and music pieces, wraps them in a wave header through
 * WaveFilesTest::Wave, then calls FileChecksum or CompareFiles and checks the status, the text and
 * the listing. Stopper records progress reports and found offsets and can ask for a stop after a
 * chosen number of reports, which drives the cancellation paths. RunCli runs the built tool
 * through a pipe so its printed output and exit status can be held against the library results.
 */
#include "audio/file_tools.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "audio/audio_texts.h"
#include "audio/track_tag.h"
#include "audio_fixtures.h"

namespace ps {
namespace {

using test::Bytes;

// No progress sink and an empty pump callback are passed, so the checksum runs to its end and
// either its digits or its error message come back as text.
std::string ChecksumOf(const std::string& path) {
    return FileChecksumText(FileChecksum(path, nullptr, {}));
}

// Wave files of test audio in a directory of their own.
class WaveFilesTest : public ::testing::Test {
  protected:
    // Each call writes a separate file under the given name, so one test can hold several variants
    // of the same audio side by side.
    std::string Wave(const std::string& name, const Bytes& audio) {
        const std::string path = dir.file(name);
        test::WriteAll(path, test::WaveBytes(audio));
        return path;
    }
    test::TempDir dir;
};

class FileChecksumTest : public WaveFilesTest {
  protected:
    Bytes music = test::Music(30, 21);
};

// The eight digits depend only on the music. Any amount of surrounding silence gives the same
// text, and a side with no silence at all gets an X on that side: music first yields a leading X,
// music last a trailing X.
TEST_F(FileChecksumTest, SilenceMarksAroundTheSameDigits) {
    const std::string both =
        ChecksumOf(Wave("a.wav", test::Concat({test::Silence(1), music, test::Silence(1)})));
    // Eight characters shows that music surrounded by silence carries no X marks.
    ASSERT_EQ(both.size(), 8u);
    EXPECT_EQ(ChecksumOf(Wave("b.wav", test::Concat({test::Silence(3), music, test::Silence(9)}))),
              both);
    EXPECT_EQ(ChecksumOf(Wave("c.wav", test::Concat({music, test::Silence(1)}))), "X" + both);
    EXPECT_EQ(ChecksumOf(Wave("d.wav", test::Concat({test::Silence(1), music}))), both + "X");
    EXPECT_EQ(ChecksumOf(Wave("e.wav", music)), "X" + both + "X");
}

TEST_F(FileChecksumTest, TrackTagBehindTheAudioIsNotCounted) {
    const std::string path =
        Wave("t.wav", test::Concat({test::Silence(1), music, test::Silence(1)}));
    const std::string before = ChecksumOf(path);
    // The tag makes the file longer after the audio. The unchanged checksum shows that only the
    // audio data is read.
    ASSERT_TRUE(AppendTrackTag(path, {"Title", "Artist", "Album", "2001", "", 1}, 0, "x", {}));
    EXPECT_EQ(ChecksumOf(path), before);
}

TEST_F(FileChecksumTest, ErrorsAndEmptyAudio) {
    EXPECT_EQ(ChecksumOf(dir.file("missing.wav")), "File not found");
    // A directory is reported like a missing file, not as an empty or short one.
    EXPECT_EQ(ChecksumOf(dir.path().string()), "File not found");
    // Twenty bytes cannot hold a wave header, so the file is rejected before any audio is read.
    test::WriteAll(dir.file("short.wav"), Bytes(20, 0));
    EXPECT_EQ(ChecksumOf(dir.file("short.wav")), "File too short");
    // A header with no audio has no silence on either side, so both X marks frame eight zero
    // digits.
    EXPECT_EQ(ChecksumOf(Wave("header.wav", {})), "X00000000X");
    EXPECT_EQ(LoadedDiscText(0x0A1B2C), "A1B2C");
    EXPECT_EQ(LoadedDiscText(0), "UNKNOWN");
    // Whatever the header claims, the audio ends with the file.
    Bytes lying = test::WaveBytes(test::Concat({test::Silence(1), music}));
    // Bytes 40 to 43 of a standard 44-byte wave header hold the data size. Filling them with 0xFF
    // claims far more audio than the file holds, and the result must still match the honest file.
    for (int i = 40; i < 44; ++i) {
        lying[static_cast<std::size_t>(i)] = 0xFF;
    }
    test::WriteAll(dir.file("lying.wav"), lying);
    EXPECT_EQ(ChecksumOf(dir.file("lying.wav")),
              ChecksumOf(Wave("honest.wav", test::Concat({test::Silence(1), music}))));
}

// Records progress in the order it arrives. reportsBeforeOffset is taken at each offset report, so
// it shows how many percent reports came before it. stopRequested turns true once more than
// stopAfter reports have arrived; the default of -1 never stops.
class Stopper : public FileToolProgress {
  public:
    void progress(int percent) override { reports.push_back(percent); }
    void offsetFound(std::int64_t offset) override {
        offsets.push_back(offset);
        reportsBeforeOffset = static_cast<int>(reports.size());
    }
    bool stopRequested() override {
        return stopAfter >= 0 && static_cast<int>(reports.size()) > stopAfter;
    }
    std::vector<int> reports;
    std::vector<std::int64_t> offsets;
    int reportsBeforeOffset = -1;
    int stopAfter = -1;
};

TEST_F(FileChecksumTest, ReportsProgressAndStopsWithoutResult) {
    const std::string path = Wave("p.wav", test::Music(300, 3));
    Stopper progress;
    int pumps = 0;
    // The pump callback is counted to check that it runs once per progress report except the
    // closing 100 %.
    FileChecksumResult result = FileChecksum(path, &progress, [&] { ++pumps; });
    EXPECT_EQ(result.status, FileChecksumStatus::Done);
    // One report per 101 weight cycles, then 100 %.
    EXPECT_EQ(progress.reports.size(), 300 * kSectorSamples / (101 * 256) + 1);
    EXPECT_EQ(pumps, static_cast<int>(progress.reports.size()) - 1);
    EXPECT_TRUE(std::is_sorted(progress.reports.begin(), progress.reports.end()));
    EXPECT_EQ(progress.reports.back(), 100);

    Stopper stopper;
    // With a limit of 2, the stop comes after the third report. A stopped checksum renders as an
    // empty string rather than digits.
    stopper.stopAfter = 2;
    result = FileChecksum(path, &stopper, {});
    EXPECT_EQ(result.status, FileChecksumStatus::Stopped);
    EXPECT_EQ(FileChecksumText(result), "");
}

class CompareTest : public WaveFilesTest {
  protected:
    Bytes music = test::Music(60, 33);
};

// early has three silence sectors before the music and late has four, so the music in late starts
// one sector, 2352 bytes, further in. Comparing early with late gives -2352, and the reverse order
// gives +2352.
TEST_F(CompareTest, RipsShiftedByOneSectorEitherWay) {
    const std::string early =
        Wave("early.wav", test::Concat({test::Silence(3), music, test::Silence(2)}));
    const std::string late =
        Wave("late.wav", test::Concat({test::Silence(4), music, test::Silence(1)}));
    CompareResult result = CompareFiles(early, late, nullptr, {});
    EXPECT_EQ(result.status, CompareStatus::NoDifferences);
    EXPECT_EQ(result.offset, -2352);
    EXPECT_EQ(result.offsetText, "Offset: -2352    bytes");
    EXPECT_EQ(result.lines, std::vector<std::string>{"  No differences found."});

    // The window shows the offset before the byte-by-byte pass starts reporting.
    Stopper progress;
    result = CompareFiles(late, early, &progress, {});
    EXPECT_EQ(result.status, CompareStatus::NoDifferences);
    EXPECT_EQ(result.offset, 2352);
    EXPECT_EQ(progress.offsets, std::vector<std::int64_t>{2352});
    // Zero reports before the offset proves that offsetFound is called before the byte-by-byte
    // pass sends any progress.
    EXPECT_EQ(progress.reportsBeforeOffset, 0);
    EXPECT_FALSE(progress.reports.empty());
}

TEST_F(CompareTest, ShiftByFramesWithoutLeadingSilence) {
    // Five stereo frames of four bytes each, twenty zero bytes, shift b's music. With no silence
    // around the music, the shift is still found as -20 bytes.
    Bytes shifted = test::Concat({Bytes(5 * 4, 0), music});
    const std::string a = Wave("a.wav", music);
    const std::string b = Wave("b.wav", shifted);
    const CompareResult result = CompareFiles(a, b, nullptr, {});
    EXPECT_EQ(result.status, CompareStatus::NoDifferences);
    EXPECT_EQ(result.offset, -20);
}

TEST_F(CompareTest, ListingAroundTheFirstDifference) {
    Bytes other = test::Concat({test::Silence(1), music});
    // 44 is the wave header size, so changed is a file offset past the first sector of the music.
    const std::size_t changed = 44 + kSectorBytes + 70001;  // in the second piece
    const std::string a = Wave("a.wav", test::Concat({test::Silence(1), music}));
    Bytes otherFile = test::WaveBytes(other);
    // XOR with a non-zero value always changes the byte, so exactly one byte of the files differs.
    otherFile[changed] ^= 0x5A;
    test::WriteAll(dir.file("b.wav"), otherFile);
    const CompareResult result = CompareFiles(a, dir.file("b.wav"), nullptr, {});
    ASSERT_EQ(result.status, CompareStatus::Differences);
    EXPECT_EQ(result.offset, 0);
    EXPECT_EQ(result.firstDifference, static_cast<std::int64_t>(changed));
    ASSERT_EQ(result.lines.size(), 100u);
    EXPECT_EQ(result.selectedLine, 10);
    const Bytes original = test::ReadAll(a);
    char expected[64];
    std::snprintf(expected, sizeof expected, "  %08zX:\t%02X\t%02X\t:%08zX\t?", changed,
                  original[changed], otherFile[changed], changed);
    EXPECT_EQ(result.lines[10], expected);
    std::snprintf(expected, sizeof expected, "  %08zX:\t%02X\t%02X\t:%08zX\t ", changed - 10,
                  original[changed - 10], original[changed - 10], changed - 10);
    EXPECT_EQ(result.lines[0], expected);
}

TEST_F(CompareTest, FirstLoudSampleDiffers) {
    Bytes first = test::Concat({test::Silence(2), music});
    Bytes second = first;
    // Two silence sectors come first, so the music's first sample starts at two sector sizes.
    // Flipping bit 0 of its second byte puts the difference at file offset 44 + at + 1.
    const std::size_t at = 2 * kSectorBytes;  // the music's first sample
    second[at + 1] ^= 0x01;
    const CompareResult result =
        CompareFiles(Wave("a.wav", first), Wave("b.wav", second), nullptr, {});
    ASSERT_EQ(result.status, CompareStatus::Differences);
    EXPECT_EQ(result.firstDifference, static_cast<std::int64_t>(44 + at + 1));
    // The first eleven characters are two spaces, eight hex digits and a colon. They show that the
    // listing starts ten bytes before the difference even when the bytes before it are silence.
    EXPECT_EQ(
        result.lines[0].substr(0, 11), "  " + [&] {
            char t[16];
            std::snprintf(t, sizeof t, "%08zX:", 44 + at + 1 - 10);
            return std::string(t);
        }());
}

TEST_F(CompareTest, StopAndUncomparableFiles) {
    const std::string a = Wave("a.wav", test::Music(100, 1));
    Stopper stopper;
    // A limit of 0 stops at the very first report, and the listing then holds only the abort line.
    stopper.stopAfter = 0;
    const CompareResult stopped = CompareFiles(a, a, &stopper, {});
    EXPECT_EQ(stopped.status, CompareStatus::Stopped);
    EXPECT_EQ(stopped.lines, std::vector<std::string>{"  Comparing aborted!"});
    // 43 bytes is one short of a 44-byte wave header, so nothing is compared, just as with a
    // missing first file.
    test::WriteAll(dir.file("short"), Bytes(43, 0));
    EXPECT_EQ(CompareFiles(a, dir.file("short"), nullptr, {}).status, CompareStatus::NotCompared);
    EXPECT_EQ(CompareFiles(dir.file("none"), a, nullptr, {}).status, CompareStatus::NotCompared);
    // A size past the 32-bit range prints in full. Sizes of -1 leave only the label.
    EXPECT_EQ(CompareSizeText(100, 4000000000LL), "File size: 100 / 4000000000 bytes");
    EXPECT_EQ(CompareSizeText(-1, -1), "File size:");
}

// The command line prints what the windows show.
std::string RunCli(const std::string& arguments, int& status) {
    // stderr is discarded, so only what the tool prints on stdout is compared.
    const std::string command = std::string(PS_CLI_PATH) + " " + arguments + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int raw = pclose(pipe);
    // A child killed by a signal has no exit code and reports -1, which no test expects.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST_F(CompareTest, CommandLine) {
    const std::string early =
        Wave("early.wav", test::Concat({test::Silence(3), music, test::Silence(2)}));
    const std::string late =
        Wave("late.wav", test::Concat({test::Silence(4), music, test::Silence(1)}));
    int status = -1;
    EXPECT_EQ(RunCli("compare " + early + " " + late, status),
              "Offset: -2352    bytes\n  No differences found.\n");
    EXPECT_EQ(status, 0);
    // With --json, an offset without differences prints a single line with an empty lines array.
    EXPECT_EQ(RunCli("compare --json " + late + " " + early, status),
              "{\"offset\":2352,\"differences\":false,\"lines\":[]}\n");
    EXPECT_EQ(status, 0);

    Bytes changed = test::ReadAll(late);
    // Flipping byte 60000 (0xEA60) makes the listing start ten bytes earlier, at 0xEA56, as the
    // JSON check below expects.
    changed[60000] ^= 1;
    test::WriteAll(dir.file("changed.wav"), changed);
    const std::string listing = RunCli("compare " + late + " " + dir.file("changed.wav"), status);
    // Exit status 1 marks differences. The 101 newlines are the offset line plus the 100 listing
    // lines.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 101);
    EXPECT_NE(RunCli("compare --json " + late + " " + dir.file("changed.wav"), status)
                  .find("\"differences\":true,\"lines\":[\"  0000EA56:\\t"),
              std::string::npos);

    const std::string checksum = ChecksumOf(early);
    EXPECT_EQ(RunCli("checksum " + early, status), checksum + "\n");
    EXPECT_EQ(status, 0);
    // JSON output has one line per file. A missing file gets a null checksum and an error text,
    // and any failed file makes the exit status 1.
    EXPECT_EQ(RunCli("checksum --json " + early + " " + dir.file("none.wav"), status),
              "{\"file\":\"" + early + "\",\"checksum\":\"" + checksum + "\"}\n" + "{\"file\":\"" +
                  dir.file("none.wav") + "\",\"checksum\":null,\"error\":\"File not found\"}\n");
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// The extension is kept whole and the name is cut so that both fit in maxBytes, only at a UTF-8
// character boundary. For example, 300 letters plus .wav in 255 bytes keep 251 letters. If the
// extension alone exceeds the limit, only the extension is returned. With no extension, the name
// is simply cut, so name in 2 bytes gives na.
TEST(FitFileNameComponent, ShortensTheNameAtACharacterBoundaryBeforeTheExtension) {
    struct Case {
        std::string name;
        std::string extension;
        std::size_t maxBytes;
        std::string fitted;
    };
    const std::string e = "\xC3\xA9";             // é, two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // a four-byte character
    const Case cases[] = {
        {"Track 1", ".wav", 255, "Track 1.wav"},
        {std::string(300, 'a'), ".wav", 255, std::string(251, 'a') + ".wav"},
        {"ab" + e + e, ".wav", 9, "ab" + e + ".wav"},       // é would end one byte short
        {"ab" + e + e, ".wav", 10, "ab" + e + e + ".wav"},  // exactly fits
        {"a" + clef + "b", ".mp3", 8, "a.mp3"},             // never half of the clef
        {"name", "", 2, "na"},
        {"name", ".extension", 5, ".extension"},  // no room at all: the extension alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitFileNameComponent(c.name, c.extension, c.maxBytes), c.fitted)
            << c.name << " in " << c.maxBytes;
    }
}

}  // namespace
}  // namespace ps
