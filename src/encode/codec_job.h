#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/track_tag.h"
#include "audio/wave_file.h"
#include "encode/encode_file.h"
#include "tags/id3_editor.h"
#include "tags/id3_tag.h"

namespace ps {

class FileSystem;
struct Settings;

// What an internal encoder shows while it works; the GUI's windows and the command line
// implement what they show, tests record it.
class CodecProgress {
  public:
    virtual ~CodecProgress() = default;
    virtual void percent(int /*value*/) {}
    // The largest magnitude since the last call, and the overall peak in percent.
    virtual void level(int /*peak*/, int /*overallPercent*/) {}
    // "%d:%02d" elapsed; remaining is empty until an estimate is shown.
    virtual void times(const std::string& /*elapsed*/, const std::string& /*remaining*/) {}
    virtual void message(const EncodeMessage& /*message*/) {}
    // Lets the front end handle pending events; called once per chunk.
    virtual void pump() {}
    // The user's abort (the grab's abort or the file job's); read once per chunk.
    virtual bool aborted() { return false; }
};

// One wave file to encode inside the program.
struct CodecFileJob {
    std::string inputPath;
    std::string outputPath;  // created new; an existing file is never replaced
    std::string modeText;    // CodecMode
    bool highQuality = false;
    TrackTagFields tag;
    Id3TagSource tagSource;
    WmaAttributes wmaFields;  // the ID3 editor's WMA texts, for a WMA output
    // Sees the audio as CD-format stereo frames as it is read for encoding; may be empty.
    std::function<void(const std::int16_t* stereo, std::size_t frames)> audioTap;
};

struct CodecFileResult {
    int code = 0;
    bool aborted = false;
    bool written = false;   // the output is complete under outputPath
    std::string finalName;  // from the input's track tag block; empty without one
    std::uint64_t audioBytes = 0;
    std::int64_t elapsedMs = 0;
};

// A wave file read as the CD format (16-bit stereo 44,100 Hz), whatever it holds: mono
// is doubled, 8-bit widened, other rates resampled. A data chunk longer than the file is
// read up to the file's end.
class CdFormatWaveReader {
  public:
    CdFormatWaveReader() = default;
    ~CdFormatWaveReader();
    CdFormatWaveReader(const CdFormatWaveReader&) = delete;
    CdFormatWaveReader& operator=(const CdFormatWaveReader&) = delete;

    enum class OpenResult { Ok, CouldNotOpen, NotSupported };
    OpenResult open(const std::string& path);
    const WaveFormatInfo& format() const { return info_; }
    // Audio bytes in the file's own format, and as CD audio.
    std::uint64_t sourceBytes() const { return sourceBytes_; }
    std::uint64_t cdBytes() const;
    std::uint64_t sourceBytesRead() const { return sourceDone_; }
    // Up to `frames` stereo frames; fewer only at the end. False on a read error.
    bool read(std::size_t frames, std::vector<std::int16_t>& samples);
    bool atEnd() const;

  private:
    bool fill(std::size_t frames);
    std::FILE* file_ = nullptr;
    WaveFormatInfo info_;
    std::uint64_t sourceBytes_ = 0;
    std::uint64_t sourceDone_ = 0;
    std::vector<std::int16_t> pending_;  // source frames as 16-bit stereo, not yet resampled
    double position_ = 0.0;              // resampling position inside pending_
    bool exhausted_ = false;
};

// Mixes stereo frames down to one channel: (left + right) / 2, truncated toward zero.
std::vector<std::int16_t> MixToMono(const std::int16_t* stereo, std::size_t frames);

// Elapsed and remaining times and the level meter, at most every 470 ms.
class CodecProgressClock {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // `now` reads the time (the steady clock when empty; tests give their own).
    explicit CodecProgressClock(CodecProgress* progress, Now now = {});
    void samples(const std::int16_t* data, std::size_t count);
    void update(std::uint64_t done, std::uint64_t total);
    std::int64_t elapsedMs() const;

  private:
    CodecProgress* progress_;
    Now now_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastTimes_;
    int lastPercent_ = -1;
    int peakSinceUpdate_ = 0;
    int overallPeak_ = 0;
    std::int64_t remainingShown_ = 100000;
};

// "%d:%02d", or "%02d:%02d:%02d" from an hour on.
std::string FormatRemaining(std::int64_t seconds);

// Averages the seconds of encoding per second of audio into CodecHq or CodecLq when more
// than 20 seconds of audio were encoded and the calculation is not locked.
void NoteCodecSpeed(Settings& settings, bool highQuality, std::int64_t elapsedMs,
                    std::uint64_t audioBytes);

// Creates the output without replacing anything; null when the name is taken.
std::FILE* CreateCodecOutput(FileSystem& fileSystem, const std::string& path);
// Hands a message of the encoding to the front end, when there is one.
void ReportCodecMessage(CodecProgress* progress, const EncodeMessage& message);
// Commits and closes a finished output; when any of it fails the output is deleted and
// the result is false.
bool CommitCodecOutput(FileSystem& fileSystem, std::FILE*& file, const std::string& path);
// The last step of every file encoding whose output is complete: commits it and notes
// the result and the codec's speed; when the commit fails the output is deleted, the
// disk message shown and the result gets `failureCode`.
void FinishCodecFile(FileSystem& fileSystem, std::FILE*& output, const CodecFileJob& job,
                     Settings& settings, CodecProgress* progress, std::uint64_t audioBytes,
                     std::int64_t elapsedMs, int failureCode, CodecFileResult& result);
// Closes and deletes a partial output.
void DiscardCodecOutput(FileSystem& fileSystem, std::FILE*& file, const std::string& path);
// Writes all bytes; false on a short write.
bool WriteAll(std::FILE* file, const std::uint8_t* data, std::size_t size);

}  // namespace ps
