/*
 * Encodes a recording with the codec the settings choose while it is being made, then tags it and
 * stores it under its final name. start reserves a unique temporary name in the destination root
 * and opens a DirectEncoder on it. When ReplayGain is on and a loudness codec exists, it also
 * opens a meter. chunk feeds both, and finish closes the encoder with the tag built in start, tags
 * the file and moves it into place. start and the destructor both cancel any encoding still open,
 * so a new start discards an unfinished take.
 */
#include "app/recording_encoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "encode/internal_encode.h"
#include "grab/output_store.h"
#include "settings/settings.h"
#include "tags/file_tags.h"

namespace ps {

CodecRecordingEncoder::CodecRecordingEncoder(const InternalCodecs& codecs,
                                             const CodecCatalogue& catalogue,
                                             FileSystem& fileSystem, Settings& settings)
    : codecs_(codecs), catalogue_(catalogue), fileSystem_(fileSystem), settings_(settings) {}

CodecRecordingEncoder::~CodecRecordingEncoder() {
    cancel();
}

// Returns false with no encoder open when no codec is chosen, no name can be reserved, or the
// encoder does not open.
bool CodecRecordingEncoder::start(const std::string& trackName, const std::string& artist,
                                  const std::string& album) {
    cancel();
    const InternalCodecChoice choice = ChooseInternalCodec(codecs_, catalogue_, settings_);
    const CodecEntry* entry = choice.chosen();
    if (entry == nullptr) {
        return false;
    }
    sources_ = NamingSources{artist, album, 0, trackName, 0};
    order_ = ExternalEncodeOrder{};
    SetOrderTag(order_, settings_, trackName, artist, album);
    // A recording is no CD rip: its tag carries no checksum.
    order_.tagSource.cdRip = false;
    order_.tagSource.checksum = 0;
    // A name no other file has: made exclusively, then left for the encoder, which
    // creates its output exclusively under it.
    const std::string temporaryFile = CompressedOutputFor(settings_).temporaryFile;
    // The extension runs from the first '.' of the temporary name onward, so "temp.mp3" gives
    // ".mp3".
    const std::string extension = temporaryFile.substr(temporaryFile.find('.'));
    std::FILE* reserved = fileSystem_.createUniqueFile(DestinationRoot(settings_), "temp-",
                                                       extension, 0644, temporaryPath_);
    if (reserved == nullptr) {
        return false;
    }
    // Only the name is kept: the file is closed and removed so the encoder can create it itself.
    std::fclose(reserved);
    fileSystem_.removeFile(temporaryPath_);
    // Reset here so a take without ReplayGain never measures with the previous take's meter.
    meter_.reset();
    if (settings_.ReplayGain && codecs_.loudness != nullptr) {
        meter_ = codecs_.loudness->createMeter();
    }
    encoder_ = std::make_unique<DirectEncoder>(codecs_, fileSystem_);
    encoder_->setFlacVerify(settings_.FlacVerify);
    if (!encoder_->open(*entry, choice.mode, settings_.CodecMode, temporaryPath_,
                        settings_.L3encHQBit, nullptr,
                        WmaAttributeList(order_.tagFields, {}, settings_.UseID3Tag))) {
        encoder_.reset();
        return false;
    }
    return true;
}

// The meter takes the bytes even when no encoder is open; the result is false when none is open or
// encoding fails.
bool CodecRecordingEncoder::chunk(const std::uint8_t* data, std::size_t length) {
    if (meter_) {
        meter_->addBytes(data, length);
    }
    return encoder_ && encoder_->encodeBytes(data, length);
}

RecordingEncoder::Output CodecRecordingEncoder::finish(const std::string& fileName) {
    Output output;
    // Nothing open gives an Output with stored false and an empty path.
    if (!encoder_ || !encoder_->isOpen()) {
        return output;
    }
    const bool closed = encoder_->close(order_.tagFields, order_.tagSource);
    encoder_.reset();
    if (!closed) {
        return output;
    }
    // The tags go into the temporary file before it is moved to its final name.
    if (codecs_.tagWriter != nullptr) {
        TagEncodedFile(*codecs_.tagWriter, temporaryPath_,
                       TagInfoOfFields(order_.tagFields, settings_), meter_.get(), settings_);
    }
    // Cleared so a failed store that sets no errno is reported as EIO rather than an old error.
    errno = 0;
    const StoreResult stored =
        StoreCompressedFrom(fileSystem_, settings_, sources_, fileName, temporaryPath_);
    if (stored.code != kNotStored) {
        output.path = stored.path;
        output.stored = true;
        return output;
    }
    // The complete output stays under its temporary name, which no other take shares.
    output.path = temporaryPath_;
    // EEXIST when the final name was taken, else the errno the store left, else EIO.
    output.problem = std::strerror(stored.nameTaken ? EEXIST : errno != 0 ? errno : EIO);
    return output;
}

void CodecRecordingEncoder::cancel() {
    if (encoder_) {
        encoder_->abort();
        encoder_.reset();
    }
}

}  // namespace ps
