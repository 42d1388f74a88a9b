// What verification costs a burst rip of a generated 74-minute disc: the rip alone; the rip
// with the AccurateRip and CUETools database sums taken as the audio passes (as a grab
// takes them); the fast path on a disc the database confirms (the burst rip with the sums,
// the database's reply read and every track found accurate, so nothing is read again); and
// Test & Copy (a read that writes nothing, then the copy with the sums).
//
// The virtual drive reads at the pace of a fast real drive (48x unless told otherwise): a
// burst rip takes as long as the drive needs, and the sums are taken while it reads. With
// a drive of unlimited speed the rip is a copy in memory, and any pass over the audio,
// the sums', costs far more than 3 % of it.
//
// The four are timed in turn, round after round, the order turning each round, so that
// the load of a shared machine falls on all of them alike; the ratios are those of the
// medians, by wall time (the targets') and by CPU time. Targets: sums at most 1.03, the
// fast path at most 1.10, Test & Copy at most 2.1.
//
//   bench_verify_bench [rounds, default 3] [minutes of the disc, default 74]
//                      [drive speed in times real time, default 48; 0 unlimited]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cdaccess/extraction.h"
#include "support/bench_disc.h"
#include "verify/accuraterip.h"
#include "verify/disc_toc.h"
#include "verify/hashes.h"
#include "verify/track_sums.h"

namespace {

enum class Mode { Plain, Sums, FastPath, TestAndCopy };
constexpr std::array<Mode, 4> kModes = {Mode::Plain, Mode::Sums, Mode::FastPath, Mode::TestAndCopy};
constexpr std::array<const char*, 4> kNames = {"burst rip", "with sums", "fast path",
                                               "Test & Copy"};

struct Seconds {
    double wall = 0.0;
    double cpu = 0.0;
};

ps::DiscToc TocOf(const ps::DiscTable& table) {
    ps::DiscToc toc;
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        const auto& track = table.tracks[static_cast<std::size_t>(t)];
        toc.tracks.push_back({t, track.startSector, track.dataTrack});
        toc.leadOut = track.endSector + 1;
    }
    return toc;
}

// The database's reply file for the disc: one pressing with the true v2 sums.
std::string ReplyOf(const ps::DiscToc& toc, const std::vector<ps::TrackSums>& sums) {
    const ps::AccurateRipId id = ps::AccurateRipIdOf(toc);
    std::string bytes;
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            bytes += static_cast<char>(v >> (8 * b));
        }
    };
    bytes += static_cast<char>(sums.size());
    put32(id.id1);
    put32(id.id2);
    put32(id.cddb);
    for (const ps::TrackSums& s : sums) {
        bytes += static_cast<char>(20);
        put32(s.v2);
        put32(s.frame450);
    }
    return bytes;
}

class Bench {
  public:
    Bench(std::int32_t sectors, const ps::VirtualFaults& faults)
        : image_("ps_verify_bench", sectors), rig_(image_.cue(), faults) {
        settings_.synchMethod = 1;  // buffered burst
        settings_.destinationDirectory = image_.directory().string();
    }

    bool ready() const { return rig_.ready(); }
    const std::string& error() const { return rig_.error; }

    // One untimed rip with the sums gives the reply a confirming database would send.
    bool prepareReply() {
        toc_ = TocOf(rig_.table);
        std::vector<ps::TrackSums> sums;
        for (int t = rig_.table.firstTrack; t <= rig_.table.lastTrack; ++t) {
            ps::TrackSumsBuilder builder(toc_, static_cast<std::size_t>(t));
            if (ripTrack(t, image_.file("warm.wav"), &builder, false) != 1) {
                return false;
            }
            sums.push_back(builder.result());
        }
        std::filesystem::remove(image_.file("warm.wav"));
        reply_ = ReplyOf(toc_, sums);
        return true;
    }

