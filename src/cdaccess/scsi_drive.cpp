/*
 * Runs the SCSI command set on the transport's current target: each method builds a command from
 * scsi_commands, executes it through the transport and decodes the answer, mostly in the shared
 * member buffer `buffer_`, which is zeroed before a read so that a short or failed answer reads as
 * zeros rather than as an earlier answer. TOC reads fill a DiscTable, which a DriveCdAudio device
 * may shorten for an enhanced disc. Q sub-channel reads feed the index-point search and the ISRC
 * and catalogue-number votes. The read mode and speed that were asked for are remembered, so that
 * the unit-attention handler can send them again after a reset and a restore can return the drive
 * to 2048-byte blocks.
 */
#include "cdaccess/scsi_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_toc.h"

namespace ps {

namespace {

// Builds the path by adding a '/' unless the directory already ends in one, so "out" and "out/"
// both give "out/debug.bin". A file that cannot be opened is silently skipped.
void writeDebugToc(const std::string& directory, std::span<const std::uint8_t> answer) {
    std::string path = "debug.bin";
    if (!directory.empty()) {
        path = directory.back() == '/' ? directory + path : directory + "/" + path;
    }
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(answer.data(), 1, answer.size(), file);
        std::fclose(file);
    }
}

}  // namespace

// The handler is registered under `this` and captures `this`, so the destructor must clear it
// before the drive goes away.
ScsiDrive::ScsiDrive(AspiTransport& transport, DriveCdAudio* cdAudio)
    : transport_(transport), cdAudio_(cdAudio) {
    transport_.setUnitAttentionHandler(this, [this] { afterReset(); });
}

ScsiDrive::~ScsiDrive() {
    transport_.clearUnitAttentionHandler(this);
}

// Each half runs only when there is something to repeat: a speed index of 0 or more since the last
// restore, and for the speed, an ATAPI drive with a factor that applySpeed accepted. It sends the
// same three requests as applySpeed and ignores their statuses.
void ScsiDrive::afterReset() {
    if (readModeSpeedIndex_ >= 0) {
        sendReadMode(readModeSpeedIndex_);
    }
    if (appliedSpeedFactor_ > 0 && transport_.driveFamily() == drive_family::kAtapi) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            transport_.execute(setCdSpeedCommand(speedRequest(appliedSpeedFactor_, attempt)),
                               nullptr);
        }
    }
}

// lastReadableSector_ and the table are reset before the command, so a failed read, or a disc that
// needs no correction, leaves them empty and 0. With debug 2 the buffer is dumped even when the
// read failed.
int ScsiDrive::readToc(DiscTable& table, const TocReadOptions& options) {
    if (options.sendStartUnit) {
        load();
    }
    lastReadableSector_ = 0;
    buffer_.fill(0);
    table = emptyDiscTable();
    const std::uint8_t status = transport_.execute(readTocCommand(), buffer_.data());
    if (options.debug == 2) {
        writeDebugToc(options.debugDirectory, buffer_);
    }
    if (status != scsi_status::kDone || !parseToc(buffer_, table)) {
        return 0;
    }
    correctEnhancedDisc(table, options.cdDriveLetters);
    return kTocRead;
}

// This applies only when there is a cdAudio device and more than two tracks starting at track 1,
// with a data last track and an audio track before it. For example, if the TOC gives the audio
// track 100000..120000 (a span of 20001) and the device reports 19000, the new end is 118999. A
// reported length of 0 or more than 20001 tries the next letter.
void ScsiDrive::correctEnhancedDisc(DiscTable& table, std::span<const int> letters) {
    const int last = table.lastTrack;
    if (cdAudio_ == nullptr || last <= 2 || table.firstTrack > 1 ||
        !table.tracks[static_cast<std::size_t>(last)].dataTrack ||
        table.tracks[static_cast<std::size_t>(last - 1)].dataTrack) {
        return;
    }
    std::vector<int> order;
    // The selected ASPI drive's letter goes first, then the other letters in their given order. A
    // position outside the list just leaves the list in its plain order.
    const int position = transport_.selectedDrive();
    if (position >= 0 && position < static_cast<int>(letters.size())) {
        order.push_back(letters[static_cast<std::size_t>(position)]);
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (static_cast<int>(i) != position) {
            order.push_back(letters[i]);
        }
    }

    DiscTrack& audio = table.tracks[static_cast<std::size_t>(last - 1)];
    for (const int letter : order) {
        if (!cdAudio_->open(letter)) {
            continue;
        }
        // Only a device that shows this very disc may correct it.
        const auto second = cdAudio_->trackStart(2);
        std::optional<std::int32_t> length;
        if (second && *second - 1 == table.tracks[1].endSector) {
            length = cdAudio_->trackLength(last - 1);
        }
        cdAudio_->close();
        // The device reports the playable length, so the last audio sector is one
        // before start + length. A length that would move the end past the TOC's own
        // end, or before the start, is no correction; the next device may know better.
        if (length && *length > 0 && *length <= audio.endSector - audio.startSector + 1) {
            audio.endSector = audio.startSector + *length - 1;
            lastReadableSector_ = audio.endSector;
            return;
        }
    }
}

