/*
 * Holds received bytes in a bounded string and returns them one line at a time.
 */
#include "net/line_buffer.h"

#include <algorithm>

namespace ps {

void LineBuffer::append(const char* bytes, std::size_t count) {
    const std::size_t taken = std::min(count, room());
    held_.append(bytes, taken);
    // Example: with 1000 bytes held and no line feed, 30 more bytes keep 23, drop 7 and set the
    // overflow until clear().
    if (taken < count || (held_.size() == kCapacity - 1 && held_.find('\n') == std::string::npos)) {
        overflowed_ = true;
    }
}

bool LineBuffer::nextLine(std::string& line) {
    const std::size_t end = held_.find('\n');
    if (end == std::string::npos) {
        return false;
    }
    line.assign(held_, 0, end);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    held_.erase(0, end + 1);
    return true;
}

}  // namespace ps
