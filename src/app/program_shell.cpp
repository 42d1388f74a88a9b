/*
 * ProgramShell ties the program's parts together around one settings record, one disc record and
 * one ReadMethod. create() must run first: it loads the settings, opens the CD access, builds the
 * track list, codec catalogue, normalizer and encoder, and only then sets trackListReady, which
 * most other methods check before acting. The settings dialogs, toolbar toggles, grab, drop and
 * chosen-file actions then change the shared settings and recompute directEncodeActive, and each
 * ends by showing the new estimates in the track list. writeVariables() ends a run once: it saves
 * the settings with ProgramRunning cleared, closes the drive and restores autostart.
 */
#include "app/program_shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/name_lookup.h"
#include "app/program_directory.h"
#include "cdaccess/drive_types.h"
#include "cddb/disc_id.h"
#include "cddb/kept_cddb_entry.h"
#include "grab/grab_shutdown.h"
#include "grab/m3u_list.h"
#include "i18n/character_set.h"
#include "i18n/language_menu.h"
#include "settings/file_paths.h"
#include "settings/profile_file.h"

namespace ps {

// A missing key reads back as the placeholder "Nix". The value is lower-cased before the
// comparison, so "TRUE" and "True" also allow several instances, while "Nix", an empty value or
// any other text gives false.
bool multipleInstancesAllowed(const std::string& settingsPath) {
    ProfileFile file(settingsPath);
    file.setSection(kSettingsSection);
    file.setKey("MultipleInstances");
    std::string value = file.readText("Nix");
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "true";
}

ProgramShell::ProgramShell(std::string programDirectory, ProgramServices services)
    : programDirectory_(std::move(programDirectory)),
      settingsPath_(settingsFilePath(programDirectory_)),
      services_(std::move(services)),
      identityDevice_(services_.cdAudioDevices),
      cdplayer_(CdplayerIni::inProgramDirectory(programDirectory_, services_.fileSystem)) {}

ProgramShell::~ProgramShell() = default;

SettingsEnvironment ProgramShell::settingsEnvironment() const {
    SettingsEnvironment environment;
    environment.programDirectory = programDirectory_;
    environment.defaultDestinationDirectory = services_.defaultDestinationDirectory;
    environment.currentYear = services_.currentYear;
    environment.screenWidth = services_.screenWidth;
    environment.screenHeight = services_.screenHeight;
    environment.canEnterDirectory = services_.canEnterDirectory;
    environment.playerIconCount = services_.playerIconCount;
    environment.fileSystem = services_.fileSystem;
    return environment;
}

void ProgramShell::loadTexts() {
    ProfileFile file(settingsPath_);
    file.setSection(kSettingsSection);
    file.setKey("Language");
    std::string language = file.readText("Nix");
    // An absent Language key comes back as the placeholder, which is cleared so loadTexts receives
    // an empty language name rather than "Nix".
    if (language == "Nix") {
        language.clear();
    }
    texts.loadTexts(languageDirectories(), language);
}

// overrides are passed on to loadSettings together with the settings file. markRunning controls
// both the autostart removal and the running mark written into the settings file.
void ProgramShell::create(const std::vector<std::pair<std::string, std::string>>& overrides,
                          bool markRunning) {
    // A second call is a no-op, so a shell is set up only once, and writeVariables later acts only
    // on a shell that was created.
    if (created_) {
        return;
    }
    created_ = true;
    // The entry comes back at a normal exit when StartWhenPCStarts is on, so it is
    // absent for exactly the time the program runs.
    if (services_.autostart != nullptr && markRunning) {
        services_.autostart->unregister();
    }
    disc = DiscRecord{};

    const SettingsEnvironment environment = settingsEnvironment();
    // Defaults go in before loadSettings, so every key the file lacks keeps its default while the
    // stored keys override it.
    setDefaults(settings, environment);

    readMethod = std::make_unique<ReadMethod>(
        *services_.clock, discTable, statistics,
        services_.createAspi ? services_.createAspi() : nullptr,
        services_.createAnalog ? services_.createAnalog() : nullptr, services_.platformIsNT,
        services_.createHelper ? services_.createHelper : ReadMethod::HelperFactory{});
    // The disc player holds references to readMethod and disc, so both must stay in place for as
    // long as the player exists.
    discPlayer_ = std::make_unique<DiscPlayer>(*readMethod, disc);

    // The settings are read before markProgramRunning writes the running flag, so
    // programWasRunning reports the state left by the previous run and not the mark this run is
    // about to set.
    const SettingsLoadResult loaded = loadSettings(settings, settingsPath_, environment, overrides);
    previousRunEndedAbnormally = loaded.programWasRunning;
    settingsFileUnreadable = loaded.fileUnreadable;
    LoadTagFieldsFromSettings(tagFields, settings);
    if (previousRunEndedAbnormally) {
        // After a crash the drive-speed choice lists every speed, in case probing the
        // drive's speeds was what brought the program down.
        settings.ASPIShowAllSpeeds = true;
    }
    if (markRunning && services_.fileSystem != nullptr) {
        markProgramRunning(settingsPath_, true, *services_.fileSystem);
    }
    readMethod->aspiBackend().setOptions({settings.SendStartUnit, settings.Debug, std::string()});
    // The rip method list of the access-method settings selects its entry from the saved
    // text; its position gives the method number.
    settings.ASPISynchMethod =
        static_cast<std::int16_t>(RipMethodOfSetting(settings.ASPIRipMethod));
    // The lambda builds the extraction settings anew at each extraction, so later changes to
    // settings, ripOutputPath or the fades are picked up.
    readMethod->aspiBackend().attachExtraction(texts, [this] { return extractionSettings(); });

    AccessSelectionInput input;
    input.accessMode = settings.AccessMode;
    input.analogCdRomDrive = settings.ANALOGCDRomDrive;
    input.mscdexCdRomDrive = settings.MSCDEXCDRomDrive;
    input.framesWanted = settings.FramesWanted;
    input.synchronizationOverlap = settings.SynchronizationOverlap;
    input.continueAfterLostSynch = settings.ContinueAfterLostSynch;
    input.defaultDrive = settings.DefaultDrive;
    input.cdRomType = settings.CD_ROMType;
    input.soundCardPresent = services_.soundCardPresent;
    // The chosen mode and drives are copied back into settings below, so a drive that could not be
    // opened is not saved as the choice.
    access = selectAccessMode(*readMethod, input, *services_.driveTypes);
    // These record the overlap and lost-synch choice the helper actually started with;
    // accessSituation reports them and applyAccessSettings updates them after a restart.
    helperOverlap = settings.SynchronizationOverlap;
    helperContinueAfterLostSynch = settings.ContinueAfterLostSynch;
    settings.accessMode = access.mode;
    settings.analogDrive = access.analogDrive;
    settings.mscdexDrive = access.mscdexDrive;
    if (!access.cdRomType.empty()) {
        settings.CD_ROMType = access.cdRomType;
    }

    if (access.mode == access_mode::kMscdex) {
        settings.DirectEncode = false;
    }
    // An empty codec catalogue leaves encoding to the encoder program alone: otherwise
    // the MP3 icon would switch on an encoder that does not exist and a grab would store
    // plain waves as if they had been encoded.
    codecCatalogue_ = BuildCodecCatalogue(services_.codecs);
    if (codecCatalogue_.entries.empty()) {
        settings.InternalCodec = false;
        settings.DirectEncode = false;
    } else {
        codecFellBack_ = ApplyStoredCodec(codecCatalogue_, settings).fellBack;
    }
    // The same condition is recomputed in toggleEncoding and mp3SettingsStored, so all three must
    // change in step. Direct encoding needs the encoder on, the internal codec, the DirectEncode
    // choice, no rip-all-first, and the ASPI or analog mode.
    directEncodeActive =
        settings.UseL3enc &&
        (access.mode == access_mode::kAspi || access.mode == access_mode::kAnalog) &&
        settings.InternalCodec && settings.DirectEncode && !settings.RipAllTracksBeforeEncoding;
    discIdentifier =
        std::make_unique<DiscIdentifier>(*readMethod, identityDevice_, volumes_, discIdentity);
    trackSource_ = std::make_unique<ProgramTrackListSource>(*readMethod, discTable, *discIdentifier,
                                                            discIdentity, cdplayer_);
    tracks = std::make_unique<TrackListModel>(disc, settings, texts, *trackSource_, quietUi_,
                                              freeSpace_);
    tracks->setDirectEncodeActive(directEncodeActive);
    // The check binds to cddbNumbers.currentDiscId itself, so it sees each new id that refresh
    // assigns later.
    discCheck_ = std::make_unique<IdentifierDiscCheck>(*discIdentifier, cddbNumbers.currentDiscId);
    // This needs the loaded settings and the ASPI backend, so it can only run after both exist.
    storeKnownDiscTitles();
    normalizer_ = std::make_unique<GrabNormalizerAdapter>(settings, texts, services_.clock);
    normalizer_->setFileSystem(services_.fileSystem);
    normalizer_->setRipPeakSource([this]() -> std::optional<PeakLevels> {
        return readMethod ? RipPeakOf(*readMethod) : std::nullopt;
    });
    // Without a launcher or file system there is no encoder; chosenFilesAvailable and grabParts
    // then treat encoding as unavailable.
    if (services_.processLauncher != nullptr && services_.fileSystem != nullptr) {
        encoder_ = std::make_unique<GrabEncoderAdapter>(settings, disc, *services_.fileSystem,
                                                        *services_.processLauncher, texts);
        encoder_->setInternalCodecs(&services_.codecs, &codecCatalogue_);
        encoder_->setWmaFields(&wmaAttributes);
        // The extraction of the ASPI access mode and the analog mode's recording hand
        // their batches to the encoder.
        encoder_->setDirectEncodeActive([this] {
            return directEncodeActive &&
                   (access.mode == access_mode::kAspi || access.mode == access_mode::kAnalog);
        });
    }
    // This is set last, so the guarded methods stay inert if create stops partway through.
    trackListReady = true;
}

bool ProgramShell::refresh() {
    if (!tracks || !trackListReady) {
        return false;
    }
    // A refresh stops what the CD player plays.
    if (discPlayer_ && discPlayer_->player().playing()) {
        discPlayer_->player().stop();
    }
    const bool listed = tracks->refresh(true);
    // The numbers are reset before the new listing, so a failed listing leaves the default disc id
    // instead of the previous disc's id.
    cddbNumbers = CddbDiscNumbers{};
    if (listed) {
        // Only a listed disc gets a CDDB id and its stored facts; the layout comes from the
        // drive's table of contents as read by readMethod.
        cddbNumbers.currentDiscId = computeCddbDiscId(cddbDiscLayout(*readMethod), cddbNumbers);
        readDiscFacts(*this);
    }
    return listed;
}

void ProgramShell::showEncodingChoice() {
    if (tracks) {
        tracks->setDirectEncodeActive(directEncodeActive);
        tracks->updateTimeEstimate();
        tracks->updateDiskSpaceEstimate(false);
    }
}

void ProgramShell::applyGeneralSettings(const GeneralSettingsForm& form) {
    ApplyGeneralSettings(form, settings);
    // Relative names typed later are taken in the destination.
    std::error_code error;
    // The error code absorbs a failure, in which case the working directory stays where it was and
    // no message is given.
    std::filesystem::current_path(settings.DestinationDirectory, error);
    if (tracks) {
        tracks->storeSettingChanged();
    }
    showEncodingChoice();
}

std::string ProgramShell::applyNormalizeSettings(const NormalizeSettingsForm& form) {
    ApplyNormalizeSettings(form, settings);
    std::string message;
    // The normalize choice wins here: direct encoding is switched off and the message key
    // "NoNormMsg" is returned for the caller to show. An empty string means no message is needed.
    if (settings.UseNormalizing && directEncodeActive) {
        // As with the toolbar's toggle: normalizing needs the wave file.
        directEncodeActive = false;
        message = "NoNormMsg";
    }
    showEncodingChoice();
    return message;
}

// readMethod is dereferenced without a check, so this may only be called after create.
AccessSituation ProgramShell::accessSituation() const {
    const ReadMethod& method = *readMethod;
    AccessSituation s;
    s.currentMode = method.currentAccessMode;
    s.aspiLoaded = method.aspiLoaded;
    s.helperLoaded = method.helperLoaded;
    s.mscdexDrive = method.mscdexDrive;
    s.helperFrames = access.helperFrames;
    s.helperOverlap = helperOverlap;
    s.helperContinueAfterLostSynch = helperContinueAfterLostSynch;
    s.driveType = driveTypeIndex();
    ReadMethod& reader = *readMethod;
    // The unit names, nodes and CD nodes are pushed together, so the same index refers to the same
    // ASPI unit in all three lists.
    for (int i = 0; i < method.aspiDriveCount(); ++i) {
        const AspiDriveInfo unit = reader.aspiBackend().driveInfo(i);
        s.aspiUnits.push_back(reader.aspiBackend().driveName(i));
        s.aspiUnitNodes.push_back(unit.node);
        s.aspiUnitCdNodes.push_back(unit.cdNode);
    }
    s.aspiUnit = method.aspiDrive;
    if (method.aspiLoaded) {
        s.unreachableDrives = reader.aspiBackend().unreachableDrives();
    }
    // The letter list ends at the kEndOfDrives sentinel; each letter gets a label at the same
    // index, or an empty one when no label service exists.
    for (const std::uint8_t letter : method.cdDriveLetters) {
        if (letter == ReadMethod::kEndOfDrives) {
            break;
        }
        s.cdDriveLetters.push_back(letter);
        s.cdDriveLabels.push_back(services_.cdDriveLabel ? services_.cdDriveLabel(letter)
                                                         : std::string());
    }
    s.analogDrive = method.analogDrive;
    s.recordingDevice = services_.soundCardPresent;
    s.inputCards = services_.inputSoundCards;
    s.inputCard = settings.DefaultInputSoundCard;
    return s;
}

// The index is found by comparing the saved CD_ROMType text with each table entry. An unknown or
// empty type falls back to index 0.
int ProgramShell::driveTypeIndex() const {
    const auto& table = driveTypeTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].text == settings.CD_ROMType) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// Without ASPI the list depends only on the drive type. A negative unit keeps the current unit,
