/*
 * Drives the be encoder libraries through their C interface. BindBeLibrary looks up the exported
 * functions of an opened library, and BeConfigFromModeText turns the mode text into the
 * configuration record. EncodeFileWithDll (a whole wave file) and DllStream (CD sectors as they
 * arrive) then follow the same order: initStream, encodeChunk for each full chunk, deinitStream
 * for the encoder's remaining output, closeStream, then the ID3 tag, a flush, LAME's VBR header
 * rewrite by path, and the commit. The output is created new and is discarded on every failure.
 */
#include "encode/be_encoder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {
namespace {

// Bytes in one CD audio sector: 588 stereo frames of 4 bytes. encodeBlocks multiplies sector
// counts by it.
constexpr std::size_t kSectorBytes = 2352;

// Casts the looked-up symbol to the function pointer type and stores it in `function`; returns
// true when the name was found.
template <typename Function>
bool Bind(DynamicLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.symbol(name));
    return function != nullptr;
}

// Decimal value of the digits starting at `from`, stopping at the first non-digit; 0 when there is
// none. For "VBR 7 - ..." with from 4 it gives 7.
unsigned LeadingNumber(const std::string& text, std::size_t from = 0) {
    unsigned value = 0;
    for (std::size_t i = from; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
         ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::string(prefix).size(), prefix) == 0;
}

void Report(CodecProgress* progress, const EncodeMessage& message) {
    ReportCodecMessage(progress, message);
}

const EncodeMessage kNoDiskSpace{"NoDiskSpace", "", {}};
const EncodeMessage kUnknownEncoderProblem{"UnknownEncErr", "UnknownEncTitle", {}};

}  // namespace

std::optional<BeLibrary> BindBeLibrary(std::unique_ptr<DynamicLibrary> library, BeFlavour flavour) {
    if (!library) {
        return std::nullopt;
    }
    BeLibrary bound;
    bound.flavour = flavour;
    // Bind is the left operand of each && so every name is looked up even after one is missing;
    // `complete` records whether all of them were found.
    bool complete = Bind(*library, kBeInitStream, bound.initStream);
    complete = Bind(*library, kBeEncodeChunk, bound.encodeChunk) && complete;
    complete = Bind(*library, kBeDeinitStream, bound.deinitStream) && complete;
    complete = Bind(*library, kBeCloseStream, bound.closeStream) && complete;
    complete = Bind(*library, kBeVersionName, bound.version) && complete;
    // beWriteVBRHeader is required only from LAME; for BladeEnc it stays null, and the callers
    // test it before calling.
    if (flavour == BeFlavour::Lame) {
        complete = Bind(*library, kBeWriteVbrHeader, bound.writeVbrHeader) && complete;
    }
    if (!complete) {
        return std::nullopt;
    }
    // The library object moves into the result only when every binding succeeded; otherwise the
    // parameter destroys it when this function returns.
    bound.library = std::move(library);
    return bound;
}

std::string BeVersionLine(BeFlavour flavour, const BeVersion& v) {
    // A 128-byte buffer; snprintf truncates a longer line instead of overrunning.
    char line[128];
    std::snprintf(line, sizeof line, "%s DLL Version %u.%02u, (%u/%u/%u) Engine %u.%02u",
                  flavour == BeFlavour::Lame ? "LameEnc" : "BladeEnc", v.dllMajor, v.dllMinor,
                  v.day, v.month, v.year, v.engineMajor, v.engineMinor);
    return line;
}

std::string ProbeBeLibrary(const BeLibraryOpener& opener, BeFlavour flavour) {
    if (!opener) {
        return {};
    }
    std::optional<BeLibrary> library = BindBeLibrary(opener(flavour), flavour);
    if (!library) {
        return {};
    }
    // Zeroed so that any field the library leaves unwritten reads as 0 in the unpacked version.
    std::uint8_t record[kBeVersionSize] = {};
    library->version(record);
    return BeVersionLine(flavour, UnpackBeVersion(record));
}

