#pragma once

#include <string>

namespace ps {

// Keeps other programs off a drive while a track is read: a desktop's disc probe or a
// mount would move the head between two reads.
class DriveHold {
  public:
    enum class Result {
        Held,     // until release
        InUse,    // another program has the drive (mounted, or probing it)
        NotHeld,  // it cannot be held at all (no such node, no permission)
    };
    virtual ~DriveHold() = default;
    // Takes the drive's CD node for this program alone; one node at a time.
    virtual Result take(const std::string& cdNode) = 0;
    // Lets the node go again; nothing when none is held.
    virtual void release() = 0;
};

}  // namespace ps