// and any other unit is selected before the speeds are asked for.
SpeedList ProgramShell::speedsFor(int unit, int driveType, bool showAllSpeeds) {
    if (!readMethod->aspiLoaded) {
        return fixedSpeedList(driveType);
    }
    if (unit >= 0 && unit != readMethod->aspiDrive) {
        selectAspiUnit(unit);
    }
    SpeedList speeds = readMethod->aspiBackend().supportedSpeeds(driveType, showAllSpeeds);
    if (driveType == drive_type::kAtapi) {
        // Only ATAPI probing results are kept, and extractionSettings later maps the saved rip
        // speed onto them.
        detectedSpeeds_ = speeds;
    }
    return speeds;
}

void ProgramShell::applyAccessSpeed(int chosenMode, const SpeedList& speeds, int speed) {
    if (chosenMode == access_mode::kAspi && readMethod->aspiLoaded) {
        readMethod->aspiBackend().applySpeed(speeds, speed);
    }
}

// The mode is saved and restored around the call, so reading continues in whatever mode it was
// using before; only the ASPI drive number changes.
void ProgramShell::selectAspiUnit(int unit) {
    // ChangeDrive acts in the current mode: ASPI for the call, then back.
    const int mode = readMethod->currentAccessMode;
    readMethod->currentAccessMode = access_mode::kAspi;
    readMethod->ChangeDrive(static_cast<std::int16_t>(unit));
    readMethod->currentAccessMode = mode;
    access.aspiDrive = readMethod->aspiDrive;
}

