#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/linux/thread_priority_linux.h"
#include "support/recording_thread_priority.h"

namespace ps {
namespace {

// Lowering touches only the calling thread: a new thread starts as its starter runs, takes
// the priority asked for (never a higher one), and the starter keeps its own.
template <typename T>
class ThreadPriorityContract : public ::testing::Test {};
using Priorities = ::testing::Types<LinuxThreadPriority, test::RecordingThreadPriority>;
TYPED_TEST_SUITE(ThreadPriorityContract, Priorities);

TYPED_TEST(ThreadPriorityContract, LowersOnlyTheCallingThread) {
    TypeParam priority;
    const ConvertingPriority before = priority.currentThread();
    for (const ConvertingPriority wanted :
         {ConvertingPriority::Low, ConvertingPriority::Lowest, ConvertingPriority::Normal}) {
        ConvertingPriority atStart = ConvertingPriority::Lowest;
        ConvertingPriority afterwards = ConvertingPriority::Normal;
        bool lowered = false;
        std::thread converter([&] {
            atStart = priority.currentThread();
            lowered = priority.lowerCurrentThread(wanted);
            afterwards = priority.currentThread();
        });
        converter.join();
        EXPECT_EQ(atStart, before);
        EXPECT_TRUE(lowered);
        EXPECT_EQ(afterwards, std::min(wanted, before));
    }
    EXPECT_EQ(priority.currentThread(), before);
}

}  // namespace
}  // namespace ps
