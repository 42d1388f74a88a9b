/*
 * Runs a whole audio-CD grab or test. runJob checks the list and the disc, prepares the track or
 * image layout, then reads each selected audio row in list order through copyTrack, which builds
 * the read request, chains audio taps for database sums, the image writer and encoder-queue
 * polling, and turns the read method's result into a CopyResult. finishTrack then tags, normalizes
 * and stores the single temporary wave that every read writes, or hands it to the encoder at once,
 * to a queue of parallel runs, or to a second phase after all reads. The flags jobAborted_,
 * trackAborted_ and jobStopped_ carry Skip, Abort all and storage failures between these steps.
 * After the loop the queue is drained, the image finished, the stored waves encoded, a cue sheet
 * written, the disc looked up in AccurateRip and CTDB and the log written, before endJob restores
 * the machine and runs the end actions.
 */
#include "grab/grab_job.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "audio/track_tag.h"
#include "audio/wave_file.h"
#include "cdaccess/extraction.h"
#include "cdaccess/extraction_progress.h"
#include "cdaccess/read_method.h"
#include "cdaccess/read_offset.h"
#include "grab/copy_status.h"
#include "grab/grab_shutdown.h"
#include "grab/grab_verification.h"
#include "grab/output_store.h"
#include "grab/status_report.h"
#include "platform/clock.h"
#include "platform/instance_channel.h"
#include "platform/screensaver.h"
#include "tracks/track_status_text.h"
#include "verify/ctdb.h"
#include "verify/database_lookup.h"
#include "verify/hashes.h"
#include "verify/track_sums.h"

