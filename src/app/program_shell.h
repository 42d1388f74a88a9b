#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/access_settings.h"
#include "app/chosen_files.h"
#include "app/disc_player.h"
#include "app/general_settings.h"
#include "app/normalize_settings.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/read_method.h"
#include "cdaccess/read_method_selection.h"
#include "cddb/cd_audio_disc_identity.h"
#include "cddb/cddb_submission.h"
#include "cddb/cdplayer_ini.h"
#include "cddb/disc_id.h"
#include "cddb/disc_number.h"
#include "encode/codec_manager.h"
#include "grab/grab_disc_check.h"
#include "grab/grab_encoder_adapter.h"
#include "grab/grab_job.h"
#include "grab/grab_normalizer_adapter.h"
#include "i18n/language_menu.h"
#include "i18n/text_table.h"
#include "platform/autostart.h"
#include "platform/cd_audio_device.h"
#include "platform/clock.h"
#include "platform/drive_types.h"
#include "platform/process.h"
#include "platform/wave_device.h"
#include "settings/settings.h"
#include "tags/id3_editor.h"
#include "tags/id3_tag.h"
#include "tracks/disc_record.h"
#include "tracks/track_estimates.h"
#include "tracks/track_list.h"
#include "verify/database_lookup.h"

namespace ps {

// What the program needs from the platform to start and stop. The front end builds the
// realisations (or doubles) and keeps them alive for the shell's whole life.
struct ProgramServices {
    Clock* clock = nullptr;
    Autostart* autostart = nullptr;
    DriveTypes* driveTypes = nullptr;
    CdAudioDevices* cdAudioDevices = nullptr;  // the disc number; none in some tests
    FileSystem* fileSystem = nullptr;          // the grab job stores its files through it
    Screensaver* screensaver = nullptr;
    PowerControl* power = nullptr;
    InstanceChannel* otherCopies = nullptr;      // continuous ripping
    ProcessLauncher* processLauncher = nullptr;  // external encoders
    NetworkService* network = nullptr;           // the rip databases; none: no look-ups
    // The back-ends of the read-method switch; an unset factory stands for "not there".
    std::function<std::unique_ptr<AspiBackend>()> createAspi;
    std::function<std::unique_ptr<AnalogBackend>()> createAnalog;
    ReadMethod::HelperFactory createHelper;
    // The node and model of the drive the helper reads under a letter (3 = D), or empty.
    std::function<std::string(int driveIndex)> cdDriveLabel;
    bool platformIsNT = false;
    bool soundCardPresent = false;
    // The recording devices by name, "default" first.
    std::vector<std::string> inputSoundCards;
    // The speakers of the playback card: 1 mutes, 0 unmutes, 2 only reads; true when they
    // were muted before. Unset: there is nothing to mute.
    std::function<bool(int state)> muteSpeakers;
    int screenWidth = 0;
    int screenHeight = 0;
    // Full path of the running program file, for the autostart entry.
    std::string executablePath;
    int currentYear = 2000;
    std::string defaultDestinationDirectory;
    // The installed language files (share/platterscoop/languages).
    std::string languageDataDirectory;
    // The installed HTML help pages (share/platterscoop/help).
    std::string helpDirectory;
    std::function<bool(const std::string& directory)> canEnterDirectory;
    std::function<int(const std::string& program)> playerIconCount;
    // The codecs and encoder libraries for encoding inside the program.
    InternalCodecs codecs;
    // The cards the window program's click sounds are played on; none: silent.
    WaveDevices* playbackCard = nullptr;
};

// Only an exact "true" after lower-casing lets a second copy run; "yes" or "1", which the
// settings loader reads as on, do not.
bool multipleInstancesAllowed(const std::string& settingsPath);

// The program from start to end: it owns the program-wide records (settings, disc table,
// extraction statistics, track list) and the read-method switch, and carries out the
// steps of start-up and shutdown. Both front ends drive the same shell.
class ProgramShell {
  public:
    ProgramShell(std::string programDirectory, ProgramServices services);
    ~ProgramShell();
    ProgramShell(const ProgramShell&) = delete;
    ProgramShell& operator=(const ProgramShell&) = delete;

    // Fills the text table from the built-in texts and the language file named by the
    // settings file's `Language` (the splash window does this before any window exists).
    void loadTexts();

    // The main window's creation: removes the autostart entry, loads the settings (with
    // `overrides` standing in the file as if written there), recovers from a crash, marks
    // the program running (unless `markRunning` is false, as for the command line), and
    // chooses the access mode and drives.
    void create(const std::vector<std::pair<std::string, std::string>>& overrides = {},
                bool markRunning = true);

