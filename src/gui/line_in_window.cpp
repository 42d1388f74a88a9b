/*
 * Runs the line-in recording window, plus a two-channel level meter and a timer loop handed to the
 * session. Opening hides and disables the main window, copies the settings into the controls,
 * builds a LineInSession and starts an AudioIn on the chosen card. Each filled buffer goes through
 * handleBuffer into the session, and the session's callbacks drive the buttons, status, rows and
 * meter. names_ (track names, artist, album) and grid_ (schedule cells, parsed into table_) are
 * the window's own copies, mirrored into the tables and the recorder. pageGuard_ keeps changes
 * made by code to the pages and radio buttons from acting as user choices. Closing stores names
 * and settings, drops the session and gives the main window back.
 */
#include "gui/line_in_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "app/recording_encoder.h"
#include "audio/sound_card.h"
#include "gui/gui_texts.h"
#include "gui/id3_editor_dialog.h"
#include "gui/local_path.h"
#include "gui/message_box.h"
#include "i18n/character_set.h"
#include "i18n/safe_format.h"
#include "linein/input_card_advice.h"
#include "linein/recording_chain.h"
#include "virtual/virtual_sound_card.h"

namespace ps::gui {

namespace {

// Table row r shows names_.names[r + 1], so the first row is track 1.
constexpr int kNameRows = kNamedTracks;

// QString::fromStdString reads the bytes as UTF-8.
QString fromText(const std::string& text) {
    return QString::fromStdString(text);
}

// Gives the QString back as UTF-8 bytes.
std::string toText(const QString& text) {
    return text.toStdString();
}

// How wide `button` is with the widest of `texts`, worked out as the button works out
// its own size hint.
int widestButtonWidth(const QPushButton& button, const QStringList& texts) {
    // initFrom copies the button's font, palette and state, so the style measures it as it would
    // the button itself.
    QStyleOptionButton option;
    option.initFrom(&button);
    // No menu arrow, flat look or default-button frame is counted in the size.
    option.features = QStyleOptionButton::None;
    int widest = 0;
    for (const QString& text : texts) {
        option.text = text;
        // TextShowMnemonic measures an '&' as the underline it becomes, not as a character.
        const QSize content = button.fontMetrics().size(Qt::TextShowMnemonic, text);
        widest = std::max(widest,
                          button.style()
                              ->sizeFromContents(QStyle::CT_PushButton, &option, content, &button)
                              .width());
    }
    // Gives 0 for an empty list.
    return widest;
}

// A save dialog that adds the filter's suffix to a name typed without one, before it asks
// whether an existing file may be replaced.
QString askSaveName(QWidget* parent, const QString& caption, const QString& start,
                    const QString& filter, const QString& suffix) {
    // A dialog object rather than the static helper, because only the object takes a default
    // suffix.
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    // Cancel, or a dialog closed with nothing chosen, gives an empty string, which every caller
    // here takes as "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().first();
}

// An input card named "virtual:FILE" is the virtual card playing FILE.
constexpr const char* kVirtualPrefix = "virtual:";

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName("LevelMeter");
    // Two pixels of border on each side of the bar; the height holds two 12-pixel bars at y 2 and
    // y 16.
    setFixedSize(kBarLength + 4, 30);
}

// Levels come in hundredths of a percent, 0 to 10000. For example 5000 gives a bar of kBarLength /
// 2, and anything outside the range is clamped first.
void LevelMeter::show(int left, int right) {
    const int levels[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        levels_[c] = levels[c];
        bars_[c] = std::clamp(levels[c], 0, 10000) * kBarLength / 10000;
        // The mark holds the highest bar and falls back to the level every 6 buffers.
        if (bars_[c] >= holds_[c] || ++holdAge_[c] >= 6) {
            holds_[c] = bars_[c];
            holdAge_[c] = 0;
        }
    }
    // Asks for a repaint; paintEvent draws from bars_ and holds_.
    update();
}

void LevelMeter::clear() {
    for (int c = 0; c < 2; ++c) {
        // Zeroes the levels, bars, marks and ages of both channels, so the next show starts
        // without a stale mark.
        levels_[c] = bars_[c] = holds_[c] = holdAge_[c] = 0;
    }
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the background first, so bars that shrank leave nothing behind.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    for (int c = 0; c < 2; ++c) {
        // Channel 0 at y 2 and channel 1 at y 16, each 12 pixels high inside the 2-pixel border.
        const int y = 2 + c * 14;
        painter.fillRect(2, y, bars_[c], 12, QColor(0, 160, 0));
        if (holds_[c] > 0) {
            // A 2-pixel red mark ending where the held bar ends. The max keeps it inside the frame
            // when the hold is 1 pixel, and no mark is drawn at 0.
            painter.fillRect(2 + std::max(holds_[c] - 2, 0), y, 2, 12, QColor(200, 0, 0));
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    // Shrunk by one pixel so that the right and bottom edges of the frame fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QtSessionLoop::QtSessionLoop(QObject* owner) : owner_(owner) {
    // The timer is connected once, for the life of the loop; startTimer only swaps the function it
    // calls.
    QObject::connect(&timer_, &QTimer::timeout, owner, [this] {
        if (tick_) {
            // A copy is called, so a tick that calls stopTimer or startTimer and replaces tick_
            // does not destroy the function while it runs.
            const std::function<void()> tick = tick_;
            tick();
        }
    });
}

void QtSessionLoop::defer(std::function<void()> step) {
    // Runs the step once, after the events already queued. With owner_ as context, Qt drops it if
    // the owner is destroyed first.
    QTimer::singleShot(0, owner_, std::move(step));
}

void QtSessionLoop::startTimer(int intervalMs, std::function<void()> tick) {
    // Replaces any earlier tick; QTimer::start restarts a running timer with the new interval.
    tick_ = std::move(tick);
    timer_.start(intervalMs);
}

void QtSessionLoop::stopTimer() {
    timer_.stop();
    // Clearing tick_ as well makes a timeout already queued do nothing.
    tick_ = nullptr;
}

// A top-level window without a parent; the main window is only remembered in mainWindow_, and
// open() hides and disables it.
LineInWindow::LineInWindow(ProgramShell& shell, QWidget* mainWindow)
    : QDialog(nullptr), shell_(shell), mainWindow_(mainWindow) {
    setObjectName("LineInWindow");
    // Built once from the text table; the schedule parsing and cell normalising below use it.
    scheduleTexts_ = ScheduleTexts::from(shell_.texts);

    auto* layout = new QVBoxLayout(this);
    // QDialog has no menu bar of its own, so the layout carries one.
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    buildMenus();

    auto* top = new QHBoxLayout();
    pages_ = new QTabWidget(this);
    pages_->setObjectName("ModePages");
    pages_->setMinimumWidth(380);
    // The tabs get their texts in applyTexts. Page 0 is manual or split recording, page 1 the
    // schedule; applyPage takes index 1 as scheduled.
    pages_->addTab(buildManualPage(), QString());
    pages_->addTab(buildSchedulePage(), QString());
    top->addWidget(pages_, 1);

    auto* right = new QVBoxLayout();
    // Three columns: the track number, the editable name and the state that showRow writes.
    tracks_ = new QTableWidget(kNameRows, 3, this);
    tracks_->setObjectName("TrackNames");
    tracks_->verticalHeader()->hide();
    tracks_->verticalHeader()->setDefaultSectionSize(20);
    tracks_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tracks_->setWordWrap(false);
    tracks_->setMinimumWidth(380);
    tracks_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tracks_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the fields below; the arrows walk its cells.
    tracks_->setTabKeyNavigation(false);
    tracks_->setColumnWidth(0, 30);
    tracks_->setColumnWidth(1, 160);
    tracks_->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < kNameRows; ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        // Number and state cells lack ItemIsEditable; only the name cells take typing.
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tracks_->setItem(r, 0, number);
        tracks_->setItem(r, 1, new QTableWidgetItem());
        auto* state = new QTableWidgetItem();
        state->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tracks_->setItem(r, 2, state);
    }
    // itemChanged also fires when showRow writes a state cell, so only name-column changes copy
    // the table into names_.
    connect(tracks_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 1) {
            namesFromTable();
        }
    });
    right->addWidget(tracks_, 1);
    auto* fields = new QGridLayout();
    artistLabel_ = new QLabel(this);
    artist_ = new QLineEdit(this);
    artist_->setObjectName("Artist");
    artistLabel_->setBuddy(artist_);
    albumLabel_ = new QLabel(this);
    album_ = new QLineEdit(this);
    album_->setObjectName("Album");
    albumLabel_->setBuddy(album_);
    clearButton_ = new QPushButton(this);
    clearButton_->setObjectName("ClearNames");
    // Enter in the artist or album field must not empty every name.
    clearButton_->setAutoDefault(false);
    fields->addWidget(artistLabel_, 0, 0);
    fields->addWidget(artist_, 0, 1);
    fields->addWidget(albumLabel_, 1, 0);
    fields->addWidget(album_, 1, 1);
    fields->addWidget(clearButton_, 0, 2, 2, 1);
    right->addLayout(fields);
    top->addLayout(right, 1);
    layout->addLayout(top, 1);
    // textEdited fires only on typing, not on namesToTable's setText, so loading names does not
    // loop back.
    connect(artist_, &QLineEdit::textEdited, this, [this] { namesFromTable(); });
    connect(album_, &QLineEdit::textEdited, this, [this] { namesFromTable(); });
    connect(clearButton_, &QPushButton::clicked, this, &LineInWindow::clearNames);

