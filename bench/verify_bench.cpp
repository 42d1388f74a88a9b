// What verification costs a burst rip of a generated 74-minute disc: the rip alone, the
// rip with the AccurateRip and CUETools database sums taken as the audio passes (as a grab
// takes them), and Test & Copy (a read that writes nothing, then the copy with the sums).
//
// Prints the ratios against the plain rip, by wall time and by CPU time (the machine is
// shared, so CPU time is the steadier figure). Targets: sums at most 1.03, Test & Copy at
// most 2.1.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "cdaccess/extraction.h"
#include "support/bench_disc.h"
#include "verify/ctdb.h"
#include "verify/disc_toc.h"
#include "verify/hashes.h"
#include "verify/track_sums.h"

namespace {

using ps::bench::Speed;

constexpr std::int32_t kDiscSectors = 74 * 60 * 75;

ps::bench::DiscImage& image() {
    static ps::bench::DiscImage instance("ps_verify_bench", kDiscSectors);
    return instance;
}

std::map<std::string, Speed>& results() {
    static std::map<std::string, Speed> figures;
    return figures;
}

enum class Mode { Plain, Sums, TestAndCopy };

ps::DiscToc TocOf(const ps::DiscTable& table) {
    ps::DiscToc toc;
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        const auto& track = table.tracks[static_cast<std::size_t>(t)];
        toc.tracks.push_back({t, track.startSector, track.dataTrack});
        toc.leadOut = track.endSector + 1;
    }
    return toc;
}

Speed ripDisc(Mode mode, benchmark::State& state) {
    ps::VirtualFaults faults;
    ps::bench::AspiRig rig(image().cue(), faults);
    if (!rig.ready()) {
        state.SkipWithError(rig.error.c_str());
        return {};
    }
    ps::ExtractionSettings settings;
    settings.synchMethod = 1;  // buffered burst
    settings.destinationDirectory = image().directory().string();
    const ps::DiscToc toc = TocOf(rig.table);
    return ps::bench::TimeDisc(
        image(), rig.table,
        [&](int t, const std::string& output) {
            settings.outputPath = output;
            ps::RecordRequest request;
            request.startSector = rig.table.tracks[static_cast<std::size_t>(t)].startSector;
            request.endSector = rig.table.tracks[static_cast<std::size_t>(t)].endSector;
            ps::ExtractionStatistics statistics;
            if (mode == Mode::TestAndCopy) {
                std::uint32_t crc = 0;
                request.audioTap = [&crc](std::int32_t, const std::uint8_t* data, int sectors) {
                    crc = ps::Crc32Update(crc, data, static_cast<std::size_t>(sectors) * 2352);
                };
                const int test =
                    rig.session.extraction().StartRecord(request, rig.table, statistics, settings);
                if (test != 1) {
                    return test;
                }
            }
            request.options = ps::RecordRequest::kWriteFile;
            std::optional<ps::TrackSumsBuilder> sums;
            if (mode != Mode::Plain) {
                sums.emplace(toc, static_cast<std::size_t>(t));
                request.audioTap = [&](std::int32_t sector, const std::uint8_t* data, int n) {
                    sums->add(sector, data, n);
                };
            } else {
                request.audioTap = nullptr;
            }
            return rig.session.extraction().StartRecord(request, rig.table, statistics, settings);
        },
        state);
}

void BM_Rip(benchmark::State& state, Mode mode, const std::string& name) {
    image();
    Speed speed;
    for (auto _ : state) {
        speed = ripDisc(mode, state);
    }
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    ps::bench::KeepBest(results(), name, speed);
}

BENCHMARK_CAPTURE(BM_Rip, burst, Mode::Plain, "plain")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Rip, burst_with_sums, Mode::Sums, "sums")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Rip, test_and_copy, Mode::TestAndCopy, "testcopy")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& r = results();
    if (r.count("plain") == 0 || r.at("plain").wall <= 0.0 || r.at("plain").cpu <= 0.0) {
        return 0;
    }
    const Speed& plain = r.at("plain");
    const auto ratio = [&](const char* name, const char* label, double target) {
        if (r.count(name) == 0 || r.at(name).wall <= 0.0 || r.at(name).cpu <= 0.0) {
            return;
        }
        // Speeds are audio over time: the time ratio is the inverse.
        std::printf("%s: %.3f wall, %.3f CPU (target <= %.2f)\n", label,
                    plain.wall / r.at(name).wall, plain.cpu / r.at(name).cpu, target);
    };
    ratio("sums", "burst rip with verification sums / burst rip", 1.03);
    ratio("testcopy", "Test & Copy / burst rip", 2.1);
    return 0;
}