namespace ps {

namespace {

// Audio CDs play 75 sectors a second; the lengths and time estimates here divide or multiply
// sector counts by it.
constexpr std::int32_t kSectorsPerSecond = 75;
// Spin-up reads begin this many sectors past the start of the range they warm up, in spinUp and in
// recordWithHelper alike.
constexpr std::int32_t kSpinUpSkip = 10;
// Length of each spinUp read: a request runs from its start to at most 25 sectors on, clamped to
// the range's last sector.
constexpr std::int32_t kSpinUpSectors = 25;
// The helper's spin-up reads take 2 sectors (start to start + 1) and then move on by 3, so one
// sector in three is skipped; for a range at 1000 they start at 1010, 1013, 1016 and so on.
constexpr std::int32_t kHelperSpinUpSectors = 2;
constexpr std::int32_t kHelperSpinUpStep = 3;
// Sleeps in waitMs are cut into steps of at most this many milliseconds, so the event pump and the
// stop test run between them.
constexpr int kWaitStepMs = 50;

// Two decimals, as the copying window shows sizes in megabytes: 52,920,000 bytes / 1048576 gives
// "50.47".
std::string fixed(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// An encoder that never started, or that was done by the time the start call returned, leaves
// nothing to poll, so callers skip waitForEncoder for these two results.
bool nothingToWaitFor(int started) {
    return started == encoder_start::kNotStarted || started == encoder_start::kFinishedAlready;
}

}  // namespace

// Turns seconds into a duration text. Under an hour it is minutes and two-digit seconds (125 gives
// "2:05"); from an hour on it is three two-digit fields (3725 gives "01:02:05"). Negative inputs
// show as "0:00".
std::string CopyingTimeText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char buffer[48];
    if (seconds >= 3600) {
        std::snprintf(
            buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return buffer;
}

// Hooks are optional. Without them the job's own default hooks object is used, so every later
// p_.hooks call can dereference without a null test.
GrabJob::GrabJob(GrabJobParts parts) : p_(std::move(parts)) {
    if (p_.hooks == nullptr) {
        p_.hooks = &defaultHooks_;
    }
}

// Refuses a second job while one runs, since an event pumped during a job can reach run again. The
// flag is cleared whatever outcome runJob returns.
GrabOutcome GrabJob::run(GrabMode mode) {
    if (running_) {
        return GrabOutcome::NotStarted;
    }
    running_ = true;
    const GrabOutcome outcome = runJob(mode);
    running_ = false;
    return outcome;
}

// Starts a follow-up grab when asked, but only when no job runs and the disc differs from the one
// the last started job read. lastJobDisc_ is set once a job passes its checks. Returns whether a
// job actually began.
bool GrabJob::onContinuousRippingSignal() {
    if (running_ || p_.discCheck.currentDiscNumber() == lastJobDisc_) {
        return false;
    }
    return run(GrabMode::Grab) != GrabOutcome::NotStarted;
}

// Explains a failed disc check. Same, and any state other than NotReady and Other, shows nothing,
// so callers may pass whatever checkDisc returned.
void GrabJob::showDiscStateMessage(DiscState state) {
    if (state == DiscState::NotReady) {
        p_.ui.showMessage(std::string(p_.texts.text("NotReady1Rip")),
                          std::string(p_.texts.text("NotReady2Rip")), MessageIcon::Error);
    } else if (state == DiscState::Other) {
        p_.ui.showMessage(std::string(p_.texts.text("NotSameCDRip")),
                          std::string(p_.texts.text("InsertRip")), MessageIcon::Error);
    }
}

// The checks a job must pass before anything is read, in this order: the track list has been read,
// at least one listed row is a selected audio track, and the disc in the drive is the listed one.
// The first failure shows its message and returns false.
bool GrabJob::startChecks() {
    if (!p_.disc.listReady) {
        p_.ui.showMessage(std::string(p_.texts.text("RefreshRip")),
                          std::string(p_.texts.text("EmptyListRip")), MessageIcon::Information);
        return false;
    }
    // rows holds track numbers, used here as indexes into tracks; a data track counts as
    // unselected.
    const bool anySelected =
        std::any_of(p_.disc.rows.begin(), p_.disc.rows.end(), [this](int number) {
            const TrackRecord& track = p_.disc.tracks[static_cast<std::size_t>(number)];
            return track.selected && !track.dataTrack;
        });
    if (!anySelected) {
        p_.ui.showMessage(std::string(p_.texts.text("SelectRip")),
                          std::string(p_.texts.text("NoSelRip")), MessageIcon::Information);
        return false;
    }
    const DiscState state = p_.discCheck.checkDisc();
    if (state != DiscState::Same) {
        showDiscStateMessage(state);
        return false;
    }
    return true;
}

// Repeats only the disc check between tracks; unlike startChecks it does not look at the selection
// again.
bool GrabJob::checkDiscBeforeTrack() {
    const DiscState state = p_.discCheck.checkDisc();
    if (state == DiscState::Same) {
        return true;
    }
    showDiscStateMessage(state);
    return false;
}

// Runs a job to its outcome. Every path after the early NotStarted return ends through endJob,
// except a StopJob result, which does its own teardown inside the loop and returns directly. A
// start refused by the disk-space confirmation or by startChecks returns before prepareLayout or
// the resets below touch any job state.
GrabOutcome GrabJob::runJob(GrabMode mode) {
    p_.hooks->stopDiscPlayback();
    if (!p_.hooks->confirmDiskSpace() || !startChecks() || !prepareLayout(mode)) {
        return GrabOutcome::NotStarted;
    }

    // Remembered before the reads, so a continuous-ripping signal during or after this job does
    // not start a second job on the same disc.
    lastJobDisc_ = p_.disc.cdPlayerNumber;
    jobAborted_ = false;
    jobStopped_ = false;
    screensaverHeld_ = false;
    // The inhibit result is kept so that restoreScreensaver releases only a hold that was granted.
    if (p_.settings.DontStartScreensaver && p_.screensaver != nullptr) {
        screensaverHeld_ = p_.screensaver->inhibit("Platterscoop", "Grabbing an audio CD");
    }
    muted_ = false;
    // Only analog reads mute the speakers; muted_ records that this job must unmute them at its
    // end.
    if (p_.settings.MuteSpeakers && p_.readMethod.currentAccessMode == access_mode::kAnalog) {
        // Speakers the user had muted stay muted after the job.
        muted_ = !p_.hooks->setSpeakersMuted(true);
    }
    // Per-job results start empty: the stored waves for the second phase, the rows the loop
    // reached (for the log), the table of contents used for sums and lookups, and the cached
    // database answer for the fast path.
    grabbed_.clear();
    tracksReached_.clear();
    toc_ = DiscTocOf(p_.disc);
    fastPathDisc_.reset();
    p_.disc.accurateRipId.clear();
    p_.disc.ripLogPath.clear();
    // The main window stays disabled until endJob or the StopJob path enables it again.
    p_.ui.setMainWindowEnabled(false);
    if (p_.encoder != nullptr) {
        p_.encoder->jobStarting();
    }

    // Queue state for parallel encoding is reset. queueLimit_ stays 1 unless all of these hold: a
    // track grab (not an image), an encoder in use but not encoding while reading, and encoding
    // per track rather than after all reads. A parallelRuns below 1 still gives a limit of 1.
    queue_.clear();
    slotWaiter_.reset();
    nextStored_.reset();
    queueLine_.clear();
    timeLeftLine_.clear();
    queueLimit_ = 1;
    if (mode == GrabMode::Grab && !imageMode_ && p_.settings.UseL3enc && p_.encoder != nullptr &&
        !p_.encoder->directEncodingActive() && !p_.settings.RipAllTracksBeforeEncoding) {
        queueLimit_ = static_cast<std::size_t>(std::max(1, p_.encoder->parallelRuns()));
    }

    // Stays Completed unless a break below chooses another outcome; an abort is turned into
    // Aborted after the loop.
    GrabOutcome outcome = GrabOutcome::Completed;
    bool firstTrack = true;
    // The hidden track before the first track is read first, so hiddenTrackPath_ is set before
    // layoutSpan and the cue sheet need it.
    if (mode == GrabMode::Grab && !imageMode_ && p_.settings.KeepHiddenTrack) {
        ripHiddenTrack();
    }
    // Rows are read in list order. Row indexes, not track numbers, key currentRow_, nextRead_ and
    // the queue.
    for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
        const TrackRecord& track = p_.disc.trackAtRow(row);
        if (!track.selected || track.dataTrack) {
            continue;
        }
        // The start checks looked at the disc just now; later tracks look again, so
        // that a disc swapped during the job is never stored under the listed names.
        if (!firstTrack && !checkDiscBeforeTrack()) {
            outcome = GrabOutcome::DiscChanged;
            break;
        }
        firstTrack = false;

        // Before each read, runs that already ended are taken without waiting (keep equals the
        // queue size). A wave that cannot be stored there sets jobStopped_ and ends the loop.
        if (queueing()) {
            nextRead_ = row;
            takeEndedRuns(queue_.size());
            if (jobStopped_) {
                outcome = GrabOutcome::Stopped;
                break;
            }
        }
        // Each track starts with playback stopped and Skip and Abort all requests cleared, so a
        // Skip pressed for the previous track does not end this one.
        currentRow_ = row;
        p_.readMethod.StopAudio();
        p_.ui.clearAbortRequests();
        trackAborted_ = false;
        // rowsDone_ counts rows up to and including this one, for the time estimates.
        rowsDone_ = row + 1;
        tracksReached_.insert(p_.disc.rows[row]);
        p_.hooks->updateEstimates(rowsDone_, estimate_phase::kCopying);

        // A Retry result gets one countdown and one more read. A second Retry shows another
        // countdown and the track then ends as a failed one in the else branch below. Aborting the
        // first countdown turns the result into Refused.
        CopyResult result = copyTrack(row, mode);
        if (result == CopyResult::Retry) {
            if (retryCountdown("RetryRip")) {
                result = copyTrack(row, mode);
                if (result == CopyResult::Retry) {
                    retryCountdown("ErrorAgainRip");
                }
            } else {
                result = CopyResult::Refused;
            }
        }
        if (p_.ui.abortAllRequested()) {
            jobAborted_ = true;
        }
        // A Skip or Abort all seen after the read marks the track aborted, and finishTrack then
        // stores nothing for it.
        if (p_.ui.skipRequested() || jobAborted_) {
            trackAborted_ = true;
        }

        if (result == CopyResult::Done) {
            TrackRecord& done = p_.disc.trackAtRow(row);
            // The peak is the largest absolute sample as a percent of full scale. Low -20000 and
            // high 16000 give 20000 * 100 / 32767 = 61; a sample of -32768 gives 100, the cap.
            const int low = std::abs(static_cast<int>(p_.readMethod.GetLowNorm()));
            const int high = std::abs(static_cast<int>(p_.readMethod.GetHighNorm()));
            done.results.oldPeak = std::min(100, std::max(low, high) * 100 / 32767);
            refreshRow(row);
        }
        if (result == CopyResult::StopJob) {
            // The read could not go on: the job ends at once, without its end actions.
            finishQueue();
            // Queued runs are taken before the temporary wave and any unfinished image are
            // removed, as taking them may still store their waves.
            removeTemporaryWave();
            dropImage();
            // The shutdown countdown runs even though the job stopped early, unless the user
            // aborted; the status report is written before it.
            if (!jobAborted_ && p_.settings.ShutDownComputer) {
                WriteStatusReport(p_.disc, p_.programDirectory);
                RunShutdownCountdown(
                    {p_.settings, p_.texts, p_.clock, p_.pump, p_.ui, *p_.hooks, p_.power});
            }
            restoreScreensaver();
            if (muted_) {
                p_.hooks->setSpeakersMuted(false);
                muted_ = false;
            }
            rowsDone_ = 0;
            p_.hooks->updateEstimates(rowsDone_, estimate_phase::kIdle);
            p_.ui.setMainWindowEnabled(true);
            // This return skips verifyAndLog and endJob, so no log is written and the encoder's
            // jobEnded is not called.
            return jobAborted_ ? GrabOutcome::Aborted : GrabOutcome::Stopped;
        }
        // An image track's audio already went into the image through the audio tap, and no
        // temporary wave was written, so only the row is refreshed.
        if (result == CopyResult::Done && imageMode_) {
            refreshRow(row);
        } else if (result == CopyResult::Done) {
            finishTrack(row, mode);
        } else {
            // A skipped or refused track leaves nothing behind, and its row says why.
            removeTemporaryWave();
            refreshRow(row);
        }
        // Abort all ends the loop with the outcome still Completed; it becomes Aborted after
        // finishQueue and finishImage.
        if (jobAborted_) {
            break;
        }
        if (jobStopped_) {
            outcome = GrabOutcome::Stopped;
            break;
        }
        // An image without one of its tracks is not the disc.
        if (imageMode_ && p_.disc.trackAtRow(row).results.copyStatus != copy_status::kCopied) {
            outcome = GrabOutcome::Stopped;
            break;
        }
    }
    // Queued runs are all taken before the image is finished and before the second phase, which
    // reuses queue_ and queueLimit_.
    finishQueue();
    if (imageMode_) {
        // The image is kept only for a loop that ran to its end without abort; finishImage also
        // needs every audio row to say copied.
        finishImage(outcome == GrabOutcome::Completed && !jobAborted_);
    }

    if (outcome == GrabOutcome::Completed && jobAborted_) {
        outcome = GrabOutcome::Aborted;
    }
    // The second phase can itself be aborted while it waits on the encoder.
    if (outcome == GrabOutcome::Completed && mode == GrabMode::Grab) {
        secondPhase();
        if (jobAborted_) {
            outcome = GrabOutcome::Aborted;
        }
    }
    // A cue sheet for the track files is written only when the files do not follow the
    // appended-gap layout, or when a hidden track file exists to list.
    if (outcome == GrabOutcome::Completed && mode == GrabMode::Grab && !imageMode_ &&
        (gapLayout_ != GapLayout::Appended || !hiddenTrackPath_.empty())) {
        writeTrackCueSheet();
    }
    // Lookups and the log run for every outcome that got this far, stops and aborts included;
    // completed tells the encoder's gain summary whether the job ran through.
    verifyAndLog(mode, outcome == GrabOutcome::Completed);
    endJob(outcome);
    return outcome;
}

// Two spaces separate the caption word from the track name when no artist is known, as in "Copying
// Intro" against "Copying Band - Intro".
std::string GrabJob::copyingCaption(std::string_view key, const std::string& trackName) const {
    std::string caption(p_.texts.text(key));
    if (p_.disc.artist.empty()) {
        return caption + "  " + trackName;
    }
    return caption + " " + p_.disc.artist + " - " + trackName;
}

// Gathers the copying window's texts for one read. The read time treats CDSpeed as a percent of
// real time, and analog reads as real time (100): a 300-second track at CDSpeed 800 gives 300 *
// 100 / 800 = 37 seconds. When span has totals, the window counts the whole image instead of the
// track.
CopyingTrackInfo GrabJob::trackInfo(const CopyRange& range, std::size_t row, GrabMode mode,
                                    const ProgressSpan& span) {
    const Settings& s = p_.settings;
    const TrackRecord& track = p_.disc.trackAtRow(row);
    const bool analog = p_.readMethod.currentAccessMode == access_mode::kAnalog;
    const bool direct = p_.encoder != nullptr && p_.encoder->directEncodingActive();
    const std::string_view word =
        mode == GrabMode::Test ? "TestingRip" : (analog ? "SamplingRip" : "CopyingRip");

    CopyingTrackInfo info;
    info.caption = copyingCaption(word, track.name);
    if (imageMode_) {
        // The image is read track by track: say where in the disc the read is.
        int position = 0;
        // position counts the audio tracks numbered up to this one, and count counts all audio
        // tracks: reading track 3 of audio tracks 1 to 12 gives 3 and 12.
        int count = 0;
        for (const CueTrack& t : cueDisc_.tracks) {
            if (!t.data) {
                ++count;
                position += t.number <= p_.disc.rows[row] ? 1 : 0;
            }
        }
        info.caption += " " + p_.texts.format("ImageTrackRip", position, count);
    }
    const std::int32_t sectors = range.sectors();
    const std::int64_t seconds = sectors / kSectorsPerSecond;
    info.trackLength = CopyingTimeText(seconds);
    const std::int32_t shown = span.sectorsTotal > 0 ? span.sectorsTotal : sectors;
    info.totalSectors = std::to_string(shown);
    // Size at 2352 bytes a sector, in mebibytes: 22,500 sectors give 52,920,000 bytes, shown as
    // "50.47".
    info.totalSize = fixed(static_cast<double>(shown) * 2352.0 / 1048576.0) + " " +
                     std::string(p_.texts.text("MbytesRip"));
    // Percent of the progress bar already done, computed in 64 bits before dividing: barBefore 500
    // of barTotal 2000 gives 25.
    info.percent = span.barTotal > 0
                       ? static_cast<int>(std::int64_t{span.barBefore} * 100 / span.barTotal)
                       : 0;
    const int cdSpeed = analog ? 100 : std::max<int>(s.CDSpeed, 1);
    std::int64_t readSeconds = seconds * 100 / cdSpeed;

    // The normalization line says what happens after the read: nothing in a test, nothing separate
    // when encoding while reading, or else the normalizer's own text or the limit settings.
    if (mode == GrabMode::Test) {
        info.normalizationLine = p_.texts.text("Norm4Rip");
    } else if (direct) {
        info.normalizationLine = p_.texts.text("Norm5Rip");
    } else if (s.UseNormalizing) {
        if (s.AdvancedNormalizing && p_.normalizer != nullptr) {
            info.normalizationLine = p_.normalizer->description();
        } else if (s.NormalizeLimit) {
            info.normalizationLine =
                p_.texts.format("Norm1Rip", s.NormalizeTo, s.NormalizeLow, s.NormalizeHigh);
        } else {
            info.normalizationLine = p_.texts.format("Norm2Rip", s.NormalizeTo);
        }
        // Normalization time divides the track's seconds by ComputerSpeed percent: 300 seconds at
        // ComputerSpeed 400 gives 300 / 4 = 75 seconds. A value of 0 or less shows no estimate.
        if (s.ComputerSpeed > 0) {
            info.expectedNormalizationTime = CopyingTimeText(
                static_cast<std::int64_t>(static_cast<double>(seconds) / (s.ComputerSpeed * 0.01)));
        }
    } else {
        info.normalizationLine = p_.texts.text("Norm3Rip");
    }

    if (s.UseL3enc && p_.encoder != nullptr) {
        info.encoderLine = p_.encoder->description();
        // Encoding time counts only the audio after the discarded offset sectors, times the chosen
        // codec factor: 22,500 sectors less 0 is 300 seconds, and a factor of 0.5 gives 150
        // seconds.
        const double audioSeconds =
            static_cast<double>(std::max(sectors - s.DiscardOffset, 0)) / kSectorsPerSecond;
        auto encodeSeconds =
            static_cast<std::int64_t>(audioSeconds * (s.L3encHQBit ? s.CodecHq : s.CodecLq));
        // Reading and encoding run together when encoding while reading, so the slower of the two
        // gives both times.
        if (direct) {
            readSeconds = encodeSeconds = std::max(readSeconds, encodeSeconds);
        }
        // Unlike CopyingTimeText, this pads the minutes to two digits below an hour: 150 seconds
        // shows as "02:30".
        char text[48];
        if (encodeSeconds >= 3600) {
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                          static_cast<long long>(encodeSeconds / 3600),
                          static_cast<long long>(encodeSeconds / 60 % 60),
                          static_cast<long long>(encodeSeconds % 60));
        } else {
            std::snprintf(text, sizeof text, "%02lld:%02lld",
                          static_cast<long long>(encodeSeconds / 60),
                          static_cast<long long>(encodeSeconds % 60));
        }
        info.expectedEncodingTime = text;
    }
    info.expectedReadTime = CopyingTimeText(readSeconds);
    return info;
}

// Skip (this track) and Abort all both stop waits and reads; callers tell them apart through
// abortAllRequested.
bool GrabJob::abortRequested() {
    return p_.ui.skipRequested() || p_.ui.abortAllRequested();
}

// Waits while pumping events, in steps of at most kWaitStepMs. Returns true when the time ran out
// and false as soon as stop returns true. stop is tested before the deadline, so a pending request
// ends even a zero wait with false.
bool GrabJob::waitMs(std::int64_t milliseconds, const std::function<bool()>& stop) {
    const std::int64_t deadline = p_.clock.nowMs() + milliseconds;
    for (;;) {
        if (p_.pump) {
            p_.pump();
        }
        if (stop && stop()) {
            return false;
        }
        const std::int64_t left = deadline - p_.clock.nowMs();
        if (left <= 0) {
            return true;
        }
        p_.clock.sleepMs(static_cast<int>(std::min<std::int64_t>(left, kWaitStepMs)));
    }
}

// Counts down kRetrySeconds with one dot per second left; the last step shows one dot and does not
// wait. From 3 it shows three dots, then two, one, and one more without a wait. Returns false at
// once if Skip or Abort all comes during a wait.
bool GrabJob::retryCountdown(std::string_view key) {
    const std::string text(p_.texts.text(key));
    for (int left = kRetrySeconds; left >= 0; --left) {
        p_.ui.setCopyingCaption(text +
                                std::string(static_cast<std::size_t>(std::max(left, 1)), '.'));
        if (left > 0 && !waitMs(1000, [this] { return abortRequested(); })) {
            return false;
        }
    }
    return true;
}

// Keeps the drive reading inside the range for kSpinUpMs, so it is at speed when the real read
// starts. For a range of 1000 to 1050 it reads 1010 to 1035; then 1035 + 25 passes 1050, so the
// next read starts again at 1010. Returns false if Skip or Abort all came.
bool GrabJob::spinUp(const CopyRange& range) {
    const std::string text(p_.texts.text("SpinUpRip"));
    const std::int64_t start = p_.clock.nowMs();
    p_.ui.showSpinUp(text, CopyingTimeText(0));
    std::int32_t next = range.first + kSpinUpSkip;
    while (p_.clock.nowMs() - start < kSpinUpMs) {
        if (abortRequested()) {
            return false;
        }
        // The spin-up reads stay inside the range: past its end they start over. Their end
        // lies 25 sectors after their start, which is how the read methods know them.
        if (next + kSpinUpSectors > range.last) {
            next = range.first + kSpinUpSkip;
        }
        RecordRequest read;
        read.startSector = std::min(next, range.last);
        read.endSector = std::min(read.startSector + kSpinUpSectors, range.last);
        read.options = 0;
        read.checksumOff = 1;
        p_.readMethod.StartRecord(read);
        next += kSpinUpSectors;
        if (p_.pump) {
            p_.pump();
        }
        p_.ui.showSpinUp(text, CopyingTimeText((p_.clock.nowMs() - start) / 1000));
    }
    return !abortRequested();
}

// The MSCDEX path. It spins up with short reads, starts the record, then drives it with
// ContinueRecord rounds until it finishes, loses synch, fails or is aborted. Its figures go to
// helperFigures_, which copyTrack copies into the track's results.
int GrabJob::recordWithHelper(const RecordRequest& request) {
    if (p_.settings.SpinUpDisc) {
        const std::int64_t start = p_.clock.nowMs();
        std::int32_t next = request.startSector + kSpinUpSkip;
        while (p_.clock.nowMs() - start < kSpinUpMs && !abortRequested()) {
            RecordRequest read;
            read.startSector = next;
            read.endSector = next + kHelperSpinUpSectors - 1;
            read.checksumOff = 1;
            p_.readMethod.StartRecord(read);
            p_.readMethod.ContinueRecord();
            next += kHelperSpinUpStep;
            if (p_.pump) {
                p_.pump();
            }
        }
    }
    // A record that would not start is reported as a range that does not lie in one track.
    if (p_.readMethod.StartRecord(request) == record_result::kNotStarted) {
        return record_result::kRangeNotInOneTrack;
    }
    // Figures are reset only once the record has started, so a refused start leaves the previous
    // track's figures in place.
    helperFigures_ = ExtractionFigures{};
    const std::int64_t started = p_.clock.nowMs();
    // Each round is reported to the "Copying" window as a block of the extraction is.
    std::optional<ExtractionProgressReport> report;
    ProgressInput input;
    input.start = request.startSector;
    input.end = request.endSector;
    input.delivered = request.startSector;
    input.span = request.progressSpan;
    input.skip = std::max<int>(0, request.skipSectors);
    // The overlap is at least 1 and the skipped sectors at least 0, whatever the settings hold.
    input.overlap = std::max<int>(1, p_.settings.SynchronizationOverlap);
    input.cdSpeed = p_.settings.CDSpeed;
    if (p_.copying != nullptr) {
        report.emplace(p_.clock, p_.texts, *p_.copying);
        report->reset();
        report->report(ProgressValue::start(), input);
    }
    for (;;) {
        if (p_.pump) {
            p_.pump();
        }
        // Encoder runs that ended are taken between rounds, as the digital path does through its
        // audio tap.
        takeRunsEndedDuringRead();
        if (abortRequested()) {
            p_.readMethod.QuitRecord();
            return p_.ui.abortAllRequested() ? record_result::kAbortedAll
                                             : record_result::kAbortedTrack;
        }
        // Statuses from kSynchLost on end the record; lower ones are rounds still going, one of
        // which counts a lost synch.
        p_.readMethod.FlushBuffer();
        const std::int32_t status = p_.readMethod.ContinueRecord();
        const bool ended = status >= record_result::kSynchLost;
        if (status == record_result::kHelperSynchLostNow) {
            ++helperFigures_.lostSynchs;
        }
        if (report && !ended) {
            // Round peaks feed the window: trackPeak and trackLow keep the extremes across rounds,
            // and blockPeak is the larger magnitude of this round's two.
            const int high = p_.readMethod.GetTemporaryHigh();
            const int low = p_.readMethod.GetTemporaryLow();
            input.delivered = p_.readMethod.GetNextSec();
            input.lostSynchCount = helperFigures_.lostSynchs;
            input.trackPeak = std::max(input.trackPeak, high);
            input.trackLow = std::min(input.trackLow, low);
            input.blockPeak = std::max(high, -low);
            report->report(status == record_result::kHelperSynchLostNow
                               ? ProgressValue::lost()
                               : ProgressValue::matched(status * 4),
                           input);
        }
        if (status == record_result::kHelperFinished) {
            p_.readMethod.EndRecord();
            // 7500 sectors read in 10,000 ms give 7500 * 100000 / 75 / 10000 = 1000, ten times
            // real time. Elapsed is at least 1 ms, so the division never sees zero.
            const std::int64_t elapsed = std::max<std::int64_t>(1, p_.clock.nowMs() - started);
            // Percent of real time: 75 sectors a second.
            helperFigures_.speed =
                static_cast<int>(static_cast<double>(request.endSector - request.startSector + 1) *
                                 100000.0 / 75.0 / static_cast<double>(elapsed));
            return record_result::kDone;
        }
        // A lost synch is returned without QuitRecord, unlike the other ends below.
        if (status == record_result::kSynchLost) {
            return record_result::kSynchLost;
        }
        // Aborted, or the drive failed the recording (no disc, a read that failed or timed
        // out, a file that could not be written): the recording is over.
        if (ended) {
            p_.readMethod.QuitRecord();
            return status;
        }
    }
}

// Reads one track, or one track's part of an image, and records its results in the row. It decides
// the sector range, builds the request and its audio taps, runs the optional Test & Copy read and
// the fast-path reread, then maps the result: StopJob for failures no later track could survive,
// Retry for exhausted retries, Refused for lost synch, and Done for everything else, aborts
// included.
GrabJob::CopyResult GrabJob::copyTrack(std::size_t row, GrabMode mode) {
    const Settings& s = p_.settings;
    TrackRecord& track = p_.disc.trackAtRow(row);
    const int number = p_.disc.rows[row];
    const int accessMode = p_.readMethod.currentAccessMode;
    const bool direct = p_.encoder != nullptr && p_.encoder->directEncodingActive();

    TrackSpan span;
    span.start = track.start;
    span.end = track.end;
    span.lastTrackOfDisc = number == p_.disc.lastTrack;
    // The disc's last sector comes from the last track's entry, with the track number clamped into
    // the table; it is never taken below this track's end.
    span.discLastSector = p_.disc
                              .tracks[static_cast<std::size_t>(
                                  std::clamp(p_.disc.lastTrack, 0, DiscRecord::kMaxTrackNumber))]
                              .end;
    if (span.discLastSector < span.end) {
        span.discLastSector = span.end;
    }
    // On an enhanced disc the audio session ends before the lead-out, lead-in and pregap
    // of the data session: its last track ends there, as the databases count it.
    if (const std::int32_t audioEnd = toc_.tracks.empty() ? 0 : toc_.audioEnd();
        track.start < audioEnd) {
        span.end = std::min(span.end, audioEnd - 1);
        span.discLastSector = std::min(span.discLastSector, audioEnd - 1);
    }
    // With a non-appended gap layout or an image, the file's span comes from the cue layout
    // instead of the table of contents; appended layouts get nullopt and keep the table's span.
    if (const std::optional<TrackSpan> layout = layoutSpan(number)) {
        span.start = layout->start;
        span.end = layout->end;
    }
    // A shortened last track can never match the databases: it is read whole while
    // AccurateRip is on.
    const bool wholeLastTrack = s.AccurateRip && s.ShortenLastTrack && span.lastTrackOfDisc;
    // A copy of the settings is made only when the last track must be read whole; otherwise the
    // live settings go to TrackCopyRange.
    Settings rangeSettings;
    if (wholeLastTrack) {
        rangeSettings = s;
        rangeSettings.ShortenLastTrack = false;
    }
    // An image holds the disc as it is: no offsets, no shortening, no excerpt.
    const CopyRange range = imageMode_ ? CopyRange{span.start, span.end}
                                       : TrackCopyRange(wholeLastTrack ? rangeSettings : s, span);
    p_.hooks->prepareFades(range);

    RecordRequest request;
    request.startSector = range.first;
    request.endSector = range.last;
    // Silence trimming, the discarded offset and file writing come from the settings; a test
    // writes no file.
    request.leadingSilenceLimit = SilenceLimit(s.DeleteLeadingSilence, s.LeadingSilence);
    request.trailingSilenceLimit = SilenceLimit(s.DeleteTrailingSilence, s.TrailingSilence);
    request.options = mode == GrabMode::Grab ? RecordRequest::kWriteFile : 0;
    request.checksumOff = s.NoChecksum ? 1 : 0;
    request.skipSectors = static_cast<std::int16_t>(s.DiscardOffset);
    // Reads that cross into neighbouring tracks are allowed for images and for layouts that put a
    // pregap in a track's file.
    request.acrossTracks = imageMode_ || gapLayout_ != GapLayout::Appended;
    if (imageMode_) {
        // The audio goes into the image as it passes, untrimmed.
        request.options = 0;
        request.leadingSilenceLimit = SilenceLimit(false, 0);
        request.trailingSilenceLimit = SilenceLimit(false, 0);
        request.skipSectors = 0;
        // The window counts the image, not the track: its sectors, one bar across it.
        const std::int32_t before = range.first - imageFirst_;
        // For an image, both the sector counts and the bar run over the whole image: a track
        // starting 30,000 sectors into a 200,000-sector image starts the bar at 15 percent.
        request.progressSpan = {before, imageSectors_, before, imageSectors_};
    }

    // Old results and information text are cleared and the row redrawn before the read, so a
    // failed read never shows the previous job's status.
    track.results = TrackCopyResults{};
    track.information.clear();
    p_.ui.rowChanged(row);
    p_.ui.showCopying(trackInfo(range, row, mode, request.progressSpan));

    // Used by every early return that stops the job or the track: the main window comes back, the
    // copying window goes, and the row shows its current status.
    auto stopHere = [&] {
        p_.ui.setMainWindowEnabled(true);
        p_.ui.hideCopying();
        refreshRow(row);
    };

    // A spin-up stopped by Skip marks the track aborted and returns Done, so the loop moves to the
    // next track; Abort all returns StopJob, which tears the job down at once.
    if (s.SpinUpDisc && !spinUp(range)) {
        track.results = TrackCopyResults{};
        track.results.copyStatus = copy_status::kAborted;
        if (p_.ui.abortAllRequested()) {
            jobAborted_ = true;
        }
        trackAborted_ = true;
        stopHere();
        return jobAborted_ ? CopyResult::StopJob : CopyResult::Done;
    }
    p_.ui.setSpeedLabel(std::string(
        p_.texts.text(direct && mode == GrabMode::Grab ? "ReadNEncSpeedRip" : "ReadSeedRip")));

    // When encoding while reading, the encoder gets the track's name and length before the read,
    // because it takes the audio as it is read.
    const bool encodeWhileReading = direct && mode == GrabMode::Grab && !imageMode_;
    if (encodeWhileReading) {
        GrabEncodeRequest encode;
        encode.row = row;
        encode.sources = namingSources(track, number);
        encode.name = BuildFileName(s, encode.sources);
        encode.frames = track.frames();
        p_.encoder->prepareDirectTrack(encode);
    }
    // The sums are taken as the audio passes the rip block processing; digital reads only.
    const bool digital = accessMode == access_mode::kAspi;
    const std::size_t audioIndex = AudioIndexOf(p_.disc, number);
    // The fast path: a burst read first; a track the databases do not confirm is read again
    // below with the method of the settings and Test & Copy. An image takes each sector once
    // as it passes, so it is read with the method of the settings from the start.
    const bool fastPath = digital && audioIndex > 0 && s.AccurateRip &&
                          s.SecureRereadIfNotAccurate && mode == GrabMode::Grab &&
                          !encodeWhileReading && !imageMode_ && discKnownToDatabases();
    const bool testAndCopy =
        digital && s.TestAndCopy && mode == GrabMode::Grab && !encodeWhileReading;
    // The burst method is set only for the fast path's reads here and is restored right after
    // them, before rereadUnlessConfirmed, so the reread uses the settings' own method. No return
    // lies between the two assignments.
    const std::int16_t synchMethod = p_.settings.ASPISynchMethod;
    if (fastPath) {
        p_.settings.ASPISynchMethod = rip_method::kBufferedBurst;
    }
    std::optional<TrackSumsBuilder> sums;
    // An image's CRC is put together from its tracks' sums.
    if (digital && audioIndex > 0 && (verifying() || testAndCopy || imageMode_)) {
        sums.emplace(toc_, audioIndex);
        // The tap captures sums by reference, so the request is used only within this call;
        // rereadUnlessConfirmed replaces the taps on its own copies.
        request.audioTap = [&sums](std::int32_t sector, const std::uint8_t* data, int sectors) {
            sums->add(sector, data, sectors);
        };
    }
    if (imageMode_ && image_) {
        image_->restartAt(range.first);
        // Each wrapper keeps the tap it replaces and calls it, so the image writer, the sums and
        // the queue taking all see every block, in that order.
        request.audioTap = [this, tap = request.audioTap](std::int32_t sector,
                                                          const std::uint8_t* data, int sectors) {
            image_->add(sector, data, sectors);
            if (tap) {
                tap(sector, data, sectors);
            }
        };
    }
    // Runs that end while this track is read are taken as they end, so that their rows say
    // stored at once. A digital read hands its audio over on this thread, between writes
    // of the temporary wave, which the taking never touches.
    if (queueing() && digital && mode == GrabMode::Grab) {
        request.audioTap = [this, tap = request.audioTap](std::int32_t sector,
                                                          const std::uint8_t* data, int sectors) {
            if (tap) {
                tap(sector, data, sectors);
            }
            takeRunsEndedDuringRead();
        };
    }
    // Test & Copy: a read that writes nothing first, its CRC32 compared with the copy's.
    int testResult = record_result::kDone;
    std::optional<std::uint32_t> testCrc;
    if (testAndCopy) {
        // The test read is the same request with file writing off; its CRC32 runs over every block
        // the read hands over, at 2352 bytes a sector.
        RecordRequest test = request;
        test.options = 0;
        if (imageMode_) {
            // Each sector is read twice: the bar runs over both reads.
            const std::int32_t before = request.progressSpan.sectorsBefore;
            // With 1000 sectors before this track, a 500-sector track and a 3000-sector image, the
            // test covers bar 2000 to 2500 of 6000 and the copy 2500 to 3000 of 6000.
            test.progressSpan.barBefore = 2 * before;
            test.progressSpan.barTotal = 2 * imageSectors_;
            request.progressSpan.barBefore = 2 * before + range.sectors();
            request.progressSpan.barTotal = 2 * imageSectors_;
        }
        std::uint32_t crc = 0;
        test.audioTap = [&crc](std::int32_t, const std::uint8_t* data, int sectors) {
            crc = Crc32Update(crc, data, static_cast<std::size_t>(sectors) * 2352);
        };
        // The CRC is kept even when the test read failed; the copy read then does not run, and the
        // track ends with the test's result.
        testResult = p_.readMethod.StartRecord(test);
        testCrc = crc;
        // The window is filled again so the copy read starts from its own part of the bar.
        p_.ui.showCopying(trackInfo(range, row, mode, request.progressSpan));
    }
    int result = testResult;
    if (testResult == record_result::kDone) {
        result = p_.readMethod.StartRecord(request);
    }
    p_.settings.ASPISynchMethod = synchMethod;
    // The reread runs only after a burst read that finished with sums; it may return an abort or a
    // failure of the second read instead of Done.
    if (fastPath && result == record_result::kDone && sums) {
        result = rereadUnlessConfirmed(row, request, sums, testCrc);
    }
    if (encodeWhileReading) {
        p_.encoder->directTrackRead();
    }
    // With MSCDEX access, any result other than kNotStarted leads to recordWithHelper, whose own
    // record and result replace the first.
    if (accessMode == access_mode::kMscdex && result != record_result::kNotStarted) {
        result = recordWithHelper(request);
    }
    // A read that never started, or a failed sound card, stops the job; the status says which,
    // taking a failure of the direct encoder into account.
    if (result == record_result::kNotStarted || result == record_result::kSoundCardFailed) {
        track.results = TrackCopyResults{};
        track.results.copyStatus = CopyStatusForResult(
            accessMode, result, p_.encoder != nullptr && p_.encoder->directEncodingFailed());
        stopHere();
        return CopyResult::StopJob;
    }

    TrackCopyResults& r = track.results;
    // Checksums count as available only for non-analog reads with checksums on; the checksum state
    // is read either way.
    r.checksum = s.NoChecksum ? 0 : p_.readMethod.GetCheckSum();
    r.checksumState = p_.readMethod.TestChecksum();
    r.checksumAvailable = !s.NoChecksum && accessMode != access_mode::kAnalog;
    if (accessMode == access_mode::kMscdex) {
        r.speed = helperFigures_.speed;
        r.lostSynchs = helperFigures_.lostSynchs;
        // The helper reads with the same plan from the same table of contents.
        const OffsetReadPlan plan = PlanOffsetReadOnDisc(
            p_.readMethod.discTable(), request.startSector, request.endSector, s.ReadOffset);
        // Zero-filled samples are counted only when the offset plan is active.
        r.zeroFilledSamples = plan.active() ? plan.zeroFilledSamples : 0;
    } else if (accessMode == access_mode::kAnalog) {
        r.speedProblems = p_.readMethod.analogBackend().lastExtraction().speedProblems;
    } else if (p_.figures != nullptr) {
        const ExtractionFigures figures = p_.figures->lastCopy();
        r.speed = figures.speed;
        r.lostSynchs = figures.lostSynchs;
        r.speedProblems = figures.speedProblems;
        r.possibleSpeedProblems = figures.possibleSpeedProblems;
        r.bytesSwapped = figures.bytesSwapped;
        r.zeroFilledSamples = figures.zeroFilledSamples;
        r.c2Used = figures.c2Used;
        r.c2ErrorSectors = figures.c2ErrorSectors;
        r.c2Rereads = figures.c2Rereads;
        r.c2Unrecovered = figures.c2Unrecovered;
        r.leadOutFilledSectors = figures.leadOutFilledSectors;
    }
    r.copyStatus = CopyStatusForResult(accessMode, result, false);
    ClearResultsForStatus(r);
    if (sums && result == record_result::kDone) {
        TrackVerification& v = r.verification;
        StoreTrackSums(v, sums->result());
        if (testCrc) {
            v.tested = true;
            v.testCrc32 = *testCrc;
        }
        // The sums are of the audio as the disc holds it; say when the file is not that.
        std::string differs;
        // Reasons are joined with ", ", so offsets plus trimming give "frame offsets, silence
        // trimming".
        const auto add = [&differs](const char* why) {
            differs += (differs.empty() ? "" : ", ") + std::string(why);
        };
        if (range.first != span.start || range.last != span.end ||
            (s.DiscardOffset > 0 && !imageMode_)) {
            add("frame offsets");
        }
        if (!imageMode_ && (span.start != track.start || span.end != track.end)) {
            add(gapLayout_ == GapLayout::Prepended ? "pregap prepended" : "pregap left out");
        }
        if (s.PartialRips) {
            add("partial rip with fades");
        }
        if (mode == GrabMode::Grab && !imageMode_ &&
            (s.DeleteLeadingSilence || s.DeleteTrailingSilence)) {
            add("silence trimming");
        }
        if (mode == GrabMode::Grab && s.UseNormalizing && !direct && !imageMode_) {
            add("normalization");
        }
        v.storedDiffers = differs;
    }
    // Aborted results set the flags that the loop and finishTrack act on.
    if (result == record_result::kAbortedTrack) {
        trackAborted_ = true;
    } else if (result == record_result::kAbortedAll) {
        trackAborted_ = true;
        jobAborted_ = true;
    }
    if (result == record_result::kWriteFailed) {
        // A full disk or a failing write: what reached temp.wav is not the track.
        removeTemporaryWave();
        // On a full disk every later track would fail the same way: stop and say why.
        const FilesystemFreeSpace ownFreeSpace;
        const FreeSpace& space = p_.freeSpace != nullptr ? *p_.freeSpace : ownFreeSpace;
        const std::string directory = DestinationRoot(s);
        // The space needed is the wave: 2352 bytes a sector plus 44 header bytes, so 22,500
        // sectors need 52,920,044 bytes. When free space cannot be read, or is enough, the write
        // failure does not stop the job.
        const std::int64_t needed =
            static_cast<std::int64_t>(range.last - range.first + 1) * 2352 + 44;
        const std::optional<std::uint64_t> free = space.freeBytes(directory);
        if (mode == GrabMode::Grab && free && *free < static_cast<std::uint64_t>(needed)) {
            char message[1024];
            std::snprintf(message, sizeof message, kDiskFullMessage, directory.c_str(),
                          static_cast<double>(needed) / 1048576.0,
                          static_cast<double>(*free) / 1048576.0);
            p_.ui.showMessage(message, std::string(p_.texts.text("InsuffDiskTitle")),
                              MessageIcon::Error);
            stopHere();
            return CopyResult::StopJob;
        }
    }

    const bool measured =
        (accessMode == access_mode::kAspi || accessMode == access_mode::kMscdex) &&
        result == record_result::kDone;
    // A measured speed updates CDSpeed, the basis of the time estimates, unless the calculation is
    // locked. When encoding while reading, only a speed above the setting counts.
    if (measured && !s.LockTimeCalculation && r.speed > 0 && (!direct || r.speed > s.CDSpeed)) {
        p_.settings.CDSpeed = averagedCdSpeed(s.CDSpeed, r.speed);
    }

    // Any result not handled below, aborts included, returns Done and goes on to finishTrack or to
    // the row refresh.
    if (result == record_result::kSynchLost) {
        return CopyResult::Refused;
    }
    if (accessMode == access_mode::kAspi && result == record_result::kRetriesExhausted) {
        return CopyResult::Retry;
    }
    if (accessMode == access_mode::kAspi && result == record_result::kCommandIncomplete) {
        stopHere();
        return CopyResult::StopJob;
    }
    // Without a disc no later track can be read either.
    if (accessMode == access_mode::kMscdex && result == record_result::kHelperNoDisc) {
        stopHere();
        return CopyResult::StopJob;
    }
    return CopyResult::Done;
}

// Asked at most once per job: the answer is cached in fastPathDisc_, which runJob resets. The disc
// counts as known when AccurateRip finds it, or else when a CTDB server is set and finds it.
// Without the database service or a table of contents it is unknown, and no track takes the fast
// path.
bool GrabJob::discKnownToDatabases() {
    if (!fastPathDisc_) {
        const Settings& s = p_.settings;
        bool known = false;
        if (p_.databases != nullptr && !toc_.tracks.empty()) {
            known = p_.databases->accurateRip(s.AccurateRipServer, toc_).status ==
                        LookupStatus::Found ||
                    (!s.CTDBServer.empty() &&
                     p_.databases->ctdb(s.CTDBServer, toc_).status == LookupStatus::Found);
        }
        fastPathDisc_ = known;
    }
    return *fastPathDisc_;
}

// Returns Done and keeps the burst copy when the databases confirm its sums, or when the copy
// cannot be moved aside. Otherwise it reads the track again with Test & Copy, replacing the
// caller's sums and testCrc, and keeps the second copy; the first is removed after the track is
// stored.
int GrabJob::rereadUnlessConfirmed(std::size_t row, const RecordRequest& request,
                                   std::optional<TrackSumsBuilder>& sums,
                                   std::optional<std::uint32_t>& testCrc) {
    const Settings& s = p_.settings;
    const int number = p_.disc.rows[row];
    const std::size_t audioIndex = AudioIndexOf(p_.disc, number);
    // A track is confirmed only with complete sums and an Accurate verdict, from AccurateRip for
    // its slot or else from CTDB for its audio index.
    const auto confirmed = [&](const TrackSums& t) {
        if (!t.complete) {
            return false;
        }
        const AccurateRipLookup ar = p_.databases->accurateRip(s.AccurateRipServer, toc_);
        if (ar.status == LookupStatus::Found &&
            EvaluateAccurateRip(ar.chunks, AccurateRipSlot(toc_, audioIndex), t.v1, t.v2).result ==
                ArResult::Accurate) {
            return true;
        }
        if (s.CTDBServer.empty()) {
            return false;
        }
        const CtdbLookup ctdb = p_.databases->ctdb(s.CTDBServer, toc_);
        return ctdb.status == LookupStatus::Found &&
               EvaluateCtdbTrack(ctdb.entries, audioIndex, t.ctdbCrc).result ==
                   CtdbResult::Accurate;
    };
    if (confirmed(sums->result())) {
        return record_result::kDone;
    }
    // The burst copy steps aside under a name of its own until the track is stored.
    const std::string wave = temporaryWavePath();
    std::string aside;
    // A placeholder reserves a unique name beside the temporary wave, and then the wave replaces
    // it; if either step fails, the burst copy stays as the result.
    std::FILE* placeholder = p_.fileSystem.createUniqueFile(
        std::filesystem::path(wave).parent_path().string(), ".burst-", ".wav", 0600, aside);
    if (placeholder == nullptr) {
        return record_result::kDone;
    }
    std::fclose(placeholder);
    if (!p_.fileSystem.replaceFile(wave, aside)) {
        p_.fileSystem.removeFile(aside);
        return record_result::kDone;
    }

    // Fresh sums for the second read. The caller's optional now holds them, so what copyTrack
    // stores describes the copy that is kept.
    sums.emplace(toc_, audioIndex);
    RecordRequest copy = request;
    copy.audioTap = [&sums](std::int32_t sector, const std::uint8_t* data, int sectors) {
        sums->add(sector, data, sectors);
    };
    RecordRequest test = request;
    test.options = 0;
    std::uint32_t crc = 0;
    test.audioTap = [&crc](std::int32_t, const std::uint8_t* data, int sectors) {
        crc = Crc32Update(crc, data, static_cast<std::size_t>(sectors) * 2352);
    };
    // The test read writes nothing; the copy read runs only after the test finished and writes the
    // temporary wave anew.
    int result = p_.readMethod.StartRecord(test);
    if (result == record_result::kDone) {
        result = p_.readMethod.StartRecord(copy);
    }
    if (result != record_result::kDone) {
        // The track ends as the second read did, aborted or failed; the unproven burst
        // copy goes with it.
        p_.fileSystem.removeFile(aside);
        return result;
    }
    testCrc = crc;
    p_.disc.trackAtRow(row).results.verification.reread = true;
    // The second read, made with the settings' method, is at least as well proven as the
    // unconfirmed burst copy: it is kept.
    discardAfterStore_ = aside;
    return result;
}

// Name parts for a track; the CDDB id comes from the disc check, not from the list.
NamingSources GrabJob::namingSources(const TrackRecord& track, int trackNumber) {
    NamingSources sources;
    sources.artist = p_.disc.artist;
    sources.album = p_.disc.album;
    sources.trackNumber = trackNumber;
    sources.trackName = track.name;
    sources.cddbId = p_.discCheck.cddbId();
    return sources;
}

// What an encoder is given for a track's wave: its row, its names, its length and checksum.
GrabEncodeRequest GrabJob::trackRequest(std::size_t row, const std::string& name,
                                        const NamingSources& sources, const std::string& wavePath) {
    // The checksum is whatever the row's last read stored; it is 0 with checksums off.
    const TrackRecord& track = p_.disc.trackAtRow(row);
    GrabEncodeRequest request;
    request.row = row;
    request.name = name;
    request.sources = sources;
    request.wavePath = wavePath;
    request.frames = track.frames();
    request.checksum = track.results.checksum;
    return request;
}

// Takes a read track to its results: it tags and normalizes the temporary wave, then stores it,
// hands it to the encoder now, queues it, or keeps it for the second phase. A test stores nothing.
// On every return, early ones included, the guard below removes the burst copy the fast path set
// aside.
void GrabJob::finishTrack(std::size_t row, GrabMode mode) {
    // The copy the fast path did not keep goes once the kept one has had its turn.
    struct DiscardAfterStore {
        GrabJob& job;
        ~DiscardAfterStore() {
            if (!job.discardAfterStore_.empty()) {
                job.p_.fileSystem.removeFile(job.discardAfterStore_);
                job.discardAfterStore_.clear();
            }
        }
    } discard{*this};
    if (mode == GrabMode::Test) {
        return;
    }
    const Settings& s = p_.settings;
    TrackRecord& track = p_.disc.trackAtRow(row);
    const int number = p_.disc.rows[row];
    const bool aborted = trackAborted_ || jobAborted_;
    const bool direct = p_.encoder != nullptr && p_.encoder->directEncodingActive();
    // A temporary wave that could not be written is dropped, and no result is stored.
    if (track.results.copyStatus == copy_status::kTempNotWritable) {
        removeTemporaryWave();
        return;
    }

    const NamingSources sources = namingSources(track, number);
    const std::string name = BuildFileName(s, sources);
    const std::string wave = temporaryWavePath();

    // The tag goes onto the wave before normalizing, so it is already in place when the wave is
    // stored or encoded.
    if (s.AppendID3toWavFile && !direct && !aborted) {
        TrackTagFields fields;
        fields.title = track.name;
        fields.artist = p_.disc.artist;
        fields.album = p_.disc.album;
        fields.year = s.ID3Year;
        fields.comment = s.ID3Comment;
        fields.genre = static_cast<std::uint8_t>(s.ID3Genre);
        TrackTagOptions options = TrackTagNamingOptions(s);
        options.cdRip = true;
        options.directEncoding = false;
        AppendTrackTag(wave, fields, track.results.checksum, name, options);
    }
    if (s.UseNormalizing && !aborted && !direct && p_.normalizer != nullptr) {
        p_.normalizer->normalize(wave, track.results);
        // Skip or Abort all pressed while normalizing stops the normalizer with the wave
        // unchanged; the track then ends as skipped, not as a result.
        if (abortRequested()) {
            trackAborted_ = true;
            jobAborted_ = jobAborted_ || p_.ui.abortAllRequested();
            track.results = TrackCopyResults{};
            track.results.copyStatus = copy_status::kAborted;
            removeTemporaryWave();
            refreshRow(row);
            return;
        }
        refreshRow(row);
    }

    // Without an encoder to hand the wave to, the wave is kept as the result.
    const bool encoding = s.UseL3enc && p_.encoder != nullptr;
    // An encoded track goes one of four ways: queued for a parallel run; started and waited for
    // here; left for the second phase when all tracks are read first; or, when encoding while
    // reading, already done.
    if (encoding && !direct && !aborted && !s.RipAllTracksBeforeEncoding && queueing()) {
        queueTrack(row, sources, name);
    } else if (encoding && !direct && !aborted && !s.RipAllTracksBeforeEncoding) {
        const GrabEncodeRequest request = trackRequest(row, name, sources, wave);
        const int started = p_.encoder->startEncoding(request);
        // Encoding finished as it started: the wave goes only when the settings delete waves and
        // the output was stored.
        if (started == encoder_start::kFinishedAlready && s.DeleteWave &&
            p_.encoder->outputStored()) {
            removeTemporaryWave();
        } else if (nothingToWaitFor(started)) {
            // Nothing was encoded and stored: the wave is the track's only result.
            storeTemporaryWave(row, sources, name, false);
        } else if (!waitForEncoder()) {
            // A wait ended by the user aborts the job, and the wave is kept under the track's
            // name.
            jobAborted_ = true;
            keepWaveOfAbortedEncoder(row, sources, name);
        } else {
            keepUnstoredWave();  // temp.wav is still there when the completion could not store it
        }
    }
    // An aborted track or job drops its temporary wave. A wave whose encoder was aborted has
    // already moved under the track's name and is left alone.
    if ((aborted || jobAborted_) && track.results.copyStatus != copy_status::kEncoderAborted) {
        // A read that had finished when the abort came leaves nothing stored: the row
        // must not say "Copied OK".
        std::error_code error;
        if (!direct && track.results.copyStatus == copy_status::kCopied &&
            std::filesystem::exists(wave, error)) {
            track.results.copyStatus = copy_status::kAborted;
        }
        removeTemporaryWave();
    }
    // Waves are stored as the result when no encoder is used, or when encoding waits for all
    // tracks. listAsGrabbed puts them on grabbed_, which the second phase encodes and endJob can
    // play.
    const bool notEncodedNow = !direct && (!encoding || s.RipAllTracksBeforeEncoding);
    if (notEncodedNow && !aborted && !jobAborted_) {
        storeTemporaryWave(row, sources, name, true);
    }
    refreshRow(row);
}

// The read was complete when the user aborted its encoding: the wave is the track's only
// result, kept under the track's name, and the row says that the encoder was stopped and
// where the wave is.
void GrabJob::keepWaveOfAbortedEncoder(std::size_t row, const NamingSources& sources,
                                       const std::string& name) {
    // Only a track whose read completed keeps its wave. wavePath is cleared first, so the test
    // below looks at this store and not at an older path.
    TrackRecord& track = p_.disc.trackAtRow(row);
    if (track.results.copyStatus != copy_status::kCopied) {
        return;
    }
    std::error_code error;
    if (std::filesystem::exists(temporaryWavePath(), error)) {
        track.results.wavePath.clear();
        storeTemporaryWave(row, sources, name, false);
    }
    if (!track.results.wavePath.empty() && std::filesystem::exists(track.results.wavePath, error)) {
        track.results.copyStatus = copy_status::kEncoderAborted;
    }
}

void GrabJob::storeTemporaryWave(std::size_t row, const NamingSources& sources,
                                 const std::string& name, bool listAsGrabbed,
                                 const std::string& from) {
    TrackRecord& track = p_.disc.trackAtRow(row);
    // from names a queued wave that has already moved; empty means the temporary wave.
    const StoreResult stored = from.empty()
                                   ? StoreWave(p_.fileSystem, p_.settings, sources, name)
                                   : StoreWaveFrom(p_.fileSystem, p_.settings, sources, name, from);
    track.results.waveStoreCode = stored.code;
    track.results.wavePath = stored.path;
    // A wave that could not be stored is moved aside, and the job stops (keepUnstoredWave).
    if (stored.code == kNotStored) {
        keepUnstoredWave(from);
    } else if (listAsGrabbed) {
        grabbed_.push_back({row, track.name, stored.path});
    }
}

// The next track's rip would truncate the temporary wave, which still holds this track: it
// moves to a name no rip uses ("temp-XXXXXX-1.wav" ...) and the job stops, as the same failure
// would hit every following track.
void GrabJob::keepUnstoredWave(const std::string& from) {
    const std::string wave = from.empty() ? temporaryWavePath() : from;
    std::error_code error;
    if (!std::filesystem::exists(wave, error)) {
        return;  // nothing was written that could be lost
    }
    // The name loses its ".wav" and gets a number: "/out/temp.wav" is tried as "/out/temp-1.wav",
    // then "/out/temp-2.wav", and so on until a move does not find its target taken. Any other
    // move result ends the search, whether the move worked or not.
    const std::string stem = wave.substr(0, wave.size() - 4);
    for (int number = 1; number <= kHighestNameNumber; ++number) {
        if (p_.fileSystem.moveWithoutReplace(wave, stem + "-" + std::to_string(number) + ".wav") !=
            MoveResult::TargetExists) {
            break;
        }
    }
    // The job stops even when the move did not succeed.
    jobStopped_ = true;
    p_.ui.showMessage(std::string(p_.texts.text("NoDiskSpace")), kApplicationTitle,
                      MessageIcon::Error);
}

// Polls the encoder every kEncoderPollMs with the copying window disabled. Returns true only when
// the encoder reports done; Skip, Abort all or the wait window's own abort return false. The
// completion timer is stopped either way.
bool GrabJob::waitForEncoder() {
    p_.ui.showEncoderWait();
    p_.ui.setCopyingEnabled(false);
    bool done = false;
    for (;;) {
        if (p_.pump) {
            p_.pump();
        }
        if (p_.encoder->encoderDone()) {
            done = true;
            break;
        }
        if (abortRequested() || p_.ui.encoderWaitAborted()) {
            break;
        }
        p_.clock.sleepMs(kEncoderPollMs);
    }
    p_.encoder->stopCompletionTimer();
    p_.ui.hideEncoderWait();
    p_.ui.setCopyingEnabled(true);
    return done;
}

// Hands the track's wave to a parallel encoder run. It first waits until at most queueLimit_ - 1
// runs are unfinished: with a limit of 3 and three runs going, it waits for one to end. If that
// wait is aborted, the track is still queued but not started, so it is completed in track order.
void GrabJob::queueTrack(std::size_t row, const NamingSources& sources, const std::string& name) {
    // A free slot first: with the track read next that makes at most the limit plus one
    // waves on the disk.
    nextRead_ = row + 1;
    slotWaiter_ = row;
    const bool free = takeEndedRuns(queueLimit_ - 1);
    slotWaiter_.reset();
    if (!free) {
        jobAborted_ = true;
    }
    // The next read writes the temporary wave again: this one moves to a name of its own.
    const std::string wave = temporaryWavePath();
    std::string own;
    // The same placeholder-and-replace scheme as the fast path: a unique name from the temporary
    // file stem, then the wave moved onto it.
    std::FILE* placeholder =
        p_.fileSystem.createUniqueFile(std::filesystem::path(wave).parent_path().string(),
                                       TemporaryFileStem() + "-", ".wav", 0600, own);
    if (placeholder != nullptr) {
        std::fclose(placeholder);
        if (!p_.fileSystem.replaceFile(wave, own)) {
            p_.fileSystem.removeFile(own);
            own.clear();
        }
    }
    // Without a name of its own the wave cannot wait in the queue. With a free slot it is treated
    // as unstored, which stops the job; after an aborted wait it is kept under the track's name.
    if (own.empty()) {
        if (free) {
            keepUnstoredWave();
        } else {
            keepWaveOfAbortedEncoder(row, sources, name);
        }
        return;
    }
    // A track whose wave is the only result (Abort all came first, or its encoder did not
    // start) still waits for its turn: a name taken twice is numbered in track order.
    QueuedTrack queued{row, sources, name, own};
    // A started run gets the wave's own path. A run that fails to start is queued as not running
    // and is completed at the next take.
    queued.running = free && p_.encoder->startQueued(trackRequest(row, name, sources, own));
    queued.abortedBeforeStart = !free;
    queue_.push_back(std::move(queued));
    // Runs that ended while this one was queued are taken without waiting.
    if (free) {
        takeEndedRuns(queue_.size());
    }
}

// Completes queued runs from the front, in queue order, while the front run has ended or never
// ran; then waits, pumping events, until no more than keep entries are left. A later run that
// ended waits behind an earlier unfinished one. With keep 1 and a queue of A running and B done,
// it waits on A, then completes A and B. keep equal to the queue size never waits. Returns false
// when Abort all or the wait window's abort ended the wait.
bool GrabJob::takeEndedRuns(std::size_t keep) {
    bool waiting = false;
    bool aborted = false;
    while (!queue_.empty()) {
        if (!queue_.front().running || p_.encoder->queuedDone(queue_.front().row)) {
            const QueuedTrack done = std::move(queue_.front());
            queue_.pop_front();
            completeQueued(done, false);
            continue;
        }
        if (queue_.size() <= keep) {
            break;
        }
        if (!waiting) {
            waiting = true;
            // The caption names the track being waited on and is set once per call.
            p_.ui.setCopyingCaption(
                copyingCaption("EncodingRip", p_.disc.trackAtRow(queue_.front().row).name));
        }
        if (p_.pump) {
            p_.pump();
        }
        if (p_.ui.abortAllRequested() || p_.ui.encoderWaitAborted()) {
            aborted = true;
            break;
        }
        showQueue();
        // Polls ten times as often as waitForEncoder.
        p_.clock.sleepMs(kEncoderPollMs / 10);
    }
    showQueue();
    return !aborted;
}

// A cheap test for the read paths: takeEndedRuns is called only when the front run has ended or
// never ran, and its keep makes it never wait.
void GrabJob::takeRunsEndedDuringRead() {
    if (queue_.empty() ||
        (queue_.front().running && !p_.encoder->queuedEnded(queue_.front().row))) {
        return;
    }
    takeEndedRuns(queue_.size());
}

// Builds the encoder queue line and the time-left line, and sends each to the window only when its
// text changed.
void GrabJob::showQueue() {
    const Settings& s = p_.settings;
    std::string running;
    int count = 0;
    double encodeSectors = 0;
    // count and running list the runs still going, by track number; their lengths in sectors join
    // encodeSectors.
    for (const QueuedTrack& queued : queue_) {
        if (!queued.running || p_.encoder->queuedEnded(queued.row)) {
            continue;
        }
        running += (count++ == 0 ? "" : ", ") + std::to_string(p_.disc.rows[queued.row]);
        encodeSectors += static_cast<double>(p_.disc.trackAtRow(queued.row).frames());
    }
    std::string line;
    // In the stored-waves phase, the grabbed waves not yet queued also wait for encoding; while
    // reading, only the track waiting for a slot does.
    if (nextStored_) {
        for (std::size_t i = *nextStored_; i < grabbed_.size(); ++i) {
            encodeSectors += static_cast<double>(p_.disc.trackAtRow(grabbed_[i].row).frames());
        }
    } else if (slotWaiter_) {
        encodeSectors += static_cast<double>(p_.disc.trackAtRow(*slotWaiter_).frames());
    }
    // A track waits only while every encoder is taken (a run that has ended counts until
    // it is taken); the moment its slot is found free it is no longer said to wait.
    if (slotWaiter_ && count > 0 && queue_.size() >= queueLimit_) {
        const std::string waiting = std::to_string(p_.disc.rows[*slotWaiter_]);
        line = p_.texts.format(count == 1 ? "EncQueueOneWaitRip" : "EncQueueWaitRip", count,
                               running, waiting);
    } else if (count > 0) {
        line = p_.texts.format(count == 1 ? "EncQueueOneRip" : "EncQueueRip", count, running);
    }
    if (line != queueLine_) {
        queueLine_ = line;
        p_.ui.setEncoderQueue(line);
    }

    // What is left: the tracks not read yet are read once and encoded once; the encoders
    // share the encoding.
    double readSectors = 0;
    for (std::size_t row = nextRead_; row < p_.disc.rows.size(); ++row) {
        const TrackRecord& track = p_.disc.trackAtRow(row);
        if (track.selected && !track.dataTrack) {
            readSectors += static_cast<double>(track.frames());
        }
    }
    // Time left is the unread tracks read at CDSpeed, plus everything left encoded and shared over
    // queueLimit_ runs. With 15,000 sectors to encode, 45,000 unread at CDSpeed 1000, a codec
    // factor of 0.5 and two runs: reading takes 600 * 100 / 1000 = 60 s, and encoding 60,000 / 75
    // * 0.5 / 2 = 200 s.
    const double encodeSeconds = (encodeSectors + readSectors) / kSectorsPerSecond *
                                 (s.L3encHQBit ? s.CodecHq : s.CodecLq) /
                                 static_cast<double>(queueLimit_);
    const double readSeconds =
        readSectors / kSectorsPerSecond * 100.0 / std::max<int>(s.CDSpeed, 1);
    std::string times;
    // With no run shown and nothing left to read, the line is empty.
    if (!line.empty() || readSectors > 0) {
        times =
            p_.texts.format("TimeLeftRip", CopyingTimeText(static_cast<std::int64_t>(readSeconds)),
                            CopyingTimeText(static_cast<std::int64_t>(encodeSeconds)));
    }
    if (times != timeLeftLine_) {
        timeLeftLine_ = times;
        p_.ui.setTimeLeft(times);
    }
}

// Settles one taken run: deletes or keeps its wave and marks the row. An abort counts only for a
// run that stored nothing, or for one queued after an aborted wait.
void GrabJob::completeQueued(const QueuedTrack& queued, bool aborted) {
    TrackRecord& track = p_.disc.trackAtRow(queued.row);
    const bool stored = queued.running && p_.encoder->outputStored();
    // A run that ended by itself before the abort reached it was not aborted.
    aborted = (aborted && !stored) || queued.abortedBeforeStart;
    std::error_code error;
    // storedWave entries belong to the stored-waves phase, where the wave is already the track's
    // stored file.
    if (queued.storedWave) {
        // As when each stored wave is encoded in turn: the row keeps its status.
        if (stored && p_.settings.DeleteWave && std::filesystem::exists(queued.wavePath, error)) {
            p_.fileSystem.removeFile(queued.wavePath);
        }
    } else if (std::filesystem::exists(queued.wavePath, error)) {
        // A wave queued during reading still has its own temporary name. It is removed once
        // encoded output was stored and waves are deleted; otherwise it is stored under the
        // track's name.
        if (stored && p_.settings.DeleteWave) {
            p_.fileSystem.removeFile(queued.wavePath);
        } else {
            // Nothing was stored, or the wave is wanted too: it is kept under the track's name.
            storeTemporaryWave(queued.row, queued.sources, queued.name, false, queued.wavePath);
        }
    }
    // Only a copied row whose wave was kept says encoder aborted; a row without a kept wave keeps
    // its status.
    if (aborted && track.results.copyStatus == copy_status::kCopied &&
        !track.results.wavePath.empty()) {
        track.results.copyStatus = copy_status::kEncoderAborted;
    }
    refreshRow(queued.row);
}

// Ends all queued work. No reads are left, so the estimates count encoding only. Unless the job
// was aborted, it waits for every run. If that wait is aborted, or the job already was, the runs
// still going are aborted. All entries are then completed in queue order, each waited on until
// done.
void GrabJob::finishQueue() {
    nextRead_ = p_.disc.rows.size();
    if (queue_.empty()) {
        if (queueing()) {
            showQueue();
        }
        return;
    }
    if (!jobAborted_ && !takeEndedRuns(0)) {
        jobAborted_ = true;
    }
    // Abort all: every run that has ended is taken as it is; the others are ended, their
    // waves kept under the tracks' names.
    std::vector<std::size_t> ended;
    for (const QueuedTrack& queued : queue_) {
        if (queued.running && !p_.encoder->queuedEnded(queued.row)) {
            p_.encoder->abortQueued(queued.row);
            ended.push_back(queued.row);
        }
    }
    while (!queue_.empty()) {
        const QueuedTrack queued = std::move(queue_.front());
        queue_.pop_front();
        // Waits with sleeps, without pumping events, until each run reports done.
        while (queued.running && !p_.encoder->queuedDone(queued.row)) {
            p_.clock.sleepMs(kEncoderPollMs / 10);
        }
        completeQueued(queued, std::find(ended.begin(), ended.end(), queued.row) != ended.end());
    }
    showQueue();
}

// Encodes the stored waves after all reads, only when encoding waits for all tracks and the job
// was not aborted. With more than one parallel run they go through the queue; otherwise each wave
// is encoded and waited for in turn.
void GrabJob::secondPhase() {
    const Settings& s = p_.settings;
    if (!s.UseL3enc || p_.encoder == nullptr || p_.encoder->directEncodingActive() || jobAborted_ ||
        !s.RipAllTracksBeforeEncoding) {
        return;
    }
    if (p_.encoder->parallelRuns() > 1) {
        encodeStoredWaves();
        return;
    }
    for (const GrabbedFile& file : grabbed_) {
        currentRow_ = file.row;
        p_.hooks->updateEstimates(file.row, estimate_phase::kEncodingGrabbed);
        const TrackRecord& track = p_.disc.trackAtRow(file.row);
        NamingSources sources = namingSources(track, p_.disc.rows[file.row]);
        // The track name recorded when the wave was stored is used, so the compressed file is
        // named as the wave was.
        sources.trackName = file.trackName;
        const GrabEncodeRequest request =
            trackRequest(file.row, BuildFileName(s, sources), sources, file.wavePath);
        p_.ui.setCopyingCaption(copyingCaption("EncodingRip", file.trackName));
        const int started = p_.encoder->startEncoding(request);
        if (!nothingToWaitFor(started) && !waitForEncoder()) {
            jobAborted_ = true;
            break;
        }
        // The wave goes only when its compressed file was made by a run that ended
        // normally and was stored.
        if (s.DeleteWave && started != encoder_start::kNotStarted && p_.encoder->outputStored()) {
            p_.fileSystem.removeFile(file.wavePath);
        }
        refreshRow(file.row);
    }
    grabbed_.clear();
}

// Encodes the stored waves with up to parallelRuns at once. nextStored_ indexes the next wave for
// showQueue's estimate. Each wave first waits for a free slot; an aborted wait aborts the job and
// leaves the rest unqueued. finishQueue then takes or aborts the runs, and the limit goes back to
// 1.
void GrabJob::encodeStoredWaves() {
    const Settings& s = p_.settings;
    queueLimit_ = static_cast<std::size_t>(p_.encoder->parallelRuns());
    nextRead_ = p_.disc.rows.size();
    for (nextStored_ = 0; *nextStored_ < grabbed_.size(); ++*nextStored_) {
        const GrabbedFile& file = grabbed_[*nextStored_];
        slotWaiter_ = file.row;
        const bool free = takeEndedRuns(queueLimit_ - 1);
        slotWaiter_.reset();
        if (!free) {
            jobAborted_ = true;
            break;
        }
        currentRow_ = file.row;
        p_.hooks->updateEstimates(file.row, estimate_phase::kEncodingGrabbed);
        const TrackRecord& track = p_.disc.trackAtRow(file.row);
        NamingSources sources = namingSources(track, p_.disc.rows[file.row]);
        sources.trackName = file.trackName;
        const std::string name = BuildFileName(s, sources);
        GrabEncodeRequest request = trackRequest(file.row, name, sources, file.wavePath);
        request.storedWave = true;
        p_.ui.setCopyingCaption(copyingCaption("EncodingRip", file.trackName));
        QueuedTrack queued{file.row, sources, name, file.wavePath};
        queued.running = p_.encoder->startQueued(request);
        queued.storedWave = true;
        queue_.push_back(std::move(queued));
        takeEndedRuns(queue_.size());
    }
    nextStored_.reset();
    finishQueue();
    queueLimit_ = 1;
    grabbed_.clear();
}

// Returns the window and the machine to their idle state for every outcome that reaches it, then
// runs the end actions only for a completed job. Speakers are unmuted before the shutdown
// countdown.
void GrabJob::endJob(GrabOutcome outcome) {
    const Settings& s = p_.settings;
    rowsDone_ = 0;
    p_.hooks->updateEstimates(rowsDone_, estimate_phase::kIdle);
    p_.ui.hideCopying();
    p_.ui.setMainWindowEnabled(true);
    restoreScreensaver();

    // A job that ended early (aborted, or the disc changed) skips the end actions.
    const bool ended = outcome == GrabOutcome::Completed;
    if (p_.encoder != nullptr) {
        p_.encoder->jobEnded(ended);
    }
    // StartPlaying restores the main window first when a shutdown is planned; random play of the
    // selection runs only when the disc is not ejected afterwards.
    if (ended && s.StartPlaying) {
        if (s.ShutDownComputer) {
            p_.hooks->restoreMainWindow();
        }
        if (s.PlayGrabbedFiles) {
            p_.hooks->playGrabbedFiles(grabbed_);
        } else if (!s.EjectDiscAfterRipping) {
            p_.hooks->playSelectedTracksRandomly();
        }
    }
    if (muted_) {
        p_.hooks->setSpeakersMuted(false);
        muted_ = false;
    }
    if (ended && s.ShutDownComputer) {
        WriteStatusReport(p_.disc, p_.programDirectory);
        RunShutdownCountdown({s, p_.texts, p_.clock, p_.pump, p_.ui, *p_.hooks, p_.power});
    }
    if (ended && s.EjectDiscAfterRipping) {
        p_.readMethod.EjectDisc(false);
    }
    // Another running copy of the program is told to start its own grab.
    if (ended && s.ContinueRipping && p_.otherCopies != nullptr) {
        p_.otherCopies->sendToAnotherCopy(instance_message::kStartGrab);
    }
}

// Database verification is on when AccurateRip is enabled or a CTDB server is named.
bool GrabJob::verifying() const {
    return p_.settings.AccurateRip || !p_.settings.CTDBServer.empty();
}

// Looks the disc up in the databases when at least one selected, reached track was copied with
// sums taken, applies the verdicts to the rows and refreshes them. Then, for grabs only, it writes
// the rip log and keeps its path.
void GrabJob::verifyAndLog(GrabMode mode, bool completed) {
    const Settings& s = p_.settings;
    bool summed = false;
    for (const int number : p_.disc.rows) {
        const TrackRecord& track = p_.disc.tracks[static_cast<std::size_t>(number)];
        summed = summed || (track.selected && tracksReached_.count(number) != 0 &&
                            track.results.copyStatus == 256 && track.results.verification.taken);
    }
    arDisc_.clear();
    ctdbDisc_.clear();
    // Without the databases' service (a program without a network) there is nothing to say.
    if (summed && verifying() && !toc_.tracks.empty() && p_.databases != nullptr) {
        AccurateRipLookup ar;
        CtdbLookup ctdb;
        // Lookup status as the log words it; any status other than Found and NotInDatabase counts
        // as an unavailable database.
        const auto discText = [](LookupStatus status) {
            return status == LookupStatus::Found           ? "disc found in the database"
                   : status == LookupStatus::NotInDatabase ? "disc not in the database"
                                                           : "database unavailable";
        };
        if (s.AccurateRip) {
            ar = p_.databases->accurateRip(s.AccurateRipServer, toc_);
            arDisc_ = discText(ar.status);
            p_.disc.accurateRipId = AccurateRipIdOf(toc_).text();
        }
        if (!s.CTDBServer.empty()) {
            ctdb = p_.databases->ctdb(s.CTDBServer, toc_);
            ctdbDisc_ = discText(ctdb.status);
            // The whole disc's CRC, when this grab summed every audio track whole.
            std::vector<std::uint32_t> trackCrcs;
            for (const DiscToc::Track& audio : toc_.audioTracks()) {
                const TrackRecord& track = p_.disc.tracks[static_cast<std::size_t>(audio.number)];
                if (track.selected && track.results.copyStatus == 256 &&
                    track.results.verification.summed) {
                    trackCrcs.push_back(track.results.verification.ctdbCrc);
                }
            }
            // The disc CRC needs one summed CRC per audio track, in table order, and a disc that
            // CTDB found.
            if (trackCrcs.size() == toc_.audioTracks().size() &&
                ctdb.status == LookupStatus::Found) {
                const std::uint32_t crc = CtdbDiscCrc(toc_, trackCrcs);
                const CtdbVerdict disc = EvaluateCtdbDisc(ctdb.entries, crc);
                char text[96];
                // The CTDB text gets the disc CRC in eight hex digits, the verdict and the
                // confidence, as in ", disc CRC32 … accurate, confidence 12 of 15".
                std::snprintf(text, sizeof text, ", disc CRC32 %08X %s, confidence %d of %d", crc,
                              disc.result == CtdbResult::Accurate ? "accurate" : "differs",
                              disc.confidence, disc.total);
                ctdbDisc_ += text;
            }
        }
        ApplyDatabaseResults(p_.disc, toc_, s.AccurateRip ? &ar : nullptr,
                             s.CTDBServer.empty() ? nullptr : &ctdb);
        for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
            if (p_.disc.trackAtRow(row).results.copyStatus == 256) {
                refreshRow(row);
            }
        }
    }
    if (mode != GrabMode::Grab) {
        return;
    }
    RipLogContext context;
    // Local time in year-month-day hour:minute:second form; left empty if the conversion fails.
    const std::time_t now = std::time(nullptr);
    char date[64] = "";
    if (const std::tm* local = std::localtime(&now); local != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", local);
    }
    context.date = date;
    context.drive = p_.driveName;
    const int access = p_.readMethod.currentAccessMode;
    context.accessMode = access == access_mode::kAspi     ? "digital (SCSI)"
                         : access == access_mode::kAnalog ? "analog"
                                                          : "MSCDEX";
    // The method the extraction uses, which the saved text may only stand for.
    context.readMethod = std::string(
        kRipMethodEntries[static_cast<std::size_t>(RipMethodOfSetting(s.ASPIRipMethod) - 1)]);
    context.accurateRipDisc = arDisc_;
    context.ctdbDisc = ctdbDisc_;
    if (p_.encoder != nullptr) {
        // Gain texts are keyed by row in the summary and by track number in the log; rows out of
        // range are dropped.
        GrabGainSummary gains = p_.encoder->gainSummary(completed);
        for (const auto& [row, text] : gains.rows) {
            if (row < p_.disc.rows.size()) {
                context.trackGains[p_.disc.rows[row]] = text;
            }
        }
        context.albumGain = std::move(gains.album);
    }
    if (imageMode_ && !p_.disc.imagePath.empty()) {
        context.image = imageLogRange();
    }
    context.tracksReached = tracksReached_;
    p_.disc.ripLogPath = WriteGrabLog(p_.fileSystem, s, p_.disc, toc_, context);
}

