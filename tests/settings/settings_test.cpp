/*
 * Tests for the settings record's loading, defaults and saving. A fixture writes a small INI text
 * to a temporary file, loads it over the built-in defaults through a fixed SettingsEnvironment,
 * and compares chosen fields with expected text, so each case shows one reading rule. Other tests
 * compare savedEntries and readOnlyEntries with fixed key lists and check round trips through
 * saveSettings and loadSettings. They also cover the ProgramRunning marker, overrides passed to
 * loadSettings, and a file the test user may not read. Each test gets its own directory, made in
 * SetUp and removed in TearDown.
 */
#include "settings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "settings/profile_file.h"
#include "support/faulty_file_system.h"
#include "support/permission_bound_user.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using Entries = SettingsEntries;

// Fixture that owns a per-test temporary settings file and an environment whose directory and
// player-icon checks are answered from two editable in-memory tables.
class SettingsTest : public ::testing::Test {
  protected:
    // Builds a fresh directory and a fixed environment before each test, so results never depend
    // on the real machine's screen, year or folders.
    void SetUp() override {
        // The directory name carries the test's source line, so each test in this file works in
        // its own directory.
        dir_ = fs::temp_directory_path() /
               ("settings_test_" +
                std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        // Clears anything a crashed earlier run left behind before the directory is created again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "platterscoop.ini").string();

        // The year, the screen size and the designed window size feed the expected defaults below:
        // ID3Year becomes 2026, and a rejected layout falls back to 640x480.
        env_.programDirectory = "/home/user/.config/platterscoop";
        env_.defaultDestinationDirectory = "/home/user/Music";
        env_.currentYear = 2026;
        env_.screenWidth = 1920;
        env_.screenHeight = 1080;
        env_.fileSystem = &test::RealFileSystem();
        env_.designedWindowWidth = 640;
        env_.designedWindowHeight = 480;
        // Both callbacks capture this and read directories_ and players_ at call time, so a test
        // can change those tables before loading. Only directories listed in directories_ count as
        // enterable.
        env_.canEnterDirectory = [this](const std::string& d) { return directories_.count(d) > 0; };
        // A program not in players_ gives -1; a listed one gives its icon count, for example 3 for
        // /usr/bin/player.
        env_.playerIconCount = [this](const std::string& program) {
            const auto at = players_.find(program);
            return at == players_.end() ? -1 : at->second;
        };
    }
    // Runs after every test, whatever its outcome, so no settings file outlives its test.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes in binary mode, so the text reaches the file byte for byte and the contents() checks
    // compare exact bytes.
    void write(const std::string& content) const {
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    // Reads the whole file back unchanged, so tests can prove that a load or a failed save left
    // the bytes alone.
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The built-in defaults for env_; every load in these tests starts from this record.
    Settings defaults() const {
        Settings s;
        setDefaults(s, env_);
        return s;
    }
    // Loads a [MAIN] section holding just these keys.
    Settings loadKeys(const Entries& keys) {
        // Each key becomes one KEY=VALUE line under [MAIN], in the order given, and the loaded
        // record starts from the defaults.
        std::string content = "[MAIN]\n";
        for (const auto& [key, value] : keys) {
            content += key + "=" + value + "\n";
        }
        write(content);
        Settings s = defaults();
        loadSettings(s, path_, env_);
        return s;
    }

    // The per-test directory and the settings file path inside it; both are set in SetUp.
    fs::path dir_;
    std::string path_;
    SettingsEnvironment env_;
    // The only directories canEnterDirectory accepts; /home/user/Music is also the default
    // destination.
    std::set<std::string> directories_ = {"/home/user/Music", "/data/rips"};
    // /usr/bin/player has three icons and /usr/bin/bare none, so the icon cases can test a valid
    // index, a clamped index and an empty icon set.
    std::map<std::string, int> players_ = {{"/usr/bin/player", 3}, {"/usr/bin/bare", 0}};
};

// Formats trackNameOrderCode as at least four upper-case hex digits, so a code of 0x2143 reads
// "2143" and compares with the file's digit text.
std::string order(const Settings& s) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", s.trackNameOrderCode());
    return text;
}

// Table test: every case loads one small [MAIN] section and reads one derived value as text.
TEST_F(SettingsTest, ReadingRules) {
    using Field = std::function<std::string(const Settings&)>;
    struct Case {
        Entries keys;
        Field field;
        std::string expected;
    };
    // num and yes turn numbers and flags into text, so every Field returns a comparable string.
    const auto num = [](auto value) { return std::to_string(value); };
    const auto yes = [](bool value) { return std::string(value ? "on" : "off"); };
    // Examples from the table: int16 keys keep the low 16 bits, so AverageLow 40000 becomes 40000
    // - 65536 = -25536 and Debug 65537 becomes 1. Out-of-range values are clamped or replaced by
    // the default: ReadOffset -3001 gives -3000, PartialLength 0 gives 1, ShutDownDelay 5 gives
    // 10. Bad text falls back to the default: L3encBitrate 100000 is not accepted and stays
    // 112000, and TrackNameOrder 5123, 214 and 1134 each fall back to 1234. Text keys are cut to a
    // length limit, so OwnExtension keeps its first ten characters and ID3Comment keeps 250 of
    // 260.
    const Case cases[] = {
        // "Nix" is the missing marker, in any key
        {{{"NormalizeTo", "Nix"}}, [&](const Settings& s) { return num(s.NormalizeTo); }, "98"},
        {{{"ShowChecksum", "Nix"}}, [&](const Settings& s) { return yes(s.ShowChecksum); }, "on"},
        {{{"WhatCodec", "Nix"}}, [](const Settings& s) { return s.WhatCodec; }, "None"},
        {{{"CD-ROMType", "nix"}}, [](const Settings& s) { return s.CD_ROMType; }, "ATAPI"},
        {{{"CD-ROMType", ""}}, [](const Settings& s) { return s.CD_ROMType; }, "ATAPI"},
        {{{"ASPIRipSpeed", "4x"}}, [](const Settings& s) { return s.ASPIRipSpeed; }, "4x"},
        {{{"DefaultInputSoundCard", "Nix"}},
         [](const Settings& s) { return s.DefaultInputSoundCard; },
         "Default"},
        {{{"DefaultDrive", ""}}, [](const Settings& s) { return s.DefaultDrive; }, "First found"},
        {{{"DefaultDrive", "Nix"}}, [](const Settings& s) { return s.DefaultDrive; }, ""},
        // booleans
        {{{"UseL3enc", "yes"}}, [&](const Settings& s) { return yes(s.UseL3enc); }, "on"},
        {{{"UseL3enc", "1"}}, [&](const Settings& s) { return yes(s.UseL3enc); }, "on"},
        {{{"UseL3enc", "TRUE"}}, [&](const Settings& s) { return yes(s.UseL3enc); }, "on"},
        {{{"UseL3enc", "2"}}, [&](const Settings& s) { return yes(s.UseL3enc); }, "off"},
        {{{"ShowChecksum", "no"}}, [&](const Settings& s) { return yes(s.ShowChecksum); }, "off"},
        // integers: strict decimal with the boolean fallback; int16 keeps the low 16 bits
        {{{"CompressLimit", "True"}}, [&](const Settings& s) { return num(s.CompressLimit); }, "1"},
        {{{"CompressLimit", "80%"}}, [&](const Settings& s) { return num(s.CompressLimit); }, "0"},
        {{{"NormalizeTo", "65634"}}, [&](const Settings& s) { return num(s.NormalizeTo); }, "98"},
        {{{"AverageLow", "40000"}}, [&](const Settings& s) { return num(s.AverageLow); }, "-25536"},
        {{{"CDSpeed", "40000"}}, [&](const Settings& s) { return num(s.CDSpeed); }, "100"},
        {{{"Debug", "65537"}}, [&](const Settings& s) { return num(s.Debug); }, "1"},
        // clamps and replacements
        {{{"L3encBitrate", "100000"}},
         [&](const Settings& s) { return num(s.L3encBitrate); },
         "112000"},
        {{{"L3encBitrate", "128000"}},
         [&](const Settings& s) { return num(s.bitrateIndex()); },
         "8"},
        {{{"TrackNameOrder", "2143xyz"}}, order, "2143"},
        {{{"TrackNameOrder", "5123"}}, order, "1234"},
        {{{"TrackNameOrder", "214"}}, order, "1234"},
        {{{"TrackNameOrder", "1134"}}, order, "1234"},
        {{{"DiscardOffset", "250"}, {"StartOffset", "7"}},
         [&](const Settings& s) { return num(s.DiscardOffset) + "/" + num(s.StartOffset); },
         "100/7"},
        {{{"DiscardOffset", "-5"}}, [&](const Settings& s) { return num(s.DiscardOffset); }, "0"},
        {{{"ReadOffset", "-3001"}}, [&](const Settings& s) { return num(s.ReadOffset); }, "-3000"},
        {{{"ReadOffset", "667"}}, [&](const Settings& s) { return num(s.ReadOffset); }, "667"},
        {{{"StartOffset", "-200"}, {"EndOffset", "151"}},
         [&](const Settings& s) { return num(s.StartOffset) + "/" + num(s.EndOffset); },
         "-150/150"},
        {{{"ID3Genre", "200"}}, [&](const Settings& s) { return num(s.ID3Genre); }, "13"},
        {{{"ID3Genre", "255"}}, [&](const Settings& s) { return num(s.ID3Genre); }, "255"},
        {{{"ID3Genre", "148"}}, [&](const Settings& s) { return num(s.ID3Genre); }, "148"},
        {{{"ID3Genre", "-1"}}, [&](const Settings& s) { return num(s.ID3Genre); }, "13"},
        {{{"PartialStart", "0"}}, [&](const Settings& s) { return num(s.PartialStart); }, "0"},
        {{{"PartialStart", "-3"}}, [&](const Settings& s) { return num(s.PartialStart); }, "0"},
        {{{"PartialStart", "100001"}},
         [&](const Settings& s) { return num(s.PartialStart); },
         "100000"},
        {{{"PartialLength", "0"}}, [&](const Settings& s) { return num(s.PartialLength); }, "1"},
        {{{"ShutDownDelay", "5"}}, [&](const Settings& s) { return num(s.ShutDownDelay); }, "10"},
        {{{"ShutDownDelay", "4000"}},
         [&](const Settings& s) { return num(s.ShutDownDelay); },
         "3600"},
        {{{"FadeTime", "5"}}, [&](const Settings& s) { return num(s.FadeTime); }, "3"},
        {{{"AutoStopSeconds", "0"}},
         [&](const Settings& s) { return num(s.AutoStopSeconds); },
         "1"},
        {{{"EncoderPriority", "3"}},
         [&](const Settings& s) { return num(s.EncoderPriority); },
         "2"},
        {{{"EncoderThreads", "-1"}}, [&](const Settings& s) { return num(s.EncoderThreads); }, "0"},
        {{{"EncoderThreads", "3"}}, [&](const Settings& s) { return num(s.EncoderThreads); }, "3"},
        {{{"InputVolume", "101"}}, [&](const Settings& s) { return num(s.InputVolume); }, "75"},
        {{{"InputVolume", "0"}}, [&](const Settings& s) { return num(s.InputVolume); }, "0"},
        {{{"SplitTrackSensitivity", "0"}},
         [&](const Settings& s) { return num(s.SplitTrackSensitivity); },
         "5"},
        {{{"CDSpeed", "0"}, {"ComputerSpeed", "-5"}},
         [&](const Settings& s) { return num(s.CDSpeed) + "/" + num(s.ComputerSpeed); },
         "100/500"},
        {{{"OwnExtension", "abcdefghijklm"}},
         [](const Settings& s) { return s.OwnExtension; },
         "abcdefghij"},
        {{{"ID3Year", "19999"}}, [](const Settings& s) { return s.ID3Year; }, "1999"},
        {{{"ID3Comment", std::string(260, 'c')}},
         [&](const Settings& s) { return num(s.ID3Comment.size()); },
         "250"},
        // fractions: "%.4f", not above 0 gives 2, above 100 gives 100
        {{{"CodecHq", "3.25"}},
         [](const Settings& s) { return settingsFraction(s.CodecHq); },
         "3.2500"},
        {{{"CodecHq", "0"}},
         [](const Settings& s) { return settingsFraction(s.CodecHq); },
         "2.0000"},
        {{{"CodecLq", "-1.5"}},
         [](const Settings& s) { return settingsFraction(s.CodecLq); },
         "2.0000"},
        {{{"CodecLq", "150"}},
         [](const Settings& s) { return settingsFraction(s.CodecLq); },
         "100.0000"},
        {{{"CodecHq", "inf"}},
         [](const Settings& s) { return settingsFraction(s.CodecHq); },
         "2.0000"},
        {{{"CodecHq", "True"}},
         [](const Settings& s) { return settingsFraction(s.CodecHq); },
         "1.0000"},
        {{{"EncodingSpeed", "1.5,,0,7, 2.25 ,x"}},
         [](const Settings& s) {
             // EncodingSpeed "1.5,,0,7, 2.25 ,x" is read item by item: 1.5, 7 and the trimmed 2.25
             // are used. The empty item, the 0 and the x keep the default at their position
             // (1.5368, 2.0304, 3.8000), and positions after the text also keep their defaults,
             // giving twelve values.
             std::string all;
             for (double v : s.EncodingSpeed) {
                 all += settingsFraction(v) + " ";
             }
             return all;
         },
         "1.5000 1.5368 2.0304 7.0000 2.2500 3.8000 4.5000 4.9338 4.9575 5.2500 5.5800 5.0000 "},
        // enumerated texts
        {{{"PeakOrAverage", "avarage"}},
         [](const Settings& s) { return s.PeakOrAverage; },
         "AVERAGE"},
        {{{"PeakOrAverage", "mean"}}, [](const Settings& s) { return s.PeakOrAverage; }, "PEAK"},
        {{{"CompressionWhen", "only if loud"}},
         [&](const Settings& s) { return num(s.compressionWhenCode()); },
         "2"},
        {{{"CompressionWhen", "never"}},
         [&](const Settings& s) { return num(s.compressionWhenCode()); },
         "0"},
        {{{"CompressionWhen", "ALWAYS"}},
         [](const Settings& s) { return s.CompressionWhen; },
         "ALWAYS"},
        {{{"CompressionWhen", "sometimes"}},
         [](const Settings& s) { return s.CompressionWhen; },
         "ONLY WHEN NEEDED"},
        {{{"CDDBConnectVia", "http"}}, [](const Settings& s) { return s.CDDBConnectVia; }, "HTTP"},
        {{{"CDDBConnectVia", "smtp"}},
         [](const Settings& s) { return s.CDDBConnectVia; },
         "TCP/IP"},
        {{{"LineInRecordMode", "manual"}},
         [&](const Settings& s) { return num(s.lineInRecordModeCode()); },
         "1"},
        {{{"LineInRecordMode", "manual"}, {"StartInLineInMode", "True"}},
         [&](const Settings& s) { return num(s.lineInRecordModeCode()); },
         "3"},
        {{{"LineInRecordMode", "loop"}},
         [](const Settings& s) { return s.LineInRecordMode; },
         "AUTO SPLIT TRACKS"},
        {{{"ASPIInversedByteOrder", "yes"}},
         [&](const Settings& s) { return num(s.aspiInversedByteOrderCode()); },
         "2"},
        {{{"ASPIInversedByteOrder", "No"}},
         [&](const Settings& s) { return num(s.aspiInversedByteOrderCode()); },
         "1"},
        {{{"ASPIInversedByteOrder", "maybe"}},
         [&](const Settings& s) { return num(s.aspiInversedByteOrderCode()); },
         "0"},
        {{{"E-MailAdress", "john doe@example.com"}},
         [](const Settings& s) { return s.eMailPlusForm() + "|" + s.eMailSpaceForm(); },
         "john+doe+example.com|john doe example.com"},
        {{{"DontStartScreensaver", "True"}},
         [&](const Settings& s) { return yes(s.screensaverAllowed()); },
         "off"},
        // access mode and drive keys: raw texts for the start-up selection
        {{{"AccessMode", "mscdex"}},
         [&](const Settings& s) { return s.AccessMode + "/" + num(s.accessMode); },
         "mscdex/0"},
        {{{"AccessMode", "analog"}}, [&](const Settings& s) { return num(s.accessMode); }, "2"},
        {{{"AccessMode", "SCSI"}}, [&](const Settings& s) { return num(s.accessMode); }, "1"},
        {{},
         [&](const Settings& s) {
             // With no keys at all, the access mode and both drive texts read as the "Nix" marker,
             // and both drive indexes stay -1.
             return s.AccessMode + "/" + s.ANALOGCDRomDrive + "/" + s.MSCDEXCDRomDrive + "/" +
                    num(s.analogDrive) + "/" + num(s.mscdexDrive);
         },
         "Nix/Nix/Nix/-1/-1"},
        {{{"ANALOGCDRomDrive", "e:"}, {"MSCDEXCDRomDrive", "1"}},
         [&](const Settings& s) {
             // A drive letter maps to its place from A counted from 0, so "e:" gives 4. The text
             // "1" is not a drive letter and leaves mscdexDrive at -1.
             return s.ANALOGCDRomDrive + "/" + num(s.analogDrive) + "/" + num(s.mscdexDrive);
         },
         "e:/4/-1"},
        // destination directory (h)
        {{{"DestinationDirectory", "/data/rips"}},
         [](const Settings& s) { return s.DestinationDirectory; },
         "/data/rips"},
        {{{"DestinationDirectory", "/gone"}},
         [](const Settings& s) { return s.DestinationDirectory; },
         "/home/user/Music"},
        {{{"DestinationDirectory", ""}},
         [](const Settings& s) { return s.DestinationDirectory; },
         "/home/user/Music"},
        // player icon (m)
        {{{"MP3Player", "/usr/bin/player"}, {"MP3PlayerIcon", "x"}, {"MP3PlayerCurrentIcon", "7"}},
         [&](const Settings& s) { return s.MP3PlayerIcon + "/" + num(s.MP3PlayerCurrentIcon); },
         "FromMP3Player/2"},
        {{{"MP3Player", "/usr/bin/player"},
          {"MP3PlayerIcon", "FromMP3Player"},
          {"MP3PlayerCurrentIcon", "-4"}},
         [&](const Settings& s) { return s.MP3PlayerIcon + "/" + num(s.MP3PlayerCurrentIcon); },
         "FromMP3Player/0"},
        {{{"MP3Player", "/missing"}, {"MP3PlayerIcon", "FromMP3Player"}},
         [](const Settings& s) { return s.MP3PlayerIcon; },
         "Default"},
        {{{"MP3Player", "/usr/bin/bare"}, {"MP3PlayerIcon", "FromMP3Player"}},
         [](const Settings& s) { return s.MP3PlayerIcon; },
         "Default"},
        {{{"MP3PlayerIcon", "FromMP3Player"}},
         [](const Settings& s) { return s.MP3PlayerIcon; },
         "Default"},
        {{{"MP3Player", "/usr/bin/player"}, {"MP3PlayerIcon", "default"}},
         [](const Settings& s) { return s.MP3PlayerIcon; },
         "Default"},
    };
    // Every case runs even when one fails; the label lists the case's keys, so a failure message
    // names the failing input.
    for (const Case& c : cases) {
        std::string label;
        for (const auto& [key, value] : c.keys) {
            label += key + "=" + value + " ";
        }
        EXPECT_EQ(c.field(loadKeys(c.keys)), c.expected) << label;
    }
}

// Table test for the saved window layout on a 1920x1080 screen. A valid layout is kept and marked
// applied; a rejected one falls back to 640x480 and is centred.
TEST_F(SettingsTest, WindowRules) {
    struct Case {
        Entries keys;
        // The expected text packs the four column widths, the size, the left and top positions and
        // whether the saved layout is used.
        std::string expected;  // columns, width x height, left, top, applied
    };
    // A layout that passes every check; each case changes only one or two of its keys.
    const Entries good = {{"Column1Width", "100"}, {"Column2Width", "60"}, {"Column3Width", "60"},
                          {"Column4Width", "60"},  {"WindowWidth", "800"}, {"WindowHeight", "600"},
                          {"WindowLeft", "100"},   {"WindowTop", "100"}};
    // Copies good and overwrites the values of keys it already has; a change naming any other key
    // is ignored, and the key order stays as in good.
    const auto with = [&good](const Entries& changes) {
        Entries keys = good;
        for (const auto& change : changes) {
            for (auto& entry : keys) {
                if (entry.first == change.first) {
                    entry.second = change.second;
                }
            }
        }
        return keys;
    };
    // Bounds shown by the cases: WindowLeft may range from -200 to 1720 (1920 - 200), and
    // WindowTop from at least -9 up to 880 (1080 - 200). A 1921 width or a 1081 height is
    // rejected. Column widths are raised to minimums (30 to 50, 10 to 20). A -1 column width
    // rejects the layout. After a rejection, top becomes -10, and left becomes -10 only when left
    // itself was out of range.
    const Case cases[] = {
        {good, "100,60,60,60 800x600 100 100 applied"},
        {with({{"Column1Width", "30"}, {"Column3Width", "10"}}),
         "50,60,20,60 800x600 100 100 applied"},
        {with({{"Column2Width", "-1"}}), "100,-1,60,60 640x480 100 -10 centred"},
        {with({{"WindowWidth", "1921"}}), "100,60,60,60 640x480 100 -10 centred"},
        {with({{"WindowHeight", "1081"}}), "100,60,60,60 640x480 100 -10 centred"},
        {with({{"WindowTop", "-9"}, {"WindowLeft", "-200"}}),
         "100,60,60,60 800x600 -200 -9 applied"},
        {with({{"WindowTop", "-50"}}), "100,60,60,60 640x480 100 -10 centred"},
        {with({{"WindowLeft", "-201"}}), "100,60,60,60 640x480 -10 -10 centred"},
        {with({{"WindowTop", "880"}, {"WindowLeft", "1720"}}),
         "100,60,60,60 800x600 1720 880 applied"},
        {with({{"WindowTop", "881"}}), "100,60,60,60 640x480 100 -10 centred"},
        {with({{"WindowLeft", "1721"}}), "100,60,60,60 640x480 -10 -10 centred"},
    };
    // Loads each layout with only these keys in [MAIN] and flattens the result into the same text
    // form as expected.
    for (const Case& c : cases) {
        const Settings s = loadKeys(c.keys);
        const std::string got =
            std::to_string(s.Column1Width) + "," + std::to_string(s.Column2Width) + "," +
            std::to_string(s.Column3Width) + "," + std::to_string(s.Column4Width) + " " +
            std::to_string(s.WindowWidth) + "x" + std::to_string(s.WindowHeight) + " " +
            std::to_string(s.WindowLeft) + " " + std::to_string(s.WindowTop) + " " +
            (s.applySavedWindowLayout ? "applied" : "centred");
        EXPECT_EQ(got, c.expected);
    }
}

// A missing file leaves the defaults untouched, reports that nothing was read, and the load does
// not create the file.
TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    Settings s = defaults();
    const SettingsLoadResult result = loadSettings(s, (dir_ / "absent.ini").string(), env_);
    EXPECT_FALSE(result.fileRead);
    EXPECT_FALSE(result.programWasRunning);
    EXPECT_EQ(s, defaults());
    EXPECT_FALSE(fs::exists(dir_ / "absent.ini"));
}

