#pragma once

#include <array>
#include <csignal>
#include <cstddef>

namespace ps::cli {

// Turns Ctrl+C (SIGINT) into a flag the running command reads, so that it ends in order:
// a playback as at its natural end, a CDDB exchange as an aborted one. With
// `alsoTermination` a termination signal and a hang-up count too, for a command whose files
// must end in order however it is stopped.
class InterruptWatch {
  public:
    explicit InterruptWatch(bool alsoTermination = false)
        : watched_(alsoTermination ? kSignals.size() : 1) {
        interrupted() = 0;
        for (std::size_t i = 0; i < watched_; ++i) {
            previous_[i] = std::signal(kSignals[i], [](int) { interrupted() = 1; });
        }
    }
    ~InterruptWatch() {
        for (std::size_t i = 0; i < watched_; ++i) {
            std::signal(kSignals[i], previous_[i]);
        }
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    bool fired() const { return interrupted() != 0; }

  private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    static volatile std::sig_atomic_t& interrupted() {
        static volatile std::sig_atomic_t flag = 0;
        return flag;
    }
    std::size_t watched_;
    std::array<void (*)(int), 3> previous_{};
};

}  // namespace ps::cli
