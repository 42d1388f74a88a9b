#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "support/cli_run.h"
#include "support/tone_wave.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::runCli;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Five tracks of different tones and lengths; the second and fourth share their title, so
// that the fourth's files are numbered, which only the track order decides.
fs::path writeFiveTrackDisc(const fs::path& dir) {
    const int sectors[] = {150, 180, 210, 165, 195};
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    std::string sheet = "PERFORMER \"Band\"\nTITLE \"Live\"\nFILE \"disc.bin\" BINARY\n";
    const char* titles[] = {"One", "Song", "Three", "Song", "Five"};
    int start = 0;
    for (int track = 0; track < 5; ++track) {
        for (int sector = 0; sector < sectors[track]; ++sector) {
            for (int frame = 0; frame < 588; ++frame) {
                const int value = ((frame * (track + 2) + sector) % 300 - 150) * 60;
                for (int channel = 0; channel < 2; ++channel) {
                    const int sample = channel == 0 ? value : value / 2;
                    bin.put(static_cast<char>(sample & 0xFF));
                    bin.put(static_cast<char>((sample >> 8) & 0xFF));
                }
            }
        }
        char index[64];
        std::snprintf(index, sizeof index, "    INDEX 01 %02d:%02d:%02d\n", start / 75 / 60,
                      start / 75 % 60, start % 75);
        sheet += "  TRACK 0" + std::to_string(track + 1) + " AUDIO\n    TITLE \"" + titles[track] +
                 "\"\n" + index;
        start += sectors[track];
    }
    std::ofstream(dir / "disc.cue") << sheet;
    return dir / "disc.cue";
}

// An external encoder: its output is the track number it is given (%3) and the wave it
// read. ENCODER_MODE "fail" fails track 3; "hang" marks tracks 2 on as started (a file
// beside ENCODER_MARK) and then waits to be ended.
fs::path writeScriptEncoder(const fs::path& dir) {
    const fs::path script = dir / "encoder.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$ENCODER_MODE:$3\" in\n"
                             "  fail:03) printf partial > \"$2\"; exit 3 ;;\n"
                             "  hang:01) ;;\n"
                             "  hang:*) : > \"$ENCODER_MARK.$3\"; sleep 60 ;;\n"
                             "esac\n"
                             "sleep 0.2\n"
                             "{ printf 'encoded %s\\n' \"$3\"; cat \"$1\"; } > \"$2\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = readFile(entry.path());
        }
    }
    return files;
}

std::string names(const std::map<std::string, std::string>& files) {
    std::string list;
    for (const auto& [name, bytes] : files) {
        list += name + "\n";
    }
    return list;
}

struct Fixture {
    CliHome home;
    std::string environment;
    fs::path script;
    Fixture() {
        environment = "PLATTERSCOOP_VIRTUAL_DRIVE=" + writeFiveTrackDisc(home.path()).string() +
                      " PLATTERSCOOP_VIRTUAL_FAULTS=";
        script = writeScriptEncoder(home.path());
        std::ofstream(home.path() / "platterscoop.ini") << "[MAIN]\nDefaultDrive=PLATTER\n";
    }
    fs::path out(const std::string& name) const {
        const fs::path dir = home.path() / name;
        fs::create_directories(dir);
        return dir;
    }
    std::string settings(const fs::path& out) const {
        return " --set DefaultDrive=PLATTER --set UseL3enc=True --set UseID3Tag=True"
               " --set ID3Year=2026 --set ReplayGain=True --set DestinationDirectory=" +
               out.string();
    }
    std::string external() const {
        return " --set InternalCodec=False --set L3encFilename=" + script.string() +
               " --set UseOwnL3encArguments=True --set L3encArguments=%3";
    }
};

