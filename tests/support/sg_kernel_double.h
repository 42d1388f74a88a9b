#pragma once

#include <fcntl.h>
#include <linux/cdrom.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/linux/sg_pass_through.h"
#include "virtual/virtual_drive.h"

namespace ps::test {

// The sg driver with one CD drive behind it: node "sg0" of a folder of its own, host 2,
// target 0. SG_IO runs on a virtual drive and returns when the drive would answer, or
// with the host's time-out status after the command's time-out (counted as a kernel
// error recovery: a real kernel resets the device then). Tests can hold the worker
// threads before their first request (a loaded machine), make commands stick inside
// the kernel until released (a bridge in error recovery), interrupt SG_IO with a signal,
// answer with a host status of a bus reset, report no residual count (libata) and count
// calls on a closed descriptor. The
// drive's eperm fault stands for the kernel's command filter: SG_IO fails with EPERM.
// More drives can stand beside it for discovery alone: they answer no command.
class SgKernelDouble final : public SgKernel {
  public:
    static constexpr int kFd = 1000;
    static constexpr int kCdFd = 1001;  // the drive's CD node, "sr0"
    // How far the user may open the sg node.
    enum class Access { ReadWrite, ReadOnly, None };

    SgKernelDouble(Clock& clock, std::shared_ptr<VirtualDrive> drive)
        : clock_(clock), drive_(std::move(drive)) {
        static std::atomic<int> counter{0};
        folder_ = (std::filesystem::temp_directory_path() /
                   ("ps_sg_double_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
                      .string();
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ + "/sg0") << "";
        std::ofstream(folder_ + "/sr0") << "";
    }
    ~SgKernelDouble() override { std::filesystem::remove_all(folder_); }

    const std::string& folder() const { return folder_; }

    // Before the pass-through scans the folder: a drive at nodes sgN and srN (no CD node
    // when `cdNode` is negative) of kernel host `host`, target 0.
    void addDiscoveryDrive(int sgNode, int cdNode, int host) {
        extraDrives_.push_back({folder_ + "/sg" + std::to_string(sgNode),
                                cdNode < 0 ? "" : folder_ + "/sr" + std::to_string(cdNode), host});
        std::ofstream(extraDrives_.back().sgNode) << "";
        if (cdNode >= 0) {
            std::ofstream(extraDrives_.back().cdNode) << "";
        }
    }

    int open(const std::string& node, int flags) override {
        const int fd = openNode(node, flags);
        std::lock_guard lock(mutex_);
        closed_.erase(std::remove(closed_.begin(), closed_.end(), fd), closed_.end());
        return fd;
    }
    int openNode(const std::string& node, int flags) {
        for (std::size_t i = 0; i < extraDrives_.size(); ++i) {
            if (node == extraDrives_[i].sgNode) {
                return kExtraFd + 2 * static_cast<int>(i);
            }
            if (node == extraDrives_[i].cdNode) {
                return kExtraFd + 2 * static_cast<int>(i) + 1;
            }
        }
        if (node == folder_ + "/sr0") {
            if (!cdAccess_) {
                errno = EACCES;
                return -1;
            }
            return kCdFd;
        }
        if (node != folder_ + "/sg0") {
            errno = ENOENT;
            return -1;
        }
        const bool write = (flags & O_ACCMODE) != O_RDONLY;
        if (sgAccess_ == Access::None || (write && sgAccess_ == Access::ReadOnly)) {
            errno = EACCES;
            return -1;
        }
        return kFd;
    }
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(fd);
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        {
            std::lock_guard lock(mutex_);
            if (std::find(closed_.begin(), closed_.end(), fd) != closed_.end()) {
                ++usedAfterClose_;
                errno = EBADF;
                return -1;
            }
        }
        if (fd >= kExtraFd && fd < kExtraFd + 2 * static_cast<int>(extraDrives_.size())) {
            return discoveryIoctl(extraDrives_[(fd - kExtraFd) / 2].host, (fd - kExtraFd) % 2 == 1,
                                  request, argument);
        }
        if (fd != kFd && fd != kCdFd) {
            errno = EBADF;
            return -1;
        }
        if (fd == kCdFd && request == SG_GET_SCSI_ID) {
            errno = ENOTTY;
            return -1;
        }
        switch (request) {
            case SCSI_IOCTL_GET_IDLUN:
                if (fd != kCdFd) {
                    errno = ENOTTY;
                    return -1;
                }
                static_cast<int*>(argument)[0] = 2 << 24;  // host 2, channel 0, id 0, lun 0
                return 0;
            case SG_GET_VERSION_NUM:
                *static_cast<int*>(argument) = 30536;
                return 0;
            case SG_GET_SCSI_ID: {
                auto* id = static_cast<sg_scsi_id*>(argument);
                *id = {};
                id->host_no = 2;
                id->scsi_type = 5;
                return 0;
            }
            case SG_IO: {
                {
                    std::lock_guard lock(mutex_);
                    fds_.push_back(fd);
                }
                return command(*static_cast<sg_io_hdr_t*>(argument));
            }
            case CDROM_LOCKDOOR:
                if (fd != kCdFd) {
                    errno = ENOTTY;
                    return -1;
                }
                if (argument == nullptr) {
                    // The driver's own ALLOW MEDIUM REMOVAL, past the command filter.
                    VirtualFaults f = drive_->faults();
                    f.doorLocked = false;
                    drive_->setFaults(f);
                }
                return 0;
            default:
                errno = ENOTTY;
                return -1;
        }
    }
    void workerStarting() override {
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&blocked, SIGINT) != 1 || sigismember(&blocked, SIGTERM) != 1) {
            ++workersTakingSignals_;
        }
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !holdWorkers_; });
    }

    // Before the pass-through scans the folder.
    void setSgAccess(Access access) { sgAccess_ = access; }
    void setCdAccess(bool allowed) { cdAccess_ = allowed; }
    // The node each command went through, in order.
    std::vector<int> commandFds() {
        std::lock_guard lock(mutex_);
        return fds_;
    }

    void holdWorkers(bool hold) {
        {
            std::lock_guard lock(mutex_);
            holdWorkers_ = hold;
        }
        released_.notify_all();
    }
    void stickCommands(bool stick) {
        {
            std::lock_guard lock(mutex_);
            stick_ = stick;
        }
        released_.notify_all();
    }
    int commandsStarted() const { return started_; }
    // Worker threads that would take a signal, which ends SG_IO early.
    int workersTakingSignals() const { return workersTakingSignals_; }
    int commandsInKernel() const { return inKernel_; }
    // The most commands that were inside the kernel at once.
    int mostInKernel() const { return mostInKernel_; }
    int kernelRecoveries() const { return recoveries_; }
    // The kernel time-out of the last command, in ms.
    unsigned lastKernelTimeout() const { return lastTimeout_; }
    // Operation code and LBA field (bytes 2..5) of each command in the order it reached
    // the drive.
    std::vector<std::pair<int, std::uint32_t>> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    // The next `n` SG_IO calls end with EINTR before the command goes out.
    void interrupt(int n) { interrupts_ = n; }
    // The next `n` commands come back with this host status and nothing done.
    void failWithHostStatus(int hostStatus, int n) {
        hostStatus_ = hostStatus;
        hostFailures_ = n;
    }
    // Like libata for ATAPI devices: the residual count stays 0 whatever was moved.
    void hideResidualCount(bool hide) { hideResid_ = hide; }
    // The descriptors closed and not opened again since.
    std::vector<int> closedFds() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Calls on a descriptor after it was closed.
    int usesAfterClose() const { return usedAfterClose_; }

  private:
    static constexpr int kExtraFd = 2000;  // sg node 2000 + 2i, CD node 2001 + 2i
    struct ExtraDrive {
        std::string sgNode;
        std::string cdNode;
        int host;
    };
    std::vector<ExtraDrive> extraDrives_;

    static int discoveryIoctl(int host, bool cdNode, unsigned long request, void* argument) {
        switch (request) {
            case SG_GET_VERSION_NUM:
                *static_cast<int*>(argument) = 30536;
                return 0;
            case SG_GET_SCSI_ID:
                if (!cdNode) {
                    auto* id = static_cast<sg_scsi_id*>(argument);
                    *id = {};
                    id->host_no = host;
                    id->scsi_type = 5;
                    return 0;
                }
                break;
            case SCSI_IOCTL_GET_IDLUN:
                if (cdNode) {
                    static_cast<int*>(argument)[0] = host << 24;
                    return 0;
                }
                break;
            case SG_IO:
                errno = EIO;
                return -1;
            default:
                break;
        }
        errno = ENOTTY;
        return -1;
    }

    int command(sg_io_hdr_t& h) {
        if (interrupts_ > 0) {
            --interrupts_;
            errno = EINTR;
            return -1;
        }
        ++started_;
        const int inside = ++inKernel_;
        for (int most = mostInKernel_; inside > most;) {
            if (mostInKernel_.compare_exchange_weak(most, inside)) {
                break;
            }
        }
        lastTimeout_ = h.timeout;
        {
            std::lock_guard lock(mutex_);
            const std::uint8_t* c = h.cmdp;
            arrivals_.emplace_back(c[0], (std::uint32_t{c[2]} << 24) | (std::uint32_t{c[3]} << 16) |
                                             (std::uint32_t{c[4]} << 8) | c[5]);
        }
        {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return !stick_; });
        }
        if (hostFailures_ > 0) {
            --hostFailures_;
            h.info = SG_INFO_CHECK;
            h.host_status = static_cast<unsigned short>(hostStatus_);
            h.driver_status = 0;
            h.status = 0;
            h.sb_len_wr = 0;
            h.resid = static_cast<int>(h.dxfer_len);
            --inKernel_;
            return 0;
        }
        const DataDirection direction = h.dxfer_direction == SG_DXFER_FROM_DEV ? DataDirection::In
                                        : h.dxfer_direction == SG_DXFER_TO_DEV
                                            ? DataDirection::Out
                                            : DataDirection::None;
        const ScsiOutcome outcome = drive_->execute(
            h.cmdp, h.cmd_len, direction, static_cast<std::uint8_t*>(h.dxferp), h.dxfer_len);
        if (outcome.status == scsi_status::kInvalidCommand) {
            --inKernel_;  // the command filter (the drive's eperm fault)
            errno = EPERM;
            return -1;
        }
        const std::int64_t timeoutAt = clock_.nowMs() + h.timeout;
        const bool late = outcome.neverCompletes || outcome.completeAtMs > timeoutAt;
        const std::int64_t answerAt = late ? timeoutAt : outcome.completeAtMs;
        while (clock_.nowMs() < answerAt) {
            clock_.sleepMs(1);
        }
        h.info = SG_INFO_OK;
        h.host_status = 0;
        h.driver_status = 0;
        h.status = 0;
        h.sb_len_wr = 0;
        h.resid = static_cast<int>(h.dxfer_len - outcome.transferred);
        if (hideResid_) {
            h.resid = 0;
        }
        if (late || outcome.status == scsi_status::kTimeout) {
            ++recoveries_;
            h.info = SG_INFO_CHECK;
            h.host_status = 0x03;
            h.resid = static_cast<int>(h.dxfer_len);
        } else if (outcome.status == scsi_status::kNoDevice) {
            h.info = SG_INFO_CHECK;
            h.host_status = 0x01;
        } else if (outcome.status == scsi_status::kAborted) {
            h.info = SG_INFO_CHECK;
            h.host_status = 0x07;
        } else if (outcome.status != scsi_status::kDone) {
            h.info = SG_INFO_CHECK;
            h.status = 0x02;
            h.sb_len_wr = static_cast<unsigned char>(
                std::min<std::size_t>(h.mx_sb_len, outcome.sense.size()));
            std::memcpy(h.sbp, outcome.sense.data(), h.sb_len_wr);
        }
        --inKernel_;
        return 0;
    }

    Clock& clock_;
    std::shared_ptr<VirtualDrive> drive_;
    std::string folder_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool holdWorkers_ = false;
    bool stick_ = false;
    std::atomic<int> started_{0};
    std::atomic<int> workersTakingSignals_{0};
    std::atomic<int> inKernel_{0};
    std::atomic<int> mostInKernel_{0};
    std::atomic<int> recoveries_{0};
    std::atomic<unsigned> lastTimeout_{0};
    std::atomic<int> interrupts_{0};
    std::atomic<int> hostStatus_{0};
    std::atomic<int> hostFailures_{0};
    std::atomic<bool> hideResid_{false};
    std::vector<std::pair<int, std::uint32_t>> arrivals_;
    std::vector<int> fds_;
    std::vector<int> closed_;
    std::atomic<int> usedAfterClose_{0};
    Access sgAccess_ = Access::ReadWrite;
    bool cdAccess_ = true;
};

}  // namespace ps::test
