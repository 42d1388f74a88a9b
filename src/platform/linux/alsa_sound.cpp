#include "platform/linux/alsa_sound.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace ps {

namespace {

std::string alsaText(int code) {
    return snd_strerror(code);
}

// The library's own diagnostics go to standard error; the program reports the failures
// itself, with the texts it is given back.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaOnce() {
    static const bool silenced = [] {
        snd_lib_error_set_handler(quietAlsa);
        return true;
    }();
    (void)silenced;
}

std::vector<std::string> listDevices(const char* ioid) {
    silenceAlsaOnce();
    std::vector<std::string> names{"default"};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** h = hints; *h != nullptr; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* io = snd_device_name_get_hint(*h, "IOID");
            // A hint without IOID serves both directions.
            if (name != nullptr && (io == nullptr || std::string(io) == ioid) &&
                std::find(names.begin(), names.end(), name) == names.end()) {
                names.emplace_back(name);
            }
            free(name);
            free(io);
        }
        snd_device_name_free_hint(hints);
    }
    return names;
}

class AlsaStream final : public WaveStream {
  public:
    AlsaStream(snd_pcm_t* pcm, WaveDirection direction, const PcmFormat& format)
        : pcm_(pcm), direction_(direction), format_(format) {}
    ~AlsaStream() override { snd_pcm_close(pcm_); }
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    WaveDirection direction() const override { return direction_; }
    const PcmFormat& format() const override { return format_; }

    bool start() override {
        if (direction_ == WaveDirection::Playback) {
            return true;  // playback starts with the first period written
        }
        const int e = snd_pcm_start(pcm_);
        if (e < 0) {
            error_ = alsaText(e);
            return false;
        }
        return true;
    }
    void drop() override { snd_pcm_drop(pcm_); }
    bool pause(bool held) override {
        const int e = snd_pcm_pause(pcm_, held ? 1 : 0);
        if (e < 0) {
            error_ = alsaText(e);
            return false;
        }
        return true;
    }

    long read(std::uint8_t* data, std::size_t bytes) override {
        const snd_pcm_uframes_t frames = bytes / static_cast<std::size_t>(format_.blockAlign());
        if (frames == 0) {
            return 0;
        }
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, data, frames);
        if (got >= 0) {
            return static_cast<long>(got * format_.blockAlign());
        }
        return recover(static_cast<int>(got), true);
    }

    long write(const std::uint8_t* data, std::size_t bytes) override {
        const snd_pcm_uframes_t frames = bytes / static_cast<std::size_t>(format_.blockAlign());
        if (frames == 0) {
            return 0;
        }
        const snd_pcm_sframes_t took = snd_pcm_writei(pcm_, data, frames);
        if (took >= 0) {
            return static_cast<long>(took * format_.blockAlign());
        }
        return recover(static_cast<int>(took), false);
    }

    std::size_t queuedBytes() override {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED &&
            state != SND_PCM_STATE_PAUSED) {
            return 0;
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) {
            return 0;
        }
        if (state == SND_PCM_STATE_PREPARED) {
            // Less than the start threshold was written: start it, so the tail is heard.
            snd_pcm_start(pcm_);
        }
        return static_cast<std::size_t>(delay) * static_cast<std::size_t>(format_.blockAlign());
    }

    bool ended() const override { return false; }

    std::vector<PollDescriptor> pollDescriptors() override {
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 0)));
        const int filled =
            count > 0 ? snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count))
                      : 0;
        std::vector<PollDescriptor> out;
        for (int i = 0; i < filled; ++i) {
            out.push_back(
                {fds[static_cast<std::size_t>(i)].fd, fds[static_cast<std::size_t>(i)].events});
        }
        return out;
    }
    int serviceDelayMs() override {
        // Plugins whose descriptors never signal (file over null) still move on.
        return 50;
    }
    int xrunCount() const override { return xruns_; }
    const std::string& errorText() const override { return error_; }

  private:
    long recover(int code, bool restart) {
        if (code == -EAGAIN) {
            return 0;
        }
        if (code == -EPIPE || code == -ESTRPIPE) {
            ++xruns_;
            int e = code == -ESTRPIPE ? snd_pcm_resume(pcm_) : code;
            while (e == -EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                e = snd_pcm_resume(pcm_);
            }
            e = snd_pcm_prepare(pcm_);
            if (e >= 0 && restart) {
                e = snd_pcm_start(pcm_);
            }
            if (e >= 0) {
                return 0;
            }
            code = e;
        }
        error_ = alsaText(code);
        return -1;
    }

    snd_pcm_t* pcm_;
    WaveDirection direction_;
    PcmFormat format_;
    int xruns_ = 0;
    std::string error_;
};

