/*
 * Presents a VirtualDrive through two interfaces. VirtualCdAudioDevice is an open/close device
 * that reports MSF positions and track facts as cd_audio_error codes. VirtualCdromDriver answers
 * table-of-contents, raw audio read, play and sub-channel requests as cdrom_result codes. Both
 * hold the drive through a shared_ptr and turn its ScsiOutcome into their own codes by the sense
 * key in sense byte 2. The audio device must be opened first, which takes a shared or exclusive
 * claim on the drive, before most of its calls succeed; the driver checks no such claim.
 */
#include "virtual/virtual_cd_audio.h"

#include <vector>

namespace ps {
namespace {

// Reads the sense key from the low nibble of sense byte 2; any key other than not ready or illegal
// request counts as a hardware error.
int audioError(const ScsiOutcome& o) {
    if (o.status == scsi_status::kDone) {
        return cd_audio_error::kNone;
    }
    switch (o.sense[2] & 0x0F) {
        case sense_key::kNotReady:
            return cd_audio_error::kNotReady;
        case sense_key::kIllegalRequest:
            return cd_audio_error::kOutOfRange;
        default:
            return cd_audio_error::kHardware;
    }
}

// neverCompletes is checked first, so such an outcome is an I/O error whatever its status field
// holds.
int driverError(const ScsiOutcome& o) {
    if (o.neverCompletes) {
        return cdrom_result::kIoError;
    }
    if (o.status == scsi_status::kDone) {
        return cdrom_result::kOk;
    }
    switch (o.sense[2] & 0x0F) {
        case sense_key::kNotReady:
            return cdrom_result::kNoMedium;
        case sense_key::kIllegalRequest:
            return cdrom_result::kInvalid;
        default:
            return cdrom_result::kIoError;
    }
}

// The end of what a track plays: a data track's pregap is the gap before the data area,
// not music.
std::int32_t playableEnd(const DiscImage& disc, std::size_t i) {
    // Example: audio track 1 followed by data track 2 starting at 20000 with a 150-sector pregap
    // ends at 19850. Between two audio tracks, or after a data track, the end is simply the next
    // start, and the last track runs to the lead-out.
    const auto& tracks = disc.tracks();
    if (i + 1 < tracks.size()) {
        const ImageTrack& next = tracks[i + 1];
        return next.data && !tracks[i].data ? next.start - next.pregap : next.start;
    }
    return disc.leadOut();
}

}  // namespace

VirtualCdAudioDevice::VirtualCdAudioDevice(std::shared_ptr<VirtualDrive> drive)
    : drive_(std::move(drive)) {}

// Closing here gives back the drive claim if the owner never called close.
VirtualCdAudioDevice::~VirtualCdAudioDevice() {
    close();
}

int VirtualCdAudioDevice::open(bool shareable) {
    // A second open is a no-op, so it takes no second claim and keeps the first call's sharing
    // mode.
    if (open_) {
        return cd_audio_error::kNone;
    }
    // An exclusive open fails while anyone holds the drive; a shared one fails only against an
    // exclusive holder or use elsewhere.
    if (!drive_->acquire(!shareable)) {
        return cd_audio_error::kDeviceInUse;
    }
    open_ = true;
    // Remembered so close releases the same kind of claim that open took.
    exclusive_ = !shareable;
    return cd_audio_error::kNone;
}

void VirtualCdAudioDevice::close() {
    if (open_) {
        drive_->release(exclusive_);
        open_ = false;
    }
}

// Only MSF is offered, so this only checks that the device is open.
int VirtualCdAudioDevice::setTimeFormatMsf() {
    return open_ ? cd_audio_error::kNone : cd_audio_error::kNotOpen;
}

int VirtualCdAudioDevice::disc(std::shared_ptr<const DiscImage>& disc) {
    if (!open_) {
        return cd_audio_error::kNotOpen;
    }
    // The drive shows no disc while its tray is open or a no-disc fault is set, and that becomes
    // not ready.
    disc = drive_->disc();
    return disc ? cd_audio_error::kNone : cd_audio_error::kNotReady;
}

int VirtualCdAudioDevice::track(int number, std::shared_ptr<const DiscImage>& d,
                                const ImageTrack*& t) {
    // A non-zero code is an error, so any failure from disc is passed on unchanged.
    if (const int e = disc(d)) {
        return e;
    }
    // The number is a 1-based position in the image's track list, not the number recorded on the
    // track.
    if (number < 1 || number > static_cast<int>(d->tracks().size())) {
        return cd_audio_error::kOutOfRange;
    }
    // The pointer points into d's track list and stays valid only while d keeps the image alive.
    t = &d->tracks()[static_cast<std::size_t>(number - 1)];
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::numberOfTracks(int& tracks) {
    std::shared_ptr<const DiscImage> d;
    if (const int e = disc(d)) {
        return e;
    }
    tracks = static_cast<int>(d->tracks().size());
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::trackPosition(int number, CdMsf& position) {
    std::shared_ptr<const DiscImage> d;
    const ImageTrack* t = nullptr;
    if (const int e = track(number, d, t)) {
        return e;
    }
    position = CdMsf::fromSector(t->start);
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::trackLength(int number, CdMsf& length) {
    std::shared_ptr<const DiscImage> d;
    const ImageTrack* t = nullptr;
    if (const int e = track(number, d, t)) {
        return e;
    }
    // The length in frames runs from the track start to playableEnd, so a track starting at 0 that
    // ends at 19850 is 19850 frames long.
    length = CdMsf::fromFrames(playableEnd(*d, static_cast<std::size_t>(number - 1)) - t->start);
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::trackType(int number, CdTrackType& type) {
    std::shared_ptr<const DiscImage> d;
    const ImageTrack* t = nullptr;
    if (const int e = track(number, d, t)) {
        return e;
    }
    type = t->data ? CdTrackType::Other : CdTrackType::Audio;
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::mediaIdentity(std::uint32_t& identity) {
    std::shared_ptr<const DiscImage> d;
    if (const int e = disc(d)) {
        return e;
    }
    // cdMediaIdentity is given every track's start sector followed by the lead-out.
    std::vector<std::int32_t> starts;
    for (const ImageTrack& t : d->tracks()) {
        starts.push_back(t.start);
    }
    identity = cdMediaIdentity(starts.data(), static_cast<int>(starts.size()), d->leadOut());
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::play(const CdMsf& from, const CdMsf& to) {
    if (!open_) {
        return cd_audio_error::kNotOpen;
    }
    // Failures come from the drive's check condition; for example, playing from a data track gives
    // illegal request and so out of range.
    return audioError(drive_->play(from.sector(), to.sector()));
}

int VirtualCdAudioDevice::stop() {
    if (!open_) {
        return cd_audio_error::kNotOpen;
    }
    drive_->stop();
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::currentPosition(CdMsf& position) {
    std::shared_ptr<const DiscImage> d;
    if (const int e = disc(d)) {
        return e;
    }
    // While playing, the drive moves this position forward by elapsed clock time each time it is
    // asked.
    position = CdMsf::fromSector(drive_->playPosition());
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::openDoor() {
    if (!open_) {
        return cd_audio_error::kNotOpen;
    }
    drive_->openTray();
    return cd_audio_error::kNone;
}

int VirtualCdAudioDevice::closeDoor() {
    if (!open_) {
        return cd_audio_error::kNotOpen;
    }
    // loadTray, unlike closeTray, sleeps through the load time when the tray was open, so this
    // returns only after the load.
    drive_->loadTray();
    return cd_audio_error::kNone;
}

VirtualCdromDriver::VirtualCdromDriver(std::shared_ptr<VirtualDrive> drive)
    : drive_(std::move(drive)) {}

// The driver checks no open claim; every call goes straight to the drive.
int VirtualCdromDriver::readTocHeader(CdromTocHeader& header) {
    const auto d = drive_->disc();
    if (!d) {
        return cdrom_result::kNoMedium;
    }
    header.firstTrack = d->firstTrack();
    header.lastTrack = d->lastTrack();
    return cdrom_result::kOk;
}

int VirtualCdromDriver::readTocEntry(int track, CdromTocEntry& entry) {
    const auto d = drive_->disc();
    if (!d) {
        return cdrom_result::kNoMedium;
    }
    CdromTocEntry e;
    e.track = track;
    // The lead-out entry takes its data flag from the last track in the list.
    if (track == kCdromLeadOutTrack) {
        e.lba = d->leadOut();
        e.data = d->tracks().back().data;
    } else if (const ImageTrack* t = d->track(track)) {
        e.lba = t->start;
        e.data = t->data;
    } else {
        return cdrom_result::kInvalid;
    }
    // Control bit 0x04 marks a data track in the entry.
    e.control = e.data ? 0x04 : 0x00;
    entry = e;
    return cdrom_result::kOk;
}

int VirtualCdromDriver::readAudio(std::int32_t lba, int frames, std::uint8_t* buffer) {
    // Requests outside 1..kCdromMaxReadFrames frames, or with no buffer, are refused before the
    // drive is touched.
    if (frames < 1 || frames > kCdromMaxReadFrames || buffer == nullptr) {
        return cdrom_result::kInvalid;
    }
    const ScsiOutcome o = drive_->readRaw(lba, static_cast<std::uint32_t>(frames), buffer);
    // The ioctl returns when the drive has answered.
    Clock& clock = drive_->clock();
    // A read that never completes does not sleep; driverError reports it as an I/O error at once.
    if (const std::int64_t wait = o.completeAtMs - clock.nowMs(); wait > 0 && !o.neverCompletes) {
        clock.sleepMs(static_cast<int>(wait));
    }
    // The driver fails a read that moved less than asked, as CDROMREADAUDIO does.
    if (driverError(o) == cdrom_result::kOk &&
        o.transferred < static_cast<std::uint32_t>(frames) * kImageSectorBytes) {
        return cdrom_result::kIoError;
    }
    return driverError(o);
}

int VirtualCdromDriver::playMsf(const CdMsf& start, const CdMsf& end) {
    return driverError(drive_->play(start.sector(), end.sector()));
}

int VirtualCdromDriver::subChannel(CdromSubChannel& subChannel) {
    const auto d = drive_->disc();
    if (!d) {
        return cdrom_result::kNoMedium;
    }
    CdromSubChannel s;
    // Each drive status maps to the driver status of the same name.
    switch (drive_->audioStatus()) {
        case AudioStatus::Playing:
            s.audioStatus = CdromAudioStatus::Playing;
            break;
        case AudioStatus::Paused:
            s.audioStatus = CdromAudioStatus::Paused;
            break;
        case AudioStatus::Completed:
            s.audioStatus = CdromAudioStatus::Completed;
            break;
        case AudioStatus::Error:
            s.audioStatus = CdromAudioStatus::Error;
            break;
        case AudioStatus::NoStatus:
            s.audioStatus = CdromAudioStatus::NoStatus;
            break;
    }
    s.absolute = drive_->playPosition();
    // The position is clamped below the lead-out because a completed play leaves it at its end
    // sector.
    const ImageTrack* t = d->trackAt(std::min(s.absolute, d->leadOut() - 1));
    s.index = 1;
    // A position inside a track's pregap, at or after start minus pregap but before start, belongs
    // to that track with index 0, so relative goes negative; 30 sectors before a start gives -30.
    for (const ImageTrack& u : d->tracks()) {
        if (s.absolute < u.start && s.absolute >= u.start - u.pregap) {
            t = &u;
            s.index = 0;
        }
    }
    s.track = t != nullptr ? t->number : 0;
    s.relative = t != nullptr ? s.absolute - t->start : 0;
    subChannel = s;
    return cdrom_result::kOk;
}

int VirtualCdromDriver::stop() {
    // Stop always reports success, even with no disc.
    drive_->stop();
    return cdrom_result::kOk;
}

int VirtualCdromDriver::pause() {
    return driverError(drive_->pause());
}

int VirtualCdromDriver::resume() {
    return driverError(drive_->resume());
}

}  // namespace ps
