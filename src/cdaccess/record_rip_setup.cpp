#include "cdaccess/record_rip_setup.h"

#include <algorithm>

namespace ps {

RipSetup RipSetupForRequest(const RecordRequest& request, bool write) {
    RipSetup setup;
    // Skipped sectors never reach the processing, so its first sector is the first kept one.
    setup.firstSector = request.startSector + std::max<int>(0, request.skipSectors);
    setup.lastSector = request.endSector;
    setup.keepLead = request.leadingSilenceLimit;
    setup.keepTrail = request.trailingSilenceLimit;
    setup.write = write;
    setup.cdSource = true;
    setup.checksumOff = request.checksumOff != 0;
    setup.audioTap = request.audioTap;
    return setup;
}

}  // namespace ps
