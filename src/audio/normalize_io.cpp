/*
 * Provides file helpers and the per-pass machinery for rewriting 16-bit audio data. OpenFile hands
 * back unbuffered streams, while PassOutput writes either a new file or a hidden sibling of the
 * original through its own buffer. For a sibling, commit flushes and syncs it, copies the
 * permissions and renames it over the original, and any failure removes what was written.
 * ScaleTable precomputes the gained result and a clip flag for every 16-bit value, so apply can
 * rescale blocks of little-endian samples, count clips and track the new peak. FinishPass copies
 * the bytes after the data, closes the input, commits, and records a failure code in the outcome.
 */
#include "audio/normalize_io.h"

#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "settings/settings.h"

namespace ps::normalize_detail {

namespace {

// Chunk size for CopyRange (64 KiB), allocated once per call.
constexpr std::size_t kCopyPiece = 1 << 16;
constexpr std::size_t kScaleBlock = 2048;  // samples scaled at a time, in the first-level cache

// setvbuf is only valid before any other operation on the stream, so this runs straight after
// fopen; a null stream passes through as an empty File.
File Unbuffered(std::FILE* file) {
    if (file != nullptr) {
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    return File(file);
}

// Native 16-bit values from little-endian bytes and back; on a little-endian machine a
// plain copy, which the compiler turns into vector moves.
void Load16(const std::uint8_t* bytes, std::int16_t* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(values, bytes, 2 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = static_cast<std::int16_t>(Sample16(bytes + 2 * i));
        }
    }
}

void Store16(const std::int16_t* values, std::uint8_t* bytes, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, values, 2 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            Put16(bytes + 2 * i, values[i]);
        }
    }
}

}  // namespace

// The error_code overload makes a missing or unreachable path return false instead of throwing.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool IsDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

File OpenFile(const std::string& path, const char* mode) {
    // A directory gives a null File without fopen being called.
    if (IsDirectory(path)) {
        return nullptr;
    }
    return Unbuffered(std::fopen(path.c_str(), mode));
}

bool SeekTo(std::FILE* file, std::int64_t offset) {
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

AudioSpan SpanOf(std::FILE* file, const WaveFormatInfo& info) {
    AudioSpan span;
    // The sample bytes start just after the 4-byte data length field.
    span.offset = info.dataLengthOffset + 4;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        span.fileSize = std::ftell(file);
    }
    // The header's length is cut to the bytes actually present and never goes negative: with
    // offset 44, a file size of 500,044 and a header claiming 1,000,000, the length is 500,000.
    span.length = std::clamp<std::int64_t>(span.fileSize - span.offset, 0, info.dataLength);
    return span;
}

bool CopyRange(std::FILE* from, std::FILE* to, std::int64_t begin, std::int64_t end) {
    // An empty or reversed range succeeds without touching either stream.
    if (end <= begin) {
        return true;
    }
    if (!SeekTo(from, begin)) {
        return false;
    }
    std::vector<std::uint8_t> piece(kCopyPiece);
    for (std::int64_t at = begin; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kCopyPiece, end - at));
        // A short read counts as failure, so a file shorter than end fails the copy rather than
        // writing less.
        if (std::fread(piece.data(), 1, want, from) != want ||
            std::fwrite(piece.data(), 1, want, to) != want) {
            return false;
        }
        at += static_cast<std::int64_t>(want);
    }
    return true;
}

bool PassOutput::createReplacement(const std::string& original) {
    abandon();
    // Through a link, the file it names is replaced, and the link stays.
    std::error_code error;
    std::filesystem::path source = std::filesystem::canonical(original, error);
    if (error) {
        source = original;
    }
    const std::filesystem::path dir = source.parent_path();
    // Tries ".name.normalizing-1" through "-999" in the same directory, so the rename in commit
    // stays on one file system.
    for (int n = 1; n < 1000; ++n) {
        std::string name = source.filename().string();
        name.insert(name.begin(), '.');
        name.append(".normalizing-").append(std::to_string(n));
        path_ = (dir / name).string();
        // "x": never take over a file that is already there.
        if (opened(std::fopen(path_.c_str(), "wb+x"))) {
            break;
        }
        // fopen failed, yet no file holds the name, so the failure was not a clash and further
        // numbers would fail the same way.
        if (!Exists(path_)) {
            break;  // the directory is not writable
        }
    }
    // Reached when every number was taken or the directory refused the file.
    if (!file_) {
        path_.clear();
        return false;
    }
    // A non-empty original_ marks replacement mode for commit.
    original_ = source.string();
    return true;
}

