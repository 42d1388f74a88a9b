/*
 * Builds a ProgramRoot for a given program path and front end, with environment variables naming a
 * home directory, a virtual drive and its faults, and checks the services it assembles. createAspi
 * yields a session backend whose drive set carries the virtual drive, a transport that runs
 * front-end hooks while waiting or reporting, and the disc titles it knows. Other tests cover the
 * recording devices offered for analog mode and the error text for a drive image that cannot be
 * opened.
 */
#include "root/program_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdaccess/aspi_session_backend.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_commands.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// The root reads the virtual drive and the program directory from the environment.
class ProgramRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed and test name keep each test's home directory apart.
        home_ = fs::temp_directory_path() /
                ("program_root_test_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home_);
        setenv("PLATTERSCOOP_HOME", home_.c_str(), 1);
        setenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo", 1);
        unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }
    void TearDown() override {
        // All three variables are removed so a fault set in one test cannot reach the next.
        unsetenv("PLATTERSCOOP_HOME");
        unsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        unsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        fs::remove_all(home_);
    }

    fs::path home_;
};

TEST_F(ProgramRootTest, CommandLineServicesReachTheVirtualDriveThroughTheDriveLetters) {
    ProgramRoot root("/opt/platterscoop/bin/platterscoop-cli", FrontEnd::CommandLine);
    // The program directory comes from the home variable, not from the program path.
    EXPECT_EQ(root.programDirectory(), home_.string());
    EXPECT_EQ(root.instanceChannel(), nullptr);

    ProgramServices services = root.services();
    ASSERT_NE(services.clock, nullptr);
    ASSERT_NE(services.autostart, nullptr);
    ASSERT_NE(services.driveTypes, nullptr);
    ASSERT_NE(services.cdAudioDevices, nullptr);
    ASSERT_NE(services.fileSystem, nullptr);
    ASSERT_NE(services.processLauncher, nullptr);
    // The command-line front end gets no screensaver or power service.
    EXPECT_EQ(services.screensaver, nullptr);
    EXPECT_EQ(services.power, nullptr);
    // The language directory is derived from the program path: the parent of its bin directory,
    // then a share subpath ending in languages.
    EXPECT_EQ(services.languageDataDirectory, "/opt/platterscoop/share/platterscoop/languages");
    ASSERT_TRUE(services.createAspi);

    auto backend = services.createAspi();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->openError(), "");
    // The drive set is only reachable on the concrete session backend, hence the cast.
    auto* session = dynamic_cast<AspiSessionBackend*>(backend.get());
    ASSERT_NE(session, nullptr);
    const auto added = session->driveSet().addedCdAudioDevices();
    // Only the virtual drive is added as a CD audio device.
    ASSERT_EQ(added.size(), 1u);

    // The virtual drive takes the letter after the machine's own drives.
    int virtualLetter = -1;
    // Scans letters 3 to 25 for the one whose device node is virtual; -1 stays if none is found
    // and fails the check below.
    for (int letter = 3; letter < 26; ++letter) {
        if (services.driveTypes->deviceNode(letter) == "virtual") {
            virtualLetter = letter;
            break;
        }
    }
    ASSERT_GE(virtualLetter, 3);
    EXPECT_EQ(services.cdAudioDevices->device(virtualLetter), added.front());

    const auto known = backend->knownDiscTitles();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known.front().artist, "The Virtual Players");
    EXPECT_NE(known.front().mediaIdentity, 0u);
}

// ALSA always offers its "default" device, so both front ends can choose the analog mode
// and list the recording devices.
TEST_F(ProgramRootTest, RecordingDevicesAreListedWithDefaultFirst) {
    ProgramRoot root("/opt/platterscoop/bin/platterscoop", FrontEnd::CommandLine);
    ProgramServices services = root.services();
    EXPECT_TRUE(services.soundCardPresent);
    ASSERT_FALSE(services.inputSoundCards.empty());
    EXPECT_EQ(services.inputSoundCards.front(), "default");
    // The services are moved into the shell, so only the shell's situation is consulted
    // afterwards.
    const std::unique_ptr<ProgramShell> shell = root.makeShell(std::move(services));
    shell->create({{"AccessMode", "ANALOG"}}, false);
    const AccessSituation situation = shell->accessSituation();
    EXPECT_TRUE(situation.recordingDevice);
    EXPECT_TRUE(AccessPagesFor(situation).analog);
    EXPECT_EQ(situation.inputCards.front(), "default");
}

TEST_F(ProgramRootTest, TheFrontEndsPumpRunsWhileTheDriveIsWaitedFor) {
    // The slow fault makes commands wait, and each such wait must call the pump hook.
    setenv("PLATTERSCOOP_VIRTUAL_FAULTS", "slow=20", 1);
    int pumped = 0;
    FrontEndHooks hooks;
    hooks.pump = [&pumped] { ++pumped; };
    ProgramRoot root("/opt/platterscoop/bin/platterscoop-cli", FrontEnd::CommandLine,
                     std::move(hooks));
    auto backend = root.services().createAspi();
    auto* session = dynamic_cast<AspiSessionBackend*>(backend.get());
    ASSERT_NE(session, nullptr);
    // A polled command on the slow virtual drive: its wait runs the window's events.
    std::array<std::uint8_t, 64> buffer{};
    // Execute returns 1 for a command that completed.
    EXPECT_EQ(session->driveSet().transport().execute(toshibaOldModeSenseCommand(), buffer.data()),
              1);
    EXPECT_GT(pumped, 0);
}

TEST_F(ProgramRootTest, TheDrivesDiagnosticsReachTheFrontEndEachOnce) {
    // The eperm fault makes the system refuse command 15h, the operation code of the mode select
    // below.
    setenv("PLATTERSCOOP_VIRTUAL_FAULTS", "eperm=15", 1);
    std::vector<std::string> told;
    FrontEndHooks hooks;
    hooks.diagnostic = [&told](const std::string& text) { told.push_back(text); };
    ProgramRoot root("/opt/platterscoop/bin/platterscoop-cli", FrontEnd::Window, std::move(hooks));
    auto backend = root.services().createAspi();
    auto* session = dynamic_cast<AspiSessionBackend*>(backend.get());
    ASSERT_NE(session, nullptr);
    AspiTransport& transport = session->driveSet().transport();
    // A mode select the kernel refuses has no stand-in: the user learns why.
    const ModeSelect select = restoreModeSelect(drive_family::kToshibaNew);
    std::vector<std::uint8_t> parameters = select.parameters;
    // Two refusals and two identical error reports still produce only one message each, so the
    // hook is not flooded.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(transport.execute(select.command, parameters.data()), 1);
        transport.reportAspiError(4);
    }
    EXPECT_EQ(told,
              (std::vector<std::string>{"command 15h refused by the system", "ASPI Error: 4"}));
}

TEST_F(ProgramRootTest, ABadVirtualDriveImageIsReportedByTheBackEnd) {
    // A drive image that does not exist still yields a backend; the failure is carried in
    // openError with the file name.
    setenv("PLATTERSCOOP_VIRTUAL_DRIVE", (home_ / "missing.cue").c_str(), 1);
    ProgramRoot root("/usr/bin/platterscoop-cli", FrontEnd::CommandLine);
    auto backend = root.services().createAspi();
    ASSERT_NE(backend, nullptr);
    EXPECT_NE(backend->openError().find("missing.cue"), std::string::npos);
}

}  // namespace
}  // namespace ps
