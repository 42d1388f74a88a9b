/*
 * Writes canonical 44-byte PCM wave files and inspects existing ones. WaveWriter owns a FILE
 * opened by create() or createUnique(), buffered through its own 1 MiB buffer. writeAudio()
 * appends audio and counts dataLength, writeHeader() writes the public header member at offset 0,
 * and close() or discard() end the file. ReadWaveFormat reads channels, rate and bits from fixed
 * offsets and finds the data length field with SimpleMatch. RepairWaveFile rewrites the header to
 * match the file's actual size, and TemporaryFileStem gives one random name stem per process.
 */
#include "audio/wave_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file_system.h"

namespace ps {

namespace {

// This 1 MiB buffer is handed to setvbuf. The writer owns it, and its destructor closes the file
// before the buffer is freed.
constexpr std::size_t kStreamBufferSize = 1 << 20;

// Stored little-endian, as wave files store every number.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Both bytes promote to int, so the result is 0..65535.
int Get16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Lower-cases ASCII letters only, as the platform's single-byte lower-casing does for
// the letters the readers look for.
std::uint8_t LowerByte(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

}  // namespace

WaveHeader WaveHeader::ForDataLength(std::uint32_t dataLength) {
    WaveHeader header;
    header.dataLength = dataLength;
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 plus the audio, so 1000
    // bytes of data give 1036.
    header.riffSize = dataLength + 36;
    return header;
}

std::array<std::uint8_t, kWaveHeaderSize> WaveHeader::encode() const {
    std::array<std::uint8_t, kWaveHeaderSize> b{};
    std::memcpy(&b[0], "RIFF", 4);
    Put32(&b[4], riffSize);
    std::memcpy(&b[8], "WAVE", 4);
    std::memcpy(&b[12], "fmt ", 4);
    // The fmt chunk is 16 bytes: the six fields at 20..35.
    Put32(&b[16], 16);
    Put16(&b[20], formatTag);
    Put16(&b[22], channels);
    Put32(&b[24], sampleRate);
    Put32(&b[28], bytesPerSecond);
    Put16(&b[32], blockAlign);
    Put16(&b[34], bitsPerSample);
    std::memcpy(&b[36], "data", 4);
    Put32(&b[40], dataLength);
    return b;
}

WaveWriter::WaveWriter() : streamBuffer_(kStreamBufferSize) {}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::create(const std::string& path) {
    close();
    // "wb+" truncates an existing file and allows reading back.
    std::FILE* file = std::fopen(path.c_str(), "wb+");
    if (file == nullptr) {
        return false;
    }
    // setvbuf must come before any I/O on the stream.
    std::setvbuf(file, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
    adopt(file, path);
    return true;
}

bool WaveWriter::createUnique(FileSystem& fileSystem, const std::string& directory,
                              const std::string& prefix, const std::string& suffix) {
    close();
    std::string path;
    std::FILE* file = fileSystem.createUniqueFile(directory, prefix, suffix, 0644, path);
    if (file == nullptr) {
        return false;
    }
    std::setvbuf(file, streamBuffer_.data(), _IOFBF, streamBuffer_.size());
    adopt(file, path);
    // Remembered so that discard() removes the file through the same file system.
    fileSystem_ = &fileSystem;
    return true;
}

void WaveWriter::adopt(std::FILE* file, const std::string& path) {
    if (file_ != nullptr && file_ != file) {
        close();
    }
    file_ = file;
    path_ = path;
    // Each adopted file starts counting audio from zero.
    dataLength = 0;
}

bool WaveWriter::close() {
    if (file_ == nullptr) {
        return true;
    }
    // ferror catches a write that failed earlier even if this flush succeeds. file_ is cleared
    // even on failure, while path_ stays for discard().
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

bool WaveWriter::discard() {
    close();
    if (path_.empty()) {
        return true;
    }
    if (fileSystem_ != nullptr) {
        return fileSystem_->removeFile(path_);
    }
    // A file that is already gone counts as removed.
    return std::remove(path_.c_str()) == 0 || errno == ENOENT;
}

bool WaveWriter::writeHeader() {
    if (file_ == nullptr) {
        return false;
    }
    const auto bytes = header.encode();
    // Seeks to the start each time, leaving the stream at byte 44. The header is written as it
    // stands; dataLength is not copied into it here.
    bool ok = std::fseek(file_, 0, SEEK_SET) == 0;
    ok = ok && std::fwrite(bytes.data(), 1, 8, file_) == 8;
    ok = ok && std::fwrite(bytes.data() + 8, 1, 36, file_) == 36;
    // A full disk shows only when the buffer reaches the file.
    ok = ok && std::fflush(file_) == 0;
    return ok;
}

bool WaveWriter::writeAudio(const std::uint8_t* data, std::size_t length) {
    if (file_ == nullptr) {
        return false;
    }
    const std::size_t written = std::fwrite(data, 1, length, file_);
    // Only the bytes actually written are counted, so after a short write dataLength still matches
    // what reached the stream.
    dataLength += static_cast<std::uint32_t>(written);
    return written == length;
}

const std::string& TemporaryFileStem() {
    // Computed once per process, so every call returns the same "temp-" plus six letters.
    static const std::string stem = [] {
        static constexpr char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device device;
        std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                               static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
        // sizeof includes the terminator, so 63 - 2 = 61 is the index of the last of the 62
        // letters.
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        std::string name = "temp-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        return name;
    }();
    return stem;
}

std::string TemporaryWaveName() {
    return TemporaryFileStem() + ".wav";
}

std::int64_t RepairWaveFile(std::FILE* file, const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || file == nullptr || size < kWaveHeaderSize) {
        return -1;
    }
    // Audio is rounded down to whole 4-byte units and capped at kWaveDataLimit: a 1047-byte file
    // gives (1047 - 44) / 4 * 4 = 1000.
    const std::uint64_t data =
        std::min<std::uint64_t>((size - kWaveHeaderSize) / 4 * 4, kWaveDataLimit);
    const auto bytes = WaveHeader::ForDataLength(static_cast<std::uint32_t>(data)).encode();
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        return -1;
    }
    // Bytes beyond the header and the counted audio are cut off, so 1047 becomes 1044. The header
    // goes through file and the size through path, so both must name the same file.
    if (data + kWaveHeaderSize < size) {
        std::filesystem::resize_file(path, data + kWaveHeaderSize, error);
        if (error) {
            return -1;
        }
    }
    return static_cast<std::int64_t>(data);
}

bool ReadWaveFormat(std::FILE* file, WaveFormatInfo& info) {
    info.dataLength = 0;
    info.cdFormat = true;
    std::uint8_t format[14];
    // Offset 22 holds the channels, then the rate (24), bytes per second, block alignment and bits
    // (34); 14 bytes cover 22..35.
    if (file == nullptr || std::fseek(file, 22, SEEK_SET) != 0 ||
        std::fread(format, 1, sizeof format, file) != sizeof format) {
        return false;
    }
    info.channels = Get16(&format[0]);
    // The whole 32-bit rate: a rate that merely agrees in its low 16 bits is not 44100 Hz.
    const std::uint32_t rate = Get32(&format[2]);
    // A rate too large for int becomes -1, which no known rate matches.
    info.sampleRate = rate > 0x7FFFFFFF ? -1 : static_cast<int>(rate);
    info.bitsPerSample = Get16(&format[12]);
    info.cdFormat = info.sampleRate == 44100 && info.bitsPerSample == 16 && info.channels == 2;

    bool rateOk = false;
    for (int known : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000}) {
        rateOk = rateOk || info.sampleRate == known;
    }
    const bool bitsOk = info.bitsPerSample == 8 || info.bitsPerSample == 16;
    const bool channelsOk = info.channels == 1 || info.channels == 2;
    if (!rateOk || !bitsOk || !channelsOk) {
        return false;
    }