bool PassOutput::createNew(const std::string& path) {
    abandon();
    if (!opened(std::fopen(path.c_str(), "w+b"))) {
        return false;
    }
    path_ = path;
    original_.clear();
    return true;
}

bool PassOutput::opened(std::FILE* file) {
    if (file == nullptr) {
        return false;
    }
    // buffer_ outlives the stream because it stays a member until file_ is closed; a bufferBytes_
    // of zero means unbuffered.
    buffer_.resize(bufferBytes_);
    std::setvbuf(file, buffer_.data(), bufferBytes_ > 0 ? _IOFBF : _IONBF, bufferBytes_);
    file_.reset(file);
    return true;
}

bool PassOutput::commit() {
    if (!file_) {
        return false;
    }
    // A full disk shows only when the buffer reaches the file, or at the close.
    bool ok = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    // A replacement is on the disk before it takes the name of the only other copy.
    if (ok && fileSystem_ != nullptr && !original_.empty()) {
        ok = fileSystem_->syncFile(file_.get());
    }
    // The stream is released before fclose so file_ never closes it a second time, and the close
    // runs even when the flush failed.
    ok = std::fclose(file_.release()) == 0 && ok;
    if (ok && !original_.empty()) {
        std::error_code error;
        // Failing to read or copy the permissions does not fail the commit.
        const auto permissions = std::filesystem::status(original_, error).permissions();
        if (!error) {
            std::filesystem::permissions(path_, permissions, error);
        }
        if (fileSystem_ != nullptr) {
            ok = fileSystem_->replaceFile(path_, original_);
        } else {
            std::filesystem::rename(path_, original_, error);
            ok = !error;
        }
    }
    if (!ok) {
        removeWritten();
    }
    // On success path_ names the final file (the original for a replacement, the given path
    // otherwise); on failure it is emptied.
    path_ = ok ? (original_.empty() ? path_ : original_) : std::string();
    original_.clear();
    return ok;
}

void PassOutput::abandon() {
    // After commit file_ is empty, so abandoning then never deletes a committed file.
    if (file_) {
        file_.reset();
        removeWritten();
        path_.clear();
    }
}

void PassOutput::removeWritten() const {
    if (fileSystem_ != nullptr) {
        fileSystem_->removeFile(path_);
    } else {
        std::remove(path_.c_str());
    }
}

std::int64_t NowMs(Clock* clock) {
    // Without a clock every time is 0, so elapsed times are 0 too.
    return clock != nullptr ? clock->nowMs() : 0;
}

std::int64_t ElapsedMs(Clock* clock, std::int64_t start) {
    return clock != nullptr ? clock->nowMs() - start : 0;
}

