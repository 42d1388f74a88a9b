// A grab with direct encoding against the encoding alone: a generated 74-minute disc is
// ripped track by track from the virtual drive at unlimited speed, every batch going
// straight into the internal layer 3 codec at 128 kBit/s; the same audio is then encoded
// from the image file through the same encoder without a drive. When the rip hides behind
// the encoder, the grab takes at most 1.05 times as long as the encoding alone.
//
// The rip at unlimited speed costs little beside the encoder, so it is also timed encoding
// in line on the reading thread; a drive SPEED (multiple of real time) shows what the
// pipeline hides when the reads take time of their own, as a real drive's do.
//
// Usage: bench_direct_encode_bench [MINUTES] [RUNS] [SPEED] (default 74 minutes, 1 run,
// unlimited speed; with more runs the best time of each counts, as the machine is shared).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/extraction.h"
#include "cdaccess/extraction_session.h"
#include "cdaccess/scsi_drive.h"
#include "encode/codec_manager.h"
#include "encode/pipelined_encoder.h"
#include "i18n/text_table.h"
#include "platform/clock.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "virtual/virtual_pass_through.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 10;
constexpr std::size_t kSector = 2352;
// The batch the extraction's read ring hands over: 27 sectors.
constexpr std::size_t kBatchSectors = 27;

