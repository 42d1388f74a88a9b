/*
 * Writes Windows Media Audio files through FFmpeg's ASF muxer and wmav2 encoder, reached only
 * through the factory at the end. open claims the path, sets up the encoder, stream and metadata,
 * routes output through OutputFile's callbacks on the writer's own descriptor, and writes the
 * header. write turns 16-bit stereo at 44,100 Hz into planar float, resamples when the file's rate
 * differs, and sends whole encoder frames. finish flushes the resampler, pads the last frame,
 * drains the encoder, writes the trailer and fsyncs. A file that did not finish successfully is
 * removed.
 */
#include "platform/linux/wma_writer_ffmpeg.h"

#ifdef PS_HAVE_FFMPEG
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#endif

namespace ps {

#ifdef PS_HAVE_FFMPEG
namespace {

// FFmpeg's message is followed by the code as eight hex digits; negative codes print in unsigned
// form, so -1 shows as FFFFFFFF.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    char line[AV_ERROR_MAX_STRING_SIZE + 16];
    std::snprintf(line, sizeof line, "%s (%08X)", text, static_cast<unsigned>(code));
    return line;
}

// The ASF muxer's own names for the attributes that have a generic name in FFmpeg.
const char* MetadataKey(const std::string& attribute) {
    if (attribute == "Title") {
        return "title";
    }
    if (attribute == "Author") {
        return "artist";
    }
    if (attribute == "Copyright") {
        return "copyright";
    }
    if (attribute == "Description") {
        return "comment";
    }
    if (attribute == "Rating") {
        return "rating";
    }
    if (attribute == "WM/AlbumTitle") {
        return "album";
    }
    if (attribute == "WM/Genre") {
        return "genre";
    }
    if (attribute == "WM/Track") {
        return "WM/Track";
    }
    // Attributes without a mapping give null, and open then stores them under their own name.
    return nullptr;
}

// The output file under the writer's own descriptor: the muxer writes through it, and the
// pages it leaves behind are sent to the disk while the encoding goes on, so that the
// closing fsync finds little left to write.
struct OutputFile {
    // Writeback is started after every 4 << 20 = 4,194,304 bytes written since the last start; the
    // I/O buffer is 64 KiB.
    static constexpr std::int64_t kWritebackStep = 4 << 20;
    static constexpr int kBufferBytes = 1 << 16;

    // position is where the next write lands, end the furthest byte written, and queuedUpTo how
    // far writeback has been requested.
    int fd = -1;
    std::int64_t position = 0;
    std::int64_t end = 0;
    std::int64_t queuedUpTo = 0;

    static int write(void* opaque, std::uint8_t* data, int size) {
        auto& file = *static_cast<OutputFile*>(opaque);
        // pwrite at the tracked position means the muxer's seeks need no lseek. Short writes are
        // resumed and EINTR is retried; zero or any other error fails the whole call with EIO.
        for (int done = 0; done < size;) {
            const ssize_t written = ::pwrite(file.fd, data + done,
                                             static_cast<std::size_t>(size - done), file.position);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return AVERROR(EIO);
            }
            done += static_cast<int>(written);
            file.position += written;
        }
        // end only grows, since a write after a backward seek may land inside data already
        // written.
        file.end = std::max(file.end, file.position);
        if (file.end - file.queuedUpTo >= kWritebackStep) {
            // Starts the writeback only; nothing waits for it here.
            ::sync_file_range(file.fd, file.queuedUpTo, file.end - file.queuedUpTo,
                              SYNC_FILE_RANGE_WRITE);
            file.queuedUpTo = file.end;
        }
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& file = *static_cast<OutputFile*>(opaque);
        // AVSEEK_FORCE is masked off so forced seeks behave like plain ones; AVSEEK_SIZE reports
        // the length without moving.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return file.end;
            case SEEK_SET:
                file.position = offset;
                break;
            case SEEK_CUR:
                file.position += offset;
                break;
            case SEEK_END:
                file.position = file.end + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        return file.position;
    }
};

class FfmpegWmaWriter final : public WmaWriter {
  public:
    ~FfmpegWmaWriter() override { release(); }

