/*
 * Shows the drive-access settings as four tabs and a read-offset row below them. The tabs are the
 * three ways of reading a disc plus an info page. fill() loads the tabs from the shell's access
 * situation and settings, and form() reads the widgets back into an AccessSettingsForm. While
 * fill() runs, the flag filling_ is raised, so the change handlers leave the drive alone; after
 * that, a unit, drive-type, show-all or Detect change goes to the shell at once and probes the
 * speeds again. apply(), cancel() and afterClose() each compare against, or restore, the state
 * kept at the opening.
 */
#include "gui/access_panel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/program_shell.h"
#include "app/read_offset_finder.h"
#include "cdaccess/drive_types.h"
#include "cdaccess/extraction.h"
#include "cdaccess/read_method.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

namespace {

// The offset search's window: what it reads, a bar and Abort.
class OffsetSearchWindow final : public QDialog, public OffsetSearchProgress {
  public:
    // The window is both the dialog and the progress sink handed to the search. Abort and closing
    // only raise aborted_, and the search learns of it when it next calls abortRequested().
    OffsetSearchWindow(const TextTable& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
        setObjectName("OffsetSearchWindow");
        setWindowTitle(uiText(texts, "OffsetSearchCaption"));
        status_ = new QLabel(this);
        // Plain text, so a translated status line is never read as markup.
        status_->setTextFormat(Qt::PlainText);
        bar_ = new QProgressBar(this);
        // The range matches the percent that progress() receives.
        bar_->setRange(0, 100);
        abort_ = new QPushButton(uiText(texts, "AbortBtn"), this);
        abort_->setObjectName("Abort");
        connect(abort_, &QPushButton::clicked, this, [this] { aborted_ = true; });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(status_);
        layout->addWidget(bar_);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        row->addWidget(abort_);
        layout->addLayout(row);
        setMinimumWidth(320);
    }
    // A track of 0 or less keeps the previous status line and only moves the bar. Otherwise the
    // stage picks the searching or confirming text, formatted with the track: progress(Searching,
    // 3, 40) shows the search text for track 3 and the bar at 40.
    void progress(Stage stage, int track, int percent) override {
        if (track > 0) {
            status_->setText(
                decodedText(texts_, texts_.format(stage == Stage::Searching ? "OffsetSearchStatus"
                                                                            : "OffsetConfirmStatus",
                                                  track)));
        }
        bar_->setValue(percent);
    }
    // The flag is never lowered, but findReadOffset builds a fresh window for each search.
    bool abortRequested() override { return aborted_; }
    // The window closed by its title bar aborts as well.
    void reject() override { aborted_ = true; }

  private:
    const TextTable& texts_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* abort_ = nullptr;
    bool aborted_ = false;
};

}  // namespace

namespace {

// The tab texts that the text table has no slot for.
constexpr const char* kAspiTab = "&ASPI";
constexpr const char* kMscdexTab = "&MSCDEX";
constexpr const char* kInfoTab = "Info";

// Any mode other than the three access modes, kNone included, lands on the info page.
int pageOfMode(int mode) {
    switch (mode) {
        case access_mode::kMscdex:
            return AccessPanel::MscdexPage;
        case access_mode::kAnalog:
            return AccessPanel::AnalogPage;
        case access_mode::kAspi:
            return AccessPanel::AspiPage;
        default:
            return AccessPanel::InfoPage;
    }
}

// The info page, and any index outside the three access tabs, gives kNone.
int modeOfPage(int page) {
    switch (page) {
        case AccessPanel::MscdexPage:
            return access_mode::kMscdex;
        case AccessPanel::AnalogPage:
            return access_mode::kAnalog;
        case AccessPanel::AspiPage:
            return access_mode::kAspi;
        default:
            return access_mode::kNone;
    }
}

// AdjustToContents widens each box to its longest entry, such as a long unit name.
QComboBox* combo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

}  // namespace

