#include "platform/linux/thread_priority_linux.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ps {

namespace {

id_t threadId() {
    return static_cast<id_t>(gettid());
}

}  // namespace

int CurrentThreadNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, threadId());
}

bool LinuxThreadPriority::raiseAboveNormal() {
    if (raised_) {
        return true;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId());
    if (nice == -1 && errno != 0) {
        return false;
    }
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

}  // namespace ps
