/*
 * Runs the command-line program end to end through runCli, with environment variables choosing a
 * virtual drive and a list of injected faults. The drive is either the built-in demo disc or a
 * generated CUE/BIN image. Each test checks exit statuses, the JSON rows the program prints, and
 * the files left in the destination and home folders. Most tests give each run its own CliHome and
 * destination folder, but the concurrency test shares one folder between two homes on purpose. The
 * checksum subcommand checks on its own that a stored wave matches the checksum its row reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

// Environment prefix selecting the demo drive with an empty fault list; tests append a fault such
// as "nodisc" or "error=2200-2210" right after the final equals sign.
const std::string kDemo = "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=";

// Reads the whole file as bytes, so the disc database and decoded waves are compared without
// newline translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Grabs tracks 1 and 3 of the demo disc, then follows the result into the wave files, the home's
// disc database, the checksum subcommand and a repeated grab.
TEST(GrabCli, DemoDiscEndToEndWithTheNamesOfTheDiscDatabase) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto run = runCli(
        home, kDemo, "grab --json --tracks 1,3 --set DestinationDirectory=" + out.string(), false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(
        run.output.find(
            R"({"disc":{"artist":"The Virtual Players","album":"Platterscoop Demo Disc","cddb_id":")"),
        std::string::npos)
        << run.output;
    // Matches track 3's whole JSON row. It sits at row 2, and its checksum is a space followed by
    // eight upper-case hex digits with an optional X on either side. Its wave path ends in the
    // artist-and-title name, and the row ends in a comma or brace, so only a complete field list
    // matches.
    const std::regex track(
        R"re(\{"number":3,"row":2,"name":"Noise Garden","status":256,"checksum":" X?[0-9A-F]{8}X?","wave":"[^"]*/The Virtual Players - Noise Garden\.wav","compressed":null,"speed_problems":[0-9]+,"information":"Copied OK[^"]*"[,}])re");
    EXPECT_TRUE(std::regex_search(run.output, track)) << run.output;
    EXPECT_TRUE(fs::exists(out / "The Virtual Players - Morning Tones.wav"));
    EXPECT_TRUE(fs::exists(out / "The Virtual Players - Noise Garden.wav"));
    // Track 2 was not requested, so no wave may exist for it; temp.wav must not survive a finished
    // grab.
    EXPECT_FALSE(fs::exists(out / "The Virtual Players - Chord Walk.wav"));
    EXPECT_FALSE(fs::exists(out / "temp.wav"));

    // The demo's titles went into the disc database, with their order.
    const std::string cdplayer = readFile(home.path() / "cdplayer.ini");
    EXPECT_NE(cdplayer.find("artist=The Virtual Players\n"), std::string::npos) << cdplayer;
    // Titles are stored under zero-based keys, so track 3, "Noise Garden", is entry 2.
    EXPECT_NE(cdplayer.find("2=Noise Garden\n"), std::string::npos);

    // The stored file's checksum is the one the row shows.
    const auto checksum = runCli(
        home, "", "checksum '" + (out / "The Virtual Players - Noise Garden.wav").string() + "'",
        false);
    ASSERT_EQ(checksum.status, 0);
    std::smatch shown;
    // The captured group starts after the leading space inside the checksum string, so it compares
    // directly with the subcommand's output minus its newline.
    ASSERT_TRUE(std::regex_search(
        run.output, shown,
        std::regex(R"re("name":"Noise Garden","status":256,"checksum":" ([^"]+)")re")));
    EXPECT_EQ(checksum.output, shown[1].str() + "\n");

    // A second grab of the same track stores beside the first, never over it.
    ASSERT_EQ(
        runCli(home, kDemo, "grab --tracks 3 --set DestinationDirectory=" + out.string(), false)
            .status,
        0);
    // The name clash is resolved by appending "-1" before the extension.
    EXPECT_TRUE(fs::exists(out / "The Virtual Players - Noise Garden-1.wav"));
}

// Two grabs into one folder at the same time each rip into a temporary wave of their
// own: both tracks are stored whole, each under a name of its own.
TEST(GrabCli, TwoGrabsIntoOneFolderAtOnceKeepTheirOwnRips) {
    // Each run gets its own home so only the destination folder is shared; homes[0] also holds
    // that folder.
    CliHome homes[2];
    const fs::path out = homes[0].path() / "out";
    fs::create_directories(out);
    // Each thread writes only its own slot of runs, so no locking is needed; both joins finish
    // before any slot is read.
    test::CliRun runs[2];
    {
        std::thread grabs[2];
        for (int i = 0; i < 2; ++i) {
            // i is captured by value, so each thread keeps its own index while the loop moves on.
            grabs[i] = std::thread([&, i] {
                runs[i] = runCli(
                    homes[i], "PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=slow=30",
                    "grab --json --tracks 1 --set UseL3enc=0 --set DestinationDirectory=" +
                        out.string(),
                    false);
            });
        }
        for (std::thread& grab : grabs) {
            grab.join();
        }
    }
    std::vector<std::string> waves;
    for (const test::CliRun& run : runs) {
        ASSERT_EQ(run.status, 0) << run.output;
        std::smatch row;
        ASSERT_TRUE(std::regex_search(run.output, row,
                                      std::regex(R"re("checksum":" ([^"]+)","wave":"([^"]+)")re")))
            << run.output;
        waves.push_back(row[2].str());
        // The checksum subcommand recomputes the sum from the stored file; a match with the row
        // shows that neither rip wrote into the other's wave.
        const auto checksum = runCli(homes[0], "", "checksum '" + row[2].str() + "'", false);
        EXPECT_EQ(checksum.output, row[1].str() + "\n") << row[2].str();
    }
    EXPECT_NE(waves[0], waves[1]);
    // Any file left with a "temp" name would mean a grab abandoned or shared its temporary wave.
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("temp")) << entry.path();
    }
}

TEST(GrabCli, DemoGrabsIntoTheWorkingFolderWithAProgramDirectoryOfItsOwn) {
    CliHome home;
    // The shell prefix passes work as $0, changes into it and execs the arguments that follow, so
    // the program runs with work as its current folder. --demo must win over the nonexistent sheet
    // and the nodisc fault set here.
    const fs::path work = home.path() / "work";
    fs::create_directories(work);
    // The caller's own settings and virtual drive stay out of it.
    const auto run =
        runCli(home,
               "PLATTERSCOOP_VIRTUAL_DRIVE=/nonexistent.cue "
               "PLATTERSCOOP_VIRTUAL_FAULTS=nodisc sh -c 'cd \"$0\" && exec \"$@\"' '" +
                   work.string() + "'",
               "grab --demo --tracks 2 --json");
    ASSERT_EQ(run.status, 0) << run.output;
    // --demo stores into demo-output under the current folder and keeps its database in a
    // .platterscoop folder there, so the home gains neither ini file.
    const fs::path output = work / "demo-output";
    EXPECT_TRUE(fs::exists(output / "The Virtual Players - Chord Walk.wav"));
    EXPECT_TRUE(fs::exists(output / "The Virtual Players - Chord Walk.mp3"));  // lame is installed
    EXPECT_TRUE(fs::exists(output / ".platterscoop" / "cdplayer.ini"));
    EXPECT_FALSE(fs::exists(home.path() / "cdplayer.ini"));
    EXPECT_FALSE(fs::exists(home.path() / "platterscoop.ini"));
}

// The script starts the program in the background, sending its output to log.txt. It polls the
// destination every 0.05 s, for at most 400 rounds (about 20 s), until a file starting with
// "temp-" appears. It then sends SIGTERM, waits, and echoes the exit status as the only line popen
// reads.
TEST(GrabCli, ATerminationSignalAbortsTheGrabAndLeavesNoTempWave) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const fs::path log = home.path() / "log.txt";
    // Slow reads keep the first track's rip going until the signal arrives.
    const std::string script =
        "env PLATTERSCOOP_HOME='" + home.path().string() +
        "' PLATTERSCOOP_VIRTUAL_DRIVE=demo PLATTERSCOOP_VIRTUAL_FAULTS=slow=300 " PS_CLI_PATH
        " grab --json --tracks 1,2 --set DestinationDirectory='" +
        out.string() + "' > '" + log.string() + "' 2>&1 & pid=$!; i=0; while [ -z \"$(ls '" +
        out.string() +
        "' | grep '^temp-')\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
        "kill -TERM $pid; wait $pid; echo $?";
    std::FILE* shell = ::popen(script.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    // Sixteen zeroed bytes hold the status digits and newline; fgets stops after the newline.
    char status[16] = {};
    const bool read = std::fgets(status, sizeof status, shell) != nullptr;
    ::pclose(shell);
    ASSERT_TRUE(read);
    // A process killed outright by SIGTERM would be reported by the shell as 143 (128 + 15); the
    // status 1 shows the program caught the signal and shut down on its own terms.
    EXPECT_STREQ(status, "1\n");  // it ended by itself, reporting the tracks not copied
    const std::string output = readFile(log);
    // Track 1's row reports 257, not the 256 that the copied rows show in the first test.
    EXPECT_NE(output.find(R"("name":"Morning Tones","status":257)"), std::string::npos) << output;
    // An empty folder shows that both the temporary wave and any partial track file were removed.
    EXPECT_TRUE(fs::is_empty(out));
}

// --test must store nothing. The track lists "9", "3-1" (descending) and "x" are refused with exit
// status 2, while the nodisc fault gives status 1 and the drive message.
TEST(GrabCli, TestStoresNothingAndBadListsAreRefused) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const auto test =
        runCli(home, kDemo, "grab --test --tracks 2 --set DestinationDirectory=" + out.string());
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_TRUE(fs::is_empty(out));

    EXPECT_EQ(runCli(home, kDemo, "grab --tracks 9").status, 2);
    EXPECT_EQ(runCli(home, kDemo, "grab --tracks 3-1").status, 2);
    EXPECT_EQ(runCli(home, kDemo, "grab --tracks x").status, 2);
    const auto noDisc = runCli(home, kDemo + "nodisc", "grab");
    EXPECT_EQ(noDisc.status, 1);
    EXPECT_NE(noDisc.output.find("The CD drive is not ready."), std::string::npos) << noDisc.output;
}

