#pragma once

#include <cstddef>
#include <string>

namespace ps {

// Received bytes cut into lines. A line ends at a line feed; a carriage return before it
// is dropped, and a line ended by a bare line feed keeps its last character. At most
// kCapacity - 1 bytes of an unfinished line are held: a longer line is an error, since
// nothing more could be received into a full buffer.
class LineBuffer {
  public:
    static constexpr std::size_t kCapacity = 1024;

    // Room left for received bytes.
    std::size_t room() const { return kCapacity - 1 - held_.size(); }
    // Adds received bytes (at most room(); the rest is dropped and marks the overflow).
    void append(const char* bytes, std::size_t count);
    // The next complete line, if any.
    bool nextLine(std::string& line);
    // True once an unfinished line filled the whole buffer.
    bool overflowed() const { return overflowed_; }
    void clear() {
        held_.clear();
        overflowed_ = false;
    }

  private:
    std::string held_;
    bool overflowed_ = false;
};

}  // namespace ps
