#include "platform/linux/sg_pass_through.h"

#include "platform/linux/cd_audio_device_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace ps {
namespace {

constexpr int kHostNoConnect = 0x01;
constexpr int kHostTimeOut = 0x03;
constexpr int kHostBadTarget = 0x04;
constexpr int kDriverTimeout = 0x06;

std::string padded(const std::string& text) {
    std::string s = text.substr(0, 16);
    s.resize(16, ' ');
    return s;
}

// The length of a command block by its operation code's group; the vendor groups keep
// the length the caller gave. Some callers give 12 for 6-byte commands or 10 for READ CD,
// which a parallel SCSI bus forgave (the target decodes the length) but a USB or SATA
// bridge need not.
std::uint8_t commandLength(std::uint8_t opcode, std::uint8_t given) {
    switch (opcode >> 5) {
        case 0:
            return 6;
        case 1:
        case 2:
            return 10;
        case 4:
            return 16;
        case 5:
            return 12;
        default:
            return given;
    }
}

// Node names "sg12" or "sr0" with their number, in numeric order.
std::vector<std::pair<int, std::string>> nodes(const std::string& folder, const char* prefix) {
    std::vector<std::pair<int, std::string>> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 2 && name.compare(0, 2, prefix) == 0 &&
            std::all_of(name.begin() + 2, name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            name.size() < 8) {
            found.emplace_back(std::stoi(name.substr(2)), folder + "/" + name);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

class LinuxSgKernel final : public SgKernel {
  public:
    int open(const std::string& node, int flags) override { return ::open(node.c_str(), flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return ::ioctl(fd, request, argument);
    }
};

}  // namespace

std::shared_ptr<SgKernel> linuxSgKernel() {
    static const auto kernel = std::make_shared<LinuxSgKernel>();
    return kernel;
}

SgPassThrough::SgPassThrough() : SgPassThrough("/dev") {}

SgPassThrough::SgPassThrough(const std::string& deviceFolder, std::shared_ptr<SgKernel> kernel,
                             int kernelTimeoutMs)
    : shared_(std::make_shared<Shared>()) {
    shared_->kernel = std::move(kernel);
    shared_->kernelTimeoutMs = std::max(1, kernelTimeoutMs);
    scan(deviceFolder);
}

SgPassThrough::~SgPassThrough() {
    std::vector<std::thread> idle;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        for (Slot& s : shared_->requestSlots) {
            if (!s.worker.joinable()) {
                continue;
            }
            if (s.running) {
                // Inside SG_IO, maybe for minutes: it ends by itself and finds stopping set.
                s.worker.detach();
            } else {
                idle.push_back(std::move(s.worker));
            }
        }
    }
    shared_->workReady.notify_all();
    for (std::thread& worker : idle) {
        worker.join();
    }
    // A node under a detached worker's command is closed by that worker once it is back.
    std::lock_guard lock(shared_->mutex);
    for (const Device& d : devices_) {
        CdNodeOpeners::process().remove(d.fd);
        shared_->closeWhenIdle.push_back(d.fd);
    }
    closeIdleNodes(*shared_);
}

void SgPassThrough::closeIdleNodes(Shared& shared) {
    std::vector<int>& fds = shared.closeWhenIdle;
    for (auto it = fds.begin(); it != fds.end();) {
        const int fd = *it;
        const bool inUse = std::any_of(shared.requestSlots.begin(), shared.requestSlots.end(),
                                       [fd](const Slot& s) { return s.running && s.fd == fd; });
        if (inUse) {
            ++it;
        } else {
            shared.kernel->close(fd);
            it = fds.erase(it);
        }
    }
}

std::int64_t SgPassThrough::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SgPassThrough::open(const std::string& node, bool generic, Device& d) {
    SgKernel& kernel = *shared_->kernel;
    // Non-blocking, so that an empty drive or an open tray never holds the open. A CD
    // node is opened for reading only: the kernel refuses writing to a CD-ROM's block node.
    int fd = generic ? kernel.open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    const int writeError = errno;
    if (fd < 0) {
        fd = kernel.open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && generic && (writeError == EACCES || writeError == EPERM)) {
            d.note = "needs write access to " + node + "; is the user in the cdrom group?";
        }
    }
    if (fd < 0) {
        d.openError = errno;
        return false;
    }
    int version = 0;
    if (kernel.ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        kernel.close(fd);
        return false;
    }
    d.node = node;
    d.fd = fd;
    if (generic) {
        sg_scsi_id sid{};
        if (kernel.ioctl(fd, SG_GET_SCSI_ID, &sid) < 0) {
            kernel.close(fd);
            return false;
        }
        d.hostNumber = sid.host_no;
        d.channel = sid.channel;
        d.id = sid.scsi_id;
        d.lun = sid.lun;
        d.type = sid.scsi_type;
    } else {
        int idlun[2] = {0, 0};
        if (kernel.ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) < 0) {
            kernel.close(fd);
            return false;
        }
        d.id = idlun[0] & 0xFF;
        d.lun = (idlun[0] >> 8) & 0xFF;
        d.channel = (idlun[0] >> 16) & 0xFF;
        d.hostNumber = (idlun[0] >> 24) & 0xFF;
        d.type = 5;
    }
    d.target.targetId = static_cast<std::uint8_t>(d.id);
    d.target.lun = static_cast<std::uint8_t>(std::clamp(d.lun, 0, 255));
    if (version_.empty()) {
        version_ = std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) +
                   "." + std::to_string(version % 100);
    }
    return true;
}

