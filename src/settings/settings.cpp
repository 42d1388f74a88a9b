/*
 * Turns the settings section of a private-profile file into a Settings value and back. Reading
 * runs one table of key rules in a fixed order. Each rule reads its key through a Reader, which
 * applies the file's text, boolean, integer and fraction encodings and treats the "Nix" default as
 * a missing key; the rule then checks or clamps the result. Several rules use fields that earlier
 * rules set, so the order of the table is part of the behaviour. Saving reloads the file, writes
 * savedEntries over it in memory and replaces the file atomically, so keys that list does not name
 * keep their stored values.
 */
#include "settings/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "settings/profile_file.h"

namespace ps {

namespace {

// Keys that hold paths are kept whole: a path cut at 255 bytes (maybe inside a
// character) names another directory, and the next start would fall back silently.
bool isPathKey(std::string_view key) {
    // Exact, case-sensitive match. Both Reader::plainText and writeSettings consult it, so a key
    // added here is read and written whole.
    return key == "DestinationDirectory" || key == "L3encFilename" || key == "MP3Player";
}

// Upper-cases ASCII only: just a to z change, so other bytes, including multibyte text, pass
// through as they are; "nix" gives "NIX".
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

// Compares upper-cased copies, so "debug" equals "Debug"; used for override and key-name lookups.
bool equalNoCase(std::string_view a, std::string_view b) {
    return upper(a) == upper(b);
}

// Strips spaces and tabs only, from both ends; other whitespace such as CR stays. Used on each
// EncodingSpeed item.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number in the point notation, nothing else; infinities and NaN are refused.
bool parseFraction(std::string_view text, double& value) {
    // std::from_chars takes no leading '+', so one is dropped here. "+1.5" then parses as 1.5,
    // while "+" alone leaves an empty text and fails.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    double parsed = 0.0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: for "1e3" parsing stops at 'e', so ptr differs from end
    // and the text is refused. Leading or trailing blanks fail the same way.
    const auto result = std::from_chars(text.data(), end, parsed, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    // value is only assigned on success, so callers keep their previous number when parsing fails.
    value = parsed;
    return true;
}

// Keeps only the low 16 bits, signed, as the int16 keys do.
std::int16_t low16(int value) {
    // Going through unsigned keeps the narrowing defined. 70000 gives 4464 (70000 − 65536), and
    // 40000 gives −25536, so a large stored value can come back negative.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(value)));
}

std::string firstChars(const std::string& text, std::size_t count) {
    // Takes the first count bytes, not characters; a shorter text comes back whole, so "ab" with 4
    // gives "ab".
    return text.substr(0, std::min(count, text.size()));
}

// Drive index from the first character of a drive key: letters are upper-cased by
// clearing bit 5; anything that is not then a letter gives no drive.
int driveIndex(const std::string& text) {
    // A missing ("Nix") or empty value gives −1, the index for no drive.
    if (text == kProfileMissing || text.empty()) {
        return -1;
    }
    int c = static_cast<unsigned char>(text.front());
    // Only codes above 64 get bit 5 cleared: 'e' (101) becomes 'E' (69) and gives index 4. A digit
    // stays below 'A' and gives −1.
    if (c > 64) {
        c &= ~0x20;
    }
    return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

std::string defaultDestination(const SettingsEnvironment& environment) {
    // An empty defaultDestinationDirectory falls back to the program directory; used by
    // setDefaults and when a stored destination is rejected.
    return environment.defaultDestinationDirectory.empty()
               ? environment.programDirectory
               : environment.defaultDestinationDirectory;
}

// Reads one key of [MAIN] at a time with the encodings of the settings file; every read
// asks for "Nix", and "Nix" leaves the field at its default.
struct Reader {
    // Every member is a reference, so a Reader must not outlive the readSettings call that builds
    // it.
    const ProfileFile& file;
    const SettingsEnvironment& environment;
    const std::string& path;
    // Only consulted by overridden(), which keeps the write-through off for keys the caller
    // overrode.
    const std::vector<std::pair<std::string, std::string>>& overrides;
    // Set by readSettings before each rule runs; every helper reads this key.
    std::string_view key;
    // Whether load found a file; the write-through is skipped without one.
    bool fileRead = false;

    // Every read passes the same "Nix" default, so a helper tells a missing key from a stored
    // value by comparing with kProfileMissing. The value comes back cut to 255 characters.
    std::string text() const { return file.readText(kSettingsSection, key, kProfileMissing); }

    // True when any override pair names this key, compared case-insensitively.
    bool overridden() const {
        return std::any_of(overrides.begin(), overrides.end(),
                           [this](const auto& entry) { return equalNoCase(entry.first, key); });
    }

    void boolean(bool& field) const {
        const std::string value = text();
        if (value != kProfileMissing) {
            // profileBool makes "yes", "TRUE" or "1" true; any other stored text, including an
            // empty value, gives false.
            field = profileBool(value);
        }
    }
    // Returns whether the key was present.
    bool integer(int& field) const {
        const std::string value = text();
        if (value == kProfileMissing) {
            return false;
        }
        // Non-numeric text falls back to the boolean rule: "yes" gives 1 and "abc" gives 0.
        field = profileInt(value);
        return true;
    }
    bool int16(std::int16_t& field) const {
        // Seeded with the current field, so a missing key leaves it unchanged; a present value is
        // wrapped to 16 bits by low16.
        int value = field;
        if (!integer(value)) {
            return false;
        }
        field = low16(value);
        return true;
    }
    // A fraction that is not a number falls back to the boolean rule, like an integer.
    void fraction(double& field) const {
        const std::string value = text();
        if (value == kProfileMissing) {
            return;
        }
        // A failed parse may leave field untouched, so it is set explicitly: "yes" gives 1.0,
        // "abc" gives 0.0, and "2.5" gives 2.5.
        if (!parseFraction(value, field)) {
            field = profileBool(value) ? 1.0 : 0.0;
        }
    }
    void plainText(std::string& field) const {
        // Path keys are read uncut so a long path survives; other keys come cut to 255 characters.
        // Only the exact "Nix" keeps the default, so an empty stored value clears the field.
        std::string value = isPathKey(key) ? file.readWholeText(kSettingsSection, key) : text();
        if (value != kProfileMissing) {
            field = std::move(value);
        }
    }
    // Rule for the drive family, rip method and speed: "Nix" in any case, a missing key
    // or an empty value keeps the default.
    void textOrDefault(std::string& field) const {
        // Unlike plainText, "nix" in any case and an empty value both keep the default. A missing
        // key reads as "Nix" and is kept out by the same test.
        std::string value = text();
        if (!value.empty() && upper(value) != "NIX") {
            field = std::move(value);
        }
    }
};

void clampInt(int& value, int low, int high) {
    // Pulls a value to the nearest bound, so FadeTime 7 becomes 3, instead of resetting it to a
    // default as some rules do.
    value = std::clamp(value, low, high);
}

void clampCodecFactor(double& value) {
    // The negated test also catches NaN. Zero, negative or NaN gives 2.0 and anything above 100
    // gives 100.0; 250.0 becomes 100.0 and 0.5 stays.
    if (!(value > 0.0)) {
        value = 2.0;
    } else if (value > 100.0) {
        value = 100.0;
    }
}

void readEncodingSpeed(Settings& s, const Reader& r) {
    const std::string value = r.text();
    if (value == kProfileMissing) {
        return;
    }
    // Fills the slots in order from a comma-separated list; an item that is not a positive number
    // keeps that slot's value. With three slots, "1.5, x ,3" sets slots 0 and 2 only.
    std::string_view rest(value);
    for (std::size_t i = 0; i < s.EncodingSpeed.size(); ++i) {
        const auto comma = rest.find(',');
        double number = 0.0;
        if (parseFraction(trimBlanks(rest.substr(0, comma)), number) && number > 0.0) {
            s.EncodingSpeed[i] = number;
        }
        // A list shorter than the slots stops at its last item and leaves later slots alone; items
        // past the last slot are never read.
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
}

void applyWindowRules(Settings& s, const SettingsEnvironment& env) {
    // A screen size of 0 means unknown and turns off the checks against it. A window larger than
    // the screen gets size 0, which blocks the saved layout below.
    if (env.screenWidth > 0 && s.WindowWidth > env.screenWidth) {
        s.WindowWidth = 0;
    }
    if (env.screenHeight > 0 && s.WindowHeight > env.screenHeight) {
        s.WindowHeight = 0;
    }
    // −10 is the value that blocks the saved layout; a top below −9 or a left below −200 is turned
    // into it.
    if (s.WindowTop < -9) {
        s.WindowTop = -10;
    }
    if (s.WindowLeft < -200) {
        s.WindowLeft = -10;
    }
    // A window starting within 200 pixels of the far edge is not restored: on a screen 768 pixels
    // high, a top of 600 (above 568) becomes −10.
    if (env.screenHeight > 0 && s.WindowTop > env.screenHeight - 200) {
        s.WindowTop = -10;
    }
    if (env.screenWidth > 0 && s.WindowLeft > env.screenWidth - 200) {
        s.WindowLeft = -10;
    }
    // −1 marks a width never stored and is left for the layout test. Stored widths are raised to
    // at least 50 for the first column and 20 for the others.
    if (s.Column1Width != -1 && s.Column1Width < 50) {
        s.Column1Width = 50;
    }
    for (std::int16_t* column : {&s.Column2Width, &s.Column3Width, &s.Column4Width}) {
        if (*column != -1 && *column < 20) {
            *column = 20;
        }
    }
    // The saved layout is used only when all four column widths are stored, the size is non-zero
    // and neither position was reset to −10.
    s.applySavedWindowLayout = s.Column1Width != -1 && s.Column2Width != -1 &&
                               s.Column3Width != -1 && s.Column4Width != -1 && s.WindowWidth != 0 &&
                               s.WindowHeight != 0 && s.WindowLeft != -10 && s.WindowTop != -10;
    if (!s.applySavedWindowLayout) {
        // Centred with the designed size; Save then writes what the window really had.
        s.WindowTop = -10;
        s.WindowWidth = low16(env.designedWindowWidth);
        s.WindowHeight = low16(env.designedWindowHeight);
    }
}

void applyPlayerIconRule(Settings& s, const SettingsEnvironment& env) {
    // Does nothing unless the icon is to come from the player; this runs after MP3Player and
    // MP3PlayerIcon have been read.
    if (!s.playerIconFromPlayer()) {
        return;
    }
    // −1 when no player is set or the environment gives no icon counter; the counter is only
    // called with a non-empty path.
    const int icons =
        (s.MP3Player.empty() || !env.playerIconCount) ? -1 : env.playerIconCount(s.MP3Player);
    // A program without icons has none to show either.
    if (icons <= 0) {
        s.MP3PlayerIcon = "Default";
        return;
    }
    // Keeps the index within the player's icons: with 5 icons a stored 9 becomes 4 and −2 becomes
    // 0.
    s.MP3PlayerCurrentIcon = std::clamp(s.MP3PlayerCurrentIcon, 0, icons - 1);
}

using Rule = void (*)(Settings&, Reader&);
// One table row: the exact key spelling, which settingsKeys also returns, and a captureless lambda
// that reads it. Each lambda gets the Reader with its key already set.
struct KeyRule {
    std::string_view key;
    Rule read;
};

// Every key in reading order with its reading rule.
const std::vector<KeyRule>& keyRules() {
    // Built once on first use. The order matters: ProgramRunning must precede ASPIShowAllSpeeds,
    // the window keys WindowMaximized, MP3Player and MP3PlayerIcon MP3PlayerCurrentIcon, and
    // LineInRecordMode StartInLineInMode, because those rules use fields set earlier.
    static const std::vector<KeyRule> rules = {
        // General and start-up
        {"Language", [](Settings& s, Reader& r) { r.plainText(s.Language); }},
        {"MultipleInstances", [](Settings& s, Reader& r) { r.boolean(s.MultipleInstances); }},
        {"Debug", [](Settings& s, Reader& r) { r.int16(s.Debug); }},
        {"ProgramRunning",
         [](Settings& s, Reader& r) {
             // The stored flag goes to programWasRunning and the live flag is cleared. A missing
             // key counts as not running, and the next save writes False unless the field is set
             // again.
             bool running = false;
             r.boolean(running);
             s.programWasRunning = running;
             s.ProgramRunning = false;
         }},
        {"DisplayTipOfTheDay", [](Settings& s, Reader& r) { r.boolean(s.DisplayTipOfTheDay); }},
        {"DontStartScreensaver",
         [](Settings& s, Reader& r) { r.boolean(s.DontStartScreensaver); }},
        {"PlayClickSounds", [](Settings& s, Reader& r) { r.boolean(s.PlayClickSounds); }},
        {"StartWhenPCStarts", [](Settings& s, Reader& r) { r.boolean(s.StartWhenPCStarts); }},

        // Normalization
        {"NormalizeTo", [](Settings& s, Reader& r) { r.int16(s.NormalizeTo); }},
        {"NormalizeLow", [](Settings& s, Reader& r) { r.int16(s.NormalizeLow); }},
        {"NormalizeHigh", [](Settings& s, Reader& r) { r.int16(s.NormalizeHigh); }},
        {"AdvancedNormalizing",
         [](Settings& s, Reader& r) { r.boolean(s.AdvancedNormalizing); }},
        {"DesiredAverage", [](Settings& s, Reader& r) { r.int16(s.DesiredAverage); }},
        {"AverageCondition", [](Settings& s, Reader& r) { r.boolean(s.AverageCondition); }},
        {"PeakOrAverage",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             if (value == kProfileMissing) {
                 return;
             }
             const std::string u = upper(value);
             // Both spellings of average are accepted in any case; every other present value, even
             // an empty one, becomes "PEAK". A missing key keeps the default.
             s.PeakOrAverage = (u == "AVERAGE" || u == "AVARAGE") ? "AVERAGE" : "PEAK";
         }},
        {"AverageLow", [](Settings& s, Reader& r) { r.int16(s.AverageLow); }},
        {"AverageHigh", [](Settings& s, Reader& r) { r.int16(s.AverageHigh); }},
        {"CompressionWhen",
         [](Settings& s, Reader& r) {
             // A missing key reads as "NIX" and matches nothing, so the field keeps its value, as
             // it does for any unknown text. Any value starting with "ONLY" selects the third
             // mode.
             const std::string u = upper(r.text());
             if (u == "NEVER") {
                 s.CompressionWhen = "NEVER";
             } else if (u == "ALWAYS") {
                 s.CompressionWhen = "ALWAYS";
             } else if (u.rfind("ONLY", 0) == 0) {
                 s.CompressionWhen = "ONLY WHEN NEEDED";
             }
         }},
        {"MaximumCompressWith", [](Settings& s, Reader& r) { r.integer(s.MaximumCompressWith); }},
        {"CompressLimit", [](Settings& s, Reader& r) { r.integer(s.CompressLimit); }},
        {"NormalizeToNewFile", [](Settings& s, Reader& r) { r.boolean(s.NormalizeToNewFile); }},
        {"CompressCondition", [](Settings& s, Reader& r) { r.boolean(s.CompressCondition); }},
        {"UseNormalizing", [](Settings& s, Reader& r) { r.boolean(s.UseNormalizing); }},
        {"NormalizeLimit", [](Settings& s, Reader& r) { r.boolean(s.NormalizeLimit); }},

        // Encoding
        {"L3encBitrate",
         [](Settings& s, Reader& r) {
             // A missing key leaves 0 here, so unlike most keys the fallback still applies: any
             // bitrate not in kL3encBitrates becomes entry 7, the same index bitrateIndex falls
             // back to.
             int bitrate = 0;
             r.integer(bitrate);
             const bool listed = std::find(kL3encBitrates.begin(), kL3encBitrates.end(),
                                           bitrate) != kL3encBitrates.end();
             s.L3encBitrate = listed ? bitrate : kL3encBitrates[7];
         }},
        {"L3encArguments", [](Settings& s, Reader& r) { r.plainText(s.L3encArguments); }},
        {"L3encFilename", [](Settings& s, Reader& r) { r.plainText(s.L3encFilename); }},
        {"OwnExtension",
         [](Settings& s, Reader& r) {
             r.plainText(s.OwnExtension);
             // Cut to 10 bytes after reading, so a longer stored extension is shortened in memory
             // and then saved shortened.
             s.OwnExtension = firstChars(s.OwnExtension, 10);
         }},
        {"UseOwnExtension", [](Settings& s, Reader& r) { r.boolean(s.UseOwnExtension); }},
        {"L3encHQBit", [](Settings& s, Reader& r) { r.boolean(s.L3encHQBit); }},
        {"L3CRCFlag", [](Settings& s, Reader& r) { r.boolean(s.L3CRCFlag); }},
        {"UseL3enc", [](Settings& s, Reader& r) { r.boolean(s.UseL3enc); }},
        {"DirectEncode", [](Settings& s, Reader& r) { r.boolean(s.DirectEncode); }},
        {"DeleteWave", [](Settings& s, Reader& r) { r.boolean(s.DeleteWave); }},
        {"DeleteDroppedWaves", [](Settings& s, Reader& r) { r.boolean(s.DeleteDroppedWaves); }},
        {"L3encToTop", [](Settings& s, Reader& r) { r.boolean(s.L3encToTop); }},
        {"RipAllTracksBeforeEncoding",
         [](Settings& s, Reader& r) { r.boolean(s.RipAllTracksBeforeEncoding); }},
        {"UseOwnL3encArguments",
         [](Settings& s, Reader& r) { r.boolean(s.UseOwnL3encArguments); }},
        {"CodecHq",
         [](Settings& s, Reader& r) {
             r.fraction(s.CodecHq);
             clampCodecFactor(s.CodecHq);
         }},
        {"CodecLq",
         [](Settings& s, Reader& r) {
             r.fraction(s.CodecLq);
             clampCodecFactor(s.CodecLq);
         }},
        {"EncodingSpeed", [](Settings& s, Reader& r) { readEncodingSpeed(s, r); }},
        {"InternalCodec", [](Settings& s, Reader& r) { r.boolean(s.InternalCodec); }},
        {"WhatCodec", [](Settings& s, Reader& r) { r.plainText(s.WhatCodec); }},
        {"FlacVerify", [](Settings& s, Reader& r) { r.boolean(s.FlacVerify); }},
        {"CodecMode", [](Settings& s, Reader& r) { r.plainText(s.CodecMode); }},
        {"EncoderPriority",
         [](Settings& s, Reader& r) {
             r.integer(s.EncoderPriority);
             // An out-of-range value is reset to 2 instead of clamped: 5 becomes 2 and −1 becomes
             // 2.
             if (s.EncoderPriority < 0 || s.EncoderPriority > 2) {
                 s.EncoderPriority = 2;
             }
         }},
        {"EncoderThreads",
         [](Settings& s, Reader& r) {
             r.integer(s.EncoderThreads);
             // An out-of-range value is reset to 0, so 100 becomes 0.
             if (s.EncoderThreads < 0 || s.EncoderThreads > 64) {
                 s.EncoderThreads = 0;
             }
         }},

        // Output files and tags; the destination check follows the encoder keys.
        {"DestinationDirectory",
         [](Settings& s, Reader& r) {
             r.plainText(s.DestinationDirectory);
             const auto& canEnter = r.environment.canEnterDirectory;
             // An empty path, or one rejected by the environment's canEnterDirectory when that is
             // supplied, falls back to the default destination. With no check, any non-empty path
             // is kept.
             if (s.DestinationDirectory.empty() ||
                 (canEnter && !canEnter(s.DestinationDirectory))) {
                 s.DestinationDirectory = defaultDestination(r.environment);
             }
         }},
        {"UseID3Tag", [](Settings& s, Reader& r) { r.boolean(s.UseID3Tag); }},
        {"AppendID3toWavFile", [](Settings& s, Reader& r) { r.boolean(s.AppendID3toWavFile); }},
        {"ID3Year",
         [](Settings& s, Reader& r) {
             r.plainText(s.ID3Year);
             // Cut to four characters, so "12345" becomes "1234".
             s.ID3Year = firstChars(s.ID3Year, 4);
         }},
        {"ID3Genre",
         [](Settings& s, Reader& r) {
             r.integer(s.ID3Genre);
             // 0 to 148 and 255 are kept; any other value, such as 200 or −1, becomes 13.
             if ((s.ID3Genre < 0 || s.ID3Genre > 148) && s.ID3Genre != 255) {
                 s.ID3Genre = 13;
             }
         }},
        {"ID3Comment",
         [](Settings& s, Reader& r) {
             r.plainText(s.ID3Comment);
             s.ID3Comment = firstChars(s.ID3Comment, 250);
         }},
        {"ID3AppendChecksum", [](Settings& s, Reader& r) { r.boolean(s.ID3AppendChecksum); }},
        {"ID3v1Tag", [](Settings& s, Reader& r) { r.boolean(s.ID3v1Tag); }},
        {"ID3v2Tag", [](Settings& s, Reader& r) { r.boolean(s.ID3v2Tag); }},
        {"ReplayGain", [](Settings& s, Reader& r) { r.boolean(s.ReplayGain); }},
        {"ReplaceSpaces", [](Settings& s, Reader& r) { r.boolean(s.ReplaceSpaces); }},
        {"ArtistAsFileName", [](Settings& s, Reader& r) { r.boolean(s.ArtistAsFileName); }},
        {"AlbumAsFileName", [](Settings& s, Reader& r) { r.boolean(s.AlbumAsFileName); }},
        {"TrackNumberAsFileName",
         [](Settings& s, Reader& r) { r.boolean(s.TrackNumberAsFileName); }},
        {"TrackNameAsFileName",
         [](Settings& s, Reader& r) { r.boolean(s.TrackNameAsFileName); }},
        {"TrackNameOrder",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             if (value == kProfileMissing) {
                 return;
             }
             // Only the first four characters count, and they must be a permutation of "1234".
             // "3124" is kept, "1123" is refused and keeps the old order, and "12345" is kept as
             // "1234".
             std::string order = firstChars(value, 4);
             std::string sorted = order;
             std::sort(sorted.begin(), sorted.end());
             if (sorted == "1234") {
                 s.TrackNameOrder = order;
             }
         }},
        {"ArtistAsDirectory", [](Settings& s, Reader& r) { r.boolean(s.ArtistAsDirectory); }},
        {"AlbumAsDirectory", [](Settings& s, Reader& r) { r.boolean(s.AlbumAsDirectory); }},
        {"SubDirsOnlyForMP3", [](Settings& s, Reader& r) { r.boolean(s.SubDirsOnlyForMP3); }},
        {"AdvancedNaming", [](Settings& s, Reader& r) { r.boolean(s.AdvancedNaming); }},
        {"AdvancedNameString", [](Settings& s, Reader& r) { r.plainText(s.AdvancedNameString); }},

        // Time estimates and track list
        {"CDSpeed",
         [](Settings& s, Reader& r) {
             r.int16(s.CDSpeed);
             // Both speeds go through low16, so a stored 40000 wraps to −25536 and is replaced
             // like 0 or a negative value: CDSpeed by 100 and ComputerSpeed by 500.
             if (s.CDSpeed < 1) {
                 s.CDSpeed = 100;
             }
         }},
        {"ComputerSpeed",
         [](Settings& s, Reader& r) {
             r.int16(s.ComputerSpeed);
             if (s.ComputerSpeed < 1) {
                 s.ComputerSpeed = 500;
             }
         }},
        {"LockTimeCalculation",
         [](Settings& s, Reader& r) { r.boolean(s.LockTimeCalculation); }},
        {"SelectAllTrack", [](Settings& s, Reader& r) { r.boolean(s.SelectAllTrack); }},
        {"ShowChecksum", [](Settings& s, Reader& r) { r.boolean(s.ShowChecksum); }},
        {"ShowRipSpeed", [](Settings& s, Reader& r) { r.boolean(s.ShowRipSpeed); }},
        {"ShowLostSynchs", [](Settings& s, Reader& r) { r.boolean(s.ShowLostSynchs); }},
        {"ShowSpeedProblems", [](Settings& s, Reader& r) { r.boolean(s.ShowSpeedProblems); }},
        {"ShowOldPeak", [](Settings& s, Reader& r) { r.boolean(s.ShowOldPeak); }},
        {"ShowNewPeak", [](Settings& s, Reader& r) { r.boolean(s.ShowNewPeak); }},
        {"ShowOldAverage", [](Settings& s, Reader& r) { r.boolean(s.ShowOldAverage); }},
        {"ShowNewAverage", [](Settings& s, Reader& r) { r.boolean(s.ShowNewAverage); }},
        {"ShowOldCompactRatio",
         [](Settings& s, Reader& r) { r.boolean(s.ShowOldCompactRatio); }},
        {"ShowNewCompactRatio",
         [](Settings& s, Reader& r) { r.boolean(s.ShowNewCompactRatio); }},
        {"Column1Width", [](Settings& s, Reader& r) { r.int16(s.Column1Width); }},
        {"Column2Width", [](Settings& s, Reader& r) { r.int16(s.Column2Width); }},
        {"Column3Width", [](Settings& s, Reader& r) { r.int16(s.Column3Width); }},
        {"Column4Width", [](Settings& s, Reader& r) { r.int16(s.Column4Width); }},
        {"WindowWidth", [](Settings& s, Reader& r) { r.int16(s.WindowWidth); }},
        {"WindowHeight", [](Settings& s, Reader& r) { r.int16(s.WindowHeight); }},
        {"WindowLeft", [](Settings& s, Reader& r) { r.int16(s.WindowLeft); }},
        {"WindowTop", [](Settings& s, Reader& r) { r.int16(s.WindowTop); }},
        {"WindowMaximized",
         [](Settings& s, Reader& r) {
             r.boolean(s.WindowMaximized);
             // Runs here because WindowMaximized is the last window key, so every width, height
             // and position has been read.
             applyWindowRules(s, r.environment);
         }},

        // Grab job
        {"DeleteLeadingSilence",
         [](Settings& s, Reader& r) { r.boolean(s.DeleteLeadingSilence); }},
        {"DeleteTrailingSilence",
         [](Settings& s, Reader& r) { r.boolean(s.DeleteTrailingSilence); }},
        {"LeadingSilence", [](Settings& s, Reader& r) { r.int16(s.LeadingSilence); }},
        {"TrailingSilence", [](Settings& s, Reader& r) { r.int16(s.TrailingSilence); }},
        {"NoChecksum", [](Settings& s, Reader& r) { r.boolean(s.NoChecksum); }},
        {"ShutDownComputer", [](Settings& s, Reader& r) { r.boolean(s.ShutDownComputer); }},
        {"ShutDownDelay",
         [](Settings& s, Reader& r) {
             r.int16(s.ShutDownDelay);
             // Clamped after the 16-bit wrap, so 5 becomes 10 and 7200 becomes 3600.
             s.ShutDownDelay = std::clamp<std::int16_t>(s.ShutDownDelay, 10, 3600);
         }},
        {"EjectDiscAfterRipping",
         [](Settings& s, Reader& r) { r.boolean(s.EjectDiscAfterRipping); }},
        {"ContinueRipping", [](Settings& s, Reader& r) { r.boolean(s.ContinueRipping); }},
        {"StartPlaying", [](Settings& s, Reader& r) { r.boolean(s.StartPlaying); }},
        {"PlayGrabbedFiles", [](Settings& s, Reader& r) { r.boolean(s.PlayGrabbedFiles); }},
        {"MP3Player", [](Settings& s, Reader& r) { r.plainText(s.MP3Player); }},
        {"MP3PlayerIcon",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             // A missing value or "default" in any case gives "Default"; any other text, even an
             // empty one, selects the player's icon.
             s.MP3PlayerIcon =
                 (value == kProfileMissing || upper(value) == "DEFAULT") ? "Default"
                                                                         : "FromMP3Player";
         }},
        {"MP3PlayerCurrentIcon",
         [](Settings& s, Reader& r) {
             r.integer(s.MP3PlayerCurrentIcon);
             // Relies on MP3Player and MP3PlayerIcon, read just before, to decide whether the
             // index must fit the player's icons.
             applyPlayerIconRule(s, r.environment);
         }},
        {"PartialRips", [](Settings& s, Reader& r) { r.boolean(s.PartialRips); }},
        {"PartialFadeIn", [](Settings& s, Reader& r) { r.boolean(s.PartialFadeIn); }},
        {"PartialFadeOut", [](Settings& s, Reader& r) { r.boolean(s.PartialFadeOut); }},
        {"FadeTime",
         [](Settings& s, Reader& r) {
             r.integer(s.FadeTime);
             clampInt(s.FadeTime, 1, 3);
         }},
        {"LogarithmicFade", [](Settings& s, Reader& r) { r.boolean(s.LogarithmicFade); }},
        {"PartialLength",
         [](Settings& s, Reader& r) {
             r.integer(s.PartialLength);
             clampInt(s.PartialLength, 1, 100000);
         }},
        {"PartialStart",
         [](Settings& s, Reader& r) {
             r.integer(s.PartialStart);
             clampInt(s.PartialStart, 0, 100000);
         }},

        // CD access
        {"ContinueAfterLostSynch",
         [](Settings& s, Reader& r) { r.boolean(s.ContinueAfterLostSynch); }},
        {"FramesWanted", [](Settings& s, Reader& r) { r.int16(s.FramesWanted); }},
        {"SynchronizationOverlap",
         [](Settings& s, Reader& r) { r.int16(s.SynchronizationOverlap); }},
        {"ShowScsi1hlpVarning",
         [](Settings& s, Reader& r) { r.boolean(s.ShowScsi1hlpVarning); }},
        {"DefaultDrive",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             if (value != kProfileMissing) {
                 // A missing key keeps the default; an empty stored value is turned into "First
                 // found".
                 s.DefaultDrive = value.empty() ? "First found" : value;
             }
         }},
        {"CD-ROMType", [](Settings& s, Reader& r) { r.textOrDefault(s.CD_ROMType); }},
        {"ASPIInversedByteOrder",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             if (value == kProfileMissing) {
                 return;
             }
             // Normalised to upper case. aspiInversedByteOrderCode later maps only "YES" and "NO";
             // every other value counts as code 0.
             s.ASPIInversedByteOrder = upper(value);
             // The file keeps the upper-cased spelling from now on; overrides are not
             // the file's and are not written.
             if (s.ASPIInversedByteOrder != value && r.fileRead && !r.overridden()) {
                 // The write-through also needs a file system in the environment. savedEntries
                 // does not write this key, so without one the file keeps the old spelling.
                 if (r.environment.fileSystem != nullptr) {
                     ProfileFile::writeThrough(r.path, kSettingsSection, r.key,
                                               s.ASPIInversedByteOrder,
                                               *r.environment.fileSystem);
                 }
             }
         }},
        {"ASPIRipMethod", [](Settings& s, Reader& r) { r.textOrDefault(s.ASPIRipMethod); }},
        {"ASPIRipSpeed", [](Settings& s, Reader& r) { r.textOrDefault(s.ASPIRipSpeed); }},
        {"ASPIShowAllSpeeds",
         [](Settings& s, Reader& r) {
             r.boolean(s.ASPIShowAllSpeeds);
             // After an abnormal end the detected speeds may be what made it fail.
             if (s.programWasRunning) {
                 s.ASPIShowAllSpeeds = true;
             }
         }},
        {"AccessMode",
         [](Settings& s, Reader& r) {
             s.AccessMode = r.text();
             const std::string u = upper(s.AccessMode);
             // Anything other than "MSCDEX" or "ANALOG" in any case, including a missing key,
             // selects mode 1, which savedEntries writes back as "ASPI".
             s.accessMode = u == "MSCDEX" ? 0 : u == "ANALOG" ? 2 : 1;
         }},
        {"ANALOGCDRomDrive",
         [](Settings& s, Reader& r) {
             s.ANALOGCDRomDrive = r.text();
             // The raw text is kept as read. The index is −1 for a missing, empty or non-letter
             // value.
             s.analogDrive = driveIndex(s.ANALOGCDRomDrive);
         }},
        {"MSCDEXCDRomDrive",
         [](Settings& s, Reader& r) {
             s.MSCDEXCDRomDrive = r.text();
             s.mscdexDrive = driveIndex(s.MSCDEXCDRomDrive);
         }},
        {"ASPISynchMethod", [](Settings& s, Reader& r) { r.int16(s.ASPISynchMethod); }},
        {"StartOffset",
         [](Settings& s, Reader& r) {
             r.integer(s.StartOffset);
             // Both offsets are clamped to ±150; a stored 200 becomes 150.
             clampInt(s.StartOffset, -150, 150);
         }},
        {"EndOffset",
         [](Settings& s, Reader& r) {
             r.integer(s.EndOffset);
             clampInt(s.EndOffset, -150, 150);
         }},
        {"DiscardOffset",
         [](Settings& s, Reader& r) {
             r.integer(s.DiscardOffset);
             clampInt(s.DiscardOffset, 0, 100);
         }},
        {"SpinUpDisc", [](Settings& s, Reader& r) { r.boolean(s.SpinUpDisc); }},
        {"SendStartUnit", [](Settings& s, Reader& r) { r.boolean(s.SendStartUnit); }},
        {"ShortenLastTrack", [](Settings& s, Reader& r) { r.boolean(s.ShortenLastTrack); }},
        {"ReadOffset",
         [](Settings& s, Reader& r) {
             r.integer(s.ReadOffset);
             // Clamped to ±3000, so −5000 becomes −3000.
             clampInt(s.ReadOffset, -3000, 3000);
         }},
        {"AccurateRip", [](Settings& s, Reader& r) { r.boolean(s.AccurateRip); }},
        {"AccurateRipServer", [](Settings& s, Reader& r) { r.plainText(s.AccurateRipServer); }},
        {"CTDBServer", [](Settings& s, Reader& r) { r.plainText(s.CTDBServer); }},
        {"TestAndCopy", [](Settings& s, Reader& r) { r.boolean(s.TestAndCopy); }},
        {"SecureRereadIfNotAccurate",
         [](Settings& s, Reader& r) { r.boolean(s.SecureRereadIfNotAccurate); }},
        {"RipMode",
         [](Settings& s, Reader& r) {
             std::string mode;
             r.plainText(mode);
             // Case-sensitive: only exactly "image" is kept; "Image", a missing key or anything
             // else becomes "tracks".
             s.RipMode = mode == "image" ? "image" : "tracks";
         }},
        {"GapHandling",
         [](Settings& s, Reader& r) {
             std::string gaps;
             r.plainText(gaps);
             // Only the exact spellings "prepended" and "leftout" are kept; everything else,
             // including a missing key, becomes "appended".
             s.GapHandling = gaps == "prepended" || gaps == "leftout" ? gaps : "appended";
         }},
        {"KeepHiddenTrack", [](Settings& s, Reader& r) { r.boolean(s.KeepHiddenTrack); }},

