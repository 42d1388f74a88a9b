#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "cdaccess/backend_types.h"
#include "encode/encoder_wait_texts.h"
#include "grab/file_naming.h"
#include "grab/grab_range.h"
#include "grab/image_rip.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "tracks/disc_record.h"
#include "tracks/track_estimates.h"
#include "verify/disc_toc.h"
#include "verify/rip_log.h"
#include "verify/track_sums.h"

namespace ps {

class CopyingProgress;

class Clock;
class DatabaseLookup;
class FileSystem;
class InstanceChannel;
class PowerControl;
class ReadMethod;
class Screensaver;

enum class GrabMode {
    Grab,  // "&Grab!": copy, normalize, encode and store
    Test,  // "&Test": read only; nothing is written, normalized, encoded or stored
};

enum class MessageIcon { Information, Error };

// The track-level fields of the "Copying" window, formatted.
struct CopyingTrackInfo {
    std::string caption;                    // "Copying Artist - Track"
    std::string trackLength;                // "%d:%02d", or "%02d:%02d:%02d" from one hour on
    std::string totalSectors;               // "%d"
    std::string totalSize;                  // "%.2f Mbytes"
    std::string expectedReadTime;           // from CDSpeed
    std::string normalizationLine;          // Norm1Rip .. Norm5Rip or the advanced description
    std::string expectedNormalizationTime;  // empty without normalizing
    std::string encoderLine;                // the encoder's description; empty without one
    std::string expectedEncodingTime;       // empty without encoding
    int percent = 0;  // where the bar starts: an image's share read before this track
};

// The texts of the shut-down window.
struct ShutdownTexts {
    std::string caption;  // "Shut down in progress"
    std::string text1;
    std::string text2;
};

// What the job shows and asks. The GUI realises it with its windows; the command line
// prints the messages and progress. Everything but the messages may be left as it is.
class GrabUi {
  public:
    virtual ~GrabUi() = default;

    // A message box: text, title and icon.
    virtual void showMessage(const std::string& text, const std::string& title,
                             MessageIcon icon) = 0;

    // The "Copying" window.
    virtual void showCopying(const CopyingTrackInfo&) {}
    virtual void setCopyingCaption(const std::string&) {}
    // The spin-up line and its elapsed time "%d:%02d".
    virtual void showSpinUp(const std::string& /*text*/, const std::string& /*elapsed*/) {}
    // "Current CD read speed:" or "Current read and encode speed:".
    virtual void setSpeedLabel(const std::string&) {}
    virtual void setCopyingEnabled(bool) {}
    virtual void hideCopying() {}
    virtual void setMainWindowEnabled(bool) {}

    // The Skip and Abort-all requests of the "Copying" window (Abort all implies Skip).
    virtual bool skipRequested() { return false; }
    virtual bool abortAllRequested() { return false; }
    virtual void clearAbortRequests() {}

    // A row's information column changed (TrackRecord::information holds the text).
    virtual void rowChanged(std::size_t /*row*/) {}

    // Where the normalizer shows its progress during the job; none by default.
    virtual NormalizeProgress* normalizeProgress() { return nullptr; }

    // While tracks are encoded beside the read: the "Copying" window's queue line
    // ("Encoding 2 tracks: 3, 4; waiting: 5") and the main window's status bar with the
    // time left for reading and for encoding. Empty texts clear them.
    virtual void setEncoderQueue(const std::string&) {}
    virtual void setTimeLeft(const std::string&) {}

    // The "Waiting for external MP3 encoder" window and its own abort.
    virtual void showEncoderWait() {}
    // The window's lines for the run that just started.
    virtual void setEncoderWaitTexts(const EncoderWaitTexts&) {}
    virtual void hideEncoderWait() {}
    virtual bool encoderWaitAborted() { return false; }

