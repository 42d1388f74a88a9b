/*
 * Encodes interleaved 16-bit stereo at 44,100 Hz into an Ogg Vorbis byte stream. VorbisDriver
 * lists the qualities -1 to 10 and opens a VorbisStream, whose start sets up the encoder and parks
 * the header pages in held_. Each convert or finish call first hands out whatever is held, so the
 * headers lead the first bytes returned. It then feeds samples through drain, which turns ready
 * blocks into packets and full pages. finish marks the end of the audio, so the pages still open
 * are written out.
 */
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <random>
#include <string>

#include "platform/linux/xiph_codec_drivers.h"

namespace ps {
namespace {

// The default quality; defaultFormat turns it into an index into formats().
constexpr int kDefaultQuality = 5;

class VorbisStream final : public CodecStream {
  public:
    VorbisStream() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;
    ~VorbisStream() override {
        // The reverse order of start, each only once it was set up.
        if (streamReady_) {
            ogg_stream_clear(&stream_);
        }
        if (analysisReady_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }

    // The header pages are handed out with the first audio.
    bool start(const CodecFormat& format) {
        // Two channels at 44,100 Hz are fixed, and only the quality follows the format, divided by
        // ten into the library's range: level 5 gives 0.5 and level -1 gives -0.1. The block is
        // set up only once both calls succeed, and analysisReady_ then tells the destructor it may
        // clear dsp and block.
        if (vorbis_encode_init_vbr(&info_, 2, 44100, static_cast<float>(format.level) / 10.0f) !=
                0 ||
            vorbis_analysis_init(&dsp_, &info_) != 0) {
            return false;
        }
        vorbis_block_init(&dsp_, &block_);
        analysisReady_ = true;
        // A random serial keeps two streams apart should anyone chain the files.
        if (ogg_stream_init(&stream_, static_cast<int>(std::random_device{}() & 0x7FFFFFFF)) != 0) {
            return false;
        }
        streamReady_ = true;
        ogg_packet identification;
        ogg_packet comments;
        ogg_packet codebooks;
        if (vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks) !=
            0) {
            return false;
        }
        ogg_stream_packetin(&stream_, &identification);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        // The audio begins on a page of its own.
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            // start has no output buffer, so the header pages wait in held_ until the first
            // convert or finish.
            append(page, held_);
        }
        return true;
    }

    bool convert(const std::int16_t* frames, std::size_t count,
                 std::vector<std::uint8_t>& out) override {
        // The headers from start go out only once, because held_ is cleared right after.
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
        // With no frames only the held headers are returned and the analysis is not called, since
        // a written count of 0 would end the stream.
        if (count == 0) {
            return true;
        }
        float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // frames holds count interleaved left/right pairs; dividing by 32768 maps
            // -32768..32767 onto -1.0 up to just under 1.0.
            buffer[0][i] = static_cast<float>(frames[2 * i]) / 32768.0f;
            buffer[1][i] = static_cast<float>(frames[2 * i + 1]) / 32768.0f;
        }
        return vorbis_analysis_wrote(&dsp_, static_cast<int>(count)) == 0 && drain(out);
    }

    bool finish(std::vector<std::uint8_t>& out) override {
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
        // A written count of 0 marks the end of the stream, so drain can emit the last blocks and
        // close the final page.
        return vorbis_analysis_wrote(&dsp_, 0) == 0 && drain(out);
    }

  private:
    static void append(const ogg_page& page, std::vector<std::uint8_t>& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }

    // Encodes the blocks the analysis has ready and appends the pages they fill.
    bool drain(std::vector<std::uint8_t>& out) {
        // Each ready block is analysed and passed through bitrate management, which may release
        // several packets. Every packet goes into the Ogg stream, and each page it completes is
        // appended; a page not yet full stays in the stream until more packets or the end arrive.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            if (vorbis_analysis(&block_, nullptr) != 0 || vorbis_bitrate_addblock(&block_) != 0) {
                return false;
            }
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                if (ogg_stream_packetin(&stream_, &packet) != 0) {
                    return false;
                }
                ogg_page page;
                while (ogg_stream_pageout(&stream_, &page) != 0) {
                    append(page, out);
                }
            }
        }
        return true;
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool analysisReady_ = false;
    bool streamReady_ = false;
    std::vector<std::uint8_t> held_;
};

class VorbisDriver final : public CodecDriver {
  public:
    // When the library's version text begins with the maker prefix, that prefix is cut off;
    // otherwise the text is kept whole.
    std::string name() const override {
        std::string version = vorbis_version_string();
        const std::string maker = "Xiph.Org ";
        if (version.rfind(maker, 0) == 0) {
            version.erase(0, maker.size());
        }
        return "Ogg Vorbis (" + version + ")";
    }
    CodecFamily family() const override { return CodecFamily::Vorbis; }
    std::vector<CodecFormat> formats() const override {
        std::vector<CodecFormat> formats;
        for (int quality = -1; quality <= 10; ++quality) {
            CodecFormat format;
            format.name = "Quality " + std::to_string(quality);
            format.level = quality;
            formats.push_back(format);
        }
        return formats;
    }
    // formats() starts at quality -1, so quality 5 sits at index 6.
    std::size_t defaultFormat() const override { return kDefaultQuality + 1; }
    std::unique_ptr<CodecStream> open(const CodecFormat& format, bool) override {
        auto stream = std::make_unique<VorbisStream>();
        // The stream is built first so that a failed start is cleaned up by its destructor; levels
        // outside -1..10 are refused before start runs.
        if (format.level < -1 || format.level > 10 || !stream->start(format)) {
            return nullptr;
        }
        return stream;
    }
};

}  // namespace

std::unique_ptr<CodecDriver> MakeVorbisCodecDriver() {
    return std::make_unique<VorbisDriver>();
}

}  // namespace ps