bool ProgramShell::applyAccessSettings(const AccessSettingsForm& form,
                                       const AccessSituation& situation) {
    // The steps run in a set order: mode, then unit, then the helper restart, then the MSCDEX
    // drive, drive type and analog drive, so each step sees the results of the one before.
    const AccessChanges changes = ApplyAccessSettings(form, situation, settings);
    if (changes.modeChanged) {
        readMethod->currentAccessMode = form.chosenMode;
        access.mode = form.chosenMode;
        if (form.chosenMode == access_mode::kMscdex) {
            // MSCDEX cannot encode directly, so leaving the flag set would send batches to an
            // encoder that never receives them.
            directEncodeActive = false;
        }
    }
    if (changes.unitChanged) {
        selectAspiUnit(form.aspiUnit);
    }
    // The helper's calls act in MSCDEX mode whatever mode reads now.
    const int mode = readMethod->currentAccessMode;
    readMethod->currentAccessMode = access_mode::kMscdex;
    if (changes.restartHelper) {
        readMethod->StopInterfacing();
        std::string unusedType;
        access.helperFrames = readMethod->StartInterfacing(
            settings.FramesWanted, settings.SynchronizationOverlap,
            settings.ContinueAfterLostSynch ? 1 : 0, settings.DefaultDrive, unusedType);
        helperOverlap = settings.SynchronizationOverlap;
        helperContinueAfterLostSynch = settings.ContinueAfterLostSynch;
        // A helper that allots zero frames counts as failed to start and is marked unloaded, so
        // the MSCDEX drive change below is skipped.
        if (access.helperFrames == 0) {
            readMethod->helperStartupFailed = true;
            readMethod->helperLoaded = false;
        }
    }
    if (changes.mscdexDriveChanged && readMethod->helperLoaded) {
        readMethod->ChangeDrive(static_cast<std::int16_t>(form.mscdexDrive));
        readMethod->mscdexDrive = static_cast<std::int16_t>(form.mscdexDrive);
        access.mscdexDrive = readMethod->mscdexDrive;
    }
    // This restores the mode that held before the helper steps, including a mode just chosen in
    // this form.
    readMethod->currentAccessMode = mode;
    // The unit's own type came with the unit; a type chosen here replaces it.
    if (changes.driveTypeChanged && readMethod->aspiLoaded) {
        readMethod->aspiBackend().selectDriveType(form.driveType);
    }
    if (form.analogDrive != situation.analogDrive) {
        readMethod->analogDrive = static_cast<std::int16_t>(form.analogDrive);
        access.analogDrive = readMethod->analogDrive;
    }
    showEncodingChoice();
    // A true result tells the caller that the track list should be refreshed.
    return changes.refresh;
}

