/*
 * Dispatches the program's drive calls by currentAccessMode to the MSCDEX helper, the ASPI
 * back-end or the analog back-end. In MSCDEX mode the helper answers disc and statistics questions
 * itself. In the ASPI and analog modes they are answered from the shared DiscTable and
 * ExtractionStatistics, which StartRecord and GetDiskInfo hand to those back-ends. Null back-ends
 * replace absent ASPI and analog ones. Helper calls go through helper() and answer 0, or the
 * end-of-drives mark, when no helper is loaded. The class also keeps a fixed CD drive list ended
 * by kEndOfDrives and a guard time for ASPI ejects.
 */
#include "cdaccess/read_method.h"

#include <cctype>
#include <utility>

#include "cdaccess/null_backends.h"

namespace ps {

namespace {

// The helper's GetDiskInfo answer that means the disc was read; any other answer leaves the
// program-wide table empty.
constexpr int kDiskInfoRead = 256;

// Only text is folded to upper case, so upper must already be upper case: "mscdex" matches
// "MSCDEX".
bool equalsUpperCased(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

// These two modes share the answers taken from the disc table, the statistics and the ASPI
// back-end.
bool isDigitalOrAnalog(int mode) {
    return mode == access_mode::kAspi || mode == access_mode::kAnalog;
}

}  // namespace

// Matching ignores case; any other text selects ASPI.
int requestedAccessMode(std::string_view accessModeText) {
    if (equalsUpperCased(accessModeText, "MSCDEX")) {
        return access_mode::kMscdex;
    }
    if (equalsUpperCased(accessModeText, "ANALOG")) {
        return access_mode::kAnalog;
    }
    return access_mode::kAspi;
}

// Inverse of requestedAccessMode; any mode other than MSCDEX or analog is written as ASPI.
std::string_view accessModeSettingText(int mode) {
    switch (mode) {
        case access_mode::kMscdex:
            return "MSCDEX";
        case access_mode::kAnalog:
            return "ANALOG";
        default:
            return "ASPI";
    }
}

ReadMethod::ReadMethod(Clock& clock, DiscTable& discTable, ExtractionStatistics& statistics,
                       std::unique_ptr<AspiBackend> aspi, std::unique_ptr<AnalogBackend> analog,
                       bool platformIsNT, const HelperFactory& createHelper)
    : clock_(clock),
      discTable_(discTable),
      statistics_(statistics),
      aspi_(aspi ? std::move(aspi) : std::make_unique<NullAspiBackend>()),
      analog_(analog ? std::move(analog) : std::make_unique<NullAnalogBackend>()),
      platformIsNT_(platformIsNT) {
    // A list filled with the end mark holds no drives.
    cdDriveLetters.fill(kEndOfDrives);
    aspiLoaded = aspi_->loaded();
    // The helper is created only off NT and with a factory; without it every helper-backed call
    // answers 0.
    if (!platformIsNT_ && createHelper) {
        helper_ = createHelper();
    }
    helperLoaded = helper_ != nullptr;
}

ReadMethod::~ReadMethod() {
    Close();
}

void ReadMethod::Close() {
    // The helper is told to stop before it is destroyed.
    if (HelperBackend* h = helper()) {
        h->StopInterfacing();
    }
    helper_.reset();
    helperLoaded = false;
    aspi_->release();
    // A second close must not drop the back-end the first one kept.
    std::unique_ptr<AspiBackend> replaced =
        std::exchange(aspi_, std::make_unique<NullAspiBackend>());
    // Only the first close stores the released back-end; later closes discard the null
    // replacement. The stored one stays alive until ReadMethod is destroyed.
    if (!closedAspi_) {
        closedAspi_ = std::move(replaced);
    }
    aspiLoaded = false;
}

// helperLoaded gates access even while helper_ holds an object.
HelperBackend* ReadMethod::helper() {
    return helperLoaded ? helper_.get() : nullptr;
}

int ReadMethod::cdDriveCount() const {
    int count = 0;
    // Counts up to the first end mark; a full list has none and counts kDriveListSlots.
    while (count < static_cast<int>(kDriveListSlots) && cdDriveLetters[count] != kEndOfDrives) {
        ++count;
    }
    return count;
}

bool ReadMethod::hasCdDrive(int driveIndex) const {
    const int count = cdDriveCount();
    for (int i = 0; i < count; ++i) {
        if (cdDriveLetters[i] == driveIndex) {
            return true;
        }
    }
    return false;
}

void ReadMethod::clearCdDrives() {
    cdDriveLetters.fill(kEndOfDrives);
}

bool ReadMethod::addCdDrive(int driveIndex) {
    const int count = cdDriveCount();
    // Rejects negative indexes, kEndOfDrives and above (the end mark would cut the list) and a
    // full list; duplicates are not checked.
    if (driveIndex < 0 || driveIndex >= kEndOfDrives ||
        count >= static_cast<int>(kDriveListSlots)) {
        return false;
    }
    cdDriveLetters[count] = static_cast<std::uint8_t>(driveIndex);
    return true;
}

int ReadMethod::aspiDriveCount() const {
    // When ASPI is not loaded, no drives are reported and the back-end is not asked.
    return aspiLoaded ? aspi_->driveCount() : 0;
}

std::int16_t ReadMethod::CheckMscdex() {
    // Asked only in MSCDEX mode with a loaded helper; otherwise 0, which the interface reads as no
    // default drive.
    HelperBackend* h = currentAccessMode == access_mode::kMscdex ? helper() : nullptr;
    return h ? h->CheckMscdex() : 0;
}

std::int16_t ReadMethod::CheckMscdexVersion() {
    HelperBackend* h = currentAccessMode == access_mode::kMscdex ? helper() : nullptr;
    return h ? h->CheckMscdexVersion() : 0;
}

std::int16_t ReadMethod::StartInterfacing(std::int16_t framesWanted,
                                          std::int16_t synchronizationOverlap,
                                          std::int16_t continueAfterLostSynch,
                                          const std::string& defaultDrive, std::string& cdRomType) {
    // MSCDEX passes the frame and overlap settings to the helper. ASPI and analog both start the
    // ASPI back-end, which gets the default drive and reports the drive type through cdRomType.
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->StartInterfacing(framesWanted, synchronizationOverlap, continueAfterLostSynch)
                 : 0;
    }
    if (isDigitalOrAnalog(currentAccessMode)) {
        return aspi_->StartInterfacing(defaultDrive, cdRomType);
    }
    return 0;
}

std::int16_t ReadMethod::StopInterfacing() {
    HelperBackend* h = currentAccessMode == access_mode::kMscdex ? helper() : nullptr;
    return h ? h->StopInterfacing() : 0;
}

// With closeFirst the load is timed. Taking longer than kAlreadyClosedMs means the tray was open
// and has just closed, so it is not ejected and false is returned. Without closeFirst it ejects at
// once.
template <typename Load, typename Eject>
bool ReadMethod::toggleTray(bool closeFirst, Load load, Eject eject) {
    bool trayWasClosed = true;
    if (closeFirst) {
        const std::int64_t before = clock_.nowMs();
        load();
        trayWasClosed = clock_.nowMs() - before <= eject_timing::kAlreadyClosedMs;
    }
    if (!trayWasClosed) {
        return false;
    }
    eject();
    return true;
}

void ReadMethod::EjectDisc(bool closeFirst) {
    switch (currentAccessMode) {
        case access_mode::kAspi: {
            const std::int64_t now = clock_.nowMs();
            // Calls within kAspiGuardMs of the last one are ignored, so repeated requests do not
            // reverse the tray.
            if (lastAspiEjectMs_ && now - *lastAspiEjectMs_ < eject_timing::kAspiGuardMs) {
                return;
            }
            lastAspiEjectMs_ = now;
            bool ejected = false;
            // A drive that tells its tray state is asked: one that spins up after the close
            // command takes longer than a tray that moved, and would never open.
            const std::optional<bool> open =
                closeFirst ? aspi_->trayOpen() : std::optional<bool>(false);
            // A drive that reports its state is closed when open and ejected when closed. Without
            // closeFirst the state is taken as closed, so the drive ejects. A drive that cannot
            // tell gets the timed toggle.
            if (open) {
                if (*open) {
                    aspi_->loadDisc();
                } else {
                    aspi_->ejectDisc();
                    ejected = true;
                }
            } else {
                ejected = toggleTray(
                    closeFirst, [&] { aspi_->loadDisc(); }, [&] { aspi_->ejectDisc(); });
            }
            // After a real eject the stored time moves back by kAfterEjectMs, so the guard after
            // an eject ends that much sooner than after a close.
            if (ejected) {
                *lastAspiEjectMs_ -= eject_timing::kAfterEjectMs;
            }
            return;
        }
        case access_mode::kMscdex:
        case access_mode::kAnalog: {
            // Both modes move the door through the analog back-end, each with its own drive index.
            const int drive = currentAccessMode == access_mode::kMscdex ? mscdexDrive : analogDrive;
            toggleTray(
                closeFirst, [&] { analog_->closeDoor(drive); }, [&] { analog_->openDoor(drive); });
            return;
        }
        default:
            return;
    }
}

int ReadMethod::GetDiskInfo(std::uint8_t flag) {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            if (h == nullptr) {
                return 0;
            }
            // The program-wide table is rebuilt on every call; a failed read leaves it empty.
            const int answer = h->GetDiskInfo();
            fillDiscTableFromHelper(answer == kDiskInfoRead);
            return answer;
        }
        case access_mode::kAspi:
            return aspi_->GetDiskInfo(discTable_);
        case access_mode::kAnalog:
            return analog_->GetDiskInfo(analogDrive, flag, discTable_);
        default:
            return 0;
    }
}

