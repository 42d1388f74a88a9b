#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_file.h"
#include "linein/line_in_files.h"
#include "linein/split_detector.h"

namespace ps {

struct Settings;
class FileSystem;
class TextTable;

enum class RecordMode : std::uint8_t { Manual = 1, AutoSplit = 2, Scheduled = 3 };

// The mode of the `LineInRecordMode` text; MANUAL when unknown.
RecordMode recordModeFromSetting(const std::string& text);

// Encoding while recording: each take goes to the encoder instead of a wave file.
class RecordingEncoder {
  public:
    virtual ~RecordingEncoder() = default;
    // A new take; false when the encoder cannot start.
    virtual bool start(const std::string& trackName, const std::string& artist,
                       const std::string& album) = 0;
    // The take's sound, on the recorder's writer thread between start and finish.
    virtual bool chunk(const std::uint8_t* data, std::size_t length) = 0;
    // Completes the output and gives it the take's file name (a directory entry without
    // extension). `path` empty: that failed and nothing is left; `stored` false: the
    // output is kept under the temporary name `path`, `problem` says why.
    struct Output {
        std::string path;
        bool stored = false;
        std::string problem;
    };
    virtual Output finish(const std::string& fileName) = 0;
    // The take is thrown away with its partial output.
    virtual void cancel() = 0;
};

// A finished recording.
struct RecordedTrack {
    std::string path;         // the file under its final name (or where it is kept)
    bool stored = true;       // false: it could not be given its name and `path` is temporary
    bool cutShort = false;    // the take ended early (a write failed) and holds what was written
    std::string problem;      // why it was cut short or is not named
    std::string name;         // the track name
    double startSeconds = 0;  // where in the recording it begins
    double lengthSeconds = 0;
    int droppedBuffers = 0;
    std::string rowText;  // the row's copy status
};

// The line-in recorder: it takes every recorded buffer of 23520 bytes (16-bit stereo
// 44100 Hz) from the sound card's handler on the owner's thread, keeps them in a ring,
// and a writer thread of its own carries the ring to a temporary file of its own in the
// destination ("temp-take-XXXXXX.wav", locked while it is written). A full ring drops
// the buffer and counts it; the handler never waits for the disk. The header's sizes
// are brought up to date on the disk every 75 buffers (10 s), so a crash keeps a
// playable file, which the next session keeps under a name of its own. A take goes on in
// the next file before the wave format's size limit, as a split does; a write that fails
// ends the take with what reached the disk. Manual recording ends by Stop or after a
// number of minutes; automatic splitting waits for sound and cuts at pauses; scheduled
// recording is started and stopped by the schedule and fades in and out.
class LineInRecorder {
  public:
    static constexpr int kBufferBytes = 23520;
    static constexpr int kBufferFrames = 5880;
    // 64 buffers: 8.5 s of sound in memory before a slow disk costs anything.
    static constexpr int kDefaultRingSlots = 64;

    LineInRecorder(Settings& settings, FileSystem& fileSystem, const TextTable& texts,
                   int ringSlots = kDefaultRingSlots);
    ~LineInRecorder();
    LineInRecorder(const LineInRecorder&) = delete;
    LineInRecorder& operator=(const LineInRecorder&) = delete;

    std::string destinationDirectory;
    RecordMode mode = RecordMode::Manual;
    TrackNames names;
    // "Auto stop after" and its minutes (clamped to 1..100 when Record is pressed).
    bool autoStop = false;
    int autoStopMinutes = 30;
    // The date and time of a scheduled recording, appended to its name when
    // AppendDateAndTimeToFileNames is set ("/" and ":" already replaced).
    std::string timeStamp;
    SplitDetector& detector() { return detector_; }
    // Set: the takes are encoded while they are recorded and no wave file is written.
    RecordingEncoder* directEncoder = nullptr;
    // The most audio one file takes before the take goes on in the next; lower only in
    // tests.
    std::uint64_t fileLimitBytes = kWaveDataLimit;

    // What the window shows.
    std::function<void(const std::string&)> onStatus;
    std::function<void(int row, const std::string&)> onRow;
    std::function<void(int leftPercent100, int rightPercent100)> onLevels;  // peak × 10000 / 32768
    std::function<void(const std::string& key)> onMessage;                  // a message box
    // A message box of its own text: a take kept cut short or under a temporary name, or
    // takes left over from an earlier session that were kept.
    std::function<void(const std::string& text)> onNotice;
    // The notice of kept left-over takes, which is news rather than a fault; without it
    // the notice goes to onNotice.
    std::function<void(const std::string& text)> onRecovered;
    std::function<void(const RecordedTrack&)> onTrackFinished;
    // The count of dropped buffers of the running track, each time it grows; without it
    // the count goes to the status.
    std::function<void(int count)> onSpeedProblems;

