#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/normalizer.h"
#include "settings/settings.h"

namespace ps {

class FileSystem;

// The normalization settings window's values as the user edits them. The percentages
// keep the text of their fields; the simple layout's fields and their advanced twins
// hold the same values, so one form serves both layouts.
struct NormalizeSettingsForm {
    bool advanced = false;
    bool useNormalizing = false;
    bool peakMode = true;  // "Peak level to"; off: "Avg output to"
    std::string normalizeTo;
    std::string desiredAverage;
    bool peakCondition = false;  // NormalizeLimit
    std::string normalizeLow;
    std::string normalizeHigh;
    bool averageCondition = false;
    std::string averageLow;
    std::string averageHigh;
    int compressionWhen = 0;  // 0 never, 1 always, 2 only when needed
    int maximumCompress = 0;  // the slider
    bool compressCondition = false;
    std::string compressLimit;
    bool toNewFile = false;
};

NormalizeSettingsForm FillNormalizeSettings(const Settings& settings);

// Leaving a percentage field: above 100 gives "100", below 0 gives "0".
std::string PercentFieldOnLeave(std::string_view text);

// Which controls can be used with the values shown, and the compression choice after the
// rules ("Only when needed" that became unusable gives "Never").
struct NormalizeControls {
    bool targets = false;  // both target choices (and the simple target field)
    bool peakTargetField = false;
    bool averageTargetField = false;
    bool peakConditionBox = false;
    bool peakConditionFields = false;
    bool averageConditionBox = false;
    bool averageConditionFields = false;
    bool dontCompressBox = false;
    bool compressLimitField = false;
    bool whenNeeded = false;
    bool slider = false;
    int compressionWhen = 0;
};
NormalizeControls NormalizeControlRules(const NormalizeSettingsForm& form);

// The advanced engine's parameters from the values shown, not the stored ones.
AdvancedParameters ParametersFromForm(const NormalizeSettingsForm& form);

// OK: the values into the record, each percentage at most 100.
void ApplyNormalizeSettings(const NormalizeSettingsForm& form, Settings& settings);

// "Normalize a wave file right now": while it lives, the record's simple-engine values
// are the window's (capped at 100); then the stored ones come back.
class NormalizeNowSettings {
  public:
    NormalizeNowSettings(const NormalizeSettingsForm& form, Settings& settings);
    ~NormalizeNowSettings();
    NormalizeNowSettings(const NormalizeNowSettings&) = delete;
    NormalizeNowSettings& operator=(const NormalizeNowSettings&) = delete;

  private:
    Settings& settings_;
    Settings kept_;
};

// One file of the batch list: only checked rows are processed, in list order.
struct NormalizeBatchRow {
    std::string path;
    bool checked = true;
    std::optional<NormalizeStatistics> results;
};

// "&Test" (apply off) and "&Modify" (apply on) over the checked rows until the progress
// asks to stop; `rowDone` follows each row the engine finished. True when every checked
// row was analysed.
bool RunNormalizeBatch(std::vector<NormalizeBatchRow>& rows, const AdvancedParameters& parameters,
                       bool apply, const NormalizeContext& context,
                       const std::function<void(std::size_t row)>& rowDone);

}  // namespace ps
