/*
 * Builds the localized texts shown for a copied track: the short information column of the track
 * list and the multi-line detailed status. Both look a copy status up in one shared table of text
 * keys, which gives the column's text and the result text; unknown statuses fall back to
 * ErrorStatus. Verification verdicts, checksum, speed, counts and level percentages are appended
 * as comma-separated items. The information column honours the `Show...` switches of the settings,
 * while the detailed status always lists every line. Texts from the table are converted to UTF-8
 * before they leave the column builder.
 */
#include "tracks/track_status_text.h"

#include <cstdio>

#include "i18n/character_set.h"
#include "i18n/text_table.h"
#include "settings/settings.h"

namespace ps {

namespace {

constexpr int kNotCopied = 0;
constexpr int kCopied = 256;
constexpr int kEncoderAborted = 265;
constexpr int kSoundCardFailed = 266;
constexpr int kImageNotStored = 267;
// The MSCDEX helper's drive failures, kept as the row's status like a read error code.
constexpr int kHelperNoDisc = 10006;
constexpr int kHelperReadFailed = 10007;

// Formats one value into a 64-byte buffer, so longer output is cut off by snprintf rather than
// overflowing.
std::string printf1(const char* format, auto value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// `state` picks where an "X" marker goes around the eight hex digits; a state outside 0..3 is
// shown as state 0. Example: checksum 0x1A2B with state 2 gives "X00001A2B".
std::string checksumText(std::uint32_t checksum, int state) {
    static constexpr const char* kFormats[] = {"%08lX", "%08lXX", "X%08lX", "X%08lXX"};
    const int index = state >= 0 && state <= 3 ? state : 0;
    return printf1(kFormats[index], static_cast<unsigned long>(checksum));
}

std::string key(const TextTable& texts, const char* name) {
    return std::string(texts.text(name));
}

// " %2d%%" in the information column, " %02d%%" in the detailed status; -1 is "N/A".
std::string levelText(const TextTable& texts, int value, const char* format) {
    // Example: 7 with " %2d%%" gives "  7%"; -1 gives a space and the NotAvailStatus text.
    return value == -1 ? " " + key(texts, "NotAvailStatus") : printf1(format, value);
}

}  // namespace

std::string verificationText(const TextTable& texts, const TrackVerification& v) {
    std::vector<std::string> parts;
    // Verdict strings other than the ones tested here add nothing, so each database contributes at
    // most one part.
    if (v.accurateRip == "accurate") {
        parts.push_back(texts.format("ArAccurateInfo", v.arConfidence, v.arVersion.c_str()));
    } else if (v.accurateRip == "mismatch") {
        parts.push_back(key(texts, "ArMismatchInfo"));
    } else if (v.accurateRip == "not_in_database") {
        parts.push_back(key(texts, "ArNotPresentInfo"));
    } else if (v.accurateRip == "unavailable") {
        parts.push_back(key(texts, "ArUnavailInfo"));
    }
    if (v.ctdb == "accurate") {
        parts.push_back(texts.format("CtdbAccurateInfo", v.ctdbConfidence));
    } else if (v.ctdb == "differs") {
        parts.push_back(key(texts, "CtdbDiffersInfo"));
    } else if (v.ctdb == "not_in_database") {
        parts.push_back(key(texts, "CtdbNotPresentInfo"));
    }
    // Only a test read whose CRC differs from the copy's adds a part; an equal test adds nothing.
    if (v.tested && v.testCrc32 != v.crc32) {
        parts.push_back(key(texts, "TestCopyDiffInfo"));
    }
    // The stored-differs note is added only after some other part exists, so on its own it never
    // makes the text non-empty.
    if (!parts.empty() && !v.storedDiffers.empty()) {
        parts.push_back(key(texts, "StoredDiffersInfo"));
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

namespace {

// The information column's text and the Copy status column's text of each copy status.
struct CopyStatusKeys {
    int status;
    const char* info;
    const char* result;
};

// Looked up linearly by status; a status missing from the table shows as ErrorStatus in both
// columns. Not copied has no information text, so its column stays empty.
constexpr CopyStatusKeys kCopyStatusKeys[] = {
    {kNotCopied, nullptr, "NotCopiedStatus"},
    {kCopied, "CopiedOKInfo", "CopiedOKStatus"},
    {257, "AbortUsrInfo", "AbortedStatus"},
    {258, "NoAnswerStatus", "NoAnswerStatus"},
    {260, "TempWavErrStatus", "TempWavErrStatus"},
    {263, "AbortSyncInfo", "SynchErrStatus"},
    {264, "AbortEncInfo", "EncFailStatus"},
    {kEncoderAborted, "EncStoppedInfo", "EncStoppedStatus"},
    {kSoundCardFailed, "SoundCardInfo", "SoundCardInfo"},
    {kImageNotStored, "ImageNotStoredInfo", "ImageNotStoredInfo"},
    {kHelperNoDisc, "HelperNoDiscInfo", "HelperNoDiscInfo"},
    {kHelperReadFailed, "HelperReadInfo", "HelperReadInfo"},
};

const CopyStatusKeys* copyStatusKeys(int copyStatus) {
    for (const CopyStatusKeys& keys : kCopyStatusKeys) {
        if (keys.status == copyStatus) {
            return &keys;
        }
    }
    return nullptr;
}

}  // namespace

std::string copyStatusInfoText(const TextTable& texts, int copyStatus) {
    const CopyStatusKeys* keys = copyStatusKeys(copyStatus);
    if (keys == nullptr) {
        return key(texts, "ErrorStatus");
    }
    // A null `info` key gives an empty string instead of a table lookup.
    return keys->info == nullptr ? std::string() : key(texts, keys->info);
}

std::string copyStatusResultText(const TextTable& texts, int copyStatus) {
    const CopyStatusKeys* keys = copyStatusKeys(copyStatus);
    return key(texts, keys == nullptr ? "ErrorStatus" : keys->result);
}

std::string trackInformationText(const TextTable& texts, const Settings& settings,
                                 const TrackCopyResults& results) {
    // An uncopied track shows nothing at all, even with `Show...` switches on.
    if (results.copyStatus == kNotCopied) {
        return {};
    }
    // The texts come in the language file's character set; the column, the track list's
    // text and the command line's JSON hold UTF-8, like the wave's path.
    std::string text = copyStatusInfoText(texts, results.copyStatus);
    // Only an encoder stop names the wave file, after a separating space; every other status has
    // an empty path.
    std::string path;
    if (results.copyStatus == kEncoderAborted) {
        text += " ";
        path = results.wavePath;
    }
    std::string utf8 = textToUtf8(text, texts.characterSet()) + path;
    // `text` is reused for the items after the status; they stay in the language file's character
    // set until the final conversion.
    text.clear();
    if (results.bytesSwapped) {
        text += ", " + key(texts, "BytesSwappedInfo");
    }
    // Audio that no read got free of C2 errors is never passed off as a clean copy.
    if (results.c2Unrecovered > 0) {
        text += ", " + texts.format("C2BadInfo", results.c2Unrecovered);
    }
    if (results.leadOutFilledSectors > 0) {
        text += ", " + texts.format("LeadOutFilledInfo", results.leadOutFilledSectors);
    }
    const std::string verification = verificationText(texts, results.verification);
    if (!verification.empty()) {
        text += ", " + verification;
    }
    // The checksum is shown only for a track copied OK; a disabled checksum or a negative state
    // shows NotAvailStatus instead of digits.
    if (settings.ShowChecksum && results.copyStatus == kCopied) {
        text += " ," + key(texts, "ChecksumInfo");
        if (!results.checksumAvailable || results.checksumState < 0) {
            text += " " + key(texts, "NotAvailStatus");
        } else {
            text += " " + checksumText(results.checksum, results.checksumState);
        }
    }
    if (settings.ShowRipSpeed) {
        text += ", " + key(texts, "RipSpeedInfo");
        // The speed is held in hundredths: 1234 is shown as " 12.34x"; any negative value shows
        // SpeedNoneInfo.
        text += results.speed < 0 ? " " + key(texts, "SpeedNoneInfo")
                                  : printf1(" %.2fx", results.speed / 100.0);
    }
    if (settings.ShowLostSynchs) {
        text += ", ";
        text += results.lostSynchs == 0 ? key(texts, "SyncOKInfo")
                                        : texts.format("SyncLossInfo", results.lostSynchs);
    }
    if (settings.ShowSpeedProblems) {
        // Counts above 9 get one more leading space after the comma.
        text += results.speedProblems > 9 ? ",  " : ", ";
        text += results.speedProblems == 0 ? key(texts, "NoSpeedProbInfo")
                                           : texts.format("SpeedProbsInfo", results.speedProblems);
    }
    // The six level items follow in this fixed order, each only when its switch is on.
    const struct {
        bool shown;
        const char* label;
        int value;
    } levels[] = {
        {settings.ShowOldPeak, "OldPeakInfo", results.oldPeak},
        {settings.ShowNewPeak, "NewPeakInfo", results.newPeak},
        {settings.ShowOldAverage, "OldAvginfo", results.oldAverage},
        {settings.ShowNewAverage, "NewAvgInfo", results.newAverage},
        {settings.ShowOldCompactRatio, "OldCompactInfo", results.oldCompact},
        {settings.ShowNewCompactRatio, "NewCompactInfo", results.newCompact},
    };
    for (const auto& level : levels) {
        if (level.shown) {
            text += ", " + key(texts, level.label) + levelText(texts, level.value, " %2d%%");
        }
    }
    return utf8 + textToUtf8(text, texts.characterSet());
}

TrackStatusText trackStatusText(const TextTable& texts, const std::string& trackName,
                                const TrackCopyResults& results) {
    TrackStatusText status;
    // Unlike the information column, these lines come back in the language file's character set,
    // with no UTF-8 conversion.
    status.caption = texts.format("CaptionStats", trackName);
    std::string checksum;
    // The checksum line is always present; for a track not copied OK its value stays empty.
    if (results.copyStatus == kCopied) {
        if (!results.checksumAvailable) {
            checksum = key(texts, "DisabledInfo");
        } else if (results.checksumState < 0) {
            checksum = key(texts, "SpeedNoneInfo");
        } else {
            checksum = checksumText(results.checksum, results.checksumState);
        }
    }
    status.lines.push_back(texts.format("CheksumStats", checksum));
    status.lines.push_back(key(texts, "ResultStatus") + " " +
                           copyStatusResultText(texts, results.copyStatus));
    if (const std::string verified = verificationText(texts, results.verification);
        !verified.empty()) {
        status.lines.push_back(verified);
    }
    std::string speed = key(texts, "RipSpeedStatus");
    // Both -1 and -100 leave only the label; -100 would otherwise print as "-1.00x".
    if (results.speed != -1 && results.speed != -100) {
        speed += printf1(" %.2fx", results.speed / 100.0);
    }
    status.lines.push_back(speed);
    const struct {
        const char* label;
        int value;
    } counts[] = {{"LostSyncsStatus", results.lostSynchs},
                  {"SpeedprobStatus", results.speedProblems},
                  {"PossProbStatus", results.possibleSpeedProblems}};
    for (const auto& count : counts) {
        std::string line = key(texts, count.label);
        // A track not copied shows the count labels without numbers.
        if (results.copyStatus != kNotCopied) {
            line += printf1(" %d", count.value);
        }
        status.lines.push_back(line);
    }
    // The C2 line appears only when C2 reading was used and the track was copied.
    if (results.c2Used && results.copyStatus != kNotCopied) {
        status.lines.push_back(key(texts, "C2RereadStatus") + printf1(" %d", results.c2Rereads) +
                               ", " + key(texts, "C2BadStatus") +
                               printf1(" %d", results.c2Unrecovered));
    }
    const struct {
        const char* label;
        int value;
    } levels[] = {{"OldPeakStatus", results.oldPeak},    {"NewPeakStatus", results.newPeak},
                  {"OldAvgStatus", results.oldAverage},  {"NewAvgStatus", results.newAverage},
                  {"OldCompStatus", results.oldCompact}, {"NewCompStatus", results.newCompact}};
    // Levels are always listed here with two zero-padded digits: 7 becomes " 07%".
    for (const auto& level : levels) {
        status.lines.push_back(key(texts, level.label) + levelText(texts, level.value, " %02d%%"));
    }
    return status;
}

}  // namespace ps