TEST(EncoderThreadsCli, TwoThreadsMakeTheSameFilesAsOneForEveryEncoderKind) {
    Fixture f;
    struct Case {
        const char* name;
        std::string encoder;
        const char* firstFile;
    };
    for (const Case& c :
         {Case{"mp3",
               " --set InternalCodec=True --set 'WhatCodec=MPEG Layer-3'"
               " --set 'CodecMode=128 kBit/s, 44,100 Hz, Stereo' --set DeleteWave=True",
               "Band - One.mp3"},
          Case{"be-library",
               " --set InternalCodec=True --set WhatCodec=LameEnc --set DeleteWave=True",
               "Band - One.mp3"},
          Case{"flac",
               " --set InternalCodec=True --set WhatCodec=FLAC --set 'CodecMode=Level 8'"
               " --set DeleteWave=False",
               "Band - One.flac"},
          Case{"external", f.external() + " --set DeleteWave=True", "Band - One.mp3"},
          // Every track ripped to a stored wave first, then the waves encoded.
          Case{"mp3-second-phase",
               " --set InternalCodec=True --set 'WhatCodec=MPEG Layer-3'"
               " --set 'CodecMode=128 kBit/s, 44,100 Hz, Stereo' --set DeleteWave=True"
               " --set RipAllTracksBeforeEncoding=True",
               "Band - One.mp3"},
          Case{"external-second-phase",
               f.external() + " --set DeleteWave=True --set RipAllTracksBeforeEncoding=True",
               "Band - One.mp3"}}) {
        std::map<std::string, std::string> outputs[2];
        std::string rows[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const fs::path out = f.out(std::string(c.name) + std::to_string(threads));
            const auto run = runCli(f.home, f.environment,
                                    "grab --json" + f.settings(out) + c.encoder +
                                        " --set EncoderThreads=" + std::to_string(threads),
                                    false);
            ASSERT_EQ(run.status, 0) << c.name << threads << "\n" << run.output;
            outputs[threads - 1] = filesIn(out);
            // The rows as the grab reports them, without the paths that differ.
            rows[threads - 1] = std::regex_replace(run.output, std::regex(out.string()), "OUT");
        }
        const auto& one = outputs[0];
        ASSERT_TRUE(one.count(c.firstFile)) << c.name << "\n" << names(one);
        EXPECT_EQ(names(one), names(outputs[1])) << c.name;
        for (const auto& [name, bytes] : one) {
            EXPECT_EQ(name.find("temp"), std::string::npos) << c.name << ": " << name;
            if (name.ends_with(".log")) {
                continue;  // it holds the date and the speeds
            }
            const auto other = outputs[1].find(name);
            ASSERT_NE(other, outputs[1].end()) << c.name << ": " << name;
            EXPECT_TRUE(bytes == other->second) << c.name << ": " << name << " differs";
        }
        // The clashing title: the second (longer) track keeps the plain name, the fourth is
        // numbered. FLAC's size follows the audio, so its kept waves tell.
        const std::string extension = std::string(c.name) == "flac"
                                          ? std::string(".wav")
                                          : fs::path(c.firstFile).extension().string();
        ASSERT_TRUE(one.count("Band - Song" + extension) && one.count("Band - Song-1" + extension))
            << c.name << "\n"
            << names(one);
        EXPECT_GT(one.at("Band - Song" + extension).size(),
                  one.at("Band - Song-1" + extension).size())
            << c.name;
        const std::regex statuses(R"re("status":\d+)re");
        std::string statusOne;
        std::string statusTwo;
        for (std::sregex_iterator i(rows[0].begin(), rows[0].end(), statuses), end; i != end; ++i) {
            statusOne += i->str();
        }
        for (std::sregex_iterator i(rows[1].begin(), rows[1].end(), statuses), end; i != end; ++i) {
            statusTwo += i->str();
        }
        EXPECT_EQ(statusOne, statusTwo) << c.name;
    }
}

// In both phases: while the tracks are read, and after every track was ripped to a stored
// wave first.
const char* const kPhases[] = {"", " --set RipAllTracksBeforeEncoding=True"};