BeModeConfig BeConfigFromModeText(const std::string& text, BeFlavour flavour) {
    BeModeConfig result;
    BeConfig& config = result.config;
    // A text starting with a digit gives the constant bitrate; otherwise the default of 128 stays
    // until the VBR branch below.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        config.bitrate = static_cast<std::uint16_t>(LeadingNumber(text));
    }
    std::size_t at = 0;
    int commas = 0;
    // The channel word follows the third comma. For "192 kBit/s, 44,100 Hz, Joint Stereo, fast
    // mode" the comma inside 44,100 counts, so the third one is after "100 Hz", " Joint" follows
    // and the mode is 1. For LAME the next comma is followed by " fast", which sets 0x100. Texts
    // with fewer than three commas keep mode 0.
    while (commas < 3 && (at = text.find(',', at)) != std::string::npos) {
        ++at;
        ++commas;
    }
    if (commas == 3) {
        if (StartsWith(text, at, " Dual")) {
            config.mode = 2;
        } else if (StartsWith(text, at, " Mono")) {
            config.mode = 3;
            result.mono = true;
        } else if (StartsWith(text, at, " Joint")) {
            config.mode = 1;
        }
    }
    // BladeEnc reads only the bitrate and the channel mode, so fast mode and VBR are skipped.
    if (flavour != BeFlavour::Lame) {
        return result;
    }
    if (commas == 3) {
        const std::size_t next = text.find(',', at);
        if (next != std::string::npos && StartsWith(text, next + 1, " fast")) {
            config.crcField = kBeFastModeFlag;
        }
    }
    // VBR texts carry the quality digit at offset 4. For "VBR 7 - ..." crcField gains (7 + 1) *
    // 4096 = 32768 and the bitrate becomes 48 because 8 > 6. Qualities 0 to 5 give 80, and mono
    // gives 32.
    if (StartsWith(text, 0, "VBR")) {
        const unsigned quality = LeadingNumber(text, 4);
        config.crcField += (quality + 1) * kBeVbrQualityUnit;
        config.bitrate = result.mono ? 32 : (quality + 1 > 6 ? 48 : 80);
    }
    return result;
}

CodecFileResult EncodeFileWithDll(const BeLibraryOpener& opener, BeFlavour flavour,
                                  FileSystem& fileSystem, Settings& settings,
                                  const CodecFileJob& job, CodecProgress* progress) {
    CodecFileResult result;
    // Each call opens and binds the library afresh; without an opener the null pointer binds
    // nothing and the result is kLibraryMissing.
    std::optional<BeLibrary> library = BindBeLibrary(opener ? opener(flavour) : nullptr, flavour);
    if (!library) {
        result.code = dll_result::kLibraryMissing;
        return result;
    }
    // Created before the input is opened, so every later failure path must discard it.
    std::FILE* output = CreateCodecOutput(fileSystem, job.outputPath);
    if (output == nullptr) {
        result.code = dll_result::kCouldNotOpen;
        return result;
    }
    CdFormatWaveReader input;
    // An unsupported wave format is reported with the input path and mapped to kReadFailed; both
    // failures remove the output created above.
    switch (input.open(job.inputPath)) {
        case CdFormatWaveReader::OpenResult::Ok:
            break;
        case CdFormatWaveReader::OpenResult::CouldNotOpen:
            DiscardCodecOutput(fileSystem, output, job.outputPath);
            result.code = dll_result::kCouldNotOpen;
            return result;
        case CdFormatWaveReader::OpenResult::NotSupported:
            DiscardCodecOutput(fileSystem, output, job.outputPath);
            Report(progress, {"NotValid3Wav", "InvalidNorm", {job.inputPath}});
            result.code = dll_result::kReadFailed;
            return result;
    }
    const BeModeConfig mode = BeConfigFromModeText(job.modeText, flavour);
    const BeConfigRecord record = PackBeConfig(mode.config);
    CodecProgressClock clock(progress);
    std::uint32_t chunkSamples = 0;
    std::uint32_t bufferSize = 0;
    BeStreamHandle stream = 0;
    std::uint32_t lastResult =
        library->initStream(record.data(), &chunkSamples, &bufferSize, &stream);
    // A library that refuses the stream hands out no usable handle, whichever it is.
    if (lastResult != kBeOk || chunkSamples == 0) {
        DiscardCodecOutput(fileSystem, output, job.outputPath);
        result.code = dll_result::kInitFailed;
        if (lastResult == kBeUnknownError) {
            Report(progress, kUnknownEncoderProblem);
        }
        return result;
    }
    // Sized by the output room the library reported; every encodeChunk and deinitStream call
    // writes into it.
    std::vector<std::uint8_t> encoded(bufferSize);
    // Captures lastResult by reference, so the unknown-error message follows whichever library
    // call ran last. The callers close the stream before calling it.
    const auto failWith = [&](int code) {
        DiscardCodecOutput(fileSystem, output, job.outputPath);
        result.code = code;
        if (lastResult == kBeUnknownError) {
            Report(progress, kUnknownEncoderProblem);
        }
        return result;
    };
    // chunkSamples counts 16-bit values. With 1152, a stereo chunk is 576 frames (1152 values),
    // while a mono chunk reads 1152 stereo frames, which MixToMono turns into 1152 values.
    const std::size_t framesPerChunk = mode.mono ? chunkSamples : chunkSamples / 2;
    std::vector<std::int16_t> samples;
    // The abort is checked before each chunk. A stop leaves the loop with the encoder still open,
    // and the code below still runs deinit and close.
    while (!(progress != nullptr && progress->aborted())) {
        if (!input.read(framesPerChunk, samples)) {
            library->closeStream(stream);
            return failWith(dll_result::kReadFailed);
        }
        // An empty read is the end of the input.
        if (samples.empty()) {
            break;
        }
        // Peaks are measured on the stereo samples, before any mix-down.
        clock.samples(samples.data(), samples.size());
        if (mode.mono) {
            samples = MixToMono(samples.data(), samples.size() / 2);
        }
        if (progress != nullptr) {
            progress->pump();
        }
        std::uint32_t bytes = 0;
        lastResult = library->encodeChunk(stream, static_cast<std::uint32_t>(samples.size()),
                                          samples.data(), encoded.data(), &bytes);
        if (lastResult != kBeOk) {
            library->closeStream(stream);
            return failWith(dll_result::kEncodeFailed);
        }
        // A short write would leave a file with a hole reported as done: stop instead.
        if (!WriteAll(output, encoded.data(), bytes)) {
            Report(progress, kNoDiskSpace);
            library->closeStream(stream);
            return failWith(dll_result::kCouldNotOpen);
        }
        clock.update(input.sourceBytesRead(), input.sourceBytes());
    }
    // Recorded before deinit so that an aborted run still finishes and closes the stream, then
    // deletes the output with code 0.
    result.aborted = progress != nullptr && progress->aborted();
    std::uint32_t bytes = 0;
    lastResult = library->deinitStream(stream, encoded.data(), &bytes);
    if (lastResult != kBeOk) {
        library->closeStream(stream);
        return failWith(dll_result::kDeinitFailed);
    }
    // The result of the last write is held until closeStream has run, so the stream is closed on
    // every path before the output is judged.
    const bool restWritten = WriteAll(output, encoded.data(), bytes);
    library->closeStream(stream);
    if (result.aborted) {
        DiscardCodecOutput(fileSystem, output, job.outputPath);
        return result;
    }
    if (!restWritten) {
        Report(progress, kNoDiskSpace);
        return failWith(dll_result::kCouldNotOpen);
    }
    // The tag goes after the last encoded bytes, and its finalName is passed on in the result.
    const Id3WriteResult tag = WriteId3Tag(output, job.tag, job.tagSource);
    result.finalName = tag.finalName;
    // Flushed before beWriteVBRHeader so the buffered bytes are in the file when the library opens
    // it by path.
    if (std::fflush(output) != 0) {
        Report(progress, kNoDiskSpace);
        return failWith(dll_result::kCouldNotOpen);
    }
    if (library->writeVbrHeader != nullptr) {
        library->writeVbrHeader(job.outputPath.c_str());
    }
    // Commits (syncs and closes) the output and records size, time and speed; a failed commit
    // reports no disk space and sets kCouldNotOpen.
    FinishCodecFile(fileSystem, output, job, settings, progress, input.cdBytes(), clock.elapsedMs(),
                    dll_result::kCouldNotOpen, result);
    return result;
}

