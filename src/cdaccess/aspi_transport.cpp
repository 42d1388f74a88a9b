#include "cdaccess/aspi_transport.h"

#include <algorithm>
#include <cstdio>

#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_sense.h"

namespace ps {

AspiTransport::AspiTransport(PassThrough& passThrough, Clock& clock, AspiHooks hooks)
    : passThrough_(passThrough),
      clock_(clock),
      hooks_(std::move(hooks)),
      family_(driveTypeFamily(drive_type::kAtapi)) {}

void AspiTransport::prepare(ScsiRequest& request, const ScsiCommand& command,
                            std::uint8_t* buffer) const {
    request = ScsiRequest{};
    request.target = target_;
    request.cdb = command.cdb;
    request.cdbLength = command.cdbLength;
    request.direction = command.direction;
    request.buffer = buffer;
    request.length = command.dataLength;
    request.eventNotify = !command.polled;
    request.timeoutMs = command.timeoutMs;
}

std::uint8_t AspiTransport::execute(const ScsiCommand& command, std::uint8_t* buffer) {
    return executeAt(target_, command, buffer);
}

std::uint8_t AspiTransport::executeAt(const ScsiTarget& target, const ScsiCommand& command,
                                      std::uint8_t* buffer) {
    ScsiRequest request;
    prepare(request, command, buffer);
    request.target = target;
    send(request);

    if (command.polled) {
        awaitPolled(request, command.timeoutMs);
    } else {
        const bool beep =
            command.beepAround && hooks_.beep && request.status == scsi_status::kPending;
        if (beep) {
            hooks_.beep();
        }
        awaitEvent(request, command.timeoutMs);
        if (beep) {
            hooks_.beep();
        }
    }
    sentAtReset_.erase(&request);
    if (request.status == scsi_status::kPending) {
        // The request leaves our stack frame: the pass-through must forget it.
        passThrough_.abandon(request);
        return scsi_status::kPending;
    }
    return request.status;
}

namespace {

void putMsf(std::uint8_t* p, std::uint32_t sector) {
    const std::uint32_t frames = sector + 150;
    p[0] = static_cast<std::uint8_t>(frames / 4500);
    p[1] = static_cast<std::uint8_t>(frames / 75 % 60);
    p[2] = static_cast<std::uint8_t>(frames % 75);
}

// The standard MMC command for one that the drive or the kernel's command filter
// refuses: the vendor CD-DA reads as READ CD of CD-DA sectors with every field (the same
// 2352 bytes a sector), PLAY AUDIO(12) as PLAY AUDIO MSF, REZERO UNIT as TEST UNIT
// READY. False when there is none.
bool asMmc(ScsiRequest& request) {
    const std::array<std::uint8_t, 16> c = request.cdb;
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{c[at]} << 24) | (std::uint32_t{c[at + 1]} << 16) |
               (std::uint32_t{c[at + 2]} << 8) | c[at + 3];
    };
    std::uint32_t count = 0;
    switch (c[0]) {
        case 0xD8:
            count = be32(6);
            break;
        case 0xD4:
            count = request.cdbLength >= 12 ? be32(6) : (std::uint32_t{c[7]} << 8) | c[8];
            break;
        case 0xA5:
            request.cdb = {0x47};
            putMsf(&request.cdb[3], be32(2));
            putMsf(&request.cdb[6], be32(2) + be32(6));
            request.cdbLength = 10;
            return true;
        case 0x01:
            request.cdb = {0x00};
            request.cdbLength = 6;
            return true;
        default:
            return false;
    }
    request.cdb = {0xBE,
                   0x04,
                   c[2],
                   c[3],
                   c[4],
                   c[5],
                   static_cast<std::uint8_t>(count >> 16),
                   static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count),
                   0xF0};
    request.cdbLength = 12;
    return true;
}

}  // namespace

bool AspiTransport::mmcOnly(const ScsiTarget& target) const {
    return std::find(mmcOnly_.begin(), mmcOnly_.end(), target) != mmcOnly_.end();
}

void AspiTransport::setMmcOnly(const ScsiTarget& target) {
    if (!mmcOnly(target)) {
        mmcOnly_.push_back(target);
    }
}

void AspiTransport::send(ScsiRequest& request) {
    if (mmcOnly(request.target)) {
        asMmc(request);
    }
    sentAtReset_[&request] = resets_;
    passThrough_.send(request);
}

void AspiTransport::setUnitAttentionHandler(const void* owner, std::function<void()> handler) {
    attentionOwner_ = owner;
    attentionHandler_ = std::move(handler);
}

