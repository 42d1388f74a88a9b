#pragma once

#include "platform/thread_priority.h"

namespace ps {

// The calling thread's nice value: "above normal" is five steps below the value it had.
// Lowering it needs CAP_SYS_NICE (or a RLIMIT_NICE that allows it); without, the raise is
// refused and nothing changes.
class LinuxThreadPriority final : public ThreadPriority {
  public:
    static constexpr int kRaiseSteps = 5;
    bool raiseAboveNormal() override;
    void restoreNormal() override;

  private:
    bool raised_ = false;
    int previousNice_ = 0;
};

// The nice value of the calling thread.
int CurrentThreadNice();

}  // namespace ps
