#include "linein/take_recovery.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "audio/wave_file.h"
#include "platform/file_system.h"

namespace ps {

namespace {

bool IsTakeFile(const std::string& name) {
    const std::string prefix = kTakeFilePrefix;
    const std::string suffix = kTakeFileSuffix;
    return name.size() == prefix.size() + 6 + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

// "YYYY-MM-DD HH-MM" of the file's last change, in local time.
std::string TimeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    std::time_t when = std::time(nullptr);
    if (!error) {
        when = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    }
    char text[32] = "";
    if (const std::tm* local = std::localtime(&when)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H-%M", local);
    }
    return text;
}

}  // namespace

std::vector<std::string> RecoverLeftoverTakes(FileSystem& fileSystem,
                                              const std::string& directory) {
    std::vector<std::string> kept;
    std::error_code error;
    const std::filesystem::path folder = directory.empty() ? "." : directory;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (IsTakeFile(entry.path().filename().string()) && entry.is_regular_file(error)) {
            found.push_back(entry.path());
        }
    }
    for (const std::filesystem::path& path : found) {
        // Named after the take's last write, before the repair changes that.
        const std::string stem = (folder / ("Recovered take " + TimeOf(path))).string();
        // A take still being written is locked by its recorder, here or in another process.
        std::FILE* file = fileSystem.openUnlocked(path.string());
        if (file == nullptr) {
            continue;
        }
        if (RepairWaveFile(file, path.string()) < 0 || !fileSystem.syncFile(file)) {
            // Nothing behind a header yet (its recorder may just have made it), or a file
            // that cannot be fixed: it stays as it is.
            std::fclose(file);
            continue;
        }
        std::string target = stem + ".wav";
        for (int n = 2; n < 1000; ++n) {
            const MoveResult moved = fileSystem.moveWithoutReplace(path.string(), target);
            if (moved == MoveResult::Moved) {
                kept.push_back(target);
                break;
            }
            if (moved == MoveResult::Failed) {
                break;
            }
            target = stem + " (" + std::to_string(n) + ").wav";
        }
        std::fclose(file);
    }
    return kept;
}

}  // namespace ps