ProgramShell::SystemInformation ProgramShell::systemInformation() {
    const std::string notLoaded(texts.text("NotLoadedInf"));
    SystemInformation info;
    info.program = std::string("Platterscoop ") + PS_VERSION;
    info.framesAllocated = std::to_string(access.helperFrames);
    const int version = readMethod->helperVersion;
    // The value 1 is reported as "not loaded"; any other value is shown as high byte dot low byte,
    // so 0x0203 gives "2.3".
    info.helperLoaded = version != 1;
    info.helperVersion =
        version == 1 ? notLoaded
                     : std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
    char number[16];
    // The number is written in upper-case hex, so 0x1A2B shows as "1A2B"; zero is shown as
    // unknown.
    std::snprintf(number, sizeof number, "%lX", static_cast<unsigned long>(disc.cdPlayerNumber));
    info.cdPlayerNumber = disc.cdPlayerNumber != 0 ? std::string(number)
                                                   : std::string(texts.text("UnknownSmallCaps"));
    info.aspiManager = readMethod->aspiBackend().managerText();
    info.passThrough = texts.text("UnknownSmallCaps");
    const int mode = readMethod->currentAccessMode;
    // The pass-through line defaults to unknown and is replaced only when the current mode
    // actually has its interface loaded, or for the analog mode.
    if (mode == access_mode::kAspi && readMethod->aspiLoaded && readMethod->aspiDrive >= 0) {
        // The virtual drive is reached without any pass-through.
        const std::string node = readMethod->aspiBackend().driveInfo(readMethod->aspiDrive).node;
        info.passThrough =
            node == "virtual" ? std::string(texts.text("VirtualDriveInf")) : "SG_IO " + node;
    } else if (mode == access_mode::kMscdex && readMethod->helperLoaded) {
        info.passThrough = "CDROM ioctl";
    } else if (mode == access_mode::kAnalog) {
        info.passThrough = "ALSA " + settings.DefaultInputSoundCard;
    }
    const CddbDiscLayout layout = cddbDiscLayout(*readMethod);
    // A last track of 0 means no disc was listed. Otherwise the id is printed as eight zero-padded
    // hex digits, so an id of 0x2A shows as "0000002A".
    if (layout.lastTrack == 0) {
        info.cddbDiscId = texts.text("NoDiscSysInf");
    } else {
        std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(cddbDiscId(layout)));
        info.cddbDiscId = number;
    }
    return info;
}

bool ProgramShell::canEnterDirectory(const std::string& directory) const {
    // A directory service supplied by the platform takes precedence; the filesystem check treats
    // any error as "cannot enter".
    if (services_.canEnterDirectory) {
        return services_.canEnterDirectory(directory);
    }
    std::error_code error;
    return std::filesystem::is_directory(directory, error);
}

bool ProgramShell::createDirectory(const std::string& directory) {
    // Success needs both steps: the directory must be created (or already exist) and must then be
    // enterable.
    return services_.fileSystem != nullptr && services_.fileSystem->ensureDirectory(directory) &&
           canEnterDirectory(directory);
}

std::string ProgramShell::toggleNormalizing() {
    settings.UseNormalizing = !settings.UseNormalizing;
    std::string message;
    // Here the newly enabled normalizing wins over direct encoding, just as in
    // applyNormalizeSettings.
    if (settings.UseNormalizing && directEncodeActive) {
        // Normalizing needs the wave file that direct encoding never writes.
        directEncodeActive = false;
        message = "NoNormMsg";
    }
    showEncodingChoice();
    return message;
}

