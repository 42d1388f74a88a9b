/*
 * Builds the on-disk disc image, the virtual drive rig that reads it through the ASPI path, and
 * the timing of whole-disc rips. DiscImage writes a seeded, repeatable audio image and a CUE sheet
 * of equal tracks. AspiRig's constructor wires drive, pass-through, transport and SCSI layer in
 * order and reads the table of contents. TimeDisc rips every track through a caller's function,
 * and KeepBest folds repeated results into the best figures.
 */
#include "support/bench_disc.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ps::bench {

DiscImage::DiscImage(const std::string& name, std::int32_t sectors)
    : directory_(std::filesystem::temp_directory_path() /
                 (name + "-" + std::to_string(static_cast<long>(getpid())))) {
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    std::FILE* file = std::fopen(bin().c_str(), "wb");
    if (file == nullptr) {
        std::perror("image");
        std::exit(1);
    }
    std::vector<std::uint8_t> sector(kSectorBytes);
    // A fixed-seed linear congruential generator makes every run write the same bytes; the noise
    // spans -400 to 400.
    std::uint32_t state = 12345;
    std::uint64_t frame = 0;
    for (std::int32_t s = 0; s < sectors; ++s) {
        // 588 stereo frames of 4 bytes fill one 2352-byte sector.
        for (std::size_t f = 0; f < 588; ++f, ++frame) {
            for (int c = 0; c < 2; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>((state >> 12) % 801) - 400;
                // `frame` runs across sectors, so the tones are continuous; the periods of 100.37
                // and 77.91 frames do not line up with the 588-frame sectors.
                const double t = static_cast<double>(frame) / (c == 0 ? 100.37 : 77.91);
                const int v = static_cast<int>(9500.0 * std::sin(6.283185307179586 * t)) + noise;
                const std::size_t at = f * 4 + static_cast<std::size_t>(c) * 2;
                sector[at] = static_cast<std::uint8_t>(v);
                sector[at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        std::fwrite(sector.data(), 1, sector.size(), file);
    }
    // Flushed and synced so the image is on the disk before any timing starts.
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
    std::string text = "FILE \"image.bin\" BINARY\n";
    for (int t = 0; t < kImageTracks; ++t) {
        // 4500 sectors make a minute; for 333000 sectors, track 2 starts at 33300, written
        // 07:24:00. The last track takes any remainder.
        const std::int32_t start = sectors / kImageTracks * t;
        char line[128];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1,
                      start / 4500, (start / 75) % 60, start % 75);
        text += line;
    }
    if (std::FILE* cueFile = std::fopen(cue().c_str(), "w")) {
        std::fputs(text.c_str(), cueFile);
        std::fclose(cueFile);
    }
}

DiscImage::~DiscImage() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(directory_, ignored);
}

AspiRig::AspiRig(const std::string& cue, const VirtualFaults& faults)
    : drive(makeVirtualDrive(clock, cue, faults, error)) {
    if (!drive) {
        return;
    }
    pass.addDrive(drive, 0);
    transport.discoverDrives();
    transport.selectDrive(0);
    scsi.readToc(table, {});
}

int RipTrackToFile(AspiRig& rig, ExtractionSettings& settings, int track, const std::string& output,
                   bool checksumOff) {
    settings.outputPath = output;
    RecordRequest request;
    request.startSector = rig.table.tracks[static_cast<std::size_t>(track)].startSector;
    request.endSector = rig.table.tracks[static_cast<std::size_t>(track)].endSector;
    request.options = RecordRequest::kWriteFile;
    request.checksumOff = checksumOff ? 1 : 0;
    ExtractionStatistics statistics;
    return rig.session.extraction().StartRecord(request, rig.table, statistics, settings);
}

Speed TimeDisc(const DiscImage& image, const DiscTable& table,
               const std::function<int(int, const std::string&)>& ripTrack,
               benchmark::State& state) {
    std::vector<std::string> outputs;
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = CpuSeconds();
    std::int64_t sectors = 0;
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        outputs.push_back(image.file("track" + std::to_string(t) + ".wav"));
        const int result = ripTrack(t, outputs.back());
        if (result != 1) {
            state.SkipWithError(("rip failed with " + std::to_string(result)).c_str());
            return {};
        }
        const auto& track = table.tracks[static_cast<std::size_t>(t)];
        // Both end sectors are inclusive.
        sectors += track.endSector - track.startSector + 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = CpuSeconds() - cpuBegin;
    for (const std::string& output : outputs) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    }
    // 75 sectors are one second of audio.
    const double audio = static_cast<double>(sectors) * kSectorBytes / kBytesPerSecond;
    return {audio / seconds, audio / cpu};
}

void KeepBest(std::map<std::string, Speed>& best, const std::string& name, const Speed& speed) {
    // A missing name starts at zero, so its first figures are kept.
    Speed& kept = best[name];
    kept.wall = std::max(kept.wall, speed.wall);
    kept.cpu = std::max(kept.cpu, speed.cpu);
}

}  // namespace ps::bench
