#pragma once

#include "platform/thread_priority.h"

namespace ps::test {

// Grants or refuses a raise and counts what it was asked; keeps each thread's lowered
// priority in the thread itself, as the system does.
class RecordingThreadPriority final : public ThreadPriority {
  public:
    bool raiseAboveNormal() override {
        ++raises;
        raised = grant;
        return grant;
    }
    void restoreNormal() override {
        ++restores;
        raised = false;
    }
    bool lowerCurrentThread(ConvertingPriority priority) override {
        if (priority < level()) {
            level() = priority;
        }
        return true;
    }
    ConvertingPriority currentThread() const override { return level(); }

    bool grant = true;
    bool raised = false;
    int raises = 0;
    int restores = 0;

  private:
    static ConvertingPriority& level() {
        thread_local ConvertingPriority current = ConvertingPriority::Normal;
        return current;
    }
};

}  // namespace ps::test
