#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace ps {

// The "General Settings" window's contents as the user edits them: the numbers as the
// text of their fields, so that the rules for typed text live here and not in the window.
// Filled from the settings record at each opening; written back only by OK.

// One entry of the naming list: its part (1 artist, 2 album, 3 track number, 4 track
// name) and its tick.
struct NamingEntry {
    int code = 0;
    bool ticked = false;
    bool operator==(const NamingEntry&) const = default;
};
using NamingList = std::array<NamingEntry, 4>;

struct GeneralSettingsForm {
    std::string directory;

    // Naming
    NamingList naming{};
    bool advancedNaming = false;
    std::string pattern;
    bool artistAsDirectory = false;
    bool albumAsDirectory = false;
    bool subDirsOnlyForMp3 = false;

    // Silence: seconds with one decimal
    bool deleteLeading = false;
    std::string leading;
    bool deleteTrailing = false;
    std::string trailing;

    // Rip offset and partial rips
    std::string startOffset;
    std::string endOffset;
    std::string discard;
    bool spinUp = false;
    bool shortenLastTrack = false;
    int ripMode = 0;      // 0 a file a track, 1 one image of the disc
    int gapHandling = 0;  // 0 appended, 1 prepended, 2 left out
    bool keepHiddenTrack = false;
    bool sendStartUnit = false;
    bool partialRips = false;
    std::string partialLength;
    std::string partialStart;
    bool fadeIn = false;
    bool fadeOut = false;

    // Time estimates
    std::string computerSpeed;
    std::string cdSpeed;
    bool lockTimes = false;

    // Misc. and More misc.
    bool useCdplayerIni = false;
    bool autoSaveQueries = false;
    bool continueAfterLostSynch = false;
    bool noChecksum = false;
    bool shutDown = false;
    bool selectAll = false;
    bool eject = false;
    bool clickSounds = false;
    bool replaceSpaces = false;
    bool preventScreensaver = false;
    bool continuousRipping = false;
    bool multipleInstances = false;
};

// The text keys of the naming list's labels, by part code.
const char* NamingLabelKey(int code);

// Every field from the record, as an opening shows it.
GeneralSettingsForm FillGeneralSettings(const Settings& settings);

// The list in `TrackNameOrder`'s order with the four switches as ticks. A digit outside
// 1..4 leaves that position of `current` as it was.
NamingList NamingListFromSettings(const Settings& settings, const NamingList& current = {});

// The up and down buttons: the entry at `selected` changes places with its neighbour;
// with nothing selected (-1) up selects the last entry and down the first. Returns the
// selection afterwards.
int MoveNamingEntry(NamingList& list, int selected, int step);
// An entry dragged onto the entry at `target` takes its place; a `target` of -1 (below
// the last entry) puts it last. Returns the entry's position afterwards.
int DropNamingEntry(NamingList& list, int from, int target);

// The pattern check of OK: the nine characters a file name cannot hold become "-".
// True when one was replaced (the window then tells the user).
bool CorrectNamePattern(std::string& pattern);

// Fields with an up-down. A step changes the number by one unit (0.1 second for the
// silence fields) within the up-down's limits; leaving the field applies the field's rule
// to the typed text (`entered` is the text the field had when the user entered it).
struct NumberField {
    enum class Kind { Silence, Offset, Discard, PartialLength, PartialStart, Speed, Percent };
    static std::string step(Kind kind, std::string_view text, int direction);
    static std::string leave(Kind kind, std::string_view text, std::string_view entered);
    // The most characters the field takes (0: no limit).
    static int maxLength(Kind kind);
};

// Writes the window's values back after OK, except the access-method panel and the
// playback device: the naming switches and order, then the sequence of the window's
// Applying steps. The pattern must have been corrected first.
void ApplyGeneralSettings(const GeneralSettingsForm& form, Settings& settings);

}  // namespace ps