        // Sound card and line-in recording
        {"DefaultPlaySoundCard",
         [](Settings& s, Reader& r) { r.plainText(s.DefaultPlaySoundCard); }},
        {"DefaultInputSoundCard",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             // Only a missing key gives "Default"; an empty stored value is kept empty.
             s.DefaultInputSoundCard = value == kProfileMissing ? "Default" : value;
         }},
        {"SetInputVolume", [](Settings& s, Reader& r) { r.boolean(s.SetInputVolume); }},
        {"InputVolume",
         [](Settings& s, Reader& r) {
             r.integer(s.InputVolume);
             if (s.InputVolume < 0 || s.InputVolume > 100) {
                 // An out-of-range volume is reset to 75 instead of clamped, so 120 becomes 75.
                 s.InputVolume = 75;
             }
         }},
        {"MuteSpeakers", [](Settings& s, Reader& r) { r.boolean(s.MuteSpeakers); }},
        {"ShowVolumeMeter", [](Settings& s, Reader& r) { r.boolean(s.ShowVolumeMeter); }},
        {"LineInRecordMode",
         [](Settings& s, Reader& r) {
             const std::string u = upper(r.text());
             // Stored upper-cased. A missing key (read as "NIX") or an unknown mode keeps the
             // current value.
             if (u == "MANUAL" || u == "AUTO SPLIT TRACKS" || u == "TIME SCHEDULED") {
                 s.LineInRecordMode = u;
             }
         }},
        {"SplitTrackSensitivity",
         [](Settings& s, Reader& r) {
             r.integer(s.SplitTrackSensitivity);
             if (s.SplitTrackSensitivity < 1 || s.SplitTrackSensitivity > 9) {
                 // Anything outside 1 to 9 is reset to 5.
                 s.SplitTrackSensitivity = 5;
             }
         }},
        {"TracksAreAtLeast35Seconds",
         [](Settings& s, Reader& r) { r.boolean(s.TracksAreAtLeast35Seconds); }},
        {"AppendDateAndTimeToFileNames",
         [](Settings& s, Reader& r) { r.boolean(s.AppendDateAndTimeToFileNames); }},
        {"AutoLoadTrackNames", [](Settings& s, Reader& r) { r.boolean(s.AutoLoadTrackNames); }},
        {"AutoLoadTimes", [](Settings& s, Reader& r) { r.boolean(s.AutoLoadTimes); }},
        {"StartInLineInMode",
         [](Settings& s, Reader& r) {
             r.boolean(s.StartInLineInMode);
             if (s.StartInLineInMode) {
                 // Comes after LineInRecordMode in the table, so this overrides whatever mode was
                 // read.
                 s.LineInRecordMode = "TIME SCHEDULED";
             }
         }},
        {"LineInShutDown", [](Settings& s, Reader& r) { r.boolean(s.LineInShutDown); }},
        {"AutoStopAfter", [](Settings& s, Reader& r) { r.boolean(s.AutoStopAfter); }},
        {"AutoStopSeconds",
         [](Settings& s, Reader& r) {
             r.integer(s.AutoStopSeconds);
             clampInt(s.AutoStopSeconds, 1, 100);
         }},