// The contract of Save: every key it writes, in its order, for the built-in defaults.
TEST_F(SettingsTest, SaveWritesTheDefaultsInItsOrder) {
    // Depends on env_ as well: ID3Year comes from currentYear, and DestinationDirectory from the
    // default destination directory.
    const Entries golden = {
        {"Language", ""},
        {"NormalizeTo", "98"},
        {"NormalizeLow", "91"},
        {"NormalizeHigh", "99"},
        {"AdvancedNormalizing", "False"},
        {"DesiredAverage", "65"},
        {"AverageCondition", "False"},
        {"PeakOrAverage", "PEAK"},
        {"AverageLow", "60"},
        {"AverageHigh", "70"},
        {"CompressionWhen", "ONLY WHEN NEEDED"},
        {"MaximumCompressWith", "60"},
        {"CompressLimit", "80"},
        {"NormalizeToNewFile", "False"},
        {"CompressCondition", "True"},
        {"UseNormalizing", "False"},
        {"NormalizeLimit", "False"},
        {"L3encBitrate", "112000"},
        {"L3encArguments", ""},
        {"L3encFilename", ""},
        {"OwnExtension", "mp3"},
        {"UseOwnExtension", "False"},
        {"L3encHQBit", "False"},
        {"L3CRCFlag", "False"},
        {"UseL3enc", "False"},
        {"DirectEncode", "False"},
        {"DeleteWave", "False"},
        {"DeleteDroppedWaves", "False"},
        {"L3encToTop", "False"},
        {"RipAllTracksBeforeEncoding", "False"},
        {"UseID3Tag", "False"},
        {"AppendID3toWavFile", "False"},
        {"ID3Year", "2026"},
        {"ID3Genre", "13"},
        {"ID3Comment", ""},
        {"ID3AppendChecksum", "False"},
        {"ID3v1Tag", "True"},
        {"ID3v2Tag", "True"},
        {"ReplayGain", "True"},
        {"UseOwnL3encArguments", "False"},
        {"DestinationDirectory", "/home/user/Music"},
        {"CDSpeed", "100"},
        {"ComputerSpeed", "500"},
        {"LockTimeCalculation", "False"},
        {"DontStartScreensaver", "False"},
        {"PlayClickSounds", "True"},
        {"MultipleInstances", "False"},
        {"ContinueRipping", "False"},
        {"ReplaceSpaces", "False"},
        {"ArtistAsFileName", "True"},
        {"AlbumAsFileName", "False"},
        {"TrackNumberAsFileName", "False"},
        {"TrackNameAsFileName", "True"},
        {"TrackNameOrder", "1234"},
        {"ArtistAsDirectory", "False"},
        {"AlbumAsDirectory", "False"},
        {"SubDirsOnlyForMP3", "False"},
        {"AdvancedNaming", "False"},
        {"AdvancedNameString", ""},
        {"DefaultPlaySoundCard", "Default"},
        {"DefaultInputSoundCard", "Default"},
        {"SetInputVolume", "True"},
        {"InputVolume", "75"},
        {"MuteSpeakers", "False"},
        {"ShowVolumeMeter", "True"},
        {"DefaultSoundCard", "Default"},
        {"CodecHq", "4.0000"},
        {"CodecLq", "2.0000"},
        {"EncodingSpeed",
         "0.6020,1.5368,2.0304,2.5000,3.1000,3.8000,4.5000,4.9338,4.9575,5.2500,5.5800,5.0000"},
        {"DeleteLeadingSilence", "False"},
        {"DeleteTrailingSilence", "False"},
        {"LeadingSilence", "5"},
        {"TrailingSilence", "5"},
        {"StoreInCdplayer.ini", "True"},
        {"AutoStoreInCDPlayer.ini", "True"},
        {"AutoQuery", "False"},
        {"ShowPlayButtons", "True"},
        {"ContinueAfterLostSynch", "True"},
        {"FramesWanted", "25"},
        {"SynchronizationOverlap", "1"},
        {"InternalCodec", "True"},
        {"WhatCodec", "None"},
        {"CodecMode", "128 Bit/s, 44,100 Hz, Stereo"},
        {"EncoderPriority", "2"},
        {"EncoderThreads", "0"},
        {"FlacVerify", "True"},
        {"AccessMode", "ASPI"},
        {"DefaultDrive", ""},
        {"CD-ROMType", "ATAPI"},
        {"ASPIRipMethod", "Burst Copy"},
        {"ASPIRipSpeed", "Default"},
        {"ASPIShowAllSpeeds", "True"},
        {"ProgramRunning", "False"},
        {"ShowChecksum", "True"},
        {"ShowRipSpeed", "False"},
        {"ShowLostSynchs", "False"},
        {"ShowSpeedProblems", "False"},
        {"ShowOldPeak", "False"},
        {"ShowNewPeak", "False"},
        {"ShowOldAverage", "False"},
        {"ShowNewAverage", "False"},
        {"ShowOldCompactRatio", "False"},
        {"ShowNewCompactRatio", "False"},
        {"NoChecksum", "False"},
        {"ShutDownComputer", "False"},
        {"EjectDiscAfterRipping", "False"},
        {"SelectAllTrack", "True"},
        {"StartPlaying", "False"},
        {"PlayGrabbedFiles", "True"},
        {"MP3Player", ""},
        {"MP3PlayerIcon", "Default"},
        {"MP3PlayerCurrentIcon", "0"},
        {"StartOffset", "0"},
        {"EndOffset", "0"},
        {"DiscardOffset", "0"},
        {"SendStartUnit", "False"},
        {"SpinUpDisc", "False"},
        {"ShortenLastTrack", "True"},
        {"ReadOffset", "0"},
        {"AccurateRip", "True"},
        {"AccurateRipServer", "http://www.accuraterip.com"},
        {"CTDBServer", "http://db.cuetools.net"},
        {"TestAndCopy", "False"},
        {"SecureRereadIfNotAccurate", "True"},
        {"RipMode", "tracks"},
        {"GapHandling", "appended"},
        {"KeepHiddenTrack", "False"},
        {"PartialRips", "False"},
        {"PartialFadeIn", "False"},
        {"PartialFadeOut", "False"},
        {"FadeTime", "3"},
        {"LogarithmicFade", "True"},
        {"PartialLength", "30"},
        {"PartialStart", "30"},
        {"DisplayTipOfTheDay", "True"},
        {"CDDBServer", "gnudb.gnudb.org"},
        {"CDDBLocation", "Random US site"},
        {"CDDBHTTPPath", "/~cddb/cddb.cgi"},
        {"CDDBTCPIPPort", "8880"},
        {"CDDBConnectVia", "TCP/IP"},
        {"UseProxy", "False"},
        {"ProxyPort", ""},
        {"ProxyServer", ""},
        {"E-MailAdress", ""},
        {"MusicBrainzServer", "https://musicbrainz.org"},
        {"NameSources", "user,musicbrainz,cddb,cdtext"},
        {"LineInRecordMode", "AUTO SPLIT TRACKS"},
        {"SplitTrackSensitivity", "5"},
        {"TracksAreAtLeast35Seconds", "True"},
        {"AppendDateAndTimeToFileNames", "False"},
        {"AutoLoadTrackNames", "False"},
        {"AutoLoadTimes", "False"},
        {"StartInLineInMode", "False"},
        {"LineInShutDown", "False"},
        {"AutoStopAfter", "False"},
        {"AutoStopSeconds", "30"},
        {"Column1Width", "-1"},
        {"Column2Width", "-1"},
        {"Column3Width", "-1"},
        {"Column4Width", "-1"},
        {"WindowWidth", "640"},
        {"WindowHeight", "480"},
        {"WindowLeft", "-10"},
        {"WindowTop", "-10"},
        {"WindowMaximized", "False"},
        {"StartWhenPCStarts", "False"},
    };
    // Compares the whole list, so an added, removed or moved key fails here as well as a changed
    // default.
    EXPECT_EQ(savedEntries(defaults()), golden);

    // The second list is what readOnlyEntries gives for the defaults; the next test checks that
    // none of these keys is also in savedEntries.
    const Entries readOnly = {{"Debug", "0"},           {"ASPIInversedByteOrder", "AUTO"},
                              {"ASPISynchMethod", "0"}, {"ShutDownDelay", "120"},
                              {"ProxyUsername", ""},    {"ProxyPassword", ""}};
    EXPECT_EQ(readOnlyEntries(defaults()), readOnly);
}