int configure(snd_pcm_t* pcm, const PcmFormat& format, std::size_t periodBytes, int periods,
              WaveDirection direction) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int e = snd_pcm_hw_params_any(pcm, hw);
    if (e < 0) {
        return e;
    }
    if ((e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (e = snd_pcm_hw_params_set_format(
             pcm, hw, format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE)) < 0 ||
        (e = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels))) < 0 ||
        (e = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(format.sampleRate), 0)) <
            0) {
        return e;
    }
    snd_pcm_uframes_t period = periodBytes / static_cast<std::size_t>(format.blockAlign());
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    // A capture buffer of a few periods more gives the owner's loop room to be late.
    snd_pcm_uframes_t buffer =
        period *
        static_cast<snd_pcm_uframes_t>(direction == WaveDirection::Capture ? periods * 2 : periods);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if ((e = snd_pcm_hw_params(pcm, hw)) < 0) {
        return e;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (direction == WaveDirection::Playback) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    }
    if ((e = snd_pcm_sw_params(pcm, sw)) < 0) {
        return e;
    }
    return snd_pcm_prepare(pcm);
}

class AlsaMixer final : public SoundMixer {
  public:
    explicit AlsaMixer(snd_mixer_t* mixer) : mixer_(mixer) {}
    ~AlsaMixer() override { snd_mixer_close(mixer_); }
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    std::vector<MixerElement> elements() override {
        std::vector<MixerElement> out;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e != nullptr;
             e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) {
                continue;
            }
            MixerElement m;
            m.name = snd_mixer_selem_get_name(e);
            m.hasPlaybackVolume = snd_mixer_selem_has_playback_volume(e) != 0;
            m.hasPlaybackSwitch = snd_mixer_selem_has_playback_switch(e) != 0;
            m.hasCaptureVolume = snd_mixer_selem_has_capture_volume(e) != 0;
            m.hasCaptureSwitch = snd_mixer_selem_has_capture_switch(e) != 0;
            long lo = 0;
            long hi = 0;
            if (m.hasPlaybackVolume &&
                snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) == 0) {
                m.playbackMax = hi - lo;
            }
            if (m.hasCaptureVolume && snd_mixer_selem_get_capture_volume_range(e, &lo, &hi) == 0) {
                m.captureMax = hi - lo;
            }
            if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) {
                const int items = snd_mixer_selem_get_enum_items(e);
                for (int i = 0; i < items; ++i) {
                    char name[64] = {};
                    snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof name,
                                                       name);
                    m.captureItems.emplace_back(name);
                }
            }
            out.push_back(std::move(m));
        }
        return out;
    }
    bool setCaptureVolume(const std::string& element, long value) override {
        snd_mixer_elem_t* e = find(element);
        long lo = 0;
        long hi = 0;
        return e != nullptr && snd_mixer_selem_get_capture_volume_range(e, &lo, &hi) == 0 &&
               snd_mixer_selem_set_capture_volume_all(e, lo + value) == 0;
    }
    bool setCaptureSwitch(const std::string& element, bool on) override {
        snd_mixer_elem_t* e = find(element);
        return e != nullptr && snd_mixer_selem_set_capture_switch_all(e, on ? 1 : 0) == 0;
    }
    bool selectCaptureItem(const std::string& element, int item) override {
        snd_mixer_elem_t* e = find(element);
        return e != nullptr && snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_MONO,
                                                             static_cast<unsigned>(item)) == 0;
    }
    bool playbackSwitch(const std::string& element, bool& on) override {
        snd_mixer_elem_t* e = find(element);
        int value = 0;
        if (e == nullptr ||
            snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &value) != 0) {
            return false;
        }
        on = value != 0;
        return true;
    }
    bool setPlaybackSwitch(const std::string& element, bool on) override {
        snd_mixer_elem_t* e = find(element);
        return e != nullptr && snd_mixer_selem_set_playback_switch_all(e, on ? 1 : 0) == 0;
    }
    bool setPlaybackVolume(const std::string& element, long value) override {
        snd_mixer_elem_t* e = find(element);
        long lo = 0;
        long hi = 0;
        return e != nullptr && snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) == 0 &&
               snd_mixer_selem_set_playback_volume_all(e, lo + value) == 0;
    }

  private:
    snd_mixer_elem_t* find(const std::string& name) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name.c_str());
        return snd_mixer_find_selem(mixer_, id);
    }
    snd_mixer_t* mixer_;
};

}  // namespace