    auto* middle = new QHBoxLayout();
    auto* options = new QVBoxLayout();
    autoNames_ = new QCheckBox(this);
    autoTimes_ = new QCheckBox(this);
    startInLineIn_ = new QCheckBox(this);
    startWithPc_ = new QCheckBox(this);
    shutDown_ = new QCheckBox(this);
    for (QCheckBox* box : {autoNames_, autoTimes_, startInLineIn_, startWithPc_, shutDown_}) {
        options->addWidget(box);
    }
    // Written to the settings at once rather than only when the window closes; storeSettings
    // writes it again then.
    connect(shutDown_, &QCheckBox::toggled, this,
            [this](bool on) { shell_.settings.LineInShutDown = on; });
    middle->addLayout(options, 1);
    auto* meterBox = new QVBoxLayout();
    auto* cardRow = new QHBoxLayout();
    cardLabel_ = new QLabel(this);
    card_ = new QComboBox(this);
    card_->setObjectName("InputCard");
    // Width comes from 16 characters, so long device descriptions do not widen the window.
    card_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    card_->setMinimumContentsLength(16);
    cardLabel_->setBuddy(card_);
    cardRow->addWidget(cardLabel_);
    cardRow->addWidget(card_, 1);
    meterBox->addLayout(cardRow);
    // activated fires only on a user's choice, never on fillCardChoice's setCurrentIndex.
    connect(card_, &QComboBox::activated, this, &LineInWindow::cardChosen);
    meterTitle_ = new QLabel(this);
    meter_ = new LevelMeter(this);
    auto* percents = new QHBoxLayout();
    leftPercent_ = new QLabel(this);
    leftPercent_->setObjectName("LeftPercent");
    rightPercent_ = new QLabel(this);
    rightPercent_->setObjectName("RightPercent");
    percents->addWidget(leftPercent_);
    percents->addStretch(1);
    percents->addWidget(rightPercent_);
    meterBox->addWidget(meterTitle_);
    meterBox->addWidget(meter_);
    meterBox->addLayout(percents);
    middle->addLayout(meterBox);
    layout->addLayout(middle);

    auto* info = new QHBoxLayout();
    indicator_ = new QLabel(this);
    // A fixed width, so the blinking dot does not shift the elapsed time beside it.
    indicator_->setFixedWidth(14);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName("Elapsed");
    speed_ = new QLabel(this);
    speed_->setObjectName("SpeedProblems");
    cpu_ = new QLabel(this);
    info->addWidget(indicator_);
    info->addWidget(elapsed_, 1);
    info->addWidget(speed_);
    info->addWidget(cpu_);
    layout->addLayout(info);
    chain_ = new QLabel(this);
    chain_->setObjectName("RecordingChain");
    layout->addWidget(chain_);
    status_ = new QLabel(this);
    status_->setObjectName("Status");
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(status_);
    shutDownCount_ = new QLabel(this);
    shutDownCount_->setObjectName("ShutDownCountdown");
    // Hidden until the session's view gives a countdown text.
    shutDownCount_->hide();
    layout->addWidget(shutDownCount_);