    // The shut-down window: shown, its countdown "%d:%02d", its "&Abort", hidden.
    virtual void showShutdown(const ShutdownTexts&) {}
    virtual void setShutdownCountdown(const std::string&) {}
    virtual bool shutdownAborted() { return false; }
    virtual void hideShutdown() {}
};

// Whether the disc in the drive is the one the list was filled from.
enum class DiscState { Same, NotReady, Other };

class GrabDiscCheck {
  public:
    virtual ~GrabDiscCheck() = default;
    // Identifies the disc without storing it.
    virtual DiscState checkDisc() = 0;
    // The CD player disc number of the disc in the drive now; 0 when none.
    virtual std::uint32_t currentDiscNumber() = 0;
    // The CDDB id of the listed disc, for the names.
    virtual std::uint32_t cddbId() { return 0; }
};

// Where the job reads the figures of the last extraction (speed, lost synchronisations).
class GrabCopyFigures {
  public:
    virtual ~GrabCopyFigures() = default;
    virtual ExtractionFigures lastCopy() = 0;
};

// One stored track of the job: its row, its name and its final wave path.
struct GrabbedFile {
    std::size_t row = 0;
    std::string trackName;
    std::string wavePath;
};

// Phases of the time estimate the job asks for.
namespace estimate_phase {
inline constexpr int kCopying = 1;
inline constexpr int kIdle = 3;
inline constexpr int kEncodingGrabbed = 4;
}  // namespace estimate_phase

// Work of other windows the job starts at its fixed points. Each has a harmless default.
class GrabJobHooks {
  public:
    virtual ~GrabJobHooks() = default;
    // The disk-space estimate with its warning; false when the user declined.
    virtual bool confirmDiskSpace() { return true; }
    // The time and disk-space estimates over the rows from rowsDone on.
    virtual void updateEstimates(std::size_t /*rowsDone*/, int /*phase*/) {}
    // Stops the disc when the CD player plays it.
    virtual void stopDiscPlayback() {}
    // Mutes or unmutes the speakers; true when they were muted before.
    virtual bool setSpeakersMuted(bool) { return false; }
    // The fades the extraction applies to the next copy.
    virtual void prepareFades(const CopyRange&) {}
    // End of the job with StartPlaying.
    virtual void restoreMainWindow() {}
    virtual void playGrabbedFiles(const std::vector<GrabbedFile>&) {}
    virtual void playSelectedTracksRandomly() {}
    // Before the shut-down: stop whatever plays, write the settings.
    virtual void stopPlayback() {}
    virtual bool saveSettings() { return true; }
};

class GrabNormalizer {
  public:
    virtual ~GrabNormalizer() = default;
    // The advanced normalization description of the "Copying" window.
    virtual std::string description() { return {}; }
    // Normalizes the wave in place and fills the new peak, the averages and the ratios.
    virtual void normalize(const std::string& wavePath, TrackCopyResults& results) = 0;
};

// What the log says of the loudness: each row's ReplayGain, and the whole grab's.
struct GrabGainSummary {
    std::map<std::size_t, std::string> rows;
    std::string album;
};

struct GrabEncodeRequest {
    std::size_t row = 0;
    std::string name;  // the name buffer (BuildFileName)
    NamingSources sources;
    std::string wavePath;
    std::int32_t frames = 0;
    std::uint32_t checksum = 0;
    // The wave is stored under its own name already (a whole-disc image): the encoder reads
    // it there, as in the second phase, and leaves it to the job.
    bool storedWave = false;
};

namespace encoder_start {
inline constexpr int kNotStarted = 0;
inline constexpr int kFinishedAlready = 9;  // an internal codec finished at once
}  // namespace encoder_start

class GrabEncoder {
  public:
    virtual ~GrabEncoder() = default;
    // The extraction hands each batch to the encoder (no wave file between them).
    virtual bool directEncodingActive() { return false; }
    // The extraction did not start because the direct encoder could not start.
    virtual bool directEncodingFailed() { return false; }
    // The read of a track that is encoded as it is read starts (the request names the
    // track and its final name) and ends; the encoder stores the output itself.
    virtual void prepareDirectTrack(const GrabEncodeRequest&) {}
    virtual void directTrackRead() {}
    virtual std::string description() { return {}; }
    // 0 or 9: nothing runs and nothing is waited for; anything else: the encoder runs and
    // its completion step (which stores the compressed file) sets encoderDone().
    virtual int startEncoding(const GrabEncodeRequest& request) = 0;
    virtual bool encoderDone() = 0;
    virtual void stopCompletionTimer() {}
    // The last run ended normally and its compressed file is stored under its final
    // name: only then may the wave it was made from be deleted.
    virtual bool outputStored() { return false; }
    // The job starts, and ends (completed: every selected track was processed); what
    // spans the whole grab (the album gain) is done at its end.
    virtual void jobStarting() {}
    virtual void jobEnded(bool /*completed*/) {}
    // The ReplayGain measured so far, as the rip log shows it: each row's, and the whole
    // grab's once it is `completed`. Empty where nothing was measured.
    virtual GrabGainSummary gainSummary(bool /*completed*/) { return {}; }