TEST(EncoderThreadsCli, AFailingEncoderOnTrackThreeLosesOnlyThatTrack) {
    Fixture f;
    for (const std::string phase : kPhases) {
        SCOPED_TRACE(phase);
        const fs::path out = f.out(phase.empty() ? "out" : "out-second-phase");
        const auto run = runCli(f.home, "ENCODER_MODE=fail " + f.environment,
                                "grab --json" + f.settings(out) + f.external() +
                                    " --set DeleteWave=True --set EncoderThreads=2" + phase,
                                false);
        EXPECT_NE(run.output.find(R"("number":3,"row":2,"name":"Three")"), std::string::npos)
            << run.output;
        const auto files = filesIn(out);
        for (const char* name : {"Band - One.mp3", "Band - Song.mp3", "Band - Three.wav",
                                 "Band - Song-1.mp3", "Band - Five.mp3"}) {
            EXPECT_TRUE(files.count(name)) << name << "\n" << names(files);
        }
        EXPECT_FALSE(files.count("Band - Three.mp3")) << names(files);
        for (const char* name :
             {"Band - One.wav", "Band - Song.wav", "Band - Song-1.wav", "Band - Five.wav"}) {
            EXPECT_FALSE(files.count(name)) << name << "\n" << names(files);
        }
        EXPECT_EQ(files.at("Band - Five.mp3").substr(0, 11), "encoded 05\n");
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(name.find("temp"), std::string::npos) << name;
        }
        const std::regex rowStatus(R"re("number":(\d),[^{}]*"status":(\d+))re");
        std::map<std::string, std::string> status;
        for (std::sregex_iterator i(run.output.begin(), run.output.end(), rowStatus), end; i != end;
             ++i) {
            status[(*i)[1]] = (*i)[2];
        }
        EXPECT_EQ(status["3"], "264") << run.output;
        for (const char* other : {"1", "2", "4", "5"}) {
            EXPECT_EQ(status[other], "256") << other << "\n" << run.output;
        }
    }
}

TEST(EncoderThreadsCli, AbortAllWithTwoEncodersRunningKeepsEveryFinishedFile) {
    Fixture f;
    for (const std::string phase : kPhases) {
        SCOPED_TRACE(phase);
        const std::string tag = phase.empty() ? "first" : "second";
        const fs::path out = f.out("out-" + tag);
        const fs::path mark = f.home.path() / ("started-" + tag);
        // The pause lets the fourth track's read end (it is slow under the sanitizers): the
        // reader then waits for a free encoder until the interrupt.
        const std::string command =
            "env PLATTERSCOOP_HOME='" + f.home.path().string() +
            "' ENCODER_MODE=hang ENCODER_MARK='" + mark.string() + "' " + f.environment + " " +
            PS_CLI_PATH + " grab --json" + f.settings(out) + f.external() +
            " --set DeleteWave=True --set EncoderThreads=2" + phase + " > '" +
            (f.home.path() / "grab.json").string() +
            "' 2>&1 & pid=$!; i=0; while [ $i -lt 300 ]; do" + " [ -e '" + mark.string() +
            ".02' ] && [ -e '" + mark.string() +
            ".03' ] && break; sleep 0.1; i=$((i + 1)); done; sleep 2; kill -INT $pid; wait $pid";
        const auto started = std::chrono::steady_clock::now();
        std::system(command.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_TRUE(fs::exists(mark.string() + ".02"));
        EXPECT_TRUE(fs::exists(mark.string() + ".03"));

        const auto files = filesIn(out);
        // Track 1 was encoded and stored; the two running encoders were ended and their
        // tracks' waves kept, as was the wave of the track read while they ran (the fifth's
        // too, in the second phase, where every track was read first).
        EXPECT_TRUE(files.count("Band - One.mp3")) << names(files);
        EXPECT_FALSE(files.count("Band - One.wav")) << names(files);
        for (const char* name : {"Band - Song.wav", "Band - Three.wav", "Band - Song-1.wav"}) {
            EXPECT_TRUE(files.count(name)) << name << "\n" << names(files);
        }
        EXPECT_EQ(files.count("Band - Five.wav"), phase.empty() ? 0u : 1u) << names(files);
        // The fourth track, read while the encoders ran, took its name after the second's:
        // the second's (longer) wave has the plain name.
        if (files.count("Band - Song.wav") != 0 && files.count("Band - Song-1.wav") != 0) {
            EXPECT_GT(files.at("Band - Song.wav").size(), files.at("Band - Song-1.wav").size());
        }
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(name.find("temp"), std::string::npos) << name;
            EXPECT_FALSE(name.ends_with(".mp3") && name != "Band - One.mp3") << name;
        }
        const std::string json = readFile(f.home.path() / "grab.json");
        EXPECT_NE(json.find(R"("number":2,"row":1,"name":"Song")"), std::string::npos) << json;
    }
}

