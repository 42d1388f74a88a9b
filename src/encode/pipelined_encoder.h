#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ps {

// Encodes on a thread of its own while the caller goes on reading, so that a rip at full
// speed hides behind the encoder: each batch is copied into one of a few buffers and
// handed over, and the caller waits only while every buffer is taken. The buffers are
// reused, so a track costs no allocation after its first batches.
//
// The sink runs only on the worker, one batch at a time and in order; whatever it owns may
// be touched again by the caller once finish() or cancel() has returned.
class PipelinedEncoder {
  public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t length)>;
    // Batches of up to a read ring's 65,000 bytes: eight of them keep the worker fed
    // across the gaps between reads and stay under 1 MB.
    static constexpr std::size_t kDefaultDepth = 8;

    explicit PipelinedEncoder(std::size_t depth = kDefaultDepth);
    ~PipelinedEncoder();
    PipelinedEncoder(const PipelinedEncoder&) = delete;
    PipelinedEncoder& operator=(const PipelinedEncoder&) = delete;

    // Starts the worker for one stream (a stream still running is cancelled first).
    void start(Sink sink);
    // Queues a copy of the batch. False when no stream runs or the sink has failed: the
    // caller stops reading, and the batches still queued are dropped.
    bool push(const std::uint8_t* data, std::size_t length);
    // Waits until every queued batch is encoded; true when the sink took them all.
    bool finish();
    // Drops the batches not yet encoded and waits for the one under way.
    void cancel();
    bool running() const { return worker_.joinable(); }

  private:
    void run();
    void stop(bool dropQueued);

    const std::size_t depth_;
    Sink sink_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable space_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread worker_;
};

}  // namespace ps
