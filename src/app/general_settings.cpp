/*
 * Moves the General Settings values between the settings record and a form of field texts.
 * FillGeneralSettings formats the numbers; silence is stored in tenths of a second and shown as
 * seconds with one decimal. ApplyGeneralSettings parses the texts back, clamping or refusing
 * values that are out of range. The naming list holds four entries with part codes 1..4, ordered
 * by the digit string TrackNameOrder, and each tick is bound to one of four naming switches; the
 * move and drop helpers rearrange it in place. NumberField holds the per-kind rules for up-down
 * steps, for leaving a field and for field length.
 */
#include "app/general_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/form_fields.h"
#include "cddb/cdplayer_ini.h"

namespace ps {

namespace {

// The most characters of the naming pattern the record keeps.
constexpr std::size_t kPatternLimit = 160;

// The whole text as a decimal number, with a point whatever the locale says.
std::optional<double> decimalNumber(std::string_view text) {
    text = trimmedField(text);
    double value = 0;
    // chars_format::fixed accepts no exponent, so "1e1" is refused; the isfinite test keeps out an
    // infinite or NaN value.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Formats with exactly one decimal: 15 tenths times 0.1 gives "1.5". A failed conversion shows
// "0.0".
std::string oneDecimal(double value) {
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(text, end) : std::string("0.0");
}

std::string whole(long long value) {
    return std::to_string(value);
}

// The up-down's limits of each field.
std::pair<long long, long long> stepLimits(NumberField::Kind kind) {
    switch (kind) {
        case NumberField::Kind::Offset:
            return {-150, 150};
        case NumberField::Kind::Discard:
            return {0, 100};
        case NumberField::Kind::PartialLength:
            return {1, 32767};
        case NumberField::Kind::PartialStart:
            return {0, 32767};
        case NumberField::Kind::Speed:
            return {1, 10000};
        case NumberField::Kind::Percent:
            return {0, 100};
        case NumberField::Kind::Silence:
            break;
    }
    // Silence lands here too, but step and leave handle it with their own decimal rules and never
    // use this pair.
    return {0, 4};
}

// Returns a reference so that ApplyGeneralSettings can assign through it. Code 4, and any code
// outside 1..3, maps to TrackNameAsFileName.
bool& namingSwitch(Settings& settings, int code) {
    switch (code) {
        case 1:
            return settings.ArtistAsFileName;
        case 2:
            return settings.AlbumAsFileName;
        case 3:
            return settings.TrackNumberAsFileName;
        default:
            return settings.TrackNameAsFileName;
    }
}

bool namingSwitch(const Settings& settings, int code) {
    // The const_cast only reuses the switch above; the value is read here, never written.
    return namingSwitch(const_cast<Settings&>(settings), code);
}

int clampToInt(long long value, long long low, long long high) {
    // Clamping in long long before the cast keeps a huge typed number from wrapping: 5000000000
    // becomes the high limit.
    return static_cast<int>(std::clamp(value, low, high));
}

}  // namespace

const char* NamingLabelKey(int code) {
    switch (code) {
        case 1:
            return "ArtGen";
        case 2:
            return "AlbGen";
        case 3:
            return "NumberGen";
        case 4:
            return "TrackGen";
        default:
            // An unknown code gets the empty key.
            return "";
    }
}

NamingList NamingListFromSettings(const Settings& settings, const NamingList& current) {
    NamingList list = current;
    const std::string& order = settings.TrackNameOrder;
    // Only the first four characters count, and a shorter order string leaves the remaining
    // positions as they are in `current`. For example, "4312" yields codes 4, 3, 1, 2, each with
    // its switch's state.
    for (std::size_t i = 0; i < list.size() && i < order.size(); ++i) {
        const int code = order[i] - '0';
        if (code >= 1 && code <= 4) {
            list[i] = {code, namingSwitch(settings, code)};
        }
    }
    return list;
}

int MoveNamingEntry(NamingList& list, int selected, int step) {
    const int last = static_cast<int>(list.size()) - 1;
    if (selected < 0 || selected > last) {
        return step < 0 ? last : 0;
    }
    const int other = selected + step;
    // A move past either end changes neither the list nor the selection: selected 0 with step -1
    // gives other -1, so 0 is returned.
    if (other < 0 || other > last) {
        return selected;
    }
    std::swap(list[static_cast<std::size_t>(selected)], list[static_cast<std::size_t>(other)]);
    return other;
}

int DropNamingEntry(NamingList& list, int from, int target) {
    const int last = static_cast<int>(list.size()) - 1;
    // An out-of-range `from` changes nothing and is returned as it came.
    if (from < 0 || from > last) {
        return from;
    }
    const int to = target < 0 || target > last ? last : target;
    const NamingEntry moved = list[static_cast<std::size_t>(from)];
    // The entries in between shift one place toward the gap. In [A,B,C,D], from 0 to 2 copies B
    // and C down and gives [B,C,A,D]; from 3 to 1, copy_backward moves B and C up and gives
    // [A,D,B,C]. When from equals to, the list is unchanged.
    if (from < to) {
        std::copy(list.begin() + from + 1, list.begin() + to + 1, list.begin() + from);
    } else {
        std::copy_backward(list.begin() + to, list.begin() + from, list.begin() + from + 1);
    }
    list[static_cast<std::size_t>(to)] = moved;
    return to;
}

// Reports a replacement by comparing the text before and after replaceFileNameCharacters, and
// always stores the corrected text.
bool CorrectNamePattern(std::string& pattern) {
    std::string corrected = replaceFileNameCharacters(pattern);
    const bool replaced = corrected != pattern;
    pattern = std::move(corrected);
    return replaced;
}

std::string NumberField::step(Kind kind, std::string_view text, int direction) {
    if (kind == Kind::Silence) {
        // Unreadable text counts as 0.0. The sum is rounded to a tenth before clamping to 0..4, so
        // "2.0" stepped up gives "2.1" and "abc" stepped down gives "0.0".
        const double value = decimalNumber(text).value_or(0.0) + 0.1 * direction;
        return oneDecimal(std::clamp(std::round(value * 10.0) / 10.0, 0.0, 4.0));
    }
    const auto [low, high] = stepLimits(kind);
    // Text that is not a whole number steps from 0: an empty PartialLength field stepped down
    // gives -1, which is clamped to "1".
    return whole(std::clamp(wholeNumberField(text).value_or(0) + direction, low, high));
}

std::string NumberField::leave(Kind kind, std::string_view text, std::string_view entered) {
    switch (kind) {
        case Kind::Silence: {
            // Half a tenth of room, so that "0.2" and "4.0" as typed are taken.
            const std::optional<double> value = decimalNumber(text);
            // Unreadable or out-of-range text goes back to `entered`, the field's text on entry,
            // rather than to a limit.
            if (!value || *value < 0.2 - 0.005 || *value > 4.0 + 0.005) {
                return std::string(entered);
            }
            return std::string(text);
        }
        case Kind::Offset:
        case Kind::Discard:
        case Kind::Percent: {
            const auto [low, high] = stepLimits(kind);
            const std::optional<long long> value = wholeNumberField(text);
            // A whole number outside the limits snaps to the nearer one, so Offset "200" becomes
            // "150". Text that is not a number is left as typed.
            if (value && *value < low) {
                return whole(low);
            }
            if (value && *value > high) {
                return whole(high);
            }
            return std::string(text);
        }
        case Kind::PartialLength:
        case Kind::PartialStart:
        case Kind::Speed:
            // These fields keep whatever was typed; ApplyGeneralSettings limits or refuses their
            // values.
            break;
    }
    return std::string(text);
}

int NumberField::maxLength(Kind kind) {
    switch (kind) {
        case Kind::Silence:
            return 5;
        case Kind::Speed:
            return 4;
        case Kind::Percent:
            return 3;
        default:
            return 0;
    }
}

GeneralSettingsForm FillGeneralSettings(const Settings& settings) {
    GeneralSettingsForm form;
    form.directory = settings.DestinationDirectory;
    // Starts from the default order 1, 2, 3, 4 with no ticks, so any position whose TrackNameOrder
    // digit is missing or outside 1..4 shows that default.
    form.naming =
        NamingListFromSettings(settings, {{{1, false}, {2, false}, {3, false}, {4, false}}});
    form.advancedNaming = settings.AdvancedNaming;
    form.pattern = settings.AdvancedNameString;
    form.artistAsDirectory = settings.ArtistAsDirectory;
    form.albumAsDirectory = settings.AlbumAsDirectory;
    form.subDirsOnlyForMp3 = settings.SubDirsOnlyForMP3;
    form.deleteLeading = settings.DeleteLeadingSilence;
    // Silence lengths are kept in tenths of a second, so 15 shows as "1.5".
    form.leading = oneDecimal(settings.LeadingSilence * 0.1);
    form.deleteTrailing = settings.DeleteTrailingSilence;
    form.trailing = oneDecimal(settings.TrailingSilence * 0.1);
    form.startOffset = whole(settings.StartOffset);
    form.endOffset = whole(settings.EndOffset);
    form.discard = whole(settings.DiscardOffset);
    form.spinUp = settings.SpinUpDisc;
    form.shortenLastTrack = settings.ShortenLastTrack;
    // Any RipMode other than "image" shows as per-track mode 0, and any GapHandling other than the
    // two named shows as 0, appended.
    form.ripMode = settings.RipMode == "image" ? 1 : 0;
    form.gapHandling = settings.GapHandling == "prepended" ? 1
                       : settings.GapHandling == "leftout" ? 2
                                                           : 0;
    form.keepHiddenTrack = settings.KeepHiddenTrack;
    form.sendStartUnit = settings.SendStartUnit;
    form.partialRips = settings.PartialRips;
    form.partialLength = whole(settings.PartialLength);
    form.partialStart = whole(settings.PartialStart);
    form.fadeIn = settings.PartialFadeIn;
    form.fadeOut = settings.PartialFadeOut;
    form.computerSpeed = whole(settings.ComputerSpeed);
    form.cdSpeed = whole(settings.CDSpeed);
    form.lockTimes = settings.LockTimeCalculation;
    form.useCdplayerIni = settings.StoreInCdplayer_ini;
    form.autoSaveQueries = settings.AutoStoreInCDPlayer_ini;
    form.continueAfterLostSynch = settings.ContinueAfterLostSynch;
    form.noChecksum = settings.NoChecksum;
    form.shutDown = settings.ShutDownComputer;
    form.selectAll = settings.SelectAllTrack;
    form.eject = settings.EjectDiscAfterRipping;
    form.clickSounds = settings.PlayClickSounds;
    form.replaceSpaces = settings.ReplaceSpaces;
    // Ticked while the screen saver is kept away.
    form.preventScreensaver = !settings.screensaverAllowed();
    form.continuousRipping = settings.ContinueRipping;
    form.multipleInstances = settings.MultipleInstances;
    return form;
}

void ApplyGeneralSettings(const GeneralSettingsForm& form, Settings& settings) {
    // The naming list: each position's part takes the entry's tick.
    std::string order;
    // Every entry's tick goes to its switch, even when the order built below is refused.
    for (const NamingEntry& entry : form.naming) {
        namingSwitch(settings, entry.code) = entry.ticked;
        order += static_cast<char>('0' + entry.code);
    }
    std::string sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // The new order is taken only if it is a permutation of the four codes. "4321" sorts to "1234"
    // and is stored; "1124" does not, and TrackNameOrder stays as it was.
    if (sorted == "1234") {
        settings.TrackNameOrder = order;
    }

    // The offsets are limited when their fields are left; a value typed and confirmed
    // with Enter never left its field, so the limits hold here too.
    settings.StartOffset = clampToInt(wholeNumberField(form.startOffset).value_or(0), -150, 150);
    // Text that is not a number counts as 0 before the clamp.
    settings.EndOffset = clampToInt(wholeNumberField(form.endOffset).value_or(0), -150, 150);
    settings.DiscardOffset = clampToInt(wholeNumberField(form.discard).value_or(0), 0, 100);
    settings.PartialRips = form.partialRips;
    // Empty or unreadable text gives 0 and so becomes 1. The upper limit of 100000 is wider than
    // the up-down's 32767.
    settings.PartialLength =
        clampToInt(wholeNumberField(form.partialLength).value_or(0), 1, 100000);
    const long long start = wholeNumberField(form.partialStart).value_or(0);
    // Anything below 1, including unreadable text, becomes 0: "-5" gives 0.
    settings.PartialStart = start < 1 ? 0 : clampToInt(start, 0, 100000);
    settings.PartialFadeIn = form.fadeIn;
    settings.PartialFadeOut = form.fadeOut;

    settings.PlayClickSounds = form.clickSounds;
    settings.MultipleInstances = form.multipleInstances;
    settings.ContinueRipping = form.continuousRipping;
    settings.ReplaceSpaces = form.replaceSpaces;
    settings.DontStartScreensaver = form.preventScreensaver;
    settings.NoChecksum = form.noChecksum;
    settings.ShutDownComputer = form.shutDown;
    settings.EjectDiscAfterRipping = form.eject;
    settings.SelectAllTrack = form.selectAll;
    settings.ContinueAfterLostSynch = form.continueAfterLostSynch;

    settings.DestinationDirectory = form.directory;

    settings.DeleteLeadingSilence = form.deleteLeading;
    settings.DeleteTrailingSilence = form.deleteTrailing;
    // Clamps to 0..4 seconds and truncates to tenths. The added 0.01 keeps a value like 1.3, held
    // as 1.2999..., from truncating to 12 instead of 13.
    const auto tenths = [](const std::string& text) {
        const double seconds = std::clamp(decimalNumber(text).value_or(0.0), 0.0, 4.0);
        return static_cast<std::int16_t>((seconds + 0.01) * 10.0);
    };
    settings.LeadingSilence = tenths(form.leading);
    settings.TrailingSilence = tenths(form.trailing);

    settings.LockTimeCalculation = form.lockTimes;
    settings.StoreInCdplayer_ini = form.useCdplayerIni;
    settings.AutoStoreInCDPlayer_ini = form.autoSaveQueries;

    // A speed outside 1..32000 is not taken.
    for (const auto& [text, field] : {std::pair{&form.computerSpeed, &settings.ComputerSpeed},
                                      std::pair{&form.cdSpeed, &settings.CDSpeed}}) {
        // Unreadable text, or a value outside 1..32000, keeps the stored speed; every accepted
        // value fits the 16-bit field.
        const std::optional<long long> value = wholeNumberField(*text);
        if (value && *value >= 1 && *value <= 32000) {
            *field = static_cast<std::int16_t>(*value);
        }
    }

    settings.SendStartUnit = form.sendStartUnit;
    settings.ShortenLastTrack = form.shortenLastTrack;
    // Any rip mode other than 1 falls back to "tracks", and any gap choice other than 1 or 2 falls
    // back to "appended".
    settings.RipMode = form.ripMode == 1 ? "image" : "tracks";
    settings.GapHandling = form.gapHandling == 1   ? "prepended"
                           : form.gapHandling == 2 ? "leftout"
                                                   : "appended";
    settings.KeepHiddenTrack = form.keepHiddenTrack;
    settings.SpinUpDisc = form.spinUp;

    settings.AdvancedNaming = form.advancedNaming;
    settings.ArtistAsDirectory = form.artistAsDirectory;
    settings.AlbumAsDirectory = form.albumAsDirectory;
    settings.SubDirsOnlyForMP3 = form.subDirsOnlyForMp3;
    // A pattern longer than kPatternLimit loses its tail here.
    settings.AdvancedNameString = form.pattern.substr(0, kPatternLimit);
}

}  // namespace ps
