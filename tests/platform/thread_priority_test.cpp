/*
 * Checks LinuxThreadPriority against the calling thread's nice value as read by CurrentThreadNice.
 * As root, a raise lowers that value by kRaiseSteps, restoreNormal puts it back, and a second
 * restore does nothing. For a user without the right, the raise is refused and neither call moves
 * the value.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/linux/thread_priority_linux.h"
#include "support/permission_bound_user.h"

namespace ps {
namespace {

TEST(LinuxThreadPriority, RaisesAndRestoresWithTheRightToDoSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "raising a priority needs root here";
    }
    const int before = CurrentThreadNice();
    LinuxThreadPriority priority;
    ASSERT_TRUE(priority.raiseAboveNormal());
    // A raise moves nice down, so a thread starting at 0 ends at minus kRaiseSteps.
    EXPECT_EQ(CurrentThreadNice(), before - LinuxThreadPriority::kRaiseSteps);
    priority.restoreNormal();
    EXPECT_EQ(CurrentThreadNice(), before);
    priority.restoreNormal();  // a second restore changes nothing
    EXPECT_EQ(CurrentThreadNice(), before);
}

TEST(LinuxThreadPriority, WithoutTheRightARaiseIsRefusedAndChangesNothing) {
    // Each failed check adds a phrase to the returned report, and the one expectation below wants
    // no phrase added.
    const std::string failures = test::checkAsPermissionBoundUser([] {
        std::string report;
        const int before = CurrentThreadNice();
        LinuxThreadPriority priority;
        if (priority.raiseAboveNormal()) {
            report += "the raise was granted; ";
        }
        if (CurrentThreadNice() != before) {
            report += "the nice value moved; ";
        }
        priority.restoreNormal();
        if (CurrentThreadNice() != before) {
            report += "the restore moved the nice value; ";
        }
        return report;
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace ps
