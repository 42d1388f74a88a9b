/*
 * Runs the checksum and compare tools over wave files read through stdio. FileChecksum reads the
 * audio twice: first to measure the silence before the first loud sample, then to feed the
 * remaining audio to AudioChecksum, reporting progress and checking for a stop every
 * kProgressSamples samples. CompareFiles skips the silence both files start with, lines them up by
 * finding the first sector of one inside the other, compares them in 50,000-byte pieces and lists
 * the bytes around the first difference. The text functions turn the results into the windows'
 * strings, either from the built-in English texts or from a TextTable.
 */
#include "audio/file_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "audio/audio_checksum.h"
#include "audio/audio_texts.h"
#include "audio/wave_file.h"
#include "i18n/text_table.h"
#include "text/utf8.h"

namespace ps {

namespace {

// Each checksum read takes up to 1 MiB; the samples vector holds half as many 16-bit values.
constexpr std::size_t kChecksumReadBytes = 1 << 20;
constexpr std::size_t kProgressSamples = 101 * 256;  // one report every 101 weight cycles
constexpr std::size_t kComparePiece = 50000;
// The silence skip stops once the shared file offset reaches this value, with the header counted
// in it.
constexpr std::int64_t kSilenceSkipLimit = 500000;
// Searching 25 sectors lets the alignment find shifts of up to nearly 24 sectors, because a whole
// sector must still fit after each candidate start.
constexpr std::size_t kAlignRead = 25 * kSectorBytes;
constexpr std::size_t kListingRead = kComparePiece + 100;
constexpr std::size_t kCompareBuffer = 27 * kSectorBytes;  // holds every read above
static_assert(kCompareBuffer >= kAlignRead && kCompareBuffer >= kListingRead);

// Lets File close its stream on every return path.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A directory opens for reading on Linux but is not a file to check.
File OpenForReading(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing path yield false instead of throwing.
    if (std::filesystem::is_directory(path, error)) {
        return nullptr;
    }
    return File(std::fopen(path.c_str(), "rb"));
}

// Leaves the stream at its end, so every caller seeks before reading. Returns -1 when the seek
// fails, and ftell's own -1 on its failure.
std::int64_t SizeOf(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return std::ftell(file);
}

std::size_t ReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t length) {
    // A failed seek reads nothing and returns 0, which callers handle like a short read.
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return 0;
    }
    return std::fread(buffer, 1, length, file);
}

