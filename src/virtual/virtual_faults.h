#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ps {

// A range of sectors whose reads fail with a medium error: always (failCount < 0) or
// only the first failCount reads that touch it.
struct SectorErrorFault {
    std::int32_t first = 0;
    std::int32_t last = 0;
    int failCount = -1;
};

// The misbehaviour a virtual drive shows on purpose. Everything is off by default; the
// random choices (jitter) come from `seed`, so a run repeats exactly.
struct VirtualFaults {
    std::uint32_t seed = 1;
    int jitterFrames = 0;    // each read starts up to this many stereo frames early or late
    bool swapBytes = false;  // the two bytes of every sample swapped
    std::vector<SectorErrorFault> errors;
    double speed = 0.0;                        // multiple of real time for reads; 0 = unlimited
    int slowMs = 0;                            // every command answers this much late
    std::vector<std::int32_t> timeoutSectors;  // a read touching one never completes
    std::vector<std::int32_t> shortSectors;    // a read touching one transfers less
    bool noDisc = false;
    bool trayOpen = false;
    std::string vendor;  // INQUIRY identification; empty = the drive's own
    std::string product;
    std::string revision;
    bool scsi = false;  // INQUIRY answers ANSI version 2, response data format 2
    // What real drives do after a disc change or a reset: UNIT ATTENTION on the first
    // command after start and after every disc change.
    bool unitAttention = false;
    // NOT READY, becoming ready, for this long after start and after the tray closes.
    int becomingReadyMs = 0;
    // Every this many good read commands the drive resets: UNIT ATTENTION once, speed and block
    // length back to their defaults. 0 = never.
    int resetAfterReads = 0;
    // The desktop has locked the door (PREVENT MEDIUM REMOVAL): eject is refused with
    // 05/53/02 until removal is allowed again.
    bool doorLocked = false;
    // An MMC drive behind a bridge that reports SCSI-2: INQUIRY says ANSI version 2, but
    // the vendor reads (D4h, D8h) and the 6-byte mode commands are rejected with
    // ILLEGAL REQUEST, invalid command operation code (05/20/00).
    bool ansi2 = false;
    // Operation codes the kernel's command filter refuses (EPERM), as it does through a
    // CD node or a read-only sg node: the request fails with the pass-through's invalid
    // command status and never reaches the drive.
    std::vector<std::uint8_t> refusedOpcodes;
    // As drives of today: the capabilities page leaves its obsolete speed fields 0, and
    // only GET PERFORMANCE tells the read speed.
    bool obsoleteSpeeds = false;
    // The drive's read offset in samples, as real drives have one: audio comes back
    // displaced so that correcting reads by this many samples gives the disc's audio.
    int readOffset = 0;
    // The drive reports C2 error pointers (capabilities page) and READ CD returns them.
    bool c2Pointers = false;
    // Sectors that come back damaged, their damaged bytes flagged by C2 where the read
    // asks for the pointers: in every read that touches them (failCount < 0) or in the
    // first failCount reads.
    std::vector<SectorErrorFault> c2Errors;
    // As some drives do: READ SUB-CHANNEL names the ISRC of the track after the one asked
    // for (the Q sub-channel still carries each track's own).
    bool neighbourIsrc = false;
};

// Parses the comma-separated fault list of PLATTERSCOOP_VIRTUAL_FAULTS, e.g.
// "seed=7,jitter=4,error=100-120/2,speed=8". Empty text is no faults. On a bad
// entry returns false and says which in `error`, leaving `faults` unchanged.
bool parseVirtualFaults(const std::string& text, VirtualFaults& faults, std::string& error);

}  // namespace ps
