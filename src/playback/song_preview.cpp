/*
 * Plays a 16-bit stereo 44,100 Hz wave file for the preview, reading one block into each output
 * buffer and, in modified mode, running each block through the analysis plan before it is queued.
 * fillBuffer records each queued buffer in a four-slot ring with its block number and mode, so
 * setModified can turn buffers already queued over to the other mode. A seek only moves the read
 * offset. While paused, a seek also stops the output, and pausedSeek_ tells outputStopped to keep
 * the file open so that pause() can start again from there.
 */
#include "playback/song_preview.h"

#include <algorithm>
#include <cstring>

#include "audio/wave_file.h"
#include "i18n/text_table.h"

namespace ps {

PreviewSource PreviewSourceFromAnalysis(const std::string& path, const AnalyseOutcome& outcome) {
    PreviewSource source;
    source.path = path;
    source.plan.blockLevels = outcome.analysis.blockPeaks;
    source.plan.referenceLevel = outcome.analysis.trackPeak;
    // A skipped plan keeps compression 0 and factor 1, so only the reference-level clipping
    // changes the sound.
    if (!outcome.plan.skipped) {
        source.plan.compression = outcome.plan.compression;
        source.plan.factor = outcome.plan.gain;
    }
    return source;
}

namespace {

// Where the samples of a checked wave file lie, cut to what the file holds.
struct AudioSpan {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

AudioSpan SpanOf(std::FILE* file, const WaveFormatInfo& info) {
    AudioSpan span;
    // The samples begin right after the four-byte data length.
    span.offset = info.dataLengthOffset + 4;
    std::int64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    // A short file gives only the bytes really there. A failed seek or ftell gives a size of 0 or
    // less, and so a length of 0.
    span.length = std::clamp<std::int64_t>(size - span.offset, 0, info.dataLength);
    return span;
}

// Opens a wave file and finds its samples; a message when the preview cannot play it.
PreviewMessage OpenPreviewFile(const std::string& path, const TextTable& texts, std::FILE*& file,
                               AudioSpan& span) {
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {texts.format("FileNotFound", path), "ErrorTitle"};
    }
    WaveFormatInfo info;
    const bool accepted = ReadWaveFormat(file, info);
    // On success the file stays open and the caller owns it.
    if (accepted && info.cdFormat) {
        span = SpanOf(file, info);
        return {};
    }
    std::fclose(file);
    file = nullptr;
    // A rejected file that claims the CD format or has no channels counts as not a wave file. Any
    // other file is described by its channels, bits and rate.
    if (!accepted && (info.cdFormat || info.channels == 0)) {
        return {texts.format("NotValid2Wav", path), "InvalidFileTitle"};
    }
    const WaveFormatDescription d = DescribeWaveFormat(info);
    return {texts.format("InvalidFileMsg", path, d.channels, d.bits, d.rate), "InvalidFileTitle"};
}

}  // namespace

PreviewMessage CheckPreviewFile(const std::string& path, const TextTable& texts) {
    std::FILE* file = nullptr;
    AudioSpan span;
    PreviewMessage message = OpenPreviewFile(path, texts, file, span);
    if (file != nullptr) {
        std::fclose(file);
    }
    return message;
}

SongPreview::SongPreview(WaveDevices& devices, const TextTable& texts)
    : texts_(texts), output_(devices) {
    output_.setFrameRate(44100);
    output_.setStereo(true);
    output_.setQuantization(16);
    output_.setBufferSize(kPreviewBlockBytes);
    output_.setNumBuffers(4);
    // One buffer holds one block, and the four buffers match the four ring slots.
    output_.onFillBuffer = [this](std::uint8_t* data, int& size) { return fillBuffer(data, size); };
    output_.onStop = [this] { outputStopped(); };
}

SongPreview::~SongPreview() {
    // Cleared first so that the stop below does not run outputStopped and onStopped while the
    // object is going away.
    output_.onStop = nullptr;
    output_.stopAtOnce();
    closeFile();
}

bool SongPreview::fail(std::string text, const char* titleKey) {
    message_ = {std::move(text), titleKey};
    return false;
}

bool SongPreview::play() {
    message_ = {};
    if (playing()) {
        return true;
    }
    closeFile();
    AudioSpan span;
    if (PreviewMessage problem = OpenPreviewFile(source_.path, texts_, file_, span)) {
        message_ = std::move(problem);
        return false;
    }
    firstSample_ = span.offset;
    // Rounded down to whole stereo frames: 1,001 bytes give 1,000.
    fileBytes_ = span.length & ~std::int64_t{3};
    readAt_ = 0;
    position_ = 0;
    column_ = -1;
    ring_ = {};
    ringNext_ = 0;
    paused_ = false;
    pausedSeek_ = false;
    output_.setPaused(false);
    if (!output_.play()) {
        const std::string device = output_.waveDevice.empty() ? "default" : output_.waveDevice;
        closeFile();
        return fail(std::string(texts_.text("CardProbLineIn")) + "\n\n" + device + ": " +
                    output_.errorText());
    }
    return true;
}

void SongPreview::pause() {
    if (pausedSeek_ && file_ != nullptr) {
        // The output was stopped for a seek while paused: it starts again from there.
        pausedSeek_ = false;
        paused_ = false;
        // The old buffers went with the stopped output, so the ring is emptied.
        ring_ = {};
        output_.setPaused(false);
        if (!output_.play()) {
            const std::string text = output_.errorText();
            closeFile();
            fail(std::string(texts_.text("CardProbLineIn")) + "\n\n" + text);
        }
        return;
    }
    if (!playing()) {
        return;
    }
    paused_ = !paused_;
    output_.setPaused(paused_);
}

void SongPreview::stop() {
    paused_ = false;
    pausedSeek_ = false;
    output_.setPaused(false);
    if (playing()) {
        // The file is then closed by outputStopped; pausedSeek_ was cleared above so that it takes
        // the full path.
        output_.stopAtOnce();
    } else {
        closeFile();
    }
}

void SongPreview::setModified(bool modified) {
    if (modified == modified_) {
        return;
    }
    modified_ = modified;
    // The queued buffers, newest first, so that the change is heard at once.
    for (int n = 0; n < static_cast<int>(ring_.size()); ++n) {
        // ringNext_ is the next slot to fill, so ringNext_ - 1 is the newest, and adding 3 keeps
        // the modulo positive. With ringNext_ = 1 the order is 0, 3, 2, 1.
        RingSlot& slot = ring_[static_cast<std::size_t>((ringNext_ + 3 - n) % 4)];
        if (slot.samples == nullptr || slot.modified == modified) {
            continue;
        }
        if (modified) {
            ModifyPreviewBlock(source_.plan, slot.block, slot.samples, slot.count);
        } else {
            RestorePreviewBlock(source_.plan, slot.block, slot.samples, slot.count);
        }
        slot.modified = modified;
    }
}

void SongPreview::seekColumn(int column) {
    if (file_ == nullptr) {
        return;
    }
    column = std::clamp(column, 0, kOverviewColumns - 1);
    const auto blocks = static_cast<std::int64_t>(source_.plan.blockLevels.size());
    // With 395 blocks, column 395 gives block 197. The two lead blocks are added so that
    // fillBuffer, which takes them off again, shows a column near the clicked one.
    const std::int64_t block = blocks * column / kOverviewColumns;
    readAt_ = std::min<std::int64_t>(kLeadBytes + block * kPreviewBlockBytes, fileBytes_);
    column_ = column;
    if (paused_ && playing()) {
        pausedSeek_ = true;
        // Marked first so that outputStopped keeps the file open for pause() to restart.
        output_.stopAtOnce();
    }
}

std::string SongPreview::playedText() const {
    // 176,400 bytes are one second of 16-bit stereo at 44,100 Hz (44,100 × 4), so 10,584,000 bytes
    // show as 01:00.
    const auto seconds = static_cast<int>(position_ / 176400);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

bool SongPreview::fillBuffer(std::uint8_t* data, int& size) {
    if (file_ == nullptr) {
        return false;
    }
    position_ = readAt_;
    const std::int64_t perColumn = std::max<std::int64_t>(sampleCount() / kOverviewColumns, 1);
    // The column is that of what is heard, two blocks behind the read offset. Past the last column
    // it stays unchanged.
    const std::int64_t column = std::max<std::int64_t>((position_ - kLeadBytes) / 2 / perColumn, 0);
    if (column < kOverviewColumns) {
        column_ = static_cast<int>(column);
    }
    const std::int64_t wanted =
        std::min<std::int64_t>({size, kPreviewBlockBytes, fileBytes_ - readAt_});
    std::size_t got = 0;
    // Seeks before every read, as seekColumn may have moved readAt_ since the last one.
    if (wanted > 0 && std::fseek(file_, static_cast<long>(firstSample_ + readAt_), SEEK_SET) == 0) {
        got = std::fread(data, 1, static_cast<std::size_t>(wanted), file_);
    }
    got &= ~std::size_t{3};
    if (onPosition) {
        onPosition();
    }
    if (got == 0) {
        return false;
    }
    // Blocks are counted from the first sample; a seek lands on a block's start.
    const auto block = static_cast<std::size_t>(readAt_ / kPreviewBlockBytes);
    readAt_ += static_cast<std::int64_t>(got);
    size = static_cast<int>(got);
    RingSlot& slot = ring_[static_cast<std::size_t>(ringNext_)];
    ringNext_ = (ringNext_ + 1) % 4;
    slot = {reinterpret_cast<std::int16_t*>(data), got / 2, block, false};
    if (modified_) {
        ModifyPreviewBlock(source_.plan, block, slot.samples, slot.count);
        slot.modified = true;
    }
    return true;
}

void SongPreview::outputStopped() {
    ring_ = {};
    if (pausedSeek_) {
        // A stop made for a paused seek keeps the file open and tells no one.
        return;
    }
    paused_ = false;
    closeFile();
    if (onStopped) {
        onStopped();
    }
}

void SongPreview::closeFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace ps
