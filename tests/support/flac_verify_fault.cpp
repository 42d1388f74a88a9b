// Preloaded into a program, this stands in for libFLAC's decoder set-up. The decoder that
// the encoder checks its frames with then gets its third frame with one sample changed,
// as if the encoder had written a wrong frame: the encoder's verification must fail.
#include <FLAC/stream_decoder.h>
#include <dlfcn.h>

#include <vector>

namespace {

constexpr unsigned kChangedFrame = 2;

// The callbacks the caller gave; they all share one client pointer, so each is passed
// through with the caller's own.
struct Wrapped {
    FLAC__StreamDecoderReadCallback read;
    FLAC__StreamDecoderSeekCallback seek;
    FLAC__StreamDecoderTellCallback tell;
    FLAC__StreamDecoderLengthCallback length;
    FLAC__StreamDecoderEofCallback eof;
    FLAC__StreamDecoderWriteCallback write;
    FLAC__StreamDecoderMetadataCallback metadata;
    FLAC__StreamDecoderErrorCallback error;
    void* client;
    unsigned frames = 0;
    std::vector<FLAC__int32> changed[FLAC__MAX_CHANNELS];
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder* decoder, FLAC__byte buffer[],
                                   size_t* bytes, void* client) {
    auto* w = static_cast<Wrapped*>(client);
    return w->read(decoder, buffer, bytes, w->client);
}

FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder* decoder, FLAC__uint64 offset,
                                   void* client) {
    auto* w = static_cast<Wrapped*>(client);
    return w->seek(decoder, offset, w->client);
}

FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder* decoder, FLAC__uint64* offset,
                                   void* client) {
    auto* w = static_cast<Wrapped*>(client);
    return w->tell(decoder, offset, w->client);
}

FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder* decoder, FLAC__uint64* length,
                                       void* client) {
    auto* w = static_cast<Wrapped*>(client);
    return w->length(decoder, length, w->client);
}

FLAC__bool Eof(const FLAC__StreamDecoder* decoder, void* client) {
    auto* w = static_cast<Wrapped*>(client);
    return w->eof(decoder, w->client);
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                     const FLAC__int32* const buffer[], void* client) {
    auto* w = static_cast<Wrapped*>(client);
    if (w->frames++ != kChangedFrame) {
        return w->write(decoder, frame, buffer, w->client);
    }
    const FLAC__int32* channels[FLAC__MAX_CHANNELS] = {};
    for (unsigned c = 0; c < frame->header.channels; ++c) {
        w->changed[c].assign(buffer[c], buffer[c] + frame->header.blocksize);
        channels[c] = w->changed[c].data();
    }
    w->changed[0][frame->header.blocksize / 2] ^= 1;
    return w->write(decoder, frame, channels, w->client);
}

void Metadata(const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* block, void* client) {
    auto* w = static_cast<Wrapped*>(client);
    w->metadata(decoder, block, w->client);
}

void Error(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status,
           void* client) {
    auto* w = static_cast<Wrapped*>(client);
    w->error(decoder, status, w->client);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FLAC__StreamDecoderInitStatus
FLAC__stream_decoder_init_stream(FLAC__StreamDecoder* decoder, FLAC__StreamDecoderReadCallback read,
                                 FLAC__StreamDecoderSeekCallback seek,
                                 FLAC__StreamDecoderTellCallback tell,
                                 FLAC__StreamDecoderLengthCallback length,
                                 FLAC__StreamDecoderEofCallback eof,
                                 FLAC__StreamDecoderWriteCallback write,
                                 FLAC__StreamDecoderMetadataCallback metadata,
                                 FLAC__StreamDecoderErrorCallback error, void* client) {
    using Init = decltype(&FLAC__stream_decoder_init_stream);
    static const auto real =
        reinterpret_cast<Init>(dlsym(RTLD_NEXT, "FLAC__stream_decoder_init_stream"));
    // One per decoder set up; a test program sets up only a few.
    auto* w = new Wrapped{read, seek, tell, length, eof, write, metadata, error, client, 0, {}};
    return real(decoder, Read, seek != nullptr ? Seek : nullptr, tell != nullptr ? Tell : nullptr,
                length != nullptr ? Length : nullptr, eof != nullptr ? Eof : nullptr, Write,
                metadata != nullptr ? Metadata : nullptr, Error, w);
}