    auto* buttons = new QHBoxLayout();
    record_ = new QPushButton(this);
    record_->setObjectName("Record");
    stop_ = new QPushButton(this);
    stop_->setObjectName("Stop");
    abort_ = new QPushButton(this);
    abort_->setObjectName("Abort");
    postButton_ = new QPushButton(this);
    postButton_->setObjectName("PostProcess");
    // Hidden until the view names a post-processing step; showView shows it then.
    postButton_->hide();
    mixer_ = new QPushButton(this);
    mixer_->setObjectName("Mixer");
    id3_ = new QPushButton(this);
    id3_->setObjectName("Id3Tag");
    close_ = new QPushButton(this);
    close_->setObjectName("Close");
    for (QPushButton* b : {record_, stop_, abort_, postButton_, mixer_, id3_, close_}) {
        // Without this, Enter in a field would press the first auto-default button, which is
        // Record.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Stop and Abort wait for the session's view to allow them.
    stop_->setEnabled(false);
    abort_->setEnabled(false);
    connect(record_, &QPushButton::clicked, this, &LineInWindow::recordPressed);
    connect(stop_, &QPushButton::clicked, this, &LineInWindow::stopPressed);
    connect(abort_, &QPushButton::clicked, this, &LineInWindow::abortPressed);
    connect(postButton_, &QPushButton::clicked, this, &LineInWindow::postProcessNow);
    connect(mixer_, &QPushButton::clicked, this, &LineInWindow::openMixer);
    connect(id3_, &QPushButton::clicked, this, &LineInWindow::editTag);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    connect(pages_, &QTabWidget::currentChanged, this, &LineInWindow::pageChanging);
    // The dot blinks every 500 ms while recording; the CPU figure is refreshed once a second.
    blinkTimer_.setInterval(500);
    connect(&blinkTimer_, &QTimer::timeout, this, &LineInWindow::blink);
    cpuTimer_.setInterval(1000);
    connect(&cpuTimer_, &QTimer::timeout, this, &LineInWindow::showCpu);

    // The track names and the times of the last session, when they are kept.
    const std::string& directory = shell_.programDirectory();
    // The times are parsed into table_ here, before any session exists. fillFromSettings puts them
    // into the schedule cells when the window opens.
    if (shell_.settings.AutoLoadTimes) {
        loadTimes(autoTimesPath(directory), grid_);
        parseScheduleGrid(grid_, scheduleTexts_, table_);
    }
    if (shell_.settings.AutoLoadTrackNames) {
        loadTrackNames(autoNamesPath(directory), names_);
    }
    // applyTexts needs every widget built. With no session yet, namesToTable only fills the table
    // and marks the next row.
    applyTexts();
    namesToTable();
}

LineInWindow::~LineInWindow() {
    // The input is stopped before the session is destroyed, so no buffer reaches a session that is
    // going.
    watch_.release();
    if (in_) {
        in_->stopAtOnce();
    }
    session_.reset();
}

std::string LineInWindow::text(const char* key, int occurrence) const {
    // occurrence picks among entries that share one key; the text is copied out of the table.
    return std::string(shell_.texts.text(key, occurrence));
}

void LineInWindow::buildMenus() {
    // Adds an action with no text and connects it; applyTexts gives every action its words.
    const auto item = [this](QMenu* menu, auto slot) {
        QAction* action = menu->addAction(QString());
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    fileMenu_ = menuBar_->addMenu(QString());
    loadNames_ = item(fileMenu_, &LineInWindow::loadNames);
    saveNames_ = item(fileMenu_, &LineInWindow::saveNames);
    fileMenu_->addSeparator();
    loadTimes_ = item(fileMenu_, &LineInWindow::loadTimesFile);
    saveTimes_ = item(fileMenu_, &LineInWindow::saveTimesFile);
    fileMenu_->addSeparator();
    clearNames_ = item(fileMenu_, &LineInWindow::clearNames);
    clearTimes_ = item(fileMenu_, &LineInWindow::clearTimes);
    fileMenu_->addSeparator();
    meterOn_ = item(fileMenu_, [this] {
        // onLevels reads this setting on each buffer, so the meter stops or starts moving at once.
        shell_.settings.ShowVolumeMeter = true;
        showMeter(true);
    });
    meterOff_ = item(fileMenu_, [this] {
        shell_.settings.ShowVolumeMeter = false;
        // Cleared so that switching the meter back on does not show old bars for a moment.
        meter_->clear();
        showMeter(false);
    });
    fileMenu_->addSeparator();
    closeItem_ = item(fileMenu_, [this] { close(); });
    helpMenu_ = menuBar_->addMenu(QString());
    // The page on recording, where the help is installed.
    std::string page = shell_.helpPage("recording.html");
    // An empty page means that file is not installed; the index is tried next.
    if (page.empty()) {
        page = shell_.helpPage("index.html");
    }
    // Both help items open the same page and are greyed out when neither file is installed.
    const bool helpInstalled = !page.empty();
    const auto help = [this, page] { openHelpInBrowser(this, page, shell_.texts); };
    helpOn_ = item(helpMenu_, help);
    helpFor_ = item(helpMenu_, help);
    helpOn_->setEnabled(helpInstalled);
    helpFor_->setEnabled(helpInstalled);
}

QWidget* LineInWindow::buildManualPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    dontSplit_ = new QRadioButton(page);
    dontSplit_->setObjectName("DontSplit");
    split_ = new QRadioButton(page);
    split_->setObjectName("Split");
    sensitivityLabel_ = new QLabel(page);
    sensitivity_ = new QSlider(Qt::Horizontal, page);
    sensitivity_->setObjectName("Sensitivity");
    // Nine steps; showSensitivity shows a text per step, and the detector takes the same number.
    sensitivity_->setRange(1, 9);
    sensitivity_->setPageStep(1);
    sensitivity_->setTickPosition(QSlider::TicksBelow);
    sensitivityLabel_->setBuddy(sensitivity_);
    sensitivityText_ = new QLabel(page);
    atLeast35_ = new QCheckBox(page);
    atLeast35_->setObjectName("TracksAtLeast35Seconds");
    autoStop_ = new QCheckBox(page);
    autoStop_->setObjectName("AutoStop");
    autoStopMinutes_ = new QSpinBox(page);
    autoStopMinutes_->setObjectName("AutoStopMinutes");
    // The spin box allows 0 to 999, but storeSettings clamps what it stores to 1..100.
    autoStopMinutes_->setRange(0, 999);
    minutesLabel_ = new QLabel(page);
    minutesLabel_->setBuddy(autoStopMinutes_);
    grid->addWidget(dontSplit_, 0, 0, 1, 3);
    grid->addWidget(autoStop_, 1, 0);
    grid->addWidget(autoStopMinutes_, 1, 1);
    grid->addWidget(minutesLabel_, 1, 2);
    grid->addWidget(split_, 2, 0, 1, 3);
    grid->addWidget(sensitivityLabel_, 3, 0);
    grid->addWidget(sensitivity_, 3, 1, 1, 2);
    grid->addWidget(sensitivityText_, 4, 1, 1, 2);
    grid->addWidget(atLeast35_, 5, 0, 1, 3);
    grid->setRowStretch(6, 1);
    // Tab follows the page from top to bottom.
    QWidget::setTabOrder(dontSplit_, autoStop_);
    QWidget::setTabOrder(autoStop_, autoStopMinutes_);
    QWidget::setTabOrder(autoStopMinutes_, split_);
    QWidget::setTabOrder(split_, sensitivity_);
    QWidget::setTabOrder(sensitivity_, atLeast35_);
    // Reaches the detector only while a session exists. open() fills the controls before making
    // the session, so it hands both values over by hand afterwards.
    connect(sensitivity_, &QSlider::valueChanged, this, [this] {
        showSensitivity();
        if (session_) {
            recorder()->detector().setSensitivity(sensitivity_->value());
        }
    });
    connect(atLeast35_, &QCheckBox::toggled, this, [this](bool on) {
        if (session_) {
            recorder()->detector().setAtLeast35Seconds(on);
        }
    });
    for (QRadioButton* b : {dontSplit_, split_}) {
        // Both buttons report each switch, one going off and one going on; each report reads the
        // checked state anew.
        connect(b, &QRadioButton::toggled, this, [this](bool) {
            // Skipped for changes made by code under pageGuard_, before a session exists, and
            // while the schedule page is showing.
            if (pageGuard_ || !session_ || pages_->currentIndex() != 0) {
                return;
            }
            // A locked mode puts the button back to the session's mode. The guard keeps that
            // change from coming back here and asking again.
            if (session_->modeLocked()) {
                pageGuard_ = true;
                (session_->mode() == RecordMode::AutoSplit ? split_ : dontSplit_)->setChecked(true);
                pageGuard_ = false;
                showTextMessage(this, QMessageBox::Information, shell_.texts, "NoChangeLineIn",
                                nullptr);
                return;
            }
            applyPage(false);
        });
    }
    // The tick box and the minutes both send the current pair to the session.
    const auto autoStopEdited = [this] {
        if (session_) {
            session_->autoStopEdited(autoStop_->isChecked(), autoStopMinutes_->value());
        }
    };
    connect(autoStop_, &QCheckBox::toggled, this, autoStopEdited);
    connect(autoStopMinutes_, &QSpinBox::valueChanged, this, autoStopEdited);
    return page;
}

QWidget* LineInWindow::buildSchedulePage() {
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    // Three columns per row: date, time and length, in the order cellLeft normalises them.
    schedule_ = new QTableWidget(kScheduleRows, 3, page);
    schedule_->setObjectName("Schedule");
    schedule_->setTabKeyNavigation(false);
    schedule_->verticalHeader()->setDefaultSectionSize(20);
    schedule_->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < kScheduleRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Every cell gets an item up front, so item(r, c) is never null in fillFromSettings,
            // gridToTable or cellLeft.
            schedule_->setItem(r, c, new QTableWidgetItem());
        }
    }
    // A cell is normalised when the user leaves it.
    connect(schedule_, &QTableWidget::currentCellChanged, this,
            [this](int, int, int previousRow, int previousColumn) {
                // The previous row and column are -1 when no cell was current before, and then
                // nothing is normalised.
                if (previousRow >= 0 && previousColumn >= 0) {
                    cellLeft(previousRow, previousColumn);
                }
            });
    appendDate_ = new QCheckBox(page);
    clockLabel_ = new QLabel(page);
    clockLabel_->setObjectName("ScheduleClock");
    box->addWidget(schedule_, 1);
    box->addWidget(appendDate_);
    box->addWidget(clockLabel_);
    // Stored at once, like the shut-down box.
    connect(appendDate_, &QCheckBox::toggled, this,
            [this](bool on) { shell_.settings.AppendDateAndTimeToFileNames = on; });
    return page;
}

