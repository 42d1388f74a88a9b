/*
 * Converts between the stored normalization record and the settings window's form, decides which
 * controls the form's values allow, and runs the test or modify pass over a batch of files.
 * FillNormalizeSettings turns the record into field texts and ApplyNormalizeSettings writes them
 * back through percent(). The stored compression choice is the one left after
 * NormalizeControlRules, so the record never keeps a choice the window showed as unusable.
 * NormalizeNowSettings lends the form's simple-engine values to the record for its lifetime and
 * puts only those fields back when destroyed.
 */
#include "app/normalize_settings.h"

#include <algorithm>

#include "app/form_fields.h"
#include "app/general_settings.h"

namespace ps {

namespace {

// A percentage as stored: a field that does not read as a number counts as 0, and no
// value goes above 100.
std::int16_t percent(const std::string& text) {
    // Clamping as long long before narrowing keeps large inputs from wrapping: "250" gives 100,
    // "-5" gives 0, and "abc" gives 0.
    return static_cast<std::int16_t>(
        std::clamp<long long>(wholeNumberField(text).value_or(0), 0, 100));
}

// Any code other than 1 or 2, including out-of-range ones, is stored as "NEVER".
const char* compressionText(int when) {
    switch (when) {
        case 1:
            return "ALWAYS";
        case 2:
            return "ONLY WHEN NEEDED";
        default:
            return "NEVER";
    }
}

}  // namespace

NormalizeSettingsForm FillNormalizeSettings(const Settings& settings) {
    NormalizeSettingsForm form;
    form.advanced = settings.AdvancedNormalizing;
    form.useNormalizing = settings.UseNormalizing;
    form.peakMode = !settings.averageNormalizing();
    form.normalizeTo = std::to_string(settings.NormalizeTo);
    form.desiredAverage = std::to_string(settings.DesiredAverage);
    form.peakCondition = settings.NormalizeLimit;
    form.normalizeLow = std::to_string(settings.NormalizeLow);
    form.normalizeHigh = std::to_string(settings.NormalizeHigh);
    form.averageCondition = settings.AverageCondition;
    form.averageLow = std::to_string(settings.AverageLow);
    form.averageHigh = std::to_string(settings.AverageHigh);
    form.compressionWhen = settings.compressionWhenCode();
    // The slider only spans 0 to 100, so a stored 150 shows as 100.
    form.maximumCompress = std::clamp(settings.MaximumCompressWith, 0, 100);
    form.compressCondition = settings.CompressCondition;
    form.compressLimit = std::to_string(settings.CompressLimit);
    form.toNewFile = settings.NormalizeToNewFile;
    return form;
}

std::string PercentFieldOnLeave(std::string_view text) {
    return NumberField::leave(NumberField::Kind::Percent, text, text);
}

// Every control except the compression ones depends on useNormalizing.
NormalizeControls NormalizeControlRules(const NormalizeSettingsForm& form) {
    NormalizeControls c;
    const bool on = form.useNormalizing;
    c.targets = on;
    c.peakTargetField = on && form.peakMode;
    c.averageTargetField = on && !form.peakMode;
    c.peakConditionBox = on;
    c.peakConditionFields = on && form.peakCondition;
    c.averageConditionBox = on;
    c.averageConditionFields = on && form.averageCondition;
    // "Only when needed" is usable only with normalizing on and the average target chosen.
    c.whenNeeded = on && !form.peakMode;
    // For example, compressionWhen 2 with peakMode true gives whenNeeded false, so the choice
    // drops to 0, which also disables the limit box, its field and the slider below.
    c.compressionWhen = form.compressionWhen == 2 && !c.whenNeeded ? 0 : form.compressionWhen;
    c.dontCompressBox = c.compressionWhen != 0;
    c.compressLimitField = c.dontCompressBox && form.compressCondition;
    c.slider = c.compressionWhen != 0;
    return c;
}

void ApplyNormalizeSettings(const NormalizeSettingsForm& form, Settings& settings) {
    settings.UseNormalizing = form.useNormalizing;
    settings.NormalizeLimit = form.peakCondition;
    settings.NormalizeTo = percent(form.normalizeTo);
    settings.NormalizeLow = percent(form.normalizeLow);
    settings.NormalizeHigh = percent(form.normalizeHigh);
    settings.PeakOrAverage = form.peakMode ? "PEAK" : "AVERAGE";
    settings.AverageCondition = form.averageCondition;
    settings.NormalizeToNewFile = form.toNewFile;
    settings.CompressCondition = form.compressCondition;
    settings.AverageLow = percent(form.averageLow);
    settings.AverageHigh = percent(form.averageHigh);
    settings.DesiredAverage = percent(form.desiredAverage);
    settings.CompressLimit = percent(form.compressLimit);
    // The rules run again here so the record holds the choice after the adjustment, not the raw
    // radio value.
    settings.CompressionWhen = compressionText(NormalizeControlRules(form).compressionWhen);
    settings.MaximumCompressWith = std::clamp(form.maximumCompress, 0, 100);
    settings.AdvancedNormalizing = form.advanced;
}

AdvancedParameters ParametersFromForm(const NormalizeSettingsForm& form) {
    // Fields that ApplyNormalizeSettings does not write keep a default-constructed Settings'
    // values, not the user's stored ones.
    Settings shown;
    ApplyNormalizeSettings(form, shown);
    return ParametersFromSettings(shown);
}

// kept_ copies the whole record before the body changes anything, because members are initialised
// before the constructor body runs.
NormalizeNowSettings::NormalizeNowSettings(const NormalizeSettingsForm& form, Settings& settings)
    : settings_(settings), kept_(settings) {
    settings.UseNormalizing = form.useNormalizing;
    settings.NormalizeLimit = form.peakCondition;
    settings.NormalizeTo = percent(form.normalizeTo);
    settings.NormalizeLow = percent(form.normalizeLow);
    settings.NormalizeHigh = percent(form.normalizeHigh);
    // The simple layout's button runs the simple engine.
    settings.AdvancedNormalizing = false;
}

NormalizeNowSettings::~NormalizeNowSettings() {
    // Only what was lent: the engine may have measured a new ComputerSpeed meanwhile.
    settings_.UseNormalizing = kept_.UseNormalizing;
    settings_.NormalizeLimit = kept_.NormalizeLimit;
    settings_.NormalizeTo = kept_.NormalizeTo;
    settings_.NormalizeLow = kept_.NormalizeLow;
    settings_.NormalizeHigh = kept_.NormalizeHigh;
    settings_.AdvancedNormalizing = kept_.AdvancedNormalizing;
}

bool RunNormalizeBatch(std::vector<NormalizeBatchRow>& rows, const AdvancedParameters& parameters,
                       bool apply, const NormalizeContext& context,
                       const std::function<void(std::size_t row)>& rowDone) {
    // Counted up front so each file reports its place among the checked ones: with rows checked,
    // unchecked, checked, the files run as 1 of 2 and 2 of 2.
    const int count = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.checked; }));
    int index = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].checked) {
            continue;
        }
        // Stopping is checked before each file; rows already done keep their new results.
        if (context.progress != nullptr && context.progress->stopRequested()) {
            return false;
        }
        NormalizeContext one = context;
        one.index = ++index;
        one.count = count;
        AnalyseRequest request;
        request.apply = apply;
        const AnalyseOutcome outcome = AnalyseAndModify(rows[i].path, parameters, request, one);
        // A stop inside the engine ends the batch without calling rowDone for that row.
        if (outcome.code == normalize_result::Stopped) {
            return false;
        }
        // A negative code leaves the row's earlier results in place, yet rowDone is still called
        // for it.
        if (outcome.code >= 0) {
            rows[i].results = outcome.statistics;
        }
        if (rowDone) {
            rowDone(i);
        }
    }
    return true;
}

}  // namespace ps
