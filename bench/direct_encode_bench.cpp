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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdaccess/extraction.h"
#include "encode/codec_manager.h"
#include "encode/pipelined_encoder.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "support/bench_disc.h"

namespace fs = std::filesystem;

namespace {

using ps::bench::kSectorBytes;
// The batch the extraction's read ring hands over: 27 sectors.
constexpr std::size_t kBatchSectors = 27;

double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    std::vector<std::uint8_t> batch(kBatchSectors * kSectorBytes);
    bool ok = true;
    for (std::size_t t = 0; t < tracks.size() && ok; ++t) {
        const auto [first, last] = tracks[t];
        ok = bench.open(encoder, static_cast<int>(t)) &&
             std::fseek(image, static_cast<long>(first) * static_cast<long>(kSectorBytes),
                        SEEK_SET) == 0;
        for (std::int32_t sector = first; sector <= last && ok; sector += kBatchSectors) {
            const std::size_t count =
                std::min<std::size_t>(kBatchSectors, static_cast<std::size_t>(last - sector + 1));
            ok = std::fread(batch.data(), kSectorBytes, count, image) == count &&
                 encoder.encodeBytes(batch.data(), count * kSectorBytes);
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
    ps::VirtualFaults faults;
    faults.speed = bench.driveSpeed;
    ps::bench::AspiRig rig((bench.directory / "image.cue").string(), faults);
    if (!rig.ready()) {
        std::fprintf(stderr, "%s\n", rig.error.c_str());
        return false;
    }
    const ps::DiscTable& table = rig.table;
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
            rig.session.extraction().StartRecord(request, table, statistics, settings, hooks);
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
    const ps::bench::DiscImage image("ps-direct-encode-bench", minutes * 60 * 75);
    bench.directory = image.directory();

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
        double cpu = ps::bench::CpuSeconds();
        grab = std::min(grab, Seconds([&] { return GrabDirect(bench, tracks, Way::Pipelined); }));
        grabCpu = std::min(grabCpu, ps::bench::CpuSeconds() - cpu);
        cpu = ps::bench::CpuSeconds();
        alone = std::min(alone, Seconds([&] { return EncodeAlone(bench, tracks); }));
        aloneCpu = std::min(aloneCpu, ps::bench::CpuSeconds() - cpu);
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
    std::printf("peak memory:                %7.1f MB (target < 64)\n", ps::bench::PeakRssMb());
    return 0;
}
