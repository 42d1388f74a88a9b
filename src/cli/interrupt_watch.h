#pragma once

#include <csignal>

namespace ps::cli {

// Turns Ctrl+C (SIGINT) into a flag the running command reads, so that it ends in order:
// a playback as at its natural end, a CDDB exchange as an aborted one.
class InterruptWatch {
  public:
    InterruptWatch() {
        interrupted() = 0;
        previous_ = std::signal(SIGINT, [](int) { interrupted() = 1; });
    }
    ~InterruptWatch() { std::signal(SIGINT, previous_); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    bool fired() const { return interrupted() != 0; }

  private:
    static volatile std::sig_atomic_t& interrupted() {
        static volatile std::sig_atomic_t flag = 0;
        return flag;
    }
    void (*previous_)(int) = nullptr;
};

}  // namespace ps::cli
