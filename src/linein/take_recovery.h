#pragma once

#include <string>
#include <vector>

namespace ps {

class FileSystem;

// The name a take's temporary file begins with ("temp-take-XXXXXX.wav").
inline constexpr const char* kTakeFilePrefix = "temp-take-";
inline constexpr const char* kTakeFileSuffix = ".wav";

// Keeps every temporary take in `directory` that no live recorder holds (a program that
// ended during a take left it) as "Recovered take YYYY-MM-DD HH-MM.wav" (the time it was
// last written; numbered " (2)" and on when taken), its header fixed to the whole frames
// present. Returns the paths it was kept under; a file that cannot be renamed stays.
std::vector<std::string> RecoverLeftoverTakes(FileSystem& fileSystem, const std::string& directory);

}  // namespace ps