    // The refresh of the track list.
    bool refresh();

    // Where language files are looked for: the program directory, then the installed ones.
    std::vector<std::filesystem::path> languageDirectories() const;
    // The help page `page` (such as "index.html") as a file path; empty when the help
    // pages are not installed.
    std::string helpPage(const std::string& page) const;
    // A language chosen in the menu ("" for English): the texts are loaded again, and
    // tracks still named by the old default get the new one.
    void changeLanguage(const std::string& language);

    // The settings of the next extraction, from the settings record and the values below.
    // The destination directory is made here, when it is first needed.
    ExtractionSettings extractionSettings();
    // The encoder the analog mode's next recording feeds while the grab encodes as it
    // rips; empty hooks otherwise.
    DirectEncoderHooks directEncoderHooks();
    // Written instead of temp.wav by the next extraction (the command line's rip --out).
    std::string ripOutputPath;
    // The file the helper's next recording writes: the same as an extraction's, with the
    // destination directory made when it is first needed.
    std::string helperWavePath();
    // The fades of the next extraction (a partial rip).
    bool nextFadeIn = false;
    bool nextFadeOut = false;

    // Polled about once a second while nothing else uses the drive: true when the disc in
    // the drive changed since the previous poll (inserted, removed or swapped). The first
    // poll only remembers the disc.
    bool mediaChanged();

    // The grab job of "&Grab!" and "&Test" over the track list, shown through `ui`, with
    // `pump` processing pending window messages in its waits.
    GrabOutcome grab(GrabMode mode, GrabUi& ui, std::function<void()> pump);
    // The job of the last grab; nullptr before the first.
    GrabJob* lastGrab() { return grabJob_.get(); }
    // Answers the continuous-ripping signal of another copy.
    bool continuousRippingSignal(GrabUi& ui, std::function<void()> pump);

    // "&Normalize..." and "&Make MP3..." on chosen wave files, and files dropped on the
    // main window. Track files of an audio disc refresh the list, select their tracks and
    // then call `startGrab`, the window's part of a drop.
    ChosenFilesReport normalizeFiles(const std::vector<std::string>& files, ChosenFilesUi& ui,
                                     std::function<void()> pump);
    ChosenFilesReport encodeFiles(const std::vector<std::string>& files, ChosenFilesUi& ui,
                                  std::function<void()> pump);
    // The line-in window's recordings after they were made (see ProcessRecordedFiles).
    ChosenFilesReport processRecordings(const std::vector<std::string>& files, ChosenFilesUi& ui,
                                        std::function<void()> pump);
    // The shut-down window after the line-in recordings, without its report line.
    bool shutDownAfterRecording(GrabUi& ui, std::function<void()> pump);
    // "Create an MP3 now": the files through the way the settings name at the moment.
    ChosenFilesReport createFilesNow(const std::vector<std::string>& files, bool deleteWaves,
                                     ChosenFilesUi& ui, std::function<void()> pump);
    DropReport dropFiles(const std::vector<std::string>& paths, ChosenFilesUi& ui,
                         std::function<void()> pump, std::function<void()> startGrab);
    // The toolbar's normalize and MP3 icons: UseNormalizing or UseL3enc inverted, with
    // direct rip-and-encode following; the estimates are updated. Returns the text key
    // of the message to show, empty for none.
    std::string toggleNormalizing();
    std::string toggleEncoding();
    // After OK in the "MP3 Settings" window: direct rip-and-encode follows the stored
    // choices and the estimates are updated.
    void mp3SettingsStored();

    // "&OK" of "General Settings": the values into the record, the working directory
    // to the destination, and the estimates and store command follow.
    void applyGeneralSettings(const GeneralSettingsForm& form);
    // "&OK" of the normalization settings. Returns the text key of the message to show
    // (normalizing ends a direct rip-and-encode), empty for none.
    std::string applyNormalizeSettings(const NormalizeSettingsForm& form);
    // Where results are made durable before they replace a file.
    FileSystem* fileSystem() const { return services_.fileSystem; }
    // The rip databases' look-ups of this run; null without a network.
    DatabaseLookup* databases();
    // What the look-ups pump while they wait, when no grab has set it.
    void setDatabasePump(std::function<void()> pump) { databasePump_ = std::move(pump); }
    const InternalCodecs& internalCodecs() const { return services_.codecs; }
    WaveDevices* playbackCard() const { return services_.playbackCard; }
    // The codec catalogue built at start-up, and whether the stored WhatCodec named none
    // of its entries (the first was taken instead).
    const CodecCatalogue& codecCatalogue() const { return codecCatalogue_; }
    bool codecFellBack() const { return codecFellBack_; }
    // The user chose a codec: the note about the stored one has served its purpose.
    void forgetCodecFallback() { codecFellBack_ = false; }

