#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/track_tag.h"
#include "encode/be_encoder.h"
#include "encode/codec_job.h"
#include "platform/audio_codec.h"
#include "platform/loudness_meter.h"
#include "platform/tag_writer.h"
#include "platform/thread_priority.h"
#include "platform/wma_writer.h"
#include "tags/id3_editor.h"

namespace ps {

class FileSystem;
class TextTable;
struct Settings;

// An output of a format that carries tags of its own (FLAC, Opus, Ogg Vorbis): complete
// and flushed under its temporary name, not yet durable and not yet named.
struct FinishedOutput {
    CodecFamily family;
    const std::string& path;
    const TrackTagFields& tag;
    const Id3TagSource& tagSource;
};
// Takes a finished output on (to write its tags); false fails the encoding.
using FinishedOutputStep = std::function<bool(const FinishedOutput&)>;

// What the program has for encoding inside itself; the composition root fills it.
struct InternalCodecs {
    std::vector<CodecDriver*> drivers;                            // the codec manager's drivers
    BeLibraryOpener openLibrary;                                  // the be libraries; may be empty
    std::function<std::unique_ptr<WmaWriter>()> createWmaWriter;  // empty without WMA
    // Lowers the converting thread as EncoderPriority asks; null: files convert at the
    // caller's priority.
    ThreadPriority* priority = nullptr;
    // Every finished FLAC, Opus and Ogg Vorbis output passes here; empty: none.
    FinishedOutputStep finishOutput;
    // The tags of the encoded files and the loudness for their gain; null: none.
    TagWriter* tagWriter = nullptr;
    LoudnessAnalyser* loudness = nullptr;
};

enum class CodecEntryKind { Codec, Library, Wma };

inline constexpr const char* kWmaEntryName = "Microsoft Windows Media Audio Codec (WMA)";

// One entry of the codec catalogue.
struct CodecEntry {
    std::string name;
    CodecEntryKind kind = CodecEntryKind::Codec;
    CodecDriver* driver = nullptr;  // kind Codec
    CodecFamily family = CodecFamily::MpegLayer3;
    BeFlavour flavour = BeFlavour::Lame;  // kind Library
    std::vector<std::string> modes;
    std::vector<CodecFormat> formats;  // kind Codec: one per mode
    std::size_t defaultMode = 0;
    FinishedOutputStep finishOutput;  // the catalogue's InternalCodecs::finishOutput
};

struct CodecCatalogue {
    std::vector<CodecEntry> entries;
};

// "128 kBit/s, 44,100 Hz, Stereo", "22,050 Hz, 8 Bit, Mono".
std::string CodecFormatName(const CodecFormat& format);
// The modes of a driver: its formats by name, a name that repeats dropped with its format;
// "No information available" when it has none.
void FindAcmFormats(const CodecDriver& driver, std::vector<std::string>& modes,
                    std::vector<CodecFormat>& formats);

std::vector<std::string> BladeEncModeTexts();
std::vector<std::string> LameModeTexts();
std::vector<std::string> WmaModeTexts();

// The formats whose files carry tags of their own rather than the ID3v1 tag.
bool HasOwnTags(const CodecEntry& entry);

// The catalogue in its order: layer 3, layer 2, BladeEnc, LAME, WMA, FLAC, Opus, Ogg
// Vorbis, PCM.
CodecCatalogue BuildCodecCatalogue(const InternalCodecs& codecs);

// The entry a stored WhatCodec names: the entry of that very name, else the first whose
// kind the name's beginning tells (as earlier versions stored it), else the first entry
// with `fellBack` set. -1 for an empty catalogue.
struct StoredCodecChoice {
    int entry = -1;
    bool fellBack = false;
};
StoredCodecChoice FindStoredCodec(const CodecCatalogue& catalogue, const std::string& whatCodec);

// The mode of `entry` that keeps the previous choice best (the previous WhatCodec and
// CodecMode), else the entry's default; -1 when the entry has no mode at that place.
int ChooseMode(const CodecEntry& entry, const std::string& previousWhatCodec,
               const std::string& previousMode);

// The catalogue selection the settings name: sets WhatCodec and CodecMode to the entry
// and mode chosen. Returns the choice (entry -1 without codecs).
struct CodecSelection {
    int entry = -1;
    int mode = -1;
    bool fellBack = false;
};
CodecSelection ApplyStoredCodec(const CodecCatalogue& catalogue, Settings& settings);
// The user picked another entry: WhatCodec and CodecMode follow.
CodecSelection SelectCodec(const CodecCatalogue& catalogue, int entry, Settings& settings);

// The one-line description of the chosen codec for the progress windows.
// A mode's name as the window shows it: "Level" and "Quality" in the user's language
// (the settings keep the name itself, which the command line chooses by).
std::string ShownModeName(const std::string& mode, const TextTable& texts);

std::string CodecDescription(const Settings& settings, const CodecEntry* entry,
                             const TextTable& texts, bool fellBack = false);

// The output of an entry: extension and final-name kind.
std::string CodecExtension(const CodecEntry& entry);
OutputKind CodecOutputKind(const CodecEntry& entry);
// What the output is called in captions: "MP3", "MP2", "WMA", "WAV", "FLAC", "Opus" or
// "Ogg Vorbis".
std::string CodecOutputKindName(const CodecEntry& entry);

// Results of ConvertFileWithAcm.
namespace acm_result {
inline constexpr int kDone = 0;
inline constexpr int kStreamFailed = 1;
inline constexpr int kCouldNotCreate = 3;
inline constexpr int kInputFailed = 4;   // the wave file could not be read
inline constexpr int kVerifyFailed = 5;  // FLAC: a frame decoded again differed from its audio
}  // namespace acm_result

// Converts a wave file with a driver to the format `formatIndex` of `entry`. FLAC verifies
// what it encodes as FlacVerify says.
CodecFileResult ConvertFileWithAcm(const CodecEntry& entry, std::size_t formatIndex,
                                   FileSystem& fileSystem, Settings& settings,
                                   const CodecFileJob& job, CodecProgress* progress);

// WMA: the bitrate (bits per second) and channels a mode text gives.
// The bitrate the text begins with, the sample rate after its first comma ("32,000 Hz")
// and one channel when the text after its third comma begins with " Mono".
using WmaMode = WmaOutputFormat;
WmaMode WmaModeFromText(const std::string& modeText);
// The attributes of the output from the tag fields and the ID3 editor's WMA fields.
std::vector<std::pair<std::string, std::string>> WmaAttributeList(const TrackTagFields& tag,
                                                                  const WmaAttributes& extra,
                                                                  bool useID3Tag);
// Results of EncodeFileWithWma.
namespace wma_result {
inline constexpr int kDone = 0;
inline constexpr int kWriterFailed = 2;
inline constexpr int kReadFailed = 8;
inline constexpr int kWriteFailed = 9;
inline constexpr int kInputFailed = 100;
}  // namespace wma_result
CodecFileResult EncodeFileWithWma(const InternalCodecs& codecs, Settings& settings,
                                  const CodecFileJob& job, const WmaAttributes& extra,
                                  CodecProgress* progress);

// The dispatcher: encodes with the entry's way by its kind. `result.code` 0 and
// `result.written` when the output is complete. Below the Normal EncoderPriority (and with
// a priority interface) the file converts on a lowered thread of its own while the caller
// hands on its progress and runs the pump.
CodecFileResult EncodeWithInternalCodec(const InternalCodecs& codecs, const CodecEntry& entry,
                                        int modeIndex, FileSystem& fileSystem, Settings& settings,
                                        const CodecFileJob& job, CodecProgress* progress);
// The same on the calling thread, whatever EncoderPriority says: for a run of the encoder
// pool, whose thread is lowered already.
CodecFileResult EncodeWithInternalCodecHere(const InternalCodecs& codecs, const CodecEntry& entry,
                                            int modeIndex, FileSystem& fileSystem,
                                            Settings& settings, const CodecFileJob& job,
                                            CodecProgress* progress);

// Direct encoding while a track is read: CD audio in sectors, the output written at once.
class DirectEncoder {
  public:
    DirectEncoder(const InternalCodecs& codecs, FileSystem& fileSystem);
    ~DirectEncoder();
    DirectEncoder(const DirectEncoder&) = delete;
    DirectEncoder& operator=(const DirectEncoder&) = delete;

    // The WMA attributes go into the file's header, so they are given here.
    bool open(const CodecEntry& entry, int modeIndex, const std::string& modeText,
              const std::string& outputPath, bool highQuality, CodecProgress* progress,
              const std::vector<std::pair<std::string, std::string>>& wmaAttributes = {});
    bool encodeBlocks(const std::uint8_t* audio, std::size_t sectorCount);
    // The same for any whole number of stereo frames (as the rip hands them over).
    bool encodeBytes(const std::uint8_t* audio, std::size_t length);
    // Finishes, tags and commits the output; false (no output left) on failure.
    bool close(const TrackTagFields& tag, const Id3TagSource& tagSource);
    void abort();
    bool isOpen() const;
    // FLAC outputs opened from now on verify what they encode (the default).
    void setFlacVerify(bool verify) { flacVerify_ = verify; }
    std::uint64_t bytesFed() const { return bytesFed_; }
    // The size the output has reached on the disc; 0 when none is open.
    std::uint64_t bytesWritten() const;
    std::int64_t encodingMs() const { return encodingMs_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t bytesFed_ = 0;
    std::int64_t encodingMs_ = 0;
    bool flacVerify_ = true;
};

}  // namespace ps