// Sets up the job's layout from the settings: image mode (grabs only, digital access needed), the
// gap layout ("prepended", "leftout", anything else appended), the index points when some layout
// needs pregaps, and the cue model with the CDDB id. For an image, it also selects every audio row
// and opens the image writer over the disc's audio.
bool GrabJob::prepareLayout(GrabMode mode) {
    const Settings& s = p_.settings;
    imageMode_ = s.RipMode == "image" && mode == GrabMode::Grab;
    gapLayout_ = s.GapHandling == "prepended" ? GapLayout::Prepended
                 : s.GapHandling == "leftout" ? GapLayout::LeftOut
                                              : GapLayout::Appended;
    hiddenTrackPath_.clear();
    p_.disc.imagePath.clear();
    p_.disc.cueSheetPath.clear();
    image_.reset();
    const bool digital = p_.readMethod.currentAccessMode == access_mode::kAspi;
    if (imageMode_ && !digital) {
        p_.ui.showMessage(std::string(p_.texts.text("ImageDigitalRip")), kApplicationTitle,
                          MessageIcon::Error);
        return false;
    }
    // Only what needs the pregaps pays for their search; track rips with appended gaps
    // read what they always read.
    const bool needed = imageMode_ || (mode == GrabMode::Grab &&
                                       (gapLayout_ != GapLayout::Appended || s.KeepHiddenTrack));
    points_ = needed && digital ? p_.readMethod.ReadIndexPoints() : DiscIndexPoints{};
    cueDisc_ = CueDiscOf(p_.disc, points_);
    char id[16];
    // The disc id is the CDDB id in eight hex digits; an id of 0 gives an empty id.
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(p_.discCheck.cddbId()));
    cueDisc_.discId = p_.discCheck.cddbId() != 0 ? id : "";
    if (!imageMode_) {
        return true;
    }
    // An image is the whole disc: every audio track, from the hidden track on.
    const CueTrack* firstAudio = nullptr;
    const CueTrack* lastAudio = nullptr;
    for (const CueTrack& t : cueDisc_.tracks) {
        if (!t.data) {
            firstAudio = firstAudio == nullptr ? &t : firstAudio;
            lastAudio = &t;
        }
    }
    for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
        TrackRecord& track = p_.disc.trackAtRow(row);
        track.selected = !track.dataTrack;
    }
    // An image that starts at the disc's first track also takes the sectors before it, from 0;
    // otherwise it starts at its first audio track. With audio from the first track and a last
    // audio end of 200,000, the image has 200,001 sectors.
    imageFirst_ = firstAudio->number == p_.disc.firstTrack ? 0 : firstAudio->start;
    image_ = std::make_unique<ImageWriter>(p_.fileSystem);
    imageSectors_ = lastAudio->end - imageFirst_ + 1;
    if (!image_->open(DestinationRoot(s), imageFirst_, lastAudio->end)) {
        image_.reset();
        p_.ui.showMessage(std::string(p_.texts.text("ImageStoreRip")), kApplicationTitle,
                          MessageIcon::Error);
        return false;
    }
    return true;
}

