#include "platform/linux/thread_priority_linux.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ps {

namespace {

constexpr int kLowNice = 10;

}  // namespace

bool LinuxThreadPriority::lowerCurrentThread(ConvertingPriority priority) {
    switch (priority) {
        case ConvertingPriority::Lowest: {
            const sched_param parameter{};
            return pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameter) == 0;
        }
        case ConvertingPriority::Low: {
            // On Linux the nice value of a thread id belongs to that thread alone.
            const auto thread = static_cast<id_t>(gettid());
            errno = 0;
            const int current = getpriority(PRIO_PROCESS, thread);
            if (errno != 0) {
                return false;
            }
            return current >= kLowNice || setpriority(PRIO_PROCESS, thread, kLowNice) == 0;
        }
        case ConvertingPriority::Normal:
            return true;
    }
    return false;
}

ConvertingPriority LinuxThreadPriority::currentThread() const {
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameter) == 0 && policy == SCHED_IDLE) {
        return ConvertingPriority::Lowest;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 && nice > 0 ? ConvertingPriority::Low : ConvertingPriority::Normal;
}

}  // namespace ps