// Checks that savedEntries and readOnlyEntries together cover the settings key list without
// overlap.
TEST_F(SettingsTest, EveryWrittenKeyIsReadAndWrittenOnce) {
    std::set<std::string> written;
    for (const auto& [key, value] : savedEntries(defaults())) {
        EXPECT_TRUE(written.insert(key).second) << key;
        // DefaultSoundCard is the one written key that isSettingsKey does not accept.
        EXPECT_TRUE(isSettingsKey(key) || key == "DefaultSoundCard") << key;
    }
    for (const auto& [key, value] : readOnlyEntries(defaults())) {
        EXPECT_EQ(written.count(key), 0u) << key;
        written.insert(key);
    }
    // Only the drive keys (no drive yet) and the driver warning (not turned off) are missing.
    for (std::string_view key : settingsKeys()) {
        // These three keys are only written once a drive or a turned-off warning exists, as the
        // next test shows, so the defaults leave them out.
        if (key != "MSCDEXCDRomDrive" && key != "ANALOGCDRomDrive" &&
            key != "ShowScsi1hlpVarning") {
            EXPECT_EQ(written.count(std::string(key)), 1u) << key;
        }
    }
}

// Changes fields on one record and reads single keys back from savedEntries after each change.
TEST_F(SettingsTest, SaveWritesTheStateOfTheRun) {
    Settings s = defaults();
    // Returns the first saved value for key, or "(absent)" when savedEntries has no such key.
    const auto value = [&s](const std::string& key) {
        for (const auto& [k, v] : savedEntries(s)) {
            if (k == key) {
                return v;
            }
        }
        return std::string("(absent)");
    };
    // ShowScsi1hlpVarning is written only once scsi1hlpWarningTurnedOff is set.
    EXPECT_EQ(value("ShowScsi1hlpVarning"), "(absent)");
    s.scsi1hlpWarningTurnedOff = true;
    s.ShowScsi1hlpVarning = false;
    EXPECT_EQ(value("ShowScsi1hlpVarning"), "False");

    // accessMode -1 is written as ASPI, the same text as mode 1.
    const std::pair<int, const char*> modes[] = {
        {-1, "ASPI"}, {0, "MSCDEX"}, {1, "ASPI"}, {2, "ANALOG"}};
    for (const auto& [mode, text] : modes) {
        s.accessMode = mode;
        EXPECT_EQ(value("AccessMode"), text) << mode;
    }
    // Drive indexes are written as upper-case letters with a colon: 4 gives E: and 3 gives D:.
    s.analogDrive = 4;
    s.mscdexDrive = 3;
    EXPECT_EQ(value("ANALOGCDRomDrive"), "E:");
    EXPECT_EQ(value("MSCDEXCDRomDrive"), "D:");

    // DefaultSoundCard is written from DefaultPlaySoundCard.
    s.DefaultPlaySoundCard = "hw:1";
    EXPECT_EQ(value("DefaultSoundCard"), "hw:1");
    s.TrackNameOrder = "4321";
    EXPECT_EQ(value("TrackNameOrder"), "4321");
    s.L3encBitrate = 100000;  // not in the list: the default index
    EXPECT_EQ(value("L3encBitrate"), "112000");
    // Save writes the in-memory ProgramRunning as it is.
    s.ProgramRunning = true;
    EXPECT_EQ(value("ProgramRunning"), "True");
}

