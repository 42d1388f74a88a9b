#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ps {

// Writes Windows Media Audio files. Attributes are name/value pairs ("Title", "Author",
// "WM/AlbumTitle", ...); the writer stores them as the container's metadata.
class WmaWriter {
  public:
    virtual ~WmaWriter() = default;
    // Creates `path` (never replacing a file) for 16-bit stereo 44,100 Hz input, encoded
    // at `bitrate` bits per second, in one channel with `mono`. False with `error` set.
    virtual bool open(const std::string& path, int bitrate, bool mono,
                      const std::vector<std::pair<std::string, std::string>>& attributes,
                      std::string& error) = 0;
    virtual bool write(const std::int16_t* frames, std::size_t frameCount) = 0;
    // Writes what is held back and the container's index, and closes the file.
    virtual bool finish() = 0;
    // Closes and deletes the file.
    virtual void discard() = 0;
};

}  // namespace ps
