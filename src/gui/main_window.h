#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdaccess/copying_window.h"
#include "virtual/virtual_drive.h"

namespace ps {
class ProgramShell;
}

namespace ps::gui {

class TrackListView;
class MessageBoxTrackListUi;
class GuiGrabUi;
class CopyStatusDialog;
class GuiChosenFilesUi;
class ChecksumDialog;
class CompareDialog;
class GeneralSettingsDialog;
class TipDialog;
class SystemInfoDialog;
class NormalizeSettingsDialog;
class CddbCommands;
class PlayerBar;
class ClickSoundEffects;
class Mp3SettingsDialog;
class LineInWindow;
class QtTranslations;

// The main window: artist and album fields, the track list, the toolbar, the menus and
// the status bar. It shows the shell's state and forwards the user's commands to it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(ProgramShell& shell);
    ~MainWindow() override;

    // Copies every caption from the text table (at creation and after a language change).
    void applyTexts();
    // Closes without asking anything (a termination signal): typed names that were not
    // stored are let go, as before the question existed.
    void closeWithoutQuestions() {
        closingWithoutQuestions_ = true;
        close();
    }
    // Shows the track list as the shell's last refresh left it.
    void showTrackRows();
    // Places the window as the settings say: centred with its designed size, or at the
    // saved bounds, maximised when it was.
    void placeFromSettings();
    // "&Line in sampling...": the line-in window in place of this one.
    void openLineIn();
    LineInWindow* lineInWindow() const { return lineIn_.get(); }
    // Qt's own texts, which follow the chosen language.
    QtTranslations& qtTranslations() const { return *qtTranslations_; }

    TrackListView* trackList() const { return trackList_; }
    QAction* action(const std::string& key) const;
    // "&Grab!" and "&Test": the grab job over the selected rows.
    void runGrab(bool test);
    // The continuous-ripping signal of another copy.
    void continuousRipping();
    // "Store in cd&player.ini now" and the pop-up menu's "Create M3U list".
    void storeInCdplayer();
    // The CD player's controls, and the drives whose sound it feeds to the card.
    PlayerBar* playerBar() const { return playerBar_; }
    void setVirtualDrives(std::function<std::vector<std::shared_ptr<VirtualDrive>>()> drives);
    // The Player button: MP3Player alone, or with the M3U list of the selected rows.
    void startMp3Player(bool withPlaylist);
    void writeM3uList();
    void chooseCoverPicture();
    // A virtual drive that could not be opened: its reason, once the window shows.
    void showDriveError();
    // The media watcher's poll: a disc that arrived or changed refreshes the list.
    void watchMedia();
    GuiGrabUi* grabUi() const { return grabUi_.get(); }
    GuiChosenFilesUi* chosenFilesUi() const { return chosenFilesUi_.get(); }
    ChecksumDialog* checksumDialog() const { return checksumDialog_; }
    CompareDialog* compareDialog() const { return compareDialog_; }
    GeneralSettingsDialog* generalSettings() const { return generalSettings_; }
    // "&General settings..." and the toolbar's "Settings".
    void openGeneralSettings();
    // "&Tip of the day..." (and at start-up, without taking the keyboard), at a random tip.
    void showTipOfTheDay(bool activate);
    TipDialog* tipDialog() const { return tipDialog_; }
    SystemInfoDialog* systemInfo() const { return systemInfo_; }
    // "Copy &track list to clipboard" and "&Shuffle".
    void copyTrackList();
    void shuffleRows();
    NormalizeSettingsDialog* normalizeSettings() const { return normalizeSettings_; }
    // "&Normalize settings..." and the toolbar's "Norm.".
    void openNormalizeSettings();
    void openMp3Settings();
    Mp3SettingsDialog* mp3Settings() const { return mp3Settings_; }

