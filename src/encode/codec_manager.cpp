/*
 * Builds the list of encoders the program offers and runs them on audio. BuildCodecCatalogue
 * gathers at most one entry per codec driver family, plus the BladeEnc and LAME libraries and a
 * WMA writer, each with its mode texts. FindStoredCodec, ChooseMode and SelectCodec map the stored
 * WhatCodec and CodecMode settings onto that catalogue and write the choice back. Whole wave files
 * go through EncodeWithInternalCodec, which dispatches by entry kind and may run the work on a
 * lowered-priority thread behind a relay of progress calls. DirectEncoder instead takes raw CD
 * audio piece by piece between open and close, and abort discards whatever was begun.
 */
#include "encode/codec_manager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "i18n/text_table.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "tags/id3_tag.h"

namespace ps {
namespace {

// Bytes in one CD audio sector, 588 stereo frames of 4 bytes each; encodeBlocks multiplies sector
// counts by it.
constexpr std::size_t kSectorBytes = 2352;
// Stereo frames asked of the reader per pass of the encode loops: 58,800 bytes of CD audio at 4
// bytes a frame, 14,700 frames. The abort flag, the front end's pump and the progress clock are
// each visited once per pass.
constexpr std::size_t kPassFrames = 58800 / 4;

// Inserts a single comma before the last three digits: 44100 gives "44,100", 8000 gives "8,000",
// 800 stays "800". Rates then read the same here as in the fixed mode lists below.
std::string GroupedRate(int rate) {
    std::string digits = std::to_string(rate);
    if (digits.size() > 3) {
        digits.insert(digits.size() - 3, ",");
    }
    return digits;
}

// A mono format is "Mono" whatever its joint flag says; the joint flag only matters with more than
// one channel.
std::string ChannelWord(const CodecFormat& format) {
    if (format.channels == 1) {
        return "Mono";
    }
    return format.jointStereo ? "Joint Stereo" : "Stereo";
}

// rfind anchored at position 0 only looks at a match starting there, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Casts through unsigned char because toupper on a negative char is undefined; used for case-blind
// matching of stored codec names.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// atoi's reading: blanks, a sign, digits.
int LeadingInteger(const std::string& text, std::size_t at) {
    // A position past the end reads as 0 instead of indexing out of range; atoi also gives 0 when
    // no digits follow.
    return at < text.size() ? std::atoi(text.c_str() + at) : 0;
}

// The bitrate a mode text names: the number three characters before its first " kBit"
// (two when that reads as 0); 0 without " kBit".
int ModeBitrate(const std::string& text) {
    // Example "128 kBit/s": " kBit" is at 3, three before is 0 and atoi gives 128. For "VBR 8 -
    // (~96 kBit)" three before reads "~96", atoi gives 0, so two before gives 96. A text like "96
    // kBit/s", with " kBit" at 2, is read from position 0 and gives 96.
    const std::size_t at = text.find(" kBit");
    if (at == std::string::npos) {
        return 0;
    }
    const int three = LeadingInteger(text, at >= 3 ? at - 3 : 0);
    return three != 0 ? three : LeadingInteger(text, at >= 2 ? at - 2 : 0);
}

// Local shorthand for ReportCodecMessage, which passes the message on only when there is a front
// end.
void Report(CodecProgress* progress, const EncodeMessage& message) {
    ReportCodecMessage(progress, message);
}

std::array<std::uint8_t, kWaveHeaderSize> PcmHeader(const CodecFormat& format,
                                                    std::uint32_t dataLength) {
    // Starts from a header sized for dataLength and overwrites the format fields. For stereo
    // 16-bit 44,100 Hz, blockAlign is 2 * 16 / 8 = 4 and bytesPerSecond 176,400. The encoders
    // write it with length 0 and PatchWaveSizes corrects the sizes afterwards.
    WaveHeader header = WaveHeader::ForDataLength(dataLength);
    header.channels = static_cast<std::uint16_t>(format.channels);
    header.sampleRate = static_cast<std::uint32_t>(format.sampleRate);
    header.blockAlign = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
    header.bytesPerSecond = header.sampleRate * header.blockAlign;
    header.bitsPerSample = static_cast<std::uint16_t>(format.bitsPerSample);
    return header.encode();
}

// Patches the sizes of a PCM output's header once its length is known.
bool PatchWaveSizes(std::FILE* file) {
    // Flushing and seeking to the end first make ftell report the full length, buffered bytes
    // included.
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long length = std::ftell(file);
    // A size the 32-bit fields cannot hold would wrap into a header that lies.
    if (length < static_cast<long>(kWaveHeaderSize) ||
        static_cast<std::uint64_t>(length) - kWaveHeaderSize > kWaveDataLimit) {
        return false;
    }
    // The RIFF size counts everything after its own 8-byte chunk head, and the data size is that
    // less 36 bytes of format chunk and data head. A 1,000,044-byte file gives 1,000,036 and
    // 1,000,000; both are stored low byte first.
    const auto riff = static_cast<std::uint32_t>(length - 8);
    const std::uint32_t data = riff - 36;
    const std::uint8_t riffBytes[4] = {
        static_cast<std::uint8_t>(riff), static_cast<std::uint8_t>(riff >> 8),
        static_cast<std::uint8_t>(riff >> 16), static_cast<std::uint8_t>(riff >> 24)};
    const std::uint8_t dataBytes[4] = {
        static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
        static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)};
    // Offsets 4 and 40 are where those two fields sit in the header PcmHeader wrote; the last seek
    // leaves the position at the end of the file.
    return std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(riffBytes, 1, 4, file) == 4 &&
           std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(dataBytes, 1, 4, file) == 4 &&
           std::fseek(file, 0, SEEK_END) == 0;
}

// Overwrites the first bytes of the file with a codec's header patch and returns to the end; an
// empty patch changes nothing and succeeds. Pending output is flushed before repositioning.
bool WriteAtStart(std::FILE* file, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return true;
    }
    return std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
           std::fseek(file, 0, SEEK_END) == 0;
}

// Text-table keys for the message and its title; the empty third member carries no arguments,
// where other reports put a path or an error text there.
const EncodeMessage kUnknownCodec{"UnknownEnc2Err", "UnknownEncTitle", {}};
const EncodeMessage kNoDiskSpace{"NoDiskSpace", "", {}};
const EncodeMessage kStreamFailed{"UnknownEnc3Err", "UnknownEncTitle", {}};
const EncodeMessage kFlacVerifyFailed{"FlacVerifyErr", "UnknownEncTitle", {}};

// A failed FLAC verify gets its own message; every other stream failure shares one.
const EncodeMessage& StreamFailure(const CodecStream& stream) {
    return stream.verifyFailed() ? kFlacVerifyFailed : kStreamFailed;
}