        // CD player database and CDDB
        {"StoreInCdplayer.ini", [](Settings& s, Reader& r) { r.boolean(s.StoreInCdplayer_ini); }},
        {"AutoStoreInCDPlayer.ini",
         [](Settings& s, Reader& r) { r.boolean(s.AutoStoreInCDPlayer_ini); }},
        {"AutoQuery", [](Settings& s, Reader& r) { r.boolean(s.AutoQuery); }},
        {"ShowPlayButtons", [](Settings& s, Reader& r) { r.boolean(s.ShowPlayButtons); }},
        {"CDDBServer", [](Settings& s, Reader& r) { r.plainText(s.CDDBServer); }},
        {"CDDBLocation", [](Settings& s, Reader& r) { r.plainText(s.CDDBLocation); }},
        {"CDDBHTTPPath", [](Settings& s, Reader& r) { r.plainText(s.CDDBHTTPPath); }},
        {"CDDBTCPIPPort", [](Settings& s, Reader& r) { r.plainText(s.CDDBTCPIPPort); }},
        {"CDDBConnectVia",
         [](Settings& s, Reader& r) {
             const std::string value = r.text();
             if (value != kProfileMissing) {
                 // Any present value other than "http" in any case selects "TCP/IP"; a missing key
                 // keeps the default.
                 s.CDDBConnectVia = upper(value) == "HTTP" ? "HTTP" : "TCP/IP";
             }
         }},
        {"UseProxy", [](Settings& s, Reader& r) { r.boolean(s.UseProxy); }},
        {"ProxyPort", [](Settings& s, Reader& r) { r.plainText(s.ProxyPort); }},
        {"ProxyServer", [](Settings& s, Reader& r) { r.plainText(s.ProxyServer); }},
        {"ProxyUsername", [](Settings& s, Reader& r) { r.plainText(s.ProxyUsername); }},
        {"ProxyPassword", [](Settings& s, Reader& r) { r.plainText(s.ProxyPassword); }},
        {"E-MailAdress", [](Settings& s, Reader& r) { r.plainText(s.E_MailAdress); }},
        {"MusicBrainzServer", [](Settings& s, Reader& r) { r.plainText(s.MusicBrainzServer); }},
        {"NameSources", [](Settings& s, Reader& r) { r.plainText(s.NameSources); }},
    };
    return rules;
}