// settingsFraction always writes four decimals with a dot as the separator, so 100 gives
// "100.0000".
TEST_F(SettingsTest, FractionsIgnoreTheLocale) {
    EXPECT_EQ(settingsFraction(0.602), "0.6020");
    EXPECT_EQ(settingsFraction(4.93385), "4.9338");  // the nearest double is below the half
    EXPECT_EQ(settingsFraction(100), "100.0000");
}

// The access mode and drive keys keep the spelling they were read with, so they are
// written here as Save writes them.
TEST_F(SettingsTest, RoundTripGivesTheSameRecord) {
    // The file mixes lower-case and misspelled enumerated values, a boolean written as yes or 1, a
    // bitrate other than the default and a custom window layout, so the round trip goes through
    // the reading rules rather than only through default values.
    write(
        "[MAIN]\n"
        "Language=deutsch.lng\nUseL3enc=yes\nL3encBitrate=192000\nCodecHq=3.3333\n"
        "EncodingSpeed=1,2,3\nDestinationDirectory=/data/rips\nTrackNameOrder=3412\n"
        "PeakOrAverage=avarage\nCompressionWhen=always\nLineInRecordMode=time scheduled\n"
        "CDDBConnectVia=Http\nE-MailAdress=me@example.org\nMP3Player=/usr/bin/player\n"
        "MP3PlayerIcon=yes\nMP3PlayerCurrentIcon=2\nAccessMode=ANALOG\nANALOGCDRomDrive=F:\n"
        "Column1Width=120\nColumn2Width=80\nColumn3Width=80\nColumn4Width=90\n"
        "WindowWidth=900\nWindowHeight=700\nWindowLeft=40\nWindowTop=30\nWindowMaximized=1\n"
        "ID3Comment=Grabbed with care\nID3Genre=255\nNormalizeTo=-3\nDefaultDrive=\n");
    Settings first = defaults();
    loadSettings(first, path_, env_);
    // Saves into the same file, so the second load reads back exactly what Save wrote.
    ASSERT_TRUE(saveSettings(first, path_, test::RealFileSystem()));
    Settings second = defaults();
    loadSettings(second, path_, env_);
    // Both the saved key lists and the whole records must match after a second load.
    EXPECT_EQ(savedEntries(second), savedEntries(first));
    EXPECT_TRUE(second == first);
    EXPECT_TRUE(first.applySavedWindowLayout);
    EXPECT_EQ(first.accessMode, 2);
    // ANALOG gives accessMode 2, and F: gives drive index 5.
    EXPECT_EQ(first.analogDrive, 5);
}

