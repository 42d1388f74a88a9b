/*
 * The main window builds the menus, a text-only toolbar with two icon toggles, the artist and
 * album fields, the track list, and the status panels with the player bar, and hands each command
 * to the ProgramShell, which does the work. Actions live in actions_ under text keys. Captions are
 * left empty when an action is created and applyTexts fills them from the text table, so a
 * language change only reruns it. After a command, showStatus redraws the panel texts and check
 * marks and decides which commands are enabled. A one-second timer watches for a new disc, and the
 * first accepted close saves the window layout and the variables.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/name_lookup.h"
#include "app/program_shell.h"
#include "app/tip_of_the_day.h"
#include "grab/output_store.h"
#include "grab/status_report.h"
#include "gui/cddb_windows.h"
#include "gui/click_sound_effects.h"
#include "gui/copy_status_dialog.h"
#include "gui/copying_dialog.h"
#include "gui/file_tool_dialogs.h"
#include "gui/general_settings_dialog.h"
#include "gui/gui_chosen_files_ui.h"
#include "gui/gui_grab_ui.h"
#include "gui/gui_texts.h"
#include "gui/id3_editor_dialog.h"
#include "gui/line_in_window.h"
#include "gui/local_path.h"
#include "gui/message_box.h"
#include "gui/mp3_settings_dialog.h"
#include "gui/normalize_settings_dialog.h"
#include "gui/peak_window.h"
#include "gui/playback_settings_dialog.h"
#include "gui/player_bar.h"
#include "gui/player_icons.h"
#include "gui/properties_dialog.h"
#include "gui/qt_translations.h"
#include "gui/shutdown_dialog.h"
#include "gui/system_info_dialog.h"
#include "gui/tip_dialog.h"
#include "gui/track_list_view.h"
#include "tags/file_tags.h"

namespace ps::gui {

namespace {

// Until the MP3 settings window exists, where the encoder program is set.
constexpr const char* kEncoderSettingHint =
    "Until then, set L3encFilename (and InternalCodec=False) in the [MAIN] section of %1.";

// How long the status line names a chosen cover picture before the panels are back.
constexpr int kCoverMessageMs = 5000;

// Designed widths of the four list columns (the saved widths replace them).
constexpr int kDesignedColumnWidths[] = {250, 60, 80, 198};

// File names on Linux are bytes; Qt decodes them with the locale's encoding.
std::vector<std::string> LocalPaths(const QStringList& paths) {
    // Empty entries are dropped and the rest are turned into the file system's bytes; for example
    // {"a.wav", ""} gives one path.
    std::vector<std::string> out;
    for (const QString& path : paths) {
        if (!path.isEmpty()) {
            out.push_back(localPath(path));
        }
    }
    return out;
}

}  // namespace

MainWindow::~MainWindow() = default;

// Everything is built in one pass. Each keyed action must be in actions_ before applyTexts runs at
// the end, and showStatus and applyTexts null-check cddb_, grabUi_ and playerBar_ because those
// members are set part way through.
MainWindow::MainWindow(ProgramShell& shell) : shell_(shell) {
    setObjectName("MainWindow");
    setWindowTitle("Platterscoop");

    fileMenu_ = menuBar()->addMenu(QString());
    // File items start disabled, and each one that gets a handler here is switched on. StoreMItem
    // stays off, and showStatus enables it from the track list's state.
    for (const char* key : {"NormMItem", "MakeMP3MItem", "LineInMItem", "CompareMItem", "CalcMItem",
                            "StoreMItem", "CopyTMitem"}) {
        addAction(fileMenu_, key, false);
    }
    action("NormMItem")->setEnabled(true);
    connect(action("NormMItem"), &QAction::triggered, this, &MainWindow::chooseFilesToNormalize);
    action("LineInMItem")->setEnabled(true);
    connect(action("LineInMItem"), &QAction::triggered, this, &MainWindow::openLineIn);
    action("MakeMP3MItem")->setEnabled(true);
    connect(action("MakeMP3MItem"), &QAction::triggered, this, &MainWindow::chooseFilesToEncode);
    connect(action("StoreMItem"), &QAction::triggered, this, &MainWindow::storeInCdplayer);
    action("CopyTMitem")->setEnabled(true);
    connect(action("CopyTMitem"), &QAction::triggered, this, &MainWindow::copyTrackList);
    action("CompareMItem")->setEnabled(true);
    connect(action("CompareMItem"), &QAction::triggered, this,
            [this] { compareDialog_->openFrom(this); });
    action("CalcMItem")->setEnabled(true);
    connect(action("CalcMItem"), &QAction::triggered, this,
            [this] { checksumDialog_->openFor(shell_.disc.cdPlayerNumber, this); });
    fileMenu_->addSeparator();
    // Closing goes through closeEvent, which may ask about typed names and then saves.
    connect(addAction(fileMenu_, "ExitMItem", true), &QAction::triggered, this, &QWidget::close);

    cdMenu_ = menuBar()->addMenu(QString());
    QAction* refresh = addAction(cdMenu_, "RefreshMItem", true);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, &MainWindow::refreshTrackList);
    // Grab and Test start disabled; showStatus turns them on when a grab is possible.
    connect(addAction(cdMenu_, "GrabMItem", false), &QAction::triggered, this,
            [this] { runGrab(false); });
    connect(addAction(cdMenu_, "TestMItem", false), &QAction::triggered, this,
            [this] { runGrab(true); });
    // "Undo CDDB &query" is one item whose caption becomes "Redo CDDB &query" after an
    // undo, so the two never share the menu and its access key.
    for (const char* key : {"GetMItem", "GetNamesMItem", "UndoMItem", "SubmitMItem"}) {
        // These four get no handler here; CddbCommands, created below with a lookup into actions_,
        // takes them over.
        addAction(cdMenu_, key, false);
    }
    // Enabled by showStatus only while the list is ready and editable.
    connect(addAction(cdMenu_, "ShuffleMItem", false), &QAction::triggered, this,
            &MainWindow::shuffleRows);

    settingsMenu_ = menuBar()->addMenu(QString());
    for (const char* key : {"GeneralMItem", "MP3MItem", "NormSettingsMItem", "CDDBMItem",
                            "PlaybackMItem", "ID3MItem"}) {
        addAction(settingsMenu_, key, false);
    }
    connect(action("GeneralMItem"), &QAction::triggered, this, &MainWindow::openGeneralSettings);
    action("GeneralMItem")->setEnabled(true);
    QAction* id3 = action("ID3MItem");
    id3->setEnabled(true);
    id3->setCheckable(true);
    id3->setChecked(shell_.settings.UseID3Tag);
    // The keyboard always opens the editor; a click on the drawn check box toggles the
    // tag instead (the menu's event filter).
    connect(id3, &QAction::triggered, this, [this] { id3TagCommand(false); });
    settingsMenu_->installEventFilter(this);
    // The marks show the switches; the settings windows themselves do not exist yet.
    action("MP3MItem")->setCheckable(true);
    action("MP3MItem")->setEnabled(true);
    connect(action("MP3MItem"), &QAction::triggered, this, &MainWindow::openMp3Settings);
    action("NormSettingsMItem")->setCheckable(true);
    action("NormSettingsMItem")->setEnabled(true);
    connect(action("NormSettingsMItem"), &QAction::triggered, this,
            &MainWindow::openNormalizeSettings);
    // It is enabled further down, once the player bar that it switches exists.
    QAction* showPlayButtons = addAction(settingsMenu_, "ShowMItem", false);
    showPlayButtons->setCheckable(true);
    languageMenu_ = settingsMenu_->addMenu(QString());
    // Registered under a key so that applyTexts gives the submenu its title.
    actions_["LangMitem"] = languageMenu_->menuAction();
    QAction* english = addAction(languageMenu_, "DefLangMitem", true);
    english->setCheckable(true);
    // An empty language name stands for the default; listLanguages checks this item when Language
    // is empty.
    connect(english, &QAction::triggered, this, [this] { chooseLanguage(std::string()); });
    // The language items are rebuilt each time the submenu opens.
    connect(languageMenu_, &QMenu::aboutToShow, this, &MainWindow::listLanguages);

    helpMenu_ = menuBar()->addMenu(QString());
    // The help pages open in the desktop's browser; the contents also stand for the help
    // of a window part until the pages have a topic for each.
    const bool helpInstalled = !shell_.helpPage("index.html").empty();
    for (const char* key : {"ContentMItem", "SearchMItem", "HelpMItem"}) {
        // The std::string comparison tests the text, not the pointer. Search stays disabled, and
        // the other two are enabled only when index.html is found. All three open that page.
        QAction* item =
            addAction(helpMenu_, key, helpInstalled && key != std::string("SearchMItem"));
        connect(item, &QAction::triggered, this, [this] { openHelpPage("index.html"); });
    }
    connect(addAction(helpMenu_, "TipMItem", true), &QAction::triggered, this,
            [this] { showTipOfTheDay(true); });
    connect(addAction(helpMenu_, "SystemMItem", true), &QAction::triggered, this,
            [this] { systemInfo_->openFrom(this); });
    connect(addAction(helpMenu_, "AboutMItem", true), &QAction::triggered, this,
            &MainWindow::showAbout);

    toolBar_ = addToolBar(QStringLiteral("Commands"));
    toolBar_->setObjectName("Toolbar");
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(addToolButton("RefBut", true), &QAction::triggered, this,
            &MainWindow::refreshTrackList);
    connect(addToolButton("GrabBut", false), &QAction::triggered, this, [this] { runGrab(false); });
    connect(addToolButton("SetBut", true), &QAction::triggered, this,
            &MainWindow::openGeneralSettings);
    connect(addToolButton("NormBut", true), &QAction::triggered, this,
            &MainWindow::openNormalizeSettings);
    // Each toggle's handler applies the shell's switch and then redraws the marks through
    // applyToggle.
    QAction* normToggle = addToolToggle("NormToggle", ToggleIcon::Normalize);
    connect(normToggle, &QAction::triggered, this,
            [this] { applyToggle(shell_.toggleNormalizing()); });
    connect(addToolButton("MP3But", true), &QAction::triggered, this, &MainWindow::openMp3Settings);
    QAction* mp3Toggle = addToolToggle("MP3Toggle", ToggleIcon::Encode);
    connect(mp3Toggle, &QAction::triggered, this, [this] { applyToggle(shell_.toggleEncoding()); });
    for (const char* key : {"CDDBBut", "PlayerBut"}) {
        // Both start disabled; PlayerBut is enabled further down with its handlers.
        addToolButton(key, false);
    }
    if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(action("PlayerBut")))) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(addToolButton("ExitBut", true), &QAction::triggered, this, &QWidget::close);
    // Every button takes the keyboard focus in turn, so Tab reaches each command.
    for (QAction* item : toolBar_->actions()) {
        if (QWidget* button = toolBar_->widgetForAction(item)) {
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    // Click sounds exist only when there is a playback card; otherwise clickSounds_ stays null and
    // nothing is watched.
    if (WaveDevices* card = shell_.playbackCard()) {
        clickSounds_ = new ClickSoundEffects(*card, shell_.settings, this);
        for (const char* key : {"RefBut", "GrabBut", "SetBut", "NormBut", "MP3But", "ExitBut",
                                "CDDBBut", "PlayerBut"}) {
            const bool pointerOnly = key == std::string("RefBut") || key == std::string("GrabBut");
            clickSounds_->watchButton(
                qobject_cast<QAbstractButton*>(toolBar_->widgetForAction(action(key))),
                pointerOnly);
        }
        for (QMenu* menu : {fileMenu_, cdMenu_, settingsMenu_, helpMenu_}) {
            clickSounds_->watchMenu(menu);
        }
    }

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* fields = new QHBoxLayout();
    artistLabel_ = new QLabel(central);
    artistEdit_ = new QLineEdit(central);
    artistEdit_->setObjectName("ArtistEdit");
    albumLabel_ = new QLabel(central);
    albumEdit_ = new QLineEdit(central);
    albumEdit_->setObjectName("AlbumEdit");
    // The labels' access keys move the focus to their fields.
    artistLabel_->setBuddy(artistEdit_);
    albumLabel_->setBuddy(albumEdit_);
    fields->addWidget(artistLabel_);
    fields->addWidget(artistEdit_, 1);
    fields->addWidget(albumLabel_);
    fields->addWidget(albumEdit_, 1);
    layout->addLayout(fields);

    trackList_ = new TrackListView(*shell_.tracks, shell_.texts, central);
    // The artist and album fields are tied to the list, which keeps the disc record.
    trackList_->attachDiscFields(artistEdit_, albumEdit_);
    // The list's keys work wherever the keyboard is in the window (a menu closed with Esc
    // leaves it on the menu bar); a text field keeps Ctrl+A for its own text.
    for (const auto& [keys, all] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_A), true},
                                    std::pair{QKeySequence(Qt::CTRL | Qt::Key_N), false}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The init-capture copies the structured binding, which a C++17 lambda cannot capture by
        // name.
        connect(shortcut, &QShortcut::activated, this, [this, all = all] {
            // While a rename is being typed, the shortcut is left to the editor.
            if (!trackList_->editing()) {
                trackList_->selectionCommand(all);
            }
        });
    }
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, [this] {
        if (!trackList_->editing()) {
            trackList_->setFocus();
            trackList_->beginRename();
        }
    });
    // Designed widths; placeFromSettings puts saved widths over them when a saved layout applies.
    for (int column = 0; column < 4; ++column) {
        trackList_->setColumnWidth(column, kDesignedColumnWidths[column]);
    }
    // The model keeps a reference to this UI, so the window owns it for as long as the model is in
    // use.
    trackListUi_ = std::make_unique<MessageBoxTrackListUi>(this, shell_.texts);
    shell_.tracks->setUi(*trackListUi_);
    connect(trackList_, &TrackListView::statusChanged, this, &MainWindow::showStatus);
    connect(trackList_, &TrackListView::selectionChanged, this, &MainWindow::showStatus);

    // The backend's own copying window is used if it has one; otherwise one owned here is built
    // with ownCopyingFlags_.
    CopyingWindow* copying = shell_.readMethod->aspiBackend().copyingWindow();
    if (copying == nullptr) {
        ownCopying_ = std::make_unique<CopyingWindow>(shell_.texts, ownCopyingFlags_);
        copying = ownCopying_.get();
    }
    grabUi_ = std::make_unique<GuiGrabUi>(*this, shell_.texts, *copying);
    // After each track the rows and the estimates the job updated are shown.
    grabUi_->setRowChangedCallback([this](std::size_t) {
        trackList_->updateRows();
        showStatusTexts();
    });
    // An empty line clears the message, so the panels show again.
    grabUi_->setTimeLeftCallback([this](const QString& line) {
        if (line.isEmpty()) {
            statusBar()->clearMessage();
        } else {
            statusBar()->showMessage(line);
        }
    });
    // Shares the grab UI's encoder wait dialog, so it must be made after grabUi_.
    chosenFilesUi_ =
        std::make_unique<GuiChosenFilesUi>(*this, shell_.texts, grabUi_->encoderWaitDialog());
    setAcceptDrops(true);
    // The dialogs are children of the window and go with it.
    copyStatus_ = new CopyStatusDialog(shell_.settings, shell_.texts, this);
    checksumDialog_ = new ChecksumDialog(shell_.texts, this);
    compareDialog_ = new CompareDialog(shell_.texts, this);
    generalSettings_ = new GeneralSettingsDialog(shell_, this);
    tipDialog_ = new TipDialog(shell_.settings, shell_.texts, this);
    systemInfo_ = new SystemInfoDialog(shell_, this);
    normalizeSettings_ = new NormalizeSettingsDialog(shell_, *chosenFilesUi_, this);
    Mp3SettingsHooks mp3Hooks;
    // Files made from the MP3 settings window go through the same chosen-files UI, and the status
    // is redrawn after.
    mp3Hooks.createFiles = [this](const std::vector<std::string>& files, bool deleteWaves) {
        shell_.createFilesNow(files, deleteWaves, *chosenFilesUi_, &GuiGrabUi::processEvents);
        showStatus();
    };
    mp3Hooks.editTag = [this](bool withWmaFields) { editId3Tag(withWmaFields); };
    mp3Settings_ = new Mp3SettingsDialog(shell_, std::move(mp3Hooks), this);
    connect(trackList_, &TrackListView::m3uRequested, this, &MainWindow::writeM3uList);
    connect(trackList_, &TrackListView::coverPictureRequested, this,
            &MainWindow::chooseCoverPicture);
    connect(trackList_, &TrackListView::copyStatusRequested, this, [this](int row) {
        // A row of -1 (none) or one past the disc's rows opens nothing.
        if (row >= 0 && static_cast<std::size_t>(row) < shell_.disc.rows.size()) {
            copyStatus_->openFor(shell_.disc.trackAtRow(static_cast<std::size_t>(row)), this);
        }
    });
    mediaTimer_ = new QTimer(this);
    // Every 1000 ms watchMedia checks whether a disc came or went.
    mediaTimer_->setInterval(1000);
    connect(mediaTimer_, &QTimer::timeout, this, &MainWindow::watchMedia);
    mediaTimer_->start();
    connect(copyStatus_, &CopyStatusDialog::switchesStored, this, [this] {
        // Stored switches change the row information, so it is rebuilt before the rows are
        // redrawn.
        shell_.tracks->rebuildInformation();
        trackList_->updateRows();
    });
    layout->addWidget(trackList_, 1);
    setCentralWidget(central);
    // CddbCommands gets a lookup of actions_, a callback that redraws the rows, and one that flips
    // the undo caption.
    cddb_ = new CddbCommands(
        shell_, this, [this](const char* key) { return action(key); }, [this] { showTrackRows(); },
        [this](bool redo) { showCddbUndo(redo); });

    tracksPanel_ = new QLabel(this);
    timeLeftPanel_ = new QLabel(this);
    diskPanel_ = new QLabel(this);
    // The panels take the width of their texts, so none is cut or runs into the next.
    for (QLabel* panel : {tracksPanel_, timeLeftPanel_, diskPanel_}) {
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    }
    tracksPanel_->setObjectName("TracksPanel");
    timeLeftPanel_->setObjectName("TimeLeftPanel");
    diskPanel_->setObjectName("DiskPanel");
    // Two rows: at the window's designed width one row cannot hold the three texts of a
    // longer language beside the buttons.
    auto* panels = new QWidget(this);
    auto* grid = new QGridLayout(panels);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    grid->addWidget(tracksPanel_, 0, 0);
    grid->addWidget(timeLeftPanel_, 0, 1);
    // The disk panel spans both columns of the second row.
    grid->addWidget(diskPanel_, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    statusBar()->addWidget(panels, 1);
    // The status bar's own buttons: select all, select none, track numbers, eject.
    auto statusButton = [this](const char* key, const QString& glyph) {
        auto* button = new QToolButton(this);
        button->setObjectName(key);
        button->setText(glyph);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        statusBar()->addPermanentWidget(button);
        statusButtons_[key] = button;
        return button;
    };
    // Select all and select none change the model and then redraw the rows, the status and the
    // enabled commands.
    connect(statusButton("AllHint", QStringLiteral("\u2611")), &QToolButton::clicked, this, [this] {
        shell_.tracks->selectAll();
        trackList_->updateRows();
        showStatus();
    });
    connect(statusButton("NoneHint", QStringLiteral("\u2610")), &QToolButton::clicked, this,
            [this] {
                shell_.tracks->selectNone();
                trackList_->updateRows();
                showStatus();
            });
    // The CD player's controls take a row of their own under the panels, so that they
    // never narrow the panels' texts.
    playerBar_ = new PlayerBar(shell_, panels);
    grid->addWidget(playerBar_, 2, 0, 1, 2);
    // Returns the focused row, or -1 when there is none.
    playerBar_->setFocusedRow([this] { return trackList_->currentIndex().row(); });
    // The player's status text replaces the tracks panel's while it plays.
    connect(playerBar_, &PlayerBar::statusText, tracksPanel_, &QLabel::setText);
    // When playing stops, the panels get the track list's texts back.
    connect(playerBar_, &PlayerBar::stopped, this, &MainWindow::showStatusTexts);
    connect(trackList_, &TrackListView::selectionChanged, playerBar_, &PlayerBar::followTrackList);
    connect(trackList_->selectionModel(), &QItemSelectionModel::currentChanged, playerBar_,
            &PlayerBar::followTrackList);
    connect(action("ShowMItem"), &QAction::triggered, this, [this] {
        // The switch is flipped in memory only; it is written with the other settings later.
        shell_.settings.ShowPlayButtons = !shell_.settings.ShowPlayButtons;
        playerBar_->followSettings();
        showToggles();
    });
    action("ShowMItem")->setEnabled(true);
    playerBar_->watchStatusPanels(tracksPanel_, {timeLeftPanel_, diskPanel_});
    // The bar's own show-buttons click runs the same menu item, so both paths flip the setting
    // once.
    connect(playerBar_, &PlayerBar::showButtonsClicked, action("ShowMItem"), &QAction::trigger);
    trackList_->setPropertiesAvailable(true);
    connect(trackList_, &TrackListView::propertiesRequested, this, [this](int row) {
        // The dialog is a local, so its connections to the player bar end when it is destroyed at
        // the end of this handler.
        PropertiesDialog dialog(shell_, this);
        connect(&dialog, &PropertiesDialog::aboutToPlay, playerBar_, &PlayerBar::listenToDrive);
        connect(playerBar_, &PlayerBar::soundCardFailed, &dialog, &PropertiesDialog::stopPlaying);
        connect(&dialog, &PropertiesDialog::rowApplied, this, [this] {
            trackList_->updateRows();
            showStatus();
        });
        dialog.placeBeside(this);
        dialog.openFor(row);
    });
    action("PlaybackMItem")->setEnabled(true);
    connect(action("PlaybackMItem"), &QAction::triggered, this, [this] {
        // The settings are saved only on OK, but the marks are redrawn either way.
        PlaybackSettingsDialog dialog(shell_.settings, shell_.texts, this);
        dialog.placeOver(this, trackList_);
        if (dialog.openSettings()) {
            shell_.saveSettings();
        }
        showToggles();
    });
    QAction* player = action("PlayerBut");
    player->setEnabled(true);
    // A left click starts the player alone; a right click (the context menu request) starts it
    // with a playlist.
    connect(player, &QAction::triggered, this, [this] { startMp3Player(false); });
    if (QWidget* button = toolBar_->widgetForAction(player)) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this] { startMp3Player(true); });
    }
    QToolButton* numbers = statusButton("NrShowHint", QStringLiteral("#"));
    numbers->setCheckable(true);
    // The # button switches the track number icons in the list.
    connect(numbers, &QToolButton::toggled, this,
            [this](bool on) { trackList_->setTrackNumberIcons(on); });
    connect(statusButton("EjectHint", QStringLiteral("\u23CF")), &QToolButton::clicked, this,
            [this] { shell_.readMethod->EjectDisc(true); });

    resize(kDesignedWidth, kDesignedHeight);
    // The designed width is also the minimum width, with at least 240 pixels of height and no more
    // than 2000 in either direction.
    setMinimumSize(kDesignedWidth, 240);
    setMaximumSize(2000, 2000);
    qtTranslations_ = std::make_unique<QtTranslations>();
    // Qt's own dialog texts follow the chosen language before applyTexts gives every caption its
    // text.
    qtTranslations_->follow(shell_.settings.Language);
    applyTexts();
}

void MainWindow::openHelpPage(const std::string& page) {
    openHelpInBrowser(this, shell_.helpPage(page), shell_.texts);
}

void MainWindow::showAbout() {
    // The program's own words, with markup.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kApplicationTitle), QString(),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<h3>Platterscoop %1</h3><p>A CD ripper for the Linux "
                               "desktop: bit-exact, well-named, tagged WAV and MP3 files.</p>")
                    .arg(QStringLiteral(PS_VERSION)));
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.exec();
}

// The object name and the actions_ entry both carry the key. Registering a key twice would leave
// actions_ pointing at the later action.
QAction* MainWindow::addAction(QMenu* menu, const char* key, bool enabled) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(key);
    action->setEnabled(enabled);
    actions_[key] = action;
    return action;
}

QAction* MainWindow::addToolButton(const char* key, bool enabled) {
    QAction* action = toolBar_->addAction(QString());
    action->setObjectName(key);
    action->setEnabled(enabled);
    actions_[key] = action;
    return action;
}

QAction* MainWindow::addToolToggle(const char* key, ToggleIcon kind) {
    // The icon is drawn here; there is no text until applyTexts, which skips the toggles.
    QAction* toggle = toolBar_->addAction(toggleIcon(kind), QString());
    toggle->setObjectName(key);
    toggle->setCheckable(true);
    // The bar shows text only; the toggles are icons.
    if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(toggle))) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    actions_[key] = toggle;
    return toggle;
}

QIcon MainWindow::toggleIcon(ToggleIcon kind) {
    // A level bar for normalizing, a note for encoding.
    return drawnToolbarIcon([kind](QPainter& painter) {
        if (kind == ToggleIcon::Normalize) {
            const int heights[] = {5, 9, 13, 9, 5};
            for (int i = 0; i < 5; ++i) {
                painter.drawLine(QPointF(2.5 + i * 2.75, 14),
                                 QPointF(2.5 + i * 2.75, 14 - heights[i]));
            }
        } else {
            // The note is a filled head at (3,10), 5×4, a stem from y 12 up to 2 at x 7.5, and a
            // flag to (13,4.5).
            painter.setBrush(QColor(0x00, 0x00, 0x80));
            painter.drawEllipse(QRectF(3, 10, 5, 4));
            painter.drawLine(QPointF(7.5, 12), QPointF(7.5, 2));
            painter.drawLine(QPointF(7.5, 2), QPointF(13, 4.5));
        }
    });
}

// The shell's toggle returns a text key to warn with, or an empty string; the marks and status are
// redrawn in both cases.
void MainWindow::applyToggle(const std::string& messageKey) {
    if (!messageKey.empty()) {
        showTextMessage(this, QMessageBox::Warning, shell_.texts, messageKey.c_str(), nullptr);
    }
    showToggles();
    showStatus();
}

// Each menu mark mirrors its toolbar toggle, so both always show the same setting.
void MainWindow::showToggles() {
    const Settings& settings = shell_.settings;
    action("NormToggle")->setChecked(settings.UseNormalizing);
    action("NormSettingsMItem")->setChecked(settings.UseNormalizing);
    action("MP3Toggle")->setChecked(settings.UseL3enc);
    action("MP3MItem")->setChecked(settings.UseL3enc);
    action("ID3MItem")->setChecked(settings.UseID3Tag);
    action("ShowMItem")->setChecked(settings.ShowPlayButtons);
    action("PlayerBut")->setIcon(playerButtonIcon(settings));
}

void MainWindow::showCddbUndo(bool redo) {
    action("UndoMItem")->setText(uiText(shell_.texts, redo ? "RedoMItem" : "UndoMItem"));
    // The state is kept so that applyTexts can put the right caption back after a language change.
    cddbRedo_ = redo;
}

// Only mouse releases on the settings menu are filtered. A release in the check column of the ID3,
// normalize or MP3 item acts at once and closes the menu. Returning true keeps the menu from
// seeing the release, so the item's triggered handler does not run as well.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == settingsMenu_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (settingsMenu_->actionAt(pos) == action("ID3MItem") &&
            onMenuCheckBox(*settingsMenu_, *action("ID3MItem"), pos.x())) {
            id3TagCommand(true);
            settingsMenu_->close();
            return true;
        }
        // The mark of "&Normalize settings..." is the normalize toggle's.
        if (settingsMenu_->actionAt(pos) == action("NormSettingsMItem") &&
            onMenuCheckBox(*settingsMenu_, *action("NormSettingsMItem"), pos.x())) {
            settingsMenu_->close();
            applyToggle(shell_.toggleNormalizing());
            return true;
        }
        // The mark of "&MP3 settings..." is the MP3 toggle's; it acts while the item
        // itself waits for its window.
        if (settingsMenu_->actionAt(pos) == action("MP3MItem") &&
            onMenuCheckBox(*settingsMenu_, *action("MP3MItem"), pos.x())) {
            settingsMenu_->close();
            applyToggle(shell_.toggleEncoding());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// For example, with a horizontal margin of 3, a panel width of 1 and a box of 16, a click is on
// the box when it falls within the first 26 pixels from the item's left edge.
bool MainWindow::onMenuCheckBox(const QMenu& menu, QAction& item, int x) {
    // The check box is drawn in the item's check column at its left: the margin, the
    // box and the gap after it.
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NonExclusive;
    option.rect = menu.actionGeometry(&item);
    const QStyle* style = menu.style();
    const int margin = style->pixelMetric(QStyle::PM_MenuHMargin, &option, &menu) +
                       style->pixelMetric(QStyle::PM_MenuPanelWidth, &option, &menu);
    // The wider of the indicator and the small icon size is taken as the box.
    const int box = std::max(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, &menu),
                             style->pixelMetric(QStyle::PM_SmallIconSize, &option, &menu));
    const int left = option.rect.left();
    return x >= left && x < left + margin + box + 6;
}

// Returns nullptr for a key that was never registered.
QAction* MainWindow::action(const std::string& key) const {
    auto it = actions_.find(key);
    return it != actions_.end() ? it->second : nullptr;
}

void MainWindow::applyTexts() {
    const TextTable& texts = shell_.texts;
    fileMenu_->setTitle(uiText(texts, "FileMenu"));
    cdMenu_->setTitle(uiText(texts, "CDMenu"));
    settingsMenu_->setTitle(uiText(texts, "SettingsMenu"));
    helpMenu_->setTitle(uiText(texts, "HelpMenu"));
    // Every registered action, the language submenu included, takes its caption from the text
    // table under its own key.
    for (const auto& [key, action] : actions_) {
        if (key != "NormToggle" && key != "MP3Toggle") {
            action->setText(uiText(texts, key.c_str()));
        }
    }
    showCddbUndo(cddbRedo_);
    // The toggles carry icons only; their hints say what they switch.
    action("NormToggle")->setToolTip(uiText(texts, "NormSettingsMItem").remove('&'));
    action("MP3Toggle")->setToolTip(uiText(texts, "MP3MItem").remove('&'));
    artistLabel_->setText(uiText(texts, "ArtistLabel"));
    albumLabel_->setText(uiText(texts, "AlbumLabel"));
    trackList_->applyTexts();
    for (const auto& [key, button] : statusButtons_) {
        button->setToolTip(uiText(texts, key.c_str()));
    }
    // The null checks let applyTexts run while those members are not yet built.
    if (cddb_ != nullptr) {
        cddb_->settingsDialog()->applyTexts();
    }
    if (grabUi_) {
        grabUi_->applyTexts();
        copyStatus_->applyTexts();
        checksumDialog_->applyTexts();
        compareDialog_->applyTexts();
        generalSettings_->applyTexts();
        tipDialog_->applyTexts();
        systemInfo_->applyTexts();
        normalizeSettings_->applyTexts();
        mp3Settings_->applyTexts();
        chosenFilesUi_->peak().applyTexts();
    }
}

void MainWindow::showTrackRows() {
    trackList_->showModel();
    showStatus();
    // A disc that cdplayer.ini does not know is asked for at once.
    if (shell_.disc.autoQueryDue && cddb_ != nullptr) {
        // The zero-delay timer puts the query after the current event, so the new rows are shown
        // first.
        QTimer::singleShot(0, cddb_, &CddbCommands::getFromCddb);
    }
}

void MainWindow::showStatusTexts() {
    const TrackListModel& tracks = *shell_.tracks;
    tracksPanel_->setText(decodedText(shell_.texts, tracks.statusTracks()));
    timeLeftPanel_->setText(decodedText(shell_.texts, tracks.statusTimeLeft()));
    // The disk-space panel gives its place to the play buttons once they exist; until
    // then an empty place would only hide the estimate.
    diskPanel_->setText(decodedText(shell_.texts, tracks.statusDisk()));
}

void MainWindow::showStatus() {
    const TrackListModel& tracks = *shell_.tracks;
    showStatusTexts();
    showToggles();
    // A grab needs three things: the model must allow it, the access mode must not be kNone, and
    // grabAvailable_ must be set.
    const bool grab = tracks.grabEnabled() && shell_.access.mode != access_mode::kNone;
    for (const char* key : {"GrabMItem", "TestMItem", "GrabBut"}) {
        action(key)->setEnabled(grab && grabAvailable_);
    }
    action("StoreMItem")->setEnabled(tracks.storeCdplayerEnabled());
    if (cddb_ != nullptr) {
        // The CDDB commands need rows and a ready list.
        cddb_->updateEnabled(!shell_.disc.rows.empty() && shell_.trackListReady);
    }
    action("ShuffleMItem")->setEnabled(shell_.trackListReady && tracks.canEdit());
    if (playerBar_ != nullptr) {
        playerBar_->followTrackList();
    }
}

void MainWindow::openGeneralSettings() {
    // The card is copied before the window opens, so that a change can be found after OK.
    const std::string playbackCard = shell_.settings.DefaultPlaySoundCard;
    if (generalSettings_->openSettings(this)) {
        // A settings window's OK reaches the file at once: a crash or a kill later does
        // not lose it.
        shell_.saveSettings();
        // The player is heard on the card chosen there.
        if (playerBar_ != nullptr && shell_.settings.DefaultPlaySoundCard != playbackCard) {
            playerBar_->setPlaybackDevice(shell_.settings.DefaultPlaySoundCard);
        }
        if (generalSettings_->refreshNeeded()) {
            // Pending events are handled before the refresh starts.
            QApplication::processEvents();
            refreshTrackList();
        }
        showStatus();
    }
}

void MainWindow::openMp3Settings() {
    if (mp3Settings_->openSettings()) {
        shell_.mp3SettingsStored();
        shell_.saveSettings();
    }
    // The marks and the estimates follow what the window stored.
    showStatus();
}

void MainWindow::openNormalizeSettings() {
    if (normalizeSettings_->openSettings(this)) {
        shell_.saveSettings();
    }
    // The marks follow UseNormalizing whether or not it changed.
    showStatus();
}

void MainWindow::showTipOfTheDay(bool activate) {
    // Picks a tip number from 1 to kTipCount inclusive, using the window's random_ engine.
    std::uniform_int_distribution<int> any(1, kTipCount);
    tipDialog_->openBeside(this, any(random_), activate);
}

void MainWindow::copyTrackList() {
    QGuiApplication::clipboard()->setText(
        decodedText(shell_.texts, TrackListText(shell_.disc, true)));
}

void MainWindow::shuffleRows() {
    if (!shell_.trackListReady) {
        return;
    }
    // The shell passes an inclusive range; uniform_int_distribution is inclusive as well, so last
    // itself can be drawn. The rows are redrawn only when the model reports that the order
    // changed.
    const bool shuffled = shell_.tracks->shuffle([this](std::size_t first, std::size_t last) {
        return std::uniform_int_distribution<std::size_t>(first, last)(random_);
    });
    if (shuffled) {
        showTrackRows();
    }
}

void MainWindow::storeInCdplayer() {
    // This command runs only while the item is enabled, and a failed store is marked by a beep
    // alone.
    if (!action("StoreMItem")->isEnabled()) {
        return;
    }
    if (!shell_.storeInCdplayer()) {
        QApplication::beep();
    }
}

void MainWindow::setVirtualDrives(
    std::function<std::vector<std::shared_ptr<VirtualDrive>>()> drives) {
    // The player bar must exist, which the constructor guarantees before any caller can reach the
    // window.
    playerBar_->setVirtualDrives(std::move(drives));
}

void MainWindow::startMp3Player(bool withPlaylist) {
    const std::string& path = shell_.settings.MP3Player;
    std::error_code error;
    const PlayerFileCheck check =
        CheckPlayerFile(path, !path.empty() && std::filesystem::is_regular_file(path, error));
    if (check.key != nullptr) {
        showTextMessage(this, QMessageBox::Information, shell_.texts, check.key, "NoPlayerTitle",
                        check.argument.c_str());
        // The settings window lets the user choose one; without it nothing plays.
        PlaybackSettingsDialog dialog(shell_.settings, shell_.texts, this);
        dialog.placeOver(this, trackList_);
        dialog.openSettings();
        showToggles();
        // path refers to the setting itself, so a player chosen in the window is the one started
        // below.
        if (!std::filesystem::is_regular_file(shell_.settings.MP3Player, error)) {
            return;
        }
    }
    QStringList arguments;
    if (withPlaylist) {
        const std::string list = shell_.writeM3uList();
        // An empty result means that no playlist was written; the player is not started.
        if (list.empty()) {
            QApplication::beep();
            return;
        }
        arguments << QFile::decodeName(QByteArray::fromStdString(list));
    }
    // A program runs with the list; any other file goes to the desktop's opener.
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    // For a file that is not executable, the playlist argument is dropped and only the file goes
    // to xdg-open.
    const bool started = QFileInfo(file).isExecutable()
                             ? QProcess::startDetached(file, arguments)
                             : QProcess::startDetached(QStringLiteral("xdg-open"), {file});
    if (!started) {
        QApplication::beep();
    }
}

// The picture goes into the tags of the files grabbed from now on and beside them as
// cover.jpg; one found beside the files is used when none is chosen.
void MainWindow::chooseCoverPicture() {
    const std::string& current = shell_.disc.coverPicturePath;
    // The artist and album help find the existing album folder where the dialog opens.
    NamingSources disc;
    disc.artist = shell_.disc.artist;
    disc.album = shell_.disc.album;
    // It opens where the files go, with no name typed; a chosen picture shows selected.
    QFileDialog dialog(this, uiText(shell_.texts, "CoverPicTitle"),
                       fromLocalPath(ExistingAlbumFolder(shell_.settings, disc)),
                       uiText(shell_.texts, "CoverPicFilter"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!current.empty()) {
        dialog.selectFile(fromLocalPath(current));
    }
    // Cancel or an empty selection leaves the chosen picture as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().front();
    // A file that is no picture would be left out of every file without a word: it is
    // refused now, and the picture chosen before stays.
    if (!IsCoverPicture(localPath(path))) {
        showMessage(this, QMessageBox::Warning,
                    uiText(shell_.texts, "NoPictureCover").replace(QStringLiteral("%s"), path),
                    shell_.texts);
        return;
    }
    shell_.disc.coverPicturePath = localPath(path);
    // The disc facts are stored so that the choice persists with the disc.
    storeDiscFacts(shell_);
    // For a moment only: the message hides the status panels while it shows.
    statusBar()->showMessage(
        uiText(shell_.texts, "CoverPicUsed").replace(QStringLiteral("%s"), path), kCoverMessageMs);
}

void MainWindow::writeM3uList() {
    // The only sign of a playlist that could not be written.
    if (shell_.writeM3uList().empty()) {
        QApplication::beep();
    }
}

void MainWindow::showDriveError() {
    const std::string error = shell_.readMethod->aspiBackend().openError();
    // With no open error there is nothing to show.
    if (error.empty()) {
        return;
    }
    // The list's row says only that there is no drive; this says why.
    QMessageBox* box = plainMessageBox(QMessageBox::Warning, QStringLiteral("Platterscoop"),
                                       QString::fromStdString(error), QMessageBox::Ok, this);
    box->setObjectName("DriveErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal and deleted on close; the status bar tooltip keeps the reason after the box is
    // gone.
    box->open();
    statusBar()->setToolTip(plainToolTip(QString::fromStdString(error)));
}

void MainWindow::runGrab(bool test) {
    // The guard also covers callers that are not the menu, such as the drop callback, while a grab
    // is not allowed.
    if (!action("GrabMItem")->isEnabled()) {
        return;
    }
    // The shell runs the job and calls processEvents between steps; the rows and status are
    // redrawn after it returns.
    shell_.grab(test ? GrabMode::Test : GrabMode::Grab, *grabUi_, &GuiGrabUi::processEvents);
    trackList_->updateRows();
    showStatus();
}

void MainWindow::continuousRipping() {
    shell_.continuousRippingSignal(*grabUi_, &GuiGrabUi::processEvents);
    trackList_->updateRows();
    showStatus();
}

void MainWindow::watchMedia() {
    // mediaChanged is asked last, only when the list is ready, the window shows and no rename is
    // being typed.
    if (!shell_.trackListReady || !isVisible() || trackList_->editing() || !shell_.mediaChanged()) {
        return;
    }
    // The model decides from what is running whether to close an open CDDB query first and whether
    // to refresh.
    DiscArrivalState state;
    state.grabRunning = shell_.lastGrab() != nullptr && shell_.lastGrab()->running();
    state.copyingWindowVisible = grabUi_->copyingDialog().isVisible();
    state.cddbQueryOpen = cddb_->dialog()->isVisible();
    const DiscArrivalDecision decision = shell_.tracks->discArrived(state);
    if (decision.abortCddbQueryFirst) {
        cddb_->dialog()->reject();
    }
    if (decision.refresh) {
        refreshTrackList();
    }
}

void MainWindow::listLanguages() {
    // The old items are taken out and deleted later through the event loop, then the list is
    // rebuilt from the language directories.
    for (QAction* item : languageItems_) {
        languageMenu_->removeAction(item);
        item->deleteLater();
    }
    languageItems_.clear();
    const std::string& current = shell_.settings.Language;
    action("DefLangMitem")->setChecked(current.empty());
    for (const std::string& language : ps::listLanguages(shell_.languageDirectories())) {
        QAction* item = languageMenu_->addAction(QString::fromStdString(language));
        item->setCheckable(true);
        item->setChecked(language == current);
        // The language name is captured by value, so each item keeps its own.
        connect(item, &QAction::triggered, this, [this, language] { chooseLanguage(language); });
        languageItems_.push_back(item);
    }
}

void MainWindow::chooseLanguage(const std::string& language) {
    // The shell changes first, then Qt's texts, then every caption, and finally the rows, which
    // carry translated texts too.
    shell_.changeLanguage(language);
    qtTranslations_->follow(language);
    applyTexts();
    showTrackRows();
}

bool MainWindow::askToKeepTypedNames() {
    // With no list or no unsaved names there is nothing to ask, and the caller goes on.
    if (!shell_.trackListReady || !shell_.tracks->unsavedNames()) {
        return true;
    }
    // Cancel (and Escape) keeps the names and what the user was doing; Yes or No settles
    // these names either way, so the question comes once.
    const QMessageBox::StandardButton answer = showMessage(
        this, QMessageBox::Question, decodedText(shell_.texts, shell_.texts.format("KeepNamesMsg")),
        shell_.texts, nullptr, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::Yes);
    // Cancel, Escape or any other answer stops the caller.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
        return false;
    }
    shell_.tracks->namesSettled();
    // Yes stores the names in cdplayer.ini; a failed store beeps but still lets the caller go on.
    if (answer == QMessageBox::Yes && !shell_.storeInCdplayer()) {
        QApplication::beep();
    }
    return true;
}

void MainWindow::refreshTrackList() {
    if (!shell_.trackListReady) {
        return;
    }
    if (!askToKeepTypedNames()) {
        return;
    }
    shell_.refresh();
    // The CDDB commands are told about the refresh before the rows are shown again.
    cddb_->listRefreshed();
    showTrackRows();
}

void MainWindow::placeFromSettings() {
    const Settings& settings = shell_.settings;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024×768 area is assumed.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (settings.applySavedWindowLayout) {
        setGeometry(settings.WindowLeft, settings.WindowTop, settings.WindowWidth,
                    settings.WindowHeight);
        const std::int16_t widths[] = {settings.Column1Width, settings.Column2Width,
                                       settings.Column3Width, settings.Column4Width};
        for (int column = 0; column < 4; ++column) {
            trackList_->setColumnWidth(column, widths[column]);
        }
    } else {
        resize(kDesignedWidth, kDesignedHeight);
        // The designed size is centred; for example, in a 1920×1080 area at 0,0 the window's
        // centre lands on (960,540).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // A layout saved on a larger screen, or a scale that makes the window larger, never
    // leaves part of it outside.
    keepOnScreen(*this, area);
    if (settings.WindowMaximized) {
        showMaximized();
    }
}

void MainWindow::rememberGeometry() {
    Settings& settings = shell_.settings;
    // A maximised window keeps the bounds it had before it was maximised.
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    // The values are narrowed to the 16-bit fields that the settings keep.
    settings.WindowLeft = static_cast<std::int16_t>(bounds.x());
    settings.WindowTop = static_cast<std::int16_t>(bounds.y());
    settings.WindowWidth = static_cast<std::int16_t>(bounds.width());
    settings.WindowHeight = static_cast<std::int16_t>(bounds.height());
    settings.WindowMaximized = isMaximized();
    settings.Column1Width = static_cast<std::int16_t>(trackList_->columnWidth(0));
    settings.Column2Width = static_cast<std::int16_t>(trackList_->columnWidth(1));
    settings.Column3Width = static_cast<std::int16_t>(trackList_->columnWidth(2));
    settings.Column4Width = static_cast<std::int16_t>(trackList_->columnWidth(3));
}

void MainWindow::openLineIn() {
    // The line-in window is made once and then reused.
    if (!lineIn_) {
        lineIn_ = std::make_unique<LineInWindow>(shell_, this);
        lineIn_->processFiles = [this](const std::vector<std::string>& files) {
            // The progress windows are this hidden window's children: they answer their
            // Skip and Abort only while it is enabled (its contents stay disabled).
            setEnabled(true);
            shell_.processRecordings(files, *chosenFilesUi_, &GuiGrabUi::processEvents);
        };
        // An abort from the line-in window stops the chosen-files batch in progress.
        lineIn_->abortProcessing = [this] { chosenFilesUi_->abortBatch(); };
        lineIn_->onShutDown = [this] {
            shell_.shutDownAfterRecording(*grabUi_, &GuiGrabUi::processEvents);
        };
    }
    lineIn_->open();
}

void MainWindow::chooseFilesToNormalize() {
    const Settings& settings = shell_.settings;
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, decodedText(shell_.texts, NormalizeDialogTitle(settings, shell_.texts)),
        fromLocalPath(settings.DestinationDirectory),
        QStringLiteral("Wave files (*.wav);;All files (*)"));
    // A cancelled dialog gives an empty list, which normalizeFiles ignores.
    normalizeFiles(paths);
}

void MainWindow::chooseFilesToEncode() {
    const Settings& settings = shell_.settings;
    // The same test as the encoding makes, before any file is chosen.
    if (!ChosenFilesEncoderReady(settings)) {
        QString text = decodedText(shell_.texts, std::string(shell_.texts.text("NoCodec3Msg")));
        // The hint naming the settings file is added only while the MP3 settings item is disabled.
        if (!action("MP3MItem")->isEnabled()) {
            // There is no MP3 settings window to change it in yet: name the file.
            text +=
                QStringLiteral("\n\n") + QString::fromUtf8(kEncoderSettingHint)
                                             .arg(QString::fromStdString(shell_.settingsPath()));
        }
        showMessage(this, QMessageBox::Warning, text, shell_.texts);
        return;
    }
    // With English texts this gives a filter like "Wave files (*.wav);;All files (*)".
    const QString filter = uiText(shell_.texts, "WavFilesMP3") + QStringLiteral(" (*.wav);;") +
                           uiText(shell_.texts, "AllFilesMP3") + QStringLiteral(" (*)");
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, decodedText(shell_.texts, EncodeDialogTitle(settings, shell_.texts)),
        fromLocalPath(settings.DestinationDirectory), filter);
    encodeFiles(paths);
}

void MainWindow::normalizeFiles(const QStringList& paths) {
    // An empty list, such as a cancelled dialog, does nothing.
    if (paths.isEmpty()) {
        return;
    }
    shell_.normalizeFiles(LocalPaths(paths), *chosenFilesUi_, &GuiGrabUi::processEvents);
    showStatus();
}

void MainWindow::encodeFiles(const QStringList& paths) {
    // An empty list, such as a cancelled dialog, does nothing.
    if (paths.isEmpty()) {
        return;
    }
    shell_.encodeFiles(LocalPaths(paths), *chosenFilesUi_, &GuiGrabUi::processEvents);
    showStatus();
}

void MainWindow::dropFiles(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    // The callback runs when the drop holds something to grab: it shows the rows, brings the
    // window forward and starts a grab, which runGrab still checks is allowed.
    shell_.dropFiles(LocalPaths(paths), *chosenFilesUi_, &GuiGrabUi::processEvents, [this] {
        showTrackRows();
        raise();
        activateWindow();
        runGrab(false);
    });
    // A track file of an audio disc may have refreshed the list.
    showTrackRows();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs are skipped.
        if (url.isLocalFile()) {
            paths.push_back(url.toLocalFile());
        }
    }
    event->acceptProposedAction();
    // The drag source waits for the drop to end: the work starts after it.
    QTimer::singleShot(0, this, [this, paths] { dropFiles(paths); });
}

void MainWindow::id3TagCommand(bool onCheckBox) {
    Settings& settings = shell_.settings;
    // A click on the check box only flips the setting; otherwise the editor opens, with the WMA
    // fields when the stored codec is WMA. In both cases the mark follows the setting afterwards.
    if (onCheckBox) {
        settings.UseID3Tag = !settings.UseID3Tag;
    } else {
        editId3Tag(storedCodecIsWma(settings, shell_.codecCatalogue()));
    }
    action("ID3MItem")->setChecked(settings.UseID3Tag);
}

void MainWindow::editId3Tag(bool withWmaFields) {
    discIntoTagFields(shell_.disc, shell_.tagFields);
    // The genre shown when the editor opens is passed, together with the edited fields, back into
    // the disc.
    const std::uint8_t shownGenre = shell_.tagFields.track.genre;
    if (Id3EditorDialog::edit(shell_.tagFields, shell_.settings, shell_.wmaAttributes, shell_.texts,
                              this, withWmaFields)) {
        tagFieldsIntoDisc(shell_.tagFields, shownGenre, shell_.disc);
        storeDiscFacts(shell_);
        showDiscFields();
    } else {
        // Cancel: the fields mirror the ID3 settings again, as before the window opened.
        LoadTagFieldsFromSettings(shell_.tagFields, shell_.settings);
    }
}

void MainWindow::showDiscFields() {
    // The fields hand their text to the track list, which keeps the disc record.
    artistEdit_->setText(QString::fromUtf8(shell_.tagFields.track.artist));
    albumEdit_->setText(QString::fromUtf8(shell_.tagFields.track.album));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // closing_ lets the save run only once, so later close events are just accepted.
    // closingWithoutQuestions_ skips the question about typed names.
    if (!closing_) {
        if (!closingWithoutQuestions_ && !askToKeepTypedNames()) {
            event->ignore();
            return;
        }
        closing_ = true;
        rememberGeometry();
        if (lineIn_) {
            if (lineIn_->isVisible()) {
                lineIn_->close();
            }
            // The auto files are saved even when the line-in window was already hidden.
            lineIn_->saveAutoFiles();
        }
        shell_.writeVariables();
    }
    event->accept();
}

}  // namespace ps::gui
