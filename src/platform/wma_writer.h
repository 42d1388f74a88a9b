#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ps {

// What a file holds: its bitrate in bits per second, one channel or two, and its sample
// rate; the writer converts the 16-bit stereo 44,100 Hz input to it.
struct WmaOutputFormat {
    int bitrate = 128000;
    bool mono = false;
    int sampleRate = 44100;
};

// Writes Windows Media Audio files. Attributes are name/value pairs ("Title", "Author",
// "WM/AlbumTitle", ...); the writer stores them as the container's metadata.
class WmaWriter {
  public:
    virtual ~WmaWriter() = default;
    // Creates `path` (never replacing a file) for 16-bit stereo 44,100 Hz input, encoded
    // in `format`. False with `error` set.
    virtual bool open(const std::string& path, const WmaOutputFormat& format,
                      const std::vector<std::pair<std::string, std::string>>& attributes,
                      std::string& error) = 0;
    virtual bool write(const std::int16_t* frames, std::size_t frameCount) = 0;
    // Writes what is held back and the container's index, and closes the file.
    virtual bool finish() = 0;
    // Closes and deletes the file.
    virtual void discard() = 0;
};

}  // namespace ps
