#pragma once

#include "platform/thread_priority.h"

namespace ps {

// Lowest: the SCHED_IDLE policy (the thread runs only when nothing else wants the CPU);
// Low: the thread's nice value 10. Both are allowed without privileges; going back is not
// (it needs CAP_SYS_NICE or a large enough RLIMIT_NICE), hence a thread of its own.
class LinuxThreadPriority final : public ThreadPriority {
  public:
    bool lowerCurrentThread(ConvertingPriority priority) override;
    ConvertingPriority currentThread() const override;
};

}  // namespace ps