// Runs at construction and again on each open(), so a language change reaches the window the next
// time it opens.
void LineInWindow::applyTexts() {
    setWindowTitle(uiText(shell_.texts, "CaptionLineIn"));
    fileMenu_->setTitle(uiText(shell_.texts, "FileLineIn"));
    helpMenu_->setTitle(uiText(shell_.texts, "HelpLineIn"));
    const std::pair<QAction*, const char*> items[] = {
        {loadNames_, "LoadTrLineIn"},    {saveNames_, "SaveTrLineIn"},
        {loadTimes_, "LoadTiLineIn"},    {saveTimes_, "SaveTiLineIn"},
        {clearNames_, "ClearTrLineIn"},  {clearTimes_, "ClearTiLineIn"},
        {meterOn_, "EnableLineIn"},      {meterOff_, "DisableLineIn"},
        {closeItem_, "CloseMenuLineIn"}, {helpOn_, "HelpOnLineIn"},
        {helpFor_, "HelpForLineIn"}};
    for (const auto& [item, key] : items) {
        item->setText(uiText(shell_.texts, key));
    }
    pages_->setTabText(0, uiText(shell_.texts, "ManualLineIn"));
    pages_->setTabText(1, uiText(shell_.texts, "TimedLineIn"));
    dontSplit_->setText(uiText(shell_.texts, "DontLineIn"));
    split_->setText(uiText(shell_.texts, "SplitLineIn"));
    sensitivityLabel_->setText(uiText(shell_.texts, "SensitivLineIn"));
    atLeast35_->setText(uiText(shell_.texts, "AtLeastLineIn"));
    autoStop_->setText(uiText(shell_.texts, "StopAfterLineIn"));
    minutesLabel_->setText(uiText(shell_.texts, "MinutesLineIn"));
    appendDate_->setText(uiText(shell_.texts, "AppendLineIn"));
    tracks_->setHorizontalHeaderLabels({uiText(shell_.texts, "Col1List1LineIn"),
                                        uiText(shell_.texts, "Col2List1LineIn"),
                                        uiText(shell_.texts, "Col3List1LineIn")});
    schedule_->setHorizontalHeaderLabels({uiText(shell_.texts, "Col1List2LineIn"),
                                          uiText(shell_.texts, "Col2List2LineIn"),
                                          uiText(shell_.texts, "Col3List2LineIn")});
    artistLabel_->setText(uiText(shell_.texts, "ArtistLineIn"));
    albumLabel_->setText(uiText(shell_.texts, "AlbumLineIn"));
    clearButton_->setText(uiText(shell_.texts, "ClearLineIn"));
    autoNames_->setText(uiText(shell_.texts, "AutoTRLineIn"));
    autoTimes_->setText(uiText(shell_.texts, "AutoTiLineIn"));
    startInLineIn_->setText(uiText(shell_.texts, "StartInLineIn"));
    startWithPc_->setText(uiText(shell_.texts, "StartQXLineIn"));
    shutDown_->setText(uiText(shell_.texts, "ShutDownLineIn"));
    meterTitle_->setText(uiText(shell_.texts, "VolLineIn"));
    cardLabel_->setText(uiText(shell_.texts, "InputCardLineIn"));
    record_->setText(uiText(shell_.texts, "RecordLineIn"));
    stop_->setText(uiText(shell_.texts, "StopLineIn"));
    abort_->setText(uiText(shell_.texts, "AbortLineIn"));
    mixer_->setText(uiText(shell_.texts, "MixerLineIn"));
    id3_->setText(uiText(shell_.texts, "ID3LineIn"));
    close_->setText(uiText(shell_.texts, "CloseMenuLineIn"));
    // The post-processing button counts down in its text: as wide as its longest text
    // from the start, so that the buttons beside it stay where they are.
    QStringList postTexts;
    // Each countdown text is measured with the count 10 filled in, next to the two "now" texts.
    const FormatArg longestCount[] = {10};
    for (const char* key : {"NormInLineIn", "EncInLineIn"}) {
        postTexts << decodedText(shell_.texts, formatChecked(text(key), longestCount));
    }
    for (const char* key : {"NormNowLineIn", "EncNowLineIn"}) {
        postTexts << uiText(shell_.texts, key);
    }
    // The minimum width is the widest of the four texts, so the button keeps one width whatever it
    // shows.
    postButton_->setMinimumWidth(widestButtonWidth(*postButton_, postTexts));
    // These two labels take their texts from the table as well, so they are redone here.
    showSensitivity();
    showChain();
}

void LineInWindow::showMeter(bool on) {
    for (QWidget* part :
         std::initializer_list<QWidget*>{meter_, meterTitle_, leftPercent_, rightPercent_}) {
        part->setVisible(on);
    }
}

void LineInWindow::showSensitivity() {
    // Value 5 gives the key "Split5Linein".
    const std::string key = "Split" + std::to_string(sensitivity_->value()) + "Linein";
    sensitivityText_->setText(uiText(shell_.texts, key.c_str()));
}

void LineInWindow::showChain() {
    // The number recordingChainNumber gives for the settings picks the text, e.g. 2 gives
    // "RecMode2LineIn".
    const std::string key =
        "RecMode" + std::to_string(recordingChainNumber(shell_.settings)) + "LineIn";
    chain_->setText(uiText(shell_.texts, key.c_str()));
}

// Runs in open() before makeSession, so the controls' signals find no session and pass nothing on.
void LineInWindow::fillFromSettings() {
    const Settings& s = shell_.settings;
    // Clamped to the slider's 1..9 range, so an out-of-range setting shows as 1 or 9.
    sensitivity_->setValue(std::clamp(s.SplitTrackSensitivity, 1, 9));
    atLeast35_->setChecked(s.TracksAreAtLeast35Seconds);
    autoStop_->setChecked(s.AutoStopAfter);
    autoStopMinutes_->setValue(s.AutoStopSeconds);
    appendDate_->setChecked(s.AppendDateAndTimeToFileNames);
    autoNames_->setChecked(s.AutoLoadTrackNames);
    autoTimes_->setChecked(s.AutoLoadTimes);
    startInLineIn_->setChecked(s.StartInLineInMode);
    startWithPc_->setChecked(s.StartWhenPCStarts);
    shutDown_->setChecked(s.LineInShutDown);
    showMeter(s.ShowVolumeMeter);
    // Under the guard, neither setting the radio buttons nor switching the tab reaches applyPage
    // or pageChanging.
    pageGuard_ = true;
    const RecordMode mode = recordModeFromSetting(s.LineInRecordMode);
    (mode == RecordMode::AutoSplit ? split_ : dontSplit_)->setChecked(true);
    // A scheduled mode opens the schedule page; the other modes open page 0 with the matching
    // radio button.
    pages_->setCurrentIndex(mode == RecordMode::Scheduled ? 1 : 0);
    // lastPage_ is the page pageChanging goes back to when the session refuses a change.
    lastPage_ = pages_->currentIndex();
    pageGuard_ = false;
    // Shows the schedule cells kept in grid_, loaded at construction or from a times file.
    for (int r = 0; r < kScheduleRows; ++r) {
        const ScheduleCells& cells = grid_[static_cast<std::size_t>(r)];
        schedule_->item(r, 0)->setText(decodedText(shell_.texts, cells.date));
        schedule_->item(r, 1)->setText(decodedText(shell_.texts, cells.time));
        schedule_->item(r, 2)->setText(decodedText(shell_.texts, cells.length));
    }
    showChain();
}

