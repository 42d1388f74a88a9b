#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ps::test {

// A wave file of any simple PCM format holding a sine of `hertz` on every channel. With
// `truncated`, the file ends halfway through the audio its data chunk announces.
inline void writeWave(const std::filesystem::path& path, int channels, int bits, int rate,
                      int frames, double amplitude, double hertz, bool truncated = false) {
    std::vector<std::uint8_t> audio;
    for (int i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * M_PI * hertz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                audio.push_back(static_cast<std::uint8_t>(std::lround(value / 256.0) + 128));
            } else {
                const auto sample = static_cast<std::int16_t>(std::lround(value));
                audio.push_back(static_cast<std::uint8_t>(sample & 0xff));
                audio.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
            }
        }
    }
    const auto dataBytes = static_cast<std::uint32_t>(audio.size());
    if (truncated) {
        audio.resize(audio.size() / 2);
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * blockAlign);
    u16(blockAlign);
    u16(static_cast<std::uint16_t>(bits));
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(audio.data()),
              static_cast<std::streamsize>(audio.size()));
}

struct PcmLevel {
    std::size_t frames = 0;
    double rms = 0;  // of the first channel, away from both ends
};

// The level of 16-bit little-endian audio with `channels` interleaved channels.
inline PcmLevel LevelOf16Bit(const std::uint8_t* bytes, std::size_t size, int channels) {
    PcmLevel level;
    level.frames = size / (2 * static_cast<std::size_t>(channels));
    const std::size_t margin = std::min<std::size_t>(level.frames / 10, 4000);
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t i = margin; i + margin < level.frames; ++i) {
        const std::uint8_t* at = bytes + i * 2 * static_cast<std::size_t>(channels);
        const double value = static_cast<std::int16_t>(at[0] | (at[1] << 8));
        sum += value * value;
        ++counted;
    }
    level.rms = counted == 0 ? 0 : std::sqrt(sum / static_cast<double>(counted));
    return level;
}

inline PcmLevel LevelOfCdAudio(const std::vector<std::uint8_t>& bytes) {
    return LevelOf16Bit(bytes.data(), bytes.size(), 2);
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string CommandOutput(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

struct DecodedAudio {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    double rms = 0;
};

// Measures a 16-bit wave file as a decoder wrote it.
inline DecodedAudio MeasureWave(const std::string& wavePath) {
    DecodedAudio decoded;
    const std::vector<std::uint8_t> wave = ReadFileBytes(wavePath);
    if (wave.size() < 44) {
        return decoded;
    }
    // Find the data chunk behind whatever chunks the decoder wrote.
    std::size_t at = 12;
    while (at + 8 <= wave.size() &&
           std::string(wave.begin() + static_cast<long>(at),
                       wave.begin() + static_cast<long>(at) + 4) != "data") {
        const std::uint32_t size = wave[at + 4] | (wave[at + 5] << 8) | (wave[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(wave[at + 7]) << 24);
        at += 8 + size;
    }
    if (at + 8 > wave.size()) {
        return decoded;
    }
    decoded.channels = wave[22];
    decoded.rate = static_cast<int>(wave[24] | (wave[25] << 8) | (wave[26] << 16));
    const std::size_t dataStart = at + 8;
    const PcmLevel level =
        LevelOf16Bit(wave.data() + dataStart, wave.size() - dataStart, decoded.channels);
    decoded.seconds = static_cast<double>(level.frames) / decoded.rate;
    decoded.rms = level.rms;
    decoded.ok = true;
    return decoded;
}

// Decodes with mpg123 (layers 3 and 2) and measures the result.
inline DecodedAudio DecodeWithMpg123(const std::string& path) {
    const std::string wave = path + ".decoded.wav";
    std::filesystem::remove(wave);
    const std::string command = "mpg123 -q -w '" + wave + "' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? MeasureWave(wave) : DecodedAudio{};
}

// Decodes with ffmpeg (WMA, wave files of any format) to 16-bit and measures the result.
inline DecodedAudio DecodeWithFfmpeg(const std::string& path) {
    const std::string wave = path + ".decoded.wav";
    std::filesystem::remove(wave);
    const std::string command =
        "ffmpeg -v error -y -i '" + path + "' -c:a pcm_s16le '" + wave + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? MeasureWave(wave) : DecodedAudio{};
}

// The duration a player reads from the file's headers.
inline double ProbedSeconds(const std::string& path) {
    const std::string out =
        CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    return out.empty() ? -1 : std::stod(out);
}

// A tag of the container as ffprobe reads it.
inline std::string ProbedTag(const std::string& path, const std::string& tag) {
    std::string out = CommandOutput("ffprobe -v error -show_entries format_tags=" + tag +
                                    " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The title field of the ID3v1 tag at the end of the file; empty without "TAG".
inline std::string Id3v1Title(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 128 || std::string(bytes.end() - 128, bytes.end() - 125) != "TAG") {
        return {};
    }
    std::string title(bytes.end() - 125, bytes.end() - 95);
    return title.substr(0, title.find('\0'));
}

// The comment field of an ID3v1 tag (its 28 bytes before the track number of v1.1).
inline std::string Id3v1Comment(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 128 || std::string(bytes.end() - 128, bytes.end() - 125) != "TAG") {
        return {};
    }
    std::string comment(bytes.end() - 31, bytes.end() - 1);
    return comment.substr(0, comment.find('\0'));
}

}  // namespace ps::test
