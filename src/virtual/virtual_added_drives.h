#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/added_drives.h"
#include "platform/clock.h"
#include "virtual/virtual_pass_through.h"

namespace ps {

// The virtual drive as the environment asks for it: after the real drives when
// PLATTERSCOOP_VIRTUAL_DRIVE names an image (or "demo"), alone with the demo disc when
// the machine has no CD drive; PLATTERSCOOP_VIRTUAL_FAULTS makes it misbehave.
class VirtualDrivesFromEnvironment final : public AddedDrives {
  public:
    explicit VirtualDrivesFromEnvironment(Clock& clock) : clock_(clock) {}

    bool open(bool machineHasCdDrive, PassThrough*& passThrough, std::string& error) override;
    std::unique_ptr<CdAudioDevice> cdAudioDevice(int targetId) override;
    bool carriedTitles(int targetId, KnownDiscTitles& titles) override;

    // The virtual drive at a target id of its adapter; nullptr when none is there.
    std::shared_ptr<VirtualDrive> driveAt(int targetId) const;
    // Every virtual drive, in target order.
    std::vector<std::shared_ptr<VirtualDrive>> drives() const;

  private:
    Clock& clock_;
    std::unique_ptr<VirtualPassThrough> passThrough_;
};

}  // namespace ps