// Fills each "%d" of a text-table format with the next number. Formats come from
// language files, so they are never handed to printf.
std::string FormatNumbers(const char* format, std::initializer_list<long long> numbers) {
    std::string out;
    auto next = numbers.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        // A "%d" with no number left is copied as it stands, as is any other % sequence. For
        // example, "File size: %d / %d bytes" with {10, 20} gives "File size: 10 / 20 bytes".
        if (p[0] == '%' && p[1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

int Percent(std::int64_t done, std::int64_t total) {
    // A total of 0 or less reports 100, which also keeps the division safe. For example, 50 of 200
    // gives 25.
    if (total <= 0) {
        return 100;
    }
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

// Where the audio of a wave file ends: the end of the data chunk of the canonical header
// when it lies inside the file, so that an appended track tag is not read as audio.
std::int64_t AudioEnd(std::FILE* file, std::int64_t fileSize) {
    std::uint8_t header[kWaveHeaderSize];
    if (ReadAt(file, 0, header, sizeof header) != sizeof header ||
        std::memcmp(header + 36, "data", 4) != 0) {
        return fileSize;
    }
    const std::int64_t length = std::int64_t{header[40]} | (std::int64_t{header[41]} << 8) |
                                (std::int64_t{header[42]} << 16) | (std::int64_t{header[43]} << 24);
    // For example, a data length of 1000 in a 5000-byte file ends the audio 1000 bytes after the
    // header, and a length that runs past the file is cut to the file's size.
    return std::min(fileSize, static_cast<std::int64_t>(kWaveHeaderSize) + length);
}

bool Loud(const std::uint8_t* bytes, std::size_t sample) {
    // Reads sample number `sample` as little-endian 16-bit.
    return IsLoud(static_cast<std::int16_t>(bytes[2 * sample] | (bytes[2 * sample + 1] << 8)));
}

}  // namespace

std::string fitFileNameComponent(std::string_view name, std::string_view extension,
                                 std::size_t maxBytes) {
    // The extension's bytes are reserved first, so with maxBytes 255 and ".wav" the name keeps at
    // most 251 bytes. If the extension fills the limit, the name shrinks to nothing.
    const std::size_t room = maxBytes > extension.size() ? maxBytes - extension.size() : 0;
    return std::string(cutUtf8(name, room)) + std::string(extension);
}

FileChecksumResult FileChecksum(const std::string& path, FileToolProgress* progress,
                                const std::function<void()>& pump) {
    FileChecksumResult result;
    File file = OpenForReading(path);
    if (!file) {
        result.status = FileChecksumStatus::NotFound;
        return result;
    }
    result.fileSize = SizeOf(file.get());
    // A file shorter than a wave header cannot hold audio and is reported as too short.
    if (result.fileSize < static_cast<std::int64_t>(kWaveHeaderSize)) {
        result.status = FileChecksumStatus::TooShort;
        return result;
    }
    const std::int64_t end = AudioEnd(file.get(), result.fileSize);
    std::vector<std::int16_t> samples(kChecksumReadBytes / 2);
    std::vector<std::uint8_t> bytes(kChecksumReadBytes);

    // First pass: the silence in front of the first loud sample.
    std::int64_t position = kWaveHeaderSize;
    std::int64_t before = 0;
    // A failed seek to the audio is also reported as TooShort.
    if (std::fseek(file.get(), position, SEEK_SET) != 0) {
        result.status = FileChecksumStatus::TooShort;
        return result;
    }
    while (position < end) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(end - position, static_cast<std::int64_t>(bytes.size())));
        const std::size_t got = std::fread(bytes.data(), 1, want, file.get());
        const std::size_t count = got / 2;
        LoadSamples(bytes.data(), samples.data(), count);
        const std::size_t loud = FindFirstLoud(samples.data(), count);
        // loud is the index of the first loud sample in this read, or count when there is none, so
        // 2 * loud bytes of silence are added to the total.
        before += static_cast<std::int64_t>(2 * loud);
        // The pass ends at the first loud sample or at a short read. A file that is silent
        // throughout counts all of its audio as leading silence.
        if (loud < count || got < want) {
            break;
        }
        position += static_cast<std::int64_t>(got);
    }
    // The audio starts with silence only when at least one whole sector of it precedes the first
    // loud sample.
    result.startsWithSilence = before > static_cast<std::int64_t>(kSectorBytes) - 1;

    // Second pass: from the first loud sample to the end of the audio.
    position = static_cast<std::int64_t>(kWaveHeaderSize) + before;
    if (std::fseek(file.get(), static_cast<long>(position), SEEK_SET) != 0) {
        result.status = FileChecksumStatus::SeekError;
        return result;
    }
    AudioChecksum checksum;
    // untilReport carries over between reads, so reports come every 25,856 samples whatever the
    // read sizes are.
    std::size_t untilReport = kProgressSamples;
    while (position < end) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(end - position, static_cast<std::int64_t>(bytes.size())));
        const std::size_t got = std::fread(bytes.data(), 1, want, file.get());
        std::size_t count = got / 2;
        LoadSamples(bytes.data(), samples.data(), count);
        const std::int16_t* next = samples.data();
        while (count > 0) {
            // Pieces end exactly on report boundaries. A full read of 524,288 samples gives 20
            // pieces of 25,856 samples plus a 7,168-sample remainder, and that remainder counts
            // toward the next report.
            const std::size_t piece = std::min(count, untilReport);
            checksum.add(next, piece);
            next += piece;
            count -= piece;
            untilReport -= piece;
            if (untilReport == 0) {
                untilReport = kProgressSamples;
                // done is the file offset reached: the offset at the start of this read plus the
                // bytes already summed.
                const std::int64_t done = position + 2 * (next - samples.data());
                if (progress != nullptr) {
                    progress->progress(Percent(done, end));
                }
                if (pump) {
                    pump();
                }
                // The stop is checked after the pump, so a click that the pump just handled takes
                // effect at once.
                if (progress != nullptr && progress->stopRequested()) {
                    result.status = FileChecksumStatus::Stopped;
                    return result;
                }
            }
        }
        position += static_cast<std::int64_t>(got);
        if (got < want) {
            break;
        }
    }
    if (progress != nullptr) {
        progress->progress(100);
    }
    result.checksum = checksum.checksum;
    // The audio ends in silence when at least a sector's worth of samples have passed since the
    // last loud one.
    result.endsWithSilence = checksum.sinceLoud >= kSectorSamples;
    return result;
}