std::vector<std::string> AlsaWaveDevices::inputDevices() {
    return listDevices("Input");
}
std::vector<std::string> AlsaWaveDevices::outputDevices() {
    return listDevices("Output");
}

std::string AlsaWaveDevices::deviceDescription(const std::string& device) {
    silenceAlsaOnce();
    std::string description;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0) {
        return description;
    }
    for (void** h = hints; *h != nullptr && description.empty(); ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* text = snd_device_name_get_hint(*h, "DESC");
        if (name != nullptr && text != nullptr && device == name) {
            for (const char* c = text; *c != '\0'; ++c) {
                if (*c == '\n') {
                    description += ", ";
                } else {
                    description += *c;
                }
            }
        }
        free(name);
        free(text);
    }
    snd_device_name_free_hint(hints);
    return description;
}

std::unique_ptr<WaveStream> AlsaWaveDevices::open(WaveDirection direction,
                                                  const std::string& device,
                                                  const PcmFormat& format, std::size_t periodBytes,
                                                  int periods, std::string& error) {
    silenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    const snd_pcm_stream_t stream =
        direction == WaveDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int e = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK);
    if (e < 0) {
        error = alsaText(e);
        return nullptr;
    }
    e = configure(pcm, format, periodBytes, periods, direction);
    if (e < 0) {
        error = alsaText(e);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaStream>(pcm, direction, format);
}

std::string AlsaSoundMixers::mixerDeviceFor(const std::string& pcmName) {
    const std::size_t card = pcmName.find("CARD=");
    if (card != std::string::npos) {
        const std::size_t end = pcmName.find(',', card);
        return "hw:CARD=" + pcmName.substr(card + 5, end == std::string::npos ? std::string::npos
                                                                              : end - card - 5);
    }
    const std::size_t colon = pcmName.find(':');
    if (colon != std::string::npos && pcmName.find("hw") != std::string::npos &&
        colon + 1 < pcmName.size() &&
        std::isdigit(static_cast<unsigned char>(pcmName[colon + 1]))) {
        std::size_t end = colon + 1;
        while (end < pcmName.size() && std::isdigit(static_cast<unsigned char>(pcmName[end]))) {
            ++end;
        }
        return "hw:" + pcmName.substr(colon + 1, end - colon - 1);
    }
    return "default";
}

std::unique_ptr<SoundMixer> AlsaSoundMixers::open(const std::string& device, std::string& error) {
    silenceAlsaOnce();
    snd_mixer_t* mixer = nullptr;
    int e = snd_mixer_open(&mixer, 0);
    if (e < 0) {
        error = alsaText(e);
        return nullptr;
    }
    const std::string card = mixerDeviceFor(device);
    if ((e = snd_mixer_attach(mixer, card.c_str())) < 0 ||
        (e = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0 ||
        (e = snd_mixer_load(mixer)) < 0) {
        error = alsaText(e);
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaMixer>(mixer);
}

void PollDescriptorWait::wait(const std::vector<PollDescriptor>& descriptors, int timeoutMs) {
    std::vector<pollfd> fds;
    for (const PollDescriptor& d : descriptors) {
        fds.push_back({d.fd, d.events, 0});
    }
    if (fds.empty()) {
        if (timeoutMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
        return;
    }
    ::poll(fds.data(), fds.size(), timeoutMs);
}

}  // namespace ps