void SgPassThrough::scan(const std::string& folder) {
    folder_ = folder;
    for (const auto& [number, node] : nodes(folder, "sg")) {
        Device d;
        if (open(node, true, d)) {
            devices_.push_back(std::move(d));
        }
    }
    // A drive whose sg node is missing or could not be opened is reached through its CD
    // node; one already reached through sg is not listed twice.
    std::vector<std::string> denied;
    for (const auto& [number, node] : nodes(folder, "sr")) {
        Device d;
        if (!open(node, false, d)) {
            if (d.openError == EACCES || d.openError == EPERM) {
                denied.push_back(node);
            }
            continue;
        }
        const auto known = std::find_if(devices_.begin(), devices_.end(), [&](const Device& o) {
            return o.hostNumber == d.hostNumber && o.channel == d.channel && o.id == d.id &&
                   o.lun == d.lun;
        });
        if (known != devices_.end()) {
            shared_->kernel->close(d.fd);
            known->cdNodeNumber = number;
            continue;
        }
        d.cdNodeNumber = number;
        // The drive's eject through the CD audio device goes through this descriptor.
        CdNodeOpeners::process().add(d.node, d.fd);
        devices_.push_back(std::move(d));
    }
    // A CD node we may not open is a drive the user cannot reach, unless its sg node let
    // us in: a drive reached through sg whose CD node is unknown may be that one.
    const bool someWithoutCdNode =
        std::any_of(devices_.begin(), devices_.end(), [](const Device& o) {
            return (o.type == 4 || o.type == 5 || o.type == 7) && o.cdNodeNumber < 0;
        });
    if (!someWithoutCdNode) {
        for (const std::string& node : denied) {
            unreachable_.push_back(node + ": permission denied; is the user in the cdrom group?");
        }
    }
    for (const Device& d : devices_) {
        if (std::find(hosts_.begin(), hosts_.end(), d.hostNumber) == hosts_.end()) {
            hosts_.push_back(d.hostNumber);
        }
    }
    const auto firstCdNode = [&](int host) {
        int first = std::numeric_limits<int>::max();
        for (const Device& d : devices_) {
            if (d.hostNumber == host && d.cdNodeNumber >= 0) {
                first = std::min(first, d.cdNodeNumber);
            }
        }
        return first;
    };
    std::sort(hosts_.begin(), hosts_.end(), [&](int a, int b) {
        return std::pair(firstCdNode(a), a) < std::pair(firstCdNode(b), b);
    });
    // Adapter numbers, and target ids that stay unique on an adapter when several channels
    // (or ids above 15) would collide.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        Device& d = devices_[i];
        d.target.hostAdapter = static_cast<std::uint8_t>(
            std::find(hosts_.begin(), hosts_.end(), d.hostNumber) - hosts_.begin());
        auto taken = [&](std::uint8_t id) {
            for (std::size_t j = 0; j < i; ++j) {
                const ScsiTarget& t = devices_[j].target;
                if (t.hostAdapter == d.target.hostAdapter && t.targetId == id &&
                    t.lun == d.target.lun) {
                    return true;
                }
            }
            return false;
        };
        if (d.target.targetId > 15 || taken(d.target.targetId)) {
            for (std::uint8_t id = 0; id < 16; ++id) {
                if (!taken(id)) {
                    d.target.targetId = id;
                    break;
                }
            }
        }
    }
}