DiscTextAndCodes ReadMethod::ReadDiscTextAndCodes() {
    // Outside ASPI mode, empty text and codes are returned.
    return currentAccessMode == access_mode::kAspi && aspi_
               ? aspi_->readDiscTextAndCodes(discTable_)
               : DiscTextAndCodes{};
}

DiscIndexPoints ReadMethod::ReadIndexPoints() {
    return currentAccessMode == access_mode::kAspi && aspi_ ? aspi_->readIndexPoints(discTable_)
                                                            : DiscIndexPoints{};
}

// The helper keeps its own table; the program-wide one is filled from it as well, so that
// the track list knows the data tracks in this mode too.
void ReadMethod::fillDiscTableFromHelper(bool read) {
    // Cleared first, so every early return leaves an empty table and not the previous disc's.
    discTable_ = DiscTable{};
    HelperBackend* h = helper();
    if (!read || h == nullptr) {
        return;
    }
    DiscTable table;
    table.firstTrack = h->GetLowest();
    table.lastTrack = h->GetHighest();
    // An out-of-range track span leaves the table empty, so tracks is never indexed past
    // kMaxTracks.
    if (table.firstTrack < 1 || table.lastTrack < table.firstTrack ||
        table.lastTrack > DiscTable::kMaxTracks) {
        return;
    }
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        DiscTrack& track = table.tracks[static_cast<std::size_t>(t)];
        track.startSector = h->GetTrackInfo(static_cast<std::int16_t>(t));
        // Only an answer of 1 marks data; 0, and the -1 from a helper without the function, both
        // count as audio.
        track.dataTrack = h->TrackIsData(static_cast<std::int16_t>(t)) == 1;
    }
    // The helper's total time is the lead-out address.
    const std::int32_t leadOut = h->GetTotalTime();
    for (int t = table.firstTrack; t <= table.lastTrack; ++t) {
        // Each track ends one sector before the next one starts, and the last one before the
        // lead-out: starts 0 and 15000 with lead-out 30000 give ends 14999 and 29999.
        const std::int32_t next = t == table.lastTrack
                                      ? leadOut
                                      : table.tracks[static_cast<std::size_t>(t + 1)].startSector;
        table.tracks[static_cast<std::size_t>(t)].endSector = next - 1;
    }
    // Total sectors run from the first track's start to the lead-out.
    table.totalSectors =
        leadOut - table.tracks[static_cast<std::size_t>(table.firstTrack)].startSector;
    discTable_ = table;
}

