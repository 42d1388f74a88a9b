#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd_audio_device.h"
#include "platform/pass_through.h"

namespace ps {

// A disc whose titles the program knows without asking anyone: the images of the
// virtual drive carry their own.
struct KnownDiscTitles {
    std::uint32_t mediaIdentity = 0;  // the CD player disc number
    std::string artist;
    std::string album;
    int firstTrack = 0;
    int lastTrack = 0;
    std::vector<std::string> titles;  // from the first track on; empty ones are unknown
};

// Drives that join the machine's own after discovery, such as the virtual drive. The
// session asks for them once it knows whether the machine has a CD drive of its own.
class AddedDrives {
  public:
    virtual ~AddedDrives() = default;

    // The pass-through of the added drives, or nullptr when none are added. False with
    // an explanation when drives were asked for but cannot be opened.
    virtual bool open(bool machineHasCdDrive, PassThrough*& passThrough, std::string& error) = 0;

    // The CD audio device of the added drive at `targetId` of that pass-through, or
    // nullptr when there is none.
    virtual std::unique_ptr<CdAudioDevice> cdAudioDevice(int targetId) = 0;

    // The titles that the disc in the added drive at `targetId` carries itself (all but
    // the disc number); false when it carries none or the tray is empty.
    virtual bool carriedTitles(int targetId, KnownDiscTitles& titles) = 0;
};

}  // namespace ps