    std::optional<Seconds> time(Mode mode) {
        std::vector<std::string> outputs;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = ps::bench::CpuSeconds();
        std::vector<std::uint32_t> v1;
        std::vector<std::uint32_t> v2;
        for (int t = rig_.table.firstTrack; t <= rig_.table.lastTrack; ++t) {
            outputs.push_back(image_.file("track" + std::to_string(t) + ".wav"));
            std::optional<ps::TrackSumsBuilder> sums;
            if (mode != Mode::Plain) {
                sums.emplace(toc_, static_cast<std::size_t>(t));
            }
            if (ripTrack(t, outputs.back(), sums ? &*sums : nullptr, mode == Mode::TestAndCopy) !=
                1) {
                return std::nullopt;
            }
            if (sums) {
                v1.push_back(sums->result().v1);
                v2.push_back(sums->result().v2);
            }
        }
        if (mode == Mode::FastPath) {
            // What the grab does once the burst copy is done: the reply read and each
            // track's sums looked up; a track not confirmed would be read again.
            const ps::AccurateRipId id = ps::AccurateRipIdOf(toc_);
            const auto chunks = ps::ParseAccurateRipReply(reply_, id);
            if (!chunks) {
                return std::nullopt;
            }
            for (std::size_t k = 0; k < v1.size(); ++k) {
                if (ps::EvaluateAccurateRip(*chunks, k + 1, v1[k], v2[k]).result !=
                    ps::ArResult::Accurate) {
                    std::fprintf(stderr, "track %zu not confirmed: the fast path would re-read\n",
                                 k + 1);
                    return std::nullopt;
                }
            }
        }
        Seconds spent;
        spent.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        spent.cpu = ps::bench::CpuSeconds() - cpuBegin;
        for (const std::string& output : outputs) {
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
        }
        return spent;
    }

  private:
    int ripTrack(int t, const std::string& output, ps::TrackSumsBuilder* sums, bool test) {
        settings_.outputPath = output;
        ps::RecordRequest request;
        request.startSector = rig_.table.tracks[static_cast<std::size_t>(t)].startSector;
        request.endSector = rig_.table.tracks[static_cast<std::size_t>(t)].endSector;
        ps::ExtractionStatistics statistics;
        if (test) {
            std::uint32_t crc = 0;
            request.audioTap = [&crc](std::int32_t, const std::uint8_t* data, int sectors) {
                crc = ps::Crc32Update(crc, data, static_cast<std::size_t>(sectors) * 2352);
            };
            const int result =
                rig_.session.extraction().StartRecord(request, rig_.table, statistics, settings_);
            if (result != 1) {
                return result;
            }
        }
        request.options = ps::RecordRequest::kWriteFile;
        request.audioTap = nullptr;
        if (sums != nullptr) {
            request.audioTap = [sums](std::int32_t sector, const std::uint8_t* data, int n) {
                sums->add(sector, data, n);
            };
        }
        return rig_.session.extraction().StartRecord(request, rig_.table, statistics, settings_);
    }

    ps::bench::DiscImage image_;
    ps::bench::AspiRig rig_;
    ps::ExtractionSettings settings_;
    ps::DiscToc toc_;
    std::string reply_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 74;
    ps::VirtualFaults faults;
    faults.speed = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 48.0;
    Bench bench(minutes * 60 * 75, faults);
    if (!bench.ready()) {
        std::fprintf(stderr, "%s\n", bench.error().c_str());
        return 1;
    }
    if (!bench.prepareReply()) {
        std::fprintf(stderr, "the untimed rip failed\n");
        return 1;
    }
    std::array<std::vector<double>, 4> wall;
    std::array<std::vector<double>, 4> cpu;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < kModes.size(); ++k) {
            const std::size_t m = (k + static_cast<std::size_t>(round)) % kModes.size();
            const std::optional<Seconds> spent = bench.time(kModes[m]);
            if (!spent) {
                std::fprintf(stderr, "%s failed\n", kNames[m]);
                return 1;
            }
            wall[m].push_back(spent->wall);
            cpu[m].push_back(spent->cpu);
        }
    }
    const double audio = minutes * 60.0;
    std::printf("%d-minute disc, drive at %.0fx (0: unlimited), %d rounds, medians:\n", minutes,
                faults.speed, rounds);
    for (std::size_t m = 0; m < kModes.size(); ++m) {
        std::printf("  %-12s %7.2f s wall (%5.0fx real time), %7.2f s CPU\n", kNames[m],
                    Median(wall[m]), audio / Median(wall[m]), Median(cpu[m]));
    }
    const double targets[] = {0.0, 1.03, 1.10, 2.1};
    bool met = true;
    for (std::size_t m = 1; m < kModes.size(); ++m) {
        const double byWall = Median(wall[m]) / Median(wall[0]);
        const double byCpu = Median(cpu[m]) / Median(cpu[0]);
        std::printf("%-12s / burst rip: %.3f wall, %.3f CPU (target <= %.2f)\n", kNames[m], byWall,
                    byCpu, targets[m]);
        met = met && byWall <= targets[m];
    }
    return met ? 0 : 1;
}
