/*
 * Estimates the time and disk space a grab of the selected tracks needs and formats both for the
 * status texts. estimateSecondsLeft sums the selected frames, turns them into read, normalize and
 * encode times from the speed settings and adds a per-track overhead; estimateDiskSpace follows
 * the running and peak bytes of wave and compressed files, taking the compressed rate from
 * codecBytesPerSecond or kL3encBitrates. averagedCdSpeed blends a drive speed with a measured one,
 * and FilesystemFreeSpace gives the free space the disk estimate is shown against.
 */
#include "tracks/track_estimates.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "cdaccess/read_method.h"
#include "i18n/text_table.h"
#include "settings/settings.h"

namespace ps {

namespace {

constexpr double kFramesPerSecond = 75.0;
constexpr std::int64_t kBytesPerFrame = 2352;
// 44100 samples a second of two 16-bit channels; 2352 is one seventy-fifth of it.
constexpr std::int64_t kBytesPerSecond = 176400;
constexpr std::int64_t kWaveHeaderBytes = 44;
constexpr double kBytesPerMegabyte = 1048576.0;
constexpr double kHighQualityFactor = 1.61;
constexpr int kOverheadSeconds = 2;
constexpr int kEncoderProgramOverheadSeconds = 3;

// Frames of a selected track as the time estimate counts them.
std::int64_t estimateFrames(const TrackRecord& track, const Settings& settings) {
    // A partial rip counts PartialLength times 75 frames for each track, whatever its length.
    if (settings.PartialRips) {
        return static_cast<std::int64_t>(settings.PartialLength) * 75;
    }
    return static_cast<std::int64_t>(track.end) - track.start;
}

// Seconds of encoding for each second of audio.
double encodeFactor(const Settings& settings) {
    if (settings.InternalCodec) {
        return settings.L3encHQBit ? settings.CodecHq : settings.CodecLq;
    }
    if (settings.UseOwnL3encArguments) {
        return settings.EncodingSpeed[11];
    }
    const auto index = static_cast<std::size_t>(settings.bitrateIndex());
    // A bitrate index outside the table gives 0, so encoding adds no time.
    const double factor =
        index < settings.EncodingSpeed.size() ? settings.EncodingSpeed[index] : 0.0;
    return settings.L3encHQBit ? factor * kHighQualityFactor : factor;
}

std::int64_t leadingNumber(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = value * 10 + (c - '0');
        // Stops growing past 100000000, so a long digit run cannot overflow; "128 kBit" gives 128
        // and a text without a leading digit gives 0.
        if (value > 100000000) {
            break;
        }
    }
    return value;
}

}  // namespace

// A destination that does not exist yet is made when the grab starts, on the disk of its
// nearest existing parent: that disk's free space is the one that counts.
std::optional<std::uint64_t> FilesystemFreeSpace::freeBytes(const std::string& directory) const {
    if (directory.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::path place = std::filesystem::absolute(directory, error);
    // The root has no relative path, which ends the walk; for /rips/new/album with only /rips
    // existing, the space of /rips is measured.
    while (!std::filesystem::exists(place, error) && place.has_relative_path()) {
        place = place.parent_path();
    }
    const std::filesystem::space_info info = std::filesystem::space(place, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.available);
}

std::int16_t averagedCdSpeed(std::int16_t current, std::int64_t measured) {
    // A read without a drive's limit (the virtual drive unthrottled) must not make the
    // next real copy's estimate a fraction of what it takes; a value stored by such a
    // read is brought back within reach the same way.
    const auto capped = [](std::int64_t speed) { return std::min(speed, kFastestDriveSpeed); };
    // With both below kFastestDriveSpeed, 400 and 600 give 500; the clamp keeps the result at
    // least 1, so two zeros give 1.
    const std::int64_t average = (capped(current) + capped(measured)) / 2;
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(average, 1, std::numeric_limits<std::int16_t>::max()));
}

