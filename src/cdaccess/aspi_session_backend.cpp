/*
 * Puts the ASPI back-end interface in front of an AspiDriveSet. The constructor opens the set over
 * the real pass-through and the added drives. Later calls go to the set's transport (drive list,
 * selection, manager text) or its drive (TOC, audio, tray, speed, read mode). Extraction is
 * optional state: until attachExtraction builds a session and stores a settings callback, the
 * window, figures, recording and next-sector calls answer with empty or zero values.
 */
#include "cdaccess/aspi_session_backend.h"

namespace ps {

AspiSessionBackend::AspiSessionBackend(Clock& clock, std::unique_ptr<PassThrough> real,
                                       AddedDrives* added, AspiHooks hooks, DriveHold* hold)
    : real_(std::move(real)), set_(clock, std::move(hooks)), hold_(hold) {
    // When the open fails, loaded_ stays false and the reason stays in openError_, which
    // openError() returns.
    loaded_ = set_.open(real_.get(), added, openError_);
}

AspiSessionBackend::~AspiSessionBackend() {
    // Runs release so the read mode is given back even when the owner never called it.
    release();
}

void AspiSessionBackend::release() {
    // Only a read mode the program set is restored; otherwise the drive is left as it is.
    if (set_.drive().readModeSet()) {
        set_.drive().restoreReadMode();
    }
}

std::int16_t AspiSessionBackend::StartInterfacing(const std::string& defaultDrive,
                                                  std::string& cdRomType) {
    const int result = set_.transport().startInterfacing(defaultDrive, cdRomType);
    // Discovery may find no drive, leaving selectedDrive() at -1; the leftover read mode is then
    // not touched.
    if (set_.transport().selectedDrive() >= 0) {
        set_.drive().restoreLeftoverReadMode();
    }
    return static_cast<std::int16_t>(result);
}

int AspiSessionBackend::discoverDrives() {
    return set_.transport().discoverDrives();
}

void AspiSessionBackend::selectDriveType(int typeIndex) {
    set_.transport().selectDriveType(typeIndex);
}

void AspiSessionBackend::applySpeed(const SpeedList& list, int index) {
    set_.drive().applySpeed(list, index);
}

void AspiSessionBackend::selectDrive(int index) {
    set_.transport().selectDrive(index);
}

int AspiSessionBackend::driveCount() const {
    return static_cast<int>(set_.transport().drives().size());
}

int AspiSessionBackend::selectedDrive() const {
    return set_.transport().selectedDrive();
}

std::string AspiSessionBackend::driveName(int index) const {
    return driveInfo(index).name;
}

AspiDriveInfo AspiSessionBackend::driveInfo(int index) const {
    const auto& drives = set_.transport().drives();
    // An index outside the list, such as -1 when nothing is selected, gives a default info, so
    // driveName returns an empty name.
    if (index < 0 || index >= static_cast<int>(drives.size())) {
        return {};
    }
    const auto& drive = drives[static_cast<std::size_t>(index)];
    return {drive.name, drive.node, drive.typeIndex, drive.note, drive.cdNode};
}

std::string AspiSessionBackend::managerText() const {
    return set_.transport().managerText();
}

int AspiSessionBackend::GetDiskInfo(DiscTable& table) {
    TocReadOptions options;
    options.sendStartUnit = options_.sendStartUnit;
    options.debug = options_.debug;
    options.debugDirectory = options_.debugDirectory;
    // The drive letters are taken from the set at each call, not stored with the options.
    options.cdDriveLetters = set_.driveLetters();
    return set_.drive().readToc(table, options);
}

DiscTextAndCodes AspiSessionBackend::readDiscTextAndCodes(const DiscTable& table) {
    DiscTextAndCodes found;
    // An empty table means there is no disc to ask, so no CD-Text or code reads are sent.
    if (table.empty()) {
        return found;
    }
    found.cdText = set_.drive().readCdText();
    found.codes = set_.drive().readDiscCodes(table, true);
    return found;
}

DiscIndexPoints AspiSessionBackend::readIndexPoints(const DiscTable& table) {
    return set_.drive().readIndexPoints(table);
}

int AspiSessionBackend::PlayAudio(std::int32_t startSector, std::int32_t sectorCount) {
    // The drive's true or false becomes 1 or 0, the integer form the interface returns.
    return set_.drive().play(startSector, sectorCount) ? 1 : 0;
}

int AspiSessionBackend::StopAudio() {
    return set_.drive().pause() ? 1 : 0;
}

int AspiSessionBackend::ResumeAudio() {
    return set_.drive().resume() ? 1 : 0;
}

std::int32_t AspiSessionBackend::GetHeadLocation() {
    return set_.drive().headPosition();
}

void AspiSessionBackend::loadDisc() {
    set_.drive().load();
}

std::optional<bool> AspiSessionBackend::trayOpen() {
    return set_.drive().trayOpen();
}

void AspiSessionBackend::ejectDisc() {
    set_.drive().eject();
}

void AspiSessionBackend::attachExtraction(const TextTable& texts,
                                          std::function<ExtractionSettings()> settingsOf) {
    // Any earlier session is dropped. The new one reads through the set's drive and gets the hold
    // for its reads.
    session_ = std::make_unique<ExtractionSession>(set_.drive(), texts);
    session_->extraction().setDriveHold(hold_);
    extractionSettings_ = std::move(settingsOf);
}

CopyingWindow* AspiSessionBackend::copyingWindow() {
    return session_ ? &session_->window() : nullptr;
}

ExtractionFigures AspiSessionBackend::lastExtraction() const {
    if (!session_) {
        return {};
    }
    const SynchronisedExtraction& extraction = session_->extraction();
    ExtractionFigures figures;
    // Average speed times 100, rounded half up: 3.456 gives 345.6 + 0.5 = 346.1, stored as 346.
    figures.speed = static_cast<int>(extraction.averageSpeed() * 100.0 + 0.5);
    figures.lostSynchs = extraction.lostSynchCount();
    figures.speedProblems = extraction.slowProcessingEvents();
    figures.partialFileLeft = extraction.partialFileLeft();
    figures.bytesSwapped = extraction.bytesSwapped();
    figures.zeroFilledSamples = extraction.zeroFilledSamples();
    figures.c2Used = extraction.c2Used();
    figures.c2ErrorSectors = extraction.c2ErrorSectors();
    figures.c2Rereads = extraction.c2Rereads();
    figures.c2Unrecovered = extraction.c2Unrecovered();
    figures.leadOutFilledSectors = extraction.leadOutFilledSectors();
    return figures;
}

std::vector<KnownDiscTitles> AspiSessionBackend::knownDiscTitles() {
    std::vector<KnownDiscTitles> known;
    AddedDrives* source = set_.addedDriveSource();
    for (const AspiDriveSet::AddedDrive& added : set_.addedDrives()) {
        CdAudioDevice* device = added.device;
        KnownDiscTitles titles;
        // A drive counts only when the source carries titles for its target with a non-empty
        // artist.
        if (source == nullptr || !source->carriedTitles(added.targetId, titles) ||
            titles.artist.empty()) {
            continue;
        }
        if (device->open(true) != cd_audio_error::kNone) {
            continue;
        }
        // The identity is read into the titles before the device is closed; a failed read or an
        // identity of zero skips the drive.
        const int identity = device->mediaIdentity(titles.mediaIdentity);
        device->close();
        if (identity != cd_audio_error::kNone || titles.mediaIdentity == 0) {
            continue;
        }
        known.push_back(std::move(titles));
    }
    return known;
}

int AspiSessionBackend::StartRecord(const RecordRequest& request, const DiscTable& table,
                                    ExtractionStatistics& statistics) {
    // Without attachExtraction there is nothing to record with, so the statistics are cleared and
    // kNotStarted is returned.
    if (!session_ || !extractionSettings_) {
        statistics = ExtractionStatistics{};
        return record_result::kNotStarted;
    }
    // Settings are fetched anew for each recording, so changes made between recordings apply.
    const ExtractionSettings settings = extractionSettings_();
    return session_->extraction().StartRecord(request, table, statistics, settings,
                                              settings.directEncoder);
}

std::int32_t AspiSessionBackend::GetNextSec() {
    return session_ ? session_->extraction().GetNextSec() : 0;
}

}  // namespace ps