// The format as this encoding makes it.
CodecFormat FormatToOpen(const CodecFormat& format, bool flacVerify) {
    // Works on a copy, so the verify flag from the settings or from the DirectEncoder applies to
    // this encoding only and the catalogue's format stays as it was.
    CodecFormat opened = format;
    opened.verify = flacVerify;
    return opened;
}

// The one place a finished output of a format with tags of its own is handed on, flushed,
// before it is made durable and named.
bool HandOnFinishedOutput(const CodecEntry& entry, std::FILE* output, const std::string& path,
                          const TrackTagFields& tag, const Id3TagSource& tagSource) {
    // Flushed so a finishOutput hook that opens the file by its path sees every byte; without a
    // hook the output is left as it is and the result is true.
    if (std::fflush(output) != 0) {
        return false;
    }
    return !entry.finishOutput ||
           entry.finishOutput(FinishedOutput{entry.family, path, tag, tagSource});
}

// Reads only the final name of a wave file's track tag block.
std::string FinalNameOfWave(const CodecFileJob& job) {
    // Serves the PCM, self-tagging and WMA outputs, whose files get no ID3 tag from here; turning
    // useID3Tag off on a copy leaves the job itself untouched.
    Id3TagSource source = job.tagSource;
    source.useID3Tag = false;
    return WriteId3Tag(nullptr, job.tag, source).finalName;
}

// CD audio bytes as samples, into a buffer the caller keeps from batch to batch.
void CdSamples(const std::uint8_t* audio, std::size_t bytes, std::vector<std::int16_t>& samples) {
    // An odd byte count drops the last byte. On a little-endian host the bytes already have the
    // samples' memory layout; elsewhere each pair is assembled low byte first. The caller's vector
    // is reused, so batches of the same size allocate once.
    samples.resize(bytes / 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples.data(), audio, samples.size() * 2);
    } else {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(audio[2 * i] | (audio[2 * i + 1] << 8));
        }
    }
}

}  // namespace

// A format carrying its own name keeps it; otherwise the name is built, e.g. "128 kBit/s, 44,100
// Hz, Joint Stereo" with a bitrate, or "44,100 Hz, 16 Bit, Stereo" without one. These names become
// the mode texts stored in CodecMode.
std::string CodecFormatName(const CodecFormat& format) {
    if (!format.name.empty()) {
        return format.name;
    }
    if (format.bitrateKbps > 0) {
        return std::to_string(format.bitrateKbps) + " kBit/s, " + GroupedRate(format.sampleRate) +
               " Hz, " + ChannelWord(format);
    }
    return GroupedRate(format.sampleRate) + " Hz, " + std::to_string(format.bitsPerSample) +
           " Bit, " + ChannelWord(format);
}

void FindAcmFormats(const CodecDriver& driver, std::vector<std::string>& modes,
                    std::vector<CodecFormat>& formats) {
    // Keeps modes and formats index-aligned: a format whose name repeats an earlier one is skipped
    // in both lists, and both stop at 128 entries.
    modes.clear();
    formats.clear();
    for (const CodecFormat& format : driver.formats()) {
        const std::string name = CodecFormatName(format);
        if (std::find(modes.begin(), modes.end(), name) != modes.end()) {
            continue;
        }
        modes.push_back(name);
        formats.push_back(format);
        if (modes.size() == 128) {
            break;
        }
    }
    // With no formats the list holds one placeholder mode while formats stays empty, so no mode
    // index is inside the format list and ConvertFileWithAcm reports an unknown codec.
    if (modes.empty()) {
        modes.push_back("No information available");
    }
}

// Thirty fixed texts: nine stereo, seven dual stereo and fourteen mono. The catalogue's default
// index 5 is "128 kBit/s, 44,100 Hz, Stereo".
std::vector<std::string> BladeEncModeTexts() {
    std::vector<std::string> modes;
    for (int rate : {320, 256, 224, 192, 160, 128, 112, 96, 80}) {
        modes.push_back(std::to_string(rate) + " kBit/s, 44,100 Hz, Stereo");
    }
    for (int rate : {320, 256, 224, 192, 160, 128, 112}) {
        modes.push_back(std::to_string(rate) + " kBit/s, 44,100 Hz, Dual Stereo");
    }
    for (int rate : {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32}) {
        modes.push_back(std::to_string(rate) + " kBit/s, 44,100 Hz, Mono");
    }
    return modes;
}

// Seventy-five texts: twenty-seven VBR ones, numbered 1 to 9 afresh for each channel group, then
// joint stereo, stereo and mono fixed rates, each list once plainly and once with ", fast mode".
// The default index 32 is 27 + 5, "128 kBit/s, 44,100 Hz, Joint Stereo". The VBR texts spell "hz"
// in lower case.
std::vector<std::string> LameModeTexts() {
    std::vector<std::string> modes;
    const auto vbr = [&](std::initializer_list<int> approximations, const char* channels) {
        int quality = 1;
        for (int approximation : approximations) {
            modes.push_back("VBR " + std::to_string(quality++) + " -  (~" +
                            std::to_string(approximation) + " kBit), 44,100 hz, " + channels);
        }
    };
    vbr({210, 192, 175, 160, 145, 128, 112, 96, 80}, "Joint Stereo");
    vbr({256, 240, 220, 200, 180, 160, 144, 122, 106}, "Stereo");
    vbr({130, 120, 112, 102, 92, 82, 72, 64, 56}, "Mono");
    const auto fixed = [&](std::initializer_list<int> rates, const char* channels) {
        for (const char* suffix : {"", ", fast mode"}) {
            for (int rate : rates) {
                modes.push_back(std::to_string(rate) + " kBit/s, 44,100 Hz, " + channels + suffix);
            }
        }
    };
    fixed({320, 256, 224, 192, 160, 128, 112}, "Joint Stereo");
    fixed({320, 256, 224, 192, 160, 128, 112}, "Stereo");
    fixed({160, 128, 112, 96, 80, 64, 56, 48, 40, 32}, "Mono");
    return modes;
}

// The packaged modes are left out: their only difference is a rights-management flag.
std::vector<std::string> WmaModeTexts() {
    std::vector<std::string> modes;
    const std::pair<int, const char*> stereo[] = {
        {128, "44,100"}, {96, "44,100"}, {80, "44,100"}, {64, "44,100"}, {48, "44,100"},
        {44, "32,000"},  {40, "32,000"}, {36, "32,000"}, {32, "32,000"}, {22, "32,000"},
        {20, "22,050"},  {16, "16,000"}, {12, "8,000"}};
    const std::pair<int, const char*> mono[] = {
        {64, "44,100"}, {48, "44,100"}, {44, "44,100"}, {40, "44,100"}, {36, "44,100"},
        {32, "44,100"}, {20, "32,000"}, {16, "22,050"}, {12, "22,050"}, {10, "22,050"},
        {8, "16,000"},  {6, "8,100"},   {5, "8,000"}};
    for (const auto& [rate, hz] : stereo) {
        modes.push_back(std::to_string(rate) + " kBit/s, " + hz + " Hz, Stereo");
    }
    for (const auto& [rate, hz] : mono) {
        modes.push_back(std::to_string(rate) + " kBit/s, " + hz + " Hz, Mono");
    }
    return modes;
}