DllStream::DllStream(const BeLibraryOpener& opener, BeFlavour flavour, FileSystem& fileSystem)
    : opener_(opener), flavour_(flavour), fileSystem_(fileSystem) {}

// Destruction discards an unfinished output the same way abort does.
DllStream::~DllStream() {
    abort();
}

bool DllStream::open(const std::string& outputPath, const std::string& modeText,
                     CodecProgress* progress) {
    // Any stream still open from an earlier open is discarded first, and its output is deleted.
    abort();
    progress_ = progress;
    library_ = BindBeLibrary(opener_ ? opener_(flavour_) : nullptr, flavour_);
    if (!library_) {
        return false;
    }
    outputPath_ = outputPath;
    output_ = CreateCodecOutput(fileSystem_, outputPath);
    if (output_ == nullptr) {
        library_.reset();
        return false;
    }
    staging_.clear();
    dataEncoded_ = false;
    const BeModeConfig mode = BeConfigFromModeText(modeText, flavour_);
    mono_ = mode.mono;
    const BeConfigRecord record = PackBeConfig(mode.config);
    std::uint32_t bufferSize = 0;
    // A refused stream removes the created output and drops the library, so isOpen stays false.
    if (library_->initStream(record.data(), &chunkSamples_, &bufferSize, &stream_) != kBeOk ||
        chunkSamples_ == 0) {
        DiscardCodecOutput(fileSystem_, output_, outputPath_);
        library_.reset();
        return false;
    }
    outputBuffer_.assign(bufferSize, 0);
    return true;
}

// Runs after a library or write error. It closes the stream, drops the library and deletes the
// output; output_ becomes null, so later encode and close calls return false.
void DllStream::fail() {
    library_->closeStream(stream_);
    library_.reset();
    DiscardCodecOutput(fileSystem_, output_, outputPath_);
}

