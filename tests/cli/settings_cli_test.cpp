/*
 * Checks the settings command: listing every key as key=value lines or as JSON, applying --set
 * overrides, and writing the ini file with --save. Each case runs in a fresh CliHome, so values
 * come from defaults unless saved in that home; valueOf pulls one key's value out of a listing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/cli_run.h"

namespace ps {
namespace {

using test::CliHome;
using test::runCli;

// Returns the value from the first line that starts with the key and "="; rfind at position 0 is a
// prefix test. "<missing>" makes an absent key show up plainly in a failed comparison.
std::string valueOf(const std::string& listing, const std::string& key) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "<missing>";
}

TEST(SettingsCli, FreshDirectoryListsEveryKeyInWriteOrderThenTheReadOnlyOnes) {
    CliHome home;
    const auto run = runCli(home, "", "settings", false);
    ASSERT_EQ(run.status, 0) << run.output;
    // A prefix test: the listing must begin with these three keys in this order.
    EXPECT_EQ(run.output.rfind("Language=\nNormalizeTo=98\nNormalizeLow=91\n", 0), 0u)
        << run.output.substr(0, 200);
    // The keys that are only read come last.
    const auto readOnly = run.output.find("Debug=0\n");
    ASSERT_NE(readOnly, std::string::npos);
    // A key that is written appears before the first key that is only read.
    EXPECT_LT(run.output.find("WindowMaximized=False\n"), readOnly);
    EXPECT_NE(run.output.find("ShutDownDelay=120\n", readOnly), std::string::npos);
    EXPECT_EQ(valueOf(run.output, "ProgramRunning"), "False");
    EXPECT_EQ(valueOf(run.output, "AccessMode"), "ASPI");
    // Listing does not write the file.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "platterscoop.ini"));
}

TEST(SettingsCli, OverridesFollowTheReadingRules) {
    struct Case {
        const char* set;
        const char* key;
        const char* shown;
    };
    // Each case shows one outcome: an out-of-range number is moved to an allowed value, trailing
    // junk is dropped, a word is read as a boolean or a default, and the key name matches
    // regardless of case.
    const Case cases[] = {
        {"L3encBitrate=100000", "L3encBitrate", "112000"},
        {"ShutDownDelay=5", "ShutDownDelay", "10"},
        {"DiscardOffset=250", "DiscardOffset", "100"},
        {"ID3Genre=200", "ID3Genre", "13"},
        {"TrackNameOrder=2143xyz", "TrackNameOrder", "2143"},
        {"UseL3enc=yes", "UseL3enc", "True"},
        {"CDSpeed=Nix", "CDSpeed", "100"},
        {"accessmode=mscdex", "AccessMode", "MSCDEX"},  // the helper beside the program takes it
    };
    for (const Case& c : cases) {
        CliHome home;
        // A fresh home per case keeps one override from affecting the next.
        const auto run = runCli(home, "", std::string("settings --set '") + c.set + "'", false);
        ASSERT_EQ(run.status, 0) << c.set;
        EXPECT_EQ(valueOf(run.output, c.key), c.shown) << c.set;
    }
}

TEST(SettingsCli, JsonSaveAndBadArguments) {
    CliHome home;
    const auto json = runCli(home, "", "settings --json --set NormalizeTo=90 --save", false);
    ASSERT_EQ(json.status, 0);
    // The JSON keeps the listing's key order and shows the override as a string.
    EXPECT_EQ(json.output.rfind("{\"Language\":\"\",\"NormalizeTo\":\"90\",", 0), 0u);
    EXPECT_EQ(json.output.substr(json.output.size() - 2), "}\n");

    std::ifstream file(home.path() / "platterscoop.ini");
    std::stringstream saved;
    saved << file.rdbuf();
    // The saved file starts with its section header and includes keys that are only read.
    EXPECT_EQ(saved.str().rfind("[MAIN]", 0), 0u);
    EXPECT_NE(saved.str().find("NormalizeTo=90"), std::string::npos);
    EXPECT_NE(saved.str().find("ProgramRunning=False"), std::string::npos);
    // A new run in the same home reads the saved value back.
    EXPECT_EQ(valueOf(runCli(home, "", "settings", false).output, "NormalizeTo"), "90");

    // Each malformed argument is a usage error: an unknown key, a missing value, a missing pair or
    // a stray word.
    EXPECT_EQ(runCli(home, "", "settings --set NoSuchKey=1").status, 2);
    EXPECT_EQ(runCli(home, "", "settings --set NormalizeTo").status, 2);
    EXPECT_EQ(runCli(home, "", "settings --set").status, 2);
    EXPECT_EQ(runCli(home, "", "settings extra").status, 2);
}

}  // namespace
}  // namespace ps