std::string ProgramShell::toggleEncoding() {
    // With no encoder program in use or named and no internal codec, the toggle is refused and
    // nothing changes.
    if (!settings.UseL3enc && settings.L3encFilename.empty() && !settings.InternalCodec) {
        // Without a codec catalogue there is no codec to offer: the message names only
        // the encoder program.
        return "NoCodec2Msg";
    }
    settings.UseL3enc = !settings.UseL3enc;
    std::string message;
    directEncodeActive = settings.UseL3enc && settings.InternalCodec && settings.DirectEncode &&
                         !settings.RipAllTracksBeforeEncoding &&
                         (access.mode == access_mode::kAspi || access.mode == access_mode::kAnalog);
    // Turning encoding on with direct encoding active switches normalizing off, so whichever of
    // the two was toggled last wins.
    if (directEncodeActive && settings.UseNormalizing) {
        settings.UseNormalizing = false;
        message = "NoDirectMsg";
    }
    showEncodingChoice();
    return message;
}

void ProgramShell::mp3SettingsStored() {
    directEncodeActive = settings.UseL3enc && settings.InternalCodec && settings.DirectEncode &&
                         !settings.RipAllTracksBeforeEncoding &&
                         (access.mode == access_mode::kAspi || access.mode == access_mode::kAnalog);
    showEncodingChoice();
}

bool ProgramShell::storeInCdplayer() {
    // Nothing is written without a listed disc or with cdplayer storing disabled for it.
    if (!tracks || !trackListReady || !tracks->storeCdplayerEnabled() || disc.rows.empty()) {
        return false;
    }
    CdplayerEntry entry;
    entry.artist = disc.artist;
    entry.album = disc.album;
    entry.firstTrack = disc.firstTrack;
    entry.lastTrack = disc.lastTrack;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        // Each stored row pairs the track shown at that row with that row's name, so the order in
        // which the tracks are shown is kept too.
        entry.rows.push_back({disc.rows[row], disc.trackAtRow(row).name});
    }
    // The codes the disc gave and a service's facts go with the names.
    if (!cdplayer_.store(disc.cdPlayerNumber, entry) || !storeDiscFacts(*this)) {
        return false;
    }
    storeDiscFacts(*this);
    tracks->namesSettled();
    return true;
}

// The stored pair is loaded only when the cached pair belongs to a different disc and the stored
// one matches discId. Otherwise the cached pair is returned unchanged, even if its id differs from
// discId. The reference lets callers edit the pair that storeCddbRevision writes.
CddbRevisionPair& ProgramShell::cddbRevisionFor(std::uint32_t discId) {
    CddbRevisionPair stored;
    if (cddbRevision.discId != discId && cdplayer_.readCddbRevision(disc.cdPlayerNumber, stored) &&
        stored.discId == discId) {
        cddbRevision = stored;
    }
    return cddbRevision;
}

bool ProgramShell::storeCddbRevision() {
    // Only the pair of the listed disc belongs in its section.
    return cdplayerStoreEnabled(settings, disc.cdPlayerNumber) &&
           cddbRevision.discId == cddbNumbers.currentDiscId &&
           cdplayer_.storeCddbRevision(disc.cdPlayerNumber, cddbRevision);
}

bool ProgramShell::keepCddbEntry(const CddbEntry& entry) {
    return cdplayerStoreEnabled(settings, disc.cdPlayerNumber) && fileSystem() != nullptr &&
           ps::keepCddbEntry(programDirectory_, *fileSystem(), cddbNumbers.currentDiscId, entry);
}

// Kept entries are offered only while storing in cdplayer.ini is switched on.
std::optional<CddbEntry> ProgramShell::keptCddbEntry(std::uint32_t discId, int trackCount) const {
    if (!settings.StoreInCdplayer_ini) {
        return std::nullopt;
    }
    return ps::keptCddbEntry(programDirectory_, discId, trackCount);
}

// tracks is dereferenced, so this needs a created shell.
CddbSwapResult ProgramShell::swapCddbNames(CddbRetrieved& store, int trackCount) {
    CddbShownNames names;
    names.artist = disc.artist;
    names.album = disc.album;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        names.trackAtPosition.push_back(disc.rows[row]);
        names.names.push_back(disc.trackAtRow(row).name);
    }
    // swapCddbData works on copies of the shown names; the names are then written back row by row
    // and the artist and album are passed to the track list.
    const CddbSwapResult swapped = swapCddbData(store, names, trackCount);
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        disc.trackAtRow(row).name = names.names[row];
    }
    tracks->artistChanged(names.artist);
    tracks->albumChanged(names.album);
    return swapped;
}

void ProgramShell::keepCddbAnswers(CddbClient& client) const {
    client.keepAnswersIn(pathInDirectory(programDirectory_, kCddbAnswerFileName),
                         services_.fileSystem);
}

std::string ProgramShell::writeM3uList() {
    if (!tracks || !trackListReady || services_.fileSystem == nullptr) {
        return {};
    }
    // Like a grab, the list makes the destination directory when it is first needed.
    if (!settings.DestinationDirectory.empty()) {
        // The list is written into the destination directory, so the directory is created first if
        // it does not exist yet.
        ensureDirectory(settings.DestinationDirectory);
    }
    return WriteM3uList(*services_.fileSystem, settings, disc, cddbNumbers.currentDiscId);
}

