/*
 * Tests GrabTagging end to end with the TagLib writer and the EBU R128 analyser. Each track is
 * made as a tone wave, encoded with the flac tool, tagged, renamed and reported as stored, and its
 * tags are read back with metaflac. Calls follow the grab's order: jobStarting, then per track
 * audioBytes or a wave path, tagEncoded and stored, then jobEnded, which writes the album gain
 * into files already stored.
 */
#include "grab/grab_tagging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/ebur128_loudness.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/taglib_tag_writer.h"
#include "support/encoded_audio_check.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Maps metaflac's exported "NAME=value" lines; a repeated name keeps its last value, lines without
// '=' are skipped, and a final line without a newline is still read because end is then npos.
std::map<std::string, std::string> FlacTags(const fs::path& file) {
    std::map<std::string, std::string> tags;
    const std::string text =
        test::CommandOutput("metaflac --export-tags-to=- '" + file.string() + "'");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            tags[line.substr(0, equals)] = line.substr(equals + 1);
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return tags;
}

// Counts picture blocks of type 3, the front cover among FLAC's picture types, in metaflac's
// listing.
int Pictures(const fs::path& file) {
    const std::string text =
        test::CommandOutput("metaflac --list --block-type=PICTURE '" + file.string() + "'");
    int count = 0;
    for (std::size_t at = text.find("type: 3"); at != std::string::npos;
         at = text.find("type: 3", at + 1)) {
        ++count;
    }
    return count;
}

class GrabTaggingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One directory per process, cleared first in case an earlier run left it; TearDown
        // removes it again.
        dir_ = fs::temp_directory_path() / ("ps-grab-tagging-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Artist" / "Album");
        settings_.DestinationDirectory = dir_.string();
        settings_.UseID3Tag = true;
        settings_.ReplayGain = true;
        disc_.firstTrack = 1;
        disc_.lastTrack = 2;
        disc_.rows = {1, 2};
        disc_.artist = "Artist";
        disc_.album = "Album";
        // The list shows the name with the file-name characters replaced; tags keep it.
        disc_.typedNames[1] = "AC/DC: \"Live\"";
        disc_.tracks[1].name = "AC-DC- -Live-";
        disc_.tracks[2].name = "Quiet one";
        disc_.tracks[1].metadata.isrc = "DEA123456789";
        disc_.mcn = "0724384960650";
        // A 104-byte file set as the chosen cover; the tests expect it embedded once in each file
        // and copied to cover.jpg beside the tracks.
        const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j');
        std::ofstream(dir_ / "chosen.jpg", std::ios::binary) << jpeg;
        disc_.coverPicturePath = (dir_ / "chosen.jpg").string();
        // The writer and analyser exist as members before tagging_ is used, so they are handed
        // over before any test runs.
        tagging_.setServices(writer_.get(), analyser_.get());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A track as the grab does it: encoded to the temporary name, tagged there, then
    // stored under its final name.
    fs::path grabTrack(std::size_t row, double amplitude, bool feedAudio) {
        const int number = disc_.rows[row];
        const fs::path wave = dir_ / "temp.wav";
        const std::uint32_t frames = 44100 * 4;
        test::writeToneWave(wave, frames, amplitude, 0.03);
        const fs::path encoded = dir_ / "temp-abcdef.mp3";  // the name tells nothing
        EXPECT_EQ(std::system(
                      ("flac -s -f -o '" + encoded.string() + "' '" + wave.string() + "'").c_str()),
                  0);
        if (feedAudio) {
            const std::vector<std::uint8_t> bytes = test::ReadFileBytes(wave);
            // Samples go in from byte 44 on, in pieces of 25 sectors of 2352 bytes (58800 bytes),
            // with a shorter last piece.
            for (std::size_t at = 44; at < bytes.size(); at += 2352 * 25) {
                tagging_.audioBytes(row, bytes.data() + at,
                                    std::min<std::size_t>(2352 * 25, bytes.size() - at));
            }
        }
        NamingSources sources;
        sources.artist = disc_.artist;
        sources.album = disc_.album;
        sources.trackNumber = number;
        sources.trackName = disc_.tracks[static_cast<std::size_t>(number)].name;
        sources.cddbId = 0x23008a05;
        EXPECT_TRUE(
            tagging_.tagEncoded(row, encoded.string(), sources, feedAudio ? "" : wave.string()));
        // The file leaves its temporary name only after tagging, and stored reports the new path,
        // whose tags jobEnded later updates.
        const fs::path final = dir_ / "Artist" / "Album" / (std::to_string(number) + ".flac");
        fs::rename(encoded, final);
        tagging_.stored(row, final.string());
        return final;
    }

    fs::path dir_;
    Settings settings_;
    DiscRecord disc_;
    LinuxFileSystem fileSystem_;
    std::unique_ptr<TagWriter> writer_ = MakeTagLibTagWriter();
    std::unique_ptr<LoudnessAnalyser> analyser_ = MakeEbur128Analyser();
    // Declared after settings_, disc_ and fileSystem_, so those already exist when it is built
    // from them.
    GrabTagging tagging_{settings_, disc_, fileSystem_};
};

