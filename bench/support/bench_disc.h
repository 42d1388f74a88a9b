// What the ripping benchmarks share: a generated disc image on the disk, the virtual drive
// behind the ASPI path that reads it, and the timing of a rip of the whole disc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/extraction.h"
#include "cdaccess/extraction_session.h"
#include "cdaccess/scsi_drive.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "support/process_usage.h"
#include "virtual/virtual_pass_through.h"

namespace benchmark {
class State;
}

namespace ps::bench {

constexpr std::size_t kSectorBytes = 2352;
constexpr double kBytesPerSecond = 176400.0;
constexpr int kImageTracks = 10;

// A scratch directory holding image.bin and image.cue: `sectors` of music-like audio
// without repeats, so that every overlap has one true match and an encoder works as hard
// as on a real disc, in ten tracks of equal length. The image is on the disk before any
// clock runs, so the first rip does not pay for writing it back. The directory goes with
// the object.
class DiscImage {
  public:
    DiscImage(const std::string& name, std::int32_t sectors);
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    std::string bin() const { return (directory_ / "image.bin").string(); }
    std::string cue() const { return (directory_ / "image.cue").string(); }
    // A file name in the directory, for a rip's output.
    std::string file(const std::string& name) const { return (directory_ / name).string(); }

  private:
    std::filesystem::path directory_;
};

// A virtual drive with the image inserted, behind the ASPI path, its table of contents
// read and an extraction session on it. `error` says why the drive did not come up.
struct AspiRig {
    AspiRig(const std::string& cue, const VirtualFaults& faults);
    AspiRig(const AspiRig&) = delete;
    AspiRig& operator=(const AspiRig&) = delete;

    bool ready() const { return drive != nullptr; }

    SteadyClock clock;
    std::string error;
    std::shared_ptr<VirtualDrive> drive;
    VirtualPassThrough pass{clock};
    AspiTransport transport{pass, clock};
    ScsiDrive scsi{transport};
    DiscTable table;
    TextTable texts;
    ExtractionSession session{scsi, texts};
};

// Rips track `track` of the rig's disc into the file `output` with `settings`; the
// extraction's result (1 when the track came out whole).
int RipTrackToFile(AspiRig& rig, ExtractionSettings& settings, int track, const std::string& output,
                   bool checksumOff = false);

// Audio time over wall time and over the process's CPU time (the steadier figure on a
// shared machine).
struct Speed {
    double wall = 0.0;
    double cpu = 0.0;
};

// Times one rip of every track of `table` by `ripTrack(track, output)`, which returns 1
// when the track came out whole; each track goes to a file of its own in `image`, and the
// files stay until the clock stops. A failed track ends the benchmark with an error.
Speed TimeDisc(const DiscImage& image, const DiscTable& table,
               const std::function<int(int, const std::string&)>& ripTrack,
               benchmark::State& state);

// Keeps the better of the figures noted under `name` and `speed`.
void KeepBest(std::map<std::string, Speed>& best, const std::string& name, const Speed& speed);

}  // namespace ps::bench
