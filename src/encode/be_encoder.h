#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode/be_interface.h"
#include "encode/codec_job.h"
#include "platform/dynamic_library.h"

namespace ps {

class FileSystem;
struct Settings;

// The two be libraries the program knows: their calling interface is the same, LAME adds
// beWriteVBRHeader and reads more of the mode text.
enum class BeFlavour { BladeEnc = 0, Lame = 1 };

// A loaded library with all its functions bound.
struct BeLibrary {
    BeFlavour flavour = BeFlavour::Lame;
    std::unique_ptr<DynamicLibrary> library;
    BeInitStreamFunction initStream = nullptr;
    BeEncodeChunkFunction encodeChunk = nullptr;
    BeDeinitStreamFunction deinitStream = nullptr;
    BeCloseStreamFunction closeStream = nullptr;
    BeVersionFunction version = nullptr;
    BeWriteVbrHeaderFunction writeVbrHeader = nullptr;  // LAME only
};

// Binds the functions of an opened library: the five shared ones, and for LAME also
// beWriteVBRHeader. Nothing when the library is null or lacks one of them.
std::optional<BeLibrary> BindBeLibrary(std::unique_ptr<DynamicLibrary> library, BeFlavour flavour);

// Opens the library of a flavour anew; null when it is not there.
using BeLibraryOpener = std::function<std::unique_ptr<DynamicLibrary>(BeFlavour)>;

// "LameEnc DLL Version %u.%02u, (%u/%u/%u) Engine %u.%02u" (or "BladeEnc ...").
std::string BeVersionLine(BeFlavour flavour, const BeVersion& version);
// The version line of a library that binds; empty when it is absent or incomplete.
std::string ProbeBeLibrary(const BeLibraryOpener& opener, BeFlavour flavour);

// The configuration a mode text gives ("VBR 7 -  (~112 kBit), 44,100 hz, Joint Stereo",
// "192 kBit/s, 44,100 Hz, Joint Stereo, fast mode", ...).
struct BeModeConfig {
    BeConfig config;
    bool mono = false;
};
BeModeConfig BeConfigFromModeText(const std::string& modeText, BeFlavour flavour);

// Results of EncodeFileWithDll.
namespace dll_result {
inline constexpr int kDone = 0;
inline constexpr int kInitFailed = 2;
inline constexpr int kCouldNotOpen = 3;
inline constexpr int kSeekFailed = 4;
inline constexpr int kReadFailed = 5;
inline constexpr int kEncodeFailed = 6;
inline constexpr int kDeinitFailed = 7;
inline constexpr int kLibraryMissing = 20;
}  // namespace dll_result

// Encodes a wave file through a be library into job.outputPath, which is created new.
// Every non-zero result leaves no output behind; an abort deletes it too (result 0,
// `aborted` set). The speed statistics are updated in `settings`.
CodecFileResult EncodeFileWithDll(const BeLibraryOpener& opener, BeFlavour flavour,
                                  FileSystem& fileSystem, Settings& settings,
                                  const CodecFileJob& job, CodecProgress* progress);

// Direct encoding: CD audio arrives in sectors while a track is read and goes through the
// library into the output without a wave file.
class DllStream {
  public:
    DllStream(const BeLibraryOpener& opener, BeFlavour flavour, FileSystem& fileSystem);
    ~DllStream();  // aborts an open stream
    DllStream(const DllStream&) = delete;
    DllStream& operator=(const DllStream&) = delete;

    // Opens the library, creates the output (never replacing a file) and the stream.
    bool open(const std::string& outputPath, const std::string& modeText, CodecProgress* progress);
    // Encodes sectorCount * 2352 bytes of CD audio; whole chunks only, the rest waits for
    // the next call. A sector count of 0 encodes what is left. An error discards the
    // output.
    bool encodeBlocks(const std::uint8_t* audio, std::size_t sectorCount);
    // The same for any whole number of stereo frames; a length of 0 encodes what is left.
    bool encodeBytes(const std::uint8_t* audio, std::size_t length);
    // Finishes the stream, tags and commits the output. False (and no output) on failure.
    bool close(const TrackTagFields& tag, const Id3TagSource& tagSource);
    // Discards the stream and deletes the output.
    void abort();
    bool isOpen() const { return output_ != nullptr; }

  private:
    bool encodeChunk(const std::int16_t* samples, std::uint32_t count);
    void fail();

    BeLibraryOpener opener_;
    BeFlavour flavour_;
    FileSystem& fileSystem_;
    CodecProgress* progress_ = nullptr;
    std::optional<BeLibrary> library_;
    BeStreamHandle stream_ = 0;
    std::uint32_t chunkSamples_ = 0;
    std::vector<std::uint8_t> outputBuffer_;
    bool mono_ = false;
    std::FILE* output_ = nullptr;
    std::string outputPath_;
    std::vector<std::uint8_t> staging_;
    bool dataEncoded_ = false;
};

}  // namespace ps
