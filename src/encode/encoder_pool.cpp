/*
 * Runs encodings on threads of their own, which the caller polls and collects by number. Each
 * run's thread, stop flag and ended flag live in a record owned by a map under one mutex. The
 * thread lowers its own priority, passes the stop flag to the work and sets ended when the work
 * returns. A record leaves the map only when join takes it, and the destructor stops and joins the
 * rest.
 */
#include "encode/encoder_pool.h"

#include <algorithm>

#include "settings/settings.h"

namespace ps {

int EncoderThreadCount(const Settings& settings) {
    if (settings.EncoderThreads > 0) {
        return settings.EncoderThreads;
    }
    // hardware_concurrency may report 0 when it cannot tell, so at least one thread is used; a
    // negative EncoderThreads also lands here.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

ConvertingPriority PoolPriority(const Settings& settings) {
    return static_cast<ConvertingPriority>(
        std::clamp(settings.EncoderPriority, 0, static_cast<int>(ConvertingPriority::Low)));
}

EncoderPool::EncoderPool(ThreadPriority* priority, ConvertingPriority level)
    : priority_(priority), level_(level) {}

EncoderPool::~EncoderPool() {
    stopAll();
    std::map<std::uint64_t, std::unique_ptr<Run>> runs;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        runs.swap(runs_);
    }
    for (auto& [id, run] : runs) {
        run->thread.join();
    }
}

std::uint64_t EncoderPool::start(Work work) {
    auto run = std::make_unique<Run>();
    Run* raw = run.get();
    std::uint64_t id = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        id = next_++;
        // The record enters the map before its thread starts, so ended and join know the number as
        // soon as start returns; the thread's raw pointer stays valid until its thread is joined.
        runs_[id] = std::move(run);
    }
    raw->thread = std::thread([this, raw, work = std::move(work)] {
        if (priority_ != nullptr) {
            priority_->lowerCurrentThread(level_);
        }
        work(raw->stop);
        raw->ended.store(true);
    });
    return id;
}

bool EncoderPool::ended(std::uint64_t run) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = runs_.find(run);
    return found == runs_.end() || found->second->ended.load();
}

void EncoderPool::join(std::uint64_t run) {
    std::unique_ptr<Run> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = runs_.find(run);
        if (found == runs_.end()) {
            return;
        }
        taken = std::move(found->second);
        runs_.erase(found);
    }
    // Joined outside the lock, so other runs can still be polled and stopped while this one
    // finishes.
    taken->thread.join();
}

void EncoderPool::stop(std::uint64_t run) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = runs_.find(run); found != runs_.end()) {
        found->second->stop.store(true);
    }
}

void EncoderPool::stopAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, run] : runs_) {
        run->stop.store(true);
    }
}

std::size_t EncoderPool::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runs_.size();
}

}  // namespace ps