// Music-like audio without repeats, as in the extraction benchmark, so the encoder works
// as hard as on a real disc.
void WriteImage(const fs::path& directory, std::int32_t sectors) {
    const fs::path bin = directory / "image.bin";
    std::FILE* file = std::fopen(bin.c_str(), "wb");
    if (file == nullptr) {
        std::perror("image");
        std::exit(1);
    }
    std::vector<std::uint8_t> sector(kSector);
    std::uint32_t state = 12345;
    std::uint64_t frame = 0;
    for (std::int32_t s = 0; s < sectors; ++s) {
        for (std::size_t f = 0; f < 588; ++f, ++frame) {
            for (int c = 0; c < 2; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>((state >> 12) % 801) - 400;
                const double t = static_cast<double>(frame) / (c == 0 ? 100.37 : 77.91);
                const int v = static_cast<int>(9500.0 * std::sin(6.283185307179586 * t)) + noise;
                const std::size_t at = f * 4 + static_cast<std::size_t>(c) * 2;
                sector[at] = static_cast<std::uint8_t>(v);
                sector[at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        std::fwrite(sector.data(), 1, sector.size(), file);
    }
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
    std::string text = "FILE \"image.bin\" BINARY\n";
    for (int t = 0; t < kTracks; ++t) {
        const std::int32_t start = sectors / kTracks * t;
        char line[128];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1,
                      start / 4500, (start / 75) % 60, start % 75);
        text += line;
    }
    if (std::FILE* cue = std::fopen((directory / "image.cue").c_str(), "w")) {
        std::fputs(text.c_str(), cue);
        std::fclose(cue);
    }
}

double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Bench {
    fs::path directory;
    ps::LinuxFileSystem fileSystem;
    std::unique_ptr<ps::CodecDriver> layer3 = ps::MakeLameCodecDriver();
    ps::InternalCodecs codecs;
    ps::CodecCatalogue catalogue;
    const ps::CodecEntry* entry = nullptr;
    int mode = -1;
    std::string modeText = "128 kBit/s, 44,100 Hz, Stereo";
    double driveSpeed = 0.0;

    Bench() {
        codecs.drivers = {layer3.get()};
        catalogue = ps::BuildCodecCatalogue(codecs);
        for (const ps::CodecEntry& candidate : catalogue.entries) {
            if (candidate.name.rfind("MPEG Layer-3", 0) == 0) {
                entry = &candidate;
            }
        }
        if (entry == nullptr) {
            std::fprintf(stderr, "no layer 3 codec\n");
            std::exit(1);
        }
        const auto found = std::find(entry->modes.begin(), entry->modes.end(), modeText);
        mode = static_cast<int>(found - entry->modes.begin());
    }

    std::string output(int track) const {
        return (directory / ("track" + std::to_string(track) + ".mp3")).string();
    }
    bool open(ps::DirectEncoder& encoder, int track) const {
        std::error_code ignored;
        fs::remove(output(track), ignored);
        return encoder.open(*entry, mode, modeText, output(track), false, nullptr);
    }
};

// The encoding alone: each track's audio read from the image in the ring's batches and
// encoded as the grab encodes it.
bool EncodeAlone(Bench& bench, const std::vector<std::pair<std::int32_t, std::int32_t>>& tracks) {
    std::FILE* image = std::fopen((bench.directory / "image.bin").c_str(), "rb");
    if (image == nullptr) {
        return false;
    }
    ps::DirectEncoder encoder(bench.codecs, bench.fileSystem);
    std::vector<std::uint8_t> batch(kBatchSectors * kSector);
    bool ok = true;
    for (std::size_t t = 0; t < tracks.size() && ok; ++t) {
        const auto [first, last] = tracks[t];
        ok =
            bench.open(encoder, static_cast<int>(t)) &&
            std::fseek(image, static_cast<long>(first) * static_cast<long>(kSector), SEEK_SET) == 0;
        for (std::int32_t sector = first; sector <= last && ok; sector += kBatchSectors) {
            const std::size_t count =
                std::min<std::size_t>(kBatchSectors, static_cast<std::size_t>(last - sector + 1));
            ok = std::fread(batch.data(), kSector, count, image) == count &&
                 encoder.encodeBytes(batch.data(), count * kSector);
        }
        ok = ok && encoder.close({}, {});
    }
    std::fclose(image);
    return ok;
}

// The grab: the extraction reads each track and hands its batches to the encoder.
// How the grab treats its batches: dropped (the rip alone, the work the encoder must hide),
// encoded in line on the reading thread, or through the pipeline as the grab job does.
enum class Way { RipOnly, InLine, Pipelined };

bool GrabDirect(Bench& bench, std::vector<std::pair<std::int32_t, std::int32_t>>& tracks, Way way) {
    ps::SteadyClock clock;
    ps::VirtualFaults faults;
    faults.speed = bench.driveSpeed;
    std::string error;
    auto drive =
        ps::makeVirtualDrive(clock, (bench.directory / "image.cue").string(), faults, error);
    if (!drive) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    ps::VirtualPassThrough pass(clock);
    pass.addDrive(drive, 0);
    ps::AspiTransport transport(pass, clock);
    transport.discoverDrives();
    transport.selectDrive(0);
    ps::ScsiDrive scsi(transport);
    ps::DiscTable table;
    scsi.readToc(table, {});
    ps::TextTable texts;
    ps::ExtractionSession session(scsi, texts);
    ps::ExtractionSettings settings;
    settings.synchMethod = 1;  // buffered burst
    settings.destinationDirectory = bench.directory.string();

    ps::DirectEncoder encoder(bench.codecs, bench.fileSystem);
    ps::PipelinedEncoder pipeline;
    tracks.clear();
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        const ps::DiscTrack& track = table.tracks[static_cast<std::size_t>(t)];
        tracks.emplace_back(track.startSector, track.endSector);
        bool finished = false;
        ps::DirectEncoderHooks hooks;
        if (way == Way::InLine) {
            hooks.start = [&] { return bench.open(encoder, t - table.firstTrack); };
            hooks.chunk = [&](const std::uint8_t* data, std::size_t length) {
                return encoder.encodeBytes(data, length);
            };
            hooks.finish = [&](std::uint32_t) { finished = encoder.close({}, {}); };
            hooks.cancel = [&] { encoder.abort(); };
        } else if (way == Way::Pipelined) {
            // As the grab job's encoder does it: the encoder opens on the caller's thread,
            // encodes on the pipeline's and is closed once the pipeline is drained.
            hooks.start = [&] {
                if (!bench.open(encoder, t - table.firstTrack)) {
                    return false;
                }
                pipeline.start([&](const std::uint8_t* data, std::size_t length) {
                    return encoder.encodeBytes(data, length);
                });
                return true;
            };
            hooks.chunk = [&](const std::uint8_t* data, std::size_t length) {
                return pipeline.push(data, length);
            };
            hooks.finish = [&](std::uint32_t) {
                finished = pipeline.finish() && encoder.close({}, {});
            };
            hooks.cancel = [&] {
                pipeline.cancel();
                encoder.abort();
            };
        } else {
            hooks.start = [] { return true; };
            hooks.chunk = [](const std::uint8_t*, std::size_t) { return true; };
            hooks.finish = [&](std::uint32_t) { finished = true; };
            hooks.cancel = [] {};
        }
        ps::RecordRequest request;
        request.startSector = track.startSector;
        request.endSector = track.endSector;
        ps::ExtractionStatistics statistics;
        const int result =
            session.extraction().StartRecord(request, table, statistics, settings, hooks);
        if (result != 1 || !finished) {
            std::fprintf(stderr, "track %d: rip result %d\n", t, result);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 74;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    Bench bench;
    bench.driveSpeed = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 0.0;
    bench.directory = fs::temp_directory_path() /
                      ("ps-direct-encode-bench-" + std::to_string(static_cast<long>(getpid())));
    fs::remove_all(bench.directory);
    fs::create_directories(bench.directory);
    WriteImage(bench.directory, minutes * 60 * 75);

    std::vector<std::pair<std::int32_t, std::int32_t>> tracks;
    double rip = 1e9;
    double grab = 1e9;
    double inLine = 1e9;
    double alone = 1e9;
    double grabCpu = 1e9;
    double aloneCpu = 1e9;
    for (int run = 0; run < runs; ++run) {
        rip = std::min(rip, Seconds([&] { return GrabDirect(bench, tracks, Way::RipOnly); }));
        inLine = std::min(inLine, Seconds([&] { return GrabDirect(bench, tracks, Way::InLine); }));
        double cpu = CpuSeconds();
        grab = std::min(grab, Seconds([&] { return GrabDirect(bench, tracks, Way::Pipelined); }));
        grabCpu = std::min(grabCpu, CpuSeconds() - cpu);
        cpu = CpuSeconds();
        alone = std::min(alone, Seconds([&] { return EncodeAlone(bench, tracks); }));
        aloneCpu = std::min(aloneCpu, CpuSeconds() - cpu);
    }
    std::printf(
        "%d minutes of audio, %zu tracks, layer 3 at 128 kBit/s, drive speed %s, best of %d\n",
        minutes, tracks.size(),
        bench.driveSpeed > 0 ? (std::to_string(bench.driveSpeed) + "x").c_str() : "unlimited",
        runs);
    std::printf("rip alone (nothing kept):   %7.2f s\n", rip);
    std::printf("encoding alone:             %7.2f s (CPU %7.2f s)\n", alone, aloneCpu);
    std::printf("grab with direct encoding:  %7.2f s (CPU %7.2f s)\n", grab, grabCpu);
    std::printf("grab / encoding alone:      %7.3f (target <= 1.05)\n", grab / alone);
    std::printf("grab encoding in line:      %7.2f s, %.3f of the encoding alone\n", inLine,
                inLine / alone);
    std::printf("peak memory:                %7.1f MB (target < 64)\n", PeakMb());
    fs::remove_all(bench.directory);
    return 0;
}