CodecCatalogue BuildCodecCatalogue(const InternalCodecs& codecs) {
    CodecCatalogue catalogue;
    // Walks the drivers from the back, so the last driver of the family wins; each call adds at
    // most one entry, and a family with no driver adds nothing.
    const auto addDriver = [&](CodecFamily family) {
        for (auto it = codecs.drivers.rbegin(); it != codecs.drivers.rend(); ++it) {
            if (*it != nullptr && (*it)->family() == family) {
                CodecEntry entry;
                entry.name = (*it)->name();
                entry.kind = CodecEntryKind::Codec;
                entry.driver = *it;
                entry.family = family;
                entry.finishOutput = codecs.finishOutput;
                FindAcmFormats(**it, entry.modes, entry.formats);
                const std::vector<CodecFormat> all = (*it)->formats();
                const std::size_t suggested = (*it)->defaultFormat();
                // The default is found by name because repeated names were dropped from modes; a
                // name not in the list leaves defaultMode equal to modes.size(), which ChooseMode
                // passes over.
                if (suggested < all.size()) {
                    const std::string name = CodecFormatName(all[suggested]);
                    const auto found = std::find(entry.modes.begin(), entry.modes.end(), name);
                    entry.defaultMode = static_cast<std::size_t>(found - entry.modes.begin());
                }
                catalogue.entries.push_back(std::move(entry));
                return;
            }
        }
    };
    const auto addLibrary = [&](BeFlavour flavour) {
        // An empty probe line means the library cannot be used, so it gets no entry; otherwise the
        // line becomes the entry's name.
        const std::string line = ProbeBeLibrary(codecs.openLibrary, flavour);
        if (line.empty()) {
            return;
        }
        CodecEntry entry;
        entry.name = line;
        entry.kind = CodecEntryKind::Library;
        entry.flavour = flavour;
        entry.modes = flavour == BeFlavour::Lame ? LameModeTexts() : BladeEncModeTexts();
        entry.defaultMode = flavour == BeFlavour::Lame ? 32 : 5;
        catalogue.entries.push_back(std::move(entry));
    };
    // The order of these calls is the order of the list, so when FindStoredCodec falls back to
    // entry 0 it takes the first of these that exists, an MPEG Layer-3 driver before anything
    // else.
    addDriver(CodecFamily::MpegLayer3);
    addDriver(CodecFamily::MpegLayer2);
    addLibrary(BeFlavour::BladeEnc);
    addLibrary(BeFlavour::Lame);
    // The WMA entry appears only when a writer factory was given; it has mode texts but no driver
    // formats.
    if (codecs.createWmaWriter) {
        CodecEntry entry;
        entry.name = kWmaEntryName;
        entry.kind = CodecEntryKind::Wma;
        entry.modes = WmaModeTexts();
        entry.defaultMode = 1;
        catalogue.entries.push_back(std::move(entry));
    }
    addDriver(CodecFamily::Flac);
    addDriver(CodecFamily::Opus);
    addDriver(CodecFamily::Vorbis);
    addDriver(CodecFamily::Pcm);
    return catalogue;
}