void AspiTransport::clearUnitAttentionHandler(const void* owner) {
    if (attentionOwner_ == owner) {
        attentionOwner_ = nullptr;
        attentionHandler_ = nullptr;
    }
}

bool AspiTransport::pause(int ms) {
    const std::int64_t until = clock_.nowMs() + ms;
    while (clock_.nowMs() < until) {
        if (hooks_.abortRequested && hooks_.abortRequested()) {
            return false;
        }
        if (hooks_.pump) {
            hooks_.pump();
        }
        clock_.sleepMs(10);
    }
    return true;
}

AspiTransport::Next AspiTransport::recover(ScsiRequest& request, Recovery& recovery) {
    const auto sent = sentAtReset_.find(&request);
    const bool beforeReset = sent != sentAtReset_.end() && sent->second != resets_;
    const auto final = [&] {
        if (sent != sentAtReset_.end()) {
            sentAtReset_.erase(sent);
        }
        return Next::Final;
    };
    if (request.status == scsi_status::kInvalidCommand) {
        // Refused by the kernel's command filter (a CD node, a read-only sg node): the
        // permitted command, for this drive from now on. Where there is none the user
        // learns why, not only that the command was invalid.
        if (asMmc(request)) {
            setMmcOnly(request.target);
            send(request);
            return Next::SentAgain;
        }
        if (hooks_.diagnostic) {
            std::string why = passThrough_.deviceNote(request.target);
            if (why.empty()) {
                char text[48];
                std::snprintf(text, sizeof text, "command %02Xh refused by the system",
                              static_cast<unsigned>(request.cdb[0]));
                why = text;
            }
            hooks_.diagnostic(why);
        }
        return final();
    }
    // A command that succeeded is final, also one sent before a reset: the drive runs
    // commands in order, so it ran either before the reset or on the drive as the reset
    // left it, where a read that needs the lost set-up fails (and is sent again below).
    if (request.status != scsi_status::kError) {
        return final();
    }
    switch (senseCondition(request.sense)) {
        case SenseCondition::UnitAttention:
            if (recovery.attentions >= kUnitAttentionResends) {
                return final();
            }
            ++recovery.attentions;
            ++resets_;
            // The handler's own commands come through here too; they do not run it again.
            if (attentionHandler_ && !inAttentionHandler_) {
                inAttentionHandler_ = true;
                attentionHandler_();
                inAttentionHandler_ = false;
            }
            break;
        case SenseCondition::BecomingReady: {
            const std::int64_t now = clock_.nowMs();
            if (recovery.notReadySince < 0) {
                recovery.notReadySince = now;
            }
            if (now - recovery.notReadySince >= kBecomingReadyMs) {
                return final();
            }
            if (!pause(kNotReadyRetryMs)) {
                return Next::Aborted;
            }
            break;
        }
        case SenseCondition::UnknownCommand:
            // A vendor read the drive does not know: READ CD from now on, for this drive.
            // A 6-byte mode command it does not know is remembered for the caller, who
            // chooses the 10-byte form.
            if (request.cdb[0] == 0x1A || request.cdb[0] == 0x15) {
                setMmcOnly(request.target);
            }
            if (!asMmc(request)) {
                return final();
            }
            setMmcOnly(request.target);
            break;
        default:
            if (!beforeReset) {
                return final();
            }
            break;  // it ran on the drive before its set-up was restored
    }
    send(request);
    return Next::SentAgain;
}

AspiTransport::WaitResult AspiTransport::awaitEvent(ScsiRequest& request, int timeoutMs) {
    Recovery recovery;
    while (true) {
        if (request.status == scsi_status::kPending && !passThrough_.wait(request, timeoutMs)) {
            return WaitResult::TimedOut;
        }
        switch (recover(request, recovery)) {
            case Next::Final:
                return WaitResult::Completed;
            case Next::Aborted:
                return WaitResult::Aborted;
            case Next::SentAgain:
                break;
        }
    }
}

AspiTransport::WaitResult AspiTransport::awaitPolled(ScsiRequest& request, int timeoutMs) {
    Recovery recovery;
    std::int64_t start = clock_.nowMs();
    while (true) {
        if (passThrough_.poll(request) != scsi_status::kPending) {
            switch (recover(request, recovery)) {
                case Next::Final:
                    return WaitResult::Completed;
                case Next::Aborted:
                    return WaitResult::Aborted;
                case Next::SentAgain:
                    start = clock_.nowMs();
                    continue;
            }
        }
        if (hooks_.abortRequested && hooks_.abortRequested()) {
            return WaitResult::Aborted;
        }
        if (clock_.nowMs() - start >= timeoutMs) {
            return WaitResult::TimedOut;
        }
        if (hooks_.pump) {
            hooks_.pump();
        }
        clock_.sleepMs(1);
    }
}

