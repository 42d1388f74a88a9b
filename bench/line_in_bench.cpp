// Line-in recording: the split detector's speed over a long recording, in times real
// time; the recorder's share of one core while it records a card that delivers in real
// time; what a disk that stalls for two seconds costs; and the memory over two hours of
// recording (fed as fast as the disk takes it).
//
//   bench_line_in_bench [minutes for the detector, default 60] [seconds at real time, default 20]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "audio/wave_audio_io.h"
#include "i18n/text_table.h"
#include "linein/line_in_recorder.h"
#include "linein/split_detector.h"
#include "platform/clock.h"
#include "platform/linux/alsa_sound.h"
#include "platform/linux/file_system_linux.h"
#include "settings/settings.h"
#include "support/process_usage.h"
#include "virtual/virtual_sound_card.h"

namespace fs = std::filesystem;

namespace {

// Pieces of 3 to 5 minutes of noise-like music with pauses of 3 s between them.
std::vector<std::int16_t> buffersOfMusic(int count, unsigned seed) {
    // The fixed seed makes every call with the same seed return the same samples; the result holds
    // `count` buffers of interleaved stereo, two samples per frame, drawn uniformly from -9000 to
    // 9000.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-9000, 9000);
    std::vector<std::int16_t> out(static_cast<std::size_t>(count) * ps::kSplitBufferFrames * 2);
    for (auto& s : out) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return out;
}

// ru_maxrss is the peak resident set so far, in kilobytes on Linux, so every reading is a
// high-water mark and never falls.
long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A disk whose commits can stall.
class StallingDisk final : public ps::FileSystem {
  public:
    ps::MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        return real.moveWithoutReplace(from, to);
    }
    bool replaceFile(const std::string& from, const std::string& to) override {
        return real.replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        return real.createFile(path, permissions);
    }
    std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                const std::string& suffix, unsigned permissions,
                                std::string& path) override {
        return real.createUniqueFile(directory, prefix, suffix, permissions, path);
    }
    std::FILE* openUnlocked(const std::string& path) override { return real.openUnlocked(path); }
    // The only call that differs from the real disk: with stallOnce set, the first sync sleeps 2 s
    // and clears the flag, so each disk stalls at most once.
    bool syncFile(std::FILE* file) override {
        if (stallOnce) {
            stallOnce = false;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        return real.syncFile(file);
    }
    bool ensureDirectory(const std::string& path) override { return real.ensureDirectory(path); }
    bool removeFile(const std::string& path) override { return real.removeFile(path); }
    ps::LinuxFileSystem real;
    bool stallOnce = false;
};

void detectorSpeed(int minutes) {
    // 15/2 buffers per second of audio, so a buffer is 2/15 s; 60 minutes gives 60 * 60 * 15 / 2 =
    // 27,000 buffers.
    const int buffers = minutes * 60 * 15 / 2;
    const std::vector<std::int16_t> loud = buffersOfMusic(64, 1);
    const std::vector<std::int16_t> quiet(ps::kSplitBufferFrames * 2, 0);
    ps::SplitDetector detector;
    detector.reset();
    std::vector<std::int16_t> buffer(ps::kSplitBufferFrames * 2);
    std::vector<std::int16_t> previous(buffer.size());
    int cuts = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < buffers; ++i) {
        // 4 minutes of music, then 3 s of silence.
        const bool silent = i % 1822 >= 1800;
        // Loud buffers cycle through the 64 distinct buffers of `loud`, so the detector does not
        // see one buffer over and over.
        const std::int16_t* from = silent ? quiet.data() : loud.data() + (i % 64) * buffer.size();
        std::copy(from, from + buffer.size(), buffer.begin());
        // The third argument grows by 2000/15 per buffer within a cycle, offset by 300; at buffer
        // 1800 of a cycle it is 1800 * 2000 / 15 + 300 = 240,300.
        if (detector.analyse(buffer.data(), previous.data(), (i % 1822) * 2000 / 15 + 300) !=
            ps::SplitAction::Keep) {
            ++cuts;
        }
        // The buffer just analysed becomes the previous one for the next call; on the first call
        // `previous` is all zeros.
        previous.swap(buffer);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf(
        "split detector: %d minutes analysed in %.3f s = %.0fx real time (target >= 2000x), %d "
        "cuts\n",
        minutes, seconds, minutes * 60 / seconds, cuts);
}

struct RealTimeRun {
    double cpuShare = 0;
    int dropped = 0;
};

