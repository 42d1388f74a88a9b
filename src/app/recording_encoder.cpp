#include "app/recording_encoder.h"

#include "encode/internal_encode.h"
#include "grab/output_store.h"
#include "settings/settings.h"

namespace ps {

CodecRecordingEncoder::CodecRecordingEncoder(const InternalCodecs& codecs,
                                             const CodecCatalogue& catalogue,
                                             FileSystem& fileSystem, Settings& settings)
    : codecs_(codecs), catalogue_(catalogue), fileSystem_(fileSystem), settings_(settings) {}

CodecRecordingEncoder::~CodecRecordingEncoder() {
    cancel();
}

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
    encoder_ = std::make_unique<DirectEncoder>(codecs_, fileSystem_);
    const std::string output =
        DestinationPath(settings_, CompressedOutputFor(settings_).temporaryFile);
    if (!encoder_->open(*entry, choice.mode, settings_.CodecMode, output, settings_.L3encHQBit,
                        nullptr, WmaAttributeList(order_.tagFields, {}, settings_.UseID3Tag))) {
        encoder_.reset();
        return false;
    }
    return true;
}

bool CodecRecordingEncoder::chunk(const std::uint8_t* data, std::size_t length) {
    return encoder_ && encoder_->encodeBytes(data, length);
}

std::string CodecRecordingEncoder::finish(const std::string& fileName) {
    if (!encoder_ || !encoder_->isOpen()) {
        return {};
    }
    const bool closed = encoder_->close(order_.tagFields, order_.tagSource);
    encoder_.reset();
    if (!closed) {
        return {};
    }
    return StoreCompressed(fileSystem_, settings_, sources_, fileName).path;
}

void CodecRecordingEncoder::cancel() {
    if (encoder_) {
        encoder_->abort();
        encoder_.reset();
    }
}

}  // namespace ps