AccessPanel::AccessPanel(ProgramShell& shell, QWidget* parent) : QGroupBox(parent), shell_(shell) {
    setObjectName("AccessPanel");
    pages_ = new QTabWidget(this);
    pages_->setObjectName("AccessPages");
    // The three unit labels start on the panel and are moved to their own page below, each as
    // buddy of that page's unit box.
    for (QLabel*& label : unitLabels_) {
        label = new QLabel(this);
    }

    auto* aspi = new QWidget(pages_);
    auto* aspiLayout = new QGridLayout(aspi);
    aspiUnit_ = combo(aspi, "AspiUnits");
    unitLabels_[0]->setParent(aspi);
    unitLabels_[0]->setBuddy(aspiUnit_);
    ripMethodLabel_ = new QLabel(aspi);
    ripMethod_ = combo(aspi, "RipMethods");
    // The entries come in table order, and form() reports the row index as the rip method.
    for (const std::string_view entry : kRipMethodEntries) {
        ripMethod_->addItem(QString::fromLatin1(entry.data(), static_cast<int>(entry.size())));
    }
    ripMethodLabel_->setBuddy(ripMethod_);
    speedLabel_ = new QLabel(aspi);
    speed_ = combo(aspi, "Speeds");
    speedLabel_->setBuddy(speed_);
    showLabel_ = new QLabel(aspi);
    detected_ = new QRadioButton(aspi);
    all_ = new QRadioButton(aspi);
    // The group makes Detected and All exclusive, so checking one unchecks the other.
    auto* showGroup = new QButtonGroup(aspi);
    showGroup->addButton(detected_);
    showGroup->addButton(all_);
    typeLabel_ = new QLabel(aspi);
    driveType_ = combo(aspi, "DriveTypes");
    // A row's position in the box is the drive-type index passed to the shell and to
    // ShowChoiceAvailable.
    for (const DriveTypeRow& row : driveTypeTable()) {
        driveType_->addItem(
            QString::fromLatin1(row.text.data(), static_cast<int>(row.text.size())));
    }
    typeLabel_->setBuddy(driveType_);
    detect_ = new QPushButton(aspi);
    detect_->setObjectName("DetectButton");
    // Without auto-default, focusing Detect does not make it the button that Enter presses.
    detect_->setAutoDefault(false);
    aspiLayout->addWidget(unitLabels_[0], 0, 0);
    aspiLayout->addWidget(aspiUnit_, 0, 1, 1, 3);
    aspiLayout->addWidget(typeLabel_, 1, 0);
    aspiLayout->addWidget(driveType_, 1, 1);
    aspiLayout->addWidget(detect_, 1, 2);
    aspiLayout->addWidget(ripMethodLabel_, 2, 0);
    aspiLayout->addWidget(ripMethod_, 2, 1);
    aspiLayout->addWidget(speedLabel_, 3, 0);
    aspiLayout->addWidget(speed_, 3, 1);
    auto* show = new QHBoxLayout();
    show->addWidget(showLabel_);
    show->addWidget(detected_);
    show->addWidget(all_);
    show->addStretch(1);
    aspiLayout->addLayout(show, 4, 0, 1, 4);
    // Only column 3 stretches, so the label, type and Detect columns keep their natural width
    // while the unit box spans columns 1 to 3.
    aspiLayout->setColumnStretch(3, 1);

    auto* mscdex = new QWidget(pages_);
    auto* mscdexLayout = new QGridLayout(mscdex);
    mscdexUnit_ = combo(mscdex, "MscdexUnits");
    unitLabels_[1]->setParent(mscdex);
    unitLabels_[1]->setBuddy(mscdexUnit_);
    framesLabel_ = new QLabel(mscdex);
    frames_ = combo(mscdex, "Blocks");
    framesLabel_->setBuddy(frames_);
    overlapLabel_ = new QLabel(mscdex);
    overlap_ = combo(mscdex, "Overlap");
    overlapLabel_->setBuddy(overlap_);
    mscdexLayout->addWidget(unitLabels_[1], 0, 0);
    mscdexLayout->addWidget(mscdexUnit_, 0, 1);
    mscdexLayout->addWidget(framesLabel_, 1, 0);
    mscdexLayout->addWidget(frames_, 1, 1);
    mscdexLayout->addWidget(overlapLabel_, 2, 0);
    mscdexLayout->addWidget(overlap_, 2, 1);
    mscdexLayout->setColumnStretch(2, 1);
    // The empty stretching row 3 keeps the three rows at the top of the page.
    mscdexLayout->setRowStretch(3, 1);

    auto* analog = new QWidget(pages_);
    auto* analogLayout = new QGridLayout(analog);
    analogUnit_ = combo(analog, "AnalogUnits");
    unitLabels_[2]->setParent(analog);
    unitLabels_[2]->setBuddy(analogUnit_);
    inputCardLabel_ = new QLabel(analog);
    inputCard_ = combo(analog, "InputCards");
    inputCardLabel_->setBuddy(inputCard_);
    volumeGroup_ = new QGroupBox(analog);
    auto* volumeLayout = new QGridLayout(volumeGroup_);
    setTo_ = new QRadioButton(volumeGroup_);
    dontChange_ = new QRadioButton(volumeGroup_);
    volume_ = new QSlider(Qt::Horizontal, volumeGroup_);
    volume_->setObjectName("InputVolume");
    volume_->setRange(0, 100);
    volumeValue_ = new QLabel(QStringLiteral("0%"), volumeGroup_);
    // Sized for "100%" up front, so the label does not change width as the slider moves from 9% to
    // 10% or to 100%.
    volumeValue_->setMinimumWidth(volumeValue_->fontMetrics().horizontalAdvance("100%"));
    // The label follows the slider here; fill() also sets it itself, since setValue() emits
    // nothing when the value is already the same.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { volumeValue_->setText(QStringLiteral("%1%").arg(value)); });
    volumeLayout->addWidget(setTo_, 0, 0);
    volumeLayout->addWidget(volume_, 0, 1);
    volumeLayout->addWidget(volumeValue_, 0, 2);
    volumeLayout->addWidget(dontChange_, 1, 0, 1, 3);
    mute_ = new QCheckBox(analog);
    mute_->setObjectName("MuteBox");
    analogLayout->addWidget(unitLabels_[2], 0, 0);
    analogLayout->addWidget(analogUnit_, 0, 1);
    analogLayout->addWidget(inputCardLabel_, 1, 0);
    analogLayout->addWidget(inputCard_, 1, 1);
    analogLayout->addWidget(volumeGroup_, 0, 2, 3, 1);
    analogLayout->addWidget(mute_, 2, 0, 1, 2);
    analogLayout->setColumnStretch(2, 1);

    auto* info = new QWidget(pages_);
    auto* infoLayout = new QVBoxLayout(info);
    unreachable_ = new QLabel(info);
    unreachable_->setObjectName("UnreachableDrives");
    unreachable_->setWordWrap(true);
    // Hidden until fill() finds drives the system shows but that cannot be used.
    unreachable_->setVisible(false);
    infoLayout->addWidget(unreachable_);
    help_ = new QPushButton(info);
    help_->setObjectName("HelpButton");
    help_->setAutoDefault(false);
    infoLayout->addWidget(help_, 0, Qt::AlignLeft);
    infoLayout->addStretch(1);
    connect(help_, &QPushButton::clicked, this,
            [this] { openHelpInBrowser(this, shell_.helpPage("index.html"), shell_.texts); });

    // The tabs are added in the order of the Page enum, because tab indices are used as Page
    // values throughout: setTabText, setTabEnabled, marks_ and the two mapping functions.
    pages_->addTab(aspi, QString());
    pages_->addTab(mscdex, QString());
    pages_->addTab(analog, QString());
    pages_->addTab(info, QString());
    // A check box on each of the three access tabs. Clicking one chooses its mode, and choose()
    // re-checks every mark, so clicking the checked box checks it again instead of leaving no
    // mode.
    for (int page = AspiPage; page <= AnalogPage; ++page) {
        auto* mark = new QCheckBox(pages_->tabBar());
        mark->setObjectName(QStringLiteral("Mark%1").arg(page));
        marks_[static_cast<std::size_t>(page)] = mark;
        pages_->tabBar()->setTabButton(page, QTabBar::LeftSide, mark);
        connect(mark, &QCheckBox::clicked, this, [this, page] { choose(modeOfPage(page)); });
    }
    // Moving to a tab by hand chooses its mode, except while filling, on the info page or on a
    // disabled tab. choose() raises filling_ around its own tab switch, so this handler does not
    // call it again.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        if (!filling_ && page != InfoPage && pages_->isTabEnabled(page)) {
            choose(modeOfPage(page));
        }
    });
    // A new unit acts on the drive at once, then its speeds are probed; during fill() the guard
    // keeps loading from touching the drive.
    connect(aspiUnit_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) {
            shell_.selectAspiUnit(aspiUnit_->currentIndex());
            rebuildSpeeds();
        }
    });
    connect(detect_, &QPushButton::clicked, this, &AccessPanel::rebuildSpeeds);
    // followShowChoice() runs first, because rebuildSpeeds() only counts "all" while that button
    // is enabled.
    connect(driveType_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) {
            followShowChoice();
            rebuildSpeeds();
        }
    });
    // toggled fires when all_ turns on and when it turns off. When followShowChoice() disables
    // all_ and then checks Detected, the disable comes first, so the guard skips that toggle; the
    // drive-type handler already rebuilds.
    connect(all_, &QRadioButton::toggled, this, [this] {
        if (!filling_ && all_->isEnabled()) {
            rebuildSpeeds();
        }
    });

    // The drive's read offset serves every digital way of reading, so it sits below the pages.
    readOffsetLabel_ = new QLabel(this);
    // A plain field checked on OK: a spin box would silently drop the digit that takes a
    // value out of its range ("5000" became 500).
    readOffset_ = new QLineEdit(this);
    readOffset_->setObjectName("ReadOffset");
    // Eight characters at most; the number itself is checked by ReadOffsetOfText in form() and
    // checkReadOffset().
    readOffset_->setMaxLength(8);
    readOffsetLabel_->setBuddy(readOffset_);
    findOffset_ = new QPushButton(this);
    findOffset_->setObjectName("FindReadOffset");
    connect(findOffset_, &QPushButton::clicked, this, &AccessPanel::findReadOffset);
    auto* offsetRow = new QHBoxLayout();
    offsetRow->addWidget(readOffsetLabel_);
    offsetRow->addWidget(readOffset_);
    offsetRow->addWidget(findOffset_);
    offsetRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(offsetRow);
    // Texts come last, once every labelled widget exists.
    applyTexts();
}

