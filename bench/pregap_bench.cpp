// What the search for pregaps and index points adds to a rip: a generated 74-minute disc
// image is ripped at the virtual drive's unlimited speed with the buffered burst method,
// and its pregaps and index points are searched on the Q sub-channel, as an image rip or
// a rip with the gaps moved does first.
//
// Figures: "rip_s" and "detect_s" are wall seconds, "ratio_percent" is the search's time
// over the rip's, "q_reads" the position reads the search took.

#include <benchmark/benchmark.h>

#include <chrono>

#include "cdaccess/extraction.h"
#include "cdaccess/subchannel.h"
#include "support/bench_disc.h"

namespace {

constexpr std::int32_t kDiscSectors = 74 * 60 * 75;

void BM_PregapSearchAgainstBurstRip(benchmark::State& state) {
    ps::bench::DiscImage image("ps_pregap_bench", kDiscSectors);
    double rip = 0.0;
    double detect = 0.0;
    int reads = 0;
    for (auto _ : state) {
        ps::bench::AspiRig rig(image.cue(), {});
        if (!rig.ready()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        ps::ExtractionSettings settings;
        settings.synchMethod = 1;  // buffered burst
        settings.destinationDirectory = image.directory().string();
        const auto started = std::chrono::steady_clock::now();
        const ps::bench::Speed speed = ps::bench::TimeDisc(
            image, rig.table,
            [&](int t, const std::string& output) {
                return ps::bench::RipTrackToFile(rig, settings, t, output);
            },
            state);
        benchmark::DoNotOptimize(speed);
        const auto ripped = std::chrono::steady_clock::now();
        const ps::DiscIndexPoints points = rig.scsi.readIndexPoints(rig.table, &reads);
        const auto searched = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(points);
        rip = std::chrono::duration<double>(ripped - started).count();
        detect = std::chrono::duration<double>(searched - ripped).count();
    }
    state.counters["rip_s"] = rip;
    state.counters["detect_s"] = detect;
    state.counters["ratio_percent"] = rip > 0.0 ? detect / rip * 100.0 : 0.0;
    state.counters["q_reads"] = reads;
}

BENCHMARK(BM_PregapSearchAgainstBurstRip)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