void LineInWindow::storeSettings() {
    Settings& s = shell_.settings;
    // Copies the controls back into the settings; closeEvent calls it before the session is
    // closed.
    s.SplitTrackSensitivity = sensitivity_->value();
    s.TracksAreAtLeast35Seconds = atLeast35_->isChecked();
    s.AutoLoadTrackNames = autoNames_->isChecked();
    s.AutoLoadTimes = autoTimes_->isChecked();
    s.StartInLineInMode = startInLineIn_->isChecked();
    s.StartWhenPCStarts = startWithPc_->isChecked();
    s.LineInShutDown = shutDown_->isChecked();
    s.AutoStopAfter = autoStop_->isChecked();
    // The spin box's minutes, clamped: 0 is stored as 1 and 250 as 100.
    s.AutoStopSeconds = std::clamp(autoStopMinutes_->value(), 1, 100);
    // The mode is written as one of three texts taken from the session's mode; without a session
    // the stored text stays as it is.
    s.LineInRecordMode = !session_                                   ? s.LineInRecordMode
                         : session_->mode() == RecordMode::Scheduled ? "TIME SCHEDULED"
                         : session_->mode() == RecordMode::AutoSplit ? "AUTO SPLIT TRACKS"
                                                                     : "MANUAL";
}

// Returns the card to record from and sets `device` to the name AudioIn opens.
WaveDevices& LineInWindow::inputCard(std::string& device) {
    const std::string& saved = shell_.settings.DefaultInputSoundCard;
    if (saved.rfind(kVirtualPrefix, 0) == 0) {
        // The virtual card plays a file at the pace of a real card.
        auto card = std::make_unique<VirtualSoundCard>(clock_, true);
        // What follows "virtual:" is the file to play.
        if (auto source = FileSoundSource::open(saved.substr(std::string(kVirtualPrefix).size()))) {
            card->setSource(std::move(source));
        } else {
            // The card is still returned; the error is given when it is opened, so startInput
            // reports it as for any card.
            card->setOpenError("cannot read " + saved.substr(8));
        }
        // Replaces any earlier virtual card; stopInput drops it only after the AudioIn that reads
        // it.
        virtualCard_ = std::move(card);
        device = "virtual";
        return *virtualCard_;
    }
    // The card of the saved name; the Debug setting shows each step of the search.
    SoundCardControl control(alsa_, mixers_);
    control.debugBox = [this](const std::string& title, const std::string& text) {
        showTitledMessage(this, QMessageBox::Information, text, title, shell_.texts);
    };
    control.findSoundCard(shell_.settings);
    // "default" when the search names no input device.
    device = control.inputDevice().empty() ? std::string("default") : control.inputDevice();
    return alsa_;
}

void LineInWindow::makeSession() {
    // The old session goes before the new one is made, and before directEncoder_ is replaced, so
    // no recorder keeps a pointer to an encoder that is gone.
    session_.reset();
    session_ =
        std::make_unique<LineInSession>(shell_.settings, *shell_.fileSystem(), shell_.texts, table_,
                                        scheduleTexts_, clock_, wallClock_, loop_, &priority_);
    LineInRecorder& takes = session_->recorder();
    // The recorder starts with the window's copy of the names.
    takes.names = names_;
    directEncoder_.reset();
    if (recordingEncodesDirectly(shell_.settings)) {
        directEncoder_ = std::make_unique<CodecRecordingEncoder>(
            shell_.internalCodecs(), shell_.codecCatalogue(), *shell_.fileSystem(),
            shell_.settings);
        // The window owns the encoder; the recorder only holds the raw pointer.
        takes.directEncoder = directEncoder_.get();
    }
    session_->onStatus = [this](const std::string& s) { setStatusText(s); };
    session_->onChanged = [this] { showView(); };
    takes.onRow = [this](int row, const std::string& s) { showRow(row, s); };
    // The count of speed problems goes into the "SpeedProbLineIn" text as its one argument.
    takes.onSpeedProblems = [this](int count) {
        const FormatArg args[] = {count};
        speed_->setText(decodedText(shell_.texts, formatChecked(text("SpeedProbLineIn"), args)));
    };
    takes.onLevels = [this](int left, int right) {
        if (!shell_.settings.ShowVolumeMeter) {
            return;
        }
        meter_->show(left, right);
        // Hundredths of a percent: 5025 shows as "50.25%".
        leftPercent_->setText(QString::asprintf("%.2f%%", left / 100.0));
        rightPercent_->setText(QString::asprintf("%.2f%%", right / 100.0));
    };
    // Boxes go through tell, so a message that comes while another box is open waits its turn.
    session_->onMessage = [this](const std::string& key) {
        tell([this, key] {
            showTextMessage(this, QMessageBox::Warning, shell_.texts, key.c_str(), nullptr);
        });
    };
    session_->onNotice = [this](const std::string& text) {
        tell([this, text] {
            showTitledMessage(this, QMessageBox::Warning, text, std::string(), shell_.texts);
        });
    };
    session_->onRecovered = [this](const std::string& text) {
        tell([this, text] {
            showTitledMessage(this, QMessageBox::Information, text, std::string(), shell_.texts);
        });
    };
    session_->onTrackFinished = [this](const RecordedTrack& track) {
        // The take joins the main window's list of grabbed files.
        shell_.droppedFiles.push_back(track.path);
        if (track.stored) {
            // Only a stored take is remembered, for confirmStored's message.
            storedPath_ = track.path;
        }
        trackFinished(track);
    };
    session_->onClock = [this](const std::string& s) {
        clockLabel_->setText(decodedText(shell_.texts, s));
    };
    // Hands the files to the owner's handler when one is set.
    session_->processFiles = [this](const std::vector<std::string>& files) {
        if (processFiles) {
            processFiles(files);
        }
        // The batch gives the main window back; it stays away while this window is open.
        mainWindow_->setEnabled(false);
    };
    session_->onShutDown = [this] {
        if (onShutDown) {
            onShutDown();
        }
    };
}

void LineInWindow::showView() {
    // Buttons and visibility follow the view alone; the window keeps no button state of its own.
    const SessionView& view = session_->view();
    record_->setEnabled(view.recordEnabled);
    // The card changes only while nothing is recorded or armed.
    card_->setEnabled(view.recordEnabled && !view.stopEnabled);
    stop_->setEnabled(view.stopEnabled);
    abort_->setEnabled(view.abortEnabled);
    postButton_->setText(decodedText(shell_.texts, view.postButton));
    postButton_->setVisible(!view.postButton.empty());
    shutDownCount_->setText(decodedText(shell_.texts, view.shutDownText));
    shutDownCount_->setVisible(!view.shutDownText.empty());
    // A busy session disables the whole window, menus included.
    setEnabled(!view.busy);
}

void LineInWindow::open() {
    // Texts first, so every label is current before the window shows.
    applyTexts();
    mainWindow_->hide();
    mainWindow_->setEnabled(false);
    fillFromSettings();
    makeSession();
    // The controls were filled while no session existed, so their values are handed to the
    // detector and recorder here.
    recorder()->detector().setSensitivity(sensitivity_->value());
    recorder()->detector().setAtLeast35Seconds(atLeast35_->isChecked());
    recorder()->names = names_;
    // The recorder picks the next track number; names_ takes it back so the table marks the same
    // row.
    recorder()->continueTrackNumbers();
    names_.nextTrack = recorder()->names.nextTrack;
    namesToTable();
    speed_->clear();
    wasRecording_ = false;
    showView();
    showElapsed();
    show();
    raise();
    activateWindow();
    record_->setFocus();
    // Takes a crash left in the destination get names of their own before anything is
    // recorded; the window says so once.
    session_->recoverLeftovers();
    startInput();
    // Selects the session's mode from the page fillFromSettings chose.
    applyPage(pages_->currentIndex() == 1);
}