    // The buffer handler: false while closing, so the card stops.
    bool bufferFilled(std::uint8_t* data, int size);
    // Whether the ring has a free slot for the next buffer. A source that can wait (a file
    // read as fast as possible) waits for one instead of losing the buffer.
    bool ringHasRoom() const;
    // The card's count of overruns so far, before each buffer: sound the card lost
    // because the handler was late counts as dropped buffers of the running track.
    void noteCardOverruns(int total);

    // The Record button (or the program, re-arming after a split or for the schedule).
    void record(bool byUser = true);
    // The Stop button: the track ends and is kept.
    void stop();
    // The Abort button: the track is thrown away.
    void abort();
    // Closing: stops at once, the running track is thrown away.
    void close();

    // Keeps the temporary recordings that an earlier session left in the destination
    // under names of their own and tells onNotice once; runs before every take. Returns
    // the kept files.
    std::vector<std::string> recoverLeftovers();
    // Every file recoverLeftovers kept so far.
    const std::vector<std::string>& recoveredTakes() const { return recovered_; }

    // A take named by its number ("Track 7") must not become "Track 1 (2)" because an
    // earlier session's "Track 1" is still there: the next number follows the highest of
    // such files in the folder the next take goes to, unless that would pass over rows
    // that have names.
    void continueTrackNumbers();

    // The name the next (or running) track gets.
    std::string trackName() const;
    bool armed() const { return armed_; }
    bool recording() const { return recording_; }
    int speedProblems() const { return speedProblems_; }
    int totalDropped() const { return totalDropped_; }
    std::int64_t buffersSeen() const { return buffersSeen_; }
    const std::vector<RecordedTrack>& tracks() const { return tracks_; }
    // The time of the running track as the window shows it (from its first buffer).
    std::int64_t trackMs() const { return trackBuffers_ * 2000 / 15 + 300; }

    // The files recorded since the last call, for the caller to treat.
    std::vector<std::string> takeUnprocessed();

    // Scheduled recording: the schedule starts a track with a fade-in over 23 buffers and
    // ends it after a fade-out of 23 buffers (none for entries under 10 s).
    void startScheduled(const std::string& statusText);
    void endScheduled(bool fadeOut);
    bool scheduledFadeDone() const { return endFade_ == -1; }

  private:
    // The folder the next take goes to: the destination, in the artist's and the album's
    // folders when those are used.
    std::string takeDirectory() const;
    struct Slot {
        std::vector<std::uint8_t> data;
        int size = 0;
    };
    struct Writer;

    void store(const std::uint8_t* data, int size);
    void startTrack(int preRoll, bool continuation = false);
    void endTrack(bool keep, bool fadeOut = true);
    void finishWriter(bool keep);
    void finishEncoded(Writer& writer);
    void keepFailedTake(Writer& writer, RecordedTrack& track);
    void storeWave(Writer& writer, RecordedTrack& track);
    void trackStored(RecordedTrack& track);
    std::string text(const char* key) const;
    void status(const std::string& text);
    std::int16_t* slotSamples(std::int64_t index);

    Settings& settings_;
    FileSystem& fileSystem_;
    const TextTable& texts_;
    std::vector<Slot> ring_;
    std::atomic<std::int64_t> written_{0};  // buffers stored so far (the write position)
    std::unique_ptr<Writer> writer_;
    SplitDetector detector_;

    bool armed_ = false;
    bool recording_ = false;
    bool closing_ = false;
    int speedProblems_ = 0;
    // The highest sample of the take so far (of its files, when it goes on in a next one);
    // at most kSilentPeak (below -60 dBFS) the take holds only silence or noise.
    int takePeak_ = 0;
    static constexpr int kSilentPeak = 32;
    int cardOverruns_ = -1;  // the card's count when last seen; -1 before the first
    int totalDropped_ = 0;
    std::int64_t buffersSeen_ = 0;
    std::int64_t trackStartBuffer_ = 0;  // first buffer of the track
    std::int64_t trackBuffers_ = 0;      // buffers since the track started (for its time)
    int fadeIn_ = 0;                     // scheduled recording: buffers faded in so far
    int endFade_ = 0;                    // 0 none, 23..1 buffers to fade, -1 done
    std::string scheduledStatus_;
    std::vector<RecordedTrack> tracks_;
    std::vector<std::string> recovered_;
    std::size_t processed_ = 0;  // tracks already post-processed
    void countDropped(int buffers);
};

}  // namespace ps
