#pragma once

#include "platform/thread_priority.h"

namespace ps {

// Above normal is five steps below the nice value the thread had; lowering the nice value
// needs CAP_SYS_NICE (or a RLIMIT_NICE that allows it), so without it the raise is refused
// and nothing changes. Lowest converting is the SCHED_IDLE policy (the thread runs only
// when nothing else wants the CPU), Low the nice value 10; both are allowed without
// privileges.
class LinuxThreadPriority final : public ThreadPriority {
  public:
    static constexpr int kRaiseSteps = 5;
    bool raiseAboveNormal() override;
    void restoreNormal() override;
    bool lowerCurrentThread(ConvertingPriority priority) override;
    ConvertingPriority currentThread() const override;

  private:
    bool raised_ = false;
    int previousNice_ = 0;
};

// The nice value of the calling thread.
int CurrentThreadNice();

}  // namespace ps
