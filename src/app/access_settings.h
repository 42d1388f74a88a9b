#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdaccess/scsi_speed.h"
#include "settings/settings.h"

namespace ps {

// What the access-method panel of the settings window knows of the read method when it
// opens: which back-ends can be used and their drives.
struct AccessSituation {
    int currentMode = -1;  // access_mode
    bool aspiLoaded = false;
    bool helperLoaded = false;
    int mscdexDrive = 0;  // 0: none set
    // What the helper's last StartInterfacing was given and returned.
    int helperFrames = 0;
    int helperOverlap = 0;
    bool helperContinueAfterLostSynch = true;
    std::vector<std::string> aspiUnits;
    // The node each unit is reached by ("/dev/sg1", "virtual") and its CD node.
    std::vector<std::string> aspiUnitNodes;
    std::vector<std::string> aspiUnitCdNodes;
    // Drives the system shows but the user may not open, one sentence each.
    std::vector<std::string> unreachableDrives;
    int aspiUnit = -1;
    int driveType = 0;                       // row of the drive type table
    std::vector<int> cdDriveLetters;         // drive indexes, 0 = A:
    std::vector<std::string> cdDriveLabels;  // node and model of each, when known
    int analogDrive = -1;
    bool recordingDevice = false;
    // The recording devices by name, "default" first, and the saved choice.
    std::vector<std::string> inputCards;
    std::string inputCard;
};

// The panel's values as the user edits them.
struct AccessSettingsForm {
    int chosenMode = -1;  // -1: the "Info" page
    int aspiUnit = -1;
    int driveType = 0;  // row of the drive type table
    int ripMethod = 0;  // position in the rip method list
    int speed = 0;      // position in the speed list
    SpeedList speeds;
    bool showAllSpeeds = false;
    int frames = 0;   // 25, 50, 75, 100 frames: 0..3
    int overlap = 0;  // 1..4 frames: 0..3
    int mscdexDrive = 0;
    int analogDrive = -1;
    bool muteSpeakers = false;
    bool setInputVolume = true;
    int inputVolume = 75;
    std::string inputCard;  // empty: left as saved
    int readOffset = 0;     // samples, -3000..3000
};

// Which pages and mark boxes can be used, and whether "Info" shows instead.
struct AccessPages {
    bool aspi = false;
    bool mscdex = false;
    bool analog = false;
    bool info = false;
    bool volumeControls = false;  // without a recording device: off
};
AccessPages AccessPagesFor(const AccessSituation& situation);

// The chosen method at opening: the current one, or -1 when it cannot be used now.
int ChosenAccessMode(const AccessSituation& situation);

// The entries of the drive letter lists, at most 26: the letter ("D:"), then the drive's
// node and model where `labels` knows them.
std::vector<std::string> DriveLetterEntries(const std::vector<int>& letters,
                                            const std::vector<std::string>& labels = {});

// The ASPI page's unit list: each unit with its drive letter (the letter of the drive
// whose CD node it has; the virtual drives in their order), the node it is reached by and
// its name, "E:  virtual  PLATTER VIRTUAL CD-ROM 1.0".
std::vector<std::string> AspiUnitEntries(const AccessSituation& situation);

// The entries of the input card list and the one to select: the devices, and the saved
// name after them when it is none of them (a virtual card is kept, not replaced); no
// entries without devices.
struct InputCardChoice {
    std::vector<std::string> entries;
    int selected = 0;
};
InputCardChoice InputCardEntries(const AccessSituation& situation);

// "Show:" can be chosen only for ATAPI drives (the first row of the drive type table);
// any other type lists the detected speeds.
bool ShowChoiceAvailable(int driveType);

// The panel at an opening; `speeds` is the speed list for the unit and type shown.
AccessSettingsForm FillAccessSettings(const Settings& settings, const AccessSituation& situation,
                                      int driveType, SpeedList speeds);

// What OK changes beyond the record.
struct AccessChanges {
    bool modeChanged = false;
    bool unitChanged = false;
    bool mscdexDriveChanged = false;
    // The helper must be started again with the new block size, overlap or lost-synch
    // switch (the record holds them).
    bool restartHelper = false;
    bool driveTypeChanged = false;
    bool refresh = false;  // the track list must be refreshed
};

// OK: the panel's values into the record. The caller carries out the changes it reports.
AccessChanges ApplyAccessSettings(const AccessSettingsForm& form, const AccessSituation& situation,
                                  Settings& settings);

// The read offset field's value: an optional sign and digits, spaces around them allowed,
// from -3000 to +3000 samples; nothing for any other text.
std::optional<int> ReadOffsetOfText(std::string_view text);

}  // namespace ps
