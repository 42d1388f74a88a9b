// Reads a generated 74-minute disc image through the MSCDEX helper, with overlap
// matching, and through the ASPI fixed-overlap copy with the same overlap, in the same
// run, at the virtual drive's unlimited speed, with block processing and writing.
//
// Figures: "x_realtime" is audio time over wall time (1x = 176,400 bytes per second);
// "x_realtime_cpu" the same over the process's CPU time, the steadier figure on a shared
// machine. The ratio helper / ASPI is printed at the end (target >= 0.8).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/extraction.h"
#include "cdaccess/extraction_session.h"
#include "cdaccess/scsi_drive.h"
#include "i18n/text_table.h"
#include "mscdex/mscdex_helper.h"
#include "platform/clock.h"
#include "virtual/virtual_cd_audio.h"
#include "virtual/virtual_pass_through.h"

namespace {

constexpr int kTracks = 10;
constexpr std::int32_t kDiscSectors = 74 * 60 * 75;
constexpr double kBytesPerSecond = 176400.0;

// Music-like audio without repeats, so that every overlap has one true match.
struct BenchImage {
    std::filesystem::path directory;
    std::string cue;

    BenchImage() {
        directory = std::filesystem::temp_directory_path() /
                    ("ps_mscdex_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(directory);
        std::FILE* file = std::fopen((directory / "image.bin").c_str(), "wb");
        std::vector<std::uint8_t> sector(2352);
        std::uint32_t state = 12345;
        std::uint64_t frame = 0;
        for (std::int32_t s = 0; s < kDiscSectors && file != nullptr; ++s) {
            for (std::size_t f = 0; f < 588; ++f, ++frame) {
                for (int c = 0; c < 2; ++c) {
                    state = state * 1664525u + 1013904223u;
                    const int noise = static_cast<int>((state >> 12) % 801) - 400;
                    const double t = static_cast<double>(frame) / (c == 0 ? 100.37 : 77.91);
                    const int v =
                        static_cast<int>(9500.0 * std::sin(6.283185307179586 * t)) + noise;
                    sector[f * 4 + static_cast<std::size_t>(c) * 2] = static_cast<std::uint8_t>(v);
                    sector[f * 4 + static_cast<std::size_t>(c) * 2 + 1] =
                        static_cast<std::uint8_t>(v >> 8);
                }
            }
            std::fwrite(sector.data(), 1, sector.size(), file);
        }
        if (file != nullptr) {
            std::fflush(file);
            fsync(fileno(file));
            std::fclose(file);
        }
        std::string text = "FILE \"image.bin\" BINARY\n";
        for (int t = 0; t < kTracks; ++t) {
            const std::int32_t start = kDiscSectors / kTracks * t;
            char line[128];
            std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n",
                          t + 1, start / 4500, (start / 75) % 60, start % 75);
            text += line;
        }
        cue = (directory / "image.cue").string();
        if (std::FILE* c = std::fopen(cue.c_str(), "w")) {
            std::fputs(text.c_str(), c);
            std::fclose(c);
        }
    }
    ~BenchImage() { std::filesystem::remove_all(directory); }
};

BenchImage& image() {
    static BenchImage instance;
    return instance;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Speed {
    double wall = 0.0;
    double cpu = 0.0;
};
std::map<std::string, Speed>& results() {
    static std::map<std::string, Speed> figures;
    return figures;
}

void keep(const std::string& name, const Speed& speed) {
    Speed& best = results()[name];
    best.wall = std::max(best.wall, speed.wall);
    best.cpu = std::max(best.cpu, speed.cpu);
}

// One rip of every track, by `ripTrack(track, output)`; true when all came out whole.
template <typename RipTrack>
Speed timeDisc(const ps::DiscTable& table, RipTrack ripTrack, benchmark::State& state) {
    std::vector<std::string> outputs;
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = cpuSeconds();
    std::int64_t sectors = 0;
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        outputs.push_back((image().directory / ("track" + std::to_string(t) + ".wav")).string());
        const int result = ripTrack(t, outputs.back());
        if (result != 1) {
            state.SkipWithError(("rip failed with " + std::to_string(result)).c_str());
            return {};
        }
        const auto& track = table.tracks[static_cast<std::size_t>(t)];
        sectors += track.endSector - track.startSector + 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = cpuSeconds() - cpuBegin;
    for (const std::string& output : outputs) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    }
    const double audio = static_cast<double>(sectors) * 2352.0 / kBytesPerSecond;
    return {audio / seconds, audio / cpu};
}

std::shared_ptr<ps::VirtualDrive> benchDrive(ps::Clock& clock, int jitter,
                                             benchmark::State& state) {
    ps::VirtualFaults faults;
    faults.jitterFrames = jitter;
    std::string error;
    auto drive = ps::makeVirtualDrive(clock, image().cue, faults, error);
    if (!drive) {
        state.SkipWithError(error.c_str());
    }
    return drive;
}

void BM_Aspi(benchmark::State& state, int overlap, int jitter, const std::string& name) {
    image();
    Speed speed;
    for (auto _ : state) {
        ps::SteadyClock clock;
        auto drive = benchDrive(clock, jitter, state);
        if (!drive) {
            return;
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
        settings.synchMethod = ps::rip_method::kFixedFirst + overlap - 1;
        speed = timeDisc(
            table,
            [&](int t, const std::string& output) {
                settings.outputPath = output;
                ps::RecordRequest request;
                request.startSector = table.tracks[static_cast<std::size_t>(t)].startSector;
                request.endSector = table.tracks[static_cast<std::size_t>(t)].endSector;
                request.options = ps::RecordRequest::kWriteFile;
                ps::ExtractionStatistics statistics;
                return session.extraction().StartRecord(request, table, statistics, settings);
            },
            state);
    }
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    keep(name, speed);
}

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
        host.temporaryWavePath = [&] { return output; };
        ps::MscdexHelper helper(std::move(host));
        helper.StartInterfacing(static_cast<std::int16_t>(frames),
                                static_cast<std::int16_t>(overlap), 1);
        helper.GetDiskInfo();
        ps::DiscTable table;
        table.firstTrack = helper.GetLowest();
        table.lastTrack = helper.GetHighest();
        for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
            const std::int32_t next = t == table.lastTrack
                                          ? helper.GetTotalTime()
                                          : helper.GetTrackInfo(static_cast<std::int16_t>(t + 1));
            table.tracks[static_cast<std::size_t>(t)] = {
                helper.GetTrackInfo(static_cast<std::int16_t>(t)), next - 1, false};
        }
        speed = timeDisc(
            table,
            [&](int t, const std::string& path) {
                output = path;
                const auto& track = table.tracks[static_cast<std::size_t>(t)];
                if (helper.StartRecord(track.startSector, track.endSector, 3000, 3000, 1, 0, 0) ==
                    0) {
                    return 0;
                }
                std::int32_t code = 0;
                while ((code = helper.ContinueRecord()) < ps::record_result::kSynchLost) {
                }
                helper.EndRecord();
                return code == ps::record_result::kHelperFinished ? 1 : static_cast<int>(code);
            },
            state);
        if (helper.lostSynchCount() != 0) {
            state.SkipWithError("the helper lost synchronisation");
        }
    }
    state.counters["x_realtime"] = speed.wall;
    state.counters["x_realtime_cpu"] = speed.cpu;
    keep(name, speed);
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
    return 0;
}