    // The access-method panel: the read method's state when it opens, the drive type
    // the settings name, the speed list of a unit (the unit becomes the drive at once, as
    // its list does), and OK. Returns whether the track list must be refreshed.
    AccessSituation accessSituation() const;
    int driveTypeIndex() const;
    SpeedList speedsFor(int unit, int driveType, bool showAllSpeeds);
    void selectAspiUnit(int unit);
    // After the settings window closes, OK or not: the panel's speed goes to the drive
    // when ASPI is the chosen method.
    void applyAccessSpeed(int chosenMode, const SpeedList& speeds, int speed);
    bool applyAccessSettings(const AccessSettingsForm& form, const AccessSituation& situation);

    // "System &Information...": the values of its rows, as shown (the platform's own two
    // rows come from the window).
    struct SystemInformation {
        std::string program;
        std::string framesAllocated;
        std::string helperVersion;
        bool helperLoaded = false;
        std::string cdPlayerNumber;
        std::string aspiManager;
        std::string cddbDiscId;
        // How the drive is reached in the mode in use: "SG_IO /dev/sg1", "CDROM ioctl"
        // through the helper library, or the ALSA card of the analog mode.
        std::string passThrough;
    };
    SystemInformation systemInformation();

    // "Select Directory"'s OK: a directory the program can work in, and creating one
    // the user asked for.
    bool canEnterDirectory(const std::string& directory) const;
    bool createDirectory(const std::string& directory);

    // "Store in cd&player.ini now": the disc's artist, album, track names and play order
    // as the window shows them. False when nothing was written.
    bool storeInCdplayer();
    // CDDB: the revision pair, the revision last read or submitted with the CDDB disc id
    // it belongs to.
    CddbRevisionPair cddbRevision;
    // The pair a submission of `discId` starts from: the one of this run, else the one
    // cdplayer.ini keeps for the listed disc.
    CddbRevisionPair& cddbRevisionFor(std::uint32_t discId);
    // Keeps the pair in cdplayer.ini for later runs (when "Use cdplayer.ini" is on).
    bool storeCddbRevision();
    // Keeps the entry just read for the listed disc for later runs, beside the revision
    // pair and under the same switch; `keptCddbEntry` reads it back for that disc.
    bool keepCddbEntry(const CddbEntry& entry);
    std::optional<CddbEntry> keptCddbEntry(std::uint32_t discId, int trackCount) const;
    // Applies retrieved CDDB names to the track list, artist and album, and keeps what
    // they replaced in `store`, so a second call undoes the first ("Undo/Redo CDDB query").
    CddbSwapResult swapCddbNames(CddbRetrieved& store, int trackCount);
    // Lets `client` keep the body of each HTTP answer in the program directory.
    void keepCddbAnswers(CddbClient& client) const;

    // "Create M3U list" over the selected rows; the playlist's path, empty when none was
    // written.
    std::string writeM3uList();

    // The main window's CD player; nullptr before create().
    DiscPlayer* discPlayer() { return discPlayer_.get(); }

    // The external encoder of the grab and the commands; nullptr without a process launcher.
    GrabEncoderAdapter* encoderAdapter() { return encoder_.get(); }

    // The main window's close: writes the settings (ProgramRunning false) and releases
    // what start-up took. Safe to call more than once; only the first call acts.
    void writeVariables();

    const std::string& programDirectory() const { return programDirectory_; }
    const std::string& settingsPath() const { return settingsPath_; }
    // Writes the settings record into the settings file (false when it could not, or
    // when the file there could not be read).
    bool saveSettings();
    // create() found a settings file it could not read completely: it is never saved
    // over, and the window or the command line tells the user once.
    bool settingsFileUnreadable = false;
    SettingsEnvironment settingsEnvironment() const;

