/*
 * Runs one PassThrough contract over a VirtualPassThrough, an SgPassThrough over the
 * SgKernelDouble, and an SgPassThrough over the machine's own nodes. SetUp finds the first target
 * whose device type is 5 (CD-ROM) and skips when there is none. The fixed tests then use the
 * kernel double to check several things: fault sense data and command filtering, discovery order
 * and node choice, and the CdNodeOpeners bookkeeping. The sg worker threads are tested for
 * serialisation, time-outs, retries, exit with a stuck command, and short reads. All realisations
 * share one SteadyClock through steadyClock().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clock.h"
#include "platform/linux/cd_audio_device_linux.h"
#include "platform/linux/sg_pass_through.h"
#include "support/case_printer.h"
#include "support/sg_kernel_double.h"
#include "virtual/scsi_helpers.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

using ps::test::PrintTo;

using test::Command;

// The same behaviour is asked of every PassThrough: the virtual one always, the Linux
// sg one on the drives of this machine when it has any.
struct Realisation {
    std::string name;
    std::function<std::unique_ptr<PassThrough>()> make;
};

// One process-wide clock, shared by the pass-throughs, the drives and the tests' own timing.
SteadyClock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

std::vector<Realisation> realisations() {
    return {
        {"Virtual",
         [] {
             auto pt = std::make_unique<VirtualPassThrough>(steadyClock());
             // The virtual drive sits at target id 1, so SetUp must scan past id 0 to find it.
             pt->addDrive(std::make_shared<VirtualDrive>(steadyClock(), demoDisc()), 1);
             return std::unique_ptr<PassThrough>(std::move(pt));
         }},
        {"SgOverKernelDouble",
         [] {
             auto kernel = std::make_shared<test::SgKernelDouble>(
                 steadyClock(), std::make_shared<VirtualDrive>(steadyClock(), demoDisc()));
             // The folder is read before kernel is moved into the pass-through.
             const std::string folder = kernel->folder();
             return std::unique_ptr<PassThrough>(
                 std::make_unique<SgPassThrough>(folder, std::move(kernel)));
         }},
        {"Sg", [] { return std::unique_ptr<PassThrough>(std::make_unique<SgPassThrough>()); }},
    };
}

class PassThroughContract : public ::testing::TestWithParam<Realisation> {
  protected:
    void SetUp() override {
        pt = GetParam().make();
        // Scans each adapter's ids 0 to 15 at LUN 0 and stops at the first device of SCSI
        // peripheral type 5 (CD/DVD).
        for (int ha = 0; ha < pt->hostAdapterCount() && !found; ++ha) {
            for (std::uint8_t id = 0; id < 16; ++id) {
                const ScsiTarget t{static_cast<std::uint8_t>(ha), id, 0};
                if (pt->deviceType(t) == 5) {
                    cdrom = t;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            // Said out loud: on a machine without drives only the discovery checks run.
            // Where a drive is promised (the kernel-drive harness), its absence fails.
            if (const char* drive = std::getenv("PLATTERSCOOP_TEST_DRIVE");
                drive != nullptr && *drive != 0 && GetParam().name == "Sg") {
                FAIL() << "no CD-ROM device although PLATTERSCOOP_TEST_DRIVE names " << drive;
            }
            GTEST_SKIP() << GetParam().name << ": no CD-ROM device on this machine";
        }
    }
    Command inquiry() {
        // INQUIRY (0x12) with an allocation length of 0x24 = 36 bytes, matching the 36-byte buffer
        // read in.
        Command c({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
        c.request.target = cdrom;
        return c;
    }

    std::unique_ptr<PassThrough> pt;
    ScsiTarget cdrom;
    bool found = false;
};

TEST_P(PassThroughContract, DiscoveryNamesTheDrive) {
    EXPECT_FALSE(pt->deviceNode(cdrom).empty());
    const HostAdapterInfo info = pt->inquireHostAdapter(cdrom.hostAdapter);
    EXPECT_EQ(info.managerId.size(), 16u);
    EXPECT_EQ(info.adapterId.size(), 16u);
    EXPECT_EQ(pt->deviceType(ScsiTarget{static_cast<std::uint8_t>(pt->hostAdapterCount()), 0, 0}),
              -1);
}

TEST_P(PassThroughContract, InquiryCompletesByEventAndByPolling) {
    Command byEvent = inquiry();
    pt->send(byEvent.request);
    // send may finish the request at once, so the test waits only while it is still pending.
    ASSERT_TRUE(byEvent.request.status != scsi_status::kPending || pt->wait(byEvent.request, 3000));
    ASSERT_EQ(byEvent.request.status, scsi_status::kDone);
    // The low five bits of INQUIRY byte 0 hold the peripheral device type, which must be 5.
    EXPECT_EQ(byEvent.data[0] & 0x1F, 5);
    // The INQUIRY data must exceed the 8-byte fixed header and fit in the 36 bytes asked for.
    EXPECT_GT(byEvent.request.transferred, 8u);
    EXPECT_LE(byEvent.request.transferred, 36u);

    Command polled = inquiry();
    // Without event notification, completion must show through poll alone.
    polled.request.eventNotify = false;
    pt->send(polled.request);
    const std::int64_t until = steadyClock().nowMs() + 3000;
    while (pt->poll(polled.request) == scsi_status::kPending && steadyClock().nowMs() < until) {
        steadyClock().sleepMs(1);
    }
    EXPECT_EQ(polled.request.status, scsi_status::kDone);
    // Both paths must return the same INQUIRY data.
    EXPECT_EQ(polled.data, byEvent.data);
}

TEST_P(PassThroughContract, TenRequestsInFlight) {
    std::vector<Command> cmds;
    for (int i = 0; i < 10; ++i) {
        cmds.push_back(inquiry());
    }
    for (Command& c : cmds) {
        // The buffer pointers are set again once all ten commands sit in the vector, because
        // push_back may have moved them.
        c.request.buffer = c.data.data();
        pt->send(c.request);
        // Ten requests at once must all be accepted, not aborted for lack of room.
        EXPECT_NE(c.request.status, scsi_status::kAborted);
    }
    for (Command& c : cmds) {
        ASSERT_TRUE(c.request.status != scsi_status::kPending || pt->wait(c.request, 3000));
        EXPECT_EQ(c.request.status, scsi_status::kDone);
    }
}

TEST_P(PassThroughContract, NotReadyOrReadyButAlwaysFinalWithCutSense) {
    // An all-zero six-byte command block is TEST UNIT READY.
    Command tur({0, 0, 0, 0, 0, 0});
    tur.request.target = cdrom;
    const std::int64_t t0 = steadyClock().nowMs();
    pt->send(tur.request);
    if (tur.request.status == scsi_status::kPending) {
        pt->wait(tur.request, 3000);
    }
    // Allows 500 ms beyond the 3000 ms wait for scheduling.
    EXPECT_LE(steadyClock().nowMs() - t0, 3500);
    // Either state is acceptable, but the request must end final, never still pending.
    ASSERT_TRUE(tur.request.status == scsi_status::kDone ||
                tur.request.status == scsi_status::kError)
        << int{tur.request.status};
    if (tur.request.status == scsi_status::kError) {
        // Masking with 0x7E keeps the response code without the valid bit or the low bit, so 0x70,
        // 0x71, 0xF0 and 0xF1 all pass. For example, 0xF0 & 0x7E is 0x70.
        EXPECT_EQ(tur.request.sense[0] & 0x7E, 0x70);
    }
}

TEST_P(PassThroughContract, AddressingErrorsComeBackAtOnce) {
    Command badAdapter = inquiry();
    // An adapter index equal to the count is one past the last valid adapter.
    badAdapter.request.target.hostAdapter = static_cast<std::uint8_t>(pt->hostAdapterCount());
    pt->send(badAdapter.request);
    EXPECT_EQ(badAdapter.request.status, scsi_status::kInvalidHostAdapter);
    Command lun = inquiry();
    lun.request.target.lun = 7;
    pt->send(lun.request);
    // Both addressing errors must be set by send itself, without waiting.
    EXPECT_EQ(lun.request.status, scsi_status::kNoDevice);
    Command done = inquiry();
    ASSERT_EQ(done.run(*pt), scsi_status::kDone);
    // With a zero time-out, wait on a finished request must return true.
    EXPECT_TRUE(pt->wait(done.request, 0));  // a finished request does not wait
}

INSTANTIATE_TEST_SUITE_P(All, PassThroughContract, ::testing::ValuesIn(realisations()),
                         [](const auto& info) { return info.param.name; });

// What a real drive and the kernel answer, through both pass-throughs over a virtual
// drive: UNIT ATTENTION and NOT READY come back as CHECK CONDITION with their sense for
// the transport to read, and a command the kernel's filter refuses fails at once
// without reaching the drive.
TEST(PassThroughContractFaults, AttentionNotReadyAndTheCommandFilter) {
    VirtualFaults faults;
    std::string error;
    // Arms the shared fault set that both drives below are built with.
    ASSERT_TRUE(parseVirtualFaults("unitattention,becomingready=300,eperm=01/A5", faults, error));
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<PassThrough>()>>> kinds =
        {
            {"Virtual",
             [&] {
                 auto pt = std::make_unique<VirtualPassThrough>(steadyClock());
                 pt->addDrive(std::make_shared<VirtualDrive>(steadyClock(), demoDisc(), faults), 0);
                 return std::unique_ptr<PassThrough>(std::move(pt));
             }},
            {"SgOverKernelDouble",
             [&] {
                 auto kernel = std::make_shared<test::SgKernelDouble>(
                     steadyClock(),
                     std::make_shared<VirtualDrive>(steadyClock(), demoDisc(), faults));
                 const std::string folder = kernel->folder();
                 return std::unique_ptr<PassThrough>(
                     std::make_unique<SgPassThrough>(folder, std::move(kernel)));
             }},
        };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        const std::unique_ptr<PassThrough> pt = make();
        Command rezero({0x01, 0, 0, 0, 0, 0});
        // Opcode 0x01 must be stopped by the command filter as kInvalidCommand before it reaches
        // the drive.
        EXPECT_EQ(rezero.run(*pt), scsi_status::kInvalidCommand);
        Command first({0, 0, 0, 0, 0, 0});
        ASSERT_EQ(first.run(*pt), scsi_status::kError);
        // Sense key 0x06 (UNIT ATTENTION) with ASC 0x29 comes back on the first command after
        // start.
        EXPECT_EQ(first.senseKey(), 0x06);
        EXPECT_EQ(first.asc(), 0x29);
        Command spinning({0, 0, 0, 0, 0, 0});
        ASSERT_EQ(spinning.run(*pt), scsi_status::kError);
        // Sense key 0x02 (NOT READY) with ASC/ASCQ 0x04/0x01, the drive becoming ready.
        EXPECT_EQ(spinning.senseKey(), 0x02);
        EXPECT_EQ(spinning.asc(), 0x04);
        EXPECT_EQ(spinning.ascq(), 0x01);
        // Matches the becomingready=300 in the fault string, after which the unit must report
        // ready.
        steadyClock().sleepMs(300);
        Command ready({0, 0, 0, 0, 0, 0});
        EXPECT_EQ(ready.run(*pt), scsi_status::kDone);
    }
}

// Discovery on this machine and on folders made for the test.
bool machineHasNodes() {
    for (const auto& e : std::filesystem::directory_iterator("/dev")) {
        const std::string n = e.path().filename().string();
        // Counts names like "sg0" or "sr1": an "sg" or "sr" prefix followed by a digit. "sgx" and
        // a bare "sr" do not count.
        if ((n.rfind("sg", 0) == 0 || n.rfind("sr", 0) == 0) && n.size() > 2 &&
            std::isdigit(static_cast<unsigned char>(n[2]))) {
            return true;
        }
    }
    return false;
}

TEST(SgPassThroughDiscovery, MachineWithoutNodesHasNoHostAdapters) {
    SgPassThrough pt;
    if (machineHasNodes()) {
        // Only a machine with no such nodes can show the empty discovery this test expects.
        GTEST_SKIP() << "this machine has SCSI generic or CD nodes; the contract suite covers it";
    }
    EXPECT_EQ(pt.hostAdapterCount(), 0);
    EXPECT_EQ(pt.deviceType(ScsiTarget{}), -1);
    EXPECT_EQ(pt.deviceNode(ScsiTarget{}), "");
    Command c({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
    pt.send(c.request);
    // With no adapters, adapter 0 is itself out of range.
    EXPECT_EQ(c.request.status, scsi_status::kInvalidHostAdapter);
}

TEST(SgPassThroughDiscovery, NodesThatAreNotScsiDevicesAreIgnored) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "ps_sg_scan";
    fs::create_directories(dir);
    // Regular files with node names must fail as devices, and "sgx" must not be taken as a node at
    // all.
    std::ofstream(dir / "sg0") << "not a device";
    std::ofstream(dir / "sr0") << "not a device";
    std::ofstream(dir / "sgx") << "not a node name";
    SgPassThrough pt(dir.string());
    EXPECT_EQ(pt.hostAdapterCount(), 0);
    EXPECT_TRUE(pt.driverVersion().empty());
    // A folder that does not exist gives no adapters instead of an error.
    SgPassThrough empty((dir / "missing").string());
    EXPECT_EQ(empty.hostAdapterCount(), 0);
    fs::remove_all(dir);
}

TEST(SgPassThroughDiscovery, EachDriveGoesThroughTheBestNodeItMayOpen) {
    using Access = test::SgKernelDouble::Access;
    struct Case {
        const char* what;
        Access access;
        const char* node;
        bool note;
        int fd;
    };
    // Read-write sg access uses sg0 with no note. Read-only access still uses sg0 but notes the
    // missing write access. With sg refused, commands go through the CD node sr0.
    const Case cases[] = {
        {"sg read-write", Access::ReadWrite, "/sg0", false, test::SgKernelDouble::kFd},
        {"sg read-only", Access::ReadOnly, "/sg0", true, test::SgKernelDouble::kFd},
        {"sg refused", Access::None, "/sr0", false, test::SgKernelDouble::kCdFd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto kernel = std::make_shared<test::SgKernelDouble>(
            steadyClock(), std::make_shared<VirtualDrive>(steadyClock(), demoDisc()));
        kernel->setSgAccess(c.access);
        SgPassThrough pt(kernel->folder(), kernel);
        ASSERT_EQ(pt.hostAdapterCount(), 1);
        const ScsiTarget drive{0, 0, 0};
        EXPECT_EQ(pt.deviceNode(drive), kernel->folder() + c.node);
        // The sg and CD nodes of one drive must make one target, not two.
        EXPECT_EQ(pt.deviceType(ScsiTarget{0, 1, 0}), -1);  // the drive is listed once
        EXPECT_EQ(pt.deviceNote(drive), c.note ? "needs write access to " + kernel->folder() +
                                                     "/sg0; is the user in the cdrom group?"
                                               : "");
        Command inquiry({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
        ASSERT_EQ(inquiry.run(pt), scsi_status::kDone);
        // Records which descriptor the INQUIRY was issued on, proving which node carried it.
        EXPECT_EQ(kernel->commandFds(), std::vector<int>{c.fd});
    }
}

// Through a CD node the kernel's filter refuses ALLOW MEDIUM REMOVAL: the cdrom driver
// unlocks the door the desktop locked instead, and the eject goes through.
TEST(SgPassThroughDiscovery, ThroughTheCdNodeALockedDoorIsUnlockedByTheDriver) {
    VirtualFaults faults;
    std::string error;
    // Starts with the door locked and the filter refusing opcode 1E.
    ASSERT_TRUE(parseVirtualFaults("locked,eperm=1E", faults, error)) << error;
    auto drive = std::make_shared<VirtualDrive>(steadyClock(), demoDisc(), faults);
    auto kernel = std::make_shared<test::SgKernelDouble>(steadyClock(), drive);
    // With sg closed, every command goes through the CD node and its driver.
    kernel->setSgAccess(test::SgKernelDouble::Access::None);
    SgPassThrough pt(kernel->folder(), kernel);
    Command allow({0x1E, 0, 0, 0, 0, 0});
    // Unlocking succeeds even though the filter refuses the command, because the cdrom driver
    // unlocks the door instead.
    EXPECT_EQ(allow.run(pt), scsi_status::kDone);
    // START STOP UNIT with byte 4 set to 0x02, the load/eject bit, which ejects.
    Command eject({0x1B, 0, 0, 0, 0x02, 0});
    EXPECT_EQ(eject.run(pt), scsi_status::kDone);
    EXPECT_TRUE(drive->trayOpen());
    Command prevent({0x1E, 0, 0, 0, 0x01, 0});  // locking stays refused
    EXPECT_EQ(prevent.run(pt), scsi_status::kInvalidCommand);
}

// The cdrom driver unlocks the door for a user only while the CD node is open once: an
// eject releases the program's other descriptors that can be opened again, and goes
// through the one that stays, which is the pass-through's while it reaches the drive
// through that node (an sg node does not count).
TEST(CdNodeOpeners, AnEjectReleasesWhatCanReopenAndFindsTheDescriptorThatStays) {
    CdNodeOpeners openers;
    std::vector<int> released;
    // Descriptors 5, 6 and 7 come with release callbacks; descriptor 8 has none and cannot be
    // released.
    openers.add("/dev/sr0", 5, [&] { released.push_back(5); });
    openers.add("/dev/sr1", 6, [&] { released.push_back(6); });
    openers.add("/dev/sr0", 7, [&] { released.push_back(7); });
    openers.add("/dev/sr0", 8);
    // Keeping 7 on sr0 releases 5 only, since 6 belongs to sr1. Descriptor 8 cannot be released,
    // so it is returned as the one that stays.
    EXPECT_EQ(openers.releaseOthers("/dev/sr0", 7), 8);
    EXPECT_EQ(released, std::vector<int>{5});
    // Now 8 is the caller's own, so 7 is released, and no other descriptor stays, giving -1.
    EXPECT_EQ(openers.releaseOthers("/dev/sr0", 8), -1);
    EXPECT_EQ(released, (std::vector<int>{5, 7}));
    openers.remove(8);
    // Descriptors 5 and 7 are not released twice, and once 8 is removed nothing on sr0 remains.
    EXPECT_EQ(openers.releaseOthers("/dev/sr0", -1), -1);
    EXPECT_EQ(released, (std::vector<int>{5, 7}));

    using Access = test::SgKernelDouble::Access;
    for (const Access sg : {Access::None, Access::ReadWrite}) {
        auto drive = std::make_shared<VirtualDrive>(steadyClock(), demoDisc());
        auto kernel = std::make_shared<test::SgKernelDouble>(steadyClock(), drive);
        kernel->setSgAccess(sg);
        const std::string cdNode = kernel->folder() + "/sr0";
        {
            SgPassThrough pt(kernel->folder(), kernel);
            // Only when sg is refused does the pass-through hold the CD node, registered with no
            // release callback, so it is what stays.
            EXPECT_EQ(CdNodeOpeners::process().releaseOthers(cdNode, -1),
                      sg == Access::None ? test::SgKernelDouble::kCdFd : -1);
        }
        // Destroying the pass-through must remove its entry from the process-wide openers.
        EXPECT_EQ(CdNodeOpeners::process().releaseOthers(cdNode, -1), -1);
    }
}

// A drive whose nodes are all closed to the user is named, not silently left out; one
// that its sg node lets in is no concern.
TEST(SgPassThroughDiscovery, ADriveNoNodeOfWhichOpensIsNamed) {
    using Access = test::SgKernelDouble::Access;
    for (const Access sg : {Access::None, Access::ReadWrite}) {
        auto kernel = std::make_shared<test::SgKernelDouble>(
            steadyClock(), std::make_shared<VirtualDrive>(steadyClock(), demoDisc()));
        kernel->setSgAccess(sg);
        kernel->setCdAccess(false);
        // With CD access refused too, the drive is reachable only when the sg node opens.
        SgPassThrough pt(kernel->folder(), kernel);
        if (sg == Access::None) {
            EXPECT_EQ(pt.hostAdapterCount(), 0);
            // An unreachable drive is reported with its CD node and the reason, rather than
            // dropped silently.
            EXPECT_EQ(pt.unreachableDrives(),
                      std::vector<std::string>{kernel->folder() +
                                               "/sr0: permission denied; is the user in the "
                                               "cdrom group?"});
        } else {
            EXPECT_EQ(pt.hostAdapterCount(), 1);
            EXPECT_TRUE(pt.unreachableDrives().empty());
        }
    }
}

// The drive at /dev/sr0 gets the first adapter, and so the first letter, as the CD audio
// device names it, whatever numbers the kernel gave the hosts; a device with no CD node
// comes last.
TEST(SgPassThroughDiscovery, AdaptersFollowTheCdNodesOfTheirDrives) {
    auto kernel = std::make_shared<test::SgKernelDouble>(
        steadyClock(), std::make_shared<VirtualDrive>(steadyClock(), demoDisc()));
    kernel->addDiscoveryDrive(1, 2, 1);          // host 1, sr2
    kernel->addDiscoveryDrive(2, 1, 3);          // host 3, sr1
    // Going by the comments above, the arguments give the sg number, the CD node number (-1 for
    // none) and the kernel host.
    kernel->addDiscoveryDrive(3, -1, 0);         // host 0, no CD node
    SgPassThrough pt(kernel->folder(), kernel);  // the demo drive: host 2, sr0
    // Adapters are ordered by CD node: sr0 (sg0), sr1 (sg2), sr2 (sg1), then sg3, which has no CD
    // node.
    ASSERT_EQ(pt.hostAdapterCount(), 4);
    const std::string sg = kernel->folder() + "/sg";
    EXPECT_EQ(pt.deviceNode(ScsiTarget{0, 0, 0}), sg + "0");
    EXPECT_EQ(pt.deviceNode(ScsiTarget{1, 0, 0}), sg + "2");
    EXPECT_EQ(pt.deviceNode(ScsiTarget{2, 0, 0}), sg + "1");
    EXPECT_EQ(pt.deviceNode(ScsiTarget{3, 0, 0}), sg + "3");
    // The CD node other programs probe and mount the drive through.
    const std::string sr = kernel->folder() + "/sr";
    EXPECT_EQ(pt.cdNode(ScsiTarget{0, 0, 0}), sr + "0");
    EXPECT_EQ(pt.cdNode(ScsiTarget{2, 0, 0}), sr + "2");
    // The last adapter has no CD node, so its name is empty.
    EXPECT_EQ(pt.cdNode(ScsiTarget{3, 0, 0}), "");
}

// The worker threads of the sg pass-through against a kernel that is slow to schedule
// them or that keeps a command for minutes.
struct SgWorkerRig {
    // The kernel time-out defaults to the pass-through's own constant; one test shortens it.
    explicit SgWorkerRig(const VirtualFaults& faults = {},
                         int kernelTimeoutMs = SgPassThrough::kKernelTimeoutMs)
        : kernel(std::make_shared<test::SgKernelDouble>(
              steadyClock(), std::make_shared<VirtualDrive>(steadyClock(), demoDisc(), faults))),
          pt(std::make_unique<SgPassThrough>(kernel->folder(), kernel, kernelTimeoutMs)) {}

    std::shared_ptr<test::SgKernelDouble> kernel;
    std::unique_ptr<SgPassThrough> pt;

    Command inquiry(int timeoutMs) {
        Command c({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36);
        c.request.target = ScsiTarget{0, 0, 0};
        c.request.timeoutMs = timeoutMs;
        return c;
    }
    // Polls every millisecond for up to five seconds and reports whether condition came true in
    // time.
    static bool eventually(const std::function<bool()>& condition) {
        const std::int64_t until = steadyClock().nowMs() + 5000;
        while (!condition()) {
            if (steadyClock().nowMs() > until) {
                return false;
            }
            steadyClock().sleepMs(1);
        }
        return true;
    }
};

TEST(SgPassThroughWorkers, ARequestGivenUpBeforeItStartedNeverReachesTheDrive) {
    for (const bool abandoned : {false, true}) {
        SCOPED_TRACE(abandoned ? "abandoned" : "timed out");
        SgWorkerRig rig;
        ASSERT_EQ(rig.pt->hostAdapterCount(), 1);
        // Keeps the workers from picking up the request, so it times out or is abandoned before it
        // starts.
        rig.kernel->holdWorkers(true);
        Command late = rig.inquiry(20);
        rig.pt->send(late.request);
        ASSERT_EQ(late.request.status, scsi_status::kPending);
        if (abandoned) {
            rig.pt->abandon(late.request);
        } else {
            ASSERT_TRUE(rig.pt->wait(late.request, 2000));
            EXPECT_EQ(late.request.status, scsi_status::kTimeout);
        }
        rig.kernel->holdWorkers(false);
        // Gives a released worker 50 ms in which it could wrongly send the given-up request.
        steadyClock().sleepMs(50);
        EXPECT_EQ(rig.kernel->commandsStarted(), 0);

        // The slot is free again and the next request runs normally.
        Command next = rig.inquiry(3000);
        ASSERT_EQ(next.run(*rig.pt), scsi_status::kDone);
        // The slot is free again: exactly one command, this one, reached the kernel.
        EXPECT_EQ(rig.kernel->commandsStarted(), 1);
    }
}

TEST(SgPassThroughWorkers, ExitDoesNotWaitForACommandStuckInTheKernel) {
    SgWorkerRig rig;
    rig.kernel->stickCommands(true);
    Command stuck = rig.inquiry(100);
    rig.pt->send(stuck.request);
    // Makes sure the command is inside the kernel before its program-side time-out is checked.
    ASSERT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel->commandsInKernel() == 1; }));
    ASSERT_TRUE(rig.pt->wait(stuck.request, 2000));
    EXPECT_EQ(stuck.request.status, scsi_status::kTimeout);

    // Should exit wait for the worker, the kernel lets it go after three seconds.
    std::thread recovery([kernel = rig.kernel] {
        steadyClock().sleepMs(3000);
        kernel->stickCommands(false);
    });
    const std::int64_t start = steadyClock().nowMs();
    // Destroying the pass-through must not block for the three seconds the kernel holds the
    // worker.
    rig.pt.reset();
    EXPECT_LT(steadyClock().nowMs() - start, 1000);
    recovery.join();
    // The detached worker finishes on its own and lets go of the kernel.
    EXPECT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel.use_count() == 1; }));
}

// A command stuck in the kernel at exit that then comes back with a bus reset is not
// sent again, and its node is closed only once it is back, never used after that.
TEST(SgPassThroughWorkers, ACommandBackAfterExitIsNotSentAgainAndItsNodeClosesAfterIt) {
    SgWorkerRig rig;
    rig.kernel->stickCommands(true);
    // The next command comes back once with host status DID_RESET, which would normally trigger a
    // resend.
    rig.kernel->failWithHostStatus(0x08, 1);  // DID_RESET
    Command stuck = rig.inquiry(100);
    rig.pt->send(stuck.request);
    ASSERT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel->commandsInKernel() == 1; }));
    ASSERT_TRUE(rig.pt->wait(stuck.request, 2000));
    const auto sgNodeClosed = [&] {
        const std::vector<int> closed = rig.kernel->closedFds();
        return std::count(closed.begin(), closed.end(), test::SgKernelDouble::kFd) == 1;
    };
    rig.pt.reset();
    // The command is still in the kernel, so its sg descriptor must not be closed yet.
    EXPECT_FALSE(sgNodeClosed());  // the stuck command's node stays open
    rig.kernel->stickCommands(false);
    ASSERT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel.use_count() == 1; }));
    // After exit, the DID_RESET return must not be sent again, so only one command started.
    EXPECT_EQ(rig.kernel->commandsStarted(), 1);
    // No operation used the descriptor after it closed, and it closed exactly once.
    EXPECT_EQ(rig.kernel->usesAfterClose(), 0);
    EXPECT_TRUE(sgNodeClosed());
}

TEST(SgPassThroughWorkers, ADriveGetsOneCommandAtATimeInTheOrderSent) {
    SgWorkerRig rig;
    rig.kernel->stickCommands(true);
    std::vector<Command> reads;
    for (int i = 0; i < SgPassThrough::kMaxInFlight; ++i) {
        // READ CD requests at LBAs 0, 26, 52 and so on, one sector each, so arrival order can be
        // checked by LBA.
        reads.push_back(test::readCd(i * 26, 1));
    }
    rig.pt->send(reads[0].request);
    ASSERT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel->commandsInKernel() == 1; }));
    for (std::size_t i = 1; i < reads.size(); ++i) {
        rig.pt->send(reads[i].request);
    }
    steadyClock().sleepMs(100);
    // While the first read is stuck, none of the queued reads may start.
    EXPECT_EQ(rig.kernel->commandsStarted(), 1);
    rig.kernel->stickCommands(false);
    for (Command& c : reads) {
        ASSERT_TRUE(rig.pt->wait(c.request, 3000));
        EXPECT_EQ(c.request.status, scsi_status::kDone);
    }
    EXPECT_EQ(rig.kernel->mostInKernel(), 1);
    const auto arrivals = rig.kernel->arrivals();
    ASSERT_EQ(arrivals.size(), reads.size());
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // Each arrival's LBA must be i * 26, the order in which the reads were sent.
        EXPECT_EQ(arrivals[i].second, i * 26) << "command " << i;
    }
}

TEST(SgPassThroughWorkers, ATimeOutRunsFromTheHandOverToTheKernel) {
    SgWorkerRig rig;
    rig.kernel->stickCommands(true);
    Command ahead = rig.inquiry(3000);
    Command behind = rig.inquiry(300);
    rig.pt->send(ahead.request);
    rig.pt->send(behind.request);
    // The behind request has already waited 600 ms in the queue, twice its 300 ms time-out.
    steadyClock().sleepMs(600);  // longer than the second one's time-out
    rig.kernel->stickCommands(false);
    ASSERT_TRUE(rig.pt->wait(behind.request, 3000));
    // It still completes, because its time-out only starts when it is handed to the kernel.
    EXPECT_EQ(behind.request.status, scsi_status::kDone);
    ASSERT_TRUE(rig.pt->wait(ahead.request, 3000));
    EXPECT_EQ(ahead.request.status, scsi_status::kDone);
}

TEST(SgPassThroughWorkers, ARequestWaitingBehindAStuckOneStillTimesOut) {
    // With the kernel's time-out shortened, a drive stuck past it is a drive in recovery.
    SgWorkerRig rig({}, 400);
    rig.kernel->stickCommands(true);
    Command stuck = rig.inquiry(100);
    Command waiting = rig.inquiry(100);
    rig.pt->send(stuck.request);
    rig.pt->send(waiting.request);
    const std::int64_t start = steadyClock().nowMs();
    ASSERT_TRUE(rig.pt->wait(waiting.request, 5000));
    EXPECT_EQ(waiting.request.status, scsi_status::kTimeout);
    // The queued request must time out within 2 seconds rather than waiting behind the stuck one
    // indefinitely.
    EXPECT_LT(steadyClock().nowMs() - start, 2000);
    ASSERT_TRUE(rig.pt->wait(stuck.request, 5000));
    EXPECT_EQ(stuck.request.status, scsi_status::kTimeout);
    rig.kernel->stickCommands(false);
    ASSERT_TRUE(SgWorkerRig::eventually([&] { return rig.kernel->commandsInKernel() == 0; }));
    // The request that timed out in the queue was never handed to the kernel.
    EXPECT_EQ(rig.kernel->commandsStarted(), 1);  // the waiting one never went out
}

TEST(SgPassThroughWorkers, TheKernelKeepsItsOwnGenerousTimeOut) {
    VirtualFaults slow;
    // The drive takes 400 ms, four times the 100 ms the program waits.
    slow.slowMs = 400;
    SgWorkerRig rig(slow);
    Command c = rig.inquiry(100);
    rig.pt->send(c.request);
    ASSERT_TRUE(rig.pt->wait(c.request, 3000));
    // The program gives up at 100 ms, but the command keeps running in the kernel.
    EXPECT_EQ(c.request.status, scsi_status::kTimeout);  // the program's wait
    ASSERT_TRUE(SgWorkerRig::eventually(
        [&] { return rig.kernel->commandsStarted() == 1 && rig.kernel->commandsInKernel() == 0; }));
    // The drive answered late, but the kernel did not reset it for that.
    EXPECT_EQ(rig.kernel->kernelRecoveries(), 0);
    // The kernel receives the full kKernelTimeoutMs, not the request's 100 ms.
    EXPECT_EQ(rig.kernel->lastKernelTimeout(), unsigned{SgPassThrough::kKernelTimeoutMs});
}

TEST(SgPassThroughWorkers, SignalsAndTransientHostStatusesSendTheCommandOnceMore) {
    struct Case {
        const char* name;
        int interrupts;
        int hostStatus;
        int hostFailures;
        bool done;
        int sent;  // commands that reached the drive
    };
    // Interrupted calls are retried without a second send. The transient host statuses listed
    // (0x08, 0x0B to 0x0E) get one resend. A second DID_RESET fails after two sends, and DID_ERROR
    // (0x07) fails after one.
    const Case cases[] = {
        {"EINTR", 1, 0, 0, true, 1},
        {"EINTR again and again", 5, 0, 0, true, 1},
        {"DID_RESET", 0, 0x08, 1, true, 2},
        {"DID_SOFT_ERROR", 0, 0x0B, 1, true, 2},
        {"DID_IMM_RETRY", 0, 0x0C, 1, true, 2},
        {"DID_REQUEUE", 0, 0x0D, 1, true, 2},
        {"DID_TRANSPORT_DISRUPTED", 0, 0x0E, 1, true, 2},
        {"DID_RESET twice", 0, 0x08, 2, false, 2},
        {"DID_ERROR", 0, 0x07, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SgWorkerRig rig;
        rig.kernel->interrupt(c.interrupts);
        rig.kernel->failWithHostStatus(c.hostStatus, c.hostFailures);
        Command inquiry = rig.inquiry(3000);
        const std::uint8_t status = inquiry.run(*rig.pt);
        EXPECT_EQ(status == scsi_status::kDone, c.done) << int{status};
        EXPECT_EQ(rig.kernel->commandsStarted(), c.sent);
        // No worker thread may be left accepting signals once the command is done.
        EXPECT_EQ(rig.kernel->workersTakingSignals(), 0);
        if (c.done) {
            EXPECT_EQ(inquiry.data[0] & 0x1F, 5);
        }
    }
}

TEST(SgPassThroughWorkers, AShortReadShowsWithoutAResidualCount) {
    VirtualFaults faults;
    faults.shortSectors = {5};
    SgWorkerRig rig(faults);
    rig.kernel->hideResidualCount(true);
    Command read = test::readCd(0, 10);
    // Fills the buffer with 0xA5 as a marker, so bytes the drive never wrote stay recognisable.
    std::fill(read.data.begin(), read.data.end(), std::uint8_t{0xA5});
    ASSERT_EQ(read.run(*rig.pt), scsi_status::kDone);
    // The drive moved five sectors; the rest still holds the caller's marker.
    const auto marked = [&](std::size_t from, std::size_t to) {
        return std::all_of(read.data.begin() + static_cast<std::ptrdiff_t>(from),
                           read.data.begin() + static_cast<std::ptrdiff_t>(to),
                           [](std::uint8_t b) { return b == 0xA5; });
    };
    // Ten 2352-byte sectors are asked for. The first 5 * 2352 = 11760 bytes must have been
    // written, and the rest must keep the marker.
    EXPECT_FALSE(marked(0, 5 * 2352));
    EXPECT_TRUE(marked(5 * 2352, read.data.size()));
}

}  // namespace
}  // namespace ps
