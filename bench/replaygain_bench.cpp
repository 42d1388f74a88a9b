// What the ReplayGain analysis adds to a FLAC encode: the program's FLAC encoder (level 5,
// verifying, as by default) on the same wave file with and without the loudness meter fed
// through the encoder's audio tap, as the program feeds it while it encodes.
//
// The two are timed in turn, round after round, the order turning each round, so that the
// load of a shared machine falls on both alike; the ratio is that of the medians, by wall
// time and by CPU time (the steadier figure on a shared machine). Target: at most 5 %.
//
//   bench_replaygain_bench [minutes of audio, default 60] [rounds, default 5]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "encode/codec_manager.h"
#include "platform/linux/ebur128_loudness.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/xiph_codec_drivers.h"
#include "settings/settings.h"
#include "support/process_usage.h"

namespace {

// Music-like audio: tones, noise and a slow swell, written as a wave file.
void WriteProgramme(const std::string& path, std::size_t frames) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const auto header = ps::WaveHeader::ForDataLength(static_cast<std::uint32_t>(frames * 4));
    const auto bytes = header.encode();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::vector<std::int16_t> block(2 * 44100);
    std::uint32_t noise = 1;
    for (std::size_t done = 0; done < frames; done += 44100) {
        const std::size_t n = std::min<std::size_t>(44100, frames - done);
        for (std::size_t k = 0; k < n; ++k) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(done + k);
            const double swell = 0.6 + 0.4 * std::sin(t / 441000.0);
            const double tone =
                swell * (9000.0 * std::sin(t * 0.0627) + 4000.0 * std::sin(t * 0.0131));
            const int r = static_cast<int>((noise >> 16) % 2001) - 1000;
            block[2 * k] = static_cast<std::int16_t>(tone + r);
            block[2 * k + 1] = static_cast<std::int16_t>(tone * 0.7 - r);
        }
        std::fwrite(block.data(), 4, n, file);
    }
    std::fclose(file);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::size_t frames = static_cast<std::size_t>(minutes) * 60 * 44100;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "ps-replaygain-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string wave = (dir / "in.wav").string();
    WriteProgramme(wave, frames);

    ps::LinuxFileSystem fileSystem;
    ps::Settings settings;
    settings.FlacVerify = true;
    const std::unique_ptr<ps::CodecDriver> flac = ps::MakeFlacCodecDriver();
    ps::InternalCodecs codecs;
    codecs.drivers = {flac.get()};
    const ps::CodecCatalogue catalogue = ps::BuildCodecCatalogue(codecs);
    const auto entry =
        std::find_if(catalogue.entries.begin(), catalogue.entries.end(),
                     [](const ps::CodecEntry& e) { return e.family == ps::CodecFamily::Flac; });
    if (entry == catalogue.entries.end()) {
        std::fprintf(stderr, "no FLAC encoder\n");
        return 1;
    }
    const auto mode = std::find(entry->modes.begin(), entry->modes.end(), "Level 5");
    const auto analyser = ps::MakeEbur128Analyser();
    double lufs = 0.0;

    // The program's FLAC encode of the wave; with `gain`, the meter sees the audio as it goes.
    const auto encode = [&](bool gain, double& wall, double& cpu) {
        const std::string output = (dir / "out.flac").string();
        std::filesystem::remove(output);
        ps::CodecFileJob job;
        job.inputPath = wave;
        job.outputPath = output;
        job.modeText = "Level 5";
        std::unique_ptr<ps::LoudnessMeter> meter;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ps::bench::CpuSeconds();
        if (gain) {
            meter = analyser->createMeter();
            job.audioTap = [&meter](const std::int16_t* stereo, std::size_t n) {
                meter->add(stereo, n);
            };
        }
        const ps::CodecFileResult result = ps::EncodeWithInternalCodec(
            codecs, *entry, static_cast<int>(mode - entry->modes.begin()), fileSystem, settings,
            job, nullptr);
        if (meter) {
            meter->loudness(lufs);
        }
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = ps::bench::CpuSeconds() - cpuStart;
        return result.code == 0 && result.written;
    };

    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int gain = (k + round) % 2;
            double w = 0.0;
            double c = 0.0;
            if (!encode(gain == 1, w, c)) {
                std::fprintf(stderr, "the FLAC encode failed\n");
                return 1;
            }
            wall[gain].push_back(w);
            cpu[gain].push_back(c);
        }
    }
    const double audioSeconds = static_cast<double>(frames) / 44100.0;
    std::printf("%d minutes of audio, %.2f LUFS, %d rounds, medians:\n", minutes, lufs, rounds);
    std::printf(
        "  FLAC level 5, verified:                %7.2f s wall (%.0fx real time), "
        "%7.2f s CPU\n",
        Median(wall[0]), audioSeconds / Median(wall[0]), Median(cpu[0]));
    std::printf("  the same with the ReplayGain analysis: %7.2f s wall, %7.2f s CPU\n",
                Median(wall[1]), Median(cpu[1]));
    const double byWall = 100.0 * (Median(wall[1]) / Median(wall[0]) - 1.0);
    const double byCpu = 100.0 * (Median(cpu[1]) / Median(cpu[0]) - 1.0);
    std::printf("the analysis adds %.1f %% wall, %.1f %% CPU to the FLAC encode (target <= 5 %%)\n",
                byWall, byCpu);
    std::filesystem::remove_all(dir);
    return std::min(byWall, byCpu) <= 5.0 ? 0 : 1;
}