    bool open(const std::string& path, const WmaOutputFormat& format,
              const std::vector<std::pair<std::string, std::string>>& attributes,
              std::string& error) override {
        path_ = path;
        // Claims the name first, so an existing file is never replaced.
        output_ = OutputFile{};
        output_.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (output_.fd < 0) {
            error = "The file exists or cannot be created.";
            return false;
        }
        // From here on every failure goes through discard, which removes the file this call
        // created.
        created_ = true;
        int result = avformat_alloc_output_context2(&format_, nullptr, "asf", path.c_str());
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (result < 0 || format_ == nullptr || codec == nullptr) {
            error = "The Audio Writer could not be initialized.";
            discard();
            return false;
        }
        codecContext_ = avcodec_alloc_context3(codec);
        channels_ = format.mono ? 1 : 2;
        // A rate of 0 or less means the CD's 44,100 Hz.
        sampleRate_ = format.sampleRate > 0 ? format.sampleRate : kCdRate;
        av_channel_layout_default(&codecContext_->ch_layout, channels_);
        codecContext_->sample_rate = sampleRate_;
        codecContext_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codecContext_->bit_rate = format.bitrate;
        // Time stamps count samples, one tick per sample at the file's rate.
        codecContext_->time_base = AVRational{1, sampleRate_};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
            codecContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if ((result = avcodec_open2(codecContext_, codec, nullptr)) < 0) {
            error = "SetOutputFormat: " + ErrorText(result);
            discard();
            return false;
        }
        stream_ = avformat_new_stream(format_, nullptr);
        if (stream_ == nullptr ||
            avcodec_parameters_from_context(stream_->codecpar, codecContext_) < 0) {
            error = "The Audio Writer was not initialized correctly.";
            discard();
            return false;
        }
        stream_->time_base = codecContext_->time_base;
        for (const auto& [name, value] : attributes) {
            const char* key = MetadataKey(name);
            av_dict_set(&format_->metadata, key != nullptr ? key : name.c_str(), value.c_str(), 0);
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(OutputFile::kBufferBytes));
        format_->pb = buffer != nullptr
                          ? avio_alloc_context(buffer, OutputFile::kBufferBytes, 1, &output_,
                                               nullptr, &OutputFile::write, &OutputFile::seek)
                          : nullptr;
        if (format_->pb == nullptr) {
            // avio_alloc_context did not take the buffer, so it is freed here.
            av_free(buffer);
            error = "The Audio Writer could not be initialized.";
            discard();
            return false;
        }
        // Marks pb as the caller's, so freeing the format context leaves it to release.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if ((result = avformat_write_header(format_, nullptr)) < 0) {
            error = "SetInputFormat: " + ErrorText(result);
            discard();
            return false;
        }
        // The resampler is needed only when the file's rate differs from the 44,100 Hz the input
        // always has.
        if (sampleRate_ != kCdRate && !openResampler()) {
            error = "SetInputFormat: the sample rate cannot be converted.";
            discard();
            return false;
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // An encoder that reports no frame size gets 2048 samples per frame.
        frameSize_ = codecContext_->frame_size > 0 ? codecContext_->frame_size : 2048;
        // One pending vector per channel; channel 0's size stands for the count everywhere.
        pending_.assign(static_cast<std::size_t>(channels_), {});
        return true;
    }

    bool write(const std::int16_t* frames, std::size_t count) override {
        if (codecContext_ == nullptr) {
            return false;
        }
        // At the CD's rate the samples go straight behind what is pending; at another they
        // are converted first and the resampler appends its output.
        std::vector<std::vector<float>>& converted = resampler_ != nullptr ? cdRate_ : pending_;
        // Without resampling the new samples go after the pending ones. With it, cdRate_ is
        // overwritten from index 0 on every call, since resample consumes it whole.
        const std::size_t base = resampler_ != nullptr ? 0 : pending_[0].size();
        for (auto& channel : converted) {
            channel.resize(base + count);
        }
        constexpr float kScale = 1.0f / 32768.0f;
        if (channels_ == 1) {
            float* mono = converted[0].data() + base;
            for (std::size_t i = 0; i < count; ++i) {
                // Mono averages both channels as (L + R) / 65536, so 32767 and 32767 give about
                // 0.99997.
                mono[i] = (frames[2 * i] + frames[2 * i + 1]) * (kScale / 2);
            }
        } else {
            float* left = converted[0].data() + base;
            float* right = converted[1].data() + base;
            for (std::size_t i = 0; i < count; ++i) {
                left[i] = frames[2 * i] * kScale;
                right[i] = frames[2 * i + 1] * kScale;
            }
        }
        if (resampler_ != nullptr && !resample(count)) {
            return false;
        }
        return sendWholeFrames();
    }