// Can run again on a panel already filled: frames_ and overlap_ are refilled with new texts but
// keep the row they had.
void AccessPanel::applyTexts() {
    const TextTable& texts = shell_.texts;
    setTitle(uiText(texts, "AccessGen"));
    // These three tab texts are fixed and do not come from the text table.
    pages_->setTabText(AspiPage, QString::fromUtf8(kAspiTab));
    pages_->setTabText(MscdexPage, QString::fromUtf8(kMscdexTab));
    pages_->setTabText(AnalogPage, uiText(texts, "AnalogGen"));
    pages_->setTabText(InfoPage, QString::fromUtf8(kInfoTab));
    for (QLabel* label : unitLabels_) {
        label->setText(uiText(texts, "UnitGen"));
    }
    ripMethodLabel_->setText(uiText(texts, "RipMethodGen"));
    speedLabel_->setText(uiText(texts, "DAESpeedGen"));
    showLabel_->setText(uiText(texts, "ShowGen"));
    detected_->setText(uiText(texts, "DetectedGen"));
    all_->setText(uiText(texts, "AllGen"));
    typeLabel_->setText(uiText(texts, "TypeGen"));
    detect_->setText(uiText(texts, "DetectGen"));
    framesLabel_->setText(uiText(texts, "ReadBlocksGen"));
    // Before the first fill the box is empty and currentIndex() is -1; std::max turns that into
    // row 0 at 317.
    const int frames = frames_->currentIndex();
    frames_->clear();
    for (const char* key : {"25FramesGen", "50FramesGen", "75FramesGen", "100FramesGen"}) {
        frames_->addItem(uiText(texts, key));
    }
    frames_->setCurrentIndex(std::max(frames, 0));
    overlapLabel_->setText(uiText(texts, "SyncWidtGen"));
    const int overlap = overlap_->currentIndex();
    overlap_->clear();
    for (const char* key : {"1FrameGen", "2FramesGen", "3FramesGen", "4FramesGen"}) {
        overlap_->addItem(uiText(texts, key));
    }
    overlap_->setCurrentIndex(std::max(overlap, 0));
    inputCardLabel_->setText(uiText(texts, "InSoundGen"));
    volumeGroup_->setTitle(uiText(texts, "InVolGen"));
    setTo_->setText(uiText(texts, "SetToGen"));
    dontChange_->setText(uiText(texts, "DontChangeGen"));
    mute_->setText(uiText(texts, "MuteGen"));
    help_->setText(uiText(texts, "Button2BadSCSI1"));
    readOffsetLabel_->setText(uiText(texts, "ReadOffsetGen"));
    findOffset_->setText(uiText(texts, "FindOffsetBtn"));
}