// Save updates only the keys it owns: the leading comment, an unknown key in [MAIN] and a whole
// other section survive.
TEST_F(SettingsTest, SaveKeepsOtherKeysAndSections) {
    write("; my settings\n[MAIN]\nWindowTop=5\nMyOwnKey=kept\n\n[Tools]\nEditor=vi\n");
    Settings s = defaults();
    ASSERT_TRUE(saveSettings(s, path_, test::RealFileSystem()));
    ProfileFile file(path_);
    EXPECT_EQ(file.readText("MAIN", "MyOwnKey"), "kept");
    EXPECT_EQ(file.readText("Tools", "Editor"), "vi");
    EXPECT_EQ(file.readText("MAIN", "WindowTop"), "-10");
    // WindowTop was the first key in [MAIN] before the save and stays first.
    EXPECT_EQ(file.keys("MAIN").front(), "WindowTop");  // an existing key keeps its place
    EXPECT_EQ(contents().rfind("; my settings\n", 0), 0u);

    // Save reports failure when the file's directory does not exist.
    EXPECT_FALSE(
        saveSettings(s, (dir_ / "missing" / "platterscoop.ini").string(), test::RealFileSystem()));
}

// A destination path of more than 300 bytes of multibyte UTF-8 text must come back whole after a
// save and a load.
TEST_F(SettingsTest, ALongDestinationDirectoryComesBackWhole) {
    std::string directory = "/data";
    while (directory.size() < 300) {
        directory += "/\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0";
    }
    // Only this path counts as enterable, so it is kept on load instead of being replaced by the
    // default destination.
    env_.canEnterDirectory = [&directory](const std::string& path) { return path == directory; };
    Settings s = defaults();
    s.DestinationDirectory = directory;
    ASSERT_TRUE(saveSettings(s, path_, test::RealFileSystem()));
    Settings read = defaults();
    loadSettings(read, path_, env_);
    EXPECT_EQ(read.DestinationDirectory, directory);
}