    // Tracks that may be encoded at once while the job reads on; 1: the job waits for each
    // run before it reads the next track.
    virtual int parallelRuns() { return 1; }
    // Starts a run beside the job on the request's own wave; false when it did not start
    // (a message was shown; the wave is the job's). The job takes the runs in track order.
    virtual bool startQueued(const GrabEncodeRequest&) { return false; }
    // The run of the row has ended; queuedDone then completes it at once.
    virtual bool queuedEnded(std::size_t /*row*/) { return true; }
    // Completes the run of the row once it has ended (tags, stores, sets the row's status):
    // false while it still runs. outputStored() then tells whether its file was stored.
    virtual bool queuedDone(std::size_t /*row*/) { return true; }
    // Ends the run of the row (the user aborted): its output is dropped and its wave left.
    virtual void abortQueued(std::size_t /*row*/) {}
};

// Everything the job works with. The references must outlive the job; the pointers may
// be null where a facility is absent.
struct GrabJobParts {
    Settings& settings;
    DiscRecord& disc;
    ReadMethod& readMethod;
    const TextTable& texts;
    FileSystem& fileSystem;
    Clock& clock;
    std::function<void()> pump;  // processes pending window messages
    GrabUi& ui;
    GrabDiscCheck& discCheck;
    std::string programDirectory;  // where copyinfo.txt goes
    GrabJobHooks* hooks = nullptr;
    GrabNormalizer* normalizer = nullptr;
    GrabEncoder* encoder = nullptr;
    GrabCopyFigures* figures = nullptr;
    // The "Copying" window that the helper's recording rounds report to (MSCDEX mode).
    CopyingProgress* copying = nullptr;
    Screensaver* screensaver = nullptr;
    PowerControl* power = nullptr;
    InstanceChannel* otherCopies = nullptr;  // continuous ripping
    // Tells a full destination disk from other write failures; the file system's own
    // figure when null.
    const FreeSpace* freeSpace = nullptr;
    // The rip databases; without them nothing is looked up.
    DatabaseLookup* databases = nullptr;
    std::string driveName{};  // for the rip log
};

// The message of a track that could not be written for lack of space, titled
// InsuffDiskTitle: the directory and the megabytes the track needs and those free.
inline constexpr const char* kDiskFullMessage =
    "The disk is full: the track could not be written to\n%s\n"
    "It needs %.2f Mb, but only %.2f Mb are free. The grab stops here.";

enum class GrabOutcome {
    NotStarted,   // a start check failed (its message was shown) or the user declined
    Completed,    // every selected track was processed
    Aborted,      // the user aborted all tracks, or the encoder wait was aborted
    Stopped,      // the read could not go on (did not start, drive did not answer)
    DiscChanged,  // another disc (or none) was found before a track
};

// The grab job of "&Grab!" and "&Test". One job at a time; run() returns when it ends.
class GrabJob {
  public:
    explicit GrabJob(GrabJobParts parts);

    GrabOutcome run(GrabMode mode);

    // The continuous-ripping signal of another copy: starts a grab when the disc in the
    // drive is not the one the last job grabbed. True when a job ran.
    bool onContinuousRippingSignal();

    bool running() const { return running_; }
    std::size_t currentRow() const { return currentRow_; }
    std::size_t rowsDone() const { return rowsDone_; }
    std::uint32_t lastJobDisc() const { return lastJobDisc_; }
    const std::vector<GrabbedFile>& grabbedFiles() const { return grabbed_; }

    // Results of the copy driver.
    enum class CopyResult { StopJob = 0, Done = 1, Retry = 2, Refused = 3 };

    // Per-track time waits, exposed for the fixed countdowns.
    static constexpr int kRetrySeconds = 4;
    static constexpr int kSpinUpMs = 3300;
    static constexpr int kEncoderPollMs = 100;