std::int32_t ReadMethod::GetTrackInfo(std::int16_t track) {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetTrackInfo(track) : 0;
    }
    // A track outside 1..kMaxTracks returns 0 instead of reading the table.
    if (isDigitalOrAnalog(currentAccessMode) && track >= 1 && track <= DiscTable::kMaxTracks) {
        return discTable_.tracks[track].startSector;
    }
    return 0;
}

std::int16_t ReadMethod::GetLowest() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetLowest() : 0;
    }
    return isDigitalOrAnalog(currentAccessMode) ? static_cast<std::int16_t>(discTable_.firstTrack)
                                                : 0;
}

std::int16_t ReadMethod::GetHighest() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetHighest() : 0;
    }
    return isDigitalOrAnalog(currentAccessMode) ? static_cast<std::int16_t>(discTable_.lastTrack)
                                                : 0;
}

std::int32_t ReadMethod::GetTotalTime() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetTotalTime() : 0;
    }
    return isDigitalOrAnalog(currentAccessMode) ? discTable_.totalSectors : 0;
}

std::int16_t ReadMethod::GetLowNorm() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetLowNorm() : 0;
    }
    // Outside MSCDEX the sample extremes come from the statistics that StartRecord hands to the
    // back-ends.
    return isDigitalOrAnalog(currentAccessMode) ? statistics_.lowestSample : 0;
}