void AccessPanel::fill() {
    // filling_ stays raised until the end, so each setCurrentIndex and setChecked below reaches
    // handlers that return at once.
    filling_ = true;
    situation_ = shell_.accessSituation();
    const AccessPages usable = AccessPagesFor(situation_);
    const int type = shell_.driveTypeIndex();
    // Every speed is listed only when the drive type allows the choice and the saved setting asks
    // for it.
    const bool all = ShowChoiceAvailable(type) && shell_.settings.ASPIShowAllSpeeds;
    // The speed list is built once here; the rows shown, form.speed and openedSpeeds_ all refer to
    // this list.
    speedList_ = shell_.speedsFor(situation_.aspiUnit, type, all);
    const AccessSettingsForm form =
        FillAccessSettings(shell_.settings, situation_, type, speedList_);
    // The unit at the opening, which cancel() puts back and apply() measures against.
    openedUnit_ = situation_.aspiUnit;

    aspiUnit_->clear();
    for (const std::string& unit : AspiUnitEntries(situation_)) {
        aspiUnit_->addItem(QString::fromLatin1(unit));
    }
    aspiUnit_->setCurrentIndex(form.aspiUnit);
    driveType_->setCurrentIndex(form.driveType);
    // A negative rip method from the form falls back to the first entry.
    ripMethod_->setCurrentIndex(std::max(form.ripMethod, 0));
    speed_->clear();
    for (const SpeedEntry& entry : speedList_) {
        speed_->addItem(QString::fromLatin1(entry.text));
    }
    speed_->setCurrentIndex(form.speed);
    // The speed list and the chosen row at the opening are kept for cancel(), which restores them
    // without probing again.
    openedSpeeds_ = speedList_;
    openedSpeed_ = form.speed;
    all_->setChecked(form.showAllSpeeds);
    detected_->setChecked(!form.showAllSpeeds);
    // For a type without the show choice this overrides the check made above and forces Detected.
    followShowChoice();
    readOffset_->setText(QString::number(form.readOffset));

    const std::vector<std::string> letters =
        DriveLetterEntries(situation_.cdDriveLetters, situation_.cdDriveLabels);
    mscdexUnit_->clear();
    analogUnit_->clear();
    for (const std::string& letter : letters) {
        mscdexUnit_->addItem(QString::fromLatin1(letter));
        analogUnit_->addItem(QString::fromLatin1(letter));
    }
    // Row of a drive among the CD drives. A drive not in the list, including one never set, gives
    // row 0, matching the first entry shown.
    const auto position = [this](int drive) {
        const auto& all = situation_.cdDriveLetters;
        const auto it = std::find(all.begin(), all.end(), drive);
        return it == all.end() ? 0 : static_cast<int>(it - all.begin());
    };
    openedMscdexRow_ = position(situation_.mscdexDrive);
    mscdexUnit_->setCurrentIndex(openedMscdexRow_);
    // With no CD drives the analog box gets a single "None" row and is disabled; the MSCDEX box
    // stays empty.
    if (letters.empty()) {
        analogUnit_->addItem(QStringLiteral("None"));
    }
    // With no drives, row 0 is the "None" row.
    openedAnalogRow_ = letters.empty() ? 0 : position(situation_.analogDrive);
    analogUnit_->setCurrentIndex(openedAnalogRow_);
    analogUnit_->setEnabled(!letters.empty());
    frames_->setCurrentIndex(form.frames);
    overlap_->setCurrentIndex(form.overlap);

    // The recording devices come with the sound card support.
    inputCard_->clear();
    // cards.selected gives the row to show; with no entries a translated "none" row is added and
    // the box is disabled.
    const InputCardChoice cards = InputCardEntries(situation_);
    for (const std::string& card : cards.entries) {
        inputCard_->addItem(QString::fromStdString(card));
    }
    if (cards.entries.empty()) {
        inputCard_->addItem(uiText(shell_.texts, "NoneGen"));
    }
    inputCard_->setCurrentIndex(cards.selected);
    inputCard_->setEnabled(!cards.entries.empty());
    // The volume controls need both the usable flag and at least one drive.
    const bool volumeControls = usable.volumeControls && !letters.empty();
    for (QWidget* control :
         std::initializer_list<QWidget*>{volumeGroup_, setTo_, dontChange_, volume_, mute_}) {
        control->setEnabled(volumeControls);
    }
    volume_->setValue(form.inputVolume);
    // Set directly, because valueChanged does not fire when the slider already holds this value.
    volumeValue_->setText(QStringLiteral("%1%").arg(form.inputVolume));
    setTo_->setChecked(form.setInputVolume);
    dontChange_->setChecked(!form.setInputVolume);
    mute_->setChecked(form.muteSpeakers);

    pages_->setTabEnabled(AspiPage, usable.aspi);
    pages_->setTabEnabled(MscdexPage, usable.mscdex);
    pages_->setTabEnabled(AnalogPage, usable.analog);
    // The info tab is hidden, not disabled, when it has nothing to say.
    pages_->setTabVisible(InfoPage, usable.info);
    QStringList unreachable;
    for (const std::string& text : situation_.unreachableDrives) {
        unreachable << QString::fromStdString(text);
    }
    unreachable_->setText(unreachable.join('\n'));
    unreachable_->setVisible(!unreachable.isEmpty());
    marks_[AspiPage]->setEnabled(usable.aspi);
    marks_[MscdexPage]->setEnabled(usable.mscdex);
    marks_[AnalogPage]->setEnabled(usable.analog);
    // When the info page is usable no access mode is chosen and that page shows; otherwise the
    // form's saved mode is chosen.
    choose(usable.info ? access_mode::kNone : form.chosenMode);
    filling_ = false;
}