// A file the test user cannot read must be reported as unreadable, and neither markProgramRunning
// nor saveSettings may write it.
TEST_F(SettingsTest, AnUnreadableSettingsFileIsReportedAndNeverReplaced) {
    write("[MAIN]\nWindowTop=5\nMyOwnKey=kept\n");
    // The directory stays writable, so only the unreadable file can keep a save away.
    fs::permissions(dir_, fs::perms::all);
    test::makeUnreadableForCheck(path_);
    // The checks run inside the callback and gather every failure into one string, so a single
    // comparison reports all of them.
    const std::string failures = test::checkAsPermissionBoundUser([this] {
        std::string failed;
        Settings s = defaults();
        const SettingsLoadResult result = loadSettings(s, path_, env_);
        if (result.fileRead) {
            failed += "the file counted as read; ";
        }
        if (!result.fileUnreadable) {
            failed += "the file was not reported unreadable; ";
        }
        if (markProgramRunning(path_, true, test::RealFileSystem())) {
            failed += "ProgramRunning was written; ";
        }
        if (saveSettings(s, path_, test::RealFileSystem())) {
            failed += "the settings were saved; ";
        }
        return failed;
    });
    EXPECT_EQ(failures, "");
    // Restores read and write permission so the test process can read the file and show its bytes
    // are unchanged.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contents(), "[MAIN]\nWindowTop=5\nMyOwnKey=kept\n");
}

