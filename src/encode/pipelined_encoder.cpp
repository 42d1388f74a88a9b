/*
 * Runs the sink on one worker thread per stream, fed through a bounded queue of copied batches
 * under one mutex. push waits on space_ while depth_ batches are queued, and the worker waits on
 * work_ and takes batches in order. Buffers the worker is done with go to spare_ for reuse. A
 * stream lasts from start to finish or cancel, both of which join the worker.
 */
#include "encode/pipelined_encoder.h"

#include <algorithm>
#include <utility>

namespace ps {

// A depth of 0 becomes 1, else push could never queue anything.
PipelinedEncoder::PipelinedEncoder(std::size_t depth) : depth_(std::max<std::size_t>(depth, 1)) {}

PipelinedEncoder::~PipelinedEncoder() {
    cancel();
}

void PipelinedEncoder::start(Sink sink) {
    cancel();
    sink_ = std::move(sink);
    stopping_ = false;
    failed_ = false;
    worker_ = std::thread([this] { run(); });
}

bool PipelinedEncoder::push(const std::uint8_t* data, std::size_t length) {
    if (!running()) {
        return false;
    }
    std::unique_lock lock(mutex_);
    // Woken when the worker frees a slot or fails; after a failure nothing more is queued.
    space_.wait(lock, [&] { return failed_ || queue_.size() < depth_; });
    if (failed_) {
        return false;
    }
    std::vector<std::uint8_t> buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
    // assign keeps a reused buffer's capacity, so batches no larger than earlier ones allocate
    // nothing.
    buffer.assign(data, data + length);
    queue_.push_back(std::move(buffer));
    work_.notify_one();
    return true;
}

bool PipelinedEncoder::finish() {
    if (!running()) {
        return false;
    }
    stop(false);
    return !failed_;
}

void PipelinedEncoder::cancel() {
    if (running()) {
        stop(true);
    }
}

void PipelinedEncoder::stop(bool dropQueued) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (dropQueued) {
            while (!queue_.empty()) {
                spare_.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
    }
    work_.notify_one();
    worker_.join();
    // Cleared only after the join, because the worker may call it until it returns.
    sink_ = nullptr;
}

void PipelinedEncoder::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // The queue is empty here only when stopping_ is set: finish lets the queue drain first,
        // and cancel has already emptied it.
        if (queue_.empty()) {
            return;
        }
        std::vector<std::uint8_t> buffer = std::move(queue_.front());
        queue_.pop_front();
        // The sink runs unlocked so that push can queue the next batches meanwhile.
        lock.unlock();
        const bool encoded = sink_(buffer.data(), buffer.size());
        lock.lock();
        spare_.push_back(std::move(buffer));
        if (!encoded) {
            // Nothing more reaches the sink; the caller learns it at its next batch.
            failed_ = true;
            while (!queue_.empty()) {
                spare_.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        space_.notify_one();
    }
}

}  // namespace ps
