#pragma once

#include "platform/drive_hold.h"

namespace ps {

// Opens the CD node with O_EXCL, which the kernel grants a block device only while no
// one else holds it exclusively: a mount or udev's cdrom_id then gets EBUSY instead of
// the drive.
class DriveHoldLinux final : public DriveHold {
  public:
    DriveHoldLinux() = default;
    ~DriveHoldLinux() override;
    DriveHoldLinux(const DriveHoldLinux&) = delete;
    DriveHoldLinux& operator=(const DriveHoldLinux&) = delete;

    Result take(const std::string& cdNode) override;
    void release() override;

  private:
    int fd_ = -1;
};

}  // namespace ps
