#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cd_audio_device.h"
#include "platform/cdrom_driver.h"

namespace ps {

// The program's open descriptors of CD block nodes. The cdrom driver unlocks the door
// for a user without CAP_SYS_ADMIN only while the node is open once in the whole system,
// and the program opens a node from several places (the pass-through, the CD-ROM driver
// face, the CD audio device). An eject gives up the descriptors that can be opened again
// later and goes through the one that stays, if any.
class CdNodeOpeners {
  public:
    // `release` closes the descriptor and makes its owner open the node again when it
    // next needs it; without one the descriptor stays until its owner removes it.
    void add(const std::string& node, int fd, std::function<void()> release = {});
    void remove(int fd);
    // Releases every releasable descriptor of `node` but `keep`, and returns a descriptor
    // of the node that stays open, other than `keep`; -1 when there is none.
    int releaseOthers(const std::string& node, int keep);

    // The process's own list.
    static CdNodeOpeners& process();

  private:
    struct Entry {
        std::string node;
        int fd = -1;
        std::function<void()> release;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Unlocks the door and ejects through `fd`. On a CD node the kernel sends CDROMEJECT
// straight to the drive as START STOP UNIT, without unlocking first, and answers a
// refused command with the positive SCSI status: both are handled here. A
// cd_audio_error code.
int ejectThrough(int fd);

// The CD audio device over the Linux CD-ROM driver on a drive's block node (/dev/sr0):
// table of contents entries, CDROMPLAYMSF, CDROMSUBCHNL, CDROMSTOP, CDROMEJECT and
// CDROMCLOSETRAY. The node is opened non-blocking, so an empty drive or an open tray
// never holds the open; a device that is not shareable is opened exclusively.
class CdAudioDeviceLinux final : public CdAudioDevice {
  public:
    explicit CdAudioDeviceLinux(std::string node);
    ~CdAudioDeviceLinux() override;
    CdAudioDeviceLinux(const CdAudioDeviceLinux&) = delete;
    CdAudioDeviceLinux& operator=(const CdAudioDeviceLinux&) = delete;

    // The CD block nodes present, in order (/dev/sr0, /dev/sr1, ...).
    static std::vector<std::string> drives(const std::string& folder = "/dev");
    // The vendor and model the kernel read from the drive behind a block node, or empty.
    static std::string driveModel(const std::string& node);

    int open(bool shareable) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int setTimeFormatMsf() override;
    int numberOfTracks(int& tracks) override;
    int trackPosition(int track, CdMsf& position) override;
    int trackLength(int track, CdMsf& length) override;
    int trackType(int track, CdTrackType& type) override;
    int mediaIdentity(std::uint32_t& identity) override;
    int play(const CdMsf& from, const CdMsf& to) override;
    int stop() override;
    int currentPosition(CdMsf& position) override;
    int openDoor() override;
    int closeDoor() override;

  private:
    struct Toc {
        std::vector<std::int32_t> starts;  // per track, then the lead-out
        std::vector<bool> data;
        std::int32_t lastSessionStart = -1;
    };
    int readToc(Toc& toc);
    int ready();
    static int fromErrno(int error);
    friend int ejectThrough(int fd);

    std::string node_;
    int fd_ = -1;
};

// The CD-ROM driver face over the same node: CDROMREADTOCHDR, CDROMREADTOCENTRY,
// CDROMREADAUDIO, CDROMPLAYMSF, CDROMSUBCHNL, CDROMSTOP, CDROMPAUSE and CDROMRESUME.
// The node is opened non-blocking at the first call and kept open.
class CdromDriverLinux final : public CdromDriver {
  public:
    explicit CdromDriverLinux(std::string node);
    ~CdromDriverLinux() override;
    CdromDriverLinux(const CdromDriverLinux&) = delete;
    CdromDriverLinux& operator=(const CdromDriverLinux&) = delete;

    int readTocHeader(CdromTocHeader& header) override;
    int readTocEntry(int track, CdromTocEntry& entry) override;
    int readAudio(std::int32_t lba, int frames, std::uint8_t* buffer) override;
    int playMsf(const CdMsf& start, const CdMsf& end) override;
    int subChannel(CdromSubChannel& subChannel) override;
    int stop() override;
    int pause() override;
    int resume() override;

  private:
    int device(int& fd);
    int simple(unsigned long request);
    void release();

    std::string node_;
    int fd_ = -1;
};

}  // namespace ps