// Encodes one chunk of `count` values already in the library's layout and appends its output to
// the file.
bool DllStream::encodeChunk(const std::int16_t* samples, std::uint32_t count) {
    std::uint32_t bytes = 0;
    if (library_->encodeChunk(stream_, count, samples, outputBuffer_.data(), &bytes) != kBeOk) {
        fail();
        return false;
    }
    if (!WriteAll(output_, outputBuffer_.data(), bytes)) {
        Report(progress_, kNoDiskSpace);
        fail();
        return false;
    }
    return true;
}

bool DllStream::encodeBlocks(const std::uint8_t* audio, std::size_t sectorCount) {
    return encodeBytes(audio, sectorCount * kSectorBytes);
}

// Incoming bytes are 16-bit little-endian stereo CD audio, kept in staging_ until a full chunk is
// there. For stereo with chunkSamples 1152, a chunk is 2304 bytes: a 2352-byte sector encodes one
// chunk and keeps 48 bytes, and the next sector makes 2400 and keeps 96.
bool DllStream::encodeBytes(const std::uint8_t* audio, std::size_t length) {
    if (output_ == nullptr) {
        return false;
    }
    staging_.insert(staging_.end(), audio, audio + length);
    // Input bytes one chunk takes: chunkSamples 16-bit values, twice that before a mix-down.
    const std::size_t chunkBytes = static_cast<std::size_t>(chunkSamples_) * 2 * (mono_ ? 2 : 1);
    std::size_t used = 0;
    std::vector<std::int16_t> samples;
    // Turns rangeLength staged bytes from `used` into little-endian 16-bit values, mixes them down
    // in mono mode, advances `used` and encodes the result.
    const auto encodeRange = [&](std::size_t rangeLength) {
        samples.resize(rangeLength / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(staging_[used + 2 * i] |
                                                   (staging_[used + 2 * i + 1] << 8));
        }
        if (mono_) {
            samples = MixToMono(samples.data(), samples.size() / 2);
        }
        used += rangeLength;
        return encodeChunk(samples.data(), static_cast<std::uint32_t>(samples.size()));
    };
    while (staging_.size() - used >= chunkBytes) {
        if (!encodeRange(chunkBytes)) {
            return false;
        }
    }
    // The zero-length call flushes. The remainder is cut to whole 4-byte frames and encoded as a
    // short last chunk; the bytes of a partial frame are dropped by moving `used` to the end.
    if (length == 0 && staging_.size() > used) {
        const std::size_t frameBytes = 4;  // one stereo frame of CD audio
        if (!encodeRange((staging_.size() - used) / frameBytes * frameBytes)) {
            return false;
        }
        used = staging_.size();
    }
    // Only the encoded bytes are erased; the rest stays staged for the next call.
    staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(used));
    if (progress_ != nullptr) {
        progress_->pump();
    }
    // Set after any successful call, the flush included; close flushes and abort calls
    // deinitStream only when it is set.
    dataEncoded_ = true;
    return true;
}

// The order is: flush the staged remainder, run deinitStream and write its bytes, closeStream, the
// ID3 tag, a flush, the VBR header, then the commit, which clears output_.
bool DllStream::close(const TrackTagFields& tag, const Id3TagSource& tagSource) {
    if (output_ == nullptr) {
        return false;
    }
    if (dataEncoded_ && !encodeBlocks(nullptr, 0)) {
        return false;
    }
    std::uint32_t bytes = 0;
    if (library_->deinitStream(stream_, outputBuffer_.data(), &bytes) != kBeOk ||
        !WriteAll(output_, outputBuffer_.data(), bytes)) {
        fail();
        return false;
    }
    library_->closeStream(stream_);
    WriteId3Tag(output_, tag, tagSource);
    // The stream is already closed here, so a failed flush drops the library and deletes the
    // output directly instead of calling fail().
    if (std::fflush(output_) != 0) {
        Report(progress_, kNoDiskSpace);
        library_.reset();
        DiscardCodecOutput(fileSystem_, output_, outputPath_);
        return false;
    }
    if (library_->writeVbrHeader != nullptr) {
        library_->writeVbrHeader(outputPath_.c_str());
    }
    library_.reset();
    return CommitCodecOutput(fileSystem_, output_, outputPath_);
}

// Does nothing when no output is open. Otherwise it finishes the encoder if data went in, closes
// the stream and deletes the output; the bytes from deinitStream are not written.
void DllStream::abort() {
    if (output_ == nullptr) {
        return;
    }
    if (library_) {
        if (dataEncoded_) {
            std::uint32_t bytes = 0;
            library_->deinitStream(stream_, outputBuffer_.data(), &bytes);
        }
        library_->closeStream(stream_);
        library_.reset();
    }
    DiscardCodecOutput(fileSystem_, output_, outputPath_);
}

}  // namespace ps
