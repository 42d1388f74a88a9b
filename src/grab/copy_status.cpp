/*
 * Maps the result codes of a track read to copy statuses, clears the results that a status leaves
 * without meaning, and formats the detailed copy status of one track. Texts are looked up by key
 * in the TextTable and joined to formatted figures. A checksum line is built only for status 256,
 * and a negative checksum state there reads as no checksum.
 */
#include "grab/copy_status.h"

#include <cstdio>

#include "cdaccess/disc_table.h"
#include "cdaccess/read_method.h"
#include "tracks/track_status_text.h"

namespace ps {

namespace {

std::string text(const TextTable& texts, std::string_view key) {
    return std::string(texts.text(key));
}

// Eight upper-case hex digits with leading zeros: 0x00A1B2C3 gives 00A1B2C3.
std::string hex8(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08lX", static_cast<unsigned long>(value));
    return buffer;
}

// The checksum with the silence marks of its state: "X" before for a silent start,
// after for a silent end.
std::string markedChecksum(std::uint32_t checksum, int state) {
    // State 0 adds no mark, 1 a trailing X, 2 a leading X and 3 both: checksum 0x1A2B3C4D in state
    // 3 gives X1A2B3C4DX.
    std::string marked = hex8(checksum);
    if (state == 2 || state == 3) {
        marked.insert(0, "X");
    }
    if (state == 1 || state == 3) {
        marked += "X";
    }
    return marked;
}

std::string speedText(int speed) {
    char buffer[32];
    // The speed is kept in hundredths: 400 gives " 4.00x" and 1250 gives " 12.50x".
    std::snprintf(buffer, sizeof buffer, " %.2fx", speed / 100.0);
    return buffer;
}

std::string percentValue(int value, const char* format, const TextTable& texts) {
    // -1 means no figure; any other value goes through the format, e.g. 5 with " %02d%%" gives "
    // 05%".
    if (value == -1) {
        return " " + text(texts, "NotAvailStatus");
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

int CopyStatusForResult(int accessMode, int result, bool directEncodingFailed) {
    // Results with one fixed meaning are mapped first, whatever the access mode; only the rest
    // depend on it.
    switch (result) {
        case record_result::kDone:
            return copy_status::kCopied;
        case record_result::kNotStarted:
            return directEncodingFailed ? copy_status::kEncoderProblem : copy_status::kAborted;
        case record_result::kAbortedTrack:
        case record_result::kAbortedAll:
            return copy_status::kAborted;
        case record_result::kWriteFailed:
            return copy_status::kTempNotWritable;
        case record_result::kRangeNotInOneTrack:
            return copy_status::kRangeRefused;
        case record_result::kSynchLost:
            return copy_status::kSynchLost;
        case record_result::kSoundCardFailed:
            return copy_status::kSoundCardFailed;
        default:
            break;
    }
    // Under ASPI an incomplete command becomes "no answer", and every other code stays as the
    // error code itself.
    if (accessMode == access_mode::kAspi) {
        return result == record_result::kCommandIncomplete ? copy_status::kNoAnswer : result;
    }
    // The helper's drive failures are kept as the read's error code, as ASPI's are.
    if (accessMode == access_mode::kMscdex &&
        (result == record_result::kHelperNoDisc || result == record_result::kHelperReadFailed)) {
        return result;
    }
    // The analog recording and the helper end with one of the codes above; anything else
    // they report is a recording that completed.
    return copy_status::kCopied;
}

void ClearResultsForStatus(TrackCopyResults& results) {
    // Of the statuses handled here, only these two reset the counts and the checksum value as
    // well; any other failure keeps them and loses just the checksum state below.
    if (results.copyStatus == copy_status::kTempNotWritable ||
        results.copyStatus == copy_status::kRangeRefused) {
        results.speed = -1;
        results.lostSynchs = 0;
        results.speedProblems = 0;
        results.possibleSpeedProblems = 0;
        results.checksum = 0;
        results.checksumState = -1;
    }
    if (results.copyStatus == copy_status::kAborted) {
        // An aborted read measured nothing: no speed rather than 0.00x.
        results.speed = -1;
    }
    // This also covers 259 and 260 again, which is harmless; the checksum value is left as it was.
    if (results.copyStatus != copy_status::kCopied) {
        results.checksumState = -1;
    }
}

std::string DetailedResultText(int copyStatus, const TextTable& texts) {
    return copyStatusResultText(texts, copyStatus);
}

DetailedStatus DetailedCopyStatus(const TrackRecord& track, const TextTable& texts) {
    const TrackCopyResults& r = track.results;
    DetailedStatus status;
    status.caption = texts.format("CaptionStats", track.name);
    if (r.copyStatus == copy_status::kCopied) {
        std::string value;
        if (!r.checksumAvailable) {
            value = text(texts, "DisabledInfo");
        } else if (r.checksumState < 0) {
            value = text(texts, "SpeedNoneInfo");
        } else {
            value = markedChecksum(r.checksum, r.checksumState);
        }
        status.checksum = texts.format("CheksumStats", value);
    }
    status.result = text(texts, "ResultStatus") + " " + DetailedResultText(r.copyStatus, texts);
    status.ripSpeed = text(texts, "RipSpeedStatus");
    // Besides -1, which ClearResultsForStatus sets, -100 also leaves the label without a figure.
    if (r.speed != -1 && r.speed != -100) {
        status.ripSpeed += speedText(r.speed);
    }
    status.lostSynchs = text(texts, "LostSyncsStatus");
    status.speedProblems = text(texts, "SpeedprobStatus");
    status.possibleSpeedProblems = text(texts, "PossProbStatus");
    // Counts are shown for every status but "not copied", so aborted and failed reads show theirs;
    // the C2 line appears only when C2 pointers were used.
    if (r.copyStatus != copy_status::kNotCopied) {
        status.lostSynchs += " " + std::to_string(r.lostSynchs);
        status.speedProblems += " " + std::to_string(r.speedProblems);
        status.possibleSpeedProblems += " " + std::to_string(r.possibleSpeedProblems);
        if (r.c2Used) {
            status.c2Errors = text(texts, "C2RereadStatus") + " " + std::to_string(r.c2Rereads) +
                              ", " + text(texts, "C2BadStatus") + " " +
                              std::to_string(r.c2Unrecovered);
        }
    }
    // Figures and label keys pair by index; a figure of -1 shows the not-available text after a
    // space, matching the space the format puts before a number.
    const int figures[6] = {r.oldPeak,    r.newPeak,    r.oldAverage,
                            r.newAverage, r.oldCompact, r.newCompact};
    const char* labels[6] = {"OldPeakStatus", "NewPeakStatus", "OldAvgStatus",
                             "NewAvgStatus",  "OldCompStatus", "NewCompStatus"};
    for (std::size_t i = 0; i < 6; ++i) {
        status.values[i] = percentValue(figures[i], " %02d%%", texts);
        status.lines[i] = text(texts, labels[i]) + status.values[i];
    }
    return status;
}

}  // namespace ps
