#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "audio/wave_audio_io.h"
#include "playback/preview_transform.h"

namespace ps {

class TextTable;

// The file a preview plays, with what the analysis planned for it.
struct PreviewSource {
    std::string path;
    PreviewPlan plan;
};

// The preview source of an analysed file: the block peaks, the track peak as the
// reference level, the planned compression and gain (none when the plan skipped the
// file, so that the modified sound is the original within the clipping).
PreviewSource PreviewSourceFromAnalysis(const std::string& path, const AnalyseOutcome& outcome);

// A message for the user: its text and the key of its title.
struct PreviewMessage {
    std::string text;
    const char* titleKey = nullptr;  // nullptr: the program's name
    explicit operator bool() const { return !text.empty(); }
};

// Checks that a file is a wave file the preview can play (16-bit stereo 44,100 Hz PCM);
// the message the advanced engine gives for one it cannot take otherwise.
PreviewMessage CheckPreviewFile(const std::string& path, const TextTable& texts);

// The song preview's player: reads the file block by block into the wave output, applies
// the planned change to the blocks in modified mode, and turns the queued blocks over at
// once when the mode changes. The owner services output() from its event loop.
class SongPreview {
  public:
    static constexpr int kOverviewColumns = 790;
    static constexpr int kLeadBytes = 2 * kPreviewBlockBytes;  // heard before the one filled

    SongPreview(WaveDevices& devices, const TextTable& texts);
    ~SongPreview();
    SongPreview(const SongPreview&) = delete;
    SongPreview& operator=(const SongPreview&) = delete;

    void setSource(PreviewSource source) { source_ = std::move(source); }
    const PreviewSource& source() const { return source_; }
    // The card to play on; empty means "default".
    void setDevice(const std::string& device) { output_.waveDevice = device; }

    // Opens the file and starts the output from its beginning. False with message() set
    // when the file is not a wave file the preview can play or the card cannot play.
    bool play();
    // Toggles the pause; after a seek while paused it starts the output again.
    void pause();
    // Stops the output and closes the file.
    void stop();
    // The play mode; switching while playing turns the queued buffers over.
    void setModified(bool modified);
    bool modified() const { return modified_; }
    // A click on a picture column (0..789): the audible position moves there.
    void seekColumn(int column);

    bool playing() const { return output_.deviceOpen(); }
    bool paused() const { return paused_; }
    bool fileOpen() const { return file_ != nullptr; }
    const PreviewMessage& message() const { return message_; }
    // Bytes of samples read when the last buffer was filled, as "%02d:%02d" below.
    std::int64_t positionBytes() const { return position_; }
    std::string playedText() const;
    // The column of the overview the audible position is in; -1 before the first.
    int currentColumn() const { return column_; }
    // 16-bit samples of the data chunk, both channels counted.
    std::int64_t sampleCount() const { return fileBytes_ / 2; }

    AudioOut& output() { return output_; }

    // Called after every filled buffer (position and column) and when the output stopped
    // by itself or by Stop.
    std::function<void()> onPosition;
    std::function<void()> onStopped;

  private:
    struct RingSlot {
        std::int16_t* samples = nullptr;
        std::size_t count = 0;
        std::size_t block = 0;
        bool modified = false;
    };
    bool fillBuffer(std::uint8_t* data, int& size);
    void outputStopped();
    void closeFile();
    bool fail(std::string text, const char* titleKey = nullptr);

    const TextTable& texts_;
    AudioOut output_;
    PreviewSource source_;
    std::FILE* file_ = nullptr;
    std::int64_t firstSample_ = 0;
    std::int64_t fileBytes_ = 0;  // samples in the file, in bytes
    std::int64_t readAt_ = 0;     // next byte of samples to read
    std::int64_t position_ = 0;
    int column_ = -1;
    bool modified_ = true;
    bool paused_ = false;
    bool pausedSeek_ = false;
    std::array<RingSlot, 4> ring_{};
    int ringNext_ = 0;
    PreviewMessage message_;
};

}  // namespace ps