std::string FileChecksumText(const FileChecksumResult& result) {
    switch (result.status) {
        case FileChecksumStatus::Done:
            return ChecksumText(result.checksum, result.startsWithSilence, result.endsWithSilence);
        case FileChecksumStatus::NotFound:
            return audio_text::NFoundCheck.text;
        case FileChecksumStatus::TooShort:
            return audio_text::ToShortCheck.text;
        case FileChecksumStatus::SeekError:
            return audio_text::SeekErrCheck.text;
        case FileChecksumStatus::Stopped:
            // After a stop the result field is cleared by the empty string below.
            break;
    }
    return {};
}

std::string LoadedDiscText(std::uint32_t discNumber) {
    if (discNumber == 0) {
        return audio_text::UnknownCheck.text;
    }
    char text[16];
    // Upper-case hexadecimal without leading zeros: 0x1A2B shows as "1A2B".
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(discNumber));
    return text;
}

std::string CompareSizeText(std::int64_t firstSize, std::int64_t secondSize) {
    // Only when both files are missing does the window show the single-text message; a single
    // missing file shows its size as 0.
    if (firstSize < 0 && secondSize < 0) {
        return audio_text::FSize2Comp.text;
    }
    return FormatNumbers(audio_text::FSizeComp.text,
                         {std::max<long long>(firstSize, 0), std::max<long long>(secondSize, 0)});
}

