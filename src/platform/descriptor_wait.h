#pragma once

#include <vector>

#include "platform/wave_device.h"

namespace ps {

// Waits until one of the descriptors is ready or `timeoutMs` has passed; the loops of the
// sound components call it between two services, on the owner's thread.
class DescriptorWait {
  public:
    virtual ~DescriptorWait() = default;
    virtual void wait(const std::vector<PollDescriptor>& descriptors, int timeoutMs) = 0;
};

}  // namespace ps
