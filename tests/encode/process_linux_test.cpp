/*
 * Runs real shell commands through the Linux process launcher and checks what they leave behind.
 * Each test spawns through a fresh launcher and waits with a timeout. It then reads the process
 * status, or files the command wrote into a temporary directory. The cases cover argument passing,
 * the working directory, killing a command together with the child it started, descriptors the
 * caller opened, niceness and commands that cannot start.
 */
#include "platform/linux/process_linux.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "audio/audio_fixtures.h"

namespace ps {
namespace {

using namespace std::chrono_literals;

// Returns the process, or null with the launcher's error text attached to a non-fatal failure. The
// test goes on either way, so every caller asserts on the result before using it.
std::unique_ptr<Process> Spawn(ProcessSpec command) {
    LinuxProcessLauncher launcher;
    std::string error;
    auto process = launcher.spawn(command, error);
    EXPECT_NE(process, nullptr) << error;
    return process;
}

// The command line is passed as "sh" as $0 and "a b" as $1, so exit 7 is reached only if the space
// inside the argument survives.
TEST(LinuxProcess, ExitCodeAndWorkingDirectory) {
    test::TempDir dir;
    // A bare name is looked up in PATH; the script sees its arguments unchanged.
    auto process = Spawn({{"sh", "-c", "pwd > out.txt; [ \"$1\" = 'a b' ] && exit 7", "sh", "a b"},
                          dir.path().string()});
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->wait(10s));
    EXPECT_EQ(process->status().state, ProcessStatus::State::Exited);
    EXPECT_EQ(process->status().code, 7);
    const test::Bytes out = test::ReadAll(dir.file("out.txt"));
    // canonical resolves any symlink in the temporary path, so the comparison also holds when pwd
    // reports the physical directory.
    EXPECT_EQ(std::string(out.begin(), out.end()),
              std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(LinuxProcess, WaitTimesOutAndKillEndsTheWholeGroup) {
    test::TempDir dir;
    // The shell's child would outlive a kill of the shell alone and write the marker.
    auto process =
        Spawn({{"/bin/sh", "-c", "(sleep 1; touch " + dir.file("late") + ") & wait"}, ""});
    ASSERT_NE(process, nullptr);
    const auto before = std::chrono::steady_clock::now();
    // Fifty milliseconds is far shorter than the one-second sleep, so wait must give up with false
    // and leave the process running.
    EXPECT_FALSE(process->wait(50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);  // it returned; no hang
    EXPECT_EQ(process->status().state, ProcessStatus::State::Running);
    process->kill();
    ASSERT_TRUE(process->wait(5s));
    EXPECT_EQ(process->status().state, ProcessStatus::State::Signalled);
    // Sleeping past the child's one-second delay would give a surviving child time to create the
    // marker, so its absence shows the kill reached the child too.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(std::filesystem::exists(dir.file("late")));
}

TEST(LinuxProcess, TheProgramsOpenFilesAreNotInherited) {
    test::TempDir dir;
    // Opened as the program's files are, without any close-on-exec flag.
    std::FILE* open = std::fopen(dir.file("being-written.wav").c_str(), "wb");
    ASSERT_NE(open, nullptr);
    // The descriptor number is written into the script, which tests whether the shell's own
    // /proc/$$/fd has an entry of that number.
    const std::string fd = std::to_string(fileno(open));
    auto process = Spawn({{"/bin/sh", "-c",
                           "if [ -e /proc/$$/fd/" + fd +
                               " ]; then echo inherited; else echo closed; fi"
                               " > " +
                               dir.file("out.txt")},
                          ""});
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->wait(10s));
    // Closed only after the child has ended, so the descriptor stays open for the child's whole
    // life.
    std::fclose(open);
    const test::Bytes out = test::ReadAll(dir.file("out.txt"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "closed\n");
}

TEST(LinuxProcess, NicenessLowersTheProgramAndWhatItStartsButNotTheCaller) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    for (const int niceness : {0, 10, 19}) {
        SCOPED_TRACE(niceness);
        test::TempDir dir;
        // The nice value is field 19 of stat; the inner shell is started after the wait.
        ProcessSpec command{{"/bin/sh", "-c",
                             "sleep 0.3; cut -d' ' -f19 /proc/$$/stat > outer;"
                             " sh -c \"cut -d' ' -f19 /proc/\\$\\$/stat\" > inner"},
                            dir.path().string()};
        command.niceness = niceness;
        auto process = Spawn(command);
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(process->wait(10s));
        // Expected is the larger of the caller's value and the request. With own 0 and niceness
        // 10, both shells must print "10"; a request below the caller's value leaves the caller's.
        const std::string expected = std::to_string(std::max(own, niceness)) + "\n";
        for (const char* name : {"outer", "inner"}) {
            const test::Bytes out = test::ReadAll(dir.file(name));
            EXPECT_EQ(std::string(out.begin(), out.end()), expected) << name;
        }
    }
    // Each spawn with a niceness above the caller's must leave the test process's own priority
    // where it was.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
}

TEST(LinuxProcess, FailuresToStart) {
    LinuxProcessLauncher launcher;
    std::string error;
    EXPECT_EQ(launcher.spawn({{"/nonexistent/encoder"}, ""}, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(launcher.spawn({{"/bin/sh", "-c", "true"}, "/nonexistent/directory"}, error),
              nullptr);
    EXPECT_FALSE(error.empty());
    // An argument list with no program fails as well; only the null result is checked here.
    EXPECT_EQ(launcher.spawn({{}, ""}, error), nullptr);
}

}  // namespace
}  // namespace ps