// In text output a scripted user sees the encoders work: the queue line as it changes.
TEST(EncoderThreadsCli, TheTextOutputShowsTheEncodersAtWork) {
    Fixture f;
    for (const std::string phase : kPhases) {
        SCOPED_TRACE(phase);
        const fs::path out = f.out(phase.empty() ? "text" : "text-second-phase");
        const auto run = runCli(f.home, f.environment,
                                "grab" + f.settings(out) + f.external() +
                                    " --set DeleteWave=True --set EncoderThreads=2" + phase,
                                false);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr("Encoding 2 tracks: 1, 2")) << run.output;
        // A queue with no run going has nothing to show, not "Encoding 0 tracks: ".
        EXPECT_EQ(run.output.find("Encoding 0"), std::string::npos) << run.output;
        if (!phase.empty()) {
            // The stored waves are all there at once: the third waits for the first two.
            EXPECT_THAT(run.output, ::testing::HasSubstr("Encoding 2 tracks: 1, 2; waiting: 3"))
                << run.output;
        }
        // With two encoders the second track never waits: the first is all the queue holds.
        EXPECT_EQ(run.output.find("waiting: 2"), std::string::npos) << run.output;
        const auto json = runCli(f.home, f.environment,
                                 "grab --json" + f.settings(f.out(phase.empty() ? "j" : "j2")) +
                                     f.external() + " --set EncoderThreads=2" + phase,
                                 false);
        EXPECT_EQ(json.output.find("Encoding "), std::string::npos) << json.output;
    }
}

