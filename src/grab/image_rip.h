#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cdaccess/subchannel.h"
#include "image/cue_writer.h"
#include "platform/file_system.h"
#include "tracks/disc_record.h"

namespace ps {

// The disc as a CUE sheet describes it: the table of contents, the pregaps and index
// points the Q sub-channel gave (none where it gave nothing), the names and codes. The
// audio before track one (the hidden track) is its INDEX 00.
CueDisc CueDiscOf(const DiscRecord& disc, const DiscIndexPoints& points);

// The whole-disc image file as its audio arrives, track by track, in disc order: a wave
// file of a unique temporary name whose header already holds the whole length.
class ImageWriter {
  public:
    explicit ImageWriter(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
    ~ImageWriter() { discard(); }
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Creates the file in `directory` for the sectors first..last.
    bool open(const std::string& directory, std::int32_t first, std::int32_t last);
    // The next audio is that of `sector` (a track that is read again starts over).
    void restartAt(std::int32_t sector);
    // Audio as the read delivers it; what was written already is skipped, and a hole
    // or a failed write spoils the image.
    void add(std::int32_t sector, const std::uint8_t* data, int sectors);
    // Every sector arrived and is on the disk: the file is closed, ready for its name.
    bool finish();
    // Closes and deletes the unfinished file.
    void discard();
    const std::string& path() const { return path_; }
    // The finished file was given its name: it is no longer this writer's to delete.
    void release() { path_.clear(); }
    bool failed() const { return failed_; }

  private:
    FileSystem& fileSystem_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::int32_t first_ = 0;
    std::int32_t last_ = 0;
    std::int32_t next_ = 0;
    bool failed_ = false;
};

// Writes `text` to "<stem>.cue" beside the audio named `stem` + extension: a unique
// temporary file, synced, then moved without replacing anything. The path, or empty.
std::string StoreCueSheet(FileSystem& fileSystem, const std::string& directory,
                          const std::string& stem, const std::string& text);

}  // namespace ps