// "%c:" for a drive index; empty for no drive.
std::string driveText(int index) {
    // Indices 0 to 25 give a letter and a colon, so 3 gives "D:". −1 and any other out-of-range
    // index give an empty text.
    if (index >= 0 && index < 26) {
        return std::string(1, static_cast<char>('A' + index)) + ":";
    }
    return {};
}

std::string replaceAll(std::string text, std::string_view what, char with) {
    for (char& c : text) {
        // Replaces each character found in what, not the sequence: with " @", both spaces and
        // at-signs change.
        if (what.find(c) != std::string_view::npos) {
            c = with;
        }
    }
    return text;
}

}  // namespace

int Settings::bitrateIndex() const {
    // Falls back to index 7 when the current bitrate is not listed, matching the fallback entry of
    // the read rule.
    const auto at = std::find(kL3encBitrates.begin(), kL3encBitrates.end(), L3encBitrate);
    return at == kL3encBitrates.end() ? 7 : static_cast<int>(at - kL3encBitrates.begin());
}

std::uint16_t Settings::trackNameOrderCode() const {
    std::uint16_t code = 0;
    // Parsed as hexadecimal, so "3124" gives 0x3124. A failed parse leaves code at 0, which
    // becomes the default order 0x1234.
    std::from_chars(TrackNameOrder.data(), TrackNameOrder.data() + TrackNameOrder.size(), code, 16);
    return code == 0 ? 0x1234 : code;
}

