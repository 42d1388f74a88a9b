/*
 * Maps drive indexes to CD audio devices, and adds two helpers for the local year and directory
 * access. The constructor lists the /dev/sr* nodes once, in number order. Index 3 (D) is the first
 * node and later indexes follow it; indexes past the real nodes reach the devices that the
 * added-devices callback returns at the time of each call. Devices for real nodes are created on
 * first request and owned here, while added devices are only borrowed.
 */
#include "platform/linux/linux_platform.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/linux/cd_audio_device_linux.h"

namespace ps {

namespace {

constexpr int kFirstCdLetter = 3;  // D

}  // namespace

int localCurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts years from 1900, so the offset turns it into a calendar year.
    return local.tm_year + 1900;
}

bool canEnterDirectory(const std::string& directory) {
    // An empty path is refused before any system call. X_OK on a directory asks for search
    // permission, and the last check refuses an executable file that is not a directory.
    return !directory.empty() && ::access(directory.c_str(), X_OK) == 0 &&
           std::filesystem::is_directory(directory);
}

namespace {

// The sr nodes in number order (sr2 before sr10).
std::vector<std::string> cdDeviceNodes() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    // If /dev cannot be read, the error_code form yields no entries, so the list comes back empty
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 2 && name.rfind("sr", 0) == 0 &&
            std::all_of(name.begin() + 2, name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            found.emplace_back(std::stoi(name.substr(2)), entry.path().string());
        }
    }
    // The pairs sort by their number first, so sr2 lands before sr10; a sort by name would put
    // sr10 first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : found) {
        nodes.push_back(std::move(path));
    }
    return nodes;
}

}  // namespace

LinuxDrives::LinuxDrives() : nodes_(cdDeviceNodes()) {
    // One empty slot per real node; device() fills each slot on first use, so the two vectors
    // always have the same length.
    realDevices_.resize(nodes_.size());
}

LinuxDrives::~LinuxDrives() = default;

std::vector<CdAudioDevice*> LinuxDrives::addedDevices() const {
    return addedDevices_ ? addedDevices_() : std::vector<CdAudioDevice*>{};
}

bool LinuxDrives::isCdRom(int driveIndex) {
    return !deviceNode(driveIndex).empty();
}

std::string LinuxDrives::deviceNode(int driveIndex) {
    // Example with sr0, sr1 and one added device: index 3 gives /dev/sr0, 4 gives /dev/sr1, 5
    // gives "virtual", and 6 or anything below 3 gives an empty string.
    const int position = driveIndex - kFirstCdLetter;
    const int real = static_cast<int>(nodes_.size());
    if (position < 0) {
        return {};
    }
    if (position < real) {
        return nodes_[static_cast<std::size_t>(position)];
    }
    return position - real < static_cast<int>(addedDevices().size()) ? "virtual" : std::string();
}

CdAudioDevice* LinuxDrives::device(int driveIndex) {
    const int position = driveIndex - kFirstCdLetter;
    const int real = static_cast<int>(nodes_.size());
    if (position < 0) {
        return nullptr;
    }
    if (position < real) {
        auto& device = realDevices_[static_cast<std::size_t>(position)];
        if (!device) {
            device =
                std::make_unique<CdAudioDeviceLinux>(nodes_[static_cast<std::size_t>(position)]);
        }
        return device.get();
    }
    const auto virtuals = addedDevices();
    return position - real < static_cast<int>(virtuals.size())
               ? virtuals[static_cast<std::size_t>(position - real)]
               : nullptr;
}

LinuxPlatform::LinuxPlatform() : autostart(XdgAutostart::configHomeFromEnvironment()) {}

}  // namespace ps
