#pragma once

namespace ps {

// The priority of the thread that converts a file, as EncoderPriority names it.
enum class ConvertingPriority { Lowest = 0, Low = 1, Normal = 2 };

// Lowers the priority of the calling thread. The converter runs on a thread of its own
// that ends with the conversion, so nothing ever has to be raised again (which the
// system may not allow without privileges).
class ThreadPriority {
  public:
    virtual ~ThreadPriority() = default;
    // False when the system refused; the thread then keeps its priority.
    virtual bool lowerCurrentThread(ConvertingPriority priority) = 0;
    // What the calling thread runs at now.
    virtual ConvertingPriority currentThread() const = 0;
};

}  // namespace ps