void LineInWindow::stopInput() {
    // Order matters: stop watching, stop the stream, destroy the AudioIn, and only then the
    // virtual card it reads from.
    watch_.release();
    if (in_) {
        in_->stopAtOnce();
    }
    in_.reset();
    virtualCard_.reset();
}

// Replaces any input already running only through stopInput; cardChosen calls both in turn.
void LineInWindow::startInput() {
    std::string device;
    WaveDevices& card = inputCard(device);
    // Filled after inputCard, so the list reflects the setting inputCard just used.
    fillCardChoice();
    in_ = std::make_unique<AudioIn>(card);
    in_->waveDevice = device;
    in_->setStereo(true);
    // Always 44100 Hz, 16-bit stereo, in buffers of the recorder's size.
    in_->setFrameRate(44100);
    in_->setQuantization(16);
    in_->setBufferSize(LineInRecorder::kBufferBytes);
    // A device that delivers faster than real time (ALSA's null input) is taken at a real
    // card's pace, instead of as fast as the thread can read it.
    in_->setPaceClock(&clock_);
    in_->onBufferFilled = [this](std::uint8_t* data, int& size) {
        return handleBuffer(data, size);
    };
    // Baseline for showCpu: the process's CPU time and the pace clock's milliseconds.
    cpuSeconds_ = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    cpuAt_ = clock_.nowMs();
    cpuTimer_.start();
    // On success the watch takes the stream; on failure in_ stays, but recordPressed then finds no
    // open device and refuses.
    if (in_->record()) {
        watch_.watch(in_.get());
        return;
    }
    // After the boxes the session has already asked for (a kept left-over take).
    const std::string error = in_->errorText();
    // Put off until the events already queued have run, and then through tell, so it comes after
    // the boxes the session has already asked for.
    QTimer::singleShot(0, this, [this, device, error] {
        tell([this, device, error] {
            if (card_->count() == 0) {
                showTextMessage(this, QMessageBox::Warning, shell_.texts, "NoCaptureLineIn",
                                nullptr);
                return;
            }
            std::vector<std::string> listed;
            for (int i = 0; i < card_->count(); ++i) {
                // The device names from the combo's item data, not the shown descriptions.
                listed.push_back(toText(card_->itemData(i).toString()));
            }
            showTextMessage(this, QMessageBox::Warning, shell_.texts,
                            inputCardProblemKey(device, listed), nullptr, device,
                            error.empty() ? std::string("?") : error);
        });
    });
}

void LineInWindow::fillCardChoice() {
    // Clearing and filling the list fires no activated signal, so cardChosen does not restart the
    // input.
    const QSignalBlocker block(card_);
    card_->clear();
    const std::string& saved = shell_.settings.DefaultInputSoundCard;
    if (saved.rfind(kVirtualPrefix, 0) == 0) {
        // A saved virtual card gets its own entry at the top, since ALSA does not list it.
        card_->addItem(decodedText(shell_.texts, saved), fromText(saved));
    }
    // ALSA's names alone ("default", "null", "hw:CARD=PCH,DEV=0") do not say which is the
    // microphone: each comes with what the sound system calls it.
    for (const std::string& device : alsa_.inputDevices()) {
        const std::string description = alsa_.deviceDescription(device);
        // Shown as "name – description", or the bare name when the sound system has no
        // description; the item data is always the bare name.
        card_->addItem(description.empty()
                           ? fromText(device)
                           : fromText(device) + QStringLiteral(" \u2013 ") + fromText(description),
                       fromText(device));
    }
    // findData gives -1 for a saved card no longer present, and max turns that into the first
    // entry.
    card_->setCurrentIndex(std::max(card_->findData(fromText(saved)), 0));
}

void LineInWindow::cardChosen(int index) {
    const std::string chosen = toText(card_->itemData(index).toString());
    // Ignored while recording, and for an entry without a device name.
    if (chosen.empty() || (recorder() && recorder()->recording())) {
        return;
    }
    // Saved before the restart, since inputCard reads the card from the settings.
    shell_.settings.DefaultInputSoundCard = chosen;
    stopInput();
    startInput();
}

// Shows boxes one at a time. A box asked for while another is open (its exec runs events) is only
// queued, and the loop already running shows it once the first returns.
void LineInWindow::tell(std::function<void()> box) {
    boxes_.push_back(std::move(box));
    // A call made from inside a running box returns at once; the outer call's loop shows the
    // queued box.
    if (telling_) {
        return;
    }
    telling_ = true;
    while (!boxes_.empty()) {
        const std::function<void()> next = std::move(boxes_.front());
        boxes_.pop_front();
        next();
    }
    telling_ = false;
}

void LineInWindow::confirmStored(bool closing) {
    // Nothing to say unless a stored take is waiting; the path is cleared once told, so it is said
    // only once.
    if (storedPath_.empty()) {
        return;
    }
    const FormatArg args[] = {storedPath_};
    const QString told = decodedText(shell_.texts, formatChecked(text("StoredLineIn"), args));
    storedPath_.clear();
    setStatus(told);
    if (closing) {
        // On closing, the main window's status bar shows the same text for 30 seconds.
        if (auto* main = qobject_cast<QMainWindow*>(mainWindow_)) {
            main->statusBar()->showMessage(told, 30000);
        }
    }
}

bool LineInWindow::handleBuffer(std::uint8_t* data, int size) {
    // Without a session no buffer is kept.
    if (!session_) {
        return false;
    }
    // The session gets the input's xrun count with each buffer, or 0 when there is no input.
    const bool keep = session_->bufferFilled(data, size, in_ ? in_->xrunCount() : 0);
    const bool recording = recorder()->recording();
    // Starts the blink only when recording begins, by comparing with the previous buffer.
    if (recording && !wasRecording_) {
        blinkTimer_.start();
    }
    wasRecording_ = recording;
    if (recording) {
        showElapsed();
    }
    return keep;
}