// Returns the span a track's file or image part covers, or nullopt when the cue model lacks the
// track or the layout is appended.
std::optional<TrackSpan> GrabJob::layoutSpan(int number) const {
    std::size_t index = 0;
    while (index < cueDisc_.tracks.size() && cueDisc_.tracks[index].number != number) {
        ++index;
    }
    if (index == cueDisc_.tracks.size()) {
        return std::nullopt;
    }
    const CueTrack& track = cueDisc_.tracks[index];
    TrackSpan span;
    if (imageMode_) {
        span.start = track.start;
        span.end = track.end;
        // The first audio track's read takes in what lies before it in the image.
        bool firstAudio = true;
        // A track is the first audio track when every cue track before it is data.
        for (std::size_t i = 0; i < index; ++i) {
            firstAudio = firstAudio && cueDisc_.tracks[i].data;
        }
        if (firstAudio) {
            span.start = imageFirst_;
        }
        return span;
    }
    if (gapLayout_ == GapLayout::Appended) {
        return std::nullopt;  // what track rips always held
    }
    const SectorRange range =
        TrackFileRange(cueDisc_, index, gapLayout_, !hiddenTrackPath_.empty());
    span.start = range.first;
    span.end = range.last;
    return span;
}

// Stores the finished image, encodes it when an encoder is chosen, writes its cue sheet and points
// every audio row at the result. The image is discarded if the job did not complete or any audio
// row is not copied; the error message appears only when finishing the writer failed.
void GrabJob::finishImage(bool completed) {
    if (!image_) {
        return;
    }
    const Settings& s = p_.settings;
    bool allCopied = completed;
    for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
        const TrackRecord& track = p_.disc.trackAtRow(row);
        allCopied =
            allCopied && (track.dataTrack || track.results.copyStatus == copy_status::kCopied);
    }
    const bool finished = allCopied && image_->finish();
    if (!finished) {
        dropImage();
        if (allCopied) {
            p_.ui.showMessage(std::string(p_.texts.text("ImageStoreRip")), kApplicationTitle,
                              MessageIcon::Error);
        }
        return;
    }
    NamingSources sources;
    sources.artist = p_.disc.artist;
    sources.album = p_.disc.album;
    sources.trackName = p_.disc.album;
    sources.cddbId = p_.discCheck.cddbId();
    const std::string directory =
        DirectoryPrefix(DestinationRoot(s), MakeDirectories(p_.fileSystem, s, sources));
    // Artist and album are joined by " - " when both are known, either one alone otherwise, and
    // "Image" is used when neither is.
    std::string name = p_.disc.artist.empty() || p_.disc.album.empty()
                           ? p_.disc.artist + p_.disc.album
                           : p_.disc.artist + " - " + p_.disc.album;
    name = CleanNamePart(name.empty() ? std::string("Image") : name);
    const StoreResult stored =
        StoreFileNumbered(p_.fileSystem, image_->path(), directory, name, "wav");
    if (stored.code == kNotStored) {
        dropImage();
        p_.ui.showMessage(std::string(p_.texts.text("ImageStoreRip")), kApplicationTitle,
                          MessageIcon::Error);
        return;
    }
    image_->release();
    image_.reset();
    // The stem drops the directory and the ".wav": "/m/Band - Album.wav" gives "Band - Album",
    // which names the encoded file and the cue sheet.
    const std::string waveName = stored.path.substr(stored.path.rfind('/') + 1);
    const std::string stem = waveName.substr(0, waveName.size() - 4);
    // With an encoder chosen the image is its file; the wave goes only once that is stored,
    // and as the settings say.
    std::string imagePath = stored.path;
    std::string compressed;
    bool waveKept = true;
    std::size_t firstRow = 0;
    while (firstRow < p_.disc.rows.size() && p_.disc.trackAtRow(firstRow).dataTrack) {
        ++firstRow;
    }
    // The encoder runs on the stored wave as if for the first audio row, and its compressed path
    // is read back from that row's results.
    if (s.UseL3enc && p_.encoder != nullptr && firstRow < p_.disc.rows.size()) {
        GrabEncodeRequest request;
        request.row = firstRow;
        request.name = stem;
        request.sources = sources;
        request.wavePath = stored.path;
        request.frames = imageSectors_;
        request.storedWave = true;
        p_.ui.setCopyingCaption(copyingCaption("EncodingRip", p_.disc.album));
        const int started = p_.encoder->startEncoding(request);
        const bool done = nothingToWaitFor(started) || waitForEncoder();
        compressed = p_.disc.trackAtRow(firstRow).results.compressedPath;
        if (done && started != encoder_start::kNotStarted && p_.encoder->outputStored() &&
            !compressed.empty()) {
            imagePath = compressed;
            if (s.DeleteWave) {
                // waveKept turns false only when the wave was actually removed.
                waveKept = !p_.fileSystem.removeFile(stored.path);
            }
        } else {
            compressed.clear();
            if (done) {
                p_.ui.showMessage(std::string(p_.texts.text("ImageEncodeRip")), kApplicationTitle,
                                  MessageIcon::Error);
            } else {
                jobAborted_ = true;  // the user stopped the encoder: the wave is the image
            }
        }
    }
    const std::string fileName = imagePath.substr(imagePath.rfind('/') + 1);
    p_.disc.imagePath = imagePath;
    // The cue sheet names the file the image ended up as, compressed or wave, and places the
    // tracks relative to imageFirst_.
    p_.disc.cueSheetPath = StoreCueSheet(p_.fileSystem, directory, stem,
                                         CueSheetForImage(cueDisc_, fileName, imageFirst_));
    if (p_.disc.cueSheetPath.empty()) {
        p_.ui.showMessage(std::string(p_.texts.text("ImageStoreRip")), kApplicationTitle,
                          MessageIcon::Error);
    }
    // Every audio row shares the image's paths.
    for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
        TrackRecord& track = p_.disc.trackAtRow(row);
        if (!track.dataTrack) {
            track.results.wavePath = waveKept ? stored.path : std::string();
            track.results.waveStoreCode = waveKept ? stored.code : kNotStored;
            track.results.compressedPath = compressed;
        }
    }
}

