#pragma once

namespace ps {

// The priority of the thread that converts a file, as EncoderPriority names it.
enum class ConvertingPriority { Lowest = 0, Low = 1, Normal = 2 };

// The priority of the calling thread. A recording raises it above normal while the sound
// card's buffers must not wait for anything else, and sets it back afterwards. A file
// converter lowers its own thread, which ends with the conversion, so nothing has to be
// raised again (which the system may not allow without privileges).
class ThreadPriority {
  public:
    virtual ~ThreadPriority() = default;
    // False when the system refuses (no right to raise it); the priority is then unchanged.
    virtual bool raiseAboveNormal() = 0;
    // Back to the priority the thread had before it was raised.
    virtual void restoreNormal() = 0;
    // False when the system refused; the thread then keeps its priority.
    virtual bool lowerCurrentThread(ConvertingPriority priority) = 0;
    // What the calling thread runs at now.
    virtual ConvertingPriority currentThread() const = 0;
};

}  // namespace ps
