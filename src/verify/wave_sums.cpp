/*
 * Recomputes track sums from finished wave files by streaming their audio, in whole sectors, into
 * TrackSumsBuilders. SumWaveFiles takes either one file per audio track, each fed to its own
 * builder from that track's start sector, or one file fed to every track's builder from track 1's
 * start, each builder picking out its own sectors. Any failure returns an empty result with
 * `error` set.
 */
#include "verify/wave_sums.h"

#include <cstdio>
#include <memory>

#include "audio/wave_file.h"

namespace ps {

namespace {

constexpr std::size_t kSectorBytes = 2352;

// Feeds the audio of a wave file, as sectors from `firstSector` on, to every builder.
bool FeedFile(const std::string& path, std::int32_t firstSector,
              std::vector<TrackSumsBuilder>& builders, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    WaveFormatInfo info;
    if (!file || !ReadWaveFormat(file.get(), info) || !info.cdFormat) {
        error = path + ": not a readable 16-bit stereo 44.1 kHz wave file";
        return false;
    }
    // The audio data begins right after the data chunk's 4-byte length field.
    if (std::fseek(file.get(), static_cast<long>(info.dataLengthOffset + 4), SEEK_SET) != 0) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<std::uint8_t> buffer(kSectorBytes * 588);
    std::uint64_t left = info.dataLength;
    std::int32_t sector = firstSector;
    // Reads up to 588 sectors at a time, whole sectors only; a final remainder under one sector is
    // never fed. With dataLength 2,000,000 the reads are 588 sectors, then 262, leaving 800 bytes
    // unread.
    while (left >= kSectorBytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())) / kSectorBytes *
            kSectorBytes;
        if (std::fread(buffer.data(), 1, want, file.get()) != want) {
            error = path + ": ends before its stated length";
            return false;
        }
        const int sectors = static_cast<int>(want / kSectorBytes);
        // Every builder gets the same sectors and sorts them into its own parts.
        for (TrackSumsBuilder& builder : builders) {
            builder.add(sector, buffer.data(), sectors);
        }
        sector += sectors;
        left -= want;
    }
    return true;
}

}  // namespace

std::vector<WaveTrackSums> SumWaveFiles(const DiscToc& toc, const std::vector<std::string>& files,
                                        std::string& error) {
    const std::vector<DiscToc::Track> audio = toc.audioTracks();
    if (audio.empty() || files.empty()) {
        error = "the disc has no audio tracks or no file was given";
        return {};
    }
    if (files.size() != 1 && files.size() != audio.size()) {
        error = "give one file per audio track (" + std::to_string(audio.size()) +
                ") or one file of the whole disc";
        return {};
    }
    std::vector<WaveTrackSums> result;
    // Also taken when one file meets a one-track disc. Sectors past a track in its file, such as
    // the next pregap, fall into the builder's After part.
    if (files.size() == audio.size()) {
        for (std::size_t k = 0; k < audio.size(); ++k) {
            std::vector<TrackSumsBuilder> one{TrackSumsBuilder(toc, k + 1)};
            if (!FeedFile(files[k], audio[k].start, one, error)) {
                return {};
            }
            result.push_back({k + 1, files[k], one.front().result()});
        }
        return result;
    }
    std::vector<TrackSumsBuilder> builders;
    for (std::size_t k = 0; k < audio.size(); ++k) {
        builders.emplace_back(toc, k + 1);
    }
    if (!FeedFile(files.front(), audio.front().start, builders, error)) {
        return {};
    }
    for (std::size_t k = 0; k < audio.size(); ++k) {
        result.push_back({k + 1, files.front(), builders[k].result()});
    }
    return result;
}

}  // namespace ps