CompareResult CompareFiles(const std::string& firstPath, const std::string& secondPath,
                           FileToolProgress* progress, const std::function<void()>& pump) {
    CompareResult result;
    File first = OpenForReading(firstPath);
    File second = OpenForReading(secondPath);
    if (!first || !second) {
        // With either file missing, the result stays NotCompared with no lines.
        return result;
    }
    // The smaller size is the denominator for progress in the byte-by-byte pass.
    const std::int64_t smaller = std::min(SizeOf(first.get()), SizeOf(second.get()));
    std::vector<std::uint8_t> a(kCompareBuffer);
    std::vector<std::uint8_t> b(kCompareBuffer);
    // The headers are only checked for being complete; their bytes are overwritten by later reads
    // and never compared.
    if (ReadAt(first.get(), 0, a.data(), kWaveHeaderSize) != kWaveHeaderSize ||
        ReadAt(second.get(), 0, b.data(), kWaveHeaderSize) != kWaveHeaderSize) {
        return result;
    }

    // Skip the silence both rips start with, at most 500,000 bytes of it.
    std::int64_t position = kWaveHeaderSize;
    bool loudFound = false;
    // The limit is tested before each read, so a skip can run up to one piece past 500,000 bytes.
    while (position < kSilenceSkipLimit && !loudFound) {
        const std::size_t common =
            std::min(ReadAt(first.get(), position, a.data(), kComparePiece),
                     ReadAt(second.get(), position, b.data(), kComparePiece));
        const std::size_t count = common / 2;
        std::size_t i = 0;
        // The first sample that is loud in either file ends the skip there. For example, a loud
        // sample at index 1000 of the first piece leaves the position 2000 bytes after the header.
        while (i < count && !Loud(a.data(), i) && !Loud(b.data(), i)) {
            ++i;
        }
        if (i < count) {
            loudFound = true;
            position += static_cast<std::int64_t>(2 * i);
        } else if (common < kComparePiece) {
            break;
        } else {
            position += static_cast<std::int64_t>(kComparePiece);
        }
    }

    // Line the rips up: the first sector of one found in the other, one frame at a time.
    std::int64_t firstAhead = 0;   // the same audio lies this much later in the first file
    std::int64_t secondAhead = 0;  // ... in the second file
    bool aligned = false;
    if (loudFound) {
        const std::size_t gotA = ReadAt(first.get(), position, a.data(), kAlignRead);
        const std::size_t gotB = ReadAt(second.get(), position, b.data(), kAlignRead);
        const std::size_t common = std::min(gotA, gotB);
        // n is the number of start offsets at which a whole sector still fits in both reads.
        const std::size_t n = common > kSectorBytes ? common - kSectorBytes : 0;
        // First searches for the first file's opening sector inside the second, at 4-byte (stereo
        // frame) steps, and searches the other way only if that fails. For example, a match at k =
        // 2352 gives secondAhead 2352 and an offset of -2352.
        for (std::size_t k = 0; k < n && !aligned; k += 4) {
            if (std::memcmp(b.data() + k, a.data(), kSectorBytes) == 0) {
                secondAhead = static_cast<std::int64_t>(k);
                aligned = true;
            }
        }
        for (std::size_t k = 0; k < n && !aligned; k += 4) {
            if (std::memcmp(a.data() + k, b.data(), kSectorBytes) == 0) {
                firstAhead = static_cast<std::int64_t>(k);
                aligned = true;
            }
        }
    }
    if (!aligned) {
        // Files that cannot be lined up are compared from just after the header without any shift.
        position = kWaveHeaderSize;
    }
    result.offset = firstAhead - secondAhead;
    result.offsetText = FormatNumbers(audio_text::OffsetComp.text, {result.offset});
    if (progress != nullptr) {
        progress->offsetFound(result.offset);
    }

    std::int64_t atA = position + firstAhead;
    std::int64_t atB = position + secondAhead;
    if (std::fseek(first.get(), static_cast<long>(atA), SEEK_SET) != 0 ||
        std::fseek(second.get(), static_cast<long>(atB), SEEK_SET) != 0) {
        return result;
    }
    // Each round reads the next 50,000 bytes of both files. A piece with any differing byte ends
    // the loop with atA and atB still at that piece's start.
    for (;;) {
        const std::size_t gotA = std::fread(a.data(), 1, kComparePiece, first.get());
        const std::size_t gotB = std::fread(b.data(), 1, kComparePiece, second.get());
        const std::size_t common = std::min(gotA, gotB);
        if (std::memcmp(a.data(), b.data(), common) != 0) {
            break;
        }
        atA += static_cast<std::int64_t>(common);
        atB += static_cast<std::int64_t>(common);
        if (progress != nullptr) {
            progress->progress(Percent(atA, smaller));
        }
        if (pump) {
            pump();
        }
        if (progress != nullptr && progress->stopRequested()) {
            result.status = CompareStatus::Stopped;
            result.lines = {audio_text::CompAbortComp.text};
            return result;
        }
        // When one file runs out first, the comparison ends as NoDifferences; bytes past the
        // shorter file are never compared. Two empty reads end it the same way.
        if (common < kComparePiece) {
            result.status = CompareStatus::NoDifferences;
            result.lines = {audio_text::NoDiffComp.text};
            if (progress != nullptr) {
                progress->progress(100);
            }
            return result;
        }
    }

    // The listing: from 10 bytes before the first difference to 89 bytes after it.
    atA -= 10;
    atB -= 10;
    const std::size_t common = std::min(ReadAt(first.get(), atA, a.data(), kListingRead),
                                        ReadAt(second.get(), atB, b.data(), kListingRead));
    std::size_t difference = 10;
    while (difference < common && a[difference] == b[difference]) {
        ++difference;
    }
    const std::size_t from = difference - 10;
    // At most 100 lines: the 10 bytes before the difference, the differing byte, and up to 89
    // bytes after it, fewer where the reads end.
    const std::size_t to = std::min(common, difference + 90);
    for (std::size_t i = from; i < to; ++i) {
        char line[64];
        // Each line holds the offset in the first file, the two bytes, the offset in the second
        // file, and '?' where the bytes differ.
        std::snprintf(line, sizeof line, "  %08lX:%c%02X%c%02X%c:%08lX%c%c",
                      static_cast<unsigned long>(atA + static_cast<std::int64_t>(i)), '\t', a[i],
                      '\t', b[i], '\t',
                      static_cast<unsigned long>(atB + static_cast<std::int64_t>(i)), '\t',
                      a[i] != b[i] ? '?' : ' ');
        result.lines.emplace_back(line);
    }
    result.status = CompareStatus::Differences;
    result.selectedLine = 10;
    result.firstDifference = atA + static_cast<std::int64_t>(difference);
    return result;
}