// The first request reads only the 4-byte header. Its big-endian length does not count its own two
// bytes, so header bytes 0x01 0x2A give 298 + 2 = 300. A length of 4 or less holds no packs. The
// second request is capped at 0xFFFE bytes to fit its 16-bit allocation length.
std::optional<CdText> ScsiDrive::readCdText() {
    std::array<std::uint8_t, 4> header{};
    if (transport_.execute(readCdTextCommand(4), header.data()) != scsi_status::kDone) {
        return std::nullopt;
    }
    const std::size_t length = ((std::size_t{header[0]} << 8) | header[1]) + 2;
    if (length <= 4) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> answer(std::min<std::size_t>(length, 0xFFFE), 0);
    if (transport_.execute(readCdTextCommand(static_cast<std::uint16_t>(answer.size())),
                           answer.data()) != scsi_status::kDone) {
        return std::nullopt;
    }
    return parseCdText(answer);
}

// A count of 0 or less returns empty without sending a command. Each sector record carries the
// 2352 audio bytes first, so the 12 Q bytes of sector i start at i * kSectorWithQBytes + 2352.
std::vector<std::optional<QSubchannelFrame>> ScsiDrive::readQFrames(std::int32_t lba, int count) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * kSectorWithQBytes, 0);
    if (count <= 0 || transport_.execute(readSectorsWithQCommand(lba, count), data.data()) !=
                          scsi_status::kDone) {
        return {};
    }
    std::vector<std::optional<QSubchannelFrame>> frames;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kSectorWithQBytes + kRawSectorBytes;
        frames.push_back(decodeQ(std::span<const std::uint8_t>(data).subspan(at, 12)));
    }
    return frames;
}

// This reads sectors lba-1 through lba+1, or sectors 0 and 1 when lba is 0. Only position frames
// (ADR 1) count. The last ones below and above lba become `before` and `after`.
std::optional<QSubchannelFrame> ScsiDrive::qPositionAt(std::int32_t lba) {
    const std::int32_t from = std::max(lba - 1, 0);
    const auto frames = readQFrames(from, lba - from + 2);
    std::optional<QSubchannelFrame> before;
    std::optional<QSubchannelFrame> after;
    for (const auto& f : frames) {
        if (!f || f->adr != 1) {
            continue;
        }
        if (f->absolute == lba) {
            return f;
        }
        (f->absolute < lba ? before : after) = f;
    }
    // A mode-2 or mode-3 frame in its place: the neighbours tell, when they agree.
    if (before && after && before->track == after->track && before->index == after->index) {
        QSubchannelFrame f = *after;
        f.absolute = lba;
        // Relative time counts down in the pregap (index 0) and up otherwise. So with `after` at
        // relative 10 in index 1, lba gets 9; in index 0 it gets 11.
        f.relative = f.index == 0 ? after->relative + 1 : after->relative - 1;
        return f;
    }
    // At sector 0 there is no frame before, so the following frame is taken as it is, with only
    // its absolute position moved.
    if (after && lba == 0) {
        QSubchannelFrame f = *after;
        f.absolute = lba;
        return f;
    }
    return std::nullopt;
}

namespace {

// This adapts the drive to QReader for detectIndexPoints. It holds a reference and lives only
// inside readIndexPoints.
class DriveQReader final : public QReader {
  public:
    explicit DriveQReader(ScsiDrive& drive) : drive_(drive) {}
    std::optional<QSubchannelFrame> positionAt(std::int32_t lba) override {
        return drive_.qPositionAt(lba);
    }

  private:
    ScsiDrive& drive_;
};

// The code most of the frames show, or empty when none does.
std::string voted(const std::map<std::string, int>& votes) {
    std::string best;
    int count = 0;
    for (const auto& [code, n] : votes) {
        // The strict comparison keeps the first code in map order on a tie, so {"A":2, "B":2}
        // gives "A".
        if (n > count) {
            best = code;
            count = n;
        }
    }
    return best;
}

}  // namespace

