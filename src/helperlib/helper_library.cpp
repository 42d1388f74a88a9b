// The MSCDEX helper as a library: the functions the program binds by name, each handing
// on to one helper over the CD-ROM driver. Only these names are exported.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mscdex/mscdex_helper.h"
#include "platform/linux/cd_audio_device_linux.h"

// C linkage keeps the names unmangled, so a caller binding by name finds each function under
// exactly the name written here.
#define PS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using i16 = std::int16_t;
using i32 = std::int32_t;

// The machine's own drives when the program attached none: D is /dev/sr0, E the next.
struct OwnDrives {
    // Owns the drivers whose raw pointers go into each HelperHost, so they stay alive as long as
    // the library instance.
    std::vector<std::unique_ptr<ps::CdromDriverLinux>> drivers;
    // Each call opens new drivers for every node and appends them, leaving earlier ones alive.
    // Numbers start at 3, so two nodes become drives 3 and 4.
    ps::HelperHost host() {
        ps::HelperHost host;
        const std::vector<std::string> nodes = ps::CdAudioDeviceLinux::drives();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            drivers.push_back(std::make_unique<ps::CdromDriverLinux>(nodes[i]));
            host.drives.push_back({static_cast<i16>(3 + i), drivers.back().get()});
        }
        return host;
    }
};

struct Library {
    OwnDrives own;
    std::unique_ptr<ps::MscdexHelper> helper;
};

// Function-local static: created on first use and kept until the program ends.
Library& library() {
    static Library instance;
    return instance;
}

// Built lazily on the first call of any export, over the machine's own drives, unless
// PlatterscoopHelperAttach has already built one.
ps::MscdexHelper& helper() {
    Library& l = library();
    if (!l.helper) {
        l.helper = std::make_unique<ps::MscdexHelper>(l.own.host());
    }
    return *l.helper;
}

}  // namespace

PS_EXPORT void PlatterscoopHelperAttach(const ps::HelperHost* host) {
    Library& l = library();
    // Replaces and destroys any helper already built. A null host falls back to the machine's own
    // drives, opening new drivers for them.
    l.helper = std::make_unique<ps::MscdexHelper>(host != nullptr ? *host : l.own.host());
}

// Each export forwards its arguments unchanged and returns the helper's result, building the
// helper on first use.
PS_EXPORT i16 CheckMscdex() {
    return helper().CheckMscdex();
}
PS_EXPORT i16 CheckMscdexVersion() {
    return helper().CheckMscdexVersion();
}
PS_EXPORT i16 StartInterfacing(i16 framesWanted, i16 synchronizationOverlap,
                               i16 continueAfterLostSynch) {
    return helper().StartInterfacing(framesWanted, synchronizationOverlap, continueAfterLostSynch);
}
PS_EXPORT i16 StopInterfacing() {
    return helper().StopInterfacing();
}
PS_EXPORT i16 GetDiskInfo() {
    return helper().GetDiskInfo();
}
PS_EXPORT i32 GetTrackInfo(i16 track) {
    return helper().GetTrackInfo(track);
}
PS_EXPORT i16 GetLowest() {
    return helper().GetLowest();
}
PS_EXPORT i16 GetHighest() {
    return helper().GetHighest();
}
PS_EXPORT i32 GetTotalTime() {
    return helper().GetTotalTime();
}
PS_EXPORT i16 GetLowNorm() {
    return helper().GetLowNorm();
}
PS_EXPORT i16 GetHighNorm() {
    return helper().GetHighNorm();
}
PS_EXPORT i16 StopAudio() {
    return helper().StopAudio();
}
PS_EXPORT i16 ResumeAudio() {
    return helper().ResumeAudio();
}
PS_EXPORT i16 FlushBuffer() {
    return helper().FlushBuffer();
}
PS_EXPORT i16 IsPlaying() {
    return helper().IsPlaying();
}
PS_EXPORT i16 PlayAudio(i32 startSector, i32 sectorCount) {
    return helper().PlayAudio(startSector, sectorCount);
}
PS_EXPORT i32 GetHeadLocation() {
    return helper().GetHeadLocation();
}
PS_EXPORT i16 StartRecord(i32 startSector, i32 endSector, i16 leadingSilenceLimit,
                          i16 trailingSilenceLimit, i16 options, i16 checksumOff, i16 skipSectors) {
    return helper().StartRecord(startSector, endSector, leadingSilenceLimit, trailingSilenceLimit,
                                options, checksumOff, skipSectors);
}
// EndRecord and QuitRecord give no result, so only the call is forwarded.
PS_EXPORT void EndRecord() {
    helper().EndRecord();
}
PS_EXPORT void QuitRecord() {
    helper().QuitRecord();
}
PS_EXPORT i32 ContinueRecord() {
    return helper().ContinueRecord();
}
PS_EXPORT i32 GetNextSec() {
    return helper().GetNextSec();
}
PS_EXPORT i16 GetTemporaryHigh() {
    return helper().GetTemporaryHigh();
}
PS_EXPORT i16 GetTemporaryLow() {
    return helper().GetTemporaryLow();
}
PS_EXPORT i16 TestChecksum() {
    return helper().TestChecksum();
}
PS_EXPORT i32 GetCheckSum() {
    return helper().GetCheckSum();
}
PS_EXPORT i16 GetDrvNumber(i16 firstOrNext) {
    return helper().GetDrvNumber(firstOrNext);
}
// Beyond the prototype list (kHelperTrackIsDataFunction): the program marks data tracks
// with it.
PS_EXPORT i16 PlatterscoopTrackIsData(i16 track) {
    // Exported under a prefixed name of its own rather than a helper prototype name.
    return helper().TrackIsData(track);
}
// A test build leaves this one out, to show how binding a library that lacks a function
// fails.
#ifndef PS_HELPER_WITHOUT_CHANGE_DRIVE
PS_EXPORT void ChangeDrive(i16 driveIndex) {
    // Forwards the index unchanged.
    helper().ChangeDrive(driveIndex);
}
#endif
