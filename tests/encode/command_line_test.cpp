/*
 * Tests how encoder command lines are built from settings: which encoder family an executable path
 * names, the bitrate option for each index, each family's option conventions, user-written
 * argument templates, and the full argument vector and paths for each kind of encode request.
 * Every test starts from the settings made by EncoderSettings and changes only the fields it
 * exercises. The parameterized suites name each case after its name field. The last tests check
 * the process niceness and the option labels shown to the user.
 */
#include "encode/encoder_command.h"

#include <gtest/gtest.h>

#include "audio/wave_file.h"
#include "settings/settings.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

using Args = std::vector<std::string>;

// Baseline for every test below: the destination "/rips" is why expected output paths begin with
// it, and the high-quality and CRC flags are on unless a case turns them off.
Settings EncoderSettings(const std::string& encoder) {
    Settings settings;
    settings.L3encFilename = encoder;
    settings.L3encBitrate = 112000;  // index 7
    settings.L3encHQBit = true;
    settings.L3CRCFlag = true;
    settings.DestinationDirectory = "/rips";
    return settings;
}

// Only the file name decides the family, compared without regard to case; a name need only begin
// with the marker, as "mp3enc31.exe" and "LAME-3.100" show, and any other name falls back to
// L3enc.
TEST(EncoderFamily, ToldByTheFileNameInAnyCase) {
    EXPECT_EQ(EncoderFamilyOf("/opt/mp3/mp3enc31.exe"), EncoderFamily::Mp3enc);
    EXPECT_EQ(EncoderFamilyOf("MP3ENC"), EncoderFamily::Mp3enc);
    EXPECT_EQ(EncoderFamilyOf("/usr/bin/lame"), EncoderFamily::Lame);
    EXPECT_EQ(EncoderFamilyOf("/opt/LAME-3.100"), EncoderFamily::Lame);
    EXPECT_EQ(EncoderFamilyOf("/opt/mp3/l3enc"), EncoderFamily::L3enc);
    // The "lame" directory is ignored because only the last path component is examined.
    EXPECT_EQ(EncoderFamilyOf("/opt/lame/encoder"), EncoderFamily::L3enc);  // not the directory
    EXPECT_EQ(EncoderFamilyOf("/opt/mp3enc/l3enc"), EncoderFamily::L3enc);
}

// Indices 0 to 10 map to eleven fixed bitrates in bits per second.
TEST(EncoderOptions, BitrateArgumentOfEveryIndex) {
    const char* expected[] = {"-br 8000",   "-br 16000",  "-br 24000", "-br 32000",
                              "-br 56000",  "-br 64000",  "-br 96000", "-br 112000",
                              "-br 128000", "-br 192000", "-br 256000"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(BitrateArgument(i), expected[i]);
    }
    // Out-of-range indices at either end fall back to the index-8 value, 128000.
    EXPECT_EQ(BitrateArgument(11), "-br 128000");
    EXPECT_EQ(BitrateArgument(-1), "-br 128000");
}

// One family-convention case: name labels the test, and bitrate is in bits per second as stored in
// the settings.
struct OptionsCase {
    const char* name;
    std::string encoder;
    bool hq, crc;
    int bitrate;
    Args expected;
};

class EncoderOptionsFromSettings : public ::testing::TestWithParam<OptionsCase> {};

// The family comes from the same encoder name through EncoderFamilyOf, so these cases also depend
// on family detection; no own-argument values are passed.
TEST_P(EncoderOptionsFromSettings, FamilyConventions) {
    const auto& c = GetParam();
    Settings settings = EncoderSettings(c.encoder);
    settings.L3encHQBit = c.hq;
    settings.L3CRCFlag = c.crc;
    settings.L3encBitrate = c.bitrate;
    EXPECT_EQ(EncoderOptions(settings, EncoderFamilyOf(c.encoder), {}), c.expected);
}

// l3enc takes "-br" in bits per second plus "-hq" and "-crc"; mp3enc always takes "-qual", 9 when
// high quality is set and 0 otherwise; lame takes "-b" in kilobits, so 112000 becomes 112, with
// "-h" for high quality and "-p" for CRC.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderOptionsFromSettings,
    ::testing::Values(
        OptionsCase{"L3encAll", "l3enc", true, true, 112000, {"-br", "112000", "-hq", "-crc"}},
        OptionsCase{"L3encPlain", "l3enc", false, false, 8000, {"-br", "8000"}},
        OptionsCase{
            "Mp3encHq", "mp3enc31", true, true, 112000, {"-br", "112000", "-qual", "9", "-crc"}},
        OptionsCase{
            "Mp3encNormal", "mp3enc31", false, false, 256000, {"-br", "256000", "-qual", "0"}},
        OptionsCase{"LameAll", "lame", true, true, 112000, {"-b", "112", "-h", "-p"}},
        OptionsCase{"LamePlain", "lame", false, false, 192000, {"-b", "192"}}),
    [](const auto& info) { return info.param.name; });