void ProgramShell::storeKnownDiscTitles() {
    if (!settings.StoreInCdplayer_ini) {
        return;
    }
    for (const KnownDiscTitles& known : readMethod->aspiBackend().knownDiscTitles()) {
        CdplayerEntry entry;
        entry.artist = known.artist;
        entry.album = known.album;
        entry.firstTrack = known.firstTrack;
        entry.lastTrack = known.lastTrack;
        for (std::size_t i = 0; i < known.titles.size(); ++i) {
            // Titles are numbered from the first track, so firstTrack 3 with four titles stores
            // tracks 3 to 6.
            entry.rows.push_back({known.firstTrack + static_cast<int>(i), known.titles[i]});
        }
        cdplayer_.storeUnlessKnown(known.mediaIdentity, entry);  // the user's own entry stays
    }
}

bool ProgramShell::mediaChanged() {
    // While a grab runs, or with no access mode, no change is reported and the stored fingerprint
    // is left untouched.
    if (!readMethod || access.mode == access_mode::kNone || (grabJob_ && grabJob_->running())) {
        return false;
    }
    const int answer = readMethod->GetDiskInfo(1);
    std::uint64_t media = 0;  // no disc
    // Only these two answers of GetDiskInfo(1) lead to a fingerprint; every other answer counts as
    // no disc and leaves media at 0.
    if (answer == 256 || answer == 768) {
        // The table of contents is fingerprint enough to tell discs apart.
        media = 1469598103934665603ull;
        // Each value is XORed into the running hash, which is then multiplied by a fixed constant,
        // wrapping modulo 2^64.
        auto mix = [&media](std::uint64_t value) { media = (media ^ value) * 1099511628211ull; };
        mix(static_cast<std::uint64_t>(discTable.firstTrack));
        mix(static_cast<std::uint64_t>(discTable.lastTrack));
        mix(static_cast<std::uint64_t>(discTable.totalSectors));
        // The bounds keep the index inside the track table even when the table of contents is
        // damaged.
        for (int track = discTable.firstTrack;
             track >= 1 && track <= discTable.lastTrack && track <= DiscTable::kMaxTracks;
             ++track) {
            mix(static_cast<std::uint64_t>(
                discTable.tracks[static_cast<std::size_t>(track)].startSector));
        }
    }
    // The first call only records a fingerprint and returns false. Later, taking a disc out (media
    // becomes 0) or putting another one in changes the value and reports true.
    const bool changed = lastMedia_.has_value() && *lastMedia_ != media;
    lastMedia_ = media;
    return changed;
}

bool ProgramShell::chosenFilesAvailable() const {
    return encoder_ && !(grabJob_ && grabJob_->running());
}

// encoder_ is dereferenced, so callers must check chosenFilesAvailable first, as every caller here
// does.
ChosenFilesContext ProgramShell::chosenFilesContext(std::function<void()> pump) {
    // The tag takes the artist and album the main window shows.
    tagFields.track.artist = disc.artist;
    tagFields.track.album = disc.album;
    ChosenFilesContext context{settings,  texts,           encoder_->session(),
                               tagFields, services_.clock, std::move(pump)};
    context.fileSystem = services_.fileSystem;
    context.wmaFields = &wmaAttributes;
    context.launcher = services_.processLauncher;
    if (!codecCatalogue_.entries.empty()) {
        // The choice is stored in a member, so the pointer in the returned context stays valid
        // after this method returns.
        codecChoice_ = ChooseInternalCodec(services_.codecs, codecCatalogue_, settings);
        context.codec = &codecChoice_;
    }
    return context;
}

ChosenFilesReport ProgramShell::normalizeFiles(const std::vector<std::string>& files,
                                               ChosenFilesUi& ui, std::function<void()> pump) {
    if (!chosenFilesAvailable()) {
        return {};
    }
    ChosenFilesContext context = chosenFilesContext(std::move(pump));
    return NormalizeChosenFiles(files, context, ui);
}

ChosenFilesReport ProgramShell::processRecordings(const std::vector<std::string>& files,
                                                  ChosenFilesUi& ui, std::function<void()> pump) {
    if (!chosenFilesAvailable()) {
        return {};
    }
    ChosenFilesContext context = chosenFilesContext(std::move(pump));
    return ProcessRecordedFiles(files, context, ui);
}

bool ProgramShell::shutDownAfterRecording(GrabUi& ui, std::function<void()> pump) {
    ShutdownParts parts{settings, texts,      *services_.clock, std::move(pump),
                        ui,       grabHooks_, services_.power};
    // The countdown here runs without the report line.
    parts.reportLine = false;
    return RunShutdownCountdown(parts);
}

ChosenFilesReport ProgramShell::encodeFiles(const std::vector<std::string>& files,
                                            ChosenFilesUi& ui, std::function<void()> pump) {
    if (!chosenFilesAvailable()) {
        return {};
    }
    ChosenFilesContext context = chosenFilesContext(std::move(pump));
    return EncodeChosenFiles(files, context, ui);
}

ChosenFilesReport ProgramShell::createFilesNow(const std::vector<std::string>& files,
                                               bool deleteWaves, ChosenFilesUi& ui,
                                               std::function<void()> pump) {
    if (!chosenFilesAvailable()) {
        return {};
    }
    ChosenFilesContext context = chosenFilesContext(std::move(pump));
    return CreateFilesNow(files, deleteWaves, context, ui);
}

