// The TagLib writer and the libebur128 analyser checked with other programs' readers and
// meters: metaflac, ffprobe and Python's mutagen read back what was written into files
// made by the Debian encoders and into our MPEG files; ffmpeg's EBU R128 meter agrees
// with the gains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "audio/wave_file.h"
#include "platform/linux/ebur128_loudness.h"
#include "platform/linux/taglib_tag_writer.h"
#include "support/case_printer.h"
#include "support/encoded_audio_check.h"
#include "support/tone_wave.h"
#include "tags/file_tags.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CommandOutput;
using test::PrintTo;

// Wraps a path in single quotes so that spaces in the temporary directory reach the shell as one
// argument.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// True when the shell command exits with status zero; its output and errors are discarded.
bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Splits text into key=value lines, cutting at the first '=' so values may hold more '='; lines
// without one are dropped, a multimap keeps keys that repeat, and a last line without a newline is
// still read.
std::multimap<std::string, std::string> NameValueLines(const std::string& text) {
    std::multimap<std::string, std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            result.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        at = end + 1;
    }
    return result;
}

// Gives "<missing>" for an absent key, so a failing EXPECT_EQ shows the key was never read rather
// than an empty value.
std::string Value(const std::multimap<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string("<missing>") : found->second;
}

// Every kind of name a disc gives: a title far beyond ID3v1's 30 characters with emoji,
// non-Latin scripts, quotes and the characters file names cannot hold.
TrackTagInfo Names() {
    TrackTagInfo info;
    for (int i = 0; i < 6; ++i) {
        info.title += "Sinfonie Nr. 9 d-Moll, Op. 125 – IV. Presto ";
    }
    info.title += "🎵🔥";
    info.artist = "坂本龍一 – 戦場のメリークリスマス";
    info.album = "Μίκης Θεοδωράκης — Ζορμπάς";
    info.albumArtist = "أم كلثوم – إنت عمري";
    info.comment = "He said \"Hi\" & 'bye'";
    info.genre = "AC/DC \\ Back/Slash: a|b?*<>";
    info.year = "1999";
    info.trackNumber = 3;
    info.trackTotal = 12;
    info.discNumber = 1;
    info.discTotal = 2;
    info.isrc = "DEA123456789";
    info.cddbDiscId = "23008a05";
    info.musicBrainzRecordingId = "b1a9c0e9-d987-4042-ae91-78d6a3267d69";
    info.musicBrainzReleaseId = "0a8e97fd-457c-30bc-938a-2fba79cb04e7";
    return info;
}

// One temporary directory per suite holds the input wave and every file encoded or written by the
// tests.
class TagReaders : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps concurrent runs apart; anything left by an earlier run with the
        // same id is removed first.
        dir_ = fs::temp_directory_path() / ("ps-tag-readers-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The shared input every format test encodes; the duration check at the end expects it to
        // last two seconds.
        test::writeToneWave(dir_ / "in.wav", 44100 * 2, 9000, 0.05);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static fs::path dir_;
};
fs::path TagReaders::dir_;

struct Format {
    const char* name;
    const char* encode;  // %s: input, then output
    TaggedFormat format;
};

class TagReadersByFormat : public TagReaders, public ::testing::WithParamInterface<Format> {};

