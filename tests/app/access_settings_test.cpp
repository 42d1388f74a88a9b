/*
 * Tests the logic behind the access settings window. Each test describes what the system offers in
 * an AccessSituation: the current mode, loaded interfaces, units, drive letters, input cards and
 * helper state. From that, AccessPagesFor decides which pages show, FillAccessSettings turns saved
 * Settings into a form of list indices, and ApplyAccessSettings writes an edited form back,
 * returning AccessChanges flags that say what must be refreshed or restarted. Most tests start
 * from oneAspiUnit, edit the form as a user would, apply it, and then check both the stored
 * settings and the flags.
 */
#include "app/access_settings.h"

#include <gtest/gtest.h>

#include "cdaccess/drive_types.h"
#include "cdaccess/read_method.h"
#include "settings/settings.h"

namespace ps {
namespace {

// This is the base situation: ASPI mode with its interface loaded and one unit, selected at index
// 0, plus one CD drive whose letter number 3 lists as "D:". No helper or recording device is set,
// so the test below expects the ASPI page alone.
AccessSituation oneAspiUnit() {
    AccessSituation s;
    s.currentMode = access_mode::kAspi;
    s.aspiLoaded = true;
    s.aspiUnits = {"PLATTERSCOOP VIRTUAL CD 1.0"};
    s.aspiUnit = 0;
    s.cdDriveLetters = {3};
    return s;
}

TEST(AccessSettingsTest, PagesFollowWhatCanBeUsed) {
    AccessSituation s = oneAspiUnit();
    AccessPages pages = AccessPagesFor(s);
    EXPECT_TRUE(pages.aspi);
    EXPECT_FALSE(pages.mscdex);  // no helper on this system
    EXPECT_FALSE(pages.analog);  // no recording device
    EXPECT_FALSE(pages.info);
    EXPECT_EQ(ChosenAccessMode(s), access_mode::kAspi);

    // ASPI without a unit in ASPI mode: only the Info page.
    s.aspiUnits.clear();
    // Index -1 with an empty unit list leaves ASPI mode with nothing to read from; the chosen mode
    // then drops to kNone.
    s.aspiUnit = -1;
    pages = AccessPagesFor(s);
    EXPECT_TRUE(pages.info);
    EXPECT_FALSE(pages.aspi || pages.mscdex || pages.analog);
    EXPECT_EQ(ChosenAccessMode(s), access_mode::kNone);

    // Nothing at all.
    AccessSituation none;
    EXPECT_TRUE(AccessPagesFor(none).info);
    // A label follows its letter after two spaces, and an empty label leaves the bare letter, as
    // "E:" shows.
    EXPECT_EQ(DriveLetterEntries({3, 4}), (std::vector<std::string>{"D:", "E:"}));
    EXPECT_EQ(
        DriveLetterEntries({3, 4, 5}, {"/dev/sr0  HL-DT-ST DVDRAM", "", "virtual  PLATTER"}),
        (std::vector<std::string>{"D:  /dev/sr0  HL-DT-ST DVDRAM", "E:", "F:  virtual  PLATTER"}));
}

// A unit shows the letter of the drive with its CD node (the virtual ones in turn), the
// node it is reached by and its name; a unit without a letter shows node and name.
TEST(AccessSettingsTest, AspiUnitsShowTheirLetterNodeAndName) {
    AccessSituation s;
    // Two virtual units have identical names. Only the first unit has a CD node, and it matches
    // the first label's node, so it takes "D:". The two "virtual" units take the next "virtual"
    // labels in turn, E: then F:. The last unit matches no label and shows just its node and name.
    s.aspiUnits = {"HL-DT-ST DVDRAM", "PLATTER VIRTUAL CD-ROM 1.0", "PLATTER VIRTUAL CD-ROM 1.0",
                   "BRIDGE DRIVE"};
    s.aspiUnitNodes = {"/dev/sg1", "virtual", "virtual", "/dev/sg4"};
    s.aspiUnitCdNodes = {"/dev/sr0", "", "", ""};
    s.cdDriveLetters = {3, 4, 5};
    s.cdDriveLabels = {"/dev/sr0  HL-DT-ST DVDRAM", "virtual  PLATTER", "virtual  PLATTER"};
    EXPECT_EQ(AspiUnitEntries(s),
              (std::vector<std::string>{
                  "D:  /dev/sg1  HL-DT-ST DVDRAM", "E:  virtual  PLATTER VIRTUAL CD-ROM 1.0",
                  "F:  virtual  PLATTER VIRTUAL CD-ROM 1.0", "/dev/sg4  BRIDGE DRIVE"}));
}

TEST(AccessSettingsTest, SavedValuesSelectTheirEntriesAndOkStoresThem) {
    Settings settings;
    settings.ASPIRipMethod = "Fixed synch width 1";
    settings.FramesWanted = 60;
    settings.SynchronizationOverlap = 3;
    const AccessSituation s = oneAspiUnit();
    // The saved method text must match an entry exactly: "Fixed synch width 1" selects index 3,
    // not the entry it is a prefix of. A FramesWanted of 60 shows as entry 3, which apply then
    // stores as 100. Overlap 3 shows as entry 2 and goes back as 3.
    const AccessSettingsForm form =
        FillAccessSettings(settings, s, drive_type::kAtapi, allAtapiSpeeds());
    EXPECT_EQ(form.ripMethod, 3);  // not "Fixed synch width 10"
    EXPECT_EQ(form.frames, 3);     // 60 shows as 100 frames
    EXPECT_EQ(form.overlap, 2);
    // Neither the mode nor the unit changes here, so no refresh is asked for. The numeric synch
    // method is stored one above the shown index (3 + 1 = 4), and the drive type is stored as its
    // text.
    const AccessChanges changes = ApplyAccessSettings(form, s, settings);
    EXPECT_FALSE(changes.refresh);
    EXPECT_EQ(settings.ASPISynchMethod, 4);
    EXPECT_EQ(settings.FramesWanted, 100);
    EXPECT_EQ(settings.SynchronizationOverlap, 3);
    EXPECT_EQ(settings.CD_ROMType, std::string(driveTypeText(drive_type::kAtapi)));
}

// The window shows the method in use, and OK changes the saved text only when the user
// chose another method.
TEST(AccessSettingsTest, TheMethodInUseIsShownAndKeptUnlessChanged) {
    // Each case gives the saved method text, the index the user picks (-1 keeps what was shown),
    // the index expected on opening, and the text expected after OK.
    struct Case {
        const char* saved;
        int chosen;  // -1: as shown
        int shown;
        const char* stored;
    };
    for (const Case c :
         {Case{"Burst Copy", -1, 0, "Burst Copy"}, Case{"Burst Copy", 2, 0, "Dynamic synch width"},
          Case{"Unbuffered Burst Copy", -1, 1, "Unbuffered Burst Copy"}}) {
        Settings settings;
        settings.ASPIRipMethod = c.saved;
        const AccessSituation s = oneAspiUnit();
        AccessSettingsForm form =
            FillAccessSettings(settings, s, drive_type::kAtapi, allAtapiSpeeds());
        EXPECT_EQ(form.ripMethod, c.shown) << c.saved;
        if (c.chosen >= 0) {
            form.ripMethod = c.chosen;
        }
        ApplyAccessSettings(form, s, settings);
        EXPECT_EQ(settings.ASPIRipMethod, c.stored) << c.saved << " " << c.chosen;
        // The numeric method follows whichever index ends up chosen, plus one: the second case
        // picks 2 and stores 3, and the first keeps 0 and stores 1.
        EXPECT_EQ(settings.ASPISynchMethod, (c.chosen >= 0 ? c.chosen : c.shown) + 1);
    }
}

// The input card list offers the devices, "default" first; a saved name that is none of
// them (the virtual card playing a file) stays listed and chosen, so OK keeps it.
TEST(AccessSettingsTest, InputCardsListTheDevicesAndKeepTheSavedName) {
    struct Case {
        std::string saved;
        std::vector<std::string> entries;
        int selected;
    };
    const std::vector<std::string> devices = {"default", "hw:0,0"};
    // An empty saved name selects "default" at 0, and a listed device selects its own index. A
    // name that matches no device is appended after the devices and selected, so the third case
    // lists three entries.
    const Case cases[] = {
        {"", devices, 0},
        {"hw:0,0", devices, 1},
        {"virtual:/tmp/side.wav", {"default", "hw:0,0", "virtual:/tmp/side.wav"}, 2},
    };
    for (const Case& c : cases) {
        AccessSituation s = oneAspiUnit();
        s.recordingDevice = true;
        s.inputCards = devices;
        s.inputCard = c.saved;
        const InputCardChoice choice = InputCardEntries(s);
        EXPECT_EQ(choice.entries, c.entries) << c.saved;
        EXPECT_EQ(choice.selected, c.selected) << c.saved;
        // With recordingDevice set, the analog page is offered in every case.
        EXPECT_TRUE(AccessPagesFor(s).analog);
    }
    Settings settings;
    settings.DefaultInputSoundCard = "virtual:/tmp/side.wav";
    const AccessSituation s = oneAspiUnit();
    // The form is filled with an empty speed list. An unchanged OK must carry the unlisted virtual
    // name through, while a card picked in the form replaces it.
    AccessSettingsForm form = FillAccessSettings(settings, s, drive_type::kAtapi, {});
    ApplyAccessSettings(form, s, settings);
    EXPECT_EQ(settings.DefaultInputSoundCard, "virtual:/tmp/side.wav");
    form.inputCard = "hw:0,0";
    ApplyAccessSettings(form, s, settings);
    EXPECT_EQ(settings.DefaultInputSoundCard, "hw:0,0");
}

TEST(AccessSettingsTest, OnlyAtapiDrivesListEverySpeed) {
    Settings settings;
    settings.ASPIShowAllSpeeds = true;
    const AccessSituation s = oneAspiUnit();
    EXPECT_TRUE(
        FillAccessSettings(settings, s, drive_type::kAtapi, allAtapiSpeeds()).showAllSpeeds);
    const int other = drive_type::kPlextor;
    // For a non-ATAPI type, the form turns show-all-speeds off even though the setting is on. OK
    // then stores false, together with that type's text.
    AccessSettingsForm form = FillAccessSettings(settings, s, other, fixedSpeedList(other));
    EXPECT_FALSE(ShowChoiceAvailable(other));
    EXPECT_FALSE(form.showAllSpeeds);
    ApplyAccessSettings(form, s, settings);
    EXPECT_FALSE(settings.ASPIShowAllSpeeds);
    EXPECT_EQ(settings.CD_ROMType, std::string(driveTypeText(other)));
}

TEST(AccessSettingsTest, ChangingTheMethodOrTheUnitRefreshesTheList) {
    Settings settings;
    settings.DirectEncode = true;
    AccessSituation s = oneAspiUnit();
    s.aspiUnits.push_back("SECOND DRIVE");
    // Drive type 0 is passed, and the form then picks the second of two units. Storing that unit's
    // name as DefaultDrive flags both unitChanged and refresh.
    AccessSettingsForm form = FillAccessSettings(settings, s, 0, allAtapiSpeeds());
    form.aspiUnit = 1;
    AccessChanges changes = ApplyAccessSettings(form, s, settings);
    EXPECT_TRUE(changes.unitChanged && changes.refresh);
    EXPECT_EQ(settings.DefaultDrive, "SECOND DRIVE");

    // The form is refilled from the settings just stored, so only the mode differs. Switching to
    // MSCDEX stores the mode's text and turns DirectEncode off.
    form = FillAccessSettings(settings, s, 0, allAtapiSpeeds());
    form.chosenMode = access_mode::kMscdex;
    changes = ApplyAccessSettings(form, s, settings);
    EXPECT_TRUE(changes.modeChanged && changes.refresh);
    EXPECT_EQ(settings.AccessMode, "MSCDEX");
    EXPECT_FALSE(settings.DirectEncode);
}

// The helper reads with what it was started with: a new block size, overlap or lost-synch
// switch starts it again, and another drive letter becomes its drive.
TEST(AccessSettingsTest, HelperValuesAndDriveReachTheHelper) {
    Settings settings;
    AccessSituation s = oneAspiUnit();
    s.currentMode = access_mode::kMscdex;
    s.helperLoaded = true;
    s.mscdexDrive = 3;
    s.cdDriveLetters = {3, 4};
    s.helperFrames = 25;
    s.helperOverlap = 1;
    // The helper runs in MSCDEX mode on drive 3 with 25 frames and overlap 1. Applying the form
    // exactly as filled must flag nothing.
    const AccessSettingsForm unchanged = FillAccessSettings(settings, s, 0, allAtapiSpeeds());
    AccessChanges changes = ApplyAccessSettings(unchanged, s, settings);
    EXPECT_FALSE(changes.restartHelper || changes.mscdexDriveChanged || changes.refresh);

    const struct {
        const char* what;
        int frames;
        int overlap;
        bool continueAfterLostSynch;
    } cases[] = {{"block size", 1, 0, true}, {"overlap", 0, 3, true}, {"lost synch", 0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccessSettingsForm form = unchanged;
        form.frames = c.frames;
        form.overlap = c.overlap;
        settings.ContinueAfterLostSynch = c.continueAfterLostSynch;
        EXPECT_TRUE(ApplyAccessSettings(form, s, settings).restartHelper);
    }
    settings.ContinueAfterLostSynch = true;
    const int before = settings.mscdexDrive;
    // With the helper not loaded, neither a new block size nor a new drive is reported, and the
    // saved drive stays as it was.
    s.helperLoaded = false;
    AccessSettingsForm form = unchanged;
    form.frames = 3;
    form.mscdexDrive = 4;
    changes = ApplyAccessSettings(form, s, settings);
    EXPECT_FALSE(changes.restartHelper || changes.mscdexDriveChanged);
    EXPECT_EQ(settings.mscdexDrive, before);

    s.helperLoaded = true;
    // With the helper loaded and the frames entry back to 0, only the drive differs. That flags
    // mscdexDriveChanged and refresh without a restart, and stores drive 4.
    form.frames = 0;
    changes = ApplyAccessSettings(form, s, settings);
    EXPECT_TRUE(changes.mscdexDriveChanged && changes.refresh);
    EXPECT_FALSE(changes.restartHelper);
    EXPECT_EQ(settings.mscdexDrive, 4);
}

}  // namespace
}  // namespace ps