// One own-argument case: text is the template the user typed and values fill its placeholders.
struct OwnCase {
    const char* name;
    std::string text;
    OwnArgumentValues values;
    Args expected;
};

class OwnArguments : public ::testing::TestWithParam<OwnCase> {};

// The template is split into arguments before placeholders are expanded, so a value containing
// blanks stays one argument.
TEST_P(OwnArguments, SplitFirstThenExpanded) {
    const auto& c = GetParam();
    Settings settings = EncoderSettings("lame");
    settings.UseOwnL3encArguments = true;
    settings.L3encArguments = c.text;
    EXPECT_EQ(EncoderOptions(settings, EncoderFamily::Lame, c.values), c.expected);
}

// The placeholders read these values in order: %1 artist, %2 album, %3 track, %4 title; track 7
// expands to "07".
const OwnArgumentValues kTrack7{"The Artist", "The Album", 7, "Song Name"};

// In these cases "%%" gives a literal percent; a track of -1 empties both %3 and %4; an unknown
// character after % is kept alone and a trailing % gives an empty argument; quotes group words,
// and an empty pair "" gives an empty argument; %" and "% " keep a quote or a blank inside an
// argument; runs of blanks and tabs separate arguments; empty text gives no arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnArguments,
    ::testing::Values(
        OwnCase{
            "NumberAndPercent", "-br 128000 %3 100%%", kTrack7, {"-br", "128000", "07", "100%"}},
        OwnCase{"NamesStayWhole",
                "--ta %1 --tl %2 --tt %4",
                kTrack7,
                {"--ta", "The Artist", "--tl", "The Album", "--tt", "Song Name"}},
        OwnCase{"InsideAnArgument", "--tt=%3-%4", kTrack7, {"--tt=07-Song Name"}},
        OwnCase{
            "NoTrack", "--tn %3 --tt %4 x", {"A", "B", -1, "Name"}, {"--tn", "", "--tt", "", "x"}},
        OwnCase{"EmptyArtist", "--ta %1", {}, {"--ta", ""}},
        OwnCase{"OtherCharacter", "%x %", kTrack7, {"x", ""}},
        OwnCase{
            "QuotesGroup", "--tc \"ripped %1\" \"\"", kTrack7, {"--tc", "ripped The Artist", ""}},
        OwnCase{"EscapedBlankAndQuote", "a%\"b c% d", kTrack7, {"a\"b", "c d"}},
        OwnCase{"Blanks", "  -V   2\t-q 0  ", kTrack7, {"-V", "2", "-q", "0"}},
        OwnCase{"Nothing", "", kTrack7, {}}),
    [](const auto& info) { return info.param.name; });

// One full command case: what path means depends on kind.
struct CommandCase {
    const char* name;
    std::string encoder;
    EncodeKind kind;
    std::string destination;
    std::string path;
    Args expected;
};

class CommandLines : public ::testing::TestWithParam<CommandCase> {};

// In every case the process runs in the encoder's own directory, "/opt/mp3".
TEST_P(CommandLines, ArgumentVectorOfEachFamilyAndKind) {
    const auto& c = GetParam();
    Settings settings = EncoderSettings(c.encoder);
    settings.DestinationDirectory = c.destination;
    EncodeRequest request;
    request.kind = c.kind;
    request.path = c.path;
    const EncoderJob job = BuildEncoderJob(settings, request);
    EXPECT_EQ(job.process.arguments, c.expected);
    EXPECT_EQ(job.process.workingDirectory, "/opt/mp3");
}