TEST_P(TagReadersByFormat, EveryReaderGetsEveryCharacterBack) {
    const Format& f = GetParam();
    const fs::path file = dir_ / (std::string("out.") + f.name);
    char command[512];
    // The encode strings use positional %1$s and %2$s, so each encoder gets input and output in
    // the order its command line needs.
    std::snprintf(command, sizeof command, f.encode, Quoted(dir_ / "in.wav").c_str(),
                  Quoted(file).c_str());
    ASSERT_TRUE(Succeeds(command)) << command;
    std::array<std::uint8_t, kId3TagSize> id3v1{};
    const bool mpeg = f.format == TaggedFormat::Mpeg;
    if (mpeg) {
        // Our MPEG files end with the ID3v1 tag of the old fields before ID3v2 is added.
        TrackTagFields old;
        old.title = "Old short title";
        // The tag the writer must keep: it is appended as the file's last bytes and compared byte
        // for byte after writing.
        id3v1 = BuildId3Tag(old, {});
        std::FILE* out = std::fopen(file.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fwrite(id3v1.data(), 1, id3v1.size(), out);
        std::fclose(out);
    }
    // The appended tag must not change how the file is recognised.
    ASSERT_EQ(DetectTaggedFormat(file.string()), f.format);

    const TrackTagInfo names = Names();
    GainInfo gain;
    gain.trackLoudness = -11.52;
    gain.trackPeak = 0.5;
    // A loudness of -11.52 gives ReplayGain's -6.48 dB against its -18 LUFS reference, as checked
    // below.
    FileTagSet set = BuildFileTagSet(f.format, names, gain);
    // The explicit length 10 keeps the embedded zero byte, where a plain C string would end; 200
    // filler bytes follow.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + std::string(200, 'x');
    set.picture = {"image/jpeg", {jpeg.begin(), jpeg.end()}};
    ASSERT_EQ(MakeTagLibTagWriter()->write(file.string(), set), TagWriter::Result::Written);

    const std::string script = std::string(PS_TEST_DATA_DIR) + "/read_tags.py";
    // Its output is parsed as KEY=value lines; an empty result means the script printed nothing.
    const std::string mutagenText =
        CommandOutput("/usr/bin/python3 " + script + " " + Quoted(file));
    ASSERT_FALSE(mutagenText.empty()) << "mutagen could not read the file (or text not UTF-8)";
    const auto read = NameValueLines(mutagenText);
    EXPECT_EQ(Value(read, "TITLE"), names.title);
    EXPECT_EQ(Value(read, "ARTIST"), names.artist);
    EXPECT_EQ(Value(read, "ALBUM"), names.album);
    EXPECT_EQ(Value(read, "ALBUMARTIST"), names.albumArtist);
    EXPECT_EQ(Value(read, "COMMENT"), names.comment);
    EXPECT_EQ(Value(read, "GENRE"), names.genre);
    EXPECT_EQ(Value(read, "ISRC"), names.isrc);
    EXPECT_EQ(Value(read, "MUSICBRAINZ_TRACKID"), names.musicBrainzRecordingId);
    EXPECT_EQ(Value(read, "PICTURE"), "image/jpeg");
    if (mpeg) {
        EXPECT_EQ(Value(read, "ID3VERSION"), "2.4");
        // ID3v2 keeps number and total in one frame as "3/12", where the Vorbis comments below
        // keep them in separate fields.
        EXPECT_EQ(Value(read, "TRACKNUMBER"), "3/12");
        EXPECT_EQ(Value(read, "DISCNUMBER"), "1/2");
        EXPECT_EQ(Value(read, "MusicBrainz Album Id"), names.musicBrainzReleaseId);
        EXPECT_EQ(Value(read, "REPLAYGAIN_TRACK_GAIN"), "-6.48 dB");
        EXPECT_EQ(Value(read, "CDDB_DISCID"), "23008a05");
        // The ID3v1 tag is still the file's last 128 bytes, untouched.
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(file);
        ASSERT_GT(bytes.size(), kId3TagSize);
        EXPECT_TRUE(std::equal(id3v1.begin(), id3v1.end(), bytes.end() - kId3TagSize));
    } else {
        EXPECT_EQ(Value(read, "TRACKNUMBER"), "3");
        EXPECT_EQ(Value(read, "TRACKTOTAL"), "12");
        EXPECT_EQ(Value(read, "DISCTOTAL"), "2");
        EXPECT_EQ(Value(read, "MUSICBRAINZ_ALBUMID"), names.musicBrainzReleaseId);
        if (f.format == TaggedFormat::OggOpus) {
            // Opus's R128 gain is in 1/256 dB against -23 LUFS: (-23 - -11.52) × 256 = -2938.88,
            // stored as -2939; no ReplayGain field may sit beside it.
            EXPECT_EQ(Value(read, "R128_TRACK_GAIN"), "-2939");
            EXPECT_EQ(read.count("REPLAYGAIN_TRACK_GAIN"), 0u);
        } else {
            EXPECT_EQ(Value(read, "REPLAYGAIN_TRACK_GAIN"), "-6.48 dB");
        }
    }

    // ffprobe, and metaflac for FLAC; the audio still decodes to its full length.
    const std::string probe = CommandOutput(
        "ffprobe -v error -show_entries format_tags=title,artist,album,TITLE,ARTIST,ALBUM "
        "-show_entries stream_tags=title,artist,album,TITLE,ARTIST,ALBUM -of default=nw=1 " +
        Quoted(file) + " 2>/dev/null");
    std::map<std::string, std::string> probed;
    for (const auto& [key, value] : NameValueLines(probe)) {
        // ffprobe prints keys such as TAG:title; the part after the colon is kept (a key without
        // one stays whole, since npos + 1 is 0) and lowercased, so upper and lower case tags meet
        // in one entry, the later one winning.
        std::string lower = key.substr(key.find(':') + 1);
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        probed[lower] = value;
    }
    // ffprobe must find the same names in the file's format or stream tags.
    EXPECT_EQ(probed["title"], names.title);
    EXPECT_EQ(probed["artist"], names.artist);
    EXPECT_EQ(probed["album"], names.album);
    if (f.format == TaggedFormat::Flac) {
        const auto exported =
            NameValueLines(CommandOutput("metaflac --export-tags-to=- " + Quoted(file)));
        EXPECT_EQ(Value(exported, "TITLE"), names.title);
        EXPECT_EQ(Value(exported, "ARTIST"), names.artist);
        EXPECT_EQ(Value(exported, "GENRE"), names.genre);
        // flac's test mode decodes the file and verifies it, so a tag write that damaged the
        // stream fails here.
        EXPECT_TRUE(Succeeds("flac -t -s " + Quoted(file)));
    }
    const std::string duration =
        CommandOutput("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                      Quoted(file) + " 2>/dev/null");
    // The tagged file must still decode to the two seconds of in.wav, within 0.1 s.
    EXPECT_NEAR(std::atof(duration.c_str()), 2.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TagReadersByFormat,
    ::testing::Values(
        Format{"flac", "flac -s -5 -o %2$s %1$s", TaggedFormat::Flac},
        Format{"opus", "opusenc --quiet --bitrate 96 %1$s %2$s", TaggedFormat::OggOpus},
        Format{"ogg", "oggenc -Q -q 3 -o %2$s %1$s", TaggedFormat::OggVorbis},
        Format{"mp3", "lame --quiet --noreplaygain -b 128 %1$s %2$s", TaggedFormat::Mpeg},
        Format{"mp2", "twolame --quiet -b 192 %1$s %2$s", TaggedFormat::Mpeg}),
    [](const auto& info) { return std::string(info.param.name); });

// ffmpeg's EBU R128 meter on the same audio: its integrated loudness, unrounded.
// `inputs` are "-i" options; more than one are joined end to end, as one programme.
double FfmpegLoudness(const std::string& inputs, int count = 1) {
    // The meter prints the running integrated loudness as metadata; with count above one, concat
    // first joins the inputs into one audio stream.
    const std::string meter = "ebur128=metadata=1,ametadata=print:key=lavfi.r128.I";
    const std::string filter =
        count == 1 ? " -af " + meter
                   : " -filter_complex concat=n=" + std::to_string(count) + ":v=0:a=1," + meter;
    const std::string out =
        CommandOutput("ffmpeg -hide_banner -nostats " + inputs + filter + " -f null - 2>&1");
    // The last printed value covers the whole input; 13 is the length of "lavfi.r128.I=", skipped
    // to reach the number. NAN when ffmpeg printed none makes every comparison with it fail.
    const std::size_t at = out.rfind("lavfi.r128.I=");
    return at == std::string::npos ? NAN : std::atof(out.c_str() + at + 13);
}

std::vector<std::int16_t> Programme(double amplitude, double step, unsigned seed,
                                    std::size_t frames) {
    // Seeded, so each call with the same arguments gives the same samples.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, amplitude / 4);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        // Loud and quiet passages, so that the relative gate matters.
        const double envelope = (i / 44100) % 3 == 2 ? 0.05 : 1.0;
        // A sine per channel, the right at 1.5 times the left's step, plus Gaussian noise with a
        // deviation of a quarter of the amplitude.
        const double left = envelope * (amplitude * std::sin(i * step) + noise(random));
        const double right = envelope * (amplitude * std::sin(i * step * 1.5) + noise(random));
        // Clamped before the cast, since converting a double outside the int16 range to an integer
        // is undefined.
        samples.push_back(static_cast<std::int16_t>(std::clamp(left, -32768.0, 32767.0)));
        samples.push_back(static_cast<std::int16_t>(std::clamp(right, -32768.0, 32767.0)));
    }
    return samples;
}

void WriteWave(const fs::path& path, const std::vector<std::int16_t>& samples) {
    // A 44-byte WAVE header followed by the interleaved samples, two bytes each.
    std::vector<std::uint8_t> bytes(44 + samples.size() * 2);
    const auto header = WaveHeader::ForDataLength(static_cast<std::uint32_t>(samples.size() * 2));
    const auto encoded = header.encode();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    std::memcpy(bytes.data() + 44, samples.data(), samples.size() * 2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST_F(TagReaders, GainsAgreeWithFfmpegsMeterForTracksAndTheAlbum) {
    const auto analyser = MakeEbur128Analyser();
    // 12 and 9 seconds of stereo at 44100 frames a second, one loud and one quiet, each with its
    // own seed.
    const std::vector<std::int16_t> loud = Programme(12000, 0.031, 1, 44100 * 12);
    const std::vector<std::int16_t> quiet = Programme(1500, 0.07, 2, 44100 * 9);
    WriteWave(dir_ / "loud.wav", loud);
    WriteWave(dir_ / "quiet.wav", quiet);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    // One meter per track, fed the same samples that were written to the wave files ffmpeg reads.
    for (const auto* samples : {&loud, &quiet}) {
        meters.push_back(analyser->createMeter());
        // Handed over in pieces of odd sizes, as the rip's blocks come.
        for (std::size_t at = 0; at < samples->size() / 2;) {
            // Counts are frames, not samples: the last piece is cut to what remains, and the
            // offset is twice at because each frame holds a left and a right sample.
            const std::size_t frames =
                std::min<std::size_t>(5880 + at % 7, samples->size() / 2 - at);
            meters.back()->add(samples->data() + 2 * at, frames);
            at += frames;
        }
    }
    double lufs = 0;
    ASSERT_TRUE(meters[0]->loudness(lufs));
    // Each track's loudness must match ffmpeg's within 0.05 LU.
    EXPECT_NEAR(lufs, FfmpegLoudness("-i " + Quoted(dir_ / "loud.wav")), 0.05);
    ASSERT_TRUE(meters[1]->loudness(lufs));
    EXPECT_NEAR(lufs, FfmpegLoudness("-i " + Quoted(dir_ / "quiet.wav")), 0.05);
    ASSERT_TRUE(analyser->combinedLoudness({meters[0].get(), meters[1].get()}, lufs));
    // The album is the two tracks as one programme, not the mean of their gains.
    EXPECT_NEAR(
        lufs,
        FfmpegLoudness("-i " + Quoted(dir_ / "loud.wav") + " -i " + Quoted(dir_ / "quiet.wav"), 2),
        0.05);
    // Picks the sample of largest magnitude, whichever its sign; divided by 32768 it becomes the
    // fraction of full scale that samplePeak reports.
    const double peak = *std::max_element(loud.begin(), loud.end(),
                                          [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_NEAR(meters[0]->samplePeak(), std::abs(peak) / 32768.0, 1e-6);

    // Silence has no loudness: no gain is written for it.
    const auto silent = analyser->createMeter();
    // Two seconds of stereo zeros: 88200 frames, 176400 samples.
    const std::vector<std::int16_t> zeros(44100 * 2 * 2, 0);
    silent->add(zeros.data(), 44100 * 2);
    EXPECT_FALSE(silent->loudness(lufs));
}

}  // namespace
}  // namespace ps