// Summarizes the image for the log. end is imageFirst_ plus the sector count, one past the last
// image sector. The copy and test CRCs of the whole image are combined from the tracks' CRCs in
// cue order, each over its span's bytes; tested holds only if every track had a test read.
RipLogRange GrabJob::imageLogRange() const {
    RipLogRange range;
    range.file = p_.disc.imagePath;
    range.cueSheet = p_.disc.cueSheetPath;
    range.start = imageFirst_;
    range.end = imageFirst_ + imageSectors_;
    range.tested = true;
    range.status = "copied";
    // Each track's CRCs are of the part of the image its read gave, in image order.
    for (const CueTrack& t : cueDisc_.tracks) {
        const std::optional<TrackSpan> span = layoutSpan(t.number);
        if (t.data || !span) {
            continue;
        }
        const TrackCopyResults& r = p_.disc.tracks[static_cast<std::size_t>(t.number)].results;
        const auto bytes = static_cast<std::uint64_t>(span->end - span->start + 1) * 2352;
        range.copyCrc = Crc32Combine(range.copyCrc, r.verification.crc32, bytes);
        range.testCrc = Crc32Combine(range.testCrc, r.verification.testCrc32, bytes);
        range.tested = range.tested && r.verification.tested;
        range.peakPercent = std::max(range.peakPercent, r.oldPeak);
        range.lostSynchs += r.lostSynchs;
        range.speedProblems += r.speedProblems;
    }
    return range;
}

