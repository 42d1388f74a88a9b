// What finding the pregaps and index points costs beside a rip: a burst rip of every
// track of a generated 74-minute disc on the virtual drive (unlimited speed), against
// the search on the Q sub-channel over the same disc, whose CUE sheet gives two-second
// pregaps, an odd one of five seconds and 13 frames, and an index point inside a track.
//
// Figures: the seconds of each, and at the end their ratio (target <= 2 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "cdaccess/extraction.h"
#include "support/bench_disc.h"

namespace {

constexpr std::int32_t kDiscSectors = 74 * 60 * 75;
constexpr std::int32_t kTrackSectors = kDiscSectors / ps::bench::kImageTracks;

ps::bench::DiscImage& image() {
    static ps::bench::DiscImage instance("ps_pregap_bench", kDiscSectors);
    return instance;
}

std::string msf(std::int32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return text;
}

// The image's audio with gaps: INDEX 00 two seconds before each track but the first
// (five seconds and 13 frames before track 5), and INDEX 02 a minute into track 7.
std::string gapsCue() {
    const std::string path = image().file("gaps.cue");
    std::ofstream cue(path);
    cue << "FILE \"image.bin\" BINARY\n";
    for (int t = 1; t <= ps::bench::kImageTracks; ++t) {
        const std::int32_t start = kTrackSectors * (t - 1);
        cue << "  TRACK " << (t < 10 ? "0" : "") << t << " AUDIO\n";
        if (t > 1) {
            cue << "    INDEX 00 " << msf(start - (t == 5 ? 388 : 150)) << "\n";
        }
        cue << "    INDEX 01 " << msf(start) << "\n";
        if (t == 7) {
            cue << "    INDEX 02 " << msf(start + 4500) << "\n";
        }
    }
    return path;
}

double ripSeconds = 0.0;
double detectSeconds = 0.0;

void BM_BurstRip(benchmark::State& state) {
    const std::string cue = gapsCue();
    for (auto _ : state) {
        ps::bench::AspiRig rig(cue, {});
        if (!rig.ready()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        ps::ExtractionSettings settings;
        settings.synchMethod = 1;  // buffered burst copy
        settings.destinationDirectory = image().directory().string();
        const auto begin = std::chrono::steady_clock::now();
        ps::bench::TimeDisc(
            image(), rig.table,
            [&](int t, const std::string& output) {
                return ps::bench::RipTrackToFile(rig, settings, t, output);
            },
            state);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ripSeconds = ripSeconds == 0.0 ? seconds : std::min(ripSeconds, seconds);
    }
    state.counters["seconds"] = ripSeconds;
}

void BM_PregapDetection(benchmark::State& state) {
    const std::string cue = gapsCue();
    int reads = 0;
    for (auto _ : state) {
        ps::bench::AspiRig rig(cue, {});
        if (!rig.ready()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        const auto begin = std::chrono::steady_clock::now();
        const ps::DiscIndexPoints points = rig.scsi.readIndexPoints(rig.table, &reads);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        detectSeconds = detectSeconds == 0.0 ? seconds : std::min(detectSeconds, seconds);
        const ps::TrackIndexPoints* five = points.track(5);
        const ps::TrackIndexPoints* seven = points.track(7);
        if (!points.read || five == nullptr || five->pregapFrames != 388 || seven == nullptr ||
            seven->indexes.size() != 1) {
            state.SkipWithError("the pregaps were not found");
            return;
        }
    }
    state.counters["seconds"] = detectSeconds;
    state.counters["position_reads"] = reads;
}

BENCHMARK(BM_BurstRip)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PregapDetection)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ripSeconds > 0.0) {
        std::printf("pregap detection / burst rip: %.3f s / %.2f s = %.3f %% (target <= 2 %%)\n",
                    detectSeconds, ripSeconds, 100.0 * detectSeconds / ripSeconds);
    }
    return 0;
}