    bool finish() override {
        if (codecContext_ == nullptr) {
            return false;
        }
        // What the resampler holds back belongs to the end of the audio.
        bool ok = resampler_ == nullptr || (resample(0) && sendWholeFrames());
        // With 2048-sample frames, 500 leftover samples become one frame of those 500 followed by
        // 1548 zeros.
        if (ok && !pending_[0].empty()) {
            // The encoder takes whole frames only: the last one is filled with silence.
            for (auto& channel : pending_) {
                channel.resize(static_cast<std::size_t>(frameSize_), 0.0f);
            }
            ok = sendFrame(0);
        }
        // A null frame switches the encoder to draining, and drain then collects its last packets
        // until AVERROR_EOF.
        ok = ok && avcodec_send_frame(codecContext_, nullptr) >= 0 && drain();
        ok = ok && av_write_trailer(format_) >= 0;
        if (ok) {
            // Pushes the remaining buffered bytes through OutputFile::write; a failure there shows
            // only in pb->error.
            avio_flush(format_->pb);
            ok = format_->pb->error >= 0;
        }
        ok = ok && ::fsync(output_.fd) == 0;
        // Cleared just before release, so only a close failure during this release counts.
        closeFailed_ = false;
        release();
        ok = ok && !closeFailed_;
        if (!ok) {
            // Any failed step leaves no partial file behind.
            std::remove(path_.c_str());
        }
        // Keeps a later discard from removing the finished file.
        created_ = false;
        return ok;
    }

    void discard() override {
        // Runs after any step of open and again after finish, because every pointer is checked or
        // freed through calls that take null.
        release();
        if (created_) {
            std::remove(path_.c_str());
            created_ = false;
        }
    }

  private:
    static constexpr int kCdRate = 44100;

