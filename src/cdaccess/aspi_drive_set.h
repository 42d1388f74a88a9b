#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdaccess/aspi_pass_through_chain.h"
#include "cdaccess/aspi_transport.h"
#include "cdaccess/drive_cd_audio.h"
#include "cdaccess/scsi_drive.h"
#include "platform/added_drives.h"
#include "platform/clock.h"
#include "platform/tracing_pass_through.h"

namespace ps {

// True when a pass-through has at least one CD drive (device type 4, 5 or 7, unit 0).
bool hasCdDrive(PassThrough& passThrough);

// The drives a session works with: those of the real pass-through, then the added drives
// (the virtual drive) when their source adds any. Discovery has run once it is open.
class AspiDriveSet {
  public:
    explicit AspiDriveSet(Clock& clock, AspiHooks hooks = {});

    // `real` and `added` may be null; they must outlive the set. False with an
    // explanation when the added drives cannot be opened (a bad image or fault list).
    bool open(PassThrough* real, AddedDrives* added, std::string& error);

    AspiTransport& transport() { return transport_; }
    const AspiTransport& transport() const { return transport_; }
    ScsiDrive& drive() { return drive_; }
    // Drive indices (0 = A:) of the listed drives: D: for the first, E: for the next...
    const std::vector<int>& driveLetters() const { return letters_; }
    // The added drives in list order: their target on the added pass-through and their
    // CD audio device.
    struct AddedDrive {
        int targetId = 0;
        CdAudioDevice* device = nullptr;
    };
    std::vector<AddedDrive> addedDrives() const;
    std::vector<CdAudioDevice*> addedCdAudioDevices() const;
    AddedDrives* addedDriveSource() const { return added_; }

  private:
    AspiPassThroughChain chain_;
    // Every command the transport sends goes through the trace when PLATTERSCOOP_SCSI_TRACE
    // names a file.
    std::unique_ptr<PassThrough> trace_;
    AddedDrives* added_ = nullptr;
    PassThrough* addedPassThrough_ = nullptr;
    std::vector<std::pair<int, std::unique_ptr<CdAudioDevice>>> addedCdAudio_;
    DriveCdAudioDevices cdAudio_;
    AspiTransport transport_;
    ScsiDrive drive_;
    std::vector<int> letters_;
};

}  // namespace ps
