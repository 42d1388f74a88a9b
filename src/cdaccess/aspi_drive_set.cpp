/*
 * Builds a session's drive set. It checks whether the real pass-through has a CD drive and lets
 * the added-drive source open with that knowledge. It then chains the real pass-through ahead of
 * the added one, runs discovery and selects drive 0. Each listed drive gets a drive letter. Each
 * drive owned by the added pass-through also gets a CD audio device from the source, registered
 * under that letter and held in addedCdAudio_, which addedDrives and addedCdAudioDevices read back
 * in list order.
 */
#include "cdaccess/aspi_drive_set.h"

#include <algorithm>

#include "cdaccess/drive_types.h"

namespace ps {

namespace {
constexpr int kFirstCdLetter = 3;  // D:
}

bool hasCdDrive(PassThrough& passThrough) {
    // Adapter numbers are cast to a byte below, so the count is kept within 0..255, and a negative
    // count scans nothing.
    const int adapters = std::clamp(passThrough.hostAdapterCount(), 0, 255);
    for (int adapter = 0; adapter < adapters; ++adapter) {
        for (int id = 0; id < AspiTransport::kTargetsPerAdapter; ++id) {
            // Only unit 0 of each target is probed.
            const ScsiTarget target{static_cast<std::uint8_t>(adapter),
                                    static_cast<std::uint8_t>(id), 0};
            if (isCdDeviceType(passThrough.deviceType(target))) {
                return true;
            }
        }
    }
    return false;
}

// Members are built in declaration order, so chain_ exists before trace_ wraps it, and cdAudio_
// exists before drive_ takes its address. The transport talks to the trace when one was made,
// otherwise to the chain directly.
AspiDriveSet::AspiDriveSet(Clock& clock, AspiHooks hooks)
    : trace_(traceFromEnvironment(chain_)),
      transport_(trace_ ? *trace_ : static_cast<PassThrough&>(chain_), clock, std::move(hooks)),
      drive_(transport_, &cdAudio_) {}

bool AspiDriveSet::open(PassThrough* real, AddedDrives* added, std::string& error) {
    added_ = added;
    const bool realDrives = real != nullptr && hasCdDrive(*real);
    // A failure here returns before anything is appended, so the chain stays empty.
    if (added_ != nullptr && !added_->open(realDrives, addedPassThrough_, error)) {
        return false;
    }
    // Real adapters are appended first, so they take the low host adapter numbers and the added
    // adapters follow them.
    chain_.append(real);
    chain_.append(addedPassThrough_);

    transport_.discoverDrives();
    transport_.selectDrive(0);
    letters_.clear();
    const auto& drives = transport_.drives();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The drive at list index i gets letter 3 + i. Three drives get 3, 4 and 5 (D:, E:, F:).
        const int letter = kFirstCdLetter + static_cast<int>(i);
        letters_.push_back(letter);
        if (addedPassThrough_ != nullptr && chain_.owner(drives[i].target) == addedPassThrough_) {
            const int targetId = drives[i].target.targetId;
            // An added drive for which the source gives no device still keeps its letter but has
            // no CD audio device.
            if (auto device = added_->cdAudioDevice(targetId)) {
                cdAudio_.add(letter, device.get());
                addedCdAudio_.emplace_back(targetId, std::move(device));
            }
        }
    }
    return true;
}

std::vector<AspiDriveSet::AddedDrive> AspiDriveSet::addedDrives() const {
    std::vector<AddedDrive> drives;
    for (const auto& [targetId, device] : addedCdAudio_) {
        drives.push_back({targetId, device.get()});
    }
    return drives;
}

std::vector<CdAudioDevice*> AspiDriveSet::addedCdAudioDevices() const {
    std::vector<CdAudioDevice*> devices;
    for (const auto& [targetId, device] : addedCdAudio_) {
        devices.push_back(device.get());
    }
    return devices;
}

}  // namespace ps
