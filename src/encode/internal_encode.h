#pragma once

#include <memory>
#include <string>
#include <vector>

#include "encode/codec_manager.h"
#include "encode/encode_file.h"

namespace ps {

class FileSystem;
struct Settings;

// The codec catalogue of a run and the entry the settings choose.
struct InternalCodecChoice {
    const InternalCodecs* codecs = nullptr;
    const CodecCatalogue* catalogue = nullptr;
    int entry = -1;
    int mode = -1;
    bool fellBack = false;
    const CodecEntry* chosen() const {
        return catalogue != nullptr && entry >= 0 &&
                       static_cast<std::size_t>(entry) < catalogue->entries.size()
                   ? &catalogue->entries[static_cast<std::size_t>(entry)]
                   : nullptr;
    }
};

// Chooses the entry and mode for WhatCodec and CodecMode (and updates them).
InternalCodecChoice ChooseInternalCodec(const InternalCodecs& codecs,
                                        const CodecCatalogue& catalogue, Settings& settings);

struct InternalEncodeOutcome {
    CodecFileResult result;
    std::string outputPath;  // where the output lies now; empty without one
    bool named = false;      // it has its final name (else it stays under a temporary one)
    std::vector<EncodeMessage> messages;
    // Encoded and named: only then may the wave go.
    bool succeeded() const {
        return result.code == 0 && result.written && !outputPath.empty() && named;
    }
};

// "<stem>.encoding.<extension>", then "<stem>.encoding1.<extension>" ...: the first such name
// that no file and no entry of `taken` (the outputs of runs still going) has; empty when
// a hundred are taken.
std::string UnusedEncodingPath(const std::string& stem, const std::string& extension,
                               const std::vector<std::string>& taken);

// Encodes a wave file the user chose with the internal codec: the output is made under a
// temporary name in the destination directory and then takes the name the file's track
// tag block asks for, else the input's name with the codec's extension, numbered "-1" to
// "-99" when taken. Nothing is ever replaced.
InternalEncodeOutcome EncodeChosenFileInternally(const InternalCodecChoice& choice,
                                                 FileSystem& fileSystem, Settings& settings,
                                                 const ChosenFileRequest& request,
                                                 CodecProgress* progress);

// The same in three steps, so that several files can be encoded at once: prepared and
// finished on the caller's thread (in the order of the files), the job encoded on any.
struct ChosenFileEncoding {
    InternalEncodeOutcome outcome;
    CodecFileJob job;
    const CodecEntry* entry = nullptr;
    std::string destination;
    std::string stem;
    std::string extension;
    std::unique_ptr<LoudnessMeter> meter;  // fed by the job's audio tap
};
// False (the outcome holds the message) without a codec. `taken`: the temporary outputs of
// the runs still going, which this one must not share.
bool PrepareChosenFileEncoding(const InternalCodecChoice& choice, const Settings& settings,
                               const ChosenFileRequest& request,
                               const std::vector<std::string>& taken, ChosenFileEncoding& run);
// Tags the encoded output and gives it its name (after outcome.result was set).
void FinishChosenFileEncoding(const InternalCodecChoice& choice, FileSystem& fileSystem,
                              const Settings& settings, ChosenFileEncoding& run);

// Moves `from` to `stem.extension`, else `stem-1.extension` ... `stem-99.extension`;
// returns the new path, or empty when every name is taken or the move failed.
std::string MoveToFreeName(FileSystem& fileSystem, const std::string& from, const std::string& stem,
                           const std::string& extension);

}  // namespace ps