// Records the mode, checks exactly the matching mark (none for kNone) and shows its page.
void AccessPanel::choose(int mode) {
    chosenMode_ = mode;
    for (int page = AspiPage; page <= AnalogPage; ++page) {
        marks_[static_cast<std::size_t>(page)]->setChecked(modeOfPage(page) == mode);
    }
    // The old flag is put back, not simply lowered, because fill() calls this while already
    // filling.
    const bool wasFilling = filling_;
    filling_ = true;
    pages_->setCurrentIndex(pageOfMode(mode));
    filling_ = wasFilling;
}

void AccessPanel::followShowChoice() {
    // Only ATAPI drives can list every speed.
    const bool atapi = ShowChoiceAvailable(driveType_->currentIndex());
    detected_->setEnabled(atapi);
    all_->setEnabled(atapi);
    if (!atapi) {
        detected_->setChecked(true);
    }
}

// The current row's text is kept, so an equal speed can be picked again in the new list.
void AccessPanel::rebuildSpeeds() {
    const QString remembered = speed_->currentText();
    const bool all = all_->isChecked() && all_->isEnabled();
    // The show-all choice goes straight into the settings record, not waiting for OK.
    shell_.settings.ASPIShowAllSpeeds = all;
    speed_->clear();
    if (!all) {
        // The probe takes a while: say so first.
        speed_->addItem(uiText(shell_.texts, "DetectingGen"));
        // The repaint and the event pass put the "detecting" row on screen before the probe
        // blocks; user input is left out, so no click is handled in the meantime.
        speed_->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    speedList_ = shell_.speedsFor(aspiUnit_->currentIndex(), driveType_->currentIndex(), all);
    speed_->clear();
    for (const SpeedEntry& entry : speedList_) {
        speed_->addItem(QString::fromLatin1(entry.text));
    }
    // matchSpeedEntry looks up the remembered text in the new list, told whether the type has the
    // show choice.
    speed_->setCurrentIndex(matchSpeedEntry(speedList_, remembered.toLatin1().toStdString(),
                                            ShowChoiceAvailable(driveType_->currentIndex())));
}

AccessSettingsForm AccessPanel::form() const {
    AccessSettingsForm form;
    form.chosenMode = chosenMode_;
    form.aspiUnit = aspiUnit_->currentIndex();
    form.driveType = driveType_->currentIndex();
    form.ripMethod = ripMethod_->currentIndex();
    form.speed = speed_->currentIndex();
    // The list is copied, so the caller gets the list that form.speed indexes.
    form.speeds = speedList_;
    // "All" only counts while its button is enabled, that is for a type with the show choice.
    form.showAllSpeeds = all_->isChecked() && all_->isEnabled();
    form.frames = frames_->currentIndex();
    form.overlap = overlap_->currentIndex();
    const auto& letters = situation_.cdDriveLetters;
    // A row the user left as it opened keeps the drive as it was, also when none was set
    // yet: otherwise OK alone would count as a new drive and read the disc again.
    const auto drive = [&letters](int row, int openedRow, int opened) {
        return row != openedRow && row >= 0 && row < static_cast<int>(letters.size())
                   ? letters[static_cast<std::size_t>(row)]
                   : opened;
    };
    form.mscdexDrive = drive(mscdexUnit_->currentIndex(), openedMscdexRow_, situation_.mscdexDrive);
    form.analogDrive = drive(analogUnit_->currentIndex(), openedAnalogRow_, situation_.analogDrive);
    form.muteSpeakers = mute_->isChecked();
    form.setInputVolume = setTo_->isChecked();
    form.inputVolume = volume_->value();
    // Text that is not a valid offset gives 0 here; checkReadOffset() is what turns it away.
    form.readOffset = ReadOffsetOfText(readOffset_->text().toStdString()).value_or(0);
    // With neither card entries nor a saved card the result is empty; otherwise the text of the
    // row shown is used.
    form.inputCard = situation_.inputCards.empty() && situation_.inputCard.empty()
                         ? std::string()
                         : inputCard_->currentText().toStdString();
    return form;
}

// The situation is copied and its unit set to the one at the opening, so the shell compares the
// new form with the state when the window opened.
bool AccessPanel::apply() {
    // The unit already acts as the drive: what changed is measured from the opening.
    AccessSituation opened = situation_;
    opened.aspiUnit = openedUnit_;
    return shell_.applyAccessSettings(form(), opened);
}

void AccessPanel::cancel() {
    // The unit is put back only when it changed and a unit was open at the start.
    if (aspiUnit_->currentIndex() != openedUnit_ && openedUnit_ >= 0) {
        shell_.selectAspiUnit(openedUnit_);
    }
    speedList_ = openedSpeeds_;
    // The blocker keeps clearing and refilling the speed box from sending change signals.
    const QSignalBlocker quiet(speed_);
    speed_->clear();
    for (const SpeedEntry& entry : speedList_) {
        speed_->addItem(QString::fromLatin1(entry.text));
    }
    speed_->setCurrentIndex(openedSpeed_);
}

void AccessPanel::afterClose() {
    // Runs whether the window ended with OK or not, so a speed shown to the user reaches the drive
    // in both cases.
    shell_.applyAccessSpeed(form().chosenMode, speedList_, speed_->currentIndex());
}

bool AccessPanel::checkReadOffset() {
    // An empty optional from ReadOffsetOfText means the text is not a valid offset.
    if (ReadOffsetOfText(readOffset_->text().toStdString())) {
        return true;
    }
    // The warning comes first; focus and selection then put the user back on the field, and false
    // keeps the window open.
    showTextMessage(this, QMessageBox::Warning, shell_.texts, "ReadOffsetRangeMsg", nullptr);
    readOffset_->setFocus();
    readOffset_->selectAll();
    return false;
}

void AccessPanel::findReadOffset() {
    const TextTable& texts = shell_.texts;
    // The button stays off during the search, since the event pumping below would let it be
    // clicked again.
    findOffset_->setEnabled(false);
    // Parented to the top-level window and shown modeless; the search drives it through the
    // progress interface.
    OffsetSearchWindow searchWindow(texts, window());
    searchWindow.show();
    const OffsetSearchResult result =
        FindDriveReadOffset(shell_, &searchWindow, [] { QApplication::processEvents(); });
    searchWindow.hide();
    findOffset_->setEnabled(true);
    const QString message = QString::fromStdString(OffsetSearchMessage(texts, result));
    // Any outcome but Found is only reported.
    if (result.outcome != OffsetSearchOutcome::Found) {
        showMessage(this, QMessageBox::Information, message, texts, "OffsetSearchCaption");
        return;
    }
    const QString question =
        message + "\n\n" + decodedText(texts, texts.format("OffsetStoreMsg", result.offset));
    if (showMessage(this, QMessageBox::Question, question, texts, "OffsetSearchCaption",
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
        // Yes puts the offset both into the field and straight into the settings record, not
        // waiting for OK.
        readOffset_->setText(QString::number(result.offset));
        shell_.settings.ReadOffset = result.offset;
    }
}

}  // namespace ps::gui
