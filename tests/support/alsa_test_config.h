#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace ps::test {

// A private ALSA configuration: the system's own, plus a capture device "pstest_in"
// that reads `in.raw` and a playback device "pstest_out" that writes `out.raw`, both
// in a folder of their own, through the file plugin over the null device. It is named
// by ALSA_CONFIG_PATH before the first ALSA call of the test program.
class AlsaTestConfig {
  public:
    static AlsaTestConfig& instance() {
        static AlsaTestConfig config;
        return config;
    }
    std::filesystem::path input() const { return folder_ / "in.raw"; }
    std::filesystem::path output() const { return folder_ / "out.raw"; }

  private:
    AlsaTestConfig() {
        folder_ =
            std::filesystem::temp_directory_path() / ("ps-alsa-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        std::ofstream(input(), std::ios::binary);
        std::ofstream conf(folder_ / "asound.conf");
        conf << "</usr/share/alsa/alsa.conf>\n"
             << "pcm.pstest_in { type file slave.pcm \"null\" file \"/dev/null\" infile \""
             << input().string() << "\" format \"raw\" }\n"
             << "pcm.pstest_out { type file slave.pcm \"null\" file \"" << output().string()
             << "\" format \"raw\" }\n";
        conf.close();
        ::setenv("ALSA_CONFIG_PATH", (folder_ / "asound.conf").c_str(), 1);
    }
    std::filesystem::path folder_;
};

}  // namespace ps::test