// When the file says ProgramRunning=True, the load reports that the program was running and the
// ASPIShowAllSpeeds value in the file is not applied, leaving the default true. A normal load
// applies that value.
TEST_F(SettingsTest, ProgramRunningAndCrashRecovery) {
    write("[MAIN]\nProgramRunning=True\nASPIShowAllSpeeds=False\nOther=1\n");
    Settings s = defaults();
    const SettingsLoadResult result = loadSettings(s, path_, env_);
    EXPECT_TRUE(result.fileRead);
    EXPECT_TRUE(result.programWasRunning);
    EXPECT_TRUE(s.programWasRunning);
    EXPECT_TRUE(s.ASPIShowAllSpeeds);
    EXPECT_FALSE(s.ProgramRunning);  // what the close handler's Save will write

    // Setting the marker to the value the file already holds leaves the bytes unchanged; changing
    // it rewrites only that value and keeps the other lines.
    ASSERT_TRUE(markProgramRunning(path_, true, test::RealFileSystem()));
    EXPECT_EQ(contents(), "[MAIN]\nProgramRunning=True\nASPIShowAllSpeeds=False\nOther=1\n");
    ASSERT_TRUE(markProgramRunning(path_, false, test::RealFileSystem()));
    EXPECT_EQ(contents(), "[MAIN]\nProgramRunning=False\nASPIShowAllSpeeds=False\nOther=1\n");

    Settings normal = defaults();
    EXPECT_FALSE(loadSettings(normal, path_, env_).programWasRunning);
    EXPECT_FALSE(normal.ASPIShowAllSpeeds);
}

