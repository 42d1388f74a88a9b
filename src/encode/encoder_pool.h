#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/thread_priority.h"

namespace ps {

struct Settings;

// How many tracks are encoded at once: EncoderThreads, with 0 for one per processor core.
int EncoderThreadCount(const Settings& settings);

// The priority the pool's runs take: EncoderPriority, but never Normal, so that the thread
// that reads the drive always comes first (a starved reader re-reads).
ConvertingPriority PoolPriority(const Settings& settings);

// Encodings that run beside the caller, each on a thread of its own lowered to the given
// priority. The caller decides how many run at once; it starts a run, asks whether it
// ended and then takes its result on its own thread, in the order it wants.
class EncoderPool {
  public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    // Without a priority interface the runs keep the caller's priority.
    EncoderPool(ThreadPriority* priority, ConvertingPriority level);
    ~EncoderPool();  // stops every run and waits for it
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;

    // Starts `work` at once; the number names the run.
    std::uint64_t start(Work work);
    // The run's work has returned (true for a number that is not running).
    bool ended(std::uint64_t run) const;
    // Waits for the run's work to return and forgets the run.
    void join(std::uint64_t run);
    // Sets the stop flag of one run, or of every run.
    void stop(std::uint64_t run);
    void stopAll();
    // Runs started and not joined yet.
    std::size_t size() const;

  private:
    struct Run {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };
    ThreadPriority* priority_;
    ConvertingPriority level_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;
    std::uint64_t next_ = 1;
};

}  // namespace ps
