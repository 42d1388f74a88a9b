/*
 * Wraps another pass-through so that each SCSI command gets one trace line carrying its final
 * status, while every call still reaches the inner pass-through. send queues an entry with the
 * command's text before forwarding. poll, wait and abandon forward first and then close the
 * matching entry once its status is settled. Lines leave only from the front of that queue, under
 * the mutex, so they appear in the order the commands were sent.
 */
#include "platform/tracing_pass_through.h"

#include <algorithm>
#include <cstdlib>

namespace ps {

// Builds "host:target:lun", then each command byte as two hex digits (0xBE gives " BE"), never
// more bytes than the array holds even if cdbLength says more, then the direction word and the
// data length.
std::string scsiTracePrefix(const ScsiRequest& request) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string line = std::to_string(request.target.hostAdapter) + ":" +
                       std::to_string(request.target.targetId) + ":" +
                       std::to_string(request.target.lun);
    const std::size_t n = std::min<std::size_t>(request.cdbLength, request.cdb.size());
    for (std::size_t i = 0; i < n; ++i) {
        line += ' ';
        line += kHex[request.cdb[i] >> 4];
        line += kHex[request.cdb[i] & 0x0F];
    }
    switch (request.direction) {
        case DataDirection::In:
            line += " in ";
            break;
        case DataDirection::Out:
            line += " out ";
            break;
        case DataDirection::None:
            line += " none ";
            break;
    }
    line += std::to_string(request.length);
    return line;
}

TracingPassThrough::TracingPassThrough(std::unique_ptr<PassThrough> inner,
                                       const std::string& tracePath)
    : TracingPassThrough(*inner, tracePath) {
    // The delegating constructor has already bound inner_ to the object; moving the pointer here
    // keeps that same object alive without moving it.
    owned_ = std::move(inner);
}

TracingPassThrough::TracingPassThrough(PassThrough& inner, const std::string& tracePath)
    : inner_(inner) {
    if (!tracePath.empty()) {
        file_ = std::fopen(tracePath.c_str(), "a");
    }
}

TracingPassThrough::~TracingPassThrough() {
    if (file_ != nullptr) {
        // Commands never collected keep their place, with the status they had.
        for (Open& o : open_) {
            o.final = true;
        }
        writeFinished();
        std::fclose(file_);
    }
}

void TracingPassThrough::writeFinished() {
    // Stops at the first entry still open, so a later command that finished early stays queued
    // until every earlier one is written.
    while (!open_.empty() && open_.front().final) {
        std::fprintf(file_, "%s status %X\n", open_.front().prefix.c_str(), open_.front().status);
        open_.pop_front();
    }
    std::fflush(file_);
}

void TracingPassThrough::finishIfFinal(const ScsiRequest& request, bool force) {
    // Abandon forces the line out even while the status is still pending.
    if (file_ == nullptr || (!force && request.status == scsi_status::kPending)) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The latest open line for this block: a block sent again while running is refused at once.
    auto it = std::find_if(open_.rbegin(), open_.rend(),
                           [&](const Open& o) { return o.request == &request && !o.final; });
    if (it == open_.rend()) {
        return;
    }
    it->final = true;
    it->status = request.status;
    writeFinished();
}

void TracingPassThrough::send(ScsiRequest& request) {
    if (file_ != nullptr) {
        std::lock_guard lock(mutex_);
        // The entry goes in before the inner send, so a command that completes inside send already
        // has a line to finish; the prefix is taken before the call.
        open_.push_back(Open{&request, scsiTracePrefix(request)});
    }
    inner_.send(request);
    finishIfFinal(request, false);
}

std::uint8_t TracingPassThrough::poll(ScsiRequest& request) {
    const std::uint8_t status = inner_.poll(request);
    finishIfFinal(request, false);
    return status;
}

bool TracingPassThrough::wait(ScsiRequest& request, int timeoutMs) {
    const bool done = inner_.wait(request, timeoutMs);
    finishIfFinal(request, false);
    return done;
}

void TracingPassThrough::abandon(ScsiRequest& request) {
    inner_.abandon(request);
    finishIfFinal(request, true);
}

std::unique_ptr<PassThrough> traceFromEnvironment(std::unique_ptr<PassThrough> inner) {
    const char* path = std::getenv("PLATTERSCOOP_SCSI_TRACE");
    // An unset or empty variable means no tracing, and the inner pass-through comes back
    // untouched. A file that cannot be opened still yields a wrapper that only forwards.
    if (path == nullptr || *path == '\0') {
        return inner;
    }
    return std::make_unique<TracingPassThrough>(std::move(inner), path);
}

std::unique_ptr<PassThrough> traceFromEnvironment(PassThrough& inner) {
    const char* path = std::getenv("PLATTERSCOOP_SCSI_TRACE");
    if (path == nullptr || *path == '\0') {
        // Here nullptr means no trace was asked for.
        return nullptr;
    }
    return std::make_unique<TracingPassThrough>(inner, path);
}

}  // namespace ps