std::string Settings::eMailPlusForm() const {
    // Spaces and at-signs both become '+', so "x y@z" gives "x+y+z".
    return replaceAll(E_MailAdress, " @", '+');
}

std::string Settings::eMailSpaceForm() const {
    // At-signs become spaces, so "x@z" gives "x z".
    return replaceAll(E_MailAdress, "@", ' ');
}

int Settings::aspiInversedByteOrderCode() const {
    // Exact match on upper case; the read rule upper-cases, so a stored "yes" gives code 2.
    // Anything but YES or NO is 0 and is listed as "AUTO".
    return ASPIInversedByteOrder == "YES" ? 2 : ASPIInversedByteOrder == "NO" ? 1 : 0;
}

int Settings::compressionWhenCode() const {
    // savedEntries uses this code to index kCompressionWhen, so the order 0, 1, 2 must match that
    // table.
    return CompressionWhen == "NEVER" ? 0 : CompressionWhen == "ALWAYS" ? 1 : 2;
}

int Settings::lineInRecordModeCode() const {
    // Returns 1 to 3 to index kLineInModes, whose entry 0 is never chosen. An unknown mode counts
    // as 2, "AUTO SPLIT TRACKS".
    return LineInRecordMode == "MANUAL" ? 1 : LineInRecordMode == "TIME SCHEDULED" ? 3 : 2;
}