std::int16_t ReadMethod::GetHighNorm() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetHighNorm() : 0;
    }
    return isDigitalOrAnalog(currentAccessMode) ? statistics_.highestSample : 0;
}

int ReadMethod::StopAudio() {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            return h ? h->StopAudio() : 0;
        }
        case access_mode::kAspi:
            return aspi_->StopAudio();
        case access_mode::kAnalog:
            // The analog back-end's answer is not used; this mode reports 0.
            analog_->StopAudio(analogDrive);
            return 0;
        default:
            return 0;
    }
}

int ReadMethod::ResumeAudio() {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            return h ? h->ResumeAudio() : 0;
        }
        case access_mode::kAspi:
            return aspi_->ResumeAudio();
        case access_mode::kAnalog:
            return analog_->ResumeAudio(analogDrive);
        default:
            return 0;
    }
}

std::int16_t ReadMethod::FlushBuffer() {
    HelperBackend* h = currentAccessMode == access_mode::kMscdex ? helper() : nullptr;
    return h ? h->FlushBuffer() : 0;
}

std::int16_t ReadMethod::IsPlaying() {
    HelperBackend* h = currentAccessMode == access_mode::kMscdex ? helper() : nullptr;
    return h ? h->IsPlaying() : 0;
}

int ReadMethod::PlayAudio(std::int32_t startSector, std::int32_t sectorCount) {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            return h ? h->PlayAudio(startSector, sectorCount) : 0;
        }
        case access_mode::kAspi:
            return aspi_->PlayAudio(startSector, sectorCount);
        case access_mode::kAnalog:
            return analog_->PlayAudio(analogDrive, startSector, sectorCount);
        default:
            return 0;
    }
}

std::int32_t ReadMethod::GetHeadLocation() {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            return h ? h->GetHeadLocation() : 0;
        }
        case access_mode::kAspi:
            return aspi_->GetHeadLocation();
        case access_mode::kAnalog:
            return analog_->GetHeadLocation();
        default:
            return 0;
    }
}

