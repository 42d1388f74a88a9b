/*
 * Lets a virtual CD drive join the machine's drives when the environment asks for one. open reads
 * the environment settings, builds the pass-through once and lends the caller a pointer to it. The
 * other methods find drives by target id through that pass-through, either to wrap one as an audio
 * device or to read the titles its disc image carries. driveAt finds nothing until open has built
 * the pass-through.
 */
#include "virtual/virtual_added_drives.h"

#include "virtual/virtual_cd_audio.h"

namespace ps {

bool VirtualDrivesFromEnvironment::open(bool machineHasCdDrive, PassThrough*& passThrough,
                                        std::string& error) {
    passThrough = nullptr;
    VirtualDriveEnvironment environment;
    if (!readVirtualDriveEnvironment(environment, error)) {
        return false;
    }
    // Without a request, a machine that has a CD drive gets no virtual one, while a machine
    // without a drive still gets the pass-through built below.
    if (!environment.requested && machineHasCdDrive) {
        return true;
    }
    // Built only once, so a second open reuses the same drives and their state.
    if (!passThrough_) {
        passThrough_ = makeVirtualPassThroughFromEnvironment(clock_, error);
        if (!passThrough_) {
            return false;
        }
    }
    // The caller only borrows the pointer; ownership stays in passThrough_.
    passThrough = passThrough_.get();
    return true;
}

std::shared_ptr<VirtualDrive> VirtualDrivesFromEnvironment::driveAt(int targetId) const {
    // Ids outside 0..255 would not fit the uint8_t target the pass-through takes.
    if (!passThrough_ || targetId < 0 || targetId > 255) {
        return nullptr;
    }
    return passThrough_->drive(static_cast<std::uint8_t>(targetId));
}

std::vector<std::shared_ptr<VirtualDrive>> VirtualDrivesFromEnvironment::drives() const {
    std::vector<std::shared_ptr<VirtualDrive>> found;
    // Only targets 0 through 15 are scanned, although driveAt accepts ids up to 255.
    for (int target = 0; target < 16; ++target) {
        if (auto drive = driveAt(target)) {
            found.push_back(std::move(drive));
        }
    }
    return found;
}

std::unique_ptr<CdAudioDevice> VirtualDrivesFromEnvironment::cdAudioDevice(int targetId) {
    auto drive = driveAt(targetId);
    return drive ? std::make_unique<VirtualCdAudioDevice>(std::move(drive)) : nullptr;
}

bool VirtualDrivesFromEnvironment::carriedTitles(int targetId, KnownDiscTitles& titles) {
    const auto drive = driveAt(targetId);
    const auto image = drive ? drive->disc() : nullptr;
    // Other images carry their names as CD-Text, which the track list reads as a drive's.
    if (!image || !image->namesInDatabase()) {
        return false;
    }
    titles.artist = image->artist();
    titles.album = image->album();
    titles.firstTrack = image->firstTrack();
    titles.lastTrack = image->lastTrack();
    // Cleared first, so a reused KnownDiscTitles holds only this disc's track titles.
    titles.titles.clear();
    for (const ImageTrack& track : image->tracks()) {
        titles.titles.push_back(track.title);
    }
    return true;
}

}  // namespace ps