std::string settingsFilePath(const std::string& programDirectory) {
    // A trailing slash is not doubled: "dir/" and "dir" both give "dir/" followed by the file
    // name.
    if (!programDirectory.empty() && programDirectory.back() == '/') {
        return programDirectory + std::string(kSettingsFileName);
    }
    return programDirectory + "/" + std::string(kSettingsFileName);
}

const std::vector<std::string_view>& settingsKeys() {
    // Derived from keyRules once, so the key list and the read table cannot disagree; a
    // function-local static is initialised once even with several threads.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> names;
        for (const KeyRule& rule : keyRules()) {
            names.push_back(rule.key);
        }
        return names;
    }();
    return keys;
}

bool isSettingsKey(std::string_view key) {
    const auto& keys = settingsKeys();
    // Linear case-insensitive search over every key, so "debug" matches "Debug".
    return std::any_of(keys.begin(), keys.end(),
                       [key](std::string_view name) { return equalNoCase(name, key); });
}

void setDefaults(Settings& settings, const SettingsEnvironment& environment) {
    // Starts from a value-initialised Settings, so every field not set below gets its in-class
    // default; the rest depend on the environment.
    settings = Settings{};
    settings.DestinationDirectory = defaultDestination(environment);
    // The year text is cut to four characters, the limit the ID3Year rule also applies.
    settings.ID3Year = firstChars(std::to_string(environment.currentYear), 4);
    // Designed sizes go through low16 like the stored window keys.
    settings.WindowWidth = low16(environment.designedWindowWidth);
    settings.WindowHeight = low16(environment.designedWindowHeight);
}

SettingsLoadResult loadSettings(Settings& settings, const std::string& path,
                                const SettingsEnvironment& environment,
                                const std::vector<std::pair<std::string, std::string>>& overrides) {
    ProfileFile file;
    // load's result records whether a file was found. A missing file still reads as an empty
    // profile, so every rule falls back to its default.
    const bool fileRead = file.load(path);
    return readSettings(settings, file, fileRead, environment, overrides);
}

SettingsLoadResult readSettings(Settings& settings, ProfileFile& file, bool fileRead,
                                const SettingsEnvironment& environment,
                                const std::vector<std::pair<std::string, std::string>>& overrides) {
    SettingsLoadResult result;
    result.fileRead = fileRead;
    // Taken before the overrides below change the profile in memory.
    result.fileUnreadable = file.unreadable();
    for (const auto& [key, value] : overrides) {
        // Overrides become in-memory entries of the settings section before any rule runs, so they
        // take precedence over the file's values and go through the same checks. The caller's
        // ProfileFile keeps them. A key name the format cannot hold is dropped by writeText.
        file.writeText(kSettingsSection, key, value);
    }
    // The key starts empty and is set per rule below. path is the file's own path, which the
    // ASPIInversedByteOrder rule uses for its write-through.
    Reader reader{file, environment, file.path(), overrides, {}, result.fileRead};
    for (const KeyRule& rule : keyRules()) {
        // Rules run strictly in table order; some read fields that earlier rules set.
        reader.key = rule.key;
        rule.read(settings, reader);
    }
    // Only this exact pair of server and old path is rewritten; any other combination is kept as
    // stored.
    if (settings.CDDBServer == kCddbMainWebHost && settings.CDDBHTTPPath == "/~cddb/cddb.cgi") {
        settings.CDDBHTTPPath = "/cgi-bin/cddb.cgi";
    }
    // Copies the flag the ProgramRunning rule set, so callers need not look into the settings.
    result.programWasRunning = settings.programWasRunning;
    return result;
}