// A ripped track ignores path and reads the temporary wave in the destination. A destination of
// "/" yields "/name" without a doubled slash. mp3enc wraps the input and output in "-if" and "-of"
// and ends with "-v". The output is always the temporary stem in the destination. A chosen file is
// read as given, except that a relative name starting with a dash gets a "./" prefix so the
// encoder cannot read it as an option. A rip-all track keeps only the last component of path,
// moves it into the destination and adds ".wav". A line-in name is resolved against the
// destination unless it is already absolute.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLines,
    ::testing::Values(
        CommandCase{"L3encRipped",
                    "/opt/mp3/l3enc",
                    EncodeKind::RippedTrack,
                    "/rips",
                    "",
                    {"/opt/mp3/l3enc", "/rips/" + TemporaryWaveName(),
                     "/rips/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-hq", "-crc"}},
        CommandCase{"L3encRippedRoot",
                    "/opt/mp3/l3enc",
                    EncodeKind::RippedTrack,
                    "/",
                    "",
                    {"/opt/mp3/l3enc", "/" + TemporaryWaveName(),
                     "/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-hq", "-crc"}},
        CommandCase{
            "Mp3encRipped",
            "/opt/mp3/mp3enc31.exe",
            EncodeKind::RippedTrack,
            "/rips",
            "",
            {"/opt/mp3/mp3enc31.exe", "-if", "/rips/" + TemporaryWaveName(), "-of",
             "/rips/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-qual", "9", "-crc", "-v"}},
        CommandCase{
            "Mp3encRippedRoot",
            "/opt/mp3/mp3enc31.exe",
            EncodeKind::RippedTrack,
            "/",
            "",
            {"/opt/mp3/mp3enc31.exe", "-if", "/" + TemporaryWaveName(), "-of",
             "/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-qual", "9", "-crc", "-v"}},
        CommandCase{"LameRipped",
                    "/opt/mp3/lame",
                    EncodeKind::RippedTrack,
                    "/rips",
                    "",
                    {"/opt/mp3/lame", "/rips/" + TemporaryWaveName(),
                     "/rips/" + TemporaryFileStem() + ".mp3", "-b", "112", "-h", "-p"}},
        CommandCase{"L3encChosen",
                    "/opt/mp3/l3enc",
                    EncodeKind::ChosenFile,
                    "/rips",
                    "/home/u/My Song.wav",
                    {"/opt/mp3/l3enc", "/home/u/My Song.wav",
                     "/rips/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-hq", "-crc"}},
        CommandCase{
            "Mp3encChosen",
            "/opt/mp3/MP3ENC",
            EncodeKind::ChosenFile,
            "/rips",
            "/home/u/a.wav",
            {"/opt/mp3/MP3ENC", "-if", "/home/u/a.wav", "-of",
             "/rips/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-qual", "9", "-crc", "-v"}},
        CommandCase{"LameChosenRelativeDash",
                    "/opt/mp3/lame",
                    EncodeKind::ChosenFile,
                    "/rips",
                    "-a.wav",
                    {"/opt/mp3/lame", "./-a.wav", "/rips/" + TemporaryFileStem() + ".mp3", "-b",
                     "112", "-h", "-p"}},
        CommandCase{"L3encRipAll",
                    "/opt/mp3/l3enc",
                    EncodeKind::RipAllTrack,
                    "/rips",
                    "/elsewhere/07 Song",
                    {"/opt/mp3/l3enc", "/rips/07 Song.wav", "/rips/" + TemporaryFileStem() + ".mp3",
                     "-br", "112000", "-hq", "-crc"}},
        CommandCase{
            "Mp3encRipAllRoot",
            "/opt/mp3/mp3enc",
            EncodeKind::RipAllTrack,
            "/",
            "07 Song",
            {"/opt/mp3/mp3enc", "-if", "/07 Song.wav", "-of", "/" + TemporaryFileStem() + ".mp3",
             "-br", "112000", "-qual", "9", "-crc", "-v"}},
        CommandCase{"LameLineIn",
                    "/opt/mp3/lame",
                    EncodeKind::LineInTrack,
                    "/rips",
                    "/rips/Track 01.wav",
                    {"/opt/mp3/lame", "/rips/Track 01.wav", "/rips/" + TemporaryFileStem() + ".mp3",
                     "-b", "112", "-h", "-p"}},
        CommandCase{"Mp3encLineIn",
                    "/opt/mp3/mp3enc",
                    EncodeKind::LineInTrack,
                    "/rips",
                    "Track 01.wav",
                    {"/opt/mp3/mp3enc", "-if", "/rips/Track 01.wav", "-of",
                     "/rips/" + TemporaryFileStem() + ".mp3", "-br", "112000", "-qual", "9", "-crc",
                     "-v"}}),
    [](const auto& info) { return info.param.name; });

// With ArtistAsDirectory set, the rip-all path keeps its own directories rather than being moved
// into the destination as in the L3encRipAll case; only ".wav" is appended.
TEST(CommandLines, PerTrackDirectoriesKeepTheGivenPath) {
    Settings settings = EncoderSettings("/opt/mp3/l3enc");
    settings.ArtistAsDirectory = true;
    EncodeRequest request;
    request.kind = EncodeKind::RipAllTrack;
    request.path = "/rips/Artist/07 Song";
    EXPECT_EQ(BuildEncoderJob(settings, request).inputPath, "/rips/Artist/07 Song.wav");
}