std::int64_t estimateSecondsLeft(const DiscRecord& disc, const Settings& settings,
                                 bool directEncodeActive, const TimeEstimateJob& job) {
    const bool idle = job.phase == TimeEstimateJob::kIdle;
    // While a job runs, the rows before rowsDone are finished and left out.
    const std::size_t firstRow = idle ? 0 : job.rowsDone;
    std::int64_t frames = 0;
    int tracks = 0;
    for (std::size_t row = firstRow; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        if (track.selected) {
            frames += estimateFrames(track, settings);
            ++tracks;
        }
    }
    const double audioSeconds = static_cast<double>(frames) / kFramesPerSecond;
    // ANALOG plays the disc in real time whatever the drive could do.
    const int cdSpeed = settings.accessMode == access_mode::kAnalog ? 100 : settings.CDSpeed;
    // A speed of 0 (an edited settings file) would divide by zero; it adds nothing.
    const double readTime = cdSpeed > 0 ? audioSeconds * 100.0 / cdSpeed : 0.0;
    double normalizeTime = 0.0;
    if (settings.UseNormalizing && settings.ComputerSpeed != 0) {
        normalizeTime = audioSeconds / (settings.ComputerSpeed * 0.01);
    }
    double encodeTime = 0.0;
    double grabbedEncodeTime = 0.0;
    if (settings.UseL3enc) {
        const double factor = encodeFactor(settings);
        encodeTime = audioSeconds * factor;
        // While a job runs with RipAllTracksBeforeEncoding, job.grabbedFramesToEncode adds its own
        // encoding time at the same factor.
        if (!idle && settings.RipAllTracksBeforeEncoding) {
            grabbedEncodeTime =
                static_cast<double>(job.grabbedFramesToEncode) / kFramesPerSecond * factor;
        }
    }
    double overhead = static_cast<double>(tracks) * kOverheadSeconds;
    if (settings.UseL3enc && !settings.InternalCodec) {
        overhead += static_cast<double>(tracks) * kEncoderProgramOverheadSeconds;
    }
    // Direct encoding overlaps reading and encoding, so only the longer counts. Idle, 600 s over 2
    // tracks at CDSpeed 400 with an internal codec factor of 0.5 and no normalizing: 150 + 300 + 2
    // × 2 = 454 s.
    const double readAndEncode =
        directEncodeActive ? std::max(readTime, encodeTime) : readTime + encodeTime;
    const double total = readAndEncode + normalizeTime + overhead + grabbedEncodeTime;
    // Catches NaN as well as zero and below.
    if (!(total > 0.0)) {
        return 0;
    }
    // The cap keeps the cast within std::int64_t.
    return static_cast<std::int64_t>(std::min(total, 1e15));
}

std::string formatTimeLeft(const TextTable& texts, std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    // 3725 s gives 1, 2 and 5; hours wrap past 98.
    const int hours = static_cast<int>((seconds / 3600) % 99);
    const int minutes = static_cast<int>((seconds / 60) % 60);
    const int rest = static_cast<int>(seconds % 60);
    return texts.format("TimeLeftStatus", hours, minutes, rest);
}

namespace {

// A PCM format names no bitrate ("22,050 Hz, 8 Bit, Mono"); its bytes per second follow
// from rate, sample size and channels. 0 for any other text.
std::int64_t pcmBytesPerSecond(std::string_view codecMode) {
    const std::size_t hz = codecMode.find(" Hz, ");
    const std::size_t bit = codecMode.find(" Bit, ");
    // A text with "kBit", or with " Bit, " before " Hz, ", gives 0 and is left to
    // codecBytesPerSecond's other rules.
    if (codecMode.find("kBit") != std::string_view::npos || hz == std::string_view::npos ||
        bit == std::string_view::npos || bit < hz) {
        return 0;
    }
    std::int64_t rate = 0;
    // "22,050 Hz, 8 Bit, Mono" reads rate 22050 with the comma skipped, 8 bits from the text after
    // " Hz, " and one channel, giving 22050 bytes per second; any other character before " Hz, "
    // gives 0.
    for (const char c : codecMode.substr(0, hz)) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            rate = rate * 10 + (c - '0');
        } else if (c != ',') {
            return 0;
        }
    }
    const std::int64_t bits = leadingNumber(codecMode.substr(hz + 5));
    const std::int64_t channels =
        codecMode.substr(bit).find("Mono") != std::string_view::npos ? 1 : 2;
    return rate > 1000000 ? 0 : rate * channels * bits / 8;
}

}  // namespace