  private:
    GrabOutcome runJob(GrabMode mode);
    bool startChecks();
    bool checkDiscBeforeTrack();
    void showDiscStateMessage(DiscState state);
    CopyResult copyTrack(std::size_t row, GrabMode mode);
    bool spinUp(const CopyRange& range);
    int recordWithHelper(const RecordRequest& request);
    // Speed and lost synchronisations of the helper's last recording.
    ExtractionFigures helperFigures_;
    void finishTrack(std::size_t row, GrabMode mode);
    // The fast path's second read: a burst copy that neither database confirms is read
    // again with the method of the settings and Test & Copy. The result of the read whose
    // copy temp.wav then holds.
    // Whether the databases know the disc, asked once per job: only then can a burst copy
    // be confirmed, and only then does the fast path read with a burst copy first.
    bool discKnownToDatabases();
    int rereadUnlessConfirmed(std::size_t row, const RecordRequest& request,
                              std::optional<TrackSumsBuilder>& sums,
                              std::optional<std::uint32_t>& testCrc);
    void storeTemporaryWave(std::size_t row, const NamingSources& sources, const std::string& name,
                            bool listAsGrabbed, const std::string& from = {});
    void keepUnstoredWave(const std::string& from = {});
    void keepWaveOfAbortedEncoder(std::size_t row, const NamingSources& sources,
                                  const std::string& name);
    bool waitForEncoder();
    // Tracks that are encoded while the job reads on (or, in the second phase, beside each
    // other), oldest first.
    struct QueuedTrack {
        std::size_t row = 0;
        NamingSources sources;
        std::string name;
        std::string wavePath;  // the track's own temporary wave, or its stored one
        // False: no run was started for it (its encoder could not start, or Abort all came
        // before an encoder was free); its wave is kept when its turn comes.
        bool running = true;
        bool abortedBeforeStart = false;
        // The wave is stored under the track's name already (the second phase): it stays
        // there unless the track's output is stored.
        bool storedWave = false;
    };
    bool queueing() const { return queueLimit_ > 1; }
    void queueTrack(std::size_t row, const NamingSources& sources, const std::string& name);
    GrabEncodeRequest trackRequest(std::size_t row, const std::string& name,
                                   const NamingSources& sources, const std::string& wavePath);
    // Completes the oldest runs that have ended, waiting until at most `keep` are left.
    // False when the user aborted the wait.
    bool takeEndedRuns(std::size_t keep);
    // During a read: completes the runs at the front that have ended, without waiting.
    void takeRunsEndedDuringRead();
    // `aborted`: the user ended the run; its wave is kept under the track's name.
    void completeQueued(const QueuedTrack& queued, bool aborted);
    // Waits for every run, or with Abort all ends those still running.
    void finishQueue();
    // The queue line and the times left, told to the windows when they changed.
    void showQueue();
    void secondPhase();
    // The second phase with several encoders at once: the stored waves go through the queue.
    void encodeStoredWaves();
    // Looks the summed tracks up in the rip databases and writes the grab's log.
    // `completed`: every selected track was processed (the album gain is known).
    void verifyAndLog(GrabMode mode, bool completed);
    bool verifying() const;
    // Whole-disc images, gaps and the hidden track.
    bool prepareLayout(GrabMode mode);
    std::optional<TrackSpan> layoutSpan(int number) const;
    void finishImage(bool completed);
    // Deletes the unfinished image; the rows of the tracks read into it say it was not stored.
    void dropImage();
    RipLogRange imageLogRange() const;
    void ripHiddenTrack();
    void writeTrackCueSheet();
    void endJob(GrabOutcome outcome);
    bool retryCountdown(std::string_view key);
    // Waits while pumping; false when `stop` became true first.
    bool waitMs(std::int64_t milliseconds, const std::function<bool()>& stop);
    void refreshRow(std::size_t row);
    void removeTemporaryWave();
    std::string temporaryWavePath() const;
    NamingSources namingSources(const TrackRecord& track, int trackNumber);
    std::string copyingCaption(std::string_view key, const std::string& trackName) const;
    CopyingTrackInfo trackInfo(const CopyRange& range, std::size_t row, GrabMode mode,
                               const ProgressSpan& span = {});
    bool abortRequested();
    void restoreScreensaver();

    GrabJobParts p_;
    GrabJobHooks defaultHooks_;
    bool running_ = false;
    std::size_t currentRow_ = 0;
    std::size_t rowsDone_ = 0;
    bool trackAborted_ = false;  // this track was skipped or aborted
    bool jobAborted_ = false;    // abort all, or the encoder wait aborted: the job ends
    bool jobStopped_ = false;    // a wave could not be stored: the job ends
    bool screensaverHeld_ = false;
    bool muted_ = false;
    std::uint32_t lastJobDisc_ = 0;
    std::vector<GrabbedFile> grabbed_;
    std::set<int> tracksReached_;  // by number: the tracks whose copy this job began
    std::size_t queueLimit_ = 1;
    std::deque<QueuedTrack> queue_;
    std::optional<std::size_t> slotWaiter_;  // a track read and waiting for a free encoder
    std::size_t nextRead_ = 0;               // the first row not read yet
    // In the second phase: the first stored wave not handed to an encoder yet.
    std::optional<std::size_t> nextStored_;
    std::string queueLine_;
    std::string timeLeftLine_;
    DiscToc toc_;
    // The copy the fast path did not keep, deleted once the kept one is stored.
    std::string discardAfterStore_;
    std::optional<bool> fastPathDisc_;
    std::string arDisc_;  // what the look-ups of the disc said, for the log
    std::string ctdbDisc_;
    bool imageMode_ = false;  // the whole disc goes into one image with a CUE sheet
    GapLayout gapLayout_ = GapLayout::Appended;
    DiscIndexPoints points_;  // pregaps and index points, when the layout needs them
    CueDisc cueDisc_;
    std::unique_ptr<ImageWriter> image_;
    std::int32_t imageFirst_ = 0;
    std::int32_t imageSectors_ = 0;
    std::string hiddenTrackPath_;  // the kept hidden track's file; empty none
};

// A duration of the "Copying" window: "%d:%02d", or "%02d:%02d:%02d" from one hour on.
std::string CopyingTimeText(std::int64_t seconds);

}  // namespace ps