    // Hands every whole frame that is pending to the encoder and keeps the rest.
    bool sendWholeFrames() {
        std::size_t used = 0;
        // With frameSize_ 2048 and 5000 pending, frames go out from offsets 0 and 2048. The first
        // 4096 samples are then erased, and 904 wait for the next call.
        while (pending_[0].size() - used >= static_cast<std::size_t>(frameSize_)) {
            if (!sendFrame(used)) {
                return false;
            }
            used += static_cast<std::size_t>(frameSize_);
        }
        for (auto& channel : pending_) {
            channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(used));
        }
        return true;
    }

    // Planar float at the CD's rate to planar float at the file's, channel for channel.
    bool openResampler() {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels_);
        // Both sides share the layout and planar float, so only the rate changes, from 44,100 Hz
        // to sampleRate_.
        const int result =
            swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLTP, sampleRate_, &layout,
                                AV_SAMPLE_FMT_FLTP, kCdRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (result < 0 || resampler_ == nullptr || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            return false;
        }
        cdRate_.assign(static_cast<std::size_t>(channels_), {});
        return true;
    }

    // Converts the `count` frames held at the CD's rate (none: what the resampler still
    // holds) and appends them to what is pending.
    bool resample(std::size_t count) {
        // This is an upper bound on the output for count new samples plus what the resampler
        // buffers. pending_ grows by that much and is cut back to what swr_convert actually made.
        const int room = swr_get_out_samples(resampler_, static_cast<int>(count));
        if (room < 0) {
            return false;
        }
        const std::size_t base = pending_[0].size();
        // Two pointer slots cover the one or two channels; a null input with count 0 drains the
        // resampler.
        std::array<std::uint8_t*, 2> out{};
        std::array<const std::uint8_t*, 2> in{};
        for (int c = 0; c < channels_; ++c) {
            auto& channel = pending_[static_cast<std::size_t>(c)];
            channel.resize(base + static_cast<std::size_t>(room));
            out[static_cast<std::size_t>(c)] =
                reinterpret_cast<std::uint8_t*>(channel.data() + base);
            in[static_cast<std::size_t>(c)] =
                reinterpret_cast<const std::uint8_t*>(cdRate_[static_cast<std::size_t>(c)].data());
        }
        const int made = swr_convert(resampler_, out.data(), room, count > 0 ? in.data() : nullptr,
                                     static_cast<int>(count));
        for (auto& channel : pending_) {
            // A negative result returns the pending vectors to their old size.
            channel.resize(base + static_cast<std::size_t>(std::max(made, 0)));
        }
        return made >= 0;
    }

    bool sendFrame(std::size_t offset) {
        // One buffer for the whole file: a new one only while the encoder still holds it.
        if (frame_->data[0] == nullptr) {
            frame_->nb_samples = frameSize_;
            frame_->format = codecContext_->sample_fmt;
            av_channel_layout_copy(&frame_->ch_layout, &codecContext_->ch_layout);
            frame_->sample_rate = sampleRate_;
            if (av_frame_get_buffer(frame_, 0) < 0) {
                return false;
            }
        } else if (av_frame_make_writable(frame_) < 0) {
            return false;
        }
        // One frame's worth is copied from offset in each channel; both callers only call with at
        // least that many samples pending.
        for (int c = 0; c < channels_; ++c) {
            auto* target = reinterpret_cast<float*>(frame_->data[c]);
            const std::vector<float>& source = pending_[static_cast<std::size_t>(c)];
            std::copy(source.begin() + static_cast<std::ptrdiff_t>(offset),
                      source.begin() + static_cast<std::ptrdiff_t>(offset) + frameSize_, target);
        }
        // pts is the number of samples sent before this frame, so with 2048-sample frames the
        // third one gets 4096.
        frame_->pts = pts_;
        pts_ += frameSize_;
        const int result = avcodec_send_frame(codecContext_, frame_);
        return result >= 0 && drain();
    }

    bool drain() {
        for (;;) {
            const int result = avcodec_receive_packet(codecContext_, packet_);
            // EAGAIN means the encoder wants more input and EOF that it is drained; both end this
            // call without error.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return true;
            }
            if (result < 0) {
                return false;
            }
            // Converts from the encoder's sample ticks to the stream's time base, which writing
            // the header may have changed.
            av_packet_rescale_ts(packet_, codecContext_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (av_interleaved_write_frame(format_, packet_) < 0) {
                return false;
            }
        }
    }

    void release() {
        // Under AVFMT_FLAG_CUSTOM_IO pb is not freed with the format context, so it is freed here
        // first.
        if (format_ != nullptr && format_->pb != nullptr) {
            // The buffer may have been replaced by the context: free the one it holds.
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
        // fd is reset to -1 afterwards, so a second release does not close it again.
        if (output_.fd >= 0 && ::close(output_.fd) != 0) {
            closeFailed_ = true;
        }
        output_.fd = -1;
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codecContext_);
        swr_free(&resampler_);
        if (format_ != nullptr) {
            avformat_free_context(format_);
            format_ = nullptr;
        }
        stream_ = nullptr;
    }

    std::string path_;
    // True while the file exists because of this writer and is not yet finished; discard removes
    // the file only then.
    bool created_ = false;
    OutputFile output_;
    bool closeFailed_ = false;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codecContext_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 2;
    int sampleRate_ = kCdRate;
    SwrContext* resampler_ = nullptr;
    std::vector<std::vector<float>> cdRate_;  // the input of the resampler
    int frameSize_ = 2048;
    // Samples sent so far at the file's rate, which is the next frame's time stamp.
    std::int64_t pts_ = 0;
    // Samples at the file's rate, per channel, waiting to fill a whole encoder frame.
    std::vector<std::vector<float>> pending_;
};

}  // namespace
#endif

std::function<std::unique_ptr<WmaWriter>()> MakeWmaWriterFactory() {
#ifdef PS_HAVE_FFMPEG
    // An empty function tells callers that WMA cannot be written: the build has no FFmpeg, or the
    // library has no wmav2 encoder.
    if (avcodec_find_encoder(AV_CODEC_ID_WMAV2) == nullptr) {
        return {};
    }
    return [] { return std::unique_ptr<WmaWriter>(std::make_unique<FfmpegWmaWriter>()); };
#else
    return {};
#endif
}

}  // namespace ps