TEST_F(GrabTaggingTest, ACompletedGrabGetsOneAlbumGainTheCoverAndEveryTrackItsOwn) {
    tagging_.jobStarting();
    const fs::path loud = grabTrack(0, 16000, true);
    // The second track went to an external encoder: its gain comes from its wave.
    const fs::path quiet = grabTrack(1, 2000, false);
    auto first = FlacTags(loud);
    EXPECT_EQ(first["TITLE"], "AC/DC: \"Live\"");
    EXPECT_EQ(first["ISRC"], "DEA123456789");
    EXPECT_EQ(first["BARCODE"], "0724384960650");
    EXPECT_EQ(first["TRACKNUMBER"], "1");
    EXPECT_EQ(first["TRACKTOTAL"], "2");
    EXPECT_EQ(first["CDDB_DISCID"], "23008a05");
    // Only the track's own tags exist before jobEnded; the album gain waits for the whole job.
    EXPECT_EQ(first.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
    EXPECT_EQ(Pictures(loud), 1);

    tagging_.jobEnded(true);
    first = FlacTags(loud);
    auto second = FlacTags(quiet);
    EXPECT_EQ(first["TITLE"], "AC/DC: \"Live\"");
    EXPECT_EQ(second["TITLE"], "Quiet one");
    EXPECT_NE(first["REPLAYGAIN_TRACK_GAIN"], second["REPLAYGAIN_TRACK_GAIN"]);
    // A sine at 16000 of 32768 and one at 2000: 18.3 dB apart.
    EXPECT_NEAR(std::atof(second["REPLAYGAIN_TRACK_GAIN"].c_str()) -
                    std::atof(first["REPLAYGAIN_TRACK_GAIN"].c_str()),
                18.06, 0.05);
    ASSERT_FALSE(first["REPLAYGAIN_ALBUM_GAIN"].empty());
    EXPECT_EQ(first["REPLAYGAIN_ALBUM_GAIN"], second["REPLAYGAIN_ALBUM_GAIN"]);
    // The louder track sets the album's peak.
    EXPECT_EQ(first["REPLAYGAIN_ALBUM_PEAK"], first["REPLAYGAIN_TRACK_PEAK"]);
    EXPECT_EQ(Pictures(quiet), 1);  // replaced, never doubled
    EXPECT_TRUE(fs::exists(dir_ / "Artist" / "Album" / "cover.jpg"));
    EXPECT_TRUE(std::system(("flac -t -s '" + quiet.string() + "'").c_str()) == 0);
    // Nothing is left behind by the album pass.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Artist" / "Album"), {}), 3);
}

TEST_F(GrabTaggingTest, AnAbortedGrabOrAGrabWithoutReplayGainWritesNoAlbumGain) {
    // The first pass ends the job as not completed with ReplayGain on, the second completes it
    // with ReplayGain off; neither writes an album gain, and a track gain appears only with
    // ReplayGain on.
    for (const bool replayGain : {true, false}) {
        settings_.ReplayGain = replayGain;
        tagging_.jobStarting();
        const fs::path file = grabTrack(0, 16000, true);
        tagging_.jobEnded(!replayGain);
        const auto tags = FlacTags(file);
        EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u) << replayGain;
        EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), replayGain ? 1u : 0u);
        // Removed so the second pass can store track 1 under the same name.
        fs::remove(file);
    }
}

TEST_F(GrabTaggingTest, DefaultSettingsStillNameAFlacGrabButAddNoYearOrGenreOfTheirOwn) {
    // As a fresh installation has it: no ID3 tag asked for, this year and "Pop" as the
    // ID3 defaults, nothing known of the album's year or genre.
    settings_ = Settings{};
    // After the reset the destination must be set again so files land in the test directory.
    settings_.DestinationDirectory = dir_.string();
    settings_.ID3Year = "2026";
    settings_.ID3Genre = 13;
    tagging_.jobStarting();
    const fs::path file = grabTrack(0, 16000, true);
    tagging_.jobEnded(true);
    const auto tags = FlacTags(file);
    EXPECT_EQ(tags.at("TITLE"), "AC/DC: \"Live\"");
    EXPECT_EQ(tags.at("ARTIST"), "Artist");
    EXPECT_EQ(tags.at("ALBUM"), "Album");
    EXPECT_EQ(tags.at("TRACKNUMBER"), "1");
    // The ID3 year and genre defaults are not taken as the disc's year or genre.
    EXPECT_EQ(tags.count("DATE"), 0u);
    EXPECT_EQ(tags.count("GENRE"), 0u);
    EXPECT_EQ(Pictures(file), 1);
    EXPECT_TRUE(fs::exists(dir_ / "Artist" / "Album" / "cover.jpg"));

    // What the disc or the user says is written.
    disc_.releaseYear = "1979";
    disc_.genre = "Rock";
    // A new job on the same disc tags the track with the disc's year and genre without waiting for
    // jobEnded.
    tagging_.jobStarting();
    const fs::path again = grabTrack(1, 16000, true);
    const auto named = FlacTags(again);
    EXPECT_EQ(named.at("DATE"), "1979");
    EXPECT_EQ(named.at("GENRE"), "Rock");
    EXPECT_EQ(Pictures(again), 1);  // every later grab of the disc embeds it too
}

}  // namespace
}  // namespace ps