// The entry is -1 only for an empty catalogue; otherwise some entry is always chosen.
StoredCodecChoice FindStoredCodec(const CodecCatalogue& catalogue, const std::string& whatCodec) {
    StoredCodecChoice choice;
    if (catalogue.entries.empty()) {
        return choice;
    }
    const auto find = [&](const std::function<bool(const CodecEntry&)>& match) {
        for (std::size_t i = 0; i < catalogue.entries.size(); ++i) {
            if (match(catalogue.entries[i])) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // An exact stored name wins; only when none matches is the name read by its beginning below.
    choice.entry = find([&](const CodecEntry& e) { return e.name == whatCodec; });
    if (choice.entry >= 0) {
        return choice;
    }
    // Names stored by earlier versions tell the kind by their beginning.
    const std::string upper = Upper(whatCodec);
    const auto isCodec = [](CodecFamily family) {
        return [family](const CodecEntry& e) {
            return e.kind == CodecEntryKind::Codec && e.family == family;
        };
    };
    const auto isLibrary = [](BeFlavour flavour) {
        return [flavour](const CodecEntry& e) {
            return e.kind == CodecEntryKind::Library && e.flavour == flavour;
        };
    };
    int found = -1;
    // " PCM" is matched anywhere in the name and is tested first, so it wins over every prefix
    // test.
    if (upper.find(" PCM") != std::string::npos) {
        found = find(isCodec(CodecFamily::Pcm));
    } else if (StartsWith(upper, "LAME")) {
        found = find(isLibrary(BeFlavour::Lame));
    } else if (StartsWith(upper, "MICROSOFT WINDOWS")) {
        found = find([](const CodecEntry& e) { return e.kind == CodecEntryKind::Wma; });
    } else if (StartsWith(upper, "BLADEENC")) {
        found = find(isLibrary(BeFlavour::BladeEnc));
    } else if (StartsWith(upper, "QDESIGN") || StartsWith(upper, "MPEG LAYER-2")) {
        found = find(isCodec(CodecFamily::MpegLayer2));
    } else if (StartsWith(upper, "FRAUNHOFER") || StartsWith(upper, "MPEG LAYER-3")) {
        found = find(isCodec(CodecFamily::MpegLayer3));
    } else if (StartsWith(upper, "FLAC")) {
        found = find(isCodec(CodecFamily::Flac));
    } else if (StartsWith(upper, "OPUS")) {
        found = find(isCodec(CodecFamily::Opus));
    } else if (StartsWith(upper, "OGG VORBIS")) {
        found = find(isCodec(CodecFamily::Vorbis));
    }
    // With nothing recognized the first entry is used. fellBack marks that some codec had been
    // named, so an empty name or "None" falls back silently; a name recognized by its beginning is
    // not a fallback even when it is not exact.
    choice.entry = found >= 0 ? found : 0;
    choice.fellBack = found < 0 && !whatCodec.empty() && whatCodec != "None";
    return choice;
}

// Picks a mode in the entry for a mode text that may belong to another codec. First hit wins: the
// exact text, the same first four characters, the same bitrate with the wanted channel word, the
// same bitrate alone, the entry's default, then index 0; -1 only when the entry has no modes.
int ChooseMode(const CodecEntry& entry, const std::string& previousWhatCodec,
               const std::string& previousMode) {
    std::string channelWord = "Stereo";
    const bool mono = previousMode.find("Mono") != std::string::npos;
    // MPEG and WMA lists hold only fixed bitrates, so a previous mode without " kBit", such as a
    // FLAC level, is taken as 128 kBit.
    int bitrate = ModeBitrate(previousMode);
    const bool mpegCodec =
        entry.kind == CodecEntryKind::Codec &&
        (entry.family == CodecFamily::MpegLayer3 || entry.family == CodecFamily::MpegLayer2);
    if ((mpegCodec || entry.kind == CodecEntryKind::Wma) && bitrate == 0) {
        bitrate = 128;
    }
    // Coming to LAME from another codec below 200 kBit, joint stereo is wanted and the exact-text
    // step is skipped. The four-character step still runs, so "128 kBit/s, 44,100 Hz, Stereo"
    // lands on the first text starting "128 ", the joint stereo one.
    if (entry.kind == CodecEntryKind::Library && entry.flavour == BeFlavour::Lame &&
        !StartsWith(previousWhatCodec, "LameEnc") && bitrate < 200) {
        channelWord = "Joint Stereo";
    }
    const auto find = [&](const std::function<bool(const std::string&)>& match) {
        for (std::size_t i = 0; i < entry.modes.size(); ++i) {
            if (match(entry.modes[i])) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    int chosen = -1;
    if (channelWord != "Joint Stereo") {
        chosen = find([&](const std::string& m) { return m == previousMode; });
    }
    // A previous mode shorter than four characters skips this step.
    if (chosen < 0 && previousMode.size() >= 4) {
        chosen =
            find([&](const std::string& m) { return m.compare(0, 4, previousMode, 0, 4) == 0; });
    }
    if (chosen < 0) {
        // "Mono" in the old text asks for a mono mode whatever channel word was set above.
        chosen = find([&](const std::string& m) {
            return m.find(" kBit") != std::string::npos && ModeBitrate(m) == bitrate &&
                   m.find(mono ? "Mono" : channelWord) != std::string::npos;
        });
    }
    if (chosen < 0) {
        chosen = find([&](const std::string& m) {
            return m.find(" kBit") != std::string::npos && ModeBitrate(m) == bitrate;
        });
    }
    // A defaultMode beyond the list, as BuildCodecCatalogue leaves it when the suggested format's
    // name was not found, is passed over here.
    if (chosen < 0 && entry.defaultMode < entry.modes.size()) {
        chosen = static_cast<int>(entry.defaultMode);
    }
    // A list shorter than its default position still gives a mode, never an empty one.
    if (chosen < 0 && !entry.modes.empty()) {
        chosen = 0;
    }
    return chosen;
}

CodecSelection ApplyStoredCodec(const CodecCatalogue& catalogue, Settings& settings) {
    CodecSelection selection;
    // Reads the stored WhatCodec and CodecMode; SelectCodec then overwrites both with the chosen
    // entry's name and mode.
    const StoredCodecChoice stored = FindStoredCodec(catalogue, settings.WhatCodec);
    if (stored.entry < 0) {
        return selection;
    }
    // fellBack is copied after SelectCodec, whose fresh selection does not carry it.
    selection = SelectCodec(catalogue, stored.entry, settings);
    selection.fellBack = stored.fellBack;
    return selection;
}

CodecSelection SelectCodec(const CodecCatalogue& catalogue, int entry, Settings& settings) {
    CodecSelection selection;
    // An index outside the catalogue leaves the settings unchanged and returns the default
    // selection.
    if (entry < 0 || static_cast<std::size_t>(entry) >= catalogue.entries.size()) {
        return selection;
    }
    const CodecEntry& chosen = catalogue.entries[static_cast<std::size_t>(entry)];
    selection.entry = entry;
    // The mode is chosen before WhatCodec is overwritten, because ChooseMode's LAME rule looks at
    // which codec was used before.
    selection.mode = ChooseMode(chosen, settings.WhatCodec, settings.CodecMode);
    settings.WhatCodec = chosen.name;
    // When the entry has no modes CodecMode keeps its old text.
    if (selection.mode >= 0) {
        settings.CodecMode = chosen.modes[static_cast<std::size_t>(selection.mode)];
    }
    return selection;
}

// Translates a leading "Level " or "Quality " through the text table and keeps the rest: "Level 5"
// becomes the LevelMode text followed by " 5". Other modes come back unchanged.
std::string ShownModeName(const std::string& mode, const TextTable& texts) {
    for (const auto& [word, key] : {std::pair<std::string_view, const char*>{"Level ", "LevelMode"},
                                    {"Quality ", "QualityMode"}}) {
        if (mode.compare(0, word.size(), word) == 0) {
            return std::string(texts.text(key)) + " " + mode.substr(word.size());
        }
    }
    return mode;
}

std::string CodecDescription(const Settings& settings, const CodecEntry* entry,
                             const TextTable& texts, bool fellBack) {
    // This first line stands for MPEG Layer-3 drivers and for a null entry; the switch replaces it
    // for the other kinds. BladeEnc keeps the long wording with a library note, LAME uses the
    // short one.
    const std::string mode = ShownModeName(settings.CodecMode, texts);
    std::string line = std::string(texts.text("MP3CompLongRip")) + " " + mode + ", HQ = " +
                       std::string(texts.text(settings.L3encHQBit ? "HQONRip" : "HQOFFRip"));
    if (entry != nullptr) {
        switch (entry->kind) {
            case CodecEntryKind::Library:
                line = entry->flavour == BeFlavour::BladeEnc
                           ? std::string(texts.text("MP3CompLongRip")) + " " + mode +
                                 ",  (BladeEnc dll)"
                           : std::string(texts.text("MP3CompShortRip")) + " " + mode + ", (LAME)";
                break;
            case CodecEntryKind::Wma:
                line = std::string(texts.text("WMACompRip")) + " " + mode;
                break;
            case CodecEntryKind::Codec:
                // PCM and the self-tagging formats show the codec's own name with the mode; MPEG
                // Layer-2 has its own wording.
                if (entry->family == CodecFamily::Pcm || HasOwnTags(*entry)) {
                    line = settings.WhatCodec + ": " + mode;
                } else if (entry->family == CodecFamily::MpegLayer2) {
                    line = std::string(texts.text("MP2CompRip")) + " " + mode;
                }
                break;
        }
    }
    if (fellBack) {
        line +=
            " " + texts.format("CodecFallbackNote", entry != nullptr ? entry->name : std::string());
    }
    // Cut to 255 characters after the fallback note is added, so a long line can lose part of the
    // note.
    if (line.size() > 255) {
        line.resize(255);
    }
    return line;
}

// The kind decides first; only driver entries look at the family, and Layer-3 falls through to
// "mp3".
std::string CodecExtension(const CodecEntry& entry) {
    switch (entry.kind) {
        case CodecEntryKind::Wma:
            return "wma";
        case CodecEntryKind::Library:
            return "mp3";
        case CodecEntryKind::Codec:
            break;
    }
    switch (entry.family) {
        case CodecFamily::MpegLayer2:
            return "mp2";
        case CodecFamily::Pcm:
            return "wav";
        case CodecFamily::Flac:
            return "flac";
        case CodecFamily::Opus:
            return "opus";
        case CodecFamily::Vorbis:
            return "ogg";
        case CodecFamily::MpegLayer3:
            break;
    }
    return "mp3";
}

// Outputs of these three families keep their tags inside the stream, so the encoders hand them to
// finishOutput instead of writing an ID3 tag.
bool HasOwnTags(const CodecEntry& entry) {
    return entry.kind == CodecEntryKind::Codec &&
           (entry.family == CodecFamily::Flac || entry.family == CodecFamily::Opus ||
            entry.family == CodecFamily::Vorbis);
}

// Anything that is neither WMA nor PCM is reported as MP3, FLAC, Opus and Vorbis included.
OutputKind CodecOutputKind(const CodecEntry& entry) {
    if (entry.kind == CodecEntryKind::Wma) {
        return OutputKind::Wma;
    }
    if (entry.kind == CodecEntryKind::Codec && entry.family == CodecFamily::Pcm) {
        return OutputKind::Wave;
    }
    return OutputKind::Mp3;
}

// Self-tagging formats get a proper name; the rest use their extension in capitals, such as "MP3"
// or "WAV".
std::string CodecOutputKindName(const CodecEntry& entry) {
    if (HasOwnTags(entry)) {
        return entry.family == CodecFamily::Flac   ? "FLAC"
               : entry.family == CodecFamily::Opus ? "Opus"
                                                   : "Ogg Vorbis";
    }
    std::string name = CodecExtension(entry);
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// Encodes one wave file through a driver format: open the input, open the codec stream, create the
// output, then read, convert and write in passes until the input ends or the user aborts, then
// write the stream's tail and the format's tags or header fixes. Every failure after the output
// exists deletes it; codes come from acm_result.
CodecFileResult ConvertFileWithAcm(const CodecEntry& entry, std::size_t formatIndex,
                                   FileSystem& fileSystem, Settings& settings,
                                   const CodecFileJob& job, CodecProgress* progress) {
    CodecFileResult result;
    CdFormatWaveReader input;
    switch (input.open(job.inputPath)) {
        case CdFormatWaveReader::OpenResult::Ok:
            break;
        case CdFormatWaveReader::OpenResult::CouldNotOpen:
            Report(progress, {"CouldNotOpen", "ErrorTitle", {job.inputPath}});
            result.code = acm_result::kInputFailed;
            return result;
        case CdFormatWaveReader::OpenResult::NotSupported:
            Report(progress, {"NotValid3Wav", "InvalidNorm", {job.inputPath}});
            result.code = acm_result::kInputFailed;
            return result;
    }
    std::unique_ptr<CodecStream> stream;
    // The stream is opened before the output is created, so an unusable format leaves no file
    // behind. A formatIndex equal to formats.size(), as EncodeOnThisThread passes for a negative
    // mode, ends here as an unknown codec.
    if (entry.driver != nullptr && formatIndex < entry.formats.size()) {
        stream = entry.driver->open(FormatToOpen(entry.formats[formatIndex], settings.FlacVerify),
                                    job.highQuality);
    }
    if (!stream) {
        Report(progress, kUnknownCodec);
        result.code = acm_result::kStreamFailed;
        return result;
    }
    // Indexing here relies on the stream having been opened only for an index inside formats.
    const CodecFormat& format = entry.formats[formatIndex];
    const bool pcm = entry.family == CodecFamily::Pcm;
    std::FILE* output = CreateCodecOutput(fileSystem, job.outputPath);
    if (output == nullptr) {
        Report(progress, {"CouldNot3Open", "UnknownEncTitle", {}});
        result.code = acm_result::kCouldNotCreate;
        return result;
    }
    // Deletes the partial output, reports, and returns a copy of result with the code set; every
    // later error path goes through it.
    const auto fail = [&](int code, const EncodeMessage& message) {
        DiscardCodecOutput(fileSystem, output, job.outputPath);
        Report(progress, message);
        result.code = code;
        return result;
    };
    // The PCM header goes out with zero sizes now and is corrected by PatchWaveSizes once the
    // length is known.
    if (pcm) {
        const auto header = PcmHeader(format, 0);
        if (!WriteAll(output, header.data(), header.size())) {
            return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
        }
    }
    CodecProgressClock clock(progress);
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> encoded;
    // The abort is read before each pass, so it takes effect within one pass of 14,700 frames.
    while (!(progress != nullptr && progress->aborted())) {
        if (!input.read(kPassFrames, samples)) {
            return fail(acm_result::kInputFailed, {"WMA5Error", "UnknownEncTitle", {}});
        }
        // An empty read marks the end of the input.
        if (samples.empty()) {
            break;
        }
        clock.samples(samples.data(), samples.size());
        // The tap sees the same CD-format frames the codec gets, before conversion.
        if (job.audioTap) {
            job.audioTap(samples.data(), samples.size() / 2);
        }
        encoded.clear();
        if (!stream->convert(samples.data(), samples.size() / 2, encoded)) {
            return fail(
                stream->verifyFailed() ? acm_result::kVerifyFailed : acm_result::kStreamFailed,
                StreamFailure(*stream));
        }
        if (!WriteAll(output, encoded.data(), encoded.size())) {
            return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
        }
        if (progress != nullptr) {
            progress->pump();
        }
        // Counts bytes of the file's own format, matching the total that sourceBytes gives, even
        // when the reader resamples.
        clock.update(input.sourceBytesRead(), input.sourceBytes());
    }
    // An abort during the last pass is still honoured: the output is deleted and the code stays 0.
    result.aborted = progress != nullptr && progress->aborted();
    if (result.aborted) {
        DiscardCodecOutput(fileSystem, output, job.outputPath);
        return result;
    }
    encoded.clear();
    // finish returns what the codec still holds; those bytes go after everything converted.
    if (!stream->finish(encoded)) {
        return fail(stream->verifyFailed() ? acm_result::kVerifyFailed : acm_result::kStreamFailed,
                    StreamFailure(*stream));
    }
    if (!WriteAll(output, encoded.data(), encoded.size())) {
        return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
    }
    // PCM and self-tagging outputs take the final name from the job's tag without an ID3 tag in
    // the file.
    if (pcm) {
        result.finalName = FinalNameOfWave(job);
        if (!PatchWaveSizes(output)) {
            return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
        }
    } else if (HasOwnTags(entry)) {
        result.finalName = FinalNameOfWave(job);
        // The header patch goes in before the hook, so the file handed on is complete.
        if (!WriteAtStart(output, stream->headerPatch()) ||
            !HandOnFinishedOutput(entry, output, job.outputPath, job.tag, job.tagSource)) {
            return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
        }
    } else {
        // For MPEG-style outputs the tag is written at the current end first, and only then the
        // header patch at offset 0, after which the position returns to the end.
        result.finalName = WriteId3Tag(output, job.tag, job.tagSource).finalName;
        if (!WriteAtStart(output, stream->headerPatch())) {
            return fail(acm_result::kCouldNotCreate, kNoDiskSpace);
        }
    }
    // The audio count passed on is in CD-format bytes, so the speed noted is per second of CD
    // audio whatever the input held.
    FinishCodecFile(fileSystem, output, job, settings, progress, input.cdBytes(), clock.elapsedMs(),
                    acm_result::kCouldNotCreate, result);
    return result;
}

// Parses texts like "64 kBit/s, 44,100 Hz, Mono": a leading number times 1000 gives a bitrate of
// 64,000, the text after the third comma decides mono, and the digits between the first comma and
// " Hz" give the rate, here 44100. Fields that cannot be read keep WmaMode's defaults.
WmaMode WmaModeFromText(const std::string& modeText) {
    WmaMode mode;
    if (!modeText.empty() && std::isdigit(static_cast<unsigned char>(modeText[0]))) {
        mode.bitrate = std::atoi(modeText.c_str()) * 1000;
    }
    std::size_t at = 0;
    // Steps past up to three commas; the thousands comma in the rate is the second, so "Mono" or
    // "Stereo" follows the third.
    for (int commas = 0; commas < 3 && at != std::string::npos; ++commas) {
        at = modeText.find(',', at);
        if (at != std::string::npos) {
            ++at;
        }
    }
    mode.mono = at != std::string::npos && modeText.compare(at, 5, " Mono") == 0;
    // The rate is written with a thousands comma: " 32,000 Hz".
    const std::size_t rateAt = modeText.find(',');
    const std::size_t hz = modeText.find(" Hz", rateAt == std::string::npos ? 0 : rateAt);
    if (rateAt != std::string::npos && hz != std::string::npos) {
        int rate = 0;
        for (std::size_t i = rateAt + 1; i < hz; ++i) {
            if (std::isdigit(static_cast<unsigned char>(modeText[i]))) {
                rate = rate * 10 + (modeText[i] - '0');
            } else if (modeText[i] != ',' && modeText[i] != ' ') {
                rate = 0;
                break;
            }
        }
        if (rate > 0) {
            mode.sampleRate = rate;
        }
    }
    return mode;
}

std::vector<std::pair<std::string, std::string>> WmaAttributeList(const TrackTagFields& tag,
                                                                  const WmaAttributes& extra,
                                                                  bool useID3Tag) {
    std::vector<std::pair<std::string, std::string>> attributes;
    if (!useID3Tag) {
        return attributes;
    }
    std::string genre(GenreName(tag.genre));
    // Genre numbers above 146 give no genre text; the year then follows after a comma, or stands
    // alone when there is no genre.
    if (tag.genre > 146) {
        genre.clear();
    }
    if (!tag.year.empty()) {
        genre = genre.empty() ? tag.year : genre + ", " + tag.year;
    }
    // Pairs of attribute name and text; the title fills both WM/Track and Title. Empty texts are
    // left out below, so an empty tag gives an empty list.
    const std::pair<const char*, std::string> all[] = {
        {"WM/Track", tag.title},
        {"Title", tag.title},
        {"Author", tag.artist},
        {"Rating", tag.comment},
        {"WM/Genre", genre},
        {"WM/AlbumTitle", tag.album},
        {"Description", extra.description},
        {"Copyright", extra.copyright},
        {"WM/AlbumCoverURL", extra.coverUrl},
        {"WM/PromotionURL", extra.promotionUrl},
    };
    for (const auto& [name, value] : all) {
        if (!value.empty()) {
            attributes.emplace_back(name, value);
        }
    }
    return attributes;
}

// Encodes one wave file through the WMA writer, which owns its output: its discard removes a
// partial file and its finish completes it, so no FileSystem commit is used. Codes come from
// wma_result.
CodecFileResult EncodeFileWithWma(const InternalCodecs& codecs, Settings& settings,
                                  const CodecFileJob& job, const WmaAttributes& extra,
                                  CodecProgress* progress) {
    CodecFileResult result;
    CdFormatWaveReader input;
    // Every open failure, including a file that cannot be opened at all, is reported as an invalid
    // wave.
    if (input.open(job.inputPath) != CdFormatWaveReader::OpenResult::Ok) {
        Report(progress, {"NotValid3Wav", "InvalidNorm", {job.inputPath}});
        result.code = wma_result::kInputFailed;
        return result;
    }
    std::unique_ptr<WmaWriter> writer = codecs.createWmaWriter ? codecs.createWmaWriter() : nullptr;
    const WmaMode mode = WmaModeFromText(job.modeText);
    std::string error;
    if (!writer ||
        !writer->open(job.outputPath, mode,
                      WmaAttributeList(job.tag, extra, job.tagSource.useID3Tag), error)) {
        Report(progress, {"WMAError", "UnknownEncTitle", {error}});
        result.code = wma_result::kWriterFailed;
        return result;
    }
    CodecProgressClock clock(progress);
    std::vector<std::int16_t> samples;
    while (!(progress != nullptr && progress->aborted())) {
        if (!input.read(kPassFrames, samples)) {
            writer->discard();
            Report(progress, {"WMA5Error", "UnknownEncTitle", {}});
            result.code = wma_result::kReadFailed;
            return result;
        }
        if (samples.empty()) {
            break;
        }
        clock.samples(samples.data(), samples.size());
        if (!writer->write(samples.data(), samples.size() / 2)) {
            writer->discard();
            Report(progress, {"WMA7Error", "UnknownEncTitle", {}});
            result.code = wma_result::kWriteFailed;
            return result;
        }
        if (progress != nullptr) {
            progress->pump();
        }
        clock.update(input.sourceBytesRead(), input.sourceBytes());
    }
    result.aborted = progress != nullptr && progress->aborted();
    if (result.aborted) {
        writer->discard();
        return result;
    }
    // Unlike the driver path, the result is filled and the speed noted here directly, without
    // FinishCodecFile.
    if (!writer->finish()) {
        Report(progress, kNoDiskSpace);
        result.code = wma_result::kWriteFailed;
        return result;
    }
    result.finalName = FinalNameOfWave(job);
    result.written = true;
    result.audioBytes = input.cdBytes();
    result.elapsedMs = clock.elapsedMs();
    NoteCodecSpeed(settings, job.highQuality, result.elapsedMs, result.audioBytes);
    return result;
}

namespace {

CodecFileResult EncodeOnThisThread(const InternalCodecs& codecs, const CodecEntry& entry,
                                   int modeIndex, FileSystem& fileSystem, Settings& settings,
                                   const CodecFileJob& job, CodecProgress* progress);

// What the converting thread reports, held until the caller's thread hands it on; the
// caller's abort reaches the converter through the flag.
class ProgressRelay final : public CodecProgress {
  public:
    // Each override only queues a call with its arguments copied in, because the converting thread
    // must not touch the front end and references would not outlive the call. pump is not
    // overridden, so the converter's pumps do nothing; the caller's thread pumps instead.
    void percent(int value) override {
        post([value](CodecProgress& shown) { shown.percent(value); });
    }
    void level(int peak, int overallPercent) override {
        post([peak, overallPercent](CodecProgress& shown) { shown.level(peak, overallPercent); });
    }
    void times(const std::string& elapsed, const std::string& remaining) override {
        post([elapsed, remaining](CodecProgress& shown) { shown.times(elapsed, remaining); });
    }
    void message(const EncodeMessage& message) override {
        post([message](CodecProgress& shown) { shown.message(message); });
    }
    // The converter sees only this flag, which the caller's thread sets.
    bool aborted() override { return abort.load(); }

    // Swaps the queue out under the lock and runs the calls after releasing it, so the converter
    // is not held up while the front end draws; with no front end the calls are dropped.
    void deliver(CodecProgress* shown) {
        std::vector<std::function<void(CodecProgress&)>> calls;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            calls.swap(calls_);
        }
        if (shown != nullptr) {
            for (const auto& call : calls) {
                call(*shown);
            }
        }
    }
    // Written by the caller's thread from the front end's abort and read by the converter through
    // aborted().
    std::atomic<bool> abort{false};

  private:
    void post(std::function<void(CodecProgress&)> call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::function<void(CodecProgress&)>> calls_;
};

}  // namespace

CodecFileResult EncodeWithInternalCodec(const InternalCodecs& codecs, const CodecEntry& entry,
                                        int modeIndex, FileSystem& fileSystem, Settings& settings,
                                        const CodecFileJob& job, CodecProgress* progress) {
    // EncoderPriority is clamped to 0..2 before the cast, so any stored number maps onto a
    // ConvertingPriority value.
    const auto priority =
        static_cast<ConvertingPriority>(std::clamp(settings.EncoderPriority, 0, 2));
    // Without a priority controller, or at normal priority, the encoding runs on the caller's
    // thread and talks to the front end directly.
    if (codecs.priority == nullptr || priority == ConvertingPriority::Normal) {
        return EncodeOnThisThread(codecs, entry, modeIndex, fileSystem, settings, job, progress);
    }
    ProgressRelay relay;
    // An abort already pending is carried into the relay, so the converter stops at its first
    // check.
    relay.abort.store(progress != nullptr && progress->aborted());
    std::atomic<bool> done{false};
    CodecFileResult result;
    // Captures by reference; relay, done and result live on because the thread is joined before
    // they leave scope. Only the converter thread's priority is lowered.
    std::thread converter([&] {
        codecs.priority->lowerCurrentThread(priority);
        result = EncodeOnThisThread(codecs, entry, modeIndex, fileSystem, settings, job, &relay);
        done.store(true);
    });
    // Polls every 10 ms: delivers queued calls, pumps the front end and forwards its abort, so the
    // converter's progress shows on the caller's thread with up to one poll of delay.
    while (!done.load()) {
        relay.deliver(progress);
        if (progress != nullptr) {
            progress->pump();
            if (progress->aborted()) {
                relay.abort.store(true);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the join a last delivery hands on whatever was queued after the final poll, such as
    // closing messages.
    converter.join();
    relay.deliver(progress);
    return result;
}

// Always encodes on the caller's thread, whatever EncoderPriority says.
CodecFileResult EncodeWithInternalCodecHere(const InternalCodecs& codecs, const CodecEntry& entry,
                                            int modeIndex, FileSystem& fileSystem,
                                            Settings& settings, const CodecFileJob& job,
                                            CodecProgress* progress) {
    return EncodeOnThisThread(codecs, entry, modeIndex, fileSystem, settings, job, progress);
}

namespace {

// Dispatches by entry kind. Library results come from EncodeFileWithDll, with the CodecCannotOpen
// message added when the library is missing; WMA uses the job's own WMA fields; driver entries go
// to ConvertFileWithAcm.
CodecFileResult EncodeOnThisThread(const InternalCodecs& codecs, const CodecEntry& entry,
                                   int modeIndex, FileSystem& fileSystem, Settings& settings,
                                   const CodecFileJob& job, CodecProgress* progress) {
    switch (entry.kind) {
        case CodecEntryKind::Library: {
            CodecFileResult result = EncodeFileWithDll(codecs.openLibrary, entry.flavour,
                                                       fileSystem, settings, job, progress);
            if (result.code == dll_result::kLibraryMissing) {
                Report(progress, {"CodecCannotOpen", "UnknownEncTitle", {entry.name}});
            }
            return result;
        }
        case CodecEntryKind::Wma:
            return EncodeFileWithWma(codecs, settings, job, job.wmaFields, progress);
        case CodecEntryKind::Codec:
            break;
    }
    // A negative mode index becomes formats.size(), which ConvertFileWithAcm rejects as an unknown
    // codec instead of indexing.
    return ConvertFileWithAcm(
        entry, modeIndex < 0 ? entry.formats.size() : static_cast<std::size_t>(modeIndex),
        fileSystem, settings, job, progress);
}

}  // namespace

// State of one encoding. While open is set exactly one of library, wma and stream is in use;
// output belongs to the stream path only, since the library and the WMA writer create their own
// files.
struct DirectEncoder::Impl {
    Impl(const InternalCodecs& codecs, FileSystem& fileSystem)
        : codecs(codecs), fileSystem(fileSystem) {}
    const InternalCodecs& codecs;
    FileSystem& fileSystem;
    CodecEntryKind kind = CodecEntryKind::Codec;
    CodecEntry entry;
    bool pcm = false;
    std::unique_ptr<DllStream> library;
    std::unique_ptr<CodecStream> stream;
    std::unique_ptr<WmaWriter> wma;
    std::FILE* output = nullptr;
    std::string outputPath;
    CodecProgress* progress = nullptr;
    bool open = false;
    std::vector<std::uint8_t> encoded;
    std::vector<std::int16_t> samples;
};

DirectEncoder::DirectEncoder(const InternalCodecs& codecs, FileSystem& fileSystem)
    : impl_(std::make_unique<Impl>(codecs, fileSystem)) {}

// Destroying an encoder that is still open discards its partial output.
DirectEncoder::~DirectEncoder() {
    abort();
}

bool DirectEncoder::isOpen() const {
    return impl_->open;
}

// Reads the output's size on disk by path, so bytes still buffered may not be counted; 0 comes
// back when closed or when the size cannot be read.
std::uint64_t DirectEncoder::bytesWritten() const {
    if (!impl_->open) {
        return 0;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(impl_->outputPath, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// An encoding still open is aborted first, deleting its partial output, and bytesFed_ and
// encodingMs_ restart at zero. For driver entries modeIndex indexes the entry's formats; the
// library and the WMA writer use the mode text instead.
bool DirectEncoder::open(const CodecEntry& entry, int modeIndex, const std::string& modeText,
                         const std::string& outputPath, bool highQuality, CodecProgress* progress,
                         const std::vector<std::pair<std::string, std::string>>& wmaAttributes) {
    abort();
    Impl& d = *impl_;
    d.kind = entry.kind;
    d.entry = entry;
    d.outputPath = outputPath;
    d.progress = progress;
    bytesFed_ = 0;
    encodingMs_ = 0;
    switch (entry.kind) {
        case CodecEntryKind::Library:
            d.library =
                std::make_unique<DllStream>(d.codecs.openLibrary, entry.flavour, d.fileSystem);
            // Any failure to open the library path is reported as a codec that cannot be opened.
            if (!d.library->open(outputPath, modeText, progress)) {
                Report(progress, {"CodecCannotOpen", "UnknownEncTitle", {entry.name}});
                d.library.reset();
                return false;
            }
            break;
        case CodecEntryKind::Wma: {
            d.wma = d.codecs.createWmaWriter ? d.codecs.createWmaWriter() : nullptr;
            const WmaMode mode = WmaModeFromText(modeText);
            std::string error;
            if (!d.wma || !d.wma->open(outputPath, mode, wmaAttributes, error)) {
                Report(progress, {"WMAError", "UnknownEncTitle", {error}});
                d.wma.reset();
                return false;
            }
            break;
        }
        case CodecEntryKind::Codec: {
            if (entry.driver != nullptr && modeIndex >= 0 &&
                static_cast<std::size_t>(modeIndex) < entry.formats.size()) {
                d.stream = entry.driver->open(
                    FormatToOpen(entry.formats[static_cast<std::size_t>(modeIndex)], flacVerify_),
                    highQuality);
            }
            if (!d.stream) {
                Report(progress, kUnknownCodec);
                return false;
            }
            // As in ConvertFileWithAcm, the stream exists before the output is created.
            d.output = CreateCodecOutput(d.fileSystem, outputPath);
            if (d.output == nullptr) {
                d.stream.reset();
                Report(progress, {"CouldNot3Open", "UnknownEncTitle", {}});
                return false;
            }
            d.pcm = entry.family == CodecFamily::Pcm;
            if (d.pcm) {
                const auto header =
                    PcmHeader(entry.formats[static_cast<std::size_t>(modeIndex)], 0);
                // A failed header write discards the new output without a message, and open stays
                // false.
                if (!WriteAll(d.output, header.data(), header.size())) {
                    d.stream.reset();
                    DiscardCodecOutput(d.fileSystem, d.output, outputPath);
                    return false;
                }
            }
            break;
        }
    }
    // Reached only when the chosen backend opened; every failure above returns with open false.
    d.open = true;
    return true;
}

// Whole sectors only: 10 sectors are 23,520 bytes.
bool DirectEncoder::encodeBlocks(const std::uint8_t* audio, std::size_t sectorCount) {
    return encodeBytes(audio, sectorCount * kSectorBytes);
}

// Feeds CD audio to the open backend. Zero bytes succeed without work, calls while closed fail,
// bytesFed_ counts every byte given and encodingMs_ adds the time spent here.
bool DirectEncoder::encodeBytes(const std::uint8_t* audio, std::size_t length) {
    Impl& d = *impl_;
    if (!d.open) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    bytesFed_ += length;
    bool ok = true;
    if (d.library) {
        ok = d.library->encodeBytes(audio, length);
    } else {
        std::vector<std::int16_t>& samples = d.samples;
        // Only whole 4-byte frames are converted: 10 bytes give 8, two frames, and the last 2 are
        // dropped for the WMA writer and driver streams, while the library receives all of them.
        CdSamples(audio, length / 4 * 4, samples);
        if (d.wma) {
            ok = d.wma->write(samples.data(), samples.size() / 2);
            if (!ok) {
                Report(d.progress, {"WMA7Error", "UnknownEncTitle", {}});
            }
        } else {
            d.encoded.clear();
            ok = d.stream->convert(samples.data(), samples.size() / 2, d.encoded);
            if (!ok) {
                Report(d.progress, StreamFailure(*d.stream));
            } else if (!WriteAll(d.output, d.encoded.data(), d.encoded.size())) {
                Report(d.progress, kNoDiskSpace);
                ok = false;
            }
        }
    }
    encodingMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    // Any failure aborts the whole encoding and deletes the partial output, so later calls return
    // false until open is called again.
    if (!ok) {
        abort();
    }
    return ok;
}

// Completes the encoding with the track's tags and returns whether the output now exists. open is
// cleared first, so a second close or a later encodeBytes fails.
bool DirectEncoder::close(const TrackTagFields& tag, const Id3TagSource& tagSource) {
    Impl& d = *impl_;
    if (!d.open) {
        return false;
    }
    d.open = false;
    // The library and the WMA writer finish and keep their own outputs.
    if (d.library) {
        const bool ok = d.library->close(tag, tagSource);
        d.library.reset();
        return ok;
    }
    if (d.wma) {
        const bool ok = d.wma->finish();
        d.wma.reset();
        return ok;
    }
    // The driver path repeats ConvertFileWithAcm's tail: stream tail, then size patch, header
    // patch and hand-on, or ID3 tag and header patch. Only a failed verify is reported here.
    d.encoded.clear();
    const bool finished = d.stream->finish(d.encoded);
    if (!finished && d.stream->verifyFailed()) {
        Report(d.progress, kFlacVerifyFailed);
    }
    bool ok = finished && WriteAll(d.output, d.encoded.data(), d.encoded.size());
    if (ok && d.pcm) {
        ok = PatchWaveSizes(d.output);
    } else if (ok && HasOwnTags(d.entry)) {
        ok = WriteAtStart(d.output, d.stream->headerPatch()) &&
             HandOnFinishedOutput(d.entry, d.output, d.outputPath, tag, tagSource);
    } else if (ok) {
        // The final name this returns is not used on this path.
        WriteId3Tag(d.output, tag, tagSource);
        ok = WriteAtStart(d.output, d.stream->headerPatch());
    }
    // The stream is released whatever happened; a failed step deletes the output, a good one is
    // committed.
    d.stream.reset();
    if (!ok) {
        DiscardCodecOutput(d.fileSystem, d.output, d.outputPath);
        return false;
    }
    return CommitCodecOutput(d.fileSystem, d.output, d.outputPath);
}

// Can be called at any time and again: each backend and the output are checked before use and then
// reset, which open and the destructor rely on.
void DirectEncoder::abort() {
    Impl& d = *impl_;
    d.open = false;
    if (d.library) {
        d.library->abort();
        d.library.reset();
    }
    if (d.wma) {
        d.wma->discard();
        d.wma.reset();
    }
    d.stream.reset();
    if (d.output != nullptr) {
        DiscardCodecOutput(d.fileSystem, d.output, d.outputPath);
    }
}

}  // namespace ps