DiscIndexPoints ScsiDrive::readIndexPoints(const DiscTable& table, int* readsUsed) {
    DriveQReader reader(*this);
    return detectIndexPoints(reader, table, readsUsed);
}

DiscCodes ScsiDrive::readDiscCodes(const DiscTable& table, bool confirmWithQ) {
    DiscCodes codes;
    std::array<std::uint8_t, 24> answer{};
    if (transport_.execute(readCatalogueNumberCommand(), answer.data()) == scsi_status::kDone) {
        codes.mcn = catalogueNumberOf(answer);
    }
    // The list is indexed by track number, so entry 0 and the data tracks stay empty.
    codes.isrcs.assign(static_cast<std::size_t>(std::max(table.lastTrack, 0)) + 1, std::string());
    const auto audio = [&table](int t) {
        return !table.tracks[static_cast<std::size_t>(t)].dataTrack;
    };
    const int last = std::min(table.lastTrack, DiscTable::kMaxTracks);
    bool anyTold = false;
    for (int t = table.firstTrack; t <= last; ++t) {
        answer.fill(0);
        if (audio(t) &&
            transport_.execute(readIsrcCommand(t), answer.data()) == scsi_status::kDone) {
            codes.isrcs[static_cast<std::size_t>(t)] = isrcOf(answer);
            anyTold = anyTold || !codes.isrcs[static_cast<std::size_t>(t)].empty();
        }
    }
    // A disc whose drive names no ISRC costs no Q reads (most discs have none).
    if (!confirmWithQ || !anyTold) {
        return codes;
    }
    std::map<std::string, int> mcnVotes;
    std::vector<std::string> seen(codes.isrcs.size());  // what each track's Q frames carry
    for (int t = table.firstTrack; t <= last; ++t) {
        if (!audio(t)) {
            continue;
        }
        // Mode-3 frames come about once in a hundred sectors: four reads from a little
        // into the track see several.
        const DiscTrack& track = table.tracks[static_cast<std::size_t>(t)];
        std::map<std::string, int> isrcVotes;
        const std::int32_t length = track.endSector - track.startSector + 1;
        // The reads start a quarter of the way into the track, but at most 750 sectors in. A
        // 2000-sector track starts at +500; a 100000-sector track starts at +750. Up to four reads
        // of 26 sectors follow, each clipped at the track end.
        std::int32_t at = track.startSector + std::min<std::int32_t>(length / 4, 750);
        for (int read = 0; read < 4 && at <= track.endSector; ++read) {
            const int count =
                static_cast<int>(std::min<std::int32_t>(kSectorsPerRead, track.endSector - at + 1));
            for (const auto& f : readQFrames(at, count)) {
                if (f && f->adr == 3) {
                    ++isrcVotes[f->code];
                } else if (f && f->adr == 2) {
                    // Catalogue-number votes are pooled over all the audio tracks, unlike the ISRC
                    // votes, which are kept per track.
                    ++mcnVotes[f->code];
                }
            }
            at += count;
        }
        seen[static_cast<std::size_t>(t)] = voted(isrcVotes);
    }
    for (int t = table.firstTrack; t <= last; ++t) {
        std::string& isrc = codes.isrcs[static_cast<std::size_t>(t)];
        const std::string& own = seen[static_cast<std::size_t>(t)];
        // A track's own Q vote wins. Otherwise, a drive-reported ISRC that the Q frames showed on
        // some track is dropped, and an unconfirmed code no Q frame showed stays.
        if (!own.empty()) {
            isrc = own;
        } else if (std::find(seen.begin(), seen.end(), isrc) != seen.end()) {
            isrc.clear();  // another track's code, as some drives answer
        }
    }
    // An all-zero catalogue number from the Q frames does not replace what the drive reported.
    if (const std::string q = voted(mcnVotes); !q.empty() && q != std::string(13, '0')) {
        codes.mcn = q;
    }
    return codes;
}

bool ScsiDrive::play(std::int32_t startSector, std::int32_t sectorCount) {
    return transport_.execute(playAudioCommand(startSector, sectorCount), nullptr) ==
           scsi_status::kDone;
}

bool ScsiDrive::pause() {
    return transport_.execute(pauseCommand(), buffer_.data()) == scsi_status::kDone;
}

bool ScsiDrive::resume() {
    return transport_.execute(resumeCommand(), buffer_.data()) == scsi_status::kDone;
}