int SgPassThrough::hostAdapterCount() {
    return static_cast<int>(hosts_.size());
}

HostAdapterInfo SgPassThrough::inquireHostAdapter(int hostAdapter) {
    if (hostAdapter < 0 || hostAdapter >= static_cast<int>(hosts_.size())) {
        return {};
    }
    return HostAdapterInfo{
        padded("Linux sg driver"), padded("version " + version_),
        padded("scsi host " + std::to_string(hosts_[static_cast<std::size_t>(hostAdapter)]))};
}

const SgPassThrough::Device* SgPassThrough::find(const ScsiTarget& target) const {
    for (const Device& d : devices_) {
        if (d.target == target) {
            return &d;
        }
    }
    return nullptr;
}

int SgPassThrough::deviceType(const ScsiTarget& target) {
    const Device* d = find(target);
    return d != nullptr ? d->type : -1;
}

std::string SgPassThrough::deviceNode(const ScsiTarget& target) {
    const Device* d = find(target);
    return d != nullptr ? d->node : std::string();
}

std::string SgPassThrough::deviceNote(const ScsiTarget& target) {
    const Device* d = find(target);
    return d != nullptr ? d->note : std::string();
}

std::vector<std::string> SgPassThrough::unreachableDrives() {
    return unreachable_;
}

std::string SgPassThrough::cdNode(const ScsiTarget& target) {
    const Device* d = find(target);
    return d != nullptr && d->cdNodeNumber >= 0 ? folder_ + "/sr" + std::to_string(d->cdNodeNumber)
                                                : std::string();
}

SgPassThrough::Slot* SgPassThrough::slotOf(const ScsiRequest& request) {
    for (Slot& s : shared_->requestSlots) {
        if (s.request == &request) {
            return &s;
        }
    }
    return nullptr;
}

void SgPassThrough::send(ScsiRequest& request) {
    std::unique_lock lock(shared_->mutex);
    request.status = scsi_status::kPending;
    request.transferred = 0;
    if (slotOf(request) != nullptr) {
        request.status = scsi_status::kInvalidCommand;
        return;
    }
    if (request.target.hostAdapter >= hosts_.size()) {
        request.status = scsi_status::kInvalidHostAdapter;
        return;
    }
    const Device* device = find(request.target);
    if (device == nullptr) {
        request.status = scsi_status::kNoDevice;
        return;
    }
    const bool lengthOk =
        request.cdbLength == 6 || request.cdbLength == 10 || request.cdbLength == 12;
    if (!lengthOk || (request.direction != DataDirection::None && request.length > 0 &&
                      request.buffer == nullptr)) {
        request.status = scsi_status::kInvalidCommand;
        return;
    }
    Slot* slot = nullptr;
    for (Slot& s : shared_->requestSlots) {
        if (s.request == nullptr && !s.queued && !s.running && !s.done) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        request.status = scsi_status::kAborted;  // ten already in flight
        return;
    }
    slot->request = &request;
    slot->fd = device->fd;
    slot->cdb = request.cdb;
    slot->cdbLength = commandLength(request.cdb[0], request.cdbLength);
    slot->direction = request.direction;
    slot->length = request.direction == DataDirection::None ? 0 : request.length;
    slot->timeoutMs = std::max(0, request.timeoutMs);
    // Seeded from the caller's buffer, so that what the device did not write keeps the
    // caller's marker even when the driver reports no residual count (libata).
    slot->data.assign(request.buffer, request.buffer + slot->length);
    slot->status = scsi_status::kPending;
    slot->sense = {};
    slot->transferred = 0;
    slot->queued = true;
    slot->ticket = shared_->nextTicket++;
    slot->clockStarted = isNextForItsDrive(*shared_, *slot);
    slot->deadlineMs = nowMs() + slot->timeoutMs +
                       (slot->clockStarted ? 0 : std::int64_t{shared_->kernelTimeoutMs});
    if (!slot->worker.joinable()) {
        slot->worker = std::thread([shared = shared_, slot] { work(shared, *slot); });
    }
    lock.unlock();
    shared_->workReady.notify_all();
}

