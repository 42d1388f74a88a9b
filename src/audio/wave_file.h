#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ps {

class FileSystem;

// Result of a rip whose wave header could not be written.
inline constexpr int WaveWriteError = 10003;

inline constexpr std::size_t kWaveHeaderSize = 44;

// The most audio the canonical header can describe: its RIFF size (the data and 36 bytes)
// is a 32-bit number; whole stereo frames of 16 bits.
inline constexpr std::uint64_t kWaveDataLimit = (0xFFFFFFFFull - 36) / 4 * 4;

// The canonical 44-byte header of the CD format; the audio follows at offset 44.
struct WaveHeader {
    std::uint32_t riffSize = 36;
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint32_t bytesPerSecond = 176400;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t dataLength = 0;

    static WaveHeader ForDataLength(std::uint32_t dataLength);
    std::array<std::uint8_t, kWaveHeaderSize> encode() const;
};

// The one wave file being written. It counts every audio byte it writes, so that the
// header and the silence trimming always agree with what is in the file.
class WaveWriter {
  public:
    WaveWriter();
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates the file (mode "wb+") with a large stream buffer. False when it cannot.
    bool create(const std::string& path);
    // Creates a new file of a unique name in `directory` (FileSystem::createUniqueFile,
    // locked while it is open) and deletes through `fileSystem` from then on.
    bool createUnique(FileSystem& fileSystem, const std::string& directory,
                      const std::string& prefix, const std::string& suffix);
    // Takes a file the caller opened; the path is used to delete and to shorten it.
    void adopt(std::FILE* file, const std::string& path);
    // Writes out what is buffered and closes: false when any of that failed (a full
    // disk, a quota, a network file system that fails at the close), so the file is not
    // what was written. Nothing is closed twice.
    bool close();
    // Closes and deletes the file; true when no file is left under its name. The
    // deletion goes through the file system the owner gave, where it gave one.
    bool discard();
    // The file system that deletes discarded files from now on; null for none.
    void deleteThrough(FileSystem* fileSystem) { fileSystem_ = fileSystem; }

    bool isOpen() const { return file_ != nullptr; }
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }

    // Writes the header record at offset 0, in two pieces; true when both completed.
    bool writeHeader();
    // Appends audio at the current position and counts it into the data length.
    bool writeAudio(const std::uint8_t* data, std::size_t length);

    WaveHeader header;
    std::uint32_t dataLength = 0;  // audio bytes in the file
    bool writeEnabled = true;      // off for test rips and direct encoding

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    FileSystem* fileSystem_ = nullptr;
    std::vector<char> streamBuffer_;  // allocated once, reused by every file
};

// Gives a CD-format wave file whose header may not match its size (a recording cut off
// by a crash or a full disk) the header of the whole frames behind its 44 header bytes,
// at most kWaveDataLimit, and cuts off what lies beyond them. `file` is open for update
// on `path`. The data length kept, or -1 when the file holds no header or cannot be
// fixed.
std::int64_t RepairWaveFile(std::FILE* file, const std::string& path);

// This run's mark in the names of its temporary files in a destination directory:
// "temp-" and six letters or digits, chosen at random once a run, so that programs that
// rip, record or encode into one folder at the same time never write each other's files.
const std::string& TemporaryFileStem();
// The wave file a rip writes before it has its name: TemporaryFileStem() + ".wav".
std::string TemporaryWaveName();

// What ReadWaveFormat found.
struct WaveFormatInfo {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool cdFormat = false;              // 44100 Hz, 16 bit, stereo
    std::int64_t dataLengthOffset = 0;  // just behind the letters "data" (40 when canonical)
    std::uint32_t dataLength = 0;       // as read there
};

// Checks whether an open wave file is one the program can process and where its audio
// length is stored. False for an unreadable header, an unsupported format (the format
// fields are still filled, for the messages) or no "data" within 4096 bytes of offset 36.
bool ReadWaveFormat(std::FILE* file, WaveFormatInfo& info);

// The three texts for the "%s" of the invalid-format message: "stereo,", "16 bit,", "44100 Hz".
struct WaveFormatDescription {
    std::string channels;
    std::string bits;
    std::string rate;
};
WaveFormatDescription DescribeWaveFormat(const WaveFormatInfo& info);

// Case-insensitive search of `pattern` (lower case) that drops back to the start on a
// mismatch without looking at the mismatching byte again, as the wave reader has always
// matched; returns the number of bytes consumed up to the end of the match, or 0.
std::size_t SimpleMatch(const std::uint8_t* bytes, std::size_t length, const char* pattern);

}  // namespace ps
