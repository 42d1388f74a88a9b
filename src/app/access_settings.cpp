#include "app/access_settings.h"

#include <algorithm>

#include "app/form_fields.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/extraction.h"
#include "cdaccess/read_method.h"

namespace ps {

namespace {

constexpr int kFramesChoices[] = {25, 50, 75, 100};

}  // namespace

AccessPages AccessPagesFor(const AccessSituation& s) {
    AccessPages pages;
    const bool units = !s.aspiUnits.empty();
    pages.aspi = s.aspiLoaded && units;
    pages.mscdex = s.helperLoaded && s.mscdexDrive != 0;
    pages.analog =
        s.recordingDevice || (!s.cdDriveLetters.empty() && s.currentMode == access_mode::kAnalog);
    pages.volumeControls = s.recordingDevice;
    pages.info =
        (!s.aspiLoaded && !s.helperLoaded && !s.recordingDevice && s.cdDriveLetters.empty()) ||
        (s.aspiLoaded && !units && s.currentMode == access_mode::kAspi) ||
        (s.helperLoaded && s.mscdexDrive == 0 &&
         (s.currentMode == access_mode::kMscdex || s.currentMode == access_mode::kNone));
    if (pages.info) {
        pages.aspi = pages.mscdex = pages.analog = false;
    }
    return pages;
}

int ChosenAccessMode(const AccessSituation& s) {
    if (s.currentMode == access_mode::kAspi && s.aspiLoaded && s.aspiUnits.empty()) {
        return access_mode::kNone;
    }
    if (s.currentMode == access_mode::kMscdex && s.helperLoaded && s.mscdexDrive == 0) {
        return access_mode::kNone;
    }
    return s.currentMode;
}

std::vector<std::string> DriveLetterEntries(const std::vector<int>& letters,
                                            const std::vector<std::string>& labels) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < letters.size() && entries.size() < 26; ++i) {
        std::string entry = std::string(1, static_cast<char>('A' + letters[i])) + ":";
        if (i < labels.size() && !labels[i].empty()) {
            entry += "  " + labels[i];
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> AspiUnitEntries(const AccessSituation& s) {
    std::vector<std::string> entries;
    std::vector<bool> taken(s.cdDriveLabels.size(), false);
    for (std::size_t u = 0; u < s.aspiUnits.size(); ++u) {
        const std::string node = u < s.aspiUnitNodes.size() ? s.aspiUnitNodes[u] : std::string();
        const std::string cdNode =
            u < s.aspiUnitCdNodes.size() ? s.aspiUnitCdNodes[u] : std::string();
        // The drive letter's label begins with the CD node, or "virtual" for a virtual one.
        const std::string wanted = (node == "virtual" ? node : cdNode) + "  ";
        std::string entry;
        for (std::size_t d = 0; d < s.cdDriveLabels.size() && d < s.cdDriveLetters.size(); ++d) {
            if (!taken[d] && wanted.size() > 2 && s.cdDriveLabels[d].rfind(wanted, 0) == 0) {
                taken[d] = true;
                entry = std::string(1, static_cast<char>('A' + s.cdDriveLetters[d])) + ":  ";
                break;
            }
        }
        if (!node.empty()) {
            entry += node + "  ";
        }
        entries.push_back(entry + s.aspiUnits[u]);
    }
    return entries;
}

InputCardChoice InputCardEntries(const AccessSituation& s) {
    InputCardChoice choice;
    choice.entries = s.inputCards;
    const auto it = std::find(choice.entries.begin(), choice.entries.end(), s.inputCard);
    if (it != choice.entries.end()) {
        choice.selected = static_cast<int>(it - choice.entries.begin());
    } else if (!s.inputCard.empty() && !choice.entries.empty()) {
        choice.entries.push_back(s.inputCard);
        choice.selected = static_cast<int>(choice.entries.size()) - 1;
    }
    return choice;
}

bool ShowChoiceAvailable(int driveType) {
    return driveType == drive_type::kAtapi;
}

AccessSettingsForm FillAccessSettings(const Settings& settings, const AccessSituation& situation,
                                      int driveType, SpeedList speeds) {
    AccessSettingsForm form;
    form.chosenMode = ChosenAccessMode(situation);
    form.aspiUnit = situation.aspiUnit;
    form.driveType = driveType;
    form.ripMethod = RipMethodOfSetting(settings.ASPIRipMethod) - 1;
    form.showAllSpeeds = ShowChoiceAvailable(driveType) && settings.ASPIShowAllSpeeds;
    form.speed = matchSpeedEntry(speeds, settings.ASPIRipSpeed, ShowChoiceAvailable(driveType));
    form.speeds = std::move(speeds);
    // Any block size but the four listed shows as the largest.
    const auto frames =
        std::find(std::begin(kFramesChoices), std::end(kFramesChoices), settings.FramesWanted);
    form.frames =
        frames == std::end(kFramesChoices) ? 3 : static_cast<int>(frames - kFramesChoices);
    form.overlap = std::clamp<int>(settings.SynchronizationOverlap, 1, 4) - 1;
    form.mscdexDrive = situation.mscdexDrive;
    form.analogDrive = situation.analogDrive;
    form.muteSpeakers = settings.MuteSpeakers;
    form.setInputVolume = settings.SetInputVolume;
    form.inputVolume = std::clamp(settings.InputVolume, 0, 100);
    form.inputCard = settings.DefaultInputSoundCard;
    form.readOffset = std::clamp(settings.ReadOffset, -kMaxReadOffset, kMaxReadOffset);
    return form;
}

AccessChanges ApplyAccessSettings(const AccessSettingsForm& form, const AccessSituation& situation,
                                  Settings& settings) {
    AccessChanges changes;
    settings.MuteSpeakers = form.muteSpeakers;
    if (form.chosenMode != situation.currentMode && form.chosenMode != access_mode::kNone) {
        changes.modeChanged = true;
        changes.refresh = true;
        settings.accessMode = form.chosenMode;
        settings.AccessMode = std::string(accessModeSettingText(form.chosenMode));
        if (form.chosenMode == access_mode::kMscdex) {
            settings.DirectEncode = false;
        }
    }
    if (form.driveType >= 0 && form.driveType < drive_type::kCount) {
        settings.CD_ROMType = std::string(driveTypeText(form.driveType));
        changes.driveTypeChanged = form.driveType != situation.driveType;
    }
    if (form.ripMethod >= 0 && form.ripMethod < static_cast<int>(kRipMethodEntries.size())) {
        // A saved text that only stands for an entry ("Burst Copy" reads as the buffered
        // one) stays as it is unless the user chose another method.
        if (form.ripMethod != RipMethodOfSetting(settings.ASPIRipMethod) - 1) {
            settings.ASPIRipMethod =
                std::string(kRipMethodEntries[static_cast<std::size_t>(form.ripMethod)]);
        }
        settings.ASPISynchMethod = static_cast<std::int16_t>(form.ripMethod + 1);
    }
    if (form.speed >= 0 && form.speed < static_cast<int>(form.speeds.size())) {
        settings.ASPIRipSpeed = form.speeds[static_cast<std::size_t>(form.speed)].text;
    }
    settings.ASPIShowAllSpeeds = form.showAllSpeeds;
    settings.ReadOffset = std::clamp(form.readOffset, -kMaxReadOffset, kMaxReadOffset);
    settings.FramesWanted =
        static_cast<std::int16_t>(kFramesChoices[std::clamp(form.frames, 0, 3)]);
    settings.SynchronizationOverlap = static_cast<std::int16_t>(std::clamp(form.overlap, 0, 3) + 1);
    // The helper reads with the values it was started with; ContinueAfterLostSynch comes
    // from the Misc. page, applied before this panel.
    changes.restartHelper =
        situation.helperLoaded &&
        (settings.FramesWanted != situation.helperFrames ||
         settings.SynchronizationOverlap != situation.helperOverlap ||
         settings.ContinueAfterLostSynch != situation.helperContinueAfterLostSynch);
    if (situation.helperLoaded && form.mscdexDrive != 0 &&
        form.mscdexDrive != situation.mscdexDrive) {
        changes.mscdexDriveChanged = true;
        changes.refresh = true;
        settings.mscdexDrive = form.mscdexDrive;
    }
    if (form.aspiUnit != situation.aspiUnit && form.aspiUnit >= 0 &&
        form.aspiUnit < static_cast<int>(situation.aspiUnits.size())) {
        changes.unitChanged = true;
        changes.refresh = true;
        settings.DefaultDrive = situation.aspiUnits[static_cast<std::size_t>(form.aspiUnit)];
    }
    if (form.analogDrive != situation.analogDrive) {
        settings.analogDrive = static_cast<std::int16_t>(form.analogDrive);
        changes.refresh = true;
    }
    settings.InputVolume = std::clamp(form.inputVolume, 0, 100);
    if (!form.inputCard.empty()) {
        settings.DefaultInputSoundCard = form.inputCard;
    }
    settings.SetInputVolume = form.setInputVolume;
    return changes;
}

std::optional<int> ReadOffsetOfText(std::string_view text) {
    const std::optional<long long> value = wholeNumberField(text);
    if (!value || *value < -kMaxReadOffset || *value > kMaxReadOffset) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

}  // namespace ps
