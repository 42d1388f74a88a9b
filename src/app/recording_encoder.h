#pragma once

#include <memory>
#include <string>

#include "encode/codec_manager.h"
#include "encode/encode_file.h"
#include "grab/file_naming.h"
#include "linein/line_in_recorder.h"

namespace ps {

class FileSystem;
struct Settings;

// Encoding line-in takes while they are recorded, with the internal codec the settings
// choose: the output grows in a temporary file of its own in the destination directory
// ("temp-XXXXXX.mp3"; another recorder or a grab beside it has its own) and, complete and
// tagged, takes the take's name in the artist and album directories.
class CodecRecordingEncoder final : public RecordingEncoder {
  public:
    CodecRecordingEncoder(const InternalCodecs& codecs, const CodecCatalogue& catalogue,
                          FileSystem& fileSystem, Settings& settings);
    ~CodecRecordingEncoder() override;

    bool start(const std::string& trackName, const std::string& artist,
               const std::string& album) override;
    bool chunk(const std::uint8_t* data, std::size_t length) override;
    Output finish(const std::string& fileName) override;
    void cancel() override;

  private:
    const InternalCodecs& codecs_;
    const CodecCatalogue& catalogue_;
    FileSystem& fileSystem_;
    Settings& settings_;
    std::unique_ptr<DirectEncoder> encoder_;
    std::unique_ptr<LoudnessMeter> meter_;  // the take's loudness, with ReplayGain
    NamingSources sources_;
    ExternalEncodeOrder order_;
    std::string temporaryPath_;
};

}  // namespace ps