int ReadMethod::StartRecord(const RecordRequest& request) {
    switch (currentAccessMode) {
        case access_mode::kMscdex: {
            HelperBackend* h = helper();
            // Without a helper the request is reported as not started.
            return h ? h->StartRecord(request.startSector, request.endSector,
                                      request.leadingSilenceLimit, request.trailingSilenceLimit,
                                      request.options, request.checksumOff, request.skipSectors)
                     : record_result::kNotStarted;
        }
        case access_mode::kAspi:
            return aspi_->StartRecord(request, discTable_, statistics_);
        case access_mode::kAnalog:
            return analog_->StartRecord(analogDrive, request, discTable_, statistics_);
        default:
            return record_result::kNotStarted;
    }
}

// The recording sequence below exists only in the helper; whatever the mode, these go to
// the helper when it is loaded.
std::int32_t ReadMethod::ContinueRecord() {
    HelperBackend* h = helper();
    return h ? h->ContinueRecord() : 0;
}

std::int16_t ReadMethod::GetTemporaryHigh() {
    HelperBackend* h = helper();
    return h ? h->GetTemporaryHigh() : 0;
}

std::int16_t ReadMethod::GetTemporaryLow() {
    HelperBackend* h = helper();
    return h ? h->GetTemporaryLow() : 0;
}

void ReadMethod::EndRecord() {
    if (HelperBackend* h = helper()) {
        h->EndRecord();
    }
}

void ReadMethod::QuitRecord() {
    if (HelperBackend* h = helper()) {
        h->QuitRecord();
    }
}

std::int32_t ReadMethod::GetNextSec() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->GetNextSec() : 0;
    }
    // The analog mode also asks the ASPI back-end for the next sector.
    return isDigitalOrAnalog(currentAccessMode) ? aspi_->GetNextSec() : 0;
}

std::int16_t ReadMethod::TestChecksum() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        return h ? h->TestChecksum() : 0;
    }
    // In ASPI and analog modes the checksum status and value come from the shared statistics.
    return isDigitalOrAnalog(currentAccessMode) ? statistics_.checksumStatus : 0;
}

std::uint32_t ReadMethod::GetCheckSum() {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        // The helper's signed answer is reinterpreted as unsigned, so -1 becomes 4294967295.
        return h ? static_cast<std::uint32_t>(h->GetCheckSum()) : 0;
    }
    return isDigitalOrAnalog(currentAccessMode) ? statistics_.checksum : 0;
}

std::int16_t ReadMethod::GetDrvNumber(std::int16_t firstOrNext) {
    if (currentAccessMode == access_mode::kMscdex) {
        HelperBackend* h = helper();
        // Without a helper the answer is end-of-drives, so a caller's drive loop stops at once.
        return h ? h->GetDrvNumber(firstOrNext) : kEndOfDrives;
    }
    if (isDigitalOrAnalog(currentAccessMode)) {
        // In ASPI and analog modes the call rediscovers drives and selects the first one found,
        // whatever firstOrNext says.
        if (aspi_->discoverDrives() > 0) {
            aspi_->selectDrive(0);
        }
    }
    // Without a drive list to walk, "no more drives" keeps a caller's loop finite; 0 would
    // name drive A:.
    return kEndOfDrives;
}

void ReadMethod::ChangeDrive(std::int16_t driveIndex) {
    if (currentAccessMode == access_mode::kMscdex) {
        if (HelperBackend* h = helper()) {
            h->ChangeDrive(driveIndex);
        }
    } else if (isDigitalOrAnalog(currentAccessMode)) {
        // In both ASPI and analog modes the index selects the ASPI back-end's drive; other modes
        // do nothing.
        aspi_->selectDrive(driveIndex);
    }
}

}  // namespace ps