bool SgPassThrough::isNextForItsDrive(const Shared& shared, const Slot& slot) {
    for (const Slot& other : shared.requestSlots) {
        if (&other == &slot || other.fd != slot.fd) {
            continue;
        }
        if (other.running || (other.queued && other.ticket < slot.ticket)) {
            return false;
        }
    }
    return true;
}

void SgPassThrough::startClocks(Shared& shared, int fd) {
    for (Slot& s : shared.requestSlots) {
        if (s.fd == fd && s.queued && !s.running && !s.clockStarted &&
            isNextForItsDrive(shared, s)) {
            s.clockStarted = true;
            s.deadlineMs = nowMs() + s.timeoutMs;
        }
    }
    shared.workDone.notify_all();  // waiters' wake-up times move with the deadlines
}

namespace {

// Host statuses of a bus reset or a USB hiccup: the command is sent once more.
bool transientHostStatus(int hostStatus) {
    constexpr int kReset = 0x08, kSoftError = 0x0B, kImmediateRetry = 0x0C, kRequeue = 0x0D,
                  kTransportDisrupted = 0x0E;
    return hostStatus == kReset || hostStatus == kSoftError || hostStatus == kImmediateRetry ||
           hostStatus == kRequeue || hostStatus == kTransportDisrupted;
}

}  // namespace

// Outside the shared lock; the slot's command fields stay as they are while it runs.
std::uint8_t SgPassThrough::runCommand(Shared& shared, Slot& slot) {
    SgKernel& kernel = *shared.kernel;
    const int kernelTimeoutMs = shared.kernelTimeoutMs;
    const std::vector<std::uint8_t> seed = slot.data;
    for (int attempt = 0;; ++attempt) {
        std::array<std::uint8_t, 64> sense{};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.cmd_len = slot.cdbLength;
        h.cmdp = slot.cdb.data();
        h.dxfer_direction = slot.direction == DataDirection::In    ? SG_DXFER_FROM_DEV
                            : slot.direction == DataDirection::Out ? SG_DXFER_TO_DEV
                                                                   : SG_DXFER_NONE;
        h.dxfer_len = slot.length;
        h.dxferp = slot.length > 0 ? slot.data.data() : nullptr;
        h.mx_sb_len = static_cast<unsigned char>(sense.size());
        h.sbp = sense.data();
        h.timeout = static_cast<unsigned int>(std::max(kernelTimeoutMs, slot.timeoutMs));
        int rc = 0;
        int err = 0;
        do {
            rc = kernel.ioctl(slot.fd, SG_IO, &h);
            err = errno;
        } while (rc < 0 && err == EINTR);
        if (rc >= 0 && (h.info & SG_INFO_OK_MASK) != SG_INFO_OK &&
            transientHostStatus(h.host_status) && attempt == 0) {
            // Once the pass-through is going nobody waits for the answer any more.
            std::lock_guard lock(shared.mutex);
            if (!shared.stopping) {
                slot.data = seed;
                continue;
            }
        }
        // The command filter of a CD node refuses ALLOW MEDIUM REMOVAL to a user without
        // write access, so a door the desktop locked would stay shut; the cdrom driver
        // unlocks it for any opener (an sg node has no such ioctl).
        if (rc < 0 && err == EPERM && slot.cdb[0] == 0x1E && (slot.cdb[4] & 0x03) == 0 &&
            kernel.ioctl(slot.fd, CDROM_LOCKDOOR, nullptr) == 0) {
            slot.sense = {};
            slot.transferred = 0;
            return scsi_status::kDone;
        }
        std::uint8_t status = scsi_status::kDone;
        if (rc < 0) {
            status = (err == ENODEV || err == ENXIO)   ? scsi_status::kNoDevice
                     : (err == EINVAL || err == EPERM) ? scsi_status::kInvalidCommand
                                                       : scsi_status::kAborted;
        } else if ((h.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
            if (h.host_status == kHostTimeOut || (h.driver_status & 0x0F) == kDriverTimeout) {
                status = scsi_status::kTimeout;
            } else if (h.host_status == kHostNoConnect || h.host_status == kHostBadTarget) {
                status = scsi_status::kNoDevice;
            } else if (h.host_status != 0) {
                status = scsi_status::kAborted;
            } else {
                status = scsi_status::kError;  // CHECK CONDITION or another target status
            }
        }
        // Sense beyond our 14 bytes is cut, whatever length the device claims.
        const std::size_t senseBytes = std::min<std::size_t>(h.sb_len_wr, kSenseLength);
        slot.sense = {};
        std::copy_n(sense.begin(), senseBytes, slot.sense.begin());
        const int moved = static_cast<int>(slot.length) - std::max(0, h.resid);
        slot.transferred =
            rc < 0
                ? 0
                : static_cast<std::uint32_t>(std::clamp(moved, 0, static_cast<int>(slot.length)));
        return status;
    }
}

void SgPassThrough::work(const std::shared_ptr<Shared>& shared, Slot& slot) {
    // Signals go to the program's own threads: one that lands in SG_IO would end the
    // call early and orphan the command.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    shared->kernel->workerStarting();
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->workReady.wait(lock, [&] {
            return shared->stopping ||
                   (slot.queued && !slot.running && isNextForItsDrive(*shared, slot));
        });
        if (shared->stopping) {
            return;
        }
        slot.running = true;
        lock.unlock();
        const std::uint8_t status = runCommand(*shared, slot);
        lock.lock();
        slot.status = status;
        slot.running = false;
        if (shared->stopping) {
            closeIdleNodes(*shared);
            return;
        }
        slot.queued = false;
        slot.done = slot.request != nullptr;  // an abandoned request frees its slot here
        startClocks(*shared, slot.fd);
        shared->workReady.notify_all();  // the drive's next command may go
    }
}

