/*
 * Runs the same contract against the socket-based LocalInstanceChannel and the in-memory
 * MemoryInstanceChannel as a typed suite. Each realisation struct makes channels that share one
 * meeting point: a per-process directory for local sockets, or a shared InstanceHub in memory.
 * pump() drives delivery where events are needed. The tests check that the first claim becomes
 * Primary and a later one Secondary, and that messages reach the primary. They also check that a
 * copy takes over once the primary is destroyed, and that peer copies in listenAsCopy mode reach
 * each other. A final test checks where the local socket is placed.
 */
#include "platform/instance_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/local_instance_channel.h"
#include "support/memory_instance_channel.h"

namespace ps {
namespace {

QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so they are statics that outlive the
    // application object.
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    // Created once, on first use; local channels need an application object for their socket
    // events.
    static QCoreApplication app(argc, argv);
    return app;
}

// Makes the channels of one "program directory": the socket realisation and the
// in-memory double share the same contract.
struct LocalChannels {
    // Named after the process id, so runs of the suite in parallel processes do not meet each
    // other's channels.
    std::string directory = std::filesystem::temp_directory_path() /
                            ("ps-instance-" + std::to_string(QCoreApplication::applicationPid()));
    std::unique_ptr<InstanceChannel> make() {
        application();
        return std::make_unique<LocalInstanceChannel>(directory);
    }
    // Processes queued Qt events for at most 20 ms per call, so pumpUntil re-checks its predicate
    // often.
    void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
};

struct MemoryChannels {
    std::shared_ptr<test::InstanceHub> hub = std::make_shared<test::InstanceHub>();
    std::unique_ptr<InstanceChannel> make() {
        return std::make_unique<test::MemoryInstanceChannel>(hub);
    }
    // The memory double has no event loop, so pumpUntil only re-checks the predicate until it
    // holds or the second runs out.
    void pump() {}
};

template <typename T>
class InstanceChannelContract : public ::testing::Test {
  protected:
    T channels;

    // Pumps the running copy's events until `done` holds or a second has passed.
    template <typename Predicate>
    bool pumpUntil(Predicate done) {
        QElapsedTimer timer;
        timer.start();
        // Gives up after 1000 ms of wall time, and the final call reports whether the predicate
        // was met.
        while (!done() && timer.elapsed() < 1000) {
            channels.pump();
        }
        return done();
    }
};

using Realisations = ::testing::Types<MemoryChannels, LocalChannels>;
TYPED_TEST_SUITE(InstanceChannelContract, Realisations);

TYPED_TEST(InstanceChannelContract, FirstCopyRunsAndLaterCopiesReachIt) {
    auto first = this->channels.make();
    std::vector<std::string> received;
    first->setMessageHandler([&](const std::string& message) { received.push_back(message); });
    ASSERT_EQ(first->claim(), InstanceChannel::Role::Primary);
    // Claiming again from the same copy must keep the Primary role, not demote it.
    EXPECT_EQ(first->claim(), InstanceChannel::Role::Primary);

    auto second = this->channels.make();
    EXPECT_EQ(second->claim(), InstanceChannel::Role::Secondary);
    EXPECT_TRUE(second->sendToPrimary(instance_message::kComeToFront));
    EXPECT_TRUE(second->sendToPrimary(instance_message::kStartGrab));
    EXPECT_TRUE(this->pumpUntil([&] { return received.size() == 2; }));
    // The two constants must arrive as "raise" and "grab", in the order sent.
    EXPECT_EQ(received, (std::vector<std::string>{"raise", "grab"}));
}

TYPED_TEST(InstanceChannelContract, NextCopyTakesOverAfterTheFirstEnds) {
    {
        auto first = this->channels.make();
        ASSERT_EQ(first->claim(), InstanceChannel::Role::Primary);
    }
    auto next = this->channels.make();
    // Nobody is primary any more, so the send fails before the new copy claims.
    EXPECT_FALSE(next->sendToPrimary(instance_message::kComeToFront));
    EXPECT_EQ(next->claim(), InstanceChannel::Role::Primary);
}

TYPED_TEST(InstanceChannelContract, CopiesReachEachOtherWhenSeveralMayRun) {
    auto first = this->channels.make();
    auto second = this->channels.make();
    std::vector<std::string> toFirst;
    std::vector<std::string> toSecond;
    first->setMessageHandler([&](const std::string& message) { toFirst.push_back(message); });
    second->setMessageHandler([&](const std::string& message) { toSecond.push_back(message); });
    // Alone, a copy has nobody to tell.
    ASSERT_TRUE(first->listenAsCopy());
    // With only one copy listening, sendToAnotherCopy has no recipient and must return false.
    EXPECT_FALSE(first->sendToAnotherCopy(instance_message::kStartGrab));
    ASSERT_TRUE(second->listenAsCopy());
    EXPECT_TRUE(second->sendToAnotherCopy(instance_message::kStartGrab));
    EXPECT_TRUE(this->pumpUntil([&] { return toFirst.size() == 1; }));
    EXPECT_EQ(toFirst, std::vector<std::string>{"grab"});
    // The sender must not receive its own message.
    EXPECT_TRUE(toSecond.empty());
}

// Another local user must not be able to pose as the running copy: the socket lives in
// the user's runtime directory, or in a directory of the user's own, never openly in /tmp.
TEST(LocalInstanceChannel, TheSocketLivesInADirectoryOnlyTheUserCanEnter) {
    application();
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() /
                             ("ps-runtime-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(scratch / "private");
    fs::create_directories(scratch / "open");
    fs::permissions(scratch / "private", fs::perms::owner_all);
    fs::permissions(scratch / "open", fs::perms::all);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because getenv's pointer may not survive the setenv calls below.
    const std::string savedValue = saved != nullptr ? saved : "";

    setenv("XDG_RUNTIME_DIR", (scratch / "private").c_str(), 1);
    LocalInstanceChannel inRuntime(scratch.string());
    // With a private runtime directory, the server name must lie directly in it.
    EXPECT_EQ(fs::path(inRuntime.serverName().toStdString()).parent_path(), scratch / "private");
    EXPECT_EQ(inRuntime.claim(), InstanceChannel::Role::Primary);

    // A runtime directory others may write to is passed over for the user's own one.
    setenv("XDG_RUNTIME_DIR", (scratch / "open").c_str(), 1);
    LocalInstanceChannel fallback(scratch.string());
    const fs::path directory = fs::path(fallback.serverName().toStdString()).parent_path();
    EXPECT_NE(directory, scratch / "open");
    EXPECT_NE(directory, fs::temp_directory_path());
    // The fallback directory must carry owner-only rights (rwx for the owner, nothing for group or
    // others) once masked with perms::all.
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);

    // Restores XDG_RUNTIME_DIR exactly, unsetting it if it was absent, so later tests see the
    // original environment.
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace ps
