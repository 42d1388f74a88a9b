// Rips a generated 74-minute disc image through every copy method of the extraction, at
// the virtual drive's unlimited speed, with block processing and writing; and, where
// cd-paranoia is installed, rips the same image with it for comparison.
//
// Figures: "x_realtime" is audio time over wall time (1x = 176,400 bytes per second);
// "peak_rss_MB" is the process's peak resident set so far.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "cdaccess/extraction.h"
#include "support/bench_disc.h"

namespace {

using ps::bench::CpuSeconds;
using ps::bench::PeakRssMb;
using ps::bench::Speed;

constexpr std::int32_t kDiscSectors = 74 * 60 * 75;  // 333,000 sectors, 783 MB

ps::bench::DiscImage& image() {
    static ps::bench::DiscImage instance("ps_extraction_bench", kDiscSectors);
    return instance;
}

// Speeds by name: wall-clock and CPU-time figures (the machine is shared, so CPU time is
// the steadier comparison).
std::map<std::string, Speed>& results() {
    static std::map<std::string, Speed> figures;
    return figures;
}
constexpr double kDiscSeconds = kDiscSectors * 2352.0 / ps::bench::kBytesPerSecond;

// Rips every track of the image, every track to a file of its own, as a rip keeps each
// track, and the files stay until the clock stops, as cd-paranoia's does: writing every
// track over one file would time the truncation of the previous track while the disk
// still writes it back.
Speed ripDisc(int method, int jitterFrames, bool checksumOff, benchmark::State& state) {
    ps::VirtualFaults faults;
    faults.jitterFrames = jitterFrames;
    ps::bench::AspiRig rig(image().cue(), faults);
    if (!rig.ready()) {
        state.SkipWithError(rig.error.c_str());
        return {};
    }
    ps::ExtractionSettings settings;
    settings.synchMethod = method;
    settings.destinationDirectory = image().directory().string();
    return ps::bench::TimeDisc(
        image(), rig.table,
        [&](int t, const std::string& output) {
            return ps::bench::RipTrackToFile(rig, settings, t, output, checksumOff);
        },
        state);
}

void BM_RipDisc(benchmark::State& state, int method, int jitter, const std::string& name,
                bool checksumOff = false) {
    image();
    Speed speed;
    for (auto _ : state) {
        speed = ripDisc(method, jitter, checksumOff, state);
    }
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    state.counters["peak_rss_MB"] = PeakRssMb();
    // Repeated runs keep their best figures: the machine is shared, and a run can also
    // pay for memory the host has not yet given back since the image was generated.
    ps::bench::KeepBest(results(), name, speed);
}

Speed runParanoia(const std::string& options) {
    const std::string out = image().file("paranoia.wav");
    const std::string command = "cd-paranoia -q " + options + " -d '" + image().cue() + "' 1- '" +
                                out + "' >/dev/null 2>&1";
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = CpuSeconds(RUSAGE_CHILDREN);
    const int status = std::system(command.c_str());
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBegin;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::error_code ignored;
    const bool wrote = std::filesystem::file_size(out, ignored) >=
                       static_cast<std::uintmax_t>(kDiscSectors) * 2352u;
    std::filesystem::remove(out, ignored);
    if (!wrote) {
        std::printf("cd-paranoia %s failed (status %d)\n", options.c_str(), status);
        return {};
    }
    return {kDiscSeconds / seconds, kDiscSeconds / cpu};
}

}  // namespace

BENCHMARK_CAPTURE(BM_RipDisc, buffered_burst, 1, 0, "buffered")
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
// The same without the running checksum (NoChecksum), to show what the block analysis costs.
BENCHMARK_CAPTURE(BM_RipDisc, buffered_burst_no_checksum, 1, 0, "buffered_nochecksum", true)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, unbuffered_burst, 2, 0, "unbuffered")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, adaptive, 3, 0, "adaptive")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, fixed_overlap_1, 4, 0, "fixed1")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, fixed_overlap_3, 6, 0, "fixed3")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, fixed_overlap_10, 13, 0, "fixed10")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RipDisc, fixed_overlap_3_jitter_300, 6, 300, "fixed3_jitter300")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (std::system("command -v cd-paranoia >/dev/null 2>&1") != 0) {
        std::printf("cd-paranoia is not installed: no comparison\n");
        return 0;
    }
    const Speed full = runParanoia("");
    // The fast mode is compared with the best of three runs of the buffered burst, so it
    // gets three runs as well.
    Speed fast;
    for (int run = 0; run < 3; ++run) {
        const Speed once = runParanoia("-Z");
        fast.wall = std::max(fast.wall, once.wall);
        fast.cpu = std::max(fast.cpu, once.cpu);
    }
    std::printf("cd-paranoia full mode: %.1fx (CPU %.1fx), -Z: %.1fx (CPU %.1fx)\n", full.wall,
                full.cpu, fast.wall, fast.cpu);
    const auto& r = results();
    auto compare = [&](const char* name, const char* label, const Speed& other, double target) {
        if (r.count(name) == 0 || other.wall <= 0.0 || other.cpu <= 0.0) {
            return;
        }
        const Speed& ours = r.at(name);
        std::printf("%s: %.2f wall, %.2f CPU (target >= %.1f)\n", label, ours.wall / other.wall,
                    ours.cpu / other.cpu, target);
    };
    compare("buffered", "buffered burst / cd-paranoia -Z", fast, 1.0);
    compare("buffered_nochecksum", "buffered burst without checksum / cd-paranoia -Z", fast, 1.0);
    compare("fixed3_jitter300", "fixed overlap 3 under jitter 300 / cd-paranoia full mode", full,
            1.5);
    std::printf("peak RSS: %.1f MB (target < 64)\n", PeakRssMb());
    return 0;
}