TEST(GrabCli, APersistentReadErrorFailsTheTrackAndTheExitStatus) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    // Sectors 2100.. are track 2 of the demo disc.
    const auto run =
        runCli(home, kDemo + "error=2200-2210",
               "grab --json --tracks 2 --set DestinationDirectory=" + out.string(), false);
    EXPECT_EQ(run.status, 1) << run.output;
    // No row may report 256, the status the copied rows show in the first test, and neither the
    // track's wave nor temp.wav may remain.
    EXPECT_EQ(run.output.find("\"status\":256"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out / "The Virtual Players - Chord Walk.wav"));
    EXPECT_FALSE(fs::exists(out / "temp.wav"));
}

// A small CUE/BIN disc: three audio tracks of a tone between silences, titles on the
// sheet. Returns the sheet's path.
fs::path writeCueDisc(const fs::path& dir) {
    // Track lengths in sectors, 900 in all. At 75 sectors a second they give the INDEX 01 times
    // below: 300 sectors is 00:04:00 and 300 + 225 = 525 is 00:07:00.
    const int sectors[] = {300, 225, 375};
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    for (int track = 0; track < 3; ++track) {
        for (int sector = 0; sector < sectors[track]; ++sector) {
            // Each sector holds 588 stereo frames of two 16-bit samples, 2352 bytes.
            for (int frame = 0; frame < 588; ++frame) {
                // The first and last 20 sectors of each track stay silent, so the tone sits
                // between silences.
                const bool loud = sector >= 20 && sector < sectors[track] - 20;
                // A sawtooth whose step grows with the track. For track index 0 and frame 10: (30
                // % 200 - 100) * 80 = -5600. Values run from -8000 to 7920.
                const int value = loud ? ((frame * (track + 3)) % 200 - 100) * 80 : 0;
                for (int channel = 0; channel < 2; ++channel) {
                    // Little-endian, low byte first, with the same value written to both channels.
                    bin.put(static_cast<char>(value & 0xFF));
                    bin.put(static_cast<char>((value >> 8) & 0xFF));
                }
            }
        }
    }
    std::ofstream(dir / "disc.cue")
        << "PERFORMER \"Band\"\nTITLE \"Live\"\n"
           "FILE \"disc.bin\" BINARY\n"
           "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    TITLE \"Song\"\n    INDEX 01 00:04:00\n"
           "  TRACK 03 AUDIO\n    TITLE \"Outro\"\n    INDEX 01 00:07:00\n";
    return dir / "disc.cue";
}

