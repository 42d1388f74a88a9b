/*
 * Runs the drive read-offset search on the disc in the shell's drive and turns its result into a
 * message for the user. FindDriveReadOffset needs digital access and a listed disc, refreshing
 * once when the disc record has none. It then builds the disc's table of contents, takes the
 * AccurateRip answer through the shell's database look-ups, and hands FindReadOffset a reader that
 * rips sector ranges through the read method with each trial offset set in the settings. The
 * previous offset and rip output path are put back once the search returns. OffsetSearchMessage
 * picks the text for each outcome and converts it to UTF-8.
 */
#include "app/read_offset_finder.h"

#include "app/program_shell.h"
#include "cdaccess/backend_types.h"
#include "cdaccess/read_method.h"
#include "grab/grab_verification.h"
#include "i18n/character_set.h"
#include "i18n/text_table.h"

namespace ps {

OffsetSearchResult FindDriveReadOffset(ProgramShell& shell, OffsetSearchProgress* progress,
                                       const std::function<void()>& pump) {
    // Both early returns report ReadFailed: a mode other than ASPI, or a refresh that failed.
    OffsetSearchResult failed;
    failed.outcome = OffsetSearchOutcome::ReadFailed;
    if (shell.access.mode != access_mode::kAspi) {
        return failed;
    }
    // A record whose first track is below 1 or whose last precedes its first has no usable track
    // range, so one refresh is tried before giving up.
    if ((shell.disc.firstTrack < 1 || shell.disc.lastTrack < shell.disc.firstTrack) &&
        !shell.refresh()) {
        return failed;
    }
    const DiscToc toc = DiscTocOf(shell.disc);
    // The window program's network answers only while its events are processed.
    if (pump) {
        shell.setDatabasePump(pump);
    }
    // Without a network the look-up stays default-constructed and is still handed to the search.
    AccurateRipLookup lookup;
    if (DatabaseLookup* databases = shell.databases(); databases != nullptr) {
        lookup = databases->accurateRip(shell.settings.AccurateRipServer, toc);
    }
    // Abort in the Copying window of a read stops the search as well.
    struct Progress final : OffsetSearchProgress {
        OffsetSearchProgress* outer = nullptr;
        // Set by the reader when a read ends aborted and never cleared, so every later
        // abortRequested answers true even when the outer progress never asks to stop.
        bool readAborted = false;
        void progress(Stage stage, int track, int percent) override {
            if (outer != nullptr) {
                outer->progress(stage, track, percent);
            }
        }
        bool abortRequested() override {
            return readAborted || (outer != nullptr && outer->abortRequested());
        }
    } watched;
    watched.outer = progress;
    // The reader overwrites ReadOffset on every trial, so the user's value is kept here and
    // restored after the search.
    const int keptOffset = shell.settings.ReadOffset;
    const std::string keptOutput = shell.ripOutputPath;
    // Each read goes through the rip block processing without writing a file; the audio
    // is taken as it passes, corrected by the offset under test.
    const OffsetSearchReader read = [&shell, &watched](std::int32_t first, std::int32_t last,
                                                       int offset, std::vector<std::uint8_t>& out) {
        // Cleared first, so each call returns only the audio of this range.
        out.clear();
        RecordRequest request;
        request.startSector = first;
        request.endSector = last;
        request.options = 0;
        // The tap appends 2352 bytes per sector, one raw audio sector; a 10-sector read adds 23520
        // bytes.
        request.audioTap = [&out](std::int32_t, const std::uint8_t* data, int sectors) {
            out.insert(out.end(), data, data + static_cast<std::size_t>(sectors) * 2352);
        };
        // The trial offset goes into the settings before StartRecord, because the record path
        // takes its correction from there.
        shell.settings.ReadOffset = offset;
        const int result = shell.readMethod->StartRecord(request);
        watched.readAborted = watched.readAborted || result == record_result::kAbortedTrack ||
                              result == record_result::kAbortedAll;
        // Only kDone counts as a good read; any other result, aborted or not, is reported to the
        // search as a failed read.
        return result == record_result::kDone;
    };
    const OffsetSearchResult result = FindReadOffset(toc, lookup, read, &watched, pump);
    shell.settings.ReadOffset = keptOffset;
    shell.ripOutputPath = keptOutput;
    return result;
}

std::string OffsetSearchMessage(const TextTable& texts, const OffsetSearchResult& result) {
    std::string text;
    switch (result.outcome) {
        case OffsetSearchOutcome::Found:
            text = texts.format("OffsetFoundMsg", result.offset, result.tracksMatched,
                                result.tracksConfirmed, result.confidence);
            break;
        case OffsetSearchOutcome::NotInDatabase:
            text = std::string(texts.text("OffsetNotInDbMsg"));
            break;
        case OffsetSearchOutcome::DatabaseUnavailable:
            text = std::string(texts.text("OffsetNoDbMsg"));
            // When the look-up gave a cause, it is spliced in at the "%s" of OffsetNoDbCause. With
            // the pattern "(cause: %s)" the parts "(cause: " and ")" are converted, and the cause
            // goes between them unconverted. Without "%s", the cause follows the converted pattern
            // after a space.
            if (!result.databaseProblem.empty()) {
                // The cause is UTF-8 already; only the language's words are converted.
                const std::string pattern(texts.text("OffsetNoDbCause"));
                const std::size_t at = pattern.find("%s");
                if (at == std::string::npos) {
                    return textToUtf8(text + " " + pattern, texts.characterSet()) + " " +
                           result.databaseProblem;
                }
                return textToUtf8(text + " " + pattern.substr(0, at), texts.characterSet()) +
                       result.databaseProblem +
                       textToUtf8(pattern.substr(at + 2), texts.characterSet());
            }
            break;
        case OffsetSearchOutcome::TooFewTracks:
            text = std::string(texts.text("OffsetFewTracksMsg"));
            break;
        case OffsetSearchOutcome::NoMatch:
            text = std::string(texts.text("OffsetNoMatchMsg"));
            break;
        case OffsetSearchOutcome::TooFewMatches:
            text = texts.format("OffsetFewMatchesMsg", result.offset, result.tracksMatched);
            break;
        case OffsetSearchOutcome::ReadFailed:
            text = std::string(texts.text("OffsetReadFailedMsg"));
            break;
        case OffsetSearchOutcome::Aborted:
            text = std::string(texts.text("OffsetAbortedMsg"));
            break;
    }
    // Every other outcome's text is converted once here.
    return textToUtf8(text, texts.characterSet());
}

}  // namespace ps