// Loading rewrites ASPIInversedByteOrder in the file in upper case at once, without a separate
// save.
TEST_F(SettingsTest, ByteOrderIsRewrittenUpperCasedAtOnce) {
    write("[MAIN]\nASPIInversedByteOrder=yes\nOther=1\n");
    Settings s = defaults();
    loadSettings(s, path_, env_);
    EXPECT_EQ(s.ASPIInversedByteOrder, "YES");
    EXPECT_EQ(contents(), "[MAIN]\nASPIInversedByteOrder=YES\nOther=1\n");

    // An override is not the file's value and is not written.
    loadSettings(s, path_, env_, {{"ASPIInversedByteOrder", "no"}});
    EXPECT_EQ(s.aspiInversedByteOrderCode(), 1);
    EXPECT_EQ(contents(), "[MAIN]\nASPIInversedByteOrder=YES\nOther=1\n");
}

// Overrides go through the same rules as file values: key names match without regard to case, a
// bad bitrate falls back to 112000, ShutDownDelay 5 is raised to 10, "Nix" keeps the default, a
// line break becomes a space, and an unknown key is ignored. The file itself is never written.
TEST_F(SettingsTest, OverridesActAsIfInTheFile) {
    write("[MAIN]\nUseL3enc=False\nNormalizeTo=90\nShutDownDelay=60\n");
    const std::string before = contents();
    Settings s = defaults();
    loadSettings(s, path_, env_,
                 {{"usel3enc", "yes"},
                  {"L3encBitrate", "100000"},
                  {"ShutDownDelay", "5"},
                  {"NormalizeTo", "Nix"},
                  {"ID3Comment", "line\nbreak"},
                  {"NoSuchKey", "1"}});
    EXPECT_TRUE(s.UseL3enc);
    EXPECT_EQ(s.L3encBitrate, 112000);
    EXPECT_EQ(s.ShutDownDelay, 10);
    EXPECT_EQ(s.NormalizeTo, 98);
    EXPECT_EQ(s.ID3Comment, "line break");
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(isSettingsKey("NoSuchKey"));
    // Key lookup ignores case, so the lower-case spelling finds E-MailAdress.
    EXPECT_TRUE(isSettingsKey("e-mailadress"));
}

// The settings file name is added to the directory, with no doubled separator when the directory
// is the root.
TEST_F(SettingsTest, SettingsFilePath) {
    EXPECT_EQ(settingsFilePath("/home/u/.config/platterscoop"),
              "/home/u/.config/platterscoop/platterscoop.ini");
    EXPECT_EQ(settingsFilePath("/"), "/platterscoop.ini");
}

}  // namespace
}  // namespace ps