TEST(GrabCli, CueImageIntoSubDirectoriesWithAdvancedNamesAndTheStoredOrder) {
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const std::string image = "PLATTERSCOOP_VIRTUAL_DRIVE=" + writeCueDisc(home.path()).string() +
                              " PLATTERSCOOP_VIRTUAL_FAULTS=";
    const std::string settings = " --set DestinationDirectory=" + out.string() +
                                 " --set DefaultDrive=PLATTER --set AdvancedNaming=True"
                                 " --set 'AdvancedNameString=%3 %4' --set ArtistAsDirectory=True"
                                 " --set AlbumAsDirectory=True";

    // The disc's titles reach the list as its CD-Text, never as the user's own entry in
    // the disc database; a play order stored there is the order the list shows and the
    // job grabs in.
    std::ofstream(home.path() / "platterscoop.ini") << "[MAIN]\nDefaultDrive=PLATTER\n";
    // The toc output gives the disc's database section name, used below to write a play order by
    // hand.
    const auto toc = runCli(home, image, "toc --json", false);
    EXPECT_NE(toc.output.find(R"("cdtext":{"album":"Live","performer":"Band")"), std::string::npos)
        << toc.output;
    std::smatch number;
    ASSERT_TRUE(
        std::regex_search(toc.output, number, std::regex(R"re("cdplayer_number":"([0-9A-F]+)")re")))
        << toc.output;
    const fs::path database = home.path() / "cdplayer.ini";
    // toc may not have created the database yet, in which case editing starts from empty text.
    std::string stored = fs::exists(database) ? readFile(database) : std::string();
    EXPECT_EQ(stored.find("Intro"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Band"), std::string::npos) << stored;
    const std::string section = "[" + number[1].str() + "]\n";
    const auto sectionAt = stored.find(section);
    // With no section for the disc, one is appended; otherwise the order line goes right after the
    // section header.
    if (sectionAt == std::string::npos) {
        // order lists zero-based track indexes: "2 0 1" puts track 3 first, then tracks 1 and 2,
        // as the rows regex below expects.
        stored += section + "order=2 0 1 \n";
    } else {
        stored.insert(sectionAt + section.size(), "order=2 0 1 \n");
    }
    // Rewritten with trunc so the edited text replaces the old file instead of extending it.
    std::ofstream(database, std::ios::binary | std::ios::trunc) << stored;

    const auto run = runCli(home, image, "grab --json" + settings, false);
    ASSERT_EQ(run.status, 0) << run.output;
    // Rows must appear in stored order, with track 3 at row 0; each .* spans the other fields
    // between rows.
    const std::regex rows(
        R"re("number":3,"row":0,"name":"Outro".*"number":1,"row":1,"name":"Intro".*"number":2,"row":2,"name":"Song")re");
    EXPECT_TRUE(std::regex_search(run.output, rows)) << run.output;
    // The artist and album settings nest the files under Band/Live, taken from the sheet's
    // PERFORMER and TITLE; the name string yields the two-digit number and the title.
    for (const char* name : {"01 Intro.wav", "02 Song.wav", "03 Outro.wav"}) {
        EXPECT_TRUE(fs::exists(out / "Band" / "Live" / name)) << name;
    }

    // Grabbing again never overwrites: the second copies are numbered.
    ASSERT_EQ(runCli(home, image, "grab --tracks 2" + settings, false).status, 0);
    EXPECT_TRUE(fs::exists(out / "Band" / "Live" / "02 Song-1.wav"));
}

// Normalized, tagged MP3 files through the real encoder, decoded back.
TEST(GrabCli, CueImageIntoNormalizedTaggedMp3FilesWithLame) {
    // Skips when lame is absent, since encoding and decoding here both use it.
    if (!fs::exists("/usr/bin/lame")) {
        GTEST_SKIP() << "lame is not installed";
    }
    CliHome home;
    const fs::path out = home.path() / "out";
    fs::create_directories(out);
    const std::string image = "PLATTERSCOOP_VIRTUAL_DRIVE=" + writeCueDisc(home.path()).string() +
                              " PLATTERSCOOP_VIRTUAL_FAULTS=";
    const auto run = runCli(home, image,
                            "grab --json --tracks 2 --set DefaultDrive=PLATTER"
                            " --set DestinationDirectory=" +
                                out.string() +
                                " --set UseNormalizing=True --set NormalizeTo=98"
                                " --set NormalizeLimit=False --set AdvancedNormalizing=False"
                                " --set UseL3enc=True --set InternalCodec=False"
                                " --set L3encFilename=/usr/bin/lame --set UseID3Tag=True"
                                " --set DeleteWave=True --set ID3Year=2026",
                            false);
    ASSERT_EQ(run.status, 0) << run.output;
    // Without advanced naming, the file is named after the disc's artist and the track title.
    const fs::path mp3 = out / "Band - Song.mp3";
    ASSERT_TRUE(fs::exists(mp3)) << run.output;
    EXPECT_FALSE(fs::exists(out / "Band - Song.wav"));
    EXPECT_FALSE(fs::exists(out / "temp.wav"));

    const std::string encoded = readFile(mp3);
    ASSERT_GT(encoded.size(), 128u);
    // An ID3v1 tag is the file's last 128 bytes: "TAG", then 30-byte title, artist and album
    // fields at offsets 3, 33 and 63, and a 4-byte year at 93. Each check includes the NUL padding
    // after the name.
    const std::string tag = encoded.substr(encoded.size() - 128);
    EXPECT_EQ(tag.substr(0, 3), "TAG");
    EXPECT_EQ(tag.substr(3, 5), std::string("Song\0", 5));
    EXPECT_EQ(tag.substr(33, 5), std::string("Band\0", 5));
    EXPECT_EQ(tag.substr(63, 5), std::string("Live\0", 5));
    EXPECT_EQ(tag.substr(93, 4), "2026");

    const fs::path decoded = home.path() / "decoded.wav";
    ASSERT_EQ(std::system(("/usr/bin/lame --quiet --decode '" + mp3.string() + "' '" +
                           decoded.string() + "'")
                              .c_str()),
              0);
    const std::string wave = readFile(decoded);
    ASSERT_GT(wave.size(), 44u);
    const std::size_t data = wave.find("data");
    ASSERT_NE(data, std::string::npos);
    // Skips the "data" id and its 4-byte size; each stereo frame is 4 bytes.
    const std::size_t frames = (wave.size() - data - 8) / 4;
    // 225 sectors of 588 frames; the decoder may keep up to a frame of padding.
    EXPECT_NEAR(static_cast<double>(frames), 225.0 * 588, 1152 * 2);
    int peak = 0;
    // Reads every 16-bit little-endian sample of both channels; the at + 1 bound stops before a
    // trailing odd byte.
    for (std::size_t at = data + 8; at + 1 < wave.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<unsigned char>(wave[at]) | (static_cast<unsigned char>(wave[at + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    // The tone peaks at 8,000 on the disc; normalized to 98 % it comes back near 32,100.
    EXPECT_GT(peak, 28000);
}

}  // namespace
}  // namespace ps