bool SgPassThrough::settle(Slot& slot, std::int64_t now) {
    ScsiRequest& r = *slot.request;
    if (slot.done) {
        if (r.direction == DataDirection::In && r.buffer != nullptr) {
            std::memcpy(r.buffer, slot.data.data(),
                        std::min<std::size_t>(slot.data.size(), r.length));
        }
        r.sense = slot.sense;
        r.transferred = slot.transferred;
        r.status = slot.status;
        slot.done = false;
        slot.request = nullptr;
        return true;
    }
    if (now >= slot.deadlineMs) {
        // The drive did not answer in time: the request ends here; the worker frees the
        // slot whenever the kernel gives the command back.
        r.status = scsi_status::kTimeout;
        r.transferred = 0;
        slot.request = nullptr;
        withdrawIfWaiting(slot);
        startClocks(*shared_, slot.fd);
        shared_->workReady.notify_all();
        return true;
    }
    return false;
}

std::uint8_t SgPassThrough::poll(ScsiRequest& request) {
    std::lock_guard lock(shared_->mutex);
    if (Slot* s = slotOf(request)) {
        settle(*s, nowMs());
    }
    return request.status;
}

bool SgPassThrough::wait(ScsiRequest& request, int timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    const std::int64_t until = nowMs() + std::max(0, timeoutMs);
    while (true) {
        Slot* s = slotOf(request);
        if (s == nullptr) {
            return request.status != scsi_status::kPending;
        }
        const std::int64_t now = nowMs();
        if (settle(*s, now)) {
            return true;
        }
        if (now >= until) {
            return false;
        }
        const std::int64_t wake = std::min(until, s->deadlineMs);
        shared_->workDone.wait_for(
            lock, std::chrono::milliseconds(std::max<std::int64_t>(1, wake - now)));
    }
}

void SgPassThrough::abandon(ScsiRequest& request) {
    std::lock_guard lock(shared_->mutex);
    if (Slot* s = slotOf(request)) {
        s->request = nullptr;
        s->done = false;
        withdrawIfWaiting(*s);
        startClocks(*shared_, s->fd);
        shared_->workReady.notify_all();
    }
}

// A request whose caller has gone (timed out or abandoned) before the worker took it up
// must never reach the drive: it would run at some later moment nobody expects.
void SgPassThrough::withdrawIfWaiting(Slot& slot) {
    if (slot.queued && !slot.running) {
        slot.queued = false;
    }
}

}  // namespace ps
