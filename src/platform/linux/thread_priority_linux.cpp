/*
 * Changes the scheduling of the calling thread through its kernel thread id. A raise lowers the
 * nice value by kRaiseSteps and remembers the old value for restoreNormal. Lowering chooses
 * SCHED_IDLE or nice 10, and currentThread reads these settings back. Raise and restore act on
 * whichever thread calls them, so they belong on the same thread.
 */
#include "platform/linux/thread_priority_linux.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ps {

namespace {

constexpr int kLowNice = 10;

// On Linux the nice value of a thread id belongs to that thread alone.
id_t threadId() {
    return static_cast<id_t>(gettid());
}

}  // namespace

int CurrentThreadNice() {
    // -1 is a valid nice value, so errno is cleared to let the caller tell it from a failure.
    errno = 0;
    return getpriority(PRIO_PROCESS, threadId());
}

bool LinuxThreadPriority::raiseAboveNormal() {
    // A second raise keeps the value from before the first, so restore returns to the original.
    if (raised_) {
        return true;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId());
    if (nice == -1 && errno != 0) {
        return false;
    }
    // For example, nice 0 becomes -5. Without privilege this is refused and raised_ stays false.
    if (setpriority(PRIO_PROCESS, threadId(), nice - kRaiseSteps) != 0) {
        return false;
    }
    previousNice_ = nice;
    raised_ = true;
    return true;
}

void LinuxThreadPriority::restoreNormal() {
    if (!raised_) {
        return;
    }
    // Raising the nice value again needs no privilege.
    setpriority(PRIO_PROCESS, threadId(), previousNice_);
    raised_ = false;
}

bool LinuxThreadPriority::lowerCurrentThread(ConvertingPriority priority) {
    switch (priority) {
        case ConvertingPriority::Lowest: {
            const sched_param parameter{};
            // SCHED_IDLE needs a priority of 0, which the zeroed parameter gives.
            return pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameter) == 0;
        }
        case ConvertingPriority::Low: {
            errno = 0;
            const int current = getpriority(PRIO_PROCESS, threadId());
            if (errno != 0) {
                return false;
            }
            // A thread already at 10 or above is left as is, so Low never raises its priority.
            return current >= kLowNice || setpriority(PRIO_PROCESS, threadId(), kLowNice) == 0;
        }
        case ConvertingPriority::Normal:
            return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

ConvertingPriority LinuxThreadPriority::currentThread() const {
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameter) == 0 && policy == SCHED_IDLE) {
        return ConvertingPriority::Lowest;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId());
    // Any positive nice reads as Low, 5 as well as 10; a failed read gives Normal.
    return errno == 0 && nice > 0 ? ConvertingPriority::Low : ConvertingPriority::Normal;
}

}  // namespace ps