// Discards an unfinished image. Copied audio rows become aborted, or image-not-stored when the job
// was not aborted.
void GrabJob::dropImage() {
    if (!image_) {
        return;
    }
    image_->discard();
    image_.reset();
    // The tracks read into it are stored nowhere: their rows say so, not "Copied OK".
    for (std::size_t row = 0; row < p_.disc.rows.size(); ++row) {
        TrackRecord& track = p_.disc.trackAtRow(row);
        if (!track.dataTrack && track.results.copyStatus == copy_status::kCopied) {
            track.results.copyStatus =
                jobAborted_ ? copy_status::kAborted : copy_status::kImageNotStored;
            refreshRow(row);
        }
    }
}

// Reads the sectors before the first track (0 to its start - 1) into the temporary wave and stores
// it as track 0, named "00 - " plus the hidden-track text. Nothing happens when the first track
// number is outside the table, is data, or starts at 0. Checksums and trimming are off; any
// failure removes the temporary wave and leaves hiddenTrackPath_ empty.
void GrabJob::ripHiddenTrack() {
    const int first = p_.disc.firstTrack;
    if (first < 1 || first > DiscRecord::kMaxTrackNumber) {
        return;
    }
    const TrackRecord& track = p_.disc.tracks[static_cast<std::size_t>(first)];
    if (track.dataTrack || track.start <= 0) {
        return;
    }
    const std::string hidden(p_.texts.text("HiddenTrackRip"));
    RecordRequest request;
    request.startSector = 0;
    request.endSector = track.start - 1;
    request.acrossTracks = true;
    request.options = RecordRequest::kWriteFile;
    request.checksumOff = 1;
    request.leadingSilenceLimit = SilenceLimit(false, 0);
    request.trailingSilenceLimit = SilenceLimit(false, 0);
    p_.ui.setCopyingCaption(copyingCaption("CopyingRip", hidden));
    if (p_.readMethod.StartRecord(request) != record_result::kDone) {
        removeTemporaryWave();
        return;
    }
    NamingSources sources = namingSources(track, 0);
    sources.trackName = hidden;
    const StoreResult stored = StoreWave(p_.fileSystem, p_.settings, sources, "00 - " + hidden);
    if (stored.code == kNotStored) {
        removeTemporaryWave();
        return;
    }
    hiddenTrackPath_ = stored.path;
}