bool markProgramRunning(const std::string& path, bool running, FileSystem& fileSystem) {
    // Goes through writeThrough, so only this key changes in the file and other keys written to it
    // since loading stay.
    return ProfileFile::writeThrough(path, kSettingsSection, "ProgramRunning",
                                     profileBoolText(running), fileSystem);
}

std::string settingsFraction(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc()) {
        return "0.0000";
    }
    return std::string(buffer, result.ptr);
}

SettingsEntries savedEntries(const Settings& s) {
    // Collects the key and value pairs in writing order. writeText keeps an existing key in its
    // place and appends a new one at the section end, so this order only decides where new keys
    // go.
    SettingsEntries out;
    auto text = [&out](std::string_view key, std::string value) {
        out.emplace_back(std::string(key), std::move(value));
    };
    auto boolean = [&text](std::string_view key, bool value) { text(key, profileBoolText(value)); };
    auto integer = [&text](std::string_view key, int value) { text(key, std::to_string(value)); };

    text("Language", s.Language);
    // Normalization
    integer("NormalizeTo", s.NormalizeTo);
    integer("NormalizeLow", s.NormalizeLow);
    integer("NormalizeHigh", s.NormalizeHigh);
    boolean("AdvancedNormalizing", s.AdvancedNormalizing);
    integer("DesiredAverage", s.DesiredAverage);
    boolean("AverageCondition", s.AverageCondition);
    // Derived fields are written from their codes or accessors, so an unrecognised value read
    // earlier is saved in a canonical spelling.
    text("PeakOrAverage", s.averageNormalizing() ? "AVERAGE" : "PEAK");
    integer("AverageLow", s.AverageLow);
    integer("AverageHigh", s.AverageHigh);
    static constexpr const char* kCompressionWhen[] = {"NEVER", "ALWAYS", "ONLY WHEN NEEDED"};
    text("CompressionWhen", kCompressionWhen[s.compressionWhenCode()]);
    integer("MaximumCompressWith", s.MaximumCompressWith);
    integer("CompressLimit", s.CompressLimit);
    boolean("NormalizeToNewFile", s.NormalizeToNewFile);
    boolean("CompressCondition", s.CompressCondition);
    boolean("UseNormalizing", s.UseNormalizing);
    boolean("NormalizeLimit", s.NormalizeLimit);
    // Encoder keys
    integer("L3encBitrate", kL3encBitrates[static_cast<std::size_t>(s.bitrateIndex())]);
    text("L3encArguments", s.L3encArguments);
    text("L3encFilename", s.L3encFilename);
    text("OwnExtension", s.OwnExtension);
    boolean("UseOwnExtension", s.UseOwnExtension);
    boolean("L3encHQBit", s.L3encHQBit);
    boolean("L3CRCFlag", s.L3CRCFlag);
    boolean("UseL3enc", s.UseL3enc);
    boolean("DirectEncode", s.DirectEncode);
    boolean("DeleteWave", s.DeleteWave);
    boolean("DeleteDroppedWaves", s.DeleteDroppedWaves);
    boolean("L3encToTop", s.L3encToTop);
    boolean("RipAllTracksBeforeEncoding", s.RipAllTracksBeforeEncoding);
    // ID3 keys
    boolean("UseID3Tag", s.UseID3Tag);
    boolean("AppendID3toWavFile", s.AppendID3toWavFile);
    text("ID3Year", s.ID3Year);
    integer("ID3Genre", s.ID3Genre);
    text("ID3Comment", s.ID3Comment);
    boolean("ID3AppendChecksum", s.ID3AppendChecksum);
    boolean("ID3v1Tag", s.ID3v1Tag);
    boolean("ID3v2Tag", s.ID3v2Tag);
    boolean("ReplayGain", s.ReplayGain);

    boolean("UseOwnL3encArguments", s.UseOwnL3encArguments);
    text("DestinationDirectory", s.DestinationDirectory);
    // A drive key without a drive is left as the file has it.
    if (std::string drive = driveText(s.mscdexDrive); !drive.empty()) {
        text("MSCDEXCDRomDrive", drive);
    }
    if (std::string drive = driveText(s.analogDrive); !drive.empty()) {
        text("ANALOGCDRomDrive", drive);
    }
    // Speed keys
    integer("CDSpeed", s.CDSpeed);
    integer("ComputerSpeed", s.ComputerSpeed);
    boolean("LockTimeCalculation", s.LockTimeCalculation);

    boolean("DontStartScreensaver", !s.screensaverAllowed());
    boolean("PlayClickSounds", s.PlayClickSounds);
    boolean("MultipleInstances", s.MultipleInstances);
    boolean("ContinueRipping", s.ContinueRipping);
    // Naming keys
    boolean("ReplaceSpaces", s.ReplaceSpaces);
    boolean("ArtistAsFileName", s.ArtistAsFileName);
    boolean("AlbumAsFileName", s.AlbumAsFileName);
    boolean("TrackNumberAsFileName", s.TrackNumberAsFileName);
    boolean("TrackNameAsFileName", s.TrackNameAsFileName);
    {
        char order[8];
        // Written as four upper-case hex digits: code 0x3124 gives "3124", the form the
        // TrackNameOrder rule accepts back.
        std::snprintf(order, sizeof order, "%04X", static_cast<unsigned>(s.trackNameOrderCode()));
        text("TrackNameOrder", order);
    }
    boolean("ArtistAsDirectory", s.ArtistAsDirectory);
    boolean("AlbumAsDirectory", s.AlbumAsDirectory);
    boolean("SubDirsOnlyForMP3", s.SubDirsOnlyForMP3);
    boolean("AdvancedNaming", s.AdvancedNaming);
    text("AdvancedNameString", s.AdvancedNameString);
    // Sound-card keys
    text("DefaultPlaySoundCard", s.DefaultPlaySoundCard);
    text("DefaultInputSoundCard", s.DefaultInputSoundCard);
    boolean("SetInputVolume", s.SetInputVolume);
    integer("InputVolume", s.InputVolume);
    boolean("MuteSpeakers", s.MuteSpeakers);

    boolean("ShowVolumeMeter", s.ShowVolumeMeter);
    text("DefaultSoundCard", s.DefaultPlaySoundCard);
    // settingsFraction writes the fixed notation that parseFraction accepts; exponent notation
    // would be refused on the next read.
    text("CodecHq", settingsFraction(s.CodecHq));
    text("CodecLq", settingsFraction(s.CodecLq));
    {
        std::string speeds;
        for (double speed : s.EncodingSpeed) {
            // Slots are joined by commas without blanks, as in "1.5000,2.0000", the form
            // readEncodingSpeed splits.
            speeds += (speeds.empty() ? "" : ",") + settingsFraction(speed);
        }
        text("EncodingSpeed", speeds);
    }
    // Silence keys
    boolean("DeleteLeadingSilence", s.DeleteLeadingSilence);
    boolean("DeleteTrailingSilence", s.DeleteTrailingSilence);
    integer("LeadingSilence", s.LeadingSilence);
    integer("TrailingSilence", s.TrailingSilence);
    // CD player database keys
    boolean("StoreInCdplayer.ini", s.StoreInCdplayer_ini);
    boolean("AutoStoreInCDPlayer.ini", s.AutoStoreInCDPlayer_ini);
    boolean("AutoQuery", s.AutoQuery);

    boolean("ShowPlayButtons", s.ShowPlayButtons);
    boolean("ContinueAfterLostSynch", s.ContinueAfterLostSynch);
    // Writes the key only when the warning was turned off, and then as False; otherwise the file
    // keeps whatever it holds.
    if (s.scsi1hlpWarningTurnedOff) {
        boolean("ShowScsi1hlpVarning", false);
    }
    integer("FramesWanted", s.FramesWanted);
    integer("SynchronizationOverlap", s.SynchronizationOverlap);
    boolean("InternalCodec", s.InternalCodec);
    text("WhatCodec", s.WhatCodec);
    text("CodecMode", s.CodecMode);
    integer("EncoderPriority", s.EncoderPriority);
    integer("EncoderThreads", s.EncoderThreads);
    boolean("FlacVerify", s.FlacVerify);
    // Mode 1 is written as "ASPI", whatever AccessMode text was read.
    text("AccessMode", s.accessMode == 0 ? "MSCDEX" : s.accessMode == 2 ? "ANALOG" : "ASPI");
    text("DefaultDrive", s.DefaultDrive);
    text("CD-ROMType", s.CD_ROMType);
    text("ASPIRipMethod", s.ASPIRipMethod);
    text("ASPIRipSpeed", s.ASPIRipSpeed);
    boolean("ASPIShowAllSpeeds", s.ASPIShowAllSpeeds);
    // The read rule cleared ProgramRunning, so this writes False unless the field has been set
    // since.
    boolean("ProgramRunning", s.ProgramRunning);
    // Copy-status keys
    boolean("ShowChecksum", s.ShowChecksum);
    boolean("ShowRipSpeed", s.ShowRipSpeed);
    boolean("ShowLostSynchs", s.ShowLostSynchs);
    boolean("ShowSpeedProblems", s.ShowSpeedProblems);
    boolean("ShowOldPeak", s.ShowOldPeak);
    boolean("ShowNewPeak", s.ShowNewPeak);
    boolean("ShowOldAverage", s.ShowOldAverage);
    boolean("ShowNewAverage", s.ShowNewAverage);
    boolean("ShowOldCompactRatio", s.ShowOldCompactRatio);
    boolean("ShowNewCompactRatio", s.ShowNewCompactRatio);

    boolean("NoChecksum", s.NoChecksum);
    boolean("ShutDownComputer", s.ShutDownComputer);
    boolean("EjectDiscAfterRipping", s.EjectDiscAfterRipping);
    boolean("SelectAllTrack", s.SelectAllTrack);
    boolean("StartPlaying", s.StartPlaying);
    boolean("PlayGrabbedFiles", s.PlayGrabbedFiles);
    // Player keys
    text("MP3Player", s.MP3Player);
    text("MP3PlayerIcon", s.playerIconFromPlayer() ? "FromMP3Player" : "Default");
    integer("MP3PlayerCurrentIcon", s.MP3PlayerCurrentIcon);
    // Offsets
    integer("StartOffset", s.StartOffset);
    integer("EndOffset", s.EndOffset);
    integer("DiscardOffset", s.DiscardOffset);

    boolean("SendStartUnit", s.SendStartUnit);
    boolean("SpinUpDisc", s.SpinUpDisc);
    boolean("ShortenLastTrack", s.ShortenLastTrack);
    integer("ReadOffset", s.ReadOffset);
    boolean("AccurateRip", s.AccurateRip);
    text("AccurateRipServer", s.AccurateRipServer);
    text("CTDBServer", s.CTDBServer);
    boolean("TestAndCopy", s.TestAndCopy);
    boolean("SecureRereadIfNotAccurate", s.SecureRereadIfNotAccurate);
    text("RipMode", s.RipMode);
    text("GapHandling", s.GapHandling);
    boolean("KeepHiddenTrack", s.KeepHiddenTrack);
    // Partial-rip keys
    boolean("PartialRips", s.PartialRips);
    boolean("PartialFadeIn", s.PartialFadeIn);
    boolean("PartialFadeOut", s.PartialFadeOut);
    integer("FadeTime", s.FadeTime);
    boolean("LogarithmicFade", s.LogarithmicFade);
    integer("PartialLength", s.PartialLength);
    integer("PartialStart", s.PartialStart);

    boolean("DisplayTipOfTheDay", s.DisplayTipOfTheDay);
    // CDDB keys
    text("CDDBServer", s.CDDBServer);
    text("CDDBLocation", s.CDDBLocation);
    text("CDDBHTTPPath", s.CDDBHTTPPath);
    text("CDDBTCPIPPort", s.CDDBTCPIPPort);
    text("CDDBConnectVia", s.cddbViaHttp() ? "HTTP" : "TCP/IP");
    boolean("UseProxy", s.UseProxy);
    text("ProxyPort", s.ProxyPort);
    text("ProxyServer", s.ProxyServer);
    text("E-MailAdress", s.E_MailAdress);
    text("MusicBrainzServer", s.MusicBrainzServer);
    text("NameSources", s.NameSources);
    // Line-in keys
    static constexpr const char* kLineInModes[] = {"", "MANUAL", "AUTO SPLIT TRACKS",
                                                   "TIME SCHEDULED"};
    // lineInRecordModeCode returns 1 to 3, so the empty first entry is never written.
    text("LineInRecordMode", kLineInModes[s.lineInRecordModeCode()]);
    integer("SplitTrackSensitivity", s.SplitTrackSensitivity);
    boolean("TracksAreAtLeast35Seconds", s.TracksAreAtLeast35Seconds);
    boolean("AppendDateAndTimeToFileNames", s.AppendDateAndTimeToFileNames);
    boolean("AutoLoadTrackNames", s.AutoLoadTrackNames);
    boolean("AutoLoadTimes", s.AutoLoadTimes);
    boolean("StartInLineInMode", s.StartInLineInMode);
    boolean("LineInShutDown", s.LineInShutDown);
    boolean("AutoStopAfter", s.AutoStopAfter);
    integer("AutoStopSeconds", s.AutoStopSeconds);
    // Column widths and window
    integer("Column1Width", s.Column1Width);
    integer("Column2Width", s.Column2Width);
    integer("Column3Width", s.Column3Width);
    integer("Column4Width", s.Column4Width);
    integer("WindowWidth", s.WindowWidth);
    integer("WindowHeight", s.WindowHeight);
    integer("WindowLeft", s.WindowLeft);
    integer("WindowTop", s.WindowTop);
    boolean("WindowMaximized", s.WindowMaximized);
    // Not placed by the write order; it goes last.
    boolean("StartWhenPCStarts", s.StartWhenPCStarts);
    return out;
}

