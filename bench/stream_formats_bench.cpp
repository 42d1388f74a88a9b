// Encoding speed of the FLAC, Opus and Ogg Vorbis codecs against the reference programs on
// the same wave file in the same run: FLAC level 5 with verification against `flac -5 -V`
// (both decode every frame again), Opus at 160 kBit/s against `opusenc --bitrate 160`,
// Vorbis quality 5 against `oggenc -q 5`. Usage: bench_stream_formats_bench [MINUTES]
// [WHICH...] (default 60 minutes and all three; WHICH is flac, opus or vorbis). The two
// sides of a row are timed in turn, three rounds, the order turning each round, so that the
// load of a shared machine falls on both alike. Each row shows the medians of the
// wall-clock and the CPU seconds of both sides and their ratio (the program's time over
// ours, so above 1 means ours is faster); the CPU figure is the steadier one on a busy
// machine, and our wall clock also holds the fsync that makes the output durable.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encode/codec_manager.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/xiph_codec_drivers.h"
#include "settings/settings.h"
#include "support/process_usage.h"

namespace fs = std::filesystem;
using namespace ps;

namespace {

// Music-like audio: two wandering tones apart on the channels plus noise, so that the
// encoders work as hard as on a real disc.
void WriteWave(const fs::path& path, int minutes) {
    const std::uint32_t frames = static_cast<std::uint32_t>(minutes) * 60 * 44100;
    const std::uint32_t bytes = frames * 4;
    const std::uint32_t header[] = {0x46464952, 36 + bytes, 0x45564157, 0x20746d66,
                                    16,         0x00020001, 44100,      176400,
                                    0x00100004, 0x61746164, bytes};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<std::int16_t> block(2 * 44100);
    for (std::uint32_t done = 0; done < frames; done += 44100) {
        for (std::uint32_t i = 0; i < 44100; ++i) {
            const double t = (done + i) / 44100.0;
            const double a = 6000 * std::sin(2 * M_PI * (220 + 30 * std::sin(t / 7)) * t);
            const double b = 4000 * std::sin(2 * M_PI * (660 + 90 * std::sin(t / 3)) * t);
            block[2 * i] = static_cast<std::int16_t>(a + b + noise(random));
            block[2 * i + 1] = static_cast<std::int16_t>(a - b + noise(random));
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 2));
    }
}

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

// Our encodings run in this process, the programs as children: each side's CPU time is
// taken from its own account.
Timing Measure(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    const double self = bench::CpuSeconds(RUSAGE_SELF);
    const double children = bench::CpuSeconds(RUSAGE_CHILDREN);
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            bench::CpuSeconds(RUSAGE_SELF) - self + bench::CpuSeconds(RUSAGE_CHILDREN) - children};
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

constexpr int kRounds = 3;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Both sides in turn, the order turning each round; the medians.
std::pair<Timing, Timing> Alternate(const std::function<Timing()>& program,
                                    const std::function<Timing()>& ours) {
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int side = (k + round) % 2;
            const Timing t = side == 0 ? program() : ours();
            wall[side].push_back(t.wall);
            cpu[side].push_back(t.cpu);
        }
    }
    return {{Median(wall[0]), Median(cpu[0])}, {Median(wall[1]), Median(cpu[1])}};
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&](const char* which) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), which) != chosen.end();
    };
    const fs::path dir = fs::temp_directory_path() / "ps-stream-formats-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path wave = dir / "in.wav";
    WriteWave(wave, minutes);
    const std::string in = "'" + wave.string() + "'";

    LinuxFileSystem fileSystem;
    Settings settings;
    settings.FlacVerify = true;
    const std::unique_ptr<CodecDriver> flac = MakeFlacCodecDriver();
    const std::unique_ptr<CodecDriver> opus = MakeOpusCodecDriver();
    const std::unique_ptr<CodecDriver> vorbis = MakeVorbisCodecDriver();
    InternalCodecs codecs;
    codecs.drivers = {flac.get(), opus.get(), vorbis.get()};
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);

    const auto ours = [&](CodecFamily family, const std::string& mode, const std::string& name) {
        const auto entry = std::find_if(catalogue.entries.begin(), catalogue.entries.end(),
                                        [&](const CodecEntry& e) { return e.family == family; });
        const auto modeAt = std::find(entry->modes.begin(), entry->modes.end(), mode);
        CodecFileJob job;
        job.inputPath = wave.string();
        job.outputPath = (dir / name).string();
        job.modeText = mode;
        fs::remove(job.outputPath);
        return Measure([&] {
            return EncodeWithInternalCodec(codecs, *entry,
                                           static_cast<int>(modeAt - entry->modes.begin()),
                                           fileSystem, settings, job, nullptr)
                       .code == 0;
        });
    };
    struct Row {
        const char* what;
        Timing program;
        Timing ours;
    };
    std::vector<Row> rows;
    const auto row = [&](const char* what, const std::string& command, CodecFamily family,
                         const std::string& mode, const std::string& name) {
        const auto [program, own] =
            Alternate([&] { return Measure([&] { return Shell(command); }); },
                      [&] { return ours(family, mode, name); });
        rows.push_back({what, program, own});
    };
    if (wanted("flac")) {
        row("FLAC level 5, verified, vs flac -5 -V",
            "flac -s -f -5 -V -o '" + (dir / "program.flac").string() + "' " + in,
            CodecFamily::Flac, "Level 5", "ours.flac");
    }
    if (wanted("opus")) {
        row("Opus 160 kBit/s vs opusenc --bitrate 160",
            "opusenc --quiet --bitrate 160 " + in + " '" + (dir / "program.opus").string() + "'",
            CodecFamily::Opus, "160 kBit/s", "ours.opus");
    }
    if (wanted("vorbis")) {
        row("Ogg Vorbis quality 5 vs oggenc -q 5",
            "oggenc -Q -q 5 -o '" + (dir / "program.ogg").string() + "' " + in, CodecFamily::Vorbis,
            "Quality 5", "ours.ogg");
    }

    std::printf("%d minutes of audio, medians of %d rounds\n", minutes, kRounds);
    for (const Row& row : rows) {
        std::printf(
            "%-42s program %7.2f s, ours %7.2f s, speed ratio %.2f (CPU %7.2f s / %7.2f "
            "s, %.2f)\n",
            row.what, row.program.wall, row.ours.wall, row.program.wall / row.ours.wall,
            row.program.cpu, row.ours.cpu, row.program.cpu / row.ours.cpu);
    }
    std::printf("peak memory of the internal encodings: %.1f MB\n", bench::PeakRssMb());
    fs::remove_all(dir);
    return 0;
}
