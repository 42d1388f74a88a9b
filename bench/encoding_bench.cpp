// Encoding speed of the internal codecs against the programs a user would otherwise run:
// the internal layer 3 codec and the be library at 128 kBit/s against `lame -b 128`, layer 2
// at 192 kBit/s against `twolame -b 192`, WMA at 128 kBit/s against ffmpeg's wmav2, all
// on the same wave file in the same run. Usage: bench_encoding_bench [MINUTES] [WHICH...]
// (default 10 minutes and all four; WHICH is layer3, library, layer2 or wma). Besides the
// wall-clock times each row shows CPU seconds, the steadier figure on a busy machine (the
// wall clock also holds the fsync that makes our output durable).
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

#include "encode/be_encoder.h"
#include "encode/codec_manager.h"
#include "platform/linux/dynamic_library_linux.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "platform/linux/wma_writer_ffmpeg.h"
#include "settings/settings.h"
#include "support/process_usage.h"

namespace fs = std::filesystem;
using namespace ps;

namespace {

// Music-like audio: two tones that wander plus some noise, so the encoders work as hard
// as on a real disc.
void WriteWave(const fs::path& path, int minutes) {
    const std::uint32_t frames = static_cast<std::uint32_t>(minutes) * 60 * 44100;
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t bytes = frames * 4;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(176400);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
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
Timing Seconds(const std::function<bool()>& run) {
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

// The catalogue entry whose name begins with `prefix`: the positions depend on which
// codecs the machine has.
const CodecEntry& EntryNamed(const CodecCatalogue& catalogue, const std::string& prefix) {
    for (const CodecEntry& entry : catalogue.entries) {
        if (entry.name.rfind(prefix, 0) == 0) {
            return entry;
        }
    }
    std::fprintf(stderr, "no codec \"%s\" in the catalogue\n", prefix.c_str());
    std::exit(1);
}

int ModeIndex(const CodecEntry& entry, const std::string& text) {
    for (std::size_t i = 0; i < entry.modes.size(); ++i) {
        if (entry.modes[i] == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const fs::path dir = fs::temp_directory_path() / "ps-encoding-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path wave = dir / "in.wav";
    WriteWave(wave, minutes);
    const std::string in = "'" + wave.string() + "'";
    const fs::path library = fs::canonical(argv[0]).parent_path().parent_path() /
                             "lib/platterscoop/libplatterscoop-lameenc.so";

    LinuxFileSystem fileSystem;
    Settings settings;
    DlopenLibraryLoader loader;
    const std::unique_ptr<CodecDriver> layer3 = MakeLameCodecDriver();
    const std::unique_ptr<CodecDriver> layer2 = MakeTwolameCodecDriver();
    InternalCodecs codecs;
    codecs.drivers = {layer3.get(), layer2.get()};
    codecs.createWmaWriter = MakeWmaWriterFactory();
    // The shipped library is the LAME one; BladeEnc stays absent.
    codecs.openLibrary = [&](BeFlavour flavour) -> std::unique_ptr<DynamicLibrary> {
        if (flavour != BeFlavour::Lame) {
            return nullptr;
        }
        return loader.open(library.string());
    };
    const CodecCatalogue catalogue = BuildCodecCatalogue(codecs);

    const auto internal = [&](const CodecEntry& entry, const std::string& mode,
                              const std::string& output) {
        CodecFileJob job;
        job.inputPath = wave.string();
        job.outputPath = (dir / output).string();
        job.modeText = mode;
        return Seconds([&] {
            return EncodeWithInternalCodec(codecs, entry, ModeIndex(entry, mode), fileSystem,
                                           settings, job, nullptr)
                       .code == 0;
        });
    };
    struct Row {
        const char* what;
        Timing external;
        Timing ours;
    };
    std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&](const char* which) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), which) != chosen.end();
    };
    std::vector<Row> rows;
    Timing lame;
    if (wanted("layer3") || wanted("library")) {
        lame = Seconds(
            [&] { return Shell("lame --quiet -b 128 " + in + " " + (dir / "lame.mp3").string()); });
    }
    if (wanted("layer3")) {
        rows.push_back({"layer 3, 128 kBit/s (codec) vs lame -b 128", lame,
                        internal(EntryNamed(catalogue, "MPEG Layer-3"),
                                 "128 kBit/s, 44,100 Hz, Stereo", "codec.mp3")});
    }
    if (wanted("library")) {
        rows.push_back({"layer 3, 128 kBit/s (be library) vs lame -b 128", lame,
                        internal(EntryNamed(catalogue, "LameEnc"), "128 kBit/s, 44,100 Hz, Stereo",
                                 "library.mp3")});
    }
    if (wanted("layer2")) {
        const Timing twolame = Seconds([&] {
            return Shell("twolame --quiet -b 192 " + in + " " + (dir / "twolame.mp2").string());
        });
        rows.push_back({"layer 2, 192 kBit/s vs twolame -b 192", twolame,
                        internal(EntryNamed(catalogue, "MPEG Layer-2"),
                                 "192 kBit/s, 44,100 Hz, Stereo", "codec.mp2")});
    }
    if (wanted("wma")) {
        const Timing ffmpeg = Seconds([&] {
            return Shell("ffmpeg -v error -y -i " + in + " -c:a wmav2 -b:a 128k " +
                         (dir / "ffmpeg.wma").string());
        });
        rows.push_back({"WMA, 128 kBit/s vs ffmpeg -c:a wmav2 -b:a 128k", ffmpeg,
                        internal(EntryNamed(catalogue, "Microsoft Windows"),
                                 "128 kBit/s, 44,100 Hz, Stereo", "codec.wma")});
    }

    std::printf("%d minutes of audio\n", minutes);
    for (const Row& row : rows) {
        std::printf(
            "%-50s external %6.2f s, ours %6.2f s, speed ratio %.2f (CPU %6.2f s / %6.2f "
            "s, %.2f)\n",
            row.what, row.external.wall, row.ours.wall, row.external.wall / row.ours.wall,
            row.external.cpu, row.ours.cpu, row.external.cpu / row.ours.cpu);
    }
    std::printf("peak memory of the internal encodings: %.1f MB\n", bench::PeakRssMb());
    fs::remove_all(dir);
    return 0;
}
