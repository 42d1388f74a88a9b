#pragma once

namespace ps {

// The priority of the calling thread: raised above normal while the sound card's
// buffers must not wait for anything else, and set back afterwards.
class ThreadPriority {
  public:
    virtual ~ThreadPriority() = default;
    // False when the system refuses (no right to raise it); the priority is then unchanged.
    virtual bool raiseAboveNormal() = 0;
    // Back to the priority the thread had before it was raised.
    virtual void restoreNormal() = 0;
};

}  // namespace ps
