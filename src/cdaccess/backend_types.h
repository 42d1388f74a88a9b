#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ps {

// Where one read lies in what the "Copying" window counts as one whole: a whole-disc image
// read track by track. Its sector numbers run over `sectorsTotal` with `sectorsBefore` read
// before this read, its bar over `barTotal` with `barBefore` done (Test & Copy reads each
// sector twice). A zero total: the read is the whole.
struct ProgressSpan {
    std::int32_t sectorsBefore = 0;
    std::int32_t sectorsTotal = 0;
    std::int32_t barBefore = 0;
    std::int32_t barTotal = 0;
};

// The arguments of one StartRecord call, as the grab job passes them.
struct RecordRequest {
    // Inclusive range of logical sectors to read.
    std::int32_t startSector = 0;
    std::int32_t endSector = 0;
    // Sectors of silence that may stay at the start and at the end; 3000 never trims.
    std::int16_t leadingSilenceLimit = 3000;
    std::int16_t trailingSilenceLimit = 3000;
    // Bit 0: write the samples to temp.wav. Clear: read only (spin-up, measuring).
    std::int16_t options = 0;
    // Non-zero switches the running checksum off.
    std::int16_t checksumOff = 0;
    // Sectors at the start of the range that are read but not written.
    std::int16_t skipSectors = 0;
    // The range may run across neighbouring audio tracks and begin before the first
    // track (its hidden audio): an image, a track with its pregap. Otherwise it must lie
    // inside one track.
    bool acrossTracks = false;
    ProgressSpan progressSpan{};

    // Sees every sector of the rip in disc order, byte order fixed and before fades: the
    // audio as the disc holds it, for the verification checksums. Empty: none.
    std::function<void(std::int32_t sector, const std::uint8_t* data, int sectors)> audioTap{};

    static constexpr std::int16_t kWriteFile = 1;
    bool writesFile() const { return (options & kWriteFile) != 0; }
};

// Encoding while ripping: the extraction (or the analog recording) hands every batch to the encoder
// instead of a file. Empty members mean no direct encoding.
struct DirectEncoderHooks {
    std::function<bool()> start;  // false: the encoder could not start
    std::function<bool(const std::uint8_t* data, std::size_t length)> chunk;
    // The output is complete; its tag carries the track's audio checksum (0 without one).
    std::function<void(std::uint32_t checksum)> finish;
    std::function<void()> cancel;
    // The bytes of the encoded output so far (what reaches the disc instead of a wave).
    std::function<std::uint64_t()> written;
    bool active() const { return static_cast<bool>(start); }
};

// Figures of the last extraction beyond the statistics of the read method.
struct ExtractionFigures {
    int speed = -1;  // read speed x 100; -1 none
    int lostSynchs = 0;
    int speedProblems = 0;
    int possibleSpeedProblems = 0;
    bool partialFileLeft = false;  // a failed rip's file could not be deleted
    bool bytesSwapped = false;     // the audio's byte order was turned around
    // Samples that are zeros because the read offset reached outside the readable area.
    std::int64_t zeroFilledSamples = 0;
    // C2 error pointers: asked for, sectors that came with errors, reads sent again for
    // them, and sectors delivered with errors because no read got them clean.
    bool c2Used = false;
    int c2ErrorSectors = 0;
    int c2Rereads = 0;
    int c2Unrecovered = 0;
    // Sectors near the lead-out that no read got: silence in their place.
    int leadOutFilledSectors = 0;
};

}  // namespace ps