// `encode` over several files: as many at once as EncoderThreads allows, each file told in
// the order given, a name two files share numbered in that order, the bytes those of one
// after the other, and a file that fails is only its own failure.
TEST(EncoderThreadsCli, EncodingSeveralFilesGivesWhatOneAtATimeGives) {
    Fixture f;
    const fs::path in = f.out("in");
    std::vector<std::string> waves;
    const char* inputs[] = {"a/Song.wav", "b/Song.wav", "c/bad.wav", "d/Last.wav"};
    for (int i = 0; i < 4; ++i) {
        const fs::path wave = in / inputs[i];
        fs::create_directories(wave.parent_path());
        test::writeToneWave(wave, 44100 * (2 + i), 8000, 0.05 * (i + 1));
        waves.push_back(wave.string());
    }
    // The program's failing file is one it cannot read; the codec's one that is no wave.
    const fs::path program = f.home.path() / "copy.sh";
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"${1##*/}\" in bad*) exit 3 ;; esac\n"
                              "sleep 0.2\n"
                              "cat \"$1\" > \"$2\"\n";
    fs::permissions(program, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string encoder;
        const char* extension;
    };
    for (const Case& c :
         {Case{"codec",
               " --set InternalCodec=True --set 'WhatCodec=MPEG Layer-3'"
               " --set 'CodecMode=128 kBit/s, 44,100 Hz, Stereo'",
               ".mp3"},
          Case{"program",
               " --set InternalCodec=False --set L3encFilename=" + program.string() +
                   " --set UseOwnL3encArguments=True --set 'L3encArguments=%1 %2'",
               ".mp3"}}) {
        if (std::string(c.name) == "codec") {
            std::ofstream(waves[2], std::ios::trunc) << "RIFF but no wave";
        }
        std::map<std::string, std::string> outputs[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const fs::path out = f.out(std::string("encoded-") + c.name + std::to_string(threads));
            std::string files;
            for (const std::string& wave : waves) {
                files += " '" + wave + "'";
            }
            const auto run = runCli(f.home, "",
                                    "encode --json" + files + c.encoder +
                                        " --set DestinationDirectory=" + out.string() +
                                        " --set EncoderThreads=" + std::to_string(threads),
                                    false);
            EXPECT_EQ(run.status, 1) << c.name << threads << "\n" << run.output;
            std::vector<std::string> told;
            const std::regex line(R"re(\{"file":"([^"]*)".*?"output":("[^"]*"|null))re");
            for (std::sregex_iterator i(run.output.begin(), run.output.end(), line), end; i != end;
                 ++i) {
                told.push_back(fs::path((*i)[1].str()).filename().string() + " -> " +
                               fs::path((*i)[2].str()).filename().string());
            }
            const std::string ext = c.extension;
            EXPECT_EQ(told, (std::vector<std::string>{
                                "Song.wav -> Song" + ext + "\"", "Song.wav -> Song-1" + ext + "\"",
                                "bad.wav -> null", "Last.wav -> Last" + ext + "\""}))
                << c.name << threads << "\n"
                << run.output;
            EXPECT_NE(run.output.find("\"error\""), std::string::npos) << run.output;
            outputs[threads - 1] = filesIn(out);
        }
        EXPECT_EQ(names(outputs[0]), "Last.mp3\nSong-1.mp3\nSong.mp3\n") << c.name;
        EXPECT_TRUE(outputs[0] == outputs[1]) << c.name;
        for (const std::string& wave : waves) {
            EXPECT_TRUE(fs::exists(wave)) << wave;  // a chosen file is never deleted
        }
    }
}

// Ctrl+C or a termination signal while two encoder programs run ends both, leaves no
// temporary output, keeps what was finished and exits 1.
TEST(EncoderThreadsCli, AnInterruptedEncodeEndsEveryEncoderAndKeepsWhatWasFinished) {
    Fixture f;
    const fs::path in = f.out("interrupted-in");
    const fs::path out = f.out("interrupted-out");
    std::string files;
    for (const char* name : {"one.wav", "slow2.wav", "slow3.wav", "four.wav"}) {
        test::writeToneWave(in / name, 44100, 8000, 0.05);
        files += " '" + (in / name).string() + "'";
    }
    // A "slow" file's run notes its process and waits to be ended.
    const fs::path program = f.home.path() / "hang.sh";
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"${1##*/}\" in slow*) echo $$ > \"$1.pid\"; "
                              "printf partial > \"$2\"; exec sleep 60 ;; esac\n"
                              "cat \"$1\" > \"$2\"\n";
    fs::permissions(program, fs::perms::owner_all);
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const std::string slow2 = (in / "slow2.wav.pid").string();
        const std::string slow3 = (in / "slow3.wav.pid").string();
        const std::string command =
            "env PLATTERSCOOP_HOME='" + f.home.path().string() + "' " + PS_CLI_PATH +
            " encode --json" + files +
            " --set InternalCodec=False --set L3encFilename=" + program.string() +
            " --set UseOwnL3encArguments=True --set 'L3encArguments=%1 %2'"
            " --set EncoderThreads=2 --set DestinationDirectory=" +
            out.string() + " > '" + (f.home.path() / "encode.json").string() +
            "' 2>&1 & pid=$!; i=0; while [ $i -lt 300 ]; do [ -s '" + slow2 + "' ] && [ -s '" +
            slow3 + "' ] && break; sleep 0.1; i=$((i + 1)); done; kill -" + signal +
            " $pid; wait $pid; echo $? > '" + (f.home.path() / "status").string() + "'";
        const auto started = std::chrono::steady_clock::now();
        std::system(command.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(readFile(f.home.path() / "status"), "1\n");
        EXPECT_EQ(names(filesIn(out)), "one.mp3\n");
        for (const std::string& pid : {readFile(slow2), readFile(slow3)}) {
            ASSERT_FALSE(pid.empty());
            // Gone, or ended and waiting to be reaped by the system's first process.
            std::ifstream stat("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
            std::string number, name, state;
            stat >> number >> name >> state;
            EXPECT_TRUE(!stat || state == "Z") << "an encoder went on after the command ended";
        }
        const std::string json = readFile(f.home.path() / "encode.json");
        EXPECT_NE(json.find("one.mp3"), std::string::npos) << json;
        EXPECT_NE(json.find("interrupted"), std::string::npos) << json;
        fs::remove(slow2);
        fs::remove(slow3);
        fs::remove(out / "one.mp3");
    }
}

}  // namespace
}  // namespace ps
