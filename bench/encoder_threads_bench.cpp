// A whole-disc grab with one encoder against one per core: a generated 74-minute disc of
// ten tracks in the virtual drive is grabbed by the command-line program, once with
// EncoderThreads=1 and once with 2, to MP3 with the internal layer 3 codec at 128 kBit/s,
// to FLAC at level 8, to MP3 with every track ripped before the encoding (the second phase),
// and, when lame is installed, with lame as the external encoder. It prints the time of the
// read alone, each grab's time, the ratio of two threads to one and the program's peak
// memory.
//
// Usage: bench_encoder_threads_bench [MINUTES [CASE]] (default 74, every case). The machine's other
// load counts in every figure; on a machine shared with other work the ratio is the figure to read,
// not the times.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_disc.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // the program's user and system time
    bool ok = false;
};

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakChildKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

Run Grab(const ps::bench::DiscImage& image, const std::string& name, const std::string& settings,
         int threads) {
    const fs::path out = image.directory() / (name + "-" + std::to_string(threads));
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path home = image.directory() / "home";
    fs::create_directories(home);
    const std::string command = "env PLATTERSCOOP_HOME='" + home.string() +
                                "' PLATTERSCOOP_VIRTUAL_DRIVE='" + image.cue() +
                                "' PLATTERSCOOP_VIRTUAL_FAULTS= " PS_CLI_PATH
                                " grab --set DefaultDrive=PLATTER --set UseL3enc=True"
                                " --set DeleteWave=True --set AccurateRip=False"
                                // One thread encodes at the priority the pool's runs take.
                                " --set EncoderPriority=1"
                                " --set DestinationDirectory='" +
                                out.string() + "' --set EncoderThreads=" + std::to_string(threads) +
                                settings + " > /dev/null 2>&1";
    const double cpuBefore = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = ChildCpuSeconds() - cpuBefore;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fs::remove_all(out);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 74;
    // A second argument measures only the case of that name.
    const std::string only = argc > 2 ? argv[2] : "";
    const ps::bench::DiscImage image("encoder-threads", minutes * 60 * 75);
    struct Case {
        const char* name;
        std::string settings;
        double target;
    };
    std::vector<Case> cases = {
        {"mp3-layer3-128",
         " --set InternalCodec=True --set 'WhatCodec=MPEG Layer-3'"
         " --set 'CodecMode=128 kBit/s, 44,100 Hz, Stereo'",
         0.55},
        {"flac-level8", " --set InternalCodec=True --set WhatCodec=FLAC --set 'CodecMode=Level 8'",
         0.55},
        // The loudness meter (on by default) runs beside each encoder: with one encoder it
        // takes the idle core, with one per core it competes with them. Without it the
        // figure is that of the encoders alone.
        {"flac-8-no-rg",
         " --set InternalCodec=True --set WhatCodec=FLAC --set 'CodecMode=Level 8'"
         " --set ReplayGain=False",
         0.55},
        // Every track read to a stored wave first: only the encoding after the read is shared.
        {"mp3-second-phase",
         " --set InternalCodec=True --set 'WhatCodec=MPEG Layer-3'"
         " --set 'CodecMode=128 kBit/s, 44,100 Hz, Stereo' --set RipAllTracksBeforeEncoding=True",
         0.65},
    };
    if (std::system("command -v lame > /dev/null 2>&1") == 0) {
        cases.push_back({"lame-external",
                         " --set InternalCodec=False --set L3encFilename=/usr/bin/lame", 0.58});
    } else {
        std::printf("lame is not installed: the external encoder is not measured\n");
    }
    // The read alone: the part no encoder thread can take over.
    const Run read = Grab(image, "read-only", " --set UseL3enc=False", 1);
    std::printf("%-16s %7.1f s\n", "read only", read.seconds);
    bool allOk = read.ok;
    for (const Case& c : cases) {
        if (!only.empty() && only != c.name) {
            continue;
        }
        const Run one = Grab(image, c.name, c.settings, 1);
        const Run two = Grab(image, c.name, c.settings, 2);
        allOk = allOk && one.ok && two.ok;
        // No grab on two cores can take less than half its CPU time: the floor shows how
        // much of a ratio is the work itself (a loudness meter beside each encoder, say).
        const double floor = two.cpuSeconds / 2.0 / one.seconds;
        std::printf(
            "%-16s 1 thread %7.1f s (CPU %5.1f s)   2 threads %7.1f s (CPU %5.1f s)   "
            "ratio %.2f (target <= %.2f, floor %.2f)%s\n",
            c.name, one.seconds, one.cpuSeconds, two.seconds, two.cpuSeconds,
            two.seconds / one.seconds, c.target, floor, one.ok && two.ok ? "" : "   a grab failed");
    }
    std::printf("peak memory of the program: %.1f MB (target < 128 MB)\n",
                static_cast<double>(PeakChildKilobytes()) / 1024.0);
    return allOk ? 0 : 1;
}