std::int64_t codecBytesPerSecond(std::string_view codecMode) {
    // FLAC's levels name no bitrate: CD audio typically shrinks to about 60 %. Vorbis's
    // qualities are taken at their nominal bitrates.
    if (codecMode.substr(0, 6) == "Level ") {
        // 176400 × 6 / 10 = 105840 bytes per second.
        return kBytesPerSecond * 6 / 10;
    }
    if (codecMode.substr(0, 8) == "Quality ") {
        static constexpr std::int64_t kVorbisKbps[] = {45,  64,  80,  96,  112, 128,
                                                       160, 192, 224, 256, 320, 500};
        const std::string_view quality = codecMode.substr(8);
        // A negative quality takes index 0 (45 kbps); "Quality 5" takes index 6, 160 kbps, 20000
        // bytes per second; the clamp caps the index at 11.
        const std::int64_t index =
            quality.substr(0, 1) == "-"
                ? 0
                : std::clamp<std::int64_t>(leadingNumber(quality) + 1, 1, 11);
        return kVorbisKbps[index] * 125;
    }
    if (const std::int64_t pcm = pcmBytesPerSecond(codecMode); pcm > 0) {
        return pcm;
    }
    // The leading number is taken as kbps (128 gives 16000 bytes per second); a text that starts
    // otherwise gets the digits right before " kBit".
    std::int64_t number = leadingNumber(codecMode);
    if (number == 0) {
        const std::size_t unit = codecMode.find(" kBit");
        if (unit != std::string_view::npos) {
            std::size_t begin = unit;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(codecMode[begin - 1]))) {
                --begin;
            }
            number = leadingNumber(codecMode.substr(begin, unit - begin));
        }
    }
    return number * 125;
}

DiskSpaceEstimate estimateDiskSpace(const DiscRecord& disc, const Settings& settings,
                                    bool directEncodeActive,
                                    std::optional<std::uint64_t> freeBytes) {
    DiskSpaceEstimate estimate;
    std::int64_t bytesPerSecond = 0;
    if (settings.UseL3enc) {
        if (settings.InternalCodec) {
            bytesPerSecond = codecBytesPerSecond(settings.CodecMode);
        } else {
            const auto index = static_cast<std::size_t>(settings.bitrateIndex());
            // One eighth of the table entry; an index outside it gives 0.
            bytesPerSecond = index < kL3encBitrates.size() ? kL3encBitrates[index] / 8 : 0;
        }
    }
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        if (!track.selected) {
            continue;
        }
        const std::int64_t frames = settings.PartialRips
                                        ? static_cast<std::int64_t>(settings.PartialLength) * 75
                                        : static_cast<std::int64_t>(track.frames());
        std::int64_t wave = 0;
        if (!directEncodeActive) {
            // frames / 75 is whole seconds here, so a partial wave is seconds × 176400 plus the
            // 44-byte header.
            wave = settings.PartialRips ? frames / 75 * kBytesPerSecond + kWaveHeaderBytes
                                        : frames * kBytesPerFrame + kWaveHeaderBytes;
        }
        estimate.sum += wave;
        // maximum keeps the peak of the running sum. With DeleteWave and per-track encoding, two
        // tracks of 50 MB wave and 5 MB compressed go 50, 55, 5, 55, 60, 10: 60 MB is needed, not
        // the final 10.
        estimate.maximum = std::max(estimate.maximum, estimate.sum);
        if (settings.UseL3enc) {
            estimate.sum += bytesPerSecond * frames / 75;
            estimate.maximum = std::max(estimate.maximum, estimate.sum);
            if (settings.DeleteWave && !settings.RipAllTracksBeforeEncoding) {
                estimate.sum -= wave;
            }
        }
    }
    estimate.neededMb = static_cast<double>(estimate.maximum) / kBytesPerMegabyte;
    estimate.freeKnown = freeBytes.has_value();
    // Unknown free space shows as 0 with freeKnown false.
    estimate.freeMb = freeBytes ? static_cast<double>(*freeBytes) / kBytesPerMegabyte : 0.0;
    return estimate;
}

std::string formatDiskNeeded(const TextTable& texts, const DiskSpaceEstimate& estimate) {
    return texts.format("DiskNeededStatus", estimate.neededMb, estimate.freeMb);
}

}  // namespace ps
