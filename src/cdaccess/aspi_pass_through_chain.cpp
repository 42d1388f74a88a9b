/*
 * Joins several pass-throughs into one by numbering their host adapters consecutively, each link's
 * adapters following those of the links before it. route turns a global adapter number into the
 * owning link and its local number. Queries forward to that link. A request is copied into an
 * inner request with the local target, and its status, sense and transferred count are copied
 * back. Pending inner requests are kept in inFlight_ under the outer request's address, so poll,
 * wait and abandon must be given the same outer object.
 */
#include "cdaccess/aspi_pass_through_chain.h"

#include <algorithm>

namespace ps {

// Null links are skipped, so callers can append an absent real or added pass-through.
void AspiPassThroughChain::append(PassThrough* link) {
    if (link != nullptr) {
        links_.push_back(link);
    }
}

// Negative counts add nothing, and the total is capped at 255 because adapter numbers are bytes.
int AspiPassThroughChain::hostAdapterCount() {
    int total = 0;
    for (PassThrough* link : links_) {
        total += std::max(link->hostAdapterCount(), 0);
    }
    return std::min(total, 255);
}

// Counts are asked again on every call. With links of 2 and 3 adapters, adapter 3 goes to the
// second link as local adapter 1, and adapter 5 belongs to no link.
bool AspiPassThroughChain::route(const ScsiTarget& target, Route& out) {
    int first = 0;
    for (PassThrough* link : links_) {
        const int count = std::max(link->hostAdapterCount(), 0);
        if (target.hostAdapter < first + count) {
            out.link = link;
            out.target = target;
            out.target.hostAdapter = static_cast<std::uint8_t>(target.hostAdapter - first);
            return true;
        }
        first += count;
    }
    return false;
}

PassThrough* AspiPassThroughChain::owner(const ScsiTarget& target) {
    Route r;
    return route(target, r) ? r.link : nullptr;
}

HostAdapterInfo AspiPassThroughChain::inquireHostAdapter(int hostAdapter) {
    Route r;
    // The range is checked before the cast to a byte, so 256 cannot wrap to adapter 0.
    if (hostAdapter < 0 || hostAdapter > 255 ||
        !route({static_cast<std::uint8_t>(hostAdapter), 0, 0}, r)) {
        return {};
    }
    return r.link->inquireHostAdapter(r.target.hostAdapter);
}

int AspiPassThroughChain::deviceType(const ScsiTarget& target) {
    Route r;
    return route(target, r) ? r.link->deviceType(r.target) : -1;
}

std::string AspiPassThroughChain::deviceNode(const ScsiTarget& target) {
    Route r;
    return route(target, r) ? r.link->deviceNode(r.target) : std::string{};
}

std::string AspiPassThroughChain::deviceNote(const ScsiTarget& target) {
    Route r;
    return route(target, r) ? r.link->deviceNote(r.target) : std::string{};
}

std::string AspiPassThroughChain::cdNode(const ScsiTarget& target) {
    Route r;
    return route(target, r) ? r.link->cdNode(r.target) : std::string{};
}

std::vector<std::string> AspiPassThroughChain::unreachableDrives() {
    std::vector<std::string> all;
    for (PassThrough* link : links_) {
        const std::vector<std::string> some = link->unreachableDrives();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

void AspiPassThroughChain::copyBack(ScsiRequest& outer, const ScsiRequest& inner) {
    outer.status = inner.status;
    outer.sense = inner.sense;
    outer.transferred = inner.transferred;
}

void AspiPassThroughChain::send(ScsiRequest& request) {
    // A request object sent again while its earlier run is pending gives that run up.
    abandon(request);
    Route r;
    if (!route(request.target, r)) {
        request.status = scsi_status::kInvalidHostAdapter;
        return;
    }
    // The inner copy lives on the heap and is kept in the map while pending, so the link's request
    // object stays alive until the run ends.
    auto inner = std::make_unique<ScsiRequest>(request);
    inner->target = r.target;
    r.link->send(*inner);
    copyBack(request, *inner);
    // A request that completed at once needs no entry.
    if (inner->status == scsi_status::kPending) {
        inFlight_[&request] = InFlight{r.link, std::move(inner)};
    }
}

std::uint8_t AspiPassThroughChain::poll(ScsiRequest& request) {
    auto it = inFlight_.find(&request);
    if (it == inFlight_.end()) {
        // For an unknown request, the status last written into it is returned as it stands.
        return request.status;
    }
    it->second.link->poll(*it->second.inner);
    copyBack(request, *it->second.inner);
    if (request.status != scsi_status::kPending) {
        inFlight_.erase(it);
    }
    return request.status;
}

bool AspiPassThroughChain::wait(ScsiRequest& request, int timeoutMs) {
    auto it = inFlight_.find(&request);
    if (it == inFlight_.end()) {
        return request.status != scsi_status::kPending;
    }
    const bool done = it->second.link->wait(*it->second.inner, timeoutMs);
    copyBack(request, *it->second.inner);
    if (request.status != scsi_status::kPending) {
        inFlight_.erase(it);
    }
    return done;
}

void AspiPassThroughChain::abandon(ScsiRequest& request) {
    auto it = inFlight_.find(&request);
    if (it == inFlight_.end()) {
        return;
    }
    it->second.link->abandon(*it->second.inner);
    // The entry is dropped without a copy-back, so the outer request keeps the status last copied
    // into it.
    inFlight_.erase(it);
}

}  // namespace ps