DropReport ProgramShell::dropFiles(const std::vector<std::string>& paths, ChosenFilesUi& ui,
                                   std::function<void()> pump, std::function<void()> startGrab) {
    if (!chosenFilesAvailable() || !tracks || !trackListReady) {
        return {};
    }
    DropHooks hooks;
    hooks.helperDrive = settings.mscdexDrive;
    hooks.grabbedFiles = &droppedFiles;
    // The drop handler can refresh the listing and clear the selection before it selects the
    // dropped files' tracks.
    hooks.refreshAndDeselect = [this] {
        refresh();
        tracks->selectNone();
    };
    hooks.selectTrack = [this](int track) { tracks->selectTrack(track); };
    hooks.startGrab = std::move(startGrab);
    ChosenFilesContext context = chosenFilesContext(std::move(pump));
    return HandleDroppedFiles(paths, context, ui, hooks);
}

// The lookup is created on first use and then reused. Without network or clock access it is
// unavailable and the result is null.
DatabaseLookup* ProgramShell::databases() {
    if (services_.network == nullptr || services_.clock == nullptr) {
        return nullptr;
    }
    if (!databases_) {
        databaseFetcher_ =
            std::make_unique<HttpDatabaseFetcher>(*services_.network, *services_.clock, [this] {
                if (databasePump_) {
                    databasePump_();
                }
            });
        databases_ = std::make_unique<DatabaseLookup>(*databaseFetcher_);
    }
    return databases_.get();
}

GrabJobParts ProgramShell::grabParts(GrabUi& ui, std::function<void()> pump) {
    GrabJobParts parts{settings,
                       disc,
                       *readMethod,
                       texts,
                       *services_.fileSystem,
                       *services_.clock,
                       std::move(pump),
                       ui,
                       *discCheck_,
                       programDirectory_};
    parts.freeSpace = &freeSpace_;
    // The normalizer and encoder are attached to this grab's window and pump each time, so a new
    // grab does not report into an old window.
    normalizer_->attach(&ui, ui.normalizeProgress(), parts.pump);
    if (encoder_) {
        encoder_->attach(&ui, parts.pump, readMethod->aspiBackend().copyingWindow());
    }
    parts.normalizer = normalizer_.get();
    parts.encoder = encoder_.get();
    parts.hooks = &grabHooks_;
    parts.figures = &copyFigures_;
    parts.copying = readMethod->aspiBackend().copyingWindow();
    parts.screensaver = services_.screensaver;
    parts.power = services_.power;
    parts.otherCopies = services_.otherCopies;
    // This must come before databases(), which may create the fetcher that calls this pump.
    databasePump_ = parts.pump;
    parts.databases = databases();
    if (readMethod->currentAccessMode == access_mode::kAspi) {
        AspiBackend& aspi = readMethod->aspiBackend();
        parts.driveName = aspi.driveName(aspi.selectedDrive());
    }
    return parts;
}

GrabOutcome ProgramShell::grab(GrabMode mode, GrabUi& ui, std::function<void()> pump) {
    if (!tracks || !trackListReady || services_.fileSystem == nullptr) {
        return GrabOutcome::NotStarted;
    }
    if (grabJob_ && grabJob_->running()) {
        return GrabOutcome::NotStarted;
    }
    // A finished job is replaced by a new one built from the current settings and window.
    grabJob_ = std::make_unique<GrabJob>(grabParts(ui, std::move(pump)));
    return grabJob_->run(mode);
}

bool ProgramShell::continuousRippingSignal(GrabUi& ui, std::function<void()> pump) {
    if (!tracks || !trackListReady || services_.fileSystem == nullptr ||
        (grabJob_ && grabJob_->running())) {
        return false;
    }
    // An existing idle job is reused, so the continuous ripping state it holds carries over
    // between signals.
    if (!grabJob_) {
        grabJob_ = std::make_unique<GrabJob>(grabParts(ui, std::move(pump)));
    }
    return grabJob_->onContinuousRippingSignal();
}

bool ProgramShell::ShellGrabHooks::confirmDiskSpace() {
    // Passing true asks the track list to confirm the disk space, and its answer decides whether
    // the grab goes on.
    return shell_.tracks->updateDiskSpaceEstimate(true);
}

void ProgramShell::ShellGrabHooks::updateEstimates(std::size_t rowsDone, int phase) {
    TimeEstimateJob job;
    job.phase = phase;
    job.rowsDone = rowsDone;
    shell_.tracks->updateTimeEstimate(job);
    shell_.tracks->updateDiskSpaceEstimate(false);
}

void ProgramShell::ShellGrabHooks::prepareFades(const CopyRange& range) {
    // These fades are picked up by the next extractionSettings call, so they apply to the range
    // about to be copied.
    shell_.nextFadeIn = range.fadeIn;
    shell_.nextFadeOut = range.fadeOut;
}

void ProgramShell::ShellGrabHooks::playGrabbedFiles(const std::vector<GrabbedFile>&) {
    const Settings& s = shell_.settings;
    std::error_code error;
    if (s.MP3Player.empty() || !std::filesystem::is_regular_file(s.MP3Player, error)) {
        return;
    }
    std::string upper = s.MP3Player;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The test ignores case, so "done.wav" and "DONE.WAV" are both played as a sound instead of
    // launching a player.
    if (upper.ends_with("WAV")) {
        // A wave file is a sound to hear instead of the grabbed files.
        if (shell_.discPlayer_ && shell_.discPlayer_->playWaveFile) {
            shell_.discPlayer_->playWaveFile(s.MP3Player);
        }
        return;
    }
    if (shell_.services_.processLauncher == nullptr || shell_.services_.fileSystem == nullptr) {
        return;
    }
    const std::string playlist =
        WriteTempPlaylist(*shell_.services_.fileSystem, s, shell_.disc,
                          shell_.cddbNumbers.currentDiscId, shell_.directEncodeActive);
    // An empty path means no playlist was written, and the player is then not started.
    if (playlist.empty()) {
        return;
    }
    std::string failure;
    // The player runs on by itself; nothing waits for it.
    shell_.services_.processLauncher->spawn({{s.MP3Player, playlist}, {}}, failure);
}