std::int32_t ScsiDrive::headPosition() {
    // Zeroed so that subChannelPosition decodes zeros from a short answer. A failed command also
    // returns 0, the same value as position 0.
    buffer_.fill(0);
    if (transport_.execute(readSubChannelCommand(), buffer_.data()) != scsi_status::kDone) {
        return 0;
    }
    return subChannelPosition(buffer_.data());
}

std::uint8_t ScsiDrive::eject() {
    // A desktop that mounted or watches the disc keeps the door locked; the user asked.
    transport_.execute(allowMediumRemovalCommand(), nullptr);
    return transport_.execute(ejectCommand(), nullptr);
}

std::optional<bool> ScsiDrive::trayOpen() {
    std::array<std::uint8_t, 8> answer{};
    if (transport_.execute(mediaEventCommand(), answer.data()) != scsi_status::kDone) {
        return std::nullopt;
    }
    // No event available, or another class than media: nothing to tell.
    if ((answer[2] & 0x80) != 0 || (answer[2] & 0x07) != 0x04) {
        return std::nullopt;
    }
    return (answer[5] & 0x01) != 0;
}

std::uint8_t ScsiDrive::load() {
    return transport_.execute(loadCommand(), nullptr);
}

bool ScsiDrive::readCapabilitySpeeds(int& current, int& maximum) {
    const ScsiTarget& target = transport_.currentTarget();
    ScsiCommand command =
        capabilitiesModeSenseCommand(transport_.driveFamily(), transport_.mmcOnly(target));
    buffer_.fill(0);
    // The first form depends on the family and on whether the transport already marks the target
    // as MMC-only.
    std::uint8_t status = transport_.execute(command, buffer_.data());
    // The retry happens only when the 6-byte form failed and the transport now marks the target as
    // MMC-only, which shows the failure was that rejection.
    if (status != scsi_status::kDone && command.cdb[0] == 0x1A && transport_.mmcOnly(target)) {
        // It rejected the 6-byte form as unknown: an MMC drive that only has the 10-byte one.
        command = capabilitiesModeSenseCommand(transport_.driveFamily(), true);
        buffer_.fill(0);
        status = transport_.execute(command, buffer_.data());
    }
    if (status == scsi_status::kDone &&
        capabilitiesSpeeds(command, buffer_.data(), command.dataLength, current, maximum) &&
        (current > 0 || maximum > 0)) {
        return true;
    }
    // If both speeds are 0 or the page is unusable, GET PERFORMANCE is tried, but not after a
    // kPending status.
    return status != scsi_status::kPending && speedsByPerformance(current, maximum);
}

bool ScsiDrive::reportsC2Pointers() {
    // This always asks for the 10-byte ATAPI form, whatever the drive's family.
    const ScsiCommand command = capabilitiesModeSenseCommand(drive_family::kAtapi, true);
    buffer_.fill(0);
    return transport_.execute(command, buffer_.data()) == scsi_status::kDone &&
           capabilitiesC2Pointers(command, buffer_.data(), command.dataLength);
}

bool ScsiDrive::speedsByPerformance(int& current, int& maximum) {
    const ScsiCommand command = getPerformanceCommand();
    buffer_.fill(0);
    int start = 0;
    int end = 0;
    if (transport_.execute(command, buffer_.data()) != scsi_status::kDone ||
        !performanceSpeeds(buffer_.data(), command.dataLength, start, end) || end <= 0) {
        return false;
    }
    // For example, start 7056 and end 4234 give current 4234 and maximum 7056. An end of 0 or less
    // fails instead.
    current = end;
    maximum = std::max(start, end);
    return true;
}

SpeedList ScsiDrive::detectSupportedSpeeds(int typeIndex, bool showAllSpeeds) {
    if (typeIndex != drive_type::kAtapi) {
        return fixedSpeedList(typeIndex);
    }
    if (showAllSpeeds) {
        return allAtapiSpeeds();
    }
    // Entry 0 is "Default" with factor 0, which applySpeed never sends.
    SpeedList list{{"Default", 0}};
    const ScsiCommand sense = capabilitiesModeSenseCommand(drive_family::kAtapi, true);
    for (int factor = 1; factor <= kMaxSpeedFactor; ++factor) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int requested = speedRequest(factor, attempt);
            if (transport_.execute(setCdSpeedCommand(requested), nullptr) ==
                scsi_status::kPending) {
                return list;
            }
            // A failed sense must not be read as the answer of an earlier one.
            buffer_.fill(0);
            const std::uint8_t status = transport_.execute(sense, buffer_.data());
            if (status == scsi_status::kPending) {
                return list;
            }
            if (status != scsi_status::kDone) {
                continue;
            }
            int current = 0;
            int maximum = 0;
            if ((!capabilitiesSpeeds(sense, buffer_.data(), sense.dataLength, current, maximum) ||
                 (current == 0 && maximum == 0)) &&
                !speedsByPerformance(current, maximum)) {
                continue;
            }
            // A factor counts as supported when either speed read back is within 5 kB/s of the
            // request, for example 705 against a requested 706. The break lists each factor at
            // most once.
            if (std::abs(current - requested) < 6 || std::abs(maximum - requested) < 6) {
                list.push_back({speedFactorText(factor), factor});
                break;
            }
        }
    }
    return list;
}

