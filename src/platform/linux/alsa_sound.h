#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/descriptor_wait.h"
#include "platform/sound_mixer.h"
#include "platform/wave_device.h"

namespace ps {

// The sound cards through ALSA's PCM interface, opened non-blocking; devices are listed
// by ALSA name from the configuration's hints, "default" first.
class AlsaWaveDevices final : public WaveDevices {
  public:
    std::vector<std::string> inputDevices() override;
    std::vector<std::string> outputDevices() override;
    // The description of the device's hint, its lines joined by ", ".
    std::string deviceDescription(const std::string& device) override;
    std::unique_ptr<WaveStream> open(WaveDirection direction, const std::string& device,
                                     const PcmFormat& format, std::size_t periodBytes, int periods,
                                     std::string& error) override;
};

// ALSA's simple mixer of the card behind a PCM name.
class AlsaSoundMixers final : public SoundMixers {
  public:
    std::unique_ptr<SoundMixer> open(const std::string& device, std::string& error) override;
    // The mixer device of a PCM name: "hw:N" or "hw:CARD=X" for a named card, else "default".
    static std::string mixerDeviceFor(const std::string& pcmName);
};

// poll(2) over the descriptors.
class PollDescriptorWait final : public DescriptorWait {
  public:
    void wait(const std::vector<PollDescriptor>& descriptors, int timeoutMs) override;
};

}  // namespace ps
