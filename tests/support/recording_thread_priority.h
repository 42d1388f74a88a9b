#pragma once

#include "platform/thread_priority.h"

namespace ps::test {

// Keeps each thread's priority in the thread itself, as the system does.
class RecordingThreadPriority final : public ThreadPriority {
  public:
    bool lowerCurrentThread(ConvertingPriority priority) override {
        if (priority < level()) {
            level() = priority;
        }
        return true;
    }
    ConvertingPriority currentThread() const override { return level(); }

  private:
    static ConvertingPriority& level() {
        thread_local ConvertingPriority current = ConvertingPriority::Normal;
        return current;
    }
};

}  // namespace ps::test