void ScsiDrive::applySpeed(const SpeedList& list, int index) {
    if (transport_.driveFamily() != drive_family::kAtapi || index < 1 ||
        index >= static_cast<int>(list.size())) {
        return;
    }
    const int factor = list[static_cast<std::size_t>(index)].factor;
    if (factor <= 0) {
        return;
    }
    // The factor is remembered before sending, so afterReset repeats it. The rejected cases return
    // early and leave the previous factor in place.
    appliedSpeedFactor_ = factor;
    for (int attempt = 0; attempt < 3; ++attempt) {
        transport_.execute(setCdSpeedCommand(speedRequest(factor, attempt)), nullptr);
    }
}

std::uint8_t ScsiDrive::sendModeSelect(const ModeSelect& select) {
    const auto send = [this](const ModeSelect& chosen) {
        std::vector<std::uint8_t> parameters(chosen.parameters);
        // The copy is zero-padded up to the declared dataLength, so a 12-byte list declared as 16
        // bytes sends 4 zero bytes.
        parameters.resize(std::max<std::size_t>(parameters.size(), chosen.command.dataLength));
        return transport_.execute(chosen.command, parameters.data());
    };
    const ScsiTarget& target = transport_.currentTarget();
    const bool known = transport_.mmcOnly(target);
    std::uint8_t status = send(known ? modeSelectTen(select) : select);
    if (status != scsi_status::kDone && status != scsi_status::kPending && !known &&
        transport_.mmcOnly(target)) {
        // It rejected the 6-byte form as unknown (remembered for the drive): the 10-byte one.
        status = send(modeSelectTen(select));
    }
    if (status == scsi_status::kDone) {
        // This is set on any success, including a restore select, which is why both restore paths
        // clear it afterwards.
        readModeSet_ = true;
    }
    return status;
}

void ScsiDrive::prepareReadMode(int speedIndex) {
    // The index is stored before sending, so a reset even during these selects sends them again.
    readModeSpeedIndex_ = speedIndex;
    sendReadMode(speedIndex);
}

void ScsiDrive::sendReadMode(int speedIndex) {
    const int family = transport_.driveFamily();
    if (family == drive_family::kToshibaOld) {
        // The old-Toshiba family needs this mode sense before its selects. All the statuses here
        // are ignored, and the selects go out in the listed order.
        buffer_.fill(0);
        transport_.execute(toshibaOldModeSenseCommand(), buffer_.data());
    }
    for (const ModeSelect& select : readModeSelects(family, speedIndex)) {
        sendModeSelect(select);
    }
}

void ScsiDrive::restoreLeftoverReadMode() {
    const int family = transport_.driveFamily();
    if (family != drive_family::kToshibaOld && family != drive_family::kPhilips &&
        family != drive_family::kToshibaNew) {
        return;
    }
    buffer_.fill(0);
    if (transport_.execute(toshibaOldModeSenseCommand(), buffer_.data()) != scsi_status::kDone ||
        buffer_[3] < 8) {
        return;  // no block descriptor to tell
    }
    const std::uint32_t blockLength =
        (std::uint32_t{buffer_[9]} << 16) | (std::uint32_t{buffer_[10]} << 8) | buffer_[11];
    // For example, bytes 0x00 0x09 0x30 give 2352, which triggers the restore. readModeSet_ is
    // cleared whether or not the select succeeds.
    if (blockLength != 2048) {
        sendModeSelect(restoreModeSelect(family));
        readModeSet_ = false;
    }
}

void ScsiDrive::restoreReadMode() {
    // This is cleared first, even when nothing is sent, so a later reset does not put the read
    // mode back.
    readModeSpeedIndex_ = -1;
    if (!readModeSet_) {
        return;
    }
    sendModeSelect(restoreModeSelect(transport_.driveFamily()));
    readModeSet_ = false;
}

}  // namespace ps