void LineInWindow::showElapsed() {
    // With no session, or between takes, the time shows 00:00.
    const std::string name = session_ ? recorder()->trackName() : std::string();
    const std::int64_t ms = session_ && recorder()->recording() ? recorder()->trackMs() : 0;
    const std::int64_t seconds = ms / 1000;
    QString text;
    // 3725 seconds show as "01:02:05, "; under an hour 125 seconds show as "02:05, ".
    if (seconds >= 3600) {
        text =
            QString::asprintf("%02d:%02d:%02d, ", static_cast<int>(seconds / 3600),
                              static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    } else {
        text = QString::asprintf("%02d:%02d, ", static_cast<int>(seconds / 60),
                                 static_cast<int>(seconds % 60));
    }
    elapsed_->setText(text + decodedText(shell_.texts, name));
}

void LineInWindow::blink() {
    // The timer stops itself once nothing is recording and clears the dot.
    const bool on = session_ && recorder()->recording();
    if (!on) {
        blinkTimer_.stop();
        indicator_->clear();
        return;
    }
    // Alternates the dot and an empty text on each tick.
    indicator_->setText(indicator_->text().isEmpty() ? QStringLiteral("\u25CF") : QString());
    indicator_->setStyleSheet(QStringLiteral("color: red"));
}

void LineInWindow::showCpu() {
    const double seconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    const std::int64_t now = clock_.nowMs();
    // Skipped when the clock has not moved, so there is no division by zero; the baseline is still
    // moved on.
    if (now > cpuAt_) {
        // CPU seconds over elapsed milliseconds, times 100000: 0.25 s of CPU in 1000 ms gives 25%.
        const double percent =
            (seconds - cpuSeconds_) * 100000.0 / static_cast<double>(now - cpuAt_);
        cpu_->setText(uiText(shell_.texts, "UsedCPULineIn") +
                      QString::asprintf(" %.0f%%", percent));
    }
    cpuSeconds_ = seconds;
    cpuAt_ = now;
}

void LineInWindow::setStatus(const QString& text) {
    status_->setText(text);
}

void LineInWindow::setStatusText(const std::string& text) {
    setStatus(decodedText(shell_.texts, text));
}

void LineInWindow::showRow(int row, const std::string& text) {
    // Rows are numbered from 1; a number outside the table is dropped.
    if (row >= 1 && row <= kNameRows) {
        tracks_->item(row - 1, 2)->setText(decodedText(shell_.texts, text));
    }
}

void LineInWindow::markRow() {
    // With a session the recorder's counter is the one that counts.
    const int row = session_ ? recorder()->names.nextTrack : names_.nextTrack;
    if (row >= 1 && row <= kNameRows) {
        tracks_->selectRow(row - 1);
        tracks_->scrollToItem(tracks_->item(row - 1, 1));
    } else {
        tracks_->clearSelection();
    }
    // While recording, handleBuffer keeps the elapsed text current, so it is redrawn here only
    // otherwise.
    if (!recorder() || !recorder()->recording()) {
        showElapsed();
    }
}

void LineInWindow::namesFromTable() {
    // Reads every name cell, artist and album into names_.
    for (int r = 0; r < kNameRows; ++r) {
        names_.names[static_cast<std::size_t>(r + 1)] = toText(tracks_->item(r, 1)->text());
    }
    names_.artist = toText(artist_->text());
    names_.album = toText(album_->text());
    if (session_) {
        // The table has no track counter, so the recorder's counter is kept before names_ replaces
        // the recorder's names.
        names_.nextTrack = recorder()->names.nextTrack;
        recorder()->names = names_;
        if (!recorder()->recording()) {
            showElapsed();
        }
    }
}

void LineInWindow::namesToTable() {
    // Writing the name cells would otherwise fire itemChanged and copy the table back while it is
    // half written.
    const QSignalBlocker block(tracks_);
    for (int r = 0; r < kNameRows; ++r) {
        tracks_->item(r, 1)->setText(fromText(names_.names[static_cast<std::size_t>(r + 1)]));
    }
    artist_->setText(fromText(names_.artist));
    album_->setText(fromText(names_.album));
    if (session_) {
        // The recorder's names, counter included, become names_.
        recorder()->names = names_;
    }
    markRow();
}

void LineInWindow::trackFinished(const RecordedTrack&) {
    // The recorder has moved its counter on to the next row.
    names_.nextTrack = recorder()->names.nextTrack;
    markRow();
    showElapsed();
    blinkTimer_.stop();
    indicator_->clear();
}

void LineInWindow::recordPressed() {
    // No open input: arming would wait for ever without a word, so a box says so.
    if (!in_ || !in_->deviceOpen()) {
        // Nothing comes in: arming would wait for ever without a word.
        showTextMessage(this, QMessageBox::Warning, shell_.texts, "CardProbLineIn", nullptr);
        return;
    }
    // Outside the scheduled mode, the names just typed reach the recorder and the speed count
    // starts afresh.
    if (session_->mode() != RecordMode::Scheduled) {
        namesFromTable();
        speed_->clear();
    }
    // The session returns the minutes it uses; they are written back without firing
    // autoStopEdited.
    const int minutes = session_->record(autoStop_->isChecked(), autoStopMinutes_->value());
    const QSignalBlocker block(autoStopMinutes_);
    autoStopMinutes_->setValue(minutes);
    // Focus goes to Stop only when the view enabled it, i.e. when recording or armed.
    if (stop_->isEnabled()) {
        stop_->setFocus();
    }
}

void LineInWindow::stopPressed() {
    session_->stop();
    // Tells the stored path in the status line, if the stop stored a take.
    confirmStored(false);
    record_->setFocus();
}

void LineInWindow::abortPressed() {
    // The blink and the elapsed state are reset here as well, since no finished track comes to
    // reset them.
    session_->abort();
    blinkTimer_.stop();
    indicator_->clear();
    wasRecording_ = false;
    showElapsed();
    record_->setFocus();
}

void LineInWindow::postProcessNow() {
    session_->postProcessNow();
}

void LineInWindow::openMixer() {
    // The desktop's mixer on its recording page, else the terminal's on its capture
    // controls; without either the box names what to install.
    for (const char* mixer : {"pavucontrol", "pavucontrol-qt"}) {
        const QString program = QStandardPaths::findExecutable(mixer);
        // Tab 2 of the mixer is its recording page; the first of the two programs that starts
        // wins.
        if (!program.isEmpty() && QProcess::startDetached(program, {"--tab=2"})) {
            return;
        }
    }
    const QString alsamixer = QStandardPaths::findExecutable("alsamixer");
    // The standard terminal, else xterm; alsamixer runs in it on its capture controls.
    const QString terminal = QStandardPaths::findExecutable("x-terminal-emulator").isEmpty()
                                 ? QStandardPaths::findExecutable("xterm")
                                 : QStandardPaths::findExecutable("x-terminal-emulator");
    // No alsamixer, no terminal or a failed start all end in the same box.
    if (alsamixer.isEmpty() || terminal.isEmpty() ||
        !QProcess::startDetached(terminal, {"-e", alsamixer, "--view=capture"})) {
        showTextMessage(this, QMessageBox::Warning, shell_.texts, "NoMixerLineIn", nullptr);
    }
}

void LineInWindow::editTag() {
    // The artist and album typed here reach the editor's fields first.
    namesFromTable();
    shell_.tagFields.track.artist = names_.artist;
    shell_.tagFields.track.album = names_.album;
    if (Id3EditorDialog::edit(shell_.tagFields, shell_.settings, shell_.wmaAttributes, shell_.texts,
                              this, storedCodecIsWma(shell_.settings, shell_.codecCatalogue()))) {
        // After OK, the editor's artist and album replace the window's and go to the table and
        // recorder.
        names_.artist = shell_.tagFields.track.artist;
        names_.album = shell_.tagFields.track.album;
        namesToTable();
    }
}

void LineInWindow::pageChanging(int index) {
    // A tab change made by code under the guard is no user choice and is ignored.
    if (pageGuard_) {
        return;
    }
    // A locked mode puts the previous tab back under the guard, so that change does not come back
    // here.
    if (session_ && session_->modeLocked()) {
        pageGuard_ = true;
        pages_->setCurrentIndex(lastPage_);
        pageGuard_ = false;
        showTextMessage(this, QMessageBox::Information, shell_.texts, "NoChangeLineIn", nullptr);
        return;
    }
    // Remembered as the page to go back to next time.
    lastPage_ = index;
    applyPage(index == 1);
}

void LineInWindow::applyPage(bool scheduled) {
    // Before open() makes the session there is nothing to select; open() calls this again
    // afterwards.
    if (!session_) {
        return;
    }
    if (scheduled) {
        clockLabel_->show();
        session_->selectMode(RecordMode::Scheduled);
        return;
    }
    // Page 0's mode comes from the radio buttons.
    session_->selectMode(dontSplit_->isChecked() ? RecordMode::Manual : RecordMode::AutoSplit);
}

void LineInWindow::cellLeft(int row, int column) {
    ScheduleCells& cells = grid_[static_cast<std::size_t>(row)];
    QTableWidgetItem* item = schedule_->item(row, column);
    // The weekday names of the language file are in its character set, and so is the cell.
    const std::string typed = utf8ToText(toText(item->text()), shell_.texts.characterSet());
    std::string shown = typed;
    if (column == 0) {
        shown = normaliseDateCell(typed, scheduleTexts_);
        cells.date = shown;
    } else if (column == 1) {
        shown = normaliseTimeCell(typed);
        cells.time = shown;
    } else {
        shown = normaliseLengthCell(typed);
        cells.length = shown;
    }
    // The cell is rewritten only when normalising changed it, e.g. a time typed in another form.
    if (shown != typed) {
        item->setText(decodedText(shell_.texts, shown));
    }
    // Only this row is parsed again into table_, and the session then hears that the schedule
    // changed.
    parseScheduleRow(cells, scheduleTexts_, table_[static_cast<std::size_t>(row)]);
    if (session_) {
        session_->scheduleEdited();
    }
}

void LineInWindow::gridToTable() {
    for (int r = 0; r < kScheduleRows; ++r) {
        ScheduleCells& cells = grid_[static_cast<std::size_t>(r)];
        // Writing the cells does not fire currentCellChanged, so cellLeft does not run for them.
        schedule_->item(r, 0)->setText(decodedText(shell_.texts, cells.date));
        schedule_->item(r, 1)->setText(decodedText(shell_.texts, cells.time));
        schedule_->item(r, 2)->setText(decodedText(shell_.texts, cells.length));
    }
    // The whole grid is parsed again, as every row may have changed.
    parseScheduleGrid(grid_, scheduleTexts_, table_);
    if (session_) {
        session_->scheduleEdited();
    }
}

void LineInWindow::loadNames() {
    const QString path =
        QFileDialog::getOpenFileName(this, uiText(shell_.texts, "Load1LineIn"), lastNamesFile_,
                                     QStringLiteral("Trackname files (*.Nam);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    lastNamesFile_ = path;
    // Typing not yet copied is taken into names_ first; namesToTable then shows the loaded names
    // and passes them to the recorder.
    namesFromTable();
    loadTrackNames(localPath(path), names_);
    namesToTable();
}

void LineInWindow::saveNames() {
    // A name typed without a suffix gets ".Nam" before the replace question.
    const QString path = askSaveName(this, uiText(shell_.texts, "Load2LineIn"), lastNamesFile_,
                                     QStringLiteral("Trackname files (*.Nam);;All files (*)"),
                                     QStringLiteral("Nam"));
    if (path.isEmpty()) {
        return;
    }
    lastNamesFile_ = path;
    namesFromTable();
    saveTrackNames(localPath(path), names_, *shell_.fileSystem());
}

void LineInWindow::loadTimesFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, uiText(shell_.texts, "Save1LineIn"), lastTimesFile_,
                                     QStringLiteral("Time files (*.Tim);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    lastTimesFile_ = path;
    // The grid is replaced from the file, then shown and parsed by gridToTable.
    loadTimes(localPath(path), grid_);
    gridToTable();
}

void LineInWindow::saveTimesFile() {
    const QString path =
        askSaveName(this, uiText(shell_.texts, "Save2LineIn"), lastTimesFile_,
                    QStringLiteral("Time files (*.Tim);;All files (*)"), QStringLiteral("Tim"));
    if (path.isEmpty()) {
        return;
    }
    lastTimesFile_ = path;
    saveTimes(localPath(path), grid_, *shell_.fileSystem());
}

void LineInWindow::clearNames() {
    names_.artist.clear();
    names_.album.clear();
    for (std::string& name : names_.names) {
        name.clear();
    }
    // Counting starts again at track 1; namesToTable passes the counter to the recorder too.
    names_.nextTrack = 1;
    namesToTable();
}

void LineInWindow::clearTimes() {
    // An empty grid; gridToTable clears every cell and the parsed table.
    grid_ = {};
    gridToTable();
}

void LineInWindow::saveAutoFiles() {
    const std::string& directory = shell_.programDirectory();
    // Each file is written to the program directory only when its auto-load setting is on, as at
    // construction.
    if (shell_.settings.AutoLoadTrackNames) {
        saveTrackNames(autoNamesPath(directory), names_, *shell_.fileSystem());
    }
    if (shell_.settings.AutoLoadTimes) {
        saveTimes(autoTimesPath(directory), grid_, *shell_.fileSystem());
    }
}

LineInWindow::TakeChoice LineInWindow::askAboutTake() {
    QMessageBox* box =
        plainMessageBox(QMessageBox::Question, uiText(shell_.texts, "CaptionLineIn"),
                        uiText(shell_.texts, "KeepTakeLineIn"), QMessageBox::NoButton, this);
    // The box is owned here and deleted on every way out.
    const std::unique_ptr<QMessageBox> owner(box);
    // Splitting at the pauses, the tracks before the one being recorded are stored already.
    const bool splitting = recorder() && recorder()->mode == RecordMode::AutoSplit;
    box->setInformativeText(
        uiText(shell_.texts, splitting ? "SplitTakeLineIn" : "DiscardTellsLineIn"));
    QPushButton* keep = box->addButton(uiText(shell_.texts, "KeepLineIn"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box->addButton(uiText(shell_.texts, "DiscardLineIn"), QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box->addButton(uiText(shell_.texts, "CancelLineIn"), QMessageBox::RejectRole);
    keep->setObjectName("KeepTake");
    discard->setObjectName("DiscardTake");
    cancel->setObjectName("CancelClose");
    box->setDefaultButton(keep);
    // Esc chooses Cancel and Enter chooses Keep.
    box->setEscapeButton(cancel);
    box->exec();
    if (box->clickedButton() == keep) {
        return TakeChoice::Keep;
    }
    // A box closed without a button has no clicked button and counts as Cancel.
    return box->clickedButton() == discard ? TakeChoice::Discard : TakeChoice::Cancel;
}

void LineInWindow::endForTermination() {
    // Set before closing, so closeEvent keeps a running take without asking.
    terminating_ = true;
    if (isVisible()) {
        close();
    }
}

void LineInWindow::closeLater() {
    // At most one retry is pending; further calls wait for it.
    if (closePending_) {
        return;
    }
    closePending_ = true;
    // Tries again after 50 ms; the new close may be ignored again and so schedule another try.
    QTimer::singleShot(50, this, [this] {
        closePending_ = false;
        if (isVisible()) {
            close();
        }
    });
}

void LineInWindow::closeEvent(QCloseEvent* event) {
    // While post-processing, the close is ignored, the batch is asked to stop, and the close is
    // tried later.
    if (postProcessing()) {
        // The batch pumps the events from inside the session: the session may go only once
        // the batch has returned.
        event->ignore();
        if (abortProcessing) {
            abortProcessing();
        }
        closeLater();
        return;
    }
    if (recorder() && recorder()->recording()) {
        // A take is never lost without the user's word; a termination keeps it.
        const TakeChoice choice = terminating_ ? TakeChoice::Keep : askAboutTake();
        if (choice == TakeChoice::Cancel) {
            event->ignore();
            return;
        }
        if (choice == TakeChoice::Keep && session_ && recorder()->recording()) {
            session_->stop();
        }
        // Stopping may start post-processing, and then the close waits as above.
        if (postProcessing()) {
            event->ignore();
            closeLater();
            return;
        }
    }
    // Cleared here because every path below ends the close.
    terminating_ = false;
    // The input stops first, so no buffer arrives while the session is being closed.
    stopInput();
    blinkTimer_.stop();
    cpuTimer_.stop();
    if (session_) {
        // The names and the recorder's counter are taken before storeSettings, which reads the
        // session's mode, and before the session closes.
        namesFromTable();
        names_.nextTrack = recorder()->names.nextTrack;
        storeSettings();
        session_->close();
    }
    session_.reset();
    meter_->clear();
    event->accept();
    // The main window comes back only once the close is accepted.
    mainWindow_->setEnabled(true);
    mainWindow_->show();
    mainWindow_->activateWindow();
    // Tells a stored take in this window and in the main window's status bar.
    confirmStored(true);
}

void LineInWindow::reject() {
    // Esc pressed by habit must not throw away a take of an hour: while one is being
    // recorded only Close and Abort end it.
    if (recorder() && recorder()->recording()) {
        return;
    }
    close();
}

}  // namespace ps::gui