RealTimeRun recordAtRealTime(int seconds, bool stall, const fs::path& folder) {
    ps::SteadyClock clock;
    ps::VirtualSoundCard card(clock, true);
    card.setSource(std::make_shared<ps::MemorySoundSource>([&] {
        // Eight buffers beyond those wanted, so the card still has audio when the last wanted
        // buffer arrives; 20 s wants 150 buffers and the source holds 158.
        const auto samples = buffersOfMusic(seconds * 15 / 2 + 8, 2);
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }()));
    ps::Settings settings;
    settings.DestinationDirectory = folder.string();
    StallingDisk disk;
    // The stalled run stalls the first sync by 2 s, about 15 buffers at 15/2 buffers per second,
    // which the recorder must absorb to drop none.
    disk.stallOnce = stall;
    ps::TextTable texts;
    ps::LineInRecorder recorder(settings, disk, texts);
    recorder.mode = ps::RecordMode::Manual;
    ps::AudioIn in(card);
    in.setStereo(true);
    in.setFrameRate(44100);
    in.setBufferSize(ps::LineInRecorder::kBufferBytes);
    const long wanted = seconds * 15L / 2;
    long heard = 0;
    // Returns false on the wanted-th buffer, so the card is asked for no more once the recording
    // has its length.
    in.onBufferFilled = [&](std::uint8_t* data, int& size) {
        recorder.bufferFilled(data, size);
        return ++heard < wanted;
    };
    ps::PollDescriptorWait wait;
    const double cpuBefore = ps::bench::CpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    in.record();
    recorder.record();
    // Servicing continues until the device closes.
    while (in.deviceOpen()) {
        in.waitAndService(wait, 100);
    }
    recorder.stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    RealTimeRun run;
    // CPU seconds over wall seconds, as a percentage of one core: 0.2 s of CPU over 20 s reads as
    // 1 %.
    run.cpuShare = (ps::bench::CpuSeconds() - cpuBefore) / wall * 100;
    run.dropped = recorder.totalDropped();
    // The recorded files are removed so the next run and the two-hour test start from an empty
    // folder.
    for (const auto& track : recorder.tracks()) {
        fs::remove(track.path);
    }
    return run;
}

void memoryOverTwoHours(const fs::path& folder) {
    ps::Settings settings;
    settings.DestinationDirectory = folder.string();
    ps::LinuxFileSystem disk;
    ps::TextTable texts;
    ps::LineInRecorder recorder(settings, disk, texts);
    std::vector<std::int16_t> buffer = buffersOfMusic(1, 3);
    recorder.record();
    const long before = maxResidentKb();
    long afterTenMinutes = 0;
    // Two hours at 15/2 buffers per second: 2 * 3600 * 15 / 2 = 54,000 buffers, all the same noise
    // buffer.
    const int buffers = 2 * 3600 * 15 / 2;
    for (int i = 0; i < buffers; ++i) {
        recorder.bufferFilled(reinterpret_cast<std::uint8_t*>(buffer.data()),
                              ps::LineInRecorder::kBufferBytes);
        // A 1 ms pause every 8 buffers, 6750 pauses in all, so the feed runs at about the pace the
        // disk takes.
        if (i % 8 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let the writer keep up
        }
        // Buffer 4500 ends 4500 / 7.5 = 600 s of audio, the ten-minute mark.
        if (i == 4500) {
            afterTenMinutes = maxResidentKb();
        }
    }
    recorder.stop();
    std::printf(
        "memory: %ld kB at the start, %ld kB after 10 min, %ld kB after 2 h of recording (%d "
        "dropped)\n",
        before, afterTenMinutes, maxResidentKb(), recorder.totalDropped());
    for (const auto& track : recorder.tracks()) {
        fs::remove(track.path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const fs::path folder =
        fs::temp_directory_path() / ("ps-line-in-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    detectorSpeed(minutes);
    const RealTimeRun plain = recordAtRealTime(seconds, false, folder);
    std::printf(
        "recording %d s at real time: %.2f %% of one core (target < 2 %%), %d buffers dropped\n",
        seconds, plain.cpuShare, plain.dropped);
    // The same length as the plain run, so the dropped counts of the two runs compare directly.
    const RealTimeRun stalled = recordAtRealTime(seconds, true, folder);
    std::printf("recording %d s with a 2 s disk stall: %d buffers dropped (target 0)\n", seconds,
                stalled.dropped);
    memoryOverTwoHours(folder);
    fs::remove_all(folder);
    return 0;
}