    Settings settings;
    DiscTable discTable;
    ExtractionStatistics statistics;
    TextTable texts;
    DiscRecord disc;
    CdPlayerDiscIdentity discIdentity;
    AccessSelection access;
    // The CDDB disc id and length of the listed disc (after a refresh that found one).
    CddbDiscNumbers cddbNumbers;
    std::unique_ptr<ReadMethod> readMethod;
    std::unique_ptr<DiscIdentifier> discIdentifier;
    // The track list over the disc record; exists once create() ran.
    std::unique_ptr<TrackListModel> tracks;
    // What the next tag is built from (the ID3 editor edits it).
    TagFields tagFields;
    // The additional texts of WMA files (the ID3 editor edits them).
    WmaAttributes wmaAttributes;
    // Files dropped on the main window join the grabbed-files list.
    std::vector<std::string> droppedFiles;

    // The previous run did not end through the close handler.
    bool previousRunEndedAbnormally = false;
    // Rip and encode in one pass is in effect.
    bool directEncodeActive = false;
    // The overlap and lost-synch switch the helper was last started with (its block size
    // is access.helperFrames).
    int helperOverlap = 0;
    bool helperContinueAfterLostSynch = true;
    // Cleared at shutdown; the track list's commands do nothing while it is clear.
    bool trackListReady = false;
    bool created() const { return created_; }
    bool shutDown() const { return shutDown_; }

  private:
    // Until a window takes them, the track list's notices go nowhere and its questions
    // are answered "yes".
    class QuietTrackListUi final : public TrackListUi {
      public:
        void showNotice(const std::string&, const std::string&) override {}
        bool askYesNo(const std::string&, const std::string&) override { return true; }
        void beep() override {}
    };

    // The grab job's calls into the track list and the settings.
    class ShellGrabHooks final : public GrabJobHooks {
      public:
        explicit ShellGrabHooks(ProgramShell& shell) : shell_(shell) {}
        bool confirmDiskSpace() override;
        void updateEstimates(std::size_t rowsDone, int phase) override;
        void prepareFades(const CopyRange& range) override;
        void playGrabbedFiles(const std::vector<GrabbedFile>& files) override;
        void playSelectedTracksRandomly() override;
        void stopDiscPlayback() override;
        void stopPlayback() override;
        bool saveSettings() override;
        bool setSpeakersMuted(bool muted) override;

      private:
        ProgramShell& shell_;
    };
    // The extraction's figures for the track rows.
    class ShellCopyFigures final : public GrabCopyFigures {
      public:
        explicit ShellCopyFigures(ProgramShell& shell) : shell_(shell) {}
        ExtractionFigures lastCopy() override;

      private:
        ProgramShell& shell_;
    };

    // The estimates and the list follow a change of normalizing or encoding.
    void showEncodingChoice();
    DefaultTrackNames defaultTrackNames() const;
    // The discs of the virtual drives bring their titles: they go into cdplayer.ini
    // unless the file already has an entry for the disc.
    void storeKnownDiscTitles();
    GrabJobParts grabParts(GrabUi& ui, std::function<void()> pump);
    // The commands on wave files need the encoder session and no running grab.
    bool chosenFilesAvailable() const;
    ChosenFilesContext chosenFilesContext(std::function<void()> pump);

    std::string programDirectory_;
    std::string settingsPath_;
    // The speeds the ATAPI drive offered when the access panel last asked.
    SpeedList detectedSpeeds_;
    ProgramServices services_;
    CdAudioDiscIdentity identityDevice_;
    NoMountedVolumes volumes_;
    CdplayerIni cdplayer_;
    std::unique_ptr<ProgramTrackListSource> trackSource_;
    FilesystemFreeSpace freeSpace_;
    QuietTrackListUi quietUi_;
    std::unique_ptr<IdentifierDiscCheck> discCheck_;
    ShellGrabHooks grabHooks_{*this};
    ShellCopyFigures copyFigures_{*this};
    // The rip databases' answers are kept for the program's run.
    std::function<void()> databasePump_;
    std::unique_ptr<HttpDatabaseFetcher> databaseFetcher_;
    std::unique_ptr<DatabaseLookup> databases_;
    std::unique_ptr<GrabJob> grabJob_;
    std::unique_ptr<GrabNormalizerAdapter> normalizer_;
    std::unique_ptr<GrabEncoderAdapter> encoder_;
    std::unique_ptr<DiscPlayer> discPlayer_;
    CodecCatalogue codecCatalogue_;
    bool codecFellBack_ = false;
    InternalCodecChoice codecChoice_;
    std::optional<std::uint64_t> lastMedia_;
    bool created_ = false;
    bool shutDown_ = false;
};

}  // namespace ps
