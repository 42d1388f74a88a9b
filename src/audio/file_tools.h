#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class TextTable;

// `name` followed by `extension` (with its dot), the name shortened where needed so
// that both fit `maxBytes`, the limit of one path component, without splitting a UTF-8
// character. An extension alone longer than the limit is returned whole.
std::string fitFileNameComponent(std::string_view name, std::string_view extension,
                                 std::size_t maxBytes = 255);

// Progress of the checksum and compare tools. The pump callback passed beside it
// processes pending window messages; a window's stop button answers through
// stopRequested.
class FileToolProgress {
  public:
    virtual ~FileToolProgress() = default;
    virtual void progress(int percent) = 0;
    virtual bool stopRequested() { return false; }
    // The comparison has lined the files up; the byte-by-byte pass follows.
    virtual void offsetFound(std::int64_t /*offset*/) {}
};

enum class FileChecksumStatus { Done, NotFound, TooShort, SeekError, Stopped };

struct FileChecksumResult {
    FileChecksumStatus status = FileChecksumStatus::Done;
    std::uint32_t checksum = 0;
    bool startsWithSilence = false;
    bool endsWithSilence = false;
    std::int64_t fileSize = 0;
};

// The audio checksum of a wave file, the same value a rip of the audio computes. The
// audio is taken from offset 44 to the end of the data chunk when the canonical header
// names one inside the file, else to the end of the file.
FileChecksumResult FileChecksum(const std::string& path, FileToolProgress* progress,
                                const std::function<void()>& pump);

// What the checksum window's result field shows: "1A2B3C4D" with its X marks, an
// error text, or nothing after a stop.
std::string FileChecksumText(const FileChecksumResult& result);

// The checksum window's "Loaded CD number is:" value: the CD player disc number in
// hexadecimal, or "UNKNOWN" when no disc is known (0).
std::string LoadedDiscText(std::uint32_t discNumber);

enum class CompareStatus { NoDifferences, Differences, Stopped, NotCompared };

struct CompareResult {
    CompareStatus status = CompareStatus::NotCompared;
    std::int64_t offset = 0;  // as shown: negative when the audio lies later in the second file
    std::string offsetText;   // "Offset: -2352    bytes"
    std::vector<std::string> lines;     // the list: the difference listing or a closing text
    int selectedLine = -1;              // the first differing line
    std::int64_t firstDifference = -1;  // its offset in the first file
};

// "File size: %d / %d bytes" for the compare window (sizes below 0: the file is missing).
std::string CompareSizeText(std::int64_t firstSize, std::int64_t secondSize);

// Lines up two rips of the same audio and lists the bytes around the first difference.
CompareResult CompareFiles(const std::string& firstPath, const std::string& secondPath,
                           FileToolProgress* progress, const std::function<void()>& pump);

// The size of a file the tools are to read, or -1 when there is no such file.
std::int64_t ToolFileSize(const std::string& path);

// "&Start" of the compare window works only on two files that hold something.
bool CompareStartEnabled(std::int64_t firstSize, std::int64_t secondSize);

// The windows' texts, from the text table (the functions above give the English ones).
std::string FileChecksumText(const FileChecksumResult& result, const TextTable& texts);
std::string LoadedDiscText(std::uint32_t discNumber, const TextTable& texts);
std::string CompareSizeText(std::int64_t firstSize, std::int64_t secondSize,
                            const TextTable& texts);
// The offset line after a comparison that lined the files up.
std::string CompareOffsetText(std::int64_t offset, const TextTable& texts);
// The list after a comparison: the difference listing, or its closing text.
std::vector<std::string> CompareLines(const CompareResult& result, const TextTable& texts);

}  // namespace ps