int AspiTransport::discoverDrives() {
    drives_.clear();
    const int adapters = std::clamp(passThrough_.hostAdapterCount(), 0, 255);
    for (int adapter = 0; adapter < adapters; ++adapter) {
        for (int id = 0; id < kTargetsPerAdapter; ++id) {
            const ScsiTarget target{static_cast<std::uint8_t>(adapter),
                                    static_cast<std::uint8_t>(id), 0};
            const int deviceType = passThrough_.deviceType(target);
            if (static_cast<int>(drives_.size()) >= kMaxDrives || !isCdDeviceType(deviceType)) {
                continue;
            }
            std::array<std::uint8_t, 1000> inquiry{};
            if (executeAt(target, inquiryCommand(), inquiry.data()) != scsi_status::kDone) {
                continue;
            }
            if (!isCdDeviceType(inquiry[0])) {
                continue;
            }
            AspiDrive drive;
            drive.name = inquiryDisplayName(inquiry);
            drive.target = target;
            drive.typeIndex = driveTypeForInquiry(inquiry);
            drive.node = passThrough_.deviceNode(target);
            drive.note = passThrough_.deviceNote(target);
            drive.cdNode = passThrough_.cdNode(target);
            drives_.push_back(std::move(drive));
        }
    }
    if (selectedDrive_ >= static_cast<int>(drives_.size())) {
        selectedDrive_ = -1;  // the drive it named is gone
    }
    return static_cast<int>(drives_.size());
}

bool AspiTransport::selectDrive(int index) {
    if (index < 0 || index >= static_cast<int>(drives_.size())) {
        return false;
    }
    const AspiDrive& drive = drives_[static_cast<std::size_t>(index)];
    selectedDrive_ = index;
    target_ = drive.target;
    selectDriveType(drive.typeIndex);
    return true;
}

void AspiTransport::selectDriveType(int typeIndex) {
    typeIndex_ = (typeIndex >= 0 && typeIndex < drive_type::kCount) ? typeIndex : 0;
    family_ = driveTypeFamily(typeIndex_);
}

int AspiTransport::startInterfacing(std::string_view defaultDrive, std::string& cdRomType) {
    discoverDrives();
    selectDrive(0);

    int found = -1;
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (std::string_view(drives_[i].name).starts_with(defaultDrive)) {
            found = static_cast<int>(i);
            break;
        }
    }
    selectDrive(found >= 0 ? found : 0);

    // The saved type is shown for the saved drive; the family of commands stays the
    // one discovery assigned until the settings apply a type.
    if (found >= 0) {
        const int saved = driveTypeIndexForText(cdRomType);
        if (saved >= 0) {
            typeIndex_ = saved;
        }
    }
    cdRomType = std::string(driveTypeText(typeIndex_));

    if (passThrough_.hostAdapterCount() <= 0) {
        return 0;
    }
    return static_cast<int>(refreshManagerText().size());
}

const std::string& AspiTransport::refreshManagerText() {
    if (passThrough_.hostAdapterCount() <= 0) {
        return managerText_;
    }
    const HostAdapterInfo info = passThrough_.inquireHostAdapter(target_.hostAdapter);
    // The three 16-byte identification fields lie back to back; the text runs through
    // them up to the first zero byte.
    std::array<char, kMaxManagerText> fields{};
    const std::string* parts[] = {&info.managerId, &info.adapterId, &info.uniqueParameters};
    for (std::size_t field = 0; field < 3; ++field) {
        char* slot = fields.data() + field * 16;
        slot[0] = ' ';
        std::copy_n(parts[field]->data(), std::min<std::size_t>(parts[field]->size(), 16), slot);
    }
    const auto end = std::find(fields.begin(), fields.end(), '\0');
    managerText_.assign(fields.begin(), end);
    return managerText_;
}

void AspiTransport::reportAspiError(std::uint8_t status) {
    char text[32];
    std::snprintf(text, sizeof text, "ASPI Error: %X", static_cast<unsigned>(status));
    lastErrorText_ = text;
    if (hooks_.diagnostic) {
        hooks_.diagnostic(lastErrorText_);
    }
    execute(rezeroUnitCommand(), nullptr);
}

}  // namespace ps