SettingsEntries readOnlyEntries(const Settings& s) {
    // Lists keys that keyRules reads but savedEntries omits, in their saved form.
    // ASPIInversedByteOrder goes through its code, so any value other than YES or NO shows as
    // "AUTO".
    static constexpr const char* kByteOrder[] = {"AUTO", "NO", "YES"};
    return {
        {"Debug", std::to_string(s.Debug)},
        {"ASPIInversedByteOrder", kByteOrder[s.aspiInversedByteOrderCode()]},
        {"ASPISynchMethod", std::to_string(s.ASPISynchMethod)},
        {"ShutDownDelay", std::to_string(s.ShutDownDelay)},
        {"ProxyUsername", s.ProxyUsername},
        {"ProxyPassword", s.ProxyPassword},
    };
}

bool saveSettings(const Settings& settings, const std::string& path, FileSystem& fileSystem) {
    ProfileFile file;
    // Reloads the file instead of starting empty, so other sections, comments and keys this code
    // does not write stay as they are on disk.
    file.load(path);
    if (file.unreadable()) {
        return false;  // saving would drop every key this run did not write
    }
    writeSettings(settings, file);
    // Atomic replace; false on any save failure. The settings in memory are unchanged either way.
    return file.save(fileSystem);
}

void writeSettings(const Settings& settings, ProfileFile& file) {
    // Keys not in savedEntries, such as those of readOnlyEntries, are never touched here.
    for (const auto& [key, value] : savedEntries(settings)) {
        // Path keys skip the 255-character cut; every other value is cut on writing, as
        // ProfileFile does for all values.
        if (isPathKey(key)) {
            file.writeWholeText(kSettingsSection, key, value);
        } else {
            file.writeText(kSettingsSection, key, value);
        }
    }
}

}  // namespace ps