// The own extension replaces ".mp3" on the temporary output and also sets the two completion
// paths: the input's stem with the new extension beside the input, and the same name in the
// destination.
TEST(CommandLines, OwnExtensionAndThePathsOfTheCompletion) {
    Settings settings = EncoderSettings("/opt/mp3/l3enc");
    settings.UseOwnExtension = true;
    settings.OwnExtension = "ogg";
    EncodeRequest request;
    request.kind = EncodeKind::ChosenFile;
    request.path = "/home/u/in/Song.wav";
    const EncoderJob job = BuildEncoderJob(settings, request);
    EXPECT_EQ(job.outputPath, "/rips/" + TemporaryFileStem() + ".ogg");
    EXPECT_EQ(job.besideInputPath, "/home/u/in/Song.ogg");
    EXPECT_EQ(job.targetPath, "/rips/Song.ogg");
    // Index 2 is the output argument in l3enc's vector, after the executable and the input.
    EXPECT_EQ(job.process.arguments[2], "/rips/" + TemporaryFileStem() + ".ogg");
}

// A "wav" own extension in either case adds "-encoded" to the output stem, so the output can never
// be the temporary wave input.
TEST(CommandLines, AnOwnExtensionWavNeverNamesTheInputAsOutput) {
    Settings settings = EncoderSettings("/opt/mp3/l3enc");
    settings.UseOwnExtension = true;
    for (const char* extension : {"wav", "WAV"}) {
        SCOPED_TRACE(extension);
        settings.OwnExtension = extension;
        // A default request is encoded as a ripped track, so its input is the temporary wave.
        const EncoderJob ripped = BuildEncoderJob(settings, EncodeRequest{});
        EXPECT_EQ(ripped.inputPath, "/rips/" + TemporaryWaveName());
        EXPECT_EQ(ripped.outputPath,
                  "/rips/" + TemporaryFileStem() + "-encoded." + std::string(extension));
        EncodeRequest chosen;
        chosen.kind = EncodeKind::ChosenFile;
        chosen.path = "/home/u/in/Song.wav";
        // The beside-input path is empty only for lowercase "wav", where it would equal the input;
        // "WAV" still yields "Song.WAV", so this comparison is case-sensitive.
        EXPECT_EQ(BuildEncoderJob(settings, chosen).besideInputPath,
                  extension == std::string("wav") ? "" : "/home/u/in/Song.WAV");
    }
}

// Own arguments replace only the option part of the vector; mp3enc's "-if" and "-of" around the
// paths and the trailing "-v" are kept.
TEST(CommandLines, OwnArgumentsReplaceTheSettingsOptions) {
    Settings settings = EncoderSettings("/opt/mp3/mp3enc");
    settings.UseOwnL3encArguments = true;
    settings.L3encArguments = "-br 128000 %3 100%%";
    EncodeRequest request;
    request.values.track = 7;
    EXPECT_EQ(BuildEncoderJob(settings, request).process.arguments,
              (Args{"/opt/mp3/mp3enc", "-if", "/rips/" + TemporaryWaveName(), "-of",
                    "/rips/" + TemporaryFileStem() + ".mp3", "-br", "128000", "07", "100%", "-v"}));
}

// Priorities 0, 1 and 2 map to niceness 19, 10 and 0, so 0 runs the encoder at the lowest
// scheduling priority.
TEST(CommandLines, TheEncoderRunsAtTheChosenPriority) {
    Settings settings = EncoderSettings("/opt/mp3/l3enc");
    for (const auto& [priority, niceness] :
         std::vector<std::pair<int, int>>{{0, 19}, {1, 10}, {2, 0}}) {
        settings.EncoderPriority = priority;
        EXPECT_EQ(BuildEncoderJob(settings, EncodeRequest{}).process.niceness, niceness)
            << priority;
    }
}

// Labels report the options taken from the settings, bitrate as a number and the flags as "Yes" or
// "No", while the own-argument label stays empty.
TEST(EncoderOptionLabels, SettingsOrOwnArguments) {
    Settings settings = EncoderSettings("/opt/mp3/lame");
    settings.L3CRCFlag = false;
    EncoderOptionLabels labels = DescribeEncoderOptions(settings, {});
    EXPECT_EQ(labels.bitrate, "112000");
    EXPECT_EQ(labels.highQuality, "Yes");
    EXPECT_EQ(labels.crc, "No");
    EXPECT_EQ(labels.ownArguments, "");

    // Once own arguments are in use, the settings labels are empty and the own-argument label
    // shows the template expanded with the given values.
    settings.UseOwnL3encArguments = true;
    settings.L3encArguments = "-V 2 --tn %3";
    labels = DescribeEncoderOptions(settings, kTrack7);
    EXPECT_EQ(labels.bitrate, "");
    EXPECT_EQ(labels.highQuality, "");
    EXPECT_EQ(labels.ownArguments, "-V 2 --tn 07");
}

}  // namespace
}  // namespace ps