std::int64_t ToolFileSize(const std::string& path) {
    File file = OpenForReading(path);
    // A missing path or a directory gives -1.
    return file ? SizeOf(file.get()) : -1;
}

bool CompareStartEnabled(std::int64_t firstSize, std::int64_t secondSize) {
    return firstSize > 0 && secondSize > 0;
}

// Same choices as the English version, with each text looked up in the table by its key.
std::string FileChecksumText(const FileChecksumResult& result, const TextTable& texts) {
    switch (result.status) {
        case FileChecksumStatus::Done:
            return ChecksumText(result.checksum, result.startsWithSilence, result.endsWithSilence);
        case FileChecksumStatus::NotFound:
            return std::string(texts.text(audio_text::NFoundCheck.key));
        case FileChecksumStatus::TooShort:
            return std::string(texts.text(audio_text::ToShortCheck.key));
        case FileChecksumStatus::SeekError:
            return std::string(texts.text(audio_text::SeekErrCheck.key));
        case FileChecksumStatus::Stopped:
            break;
    }
    return {};
}

std::string LoadedDiscText(std::uint32_t discNumber, const TextTable& texts) {
    // The number itself reads the same in every language; only the unknown case uses the table.
    return discNumber == 0 ? std::string(texts.text(audio_text::UnknownCheck.key))
                           : LoadedDiscText(discNumber);
}

std::string CompareSizeText(std::int64_t firstSize, std::int64_t secondSize,
                            const TextTable& texts) {
    if (firstSize < 0 && secondSize < 0) {
        return std::string(texts.text(audio_text::FSize2Comp.key));
    }
    return texts.format(audio_text::FSizeComp.key, std::max<long long>(firstSize, 0),
                        std::max<long long>(secondSize, 0));
}

std::string CompareOffsetText(std::int64_t offset, const TextTable& texts) {
    return texts.format(audio_text::OffsetComp.key, static_cast<long long>(offset));
}

// The closing texts are looked up again in the table. A listing, or the empty list of NotCompared,
// is returned as stored.
std::vector<std::string> CompareLines(const CompareResult& result, const TextTable& texts) {
    switch (result.status) {
        case CompareStatus::NoDifferences:
            return {std::string(texts.text(audio_text::NoDiffComp.key))};
        case CompareStatus::Stopped:
            return {std::string(texts.text(audio_text::CompAbortComp.key))};
        case CompareStatus::Differences:
        case CompareStatus::NotCompared:
            break;
    }
    return result.lines;
}

}  // namespace ps
