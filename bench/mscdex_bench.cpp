// Reads a generated 74-minute disc image through the MSCDEX helper, with overlap
// matching, and through the ASPI fixed-overlap copy with the same overlap, in the same
// run, at the virtual drive's unlimited speed, with block processing and writing.
//
// Figures: "x_realtime" is audio time over wall time (1x = 176,400 bytes per second);
// "x_realtime_cpu" the same over the process's CPU time, the steadier figure on a shared
// machine. The ratio helper / ASPI is printed at the end (target >= 0.8).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cdaccess/extraction.h"
#include "mscdex/mscdex_helper.h"
#include "support/bench_disc.h"
#include "virtual/virtual_cd_audio.h"

namespace {

using ps::bench::Speed;

// 74 minutes at 60 seconds and 75 sectors a second: 333,000 sectors.
constexpr std::int32_t kDiscSectors = 74 * 60 * 75;

// The image is built on the first call and shared by every benchmark and repetition. Both
// benchmarks call this before their timed loop, so the image is generated outside the measured
// time.
ps::bench::DiscImage& image() {
    static ps::bench::DiscImage instance("ps_mscdex_bench", kDiscSectors);
    return instance;
}

// Figures by capture name, filled through KeepBest and read by main once all benchmarks have run.
std::map<std::string, Speed>& results() {
    static std::map<std::string, Speed> figures;
    return figures;
}

// On failure the error goes to the benchmark state and the null drive is returned; the caller must
// then leave its loop.
std::shared_ptr<ps::VirtualDrive> benchDrive(ps::Clock& clock, int jitter,
                                             benchmark::State& state) {
    ps::VirtualFaults faults;
    faults.jitterFrames = jitter;
    std::string error;
    auto drive = ps::makeVirtualDrive(clock, image().cue(), faults, error);
    if (!drive) {
        state.SkipWithError(error.c_str());
    }
    return drive;
}

// A fresh rig is built in each iteration, so no drive state carries over between repetitions.
void BM_Aspi(benchmark::State& state, int overlap, int jitter, const std::string& name) {
    image();
    Speed speed;
    for (auto _ : state) {
        ps::VirtualFaults faults;
        faults.jitterFrames = jitter;
        ps::bench::AspiRig rig(image().cue(), faults);
        if (!rig.ready()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        ps::ExtractionSettings settings;
        // Overlap counts from 1, so overlap 3 gives kFixedFirst + 2.
        settings.synchMethod = ps::rip_method::kFixedFirst + overlap - 1;
        speed = ps::bench::TimeDisc(
            image(), rig.table,
            [&](int t, const std::string& output) {
                return ps::bench::RipTrackToFile(rig, settings, t, output);
            },
            state);
    }
    // The counters hold the figures of the last iteration only; with Iterations(1), that is the
    // single iteration.
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    ps::bench::KeepBest(results(), name, speed);
}

// The helper is driven through its call sequence: interfacing, disc information, a track table
// built from its answers, then a start, continue and end of recording for each track.
void BM_Helper(benchmark::State& state, int overlap, int frames, int jitter,
               const std::string& name) {
    image();
    Speed speed;
    for (auto _ : state) {
        ps::SteadyClock clock;
        auto drive = benchDrive(clock, jitter, state);
        if (!drive) {
            return;
        }
        ps::VirtualCdromDriver driver(drive);
        std::string output;
        ps::HelperHost host;
        host.drives = {{3, &driver}};
        // The helper asks this callback for its output path; the per-track callback below sets
        // `output` before each StartRecord, so each track goes to the path that TimeDisc gives.
        host.temporaryWavePath = [&] { return output; };
        ps::MscdexHelper helper(std::move(host));
        helper.StartInterfacing(static_cast<std::int16_t>(frames),
                                static_cast<std::int16_t>(overlap), 1);
        helper.GetDiskInfo();
        ps::DiscTable table;
        table.firstTrack = helper.GetLowest();
        table.lastTrack = helper.GetHighest();
        // Each track ends one sector before the next one starts, and the last ends one sector
        // before the total time. For example, if track 2 starts at 20,000, track 1 ends at 19,999.
        for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
            const std::int32_t next = t == table.lastTrack
                                          ? helper.GetTotalTime()
                                          : helper.GetTrackInfo(static_cast<std::int16_t>(t + 1));
            table.tracks[static_cast<std::size_t>(t)] = {
                helper.GetTrackInfo(static_cast<std::int16_t>(t)), next - 1, false};
        }
        speed = ps::bench::TimeDisc(
            image(), table,
            [&](int t, const std::string& path) {
                output = path;
                const auto& track = table.tracks[static_cast<std::size_t>(t)];
                if (helper.StartRecord(track.startSector, track.endSector, 3000, 3000, 1, 0, 0) ==
                    0) {
                    return 0;
                }
                std::int32_t code = 0;
                // Codes below kSynchLost mean the recording goes on; the first code at or above it
                // ends the loop.
                while ((code = helper.ContinueRecord()) < ps::record_result::kSynchLost) {
                }
                helper.EndRecord();
                // Only kHelperFinished counts as success (1). Any other code is passed back as it
                // stands.
                return code == ps::record_result::kHelperFinished ? 1 : static_cast<int>(code);
            },
            state);
        // A loss of synchronisation marks the run as an error, even when every track was written.
        if (helper.lostSynchCount() != 0) {
            state.SkipWithError("the helper lost synchronisation");
        }
    }
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    ps::bench::KeepBest(results(), name, speed);
}

}  // namespace

// Each runs twice and keeps its better figures: the machine is shared.
BENCHMARK_CAPTURE(BM_Aspi, fixed_overlap_3, 3, 0, "aspi3")
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Helper, helper_overlap_3_frames_75, 3, 75, 0, "helper3")
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Aspi, fixed_overlap_3_jitter_300, 3, 300, "aspi3_jitter")
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Helper, helper_overlap_3_frames_75_jitter_300, 3, 75, 300, "helper3_jitter")
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
// Runs once and has no ASPI partner, so main prints no ratio for it.
BENCHMARK_CAPTURE(BM_Helper, helper_overlap_3_frames_25, 3, 25, 0, "helper3_frames25")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& r = results();
    // Skips a pair when either figure is missing, as after a skipped benchmark, or when the ASPI
    // figures are zero, which would make the division meaningless.
    auto compare = [&](const char* helper, const char* aspi, const char* label) {
        if (r.count(helper) == 0 || r.count(aspi) == 0 || r.at(aspi).wall <= 0.0 ||
            r.at(aspi).cpu <= 0.0) {
            return;
        }
        std::printf("%s: %.2f wall, %.2f CPU (target >= 0.8)\n", label,
                    r.at(helper).wall / r.at(aspi).wall, r.at(helper).cpu / r.at(aspi).cpu);
    };
    compare("helper3", "aspi3", "helper overlap 3 / ASPI fixed overlap 3");
    compare("helper3_jitter", "aspi3_jitter", "the same under jitter 300");
    // The exit code does not depend on the 0.8 target; the ratio is only printed.
    return 0;
}