// names follows cueDisc_.tracks index for index, with an empty name for data tracks. Each audio
// track's file is its compressed file if one exists, else its wave. An empty or folder-less path,
// or a second folder, ends without a sheet.
void GrabJob::writeTrackCueSheet() {
    // A sheet describes the set of files only when every audio track has its file, all
    // in one folder.
    std::vector<std::string> names;
    std::string directory;
    for (const CueTrack& t : cueDisc_.tracks) {
        names.emplace_back();
        if (t.data) {
            continue;
        }
        const TrackCopyResults& results =
            p_.disc.tracks[static_cast<std::size_t>(t.number)].results;
        std::error_code error;
        const std::string& path = !results.compressedPath.empty() &&
                                          std::filesystem::exists(results.compressedPath, error)
                                      ? results.compressedPath
                                      : results.wavePath;
        const std::size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos ||
            (!directory.empty() && directory != path.substr(0, slash + 1))) {
            return;
        }
        directory = path.substr(0, slash + 1);
        names.back() = path.substr(slash + 1);
    }
    // The hidden track joins the sheet only when its file lies in the same folder.
    std::string hidden;
    if (!hiddenTrackPath_.empty()) {
        const std::size_t slash = hiddenTrackPath_.rfind('/');
        if (hiddenTrackPath_.substr(0, slash + 1) == directory) {
            hidden = hiddenTrackPath_.substr(slash + 1);
        }
    }
    if (directory.empty()) {
        return;
    }
    // The sheet is named like the image, with "Tracks" when no artist or album is known.
    std::string name = p_.disc.artist.empty() || p_.disc.album.empty()
                           ? p_.disc.artist + p_.disc.album
                           : p_.disc.artist + " - " + p_.disc.album;
    name = CleanNamePart(name.empty() ? std::string("Tracks") : name);
    p_.disc.cueSheetPath = StoreCueSheet(p_.fileSystem, directory, name,
                                         CueSheetForTracks(cueDisc_, names, gapLayout_, hidden));
}

// Rebuilds the row's information text from its results before telling the window, so each status
// change shows with its text.
void GrabJob::refreshRow(std::size_t row) {
    TrackRecord& track = p_.disc.trackAtRow(row);
    track.information = trackInformationText(p_.texts, p_.settings, track.results);
    p_.ui.rowChanged(row);
}

// Every read writes this one path, so a wave must be stored, moved or removed before the next read
// writes it again.
std::string GrabJob::temporaryWavePath() const {
    return DestinationPath(p_.settings, TemporaryWaveName());
}

void GrabJob::removeTemporaryWave() {
    p_.fileSystem.removeFile(temporaryWavePath());
}

// Releases only a hold this job obtained; the flag is cleared, so a second call does nothing.
void GrabJob::restoreScreensaver() {
    if (screensaverHeld_ && p_.screensaver != nullptr) {
        p_.screensaver->release();
    }
    screensaverHeld_ = false;
}

}  // namespace ps
