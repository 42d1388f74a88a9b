// The window program with the line-in window open and idle (only the level meter runs):
// its share of one core, measured from outside over a stretch of seconds, for each input
// card given. The target is under 2 % of a core: the meter waits on the card instead of
// looking at it in a loop.
//
//   bench_line_in_idle_bench [seconds, default 10] [card ...]
//
// A card is a saved input card name: an ALSA device ("null", "default", a card of the
// machine) or "virtual:FILE". Without cards it measures ALSA's null device and the
// virtual card playing a tone at a real card's pace. The program runs on the offscreen
// platform unless DISPLAY is set, and each run ends with SIGTERM.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// User and system CPU seconds of a running process, from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which ends with the last ')'.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stod(field);
        } else if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void writeTone(const fs::path& path, int seconds) {
    const std::uint32_t frames = 44100U * static_cast<std::uint32_t>(seconds);
    const std::uint32_t data = frames * 4;
    const std::uint32_t header[] = {0x46464952, 36 + data, 0x45564157, 0x20746d66, 16,  0x00020001,
                                    44100,      176400,    0x00100004, 0x61746164, data};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<std::int16_t>(8000 * std::sin(0.06 * static_cast<double>(i)));
        samples[2 * i] = samples[2 * i + 1] = value;
    }
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
}

// Starts the program in `home` with the line-in window open on `card`, waits for it to
// settle, and measures its CPU share over `seconds`; -1 when it did not run.
double idleShare(const fs::path& home, const std::string& card, int seconds) {
    fs::create_directories(home / "music");
    std::ofstream(home / "platterscoop.ini")
        << "[MAIN]\nDestinationDirectory=" << (home / "music").string()
        << "\nDisplayTipOfTheDay=0\nStartInLineInMode=1\nLineInRecordMode=MANUAL\n"
        << "DefaultInputSoundCard=" << card << "\n";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PLATTERSCOOP_HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo", 1);
        if (std::getenv("DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        execl(PS_GUI_PATH, PS_GUI_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    // The start-up and the splash window, then the window's first seconds.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double before = processCpuSeconds(pid);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = processCpuSeconds(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        std::printf("  (the program did not end on SIGTERM within 10 s)\n");
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (before < 0 || after < 0) {
        return -1;
    }
    return (after - before) * 100.0 / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path base = fs::temp_directory_path() / ("ps-idle-bench-" + std::to_string(getpid()));
    std::vector<std::string> cards;
    for (int i = 2; i < argc; ++i) {
        cards.emplace_back(argv[i]);
    }
    if (cards.empty()) {
        writeTone(base / "tone.wav", 120);
        cards = {"null", "virtual:" + (base / "tone.wav").string()};
    }
    std::printf("line-in window idle, %d s each (target: under 2%% of a core)\n", seconds);
    bool allUnder = true;
    int index = 0;
    for (const std::string& card : cards) {
        const double share = idleShare(base / ("home" + std::to_string(index++)), card, seconds);
        if (share < 0) {
            std::printf("  %-40s did not run\n", card.c_str());
            allUnder = false;
            continue;
        }
        std::printf("  %-40s %6.2f %% of a core%s\n", card.c_str(), share,
                    share < 2.0 ? "" : "  (over the target)");
        allUnder = allUnder && share < 2.0;
    }
    std::error_code error;
    fs::remove_all(base, error);
    return allUnder ? 0 : 1;
}