    // "&Normalize..." and "&Make MP3..." after their file dialogs, and files dropped on
    // the window.
    void normalizeFiles(const QStringList& paths);
    void encodeFiles(const QStringList& paths);
    void dropFiles(const QStringList& paths);
    // "&ID3 Tag...": a click on the item's drawn check box toggles UseID3Tag; any other
    // click and the keyboard open the editor.
    void id3TagCommand(bool onCheckBox);
    // Whether a click at `x` (menu coordinates) lies on the item's check box.
    static bool onMenuCheckBox(const QMenu& menu, QAction& item, int x);
    // "Undo CDDB &query" turns into "Redo CDDB &query" after an undo, and back.
    void showCddbUndo(bool redo);
    // The editor shows its WMA fields with `withWmaFields`.
    void editId3Tag(bool withWmaFields);

    // "Get from &CDDB", its undo, the submission and the CDDB settings.
    CddbCommands* cddbCommands() const { return cddb_; }

    static constexpr int kDesignedWidth = 640;
    static constexpr int kDesignedHeight = 420;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void openHelpPage(const std::string& page);
    void showAbout();
    QAction* addAction(QMenu* menu, const char* key, bool enabled);
    QAction* addToolButton(const char* key, bool enabled);
    enum class ToggleIcon { Normalize, Encode };
    QAction* addToolToggle(const char* key, ToggleIcon kind);
    static QIcon toggleIcon(ToggleIcon kind);
    // After a toggle: its message, then the marks and the estimates.
    void applyToggle(const std::string& messageKey);
    // The check marks and toggle icons follow the settings record.
    void showToggles();
    // The three status panels only (during a job the commands stay as the job set them).
    void showStatusTexts();
    void refreshTrackList();
    // Names typed for the disc and not stored: asks once whether to keep them; false when
    // the user cancelled what would lose them.
    bool askToKeepTypedNames();
    // The status panels and the grab commands follow the track list.
    void showStatus();
    // The language submenu lists the language files each time it opens.
    void listLanguages();
    void chooseLanguage(const std::string& language);
    void rememberGeometry();
    void chooseFilesToNormalize();
    void chooseFilesToEncode();
    // The shell's tag fields and the artist and album fields of the window agree.
    void showDiscFields();

    ProgramShell& shell_;
    QMenu* fileMenu_ = nullptr;
    QMenu* cdMenu_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* artistLabel_ = nullptr;
    QLabel* albumLabel_ = nullptr;
    QLineEdit* artistEdit_ = nullptr;
    QLineEdit* albumEdit_ = nullptr;
    TrackListView* trackList_ = nullptr;
    std::unique_ptr<MessageBoxTrackListUi> trackListUi_;
    // The model of the "Copying" window when the read method has none of its own.
    std::unique_ptr<CopyingWindow> ownCopying_;
    AbortFlags ownCopyingFlags_;
    std::unique_ptr<GuiGrabUi> grabUi_;
    std::unique_ptr<GuiChosenFilesUi> chosenFilesUi_;
    CopyStatusDialog* copyStatus_ = nullptr;
    ChecksumDialog* checksumDialog_ = nullptr;
    CompareDialog* compareDialog_ = nullptr;
    GeneralSettingsDialog* generalSettings_ = nullptr;
    TipDialog* tipDialog_ = nullptr;
    SystemInfoDialog* systemInfo_ = nullptr;
    std::mt19937 random_{std::random_device{}()};
    NormalizeSettingsDialog* normalizeSettings_ = nullptr;
    PlayerBar* playerBar_ = nullptr;
    std::unique_ptr<LineInWindow> lineIn_;
    std::unique_ptr<QtTranslations> qtTranslations_;
    Mp3SettingsDialog* mp3Settings_ = nullptr;
    QTimer* mediaTimer_ = nullptr;
    QLabel* tracksPanel_ = nullptr;
    QLabel* timeLeftPanel_ = nullptr;
    QLabel* diskPanel_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QToolButton*> statusButtons_;
    std::vector<QAction*> languageItems_;
    bool closing_ = false;
    bool closingWithoutQuestions_ = false;
    bool cddbRedo_ = false;
    CddbCommands* cddb_ = nullptr;
    // The grab job is wired to the commands.
    bool grabAvailable_ = true;
    // The top bar's and the main menus' click sounds; none without a playback card.
    ClickSoundEffects* clickSounds_ = nullptr;

  public:
    ClickSoundEffects* clickSounds() const { return clickSounds_; }
};

}  // namespace ps::gui
