// Cost of the ReplayGain analysis next to a FLAC encode of the same audio: the `flac -5`
// command on a wave file alone, and while the loudness meter is fed the same audio in
// the encoder's chunks (as the encoder hands it over), both until the loudness is known.
// The meter's own CPU time is given too.
//
//   bench_replaygain_bench [minutes of audio, default 20]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_file.h"
#include "platform/linux/ebur128_loudness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkFrames = 58800 / 4;  // what the internal codecs read at once
constexpr int kRuns = 3;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Music-like audio: tones, noise and a slow swell.
std::vector<std::int16_t> Programme(std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i);
        const double swell = 0.6 + 0.4 * std::sin(t / 441000.0);
        const double tone = swell * (9000.0 * std::sin(t * 0.0627) + 4000.0 * std::sin(t * 0.0131));
        const int n = static_cast<int>((noise >> 16) % 2001) - 1000;
        samples[2 * i] = static_cast<std::int16_t>(tone + n);
        samples[2 * i + 1] = static_cast<std::int16_t>(tone * 0.7 - n);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::size_t frames = static_cast<std::size_t>(minutes) * 60 * 44100;
    const std::vector<std::int16_t> samples = Programme(frames);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "ps-replaygain-bench";
    std::filesystem::create_directories(dir);
    const std::string wave = (dir / "in.wav").string();
    {
        std::FILE* file = std::fopen(wave.c_str(), "wb");
        const auto header = ps::WaveHeader::ForDataLength(static_cast<std::uint32_t>(frames * 4));
        const auto bytes = header.encode();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fwrite(samples.data(), 4, frames, file);
        std::fclose(file);
    }
    const std::string command =
        "flac -5 -f -s -o '" + (dir / "out.flac").string() + "' '" + wave + "'";
    double flac = 1e9;
    double analysis = 1e9;
    const auto analyser = ps::MakeEbur128Analyser();
    double lufs = 0.0;
    double both = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        Clock::time_point start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "flac failed\n");
            return 1;
        }
        flac = std::min(flac, SecondsSince(start));

        start = Clock::now();
        auto meter = analyser->createMeter();
        for (std::size_t at = 0; at < frames; at += kChunkFrames) {
            meter->add(samples.data() + 2 * at, std::min(kChunkFrames, frames - at));
        }
        meter->loudness(lufs);
        analysis = std::min(analysis, SecondsSince(start));

        // The encoder's pace: the audio goes to the meter as the encode proceeds.
        start = Clock::now();
        meter = analyser->createMeter();
        std::thread feeder([&] {
            const double pace = flac / static_cast<double>(frames);
            for (std::size_t at = 0; at < frames; at += kChunkFrames) {
                std::this_thread::sleep_until(
                    start + std::chrono::duration<double>(pace * static_cast<double>(at)));
                meter->add(samples.data() + 2 * at, std::min(kChunkFrames, frames - at));
            }
        });
        const bool encoded = std::system(command.c_str()) == 0;
        feeder.join();
        meter->loudness(lufs);
        both = std::min(both, SecondsSince(start));
        if (!encoded) {
            return 1;
        }
    }
    const double audioSeconds = static_cast<double>(frames) / 44100.0;
    std::printf("%d minutes of audio, %.2f LUFS\n", minutes, lufs);
    std::printf("flac -5:            %7.3f s  (%.0fx real time)\n", flac, audioSeconds / flac);
    std::printf("ReplayGain analysis: %7.3f s  (%.0fx real time)\n", analysis,
                audioSeconds / analysis);
    std::printf("flac -5 with the analysis beside it: %7.3f s\n", both);
    std::printf("the analysis adds %.1f %% to the FLAC encode (its CPU time: %.1f %%)\n",
                100.0 * (both - flac) / flac, 100.0 * analysis / flac);
    std::filesystem::remove_all(dir);
    return 0;
}