void ProgramShell::ShellGrabHooks::playSelectedTracksRandomly() {
    if (shell_.discPlayer_) {
        shell_.discPlayer_->player().playRandom();
    }
}

void ProgramShell::ShellGrabHooks::stopDiscPlayback() {
    if (shell_.discPlayer_ && shell_.discPlayer_->player().playing()) {
        shell_.discPlayer_->player().stop();
    }
}

void ProgramShell::ShellGrabHooks::stopPlayback() {
    stopDiscPlayback();
}

bool ProgramShell::ShellGrabHooks::setSpeakersMuted(bool muted) {
    // Without a mute service the answer is false, and the speakers are left as they are.
    return shell_.services_.muteSpeakers && shell_.services_.muteSpeakers(muted ? 1 : 0);
}

bool ProgramShell::ShellGrabHooks::saveSettings() {
    return shell_.saveSettings();
}

ExtractionFigures ProgramShell::ShellCopyFigures::lastCopy() {
    return shell_.readMethod->aspiBackend().lastExtraction();
}

std::string ProgramShell::helperWavePath() {
    const ExtractionSettings extraction = extractionSettings();
    // When no explicit rip path is set, the helper writes to a temporary wave file in the
    // destination directory.
    return extraction.outputPath.empty() ? TempWavePath(extraction.destinationDirectory)
                                         : extraction.outputPath;
}

ExtractionSettings ProgramShell::extractionSettings() {
    if (!settings.DestinationDirectory.empty()) {
        // The destination is created on each call, since extraction may begin before any grab has
        // made it.
        ensureDirectory(settings.DestinationDirectory);
    }
    ExtractionSettings extraction;
    extraction.synchMethod = settings.ASPISynchMethod;
    extraction.continueAfterLostSynch = settings.ContinueAfterLostSynch;
    extraction.byteOrder = settings.aspiInversedByteOrderCode();
    extraction.sendStartUnit = settings.SendStartUnit;
    // The speed index combines the saved rip speed, the current drive type and the ATAPI speeds
    // found by speedsFor.
    extraction.speedIndex =
        speedIndexOfSetting(settings.ASPIRipSpeed, driveTypeIndex(), detectedSpeeds_);
    extraction.cdSpeed = settings.CDSpeed;
    extraction.destinationDirectory = settings.DestinationDirectory;
    extraction.outputPath = ripOutputPath;
    extraction.fileSystem = fileSystem();
    if (encoder_) {
        extraction.directEncoder = encoder_->directHooks();
    }
    extraction.fadeIn = nextFadeIn;
    extraction.fadeOut = nextFadeOut;
    extraction.fadeSeconds = settings.FadeTime;
    extraction.logarithmicFade = settings.LogarithmicFade;
    extraction.readOffset = settings.ReadOffset;
    return extraction;
}

DirectEncoderHooks ProgramShell::directEncoderHooks() {
    return encoder_ ? encoder_->directHooks() : DirectEncoderHooks{};
}

std::string ProgramShell::helpPage(const std::string& page) const {
    if (services_.helpDirectory.empty()) {
        return {};
    }
    // An empty result means no help directory or no such page file.
    const std::filesystem::path path = std::filesystem::path(services_.helpDirectory) / page;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path.string() : std::string();
}

std::vector<std::filesystem::path> ProgramShell::languageDirectories() const {
    // The program directory is always the first entry in the list, and the language data directory
    // is added only when it is set.
    std::vector<std::filesystem::path> directories{programDirectory_};
    if (!services_.languageDataDirectory.empty()) {
        directories.emplace_back(services_.languageDataDirectory);
    }
    return directories;
}

DefaultTrackNames ProgramShell::defaultTrackNames() const {
    // Names are UTF-8; the language file's texts are in its own character set.
    return {textToUtf8(texts.text("DefaultName"), texts.characterSet()),
            textToUtf8(texts.text("DefaultDataTrack"), texts.characterSet())};
}

void ProgramShell::changeLanguage(const std::string& language) {
    // The old default names are captured before the texts are reloaded, so the track list can
    // still recognise and replace names that were left at their defaults.
    const DefaultTrackNames old = defaultTrackNames();
    settings.Language = language;
    texts.loadTexts(languageDirectories(), language);
    if (tracks) {
        tracks->textsChanged(old);
    }
}

bool ProgramShell::saveSettings() {
    return services_.fileSystem != nullptr &&
           ps::saveSettings(settings, settingsPath_, *services_.fileSystem);
}

void ProgramShell::writeVariables() {
    // Runs only once and only for a created shell, so repeated exit paths do not save settings or
    // close the drive twice.
    if (!created_ || shutDown_) {
        return;
    }
    shutDown_ = true;
    // Clearing the flag before saving marks this exit as normal, so the next start does not treat
    // this run as a crash.
    settings.ProgramRunning = false;
    saveSettings();

    trackListReady = false;
    if (discPlayer_ && discPlayer_->player().playing()) {
        discPlayer_->player().stop();
    }
    if (readMethod) {
        readMethod->Close();
    }
    // This puts back the autostart entry that create removed, so the entry is present again
    // whenever the program is not running.
    if (services_.autostart != nullptr && settings.StartWhenPCStarts) {
        services_.autostart->registerProgram(services_.executablePath);
    }
    if (tracks) {
        tracks->shutDown();
    }
}

}  // namespace ps
