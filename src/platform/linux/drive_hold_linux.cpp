#include "platform/linux/drive_hold_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ps {

DriveHoldLinux::~DriveHoldLinux() {
    release();
}

DriveHold::Result DriveHoldLinux::take(const std::string& cdNode) {
    release();
    // O_NONBLOCK: the open must not wait for a disc or spin the drive up.
    int fd = -1;
    do {
        fd = ::open(cdNode.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno == EBUSY ? Result::InUse : Result::NotHeld;
    }
    fd_ = fd;
    return Result::Held;
}

void DriveHoldLinux::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace ps
