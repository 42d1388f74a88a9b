/*
 * Checks how the general settings window moves values between a Settings record and a
 * GeneralSettingsForm. FillGeneralSettings builds the form and ApplyGeneralSettings writes it
 * back, so an untouched round trip must return the same record. Between the two, MoveNamingEntry
 * and DropNamingEntry reorder the file-naming list, and CorrectNamePattern cleans the advanced
 * name. NumberField::leave and NumberField::step keep each typed field within its limits, and Ok
 * then limits whatever the fields still let through.
 */
#include "app/general_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"

namespace ps {
namespace {

using Kind = NumberField::Kind;

// Writes each entry's code as one digit, so a list with codes 4, 3, 2, 1 reads "4321". Only codes
// from 0 to 9 give a readable digit.
std::string orderOf(const NamingList& list) {
    std::string order;
    for (const NamingEntry& entry : list) {
        order += static_cast<char>('0' + entry.code);
    }
    return order;
}

TEST(GeneralSettingsTest, OkWithoutChangesKeepsEveryValue) {
    Settings defaults;
    defaults.DestinationDirectory = "/music";
    Settings changed = defaults;
    changed.TrackNameOrder = "3142";
    changed.AlbumAsFileName = true;
    changed.LeadingSilence = 23;
    changed.TrailingSilence = 40;
    changed.StartOffset = -150;
    changed.DiscardOffset = 100;
    changed.PartialLength = 100000;
    changed.PartialStart = 0;
    changed.CDSpeed = 870;
    changed.DontStartScreensaver = true;
    changed.AdvancedNameString = "%1 - 100%% %4";
    // Both records go through the round trip. The changed one carries values away from the
    // defaults, including a pattern with "%%", so that a field dropped or altered on the way shows
    // up as a difference.
    for (const Settings& settings : {defaults, changed}) {
        Settings applied = settings;
        ApplyGeneralSettings(FillGeneralSettings(settings), applied);
        EXPECT_EQ(applied, settings);
    }
    // The default list: artist and track name ticked, in the order 1 2 3 4.
    const NamingList list = FillGeneralSettings(defaults).naming;
    EXPECT_EQ(list, (NamingList{{{1, true}, {2, false}, {3, false}, {4, true}}}));
    // LeadingSilence is kept in tenths, so 23 is shown as "2.3".
    EXPECT_EQ(FillGeneralSettings(changed).leading, "2.3");
    EXPECT_TRUE(FillGeneralSettings(changed).preventScreensaver);
}

// Moving an entry carries its tick with it, so after reordering Ok still stores the same ticked
// entries.
TEST(GeneralSettingsTest, TheNamingListMovesWithItsTicks) {
    Settings settings;
    settings.TrackNameOrder = "4321";
    GeneralSettingsForm form = FillGeneralSettings(settings);
    EXPECT_EQ(orderOf(form.naming), "4321");
    // "Artist name" to the top with the up button.
    int selected = 3;
    // Index 3 holds code 1. Each step up swaps it with the entry above: "4321", then "4312",
    // "4132" and "1432", which leaves it at index 0.
    for (int i = 0; i < 3; ++i) {
        selected = MoveNamingEntry(form.naming, selected, -1);
    }
    EXPECT_EQ(selected, 0);
    // At the top, up does nothing and returns the same index.
    EXPECT_EQ(MoveNamingEntry(form.naming, selected, -1), 0);
    ApplyGeneralSettings(form, settings);
    EXPECT_EQ(settings.TrackNameOrder, "1432");
    EXPECT_TRUE(settings.ArtistAsFileName);
    EXPECT_TRUE(settings.TrackNameAsFileName);

    // Nothing selected: up selects the last entry, down the first.
    EXPECT_EQ(MoveNamingEntry(form.naming, -1, -1), 3);
    EXPECT_EQ(MoveNamingEntry(form.naming, -1, 1), 0);
    EXPECT_EQ(orderOf(form.naming), "1432");
    // A drag takes the entry out and puts it at the target; below the list is last.
    EXPECT_EQ(DropNamingEntry(form.naming, 0, 2), 2);
    EXPECT_EQ(orderOf(form.naming), "4312");
    EXPECT_EQ(DropNamingEntry(form.naming, 3, 0), 0);
    EXPECT_EQ(orderOf(form.naming), "2431");
    // A target of -1 means below the list. From "2431", taking out '4' and appending it gives
    // "2314", at index 3.
    EXPECT_EQ(DropNamingEntry(form.naming, 1, -1), 3);
    EXPECT_EQ(orderOf(form.naming), "2314");
    EXPECT_FALSE(form.naming[1].ticked);  // album
    EXPECT_TRUE(form.naming[3].ticked);   // artist, with its tick
}

TEST(GeneralSettingsTest, ThePatternLosesWhatAFileNameCannotHold) {
    std::string pattern = "%1: %4";
    EXPECT_TRUE(CorrectNamePattern(pattern));
    EXPECT_EQ(pattern, "%1- %4");
    pattern = "a\"b*c/d<e>f?g\\h|i";
    EXPECT_TRUE(CorrectNamePattern(pattern));
    EXPECT_EQ(pattern, "a-b-c-d-e-f-g-h-i");
    pattern = "100%% %4";
    EXPECT_FALSE(CorrectNamePattern(pattern));
    EXPECT_EQ(pattern, "100%% %4");
}

// Holds the text typed into a field of the given kind, the value the field held before, and what
// the field shows once focus leaves it.
struct LeaveCase {
    Kind kind;
    const char* typed;
    const char* entered;
    const char* shown;
};

// Lets a failing parameter print as its typed and entered text instead of raw bytes.
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << '"' << c.typed << "\" over \"" << c.entered << '"';
}

class NumberFieldLeaveTest : public testing::TestWithParam<LeaveCase> {};

TEST_P(NumberFieldLeaveTest, TypedTextFollowsTheFieldsRule) {
    const LeaveCase& c = GetParam();
    EXPECT_EQ(NumberField::leave(c.kind, c.typed, c.entered), c.shown);
}

// A Silence value outside 0.2 to 4.0, or one that is not a number, goes back to the entered "1.0".
// Offset is clamped to -150 to 150 and Discard to 0 to 100. PartialLength keeps 250000 on leave,
// but Ok later stores it as 100000.
INSTANTIATE_TEST_SUITE_P(Cases, NumberFieldLeaveTest,
                         testing::Values(LeaveCase{Kind::Silence, "4.5", "1.0", "1.0"},
                                         LeaveCase{Kind::Silence, "0.1", "1.0", "1.0"},
                                         LeaveCase{Kind::Silence, "two", "1.0", "1.0"},
                                         LeaveCase{Kind::Silence, "", "1.0", "1.0"},
                                         LeaveCase{Kind::Silence, "0.2", "1.0", "0.2"},
                                         LeaveCase{Kind::Silence, "4.0", "1.0", "4.0"},
                                         LeaveCase{Kind::Silence, "2.3", "1.0", "2.3"},
                                         LeaveCase{Kind::Offset, "-200", "0", "-150"},
                                         LeaveCase{Kind::Offset, "151", "0", "150"},
                                         LeaveCase{Kind::Offset, "-12", "0", "-12"},
                                         LeaveCase{Kind::Discard, "150", "0", "100"},
                                         LeaveCase{Kind::Discard, "-1", "0", "0"},
                                         LeaveCase{Kind::PartialLength, "250000", "30", "250000"}));

// A step moves Silence by 0.1 and stops at its limits. "3.95" up gives "4.0", not "4.05", so the
// result is capped and shown with one decimal.
TEST(GeneralSettingsTest, UpDownsStayWithinTheirLimits) {
    EXPECT_EQ(NumberField::step(Kind::Silence, "0.0", -1), "0.0");
    EXPECT_EQ(NumberField::step(Kind::Silence, "0.2", -1), "0.1");
    EXPECT_EQ(NumberField::step(Kind::Silence, "3.95", 1), "4.0");
    EXPECT_EQ(NumberField::step(Kind::Silence, "2.3", 1), "2.4");
    EXPECT_EQ(NumberField::step(Kind::Offset, "150", 1), "150");
    EXPECT_EQ(NumberField::step(Kind::Offset, "-150", -1), "-150");
    EXPECT_EQ(NumberField::step(Kind::Discard, "0", -1), "0");
    EXPECT_EQ(NumberField::step(Kind::Speed, "10000", 1), "10000");
    EXPECT_EQ(NumberField::step(Kind::PartialLength, "1", -1), "1");
    EXPECT_EQ(NumberField::step(Kind::PartialStart, "0", -1), "0");
}

// Ok handles each field in its own way. PartialLength below 1, or not a number, becomes 1, and
// above 100000 it becomes 100000. PartialStart is clamped to 0 to 100000. A speed outside 1 to
// 32000 ("0", "32001") becomes 100 rather than being clamped. StartOffset is clamped to ±150, and
// "x" stores 0.
TEST(GeneralSettingsTest, OkLimitsWhatTheFieldsLeftOpen) {
    struct Case {
        const char* length;
        const char* start;
        const char* speed;
        const char* startOffset;
        int storedLength;
        int storedStart;
        int storedSpeed;
        int storedOffset;
    };
    for (const Case& c : {Case{"0", "-5", "0", "-200", 1, 0, 100, -150},
                          Case{"250000", "0", "32001", "x", 100000, 0, 100, 0},
                          Case{"abc", "250000", "32000", "12", 1, 100000, 32000, 12},
                          Case{"45", "1", "250", "150", 45, 1, 250, 150}}) {
        Settings settings;
        GeneralSettingsForm form = FillGeneralSettings(settings);
        form.partialLength = c.length;
        form.partialStart = c.start;
        form.cdSpeed = c.speed;
        form.startOffset = c.startOffset;
        ApplyGeneralSettings(form, settings);
        EXPECT_EQ(settings.PartialLength, c.storedLength) << c.length;
        EXPECT_EQ(settings.PartialStart, c.storedStart) << c.start;
        EXPECT_EQ(settings.CDSpeed, c.storedSpeed) << c.speed;
        EXPECT_EQ(settings.StartOffset, c.storedOffset) << c.startOffset;
    }
}

// Typed seconds are stored in tenths, so "2.3" becomes 23 and "0.7" becomes 7. Filling the form
// again shows "2.3".
TEST(GeneralSettingsTest, SilenceIsStoredInTenths) {
    Settings settings;
    GeneralSettingsForm form = FillGeneralSettings(settings);
    form.deleteLeading = true;
    form.leading = "2.3";
    form.trailing = "0.7";
    ApplyGeneralSettings(form, settings);
    EXPECT_TRUE(settings.DeleteLeadingSilence);
    EXPECT_EQ(settings.LeadingSilence, 23);
    EXPECT_EQ(settings.TrailingSilence, 7);
    EXPECT_EQ(FillGeneralSettings(settings).leading, "2.3");
}

}  // namespace
}  // namespace ps
