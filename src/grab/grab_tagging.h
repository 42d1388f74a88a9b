#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grab/file_naming.h"
#include "grab/grab_job.h"
#include "platform/file_system.h"
#include "platform/loudness_meter.h"
#include "platform/tag_writer.h"
#include "settings/settings.h"
#include "tags/file_tags.h"
#include "tracks/disc_record.h"

namespace ps {

// The full tags of a grab's encoded files: the fields of the track and the disc, the
// ReplayGain of each track measured from the audio the encoder is given, the album gain
// over the whole grab, and the front cover. Each file is tagged under the encoder's
// temporary name, before it gets its final one; the album gain and a cover found only
// later are written at the end of the job, each file through a tagged copy that replaces
// it.
class GrabTagging {
  public:
    GrabTagging(Settings& settings, DiscRecord& disc, FileSystem& fileSystem);
    // Without a writer nothing is tagged; without an analyser no gain is measured.
    void setServices(TagWriter* writer, LoudnessAnalyser* analyser) {
        writer_ = writer;
        analyser_ = analyser;
    }

    void jobStarting();
    // The audio of the track being encoded (16-bit stereo); starts the track's
    // measurement at its first call.
    void audio(std::size_t row, const std::int16_t* stereo, std::size_t frames);
    void audioBytes(std::size_t row, const std::uint8_t* data, std::size_t length);
    // Tags the encoded file at `path` (its temporary name). When no audio was handed over
    // for the row, the gain is measured from `wavePath` (an external encoder read it, not
    // the program). False when a taggable file could not be tagged.
    bool tagEncoded(std::size_t row, const std::string& path, const NamingSources& sources,
                    const std::string& wavePath);
    // The file of the row now has its final name.
    void stored(std::size_t row, const std::string& finalPath);
    // A completed job writes the album gain and the cover into every stored file and puts
    // the cover into each album folder; `pump` (may be empty) runs after each file.
    void jobEnded(bool completed, const std::function<void()>& pump = {});

    // The ReplayGain of each stored row and, for a completed job, of the album, as the
    // rip log shows them.
    GrabGainSummary gainSummary(bool completed) const;

    // What the tags of a track say.
    TrackTagInfo trackInfo(const NamingSources& sources) const;

  private:
    struct Track {
        std::unique_ptr<LoudnessMeter> meter;
        bool fed = false;
        TaggedFormat format = TaggedFormat::Unknown;
        TrackTagInfo info;
        bool hasPicture = false;
        std::string finalPath;
    };
    Track& track(std::size_t row);
    bool measuring() const { return analyser_ != nullptr && settings_.ReplayGain; }
    bool tagging() const { return writer_ != nullptr; }
    bool namesWanted(TaggedFormat format) const;
    void measureWave(Track& track, const std::string& wavePath);
    GainInfo trackGain(const Track& track) const;
    GainInfo albumGain() const;
    std::vector<std::string> coverFolders() const;
    FileTagSet tagSet(const Track& track, const GainInfo& gain) const;

    Settings& settings_;
    DiscRecord& disc_;
    FileSystem& fileSystem_;
    TagWriter* writer_ = nullptr;
    LoudnessAnalyser* analyser_ = nullptr;
    // The pool's runs feed their rows' meters from their own threads.
    std::mutex tracksMutex_;
    std::map<std::size_t, Track> tracks_;
    std::vector<std::size_t> order_;  // rows in the order they were stored
    EmbeddedPicture picture_;
};

}  // namespace ps