    // Bytes 34..35 were the last read, so the stream stands at offset 36.
    std::uint8_t scan[4096];
    // Up to 4096 bytes after the fmt chunk are scanned for "data", skipping any chunks in between.
    const std::size_t got = std::fread(scan, 1, sizeof scan, file);
    const std::size_t matched = SimpleMatch(scan, got, "data");
    if (matched == 0) {
        return false;
    }
    // matched points just past "data", at its length field: a canonical header gives 4, so the
    // field is at 40.
    info.dataLengthOffset = 36 + static_cast<std::int64_t>(matched);
    std::uint8_t length[4];
    if (std::fseek(file, static_cast<long>(info.dataLengthOffset), SEEK_SET) == 0 &&
        std::fread(length, 1, 4, file) == 4) {
        info.dataLength = Get32(length);
    }
    return true;
}

WaveFormatDescription DescribeWaveFormat(const WaveFormatInfo& info) {
    WaveFormatDescription d;
    // Any channel count other than 1 reads as stereo.
    d.channels = info.channels == 1 ? "mono," : "stereo,";
    d.bits = std::to_string(info.bitsPerSample) + " bit,";
    d.rate = std::to_string(info.sampleRate) + " Hz";
    return d;
}

// Returns the offset just past the first case-insensitive match of pattern, or 0 when there is
// none: "xxDATA" searched for "data" gives 6.
std::size_t SimpleMatch(const std::uint8_t* bytes, std::size_t length, const char* pattern) {
    const std::size_t patternLength = std::strlen(pattern);
    std::size_t state = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (LowerByte(bytes[i]) == LowerByte(static_cast<std::uint8_t>(pattern[state]))) {
            if (++state == patternLength) {
                return i + 1;
            }
        } else {
            // On a mismatch the search starts over at the pattern's beginning with the next byte.
            state = 0;
        }
    }
    return 0;
}

}  // namespace ps