int Percent(std::int64_t done, std::int64_t total) {
    // A zero or negative total counts as finished; otherwise 1 of 3 gives 33.
    if (total <= 0) {
        return 100;
    }
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

void Extremes16(const std::uint8_t* bytes, std::size_t samples, int& hi, int& lo) {
    // hi and lo carry extremes across calls; clamping them into 16 bits keeps the comparisons in
    // int16.
    auto h = static_cast<std::int16_t>(std::clamp(hi, -32768, 32767));
    auto l = static_cast<std::int16_t>(std::clamp(lo, -32768, 32767));
    std::array<std::int16_t, kScaleBlock> values;
    for (std::size_t at = 0; at < samples; at += kScaleBlock) {
        const std::size_t n = std::min(kScaleBlock, samples - at);
        Load16(bytes + 2 * at, values.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            h = std::max(h, values[i]);
            l = std::min(l, values[i]);
        }
    }
    hi = std::max<int>(hi, h);
    lo = std::min<int>(lo, l);
}

// A pass has one gain, and a 16-bit sample only 65,536 values: each result is computed
// once instead of once per sample.
ScaleTable::ScaleTable(double gain) : out_(65536), clipped_(65536) {
    for (int s = -32768; s <= 32767; ++s) {
        // Rounds half away from zero: with gain 1.5, 3 gives 4.5 + 0.5 = 5.0 and -3 gives -5.0,
        // both truncated to ±5.
        const double v = s * gain + (s < 0 ? -0.5 : 0.5);
        const auto index = static_cast<std::size_t>(s + 32768);
        // Truncation toward zero keeps any v strictly between -32769 and 32768 in range, so only
        // values beyond these limits are flagged.
        clipped_[index] = (v >= 32768.0 || v <= -32769.0) ? 1 : 0;
        out_[index] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
}

// Rewrites little-endian samples in place, only ever raises peak, and returns the number of
// samples that clipped.
std::int64_t ScaleTable::apply(std::uint8_t* bytes, std::size_t samples, int& peak) const {
    std::int64_t clipped = 0;
    // Starting at 0 means silence yields a peak of 0, never a negative sample's image.
    std::int16_t hi = 0;
    std::int16_t lo = 0;
    // Offsetting by 32768 lets a signed sample index both tables directly.
    const std::int16_t* out = out_.data() + 32768;
    const std::uint8_t* flags = clipped_.data() + 32768;
    std::array<std::int16_t, kScaleBlock> values;
    for (std::size_t at = 0; at < samples; at += kScaleBlock) {
        const std::size_t n = std::min(kScaleBlock, samples - at);
        std::uint8_t* p = bytes + 2 * at;
        Load16(p, values.data(), n);
        std::int16_t blockHi = 0;
        std::int16_t blockLo = 0;
        for (std::size_t i = 0; i < n; ++i) {
            blockHi = std::max(blockHi, values[i]);
            blockLo = std::min(blockLo, values[i]);
        }
        // The results follow the order of the samples, so full scale stops the samples at
        // the two ends of the range, and stops some in this block only if it stops its
        // largest or its smallest.
        if (flags[blockHi] != 0 || flags[blockLo] != 0) {
            int over = 0;
            for (std::size_t i = 0; i < n; ++i) {
                over += flags[values[i]];
            }
            clipped += over;
        }
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = out[values[i]];
        }
        Store16(values.data(), p, n);
        hi = std::max(hi, blockHi);
        lo = std::min(lo, blockLo);
    }
    // Likewise the extremes map to the new peak.
    const int a = out[hi];
    const int b = out[lo];
    peak = std::max({peak, a < 0 ? -a : a, b < 0 ? -b : b});
    return clipped;
}

void UpdateComputerSpeed(Settings& settings, double speed) {
    if (settings.LockTimeCalculation || speed <= 0) {
        return;
    }
    // A running average with the old value: speed 1.5 over a stored 100 gives (150 + 100) / 2 =
    // 125, capped at 32767.
    const double value = (speed * 100 + settings.ComputerSpeed) / 2;
    settings.ComputerSpeed = static_cast<std::int16_t>(std::min(value, 32767.0));
}

int FinishPass(int code, File& in, PassOutput& output, std::int64_t tailBegin, std::int64_t tailEnd,
               NormalizeOutcome& outcome) {
    // The tail after the sample data is copied only when the pass changed something.
    if (code == normalize_result::Modified &&
        !CopyRange(in.get(), output.file(), tailBegin, tailEnd)) {
        code = normalize_result::ReadFailed;
    }
    // The input is closed before commit renames the new file over the original.
    in.reset();
    if (code == normalize_result::Modified && !output.commit()) {
        code = normalize_result::WriteFailed;
    }
    if (code != normalize_result::Modified) {
        output.abandon();
        outcome.code = code;
        // Only a failed commit is reported with the disk-space message; read failures keep their
        // code alone.
        if (code == normalize_result::WriteFailed) {
            outcome.message = NormalizeMessage{"NoDiskSpace", nullptr, {}};
        }
    }
    return code;
}

}  // namespace ps::normalize_detail
