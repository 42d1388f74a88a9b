#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pass_through.h"

namespace ps {

// The calls into the kernel that the sg pass-through makes. The Linux one calls the
// kernel; tests give a double that stands for the sg driver and its drives, so that the
// worker threads, time-outs and exit can be tried without a drive or with a stuck one.
class SgKernel {
  public:
    virtual ~SgKernel() = default;
    virtual int open(const std::string& node, int flags) = 0;
    virtual int close(int fd) = 0;
    // -1 with errno set on failure, as ioctl(2).
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // On a worker thread, before it takes up its first request.
    virtual void workerStarting() {}
};

// The kernel itself.
std::shared_ptr<SgKernel> linuxSgKernel();

// The pass-through over the Linux SCSI generic driver: SG_IO on the /dev/sg* nodes, opened
// for reading and writing (the kernel refuses MODE SELECT and SET CD SPEED through a
// read-only one, which the drive's note then says), or on a drive's CD node /dev/sr* where
// its sg node is missing or cannot be opened. Host adapters are the Linux SCSI
// hosts that have a node, numbered from 0 in the kernel's order; target and LUN come
// from the kernel's SCSI address. Requests run on worker threads (up to ten in flight)
// into buffers of their own, so that a request given up after its time-out can never
// write into the caller's memory; results reach the request in send, poll and wait.
// A drive gets its commands one at a time in the order they were sent (it runs one at a
// time anyway, and reads out of order would seek back and forth); a request's time-out
// runs from the moment it goes to the kernel, whose own time-out is kept generous so
// that a slow spin-up does not set off the kernel's error recovery.
class SgPassThrough final : public PassThrough {
  public:
    static constexpr int kMaxInFlight = 10;
    // The kernel's own time-out for a command, as its CD driver uses: when it expires the
    // kernel resets the device or the USB bridge, which a program wait must never cause.
    static constexpr int kKernelTimeoutMs = 30000;

    // Scans /dev.
    SgPassThrough();
    // Scans another folder for sg and sr nodes, opened through `kernel` (tests, which may
    // shorten the kernel's time-out too).
    explicit SgPassThrough(const std::string& deviceFolder,
                           std::shared_ptr<SgKernel> kernel = linuxSgKernel(),
                           int kernelTimeoutMs = kKernelTimeoutMs);
    ~SgPassThrough() override;
    SgPassThrough(const SgPassThrough&) = delete;
    SgPassThrough& operator=(const SgPassThrough&) = delete;

    int hostAdapterCount() override;
    HostAdapterInfo inquireHostAdapter(int hostAdapter) override;
    int deviceType(const ScsiTarget& target) override;
    std::string deviceNode(const ScsiTarget& target) override;
    std::string deviceNote(const ScsiTarget& target) override;
    std::string cdNode(const ScsiTarget& target) override;
    std::vector<std::string> unreachableDrives() override;
    void send(ScsiRequest& request) override;
    std::uint8_t poll(ScsiRequest& request) override;
    bool wait(ScsiRequest& request, int timeoutMs) override;
    void abandon(ScsiRequest& request) override;

    // The sg driver's version, e.g. "3.5.36"; empty when no node answered.
    const std::string& driverVersion() const { return version_; }

  private:
    struct Device {
        std::string node;
        int fd = -1;
        int hostNumber = 0;  // the kernel's
        int channel = 0;
        int id = 0;
        int lun = 0;
        ScsiTarget target;
        int type = -1;
        std::string note;
        int cdNodeNumber = -1;  // N of the drive's /dev/srN, which names its letter
        int openError = 0;      // errno of a node that would not open
    };
    // Opens one node; false when it is not a SCSI device that answers SG_IO.
    bool open(const std::string& node, bool generic, Device& device);
    struct Slot {
        // Owned by the caller's side (under the shared mutex).
        ScsiRequest* request = nullptr;  // nullptr when free or abandoned
        // The request's time-out runs from the moment its drive is free for it: at send
        // when nothing is ahead of it, else when the command ahead comes back or is given
        // up. Until then it gets the kernel's time-out on top of its own, counted from
        // send: the command ahead is back by then unless the kernel is recovering the
        // device, and a caller must never wait for that without end.
        std::int64_t deadlineMs = 0;
        bool clockStarted = false;
        // The work, and the worker's results (under the shared mutex).
        bool queued = false;
        std::uint64_t ticket = 0;  // order of sending
        bool running = false;
        bool done = false;
        int fd = -1;
        std::array<std::uint8_t, 16> cdb{};
        std::uint8_t cdbLength = 0;
        DataDirection direction = DataDirection::None;
        std::uint32_t length = 0;
        int timeoutMs = 0;
        std::vector<std::uint8_t> data;
        std::uint8_t status = scsi_status::kPending;
        std::array<std::uint8_t, kSenseLength> sense{};
        std::uint32_t transferred = 0;
        std::thread worker;
    };
    void scan(const std::string& folder);
    const Device* find(const ScsiTarget& target) const;
    Slot* slotOf(const ScsiRequest& request);
    bool settle(Slot& slot, std::int64_t now);  // true when the request is finished
    // What the workers share with the pass-through. A worker holds it too, so that one
    // still inside SG_IO when the pass-through goes (the kernel's error recovery can take
    // minutes) is left to finish on its own instead of holding up the program's exit.
    struct Shared {
        std::shared_ptr<SgKernel> kernel;
        int kernelTimeoutMs = kKernelTimeoutMs;
        std::mutex mutex;
        std::condition_variable workReady;
        std::condition_variable workDone;
        bool stopping = false;
        // Nodes the pass-through has let go of while a detached worker's command was still
        // inside SG_IO on them: the last such worker closes them, so that no descriptor is
        // closed under a command or used once closed (its number may belong to another
        // file by then).
        std::vector<int> closeWhenIdle;
        std::uint64_t nextTicket = 0;
        std::array<Slot, kMaxInFlight> requestSlots{};
    };
    static void work(const std::shared_ptr<Shared>& shared, Slot& slot);
    static bool isNextForItsDrive(const Shared& shared, const Slot& slot);
    // Starts the time-out of the request whose turn on the drive of `fd` has come.
    static void startClocks(Shared& shared, int fd);
    static std::uint8_t runCommand(Shared& shared, Slot& slot);
    // With the shared lock held: closes the nodes no running command uses any more.
    static void closeIdleNodes(Shared& shared);
    static void withdrawIfWaiting(Slot& slot);
    static std::int64_t nowMs();

    std::vector<Device> devices_;
    // Kernel host numbers, indexed by adapter number: in the order of their drives' CD
    // nodes, so that discovery gives /dev/sr0's drive the first letter as the CD audio
    // device does; hosts without a CD node follow in the kernel's order.
    std::vector<int> hosts_;
    std::string version_;
    std::string folder_;
    std::vector<std::string> unreachable_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ps
