/*
 * Builds the general settings window: a directory line, a tab widget with six pages made here and
 * the access panel as a seventh, and OK/Cancel, plus a directory chooser and an information window
 * made when first needed. Check boxes and number fields are stored in maps under their text-table
 * keys, and labels in a multimap, so `applyTexts` sets every caption by key. `fill` and `form`
 * copy a `GeneralSettingsForm` in and out through the same keys. `openSettings` fills the
 * controls, runs the window modally and, on OK, hands the form to the shell and applies the access
 * panel. `followSwitches` re-derives which controls are enabled whenever a switch changes.
 * `UpDownField` is a line edit with arrow buttons that steps and checks its number through
 * `NumberField`.
 */
#include "gui/general_settings_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>
#include <vector>

#include "app/access_settings.h"
#include "app/program_shell.h"
#include "audio/sound_card.h"
#include "gui/access_panel.h"
#include "gui/copying_dialog.h"
#include "gui/dialog_buttons.h"
#include "gui/gui_texts.h"
#include "gui/local_path.h"
#include "gui/message_box.h"
#include "gui/window_behaviour.h"
#include "gui/window_contents.h"

namespace ps::gui {

namespace {

// Converts form strings to field text by reading them as UTF-8.
QString ascii(const std::string& text) {
    return QString::fromUtf8(text);
}

// Tabs with half the style's blank beside their captions: the seven captions of the
// longer languages then fit an 800-pixel screen in one row, every caption whole.
class CompactTabStyle final : public QProxyStyle {
  public:
    // Only the tab bar's horizontal space is changed, and it is halved with integer division, so
    // 24 gives 12 and 25 gives 12. Every other metric comes from the base style unchanged.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

}  // namespace

// A maximum length of 0 or less leaves the edit without a limit. The arrow buttons never take
// focus, so clicking them does not move focus out of the edit and does not run the FocusOut check
// in eventFilter. Auto-repeat steps again and again while an arrow is held down.
UpDownField::UpDownField(NumberField::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    edit_ = new QLineEdit(this);
    if (const int length = NumberField::maxLength(kind); length > 0) {
        edit_->setMaxLength(length);
    }
    // Room for the longest number the field takes, "250000" or "-150".
    edit_->setFixedWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        button->setIconSize(QSize(7, 5));
    }
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_);
    layout->addLayout(arrows);
    // The arrows stay beside their number however wide the column is.
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A label's mnemonic or a tab into the widget lands in the edit itself.
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

// NumberField computes the stepped text from the field's kind. The stepped value becomes the new
// baseline, so a later FocusOut compares against it rather than against the text the user first
// saw.
void UpDownField::step(int direction) {
    edit_->setText(
        QString::fromStdString(NumberField::step(kind_, edit_->text().toStdString(), direction)));
    entered_ = edit_->text();
}

// FocusIn records the text as the baseline. FocusOut replaces the text with NumberField's verdict
// on the current text against that baseline. The Up and Down keys step the number and are consumed
// (true), so the edit never sees them. All other events pass through unchanged.
bool UpDownField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn) {
            entered_ = edit_->text();
        } else if (event->type() == QEvent::FocusOut) {
            edit_->setText(QString::fromStdString(
                NumberField::leave(kind_, edit_->text().toStdString(), entered_.toStdString())));
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                step(key == Qt::Key_Up ? 1 : -1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The model holds directories only, without "." and "..". Setting the root path makes it start
// reading the tree in the background. Every column except the name is hidden.
SelectDirectoryDialog::SelectDirectoryDialog(ProgramShell& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setObjectName("SelectDirectoryDialog");
    setModal(true);
    path_ = new QLineEdit(this);
    path_->setObjectName("PathEdit");
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName("DirectoryTree");
    tree_->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column) {
        tree_->hideColumn(column);
    }
    tree_->setHeaderHidden(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(path_);
    layout->addWidget(tree_, 1);
    const OkCancelButtons buttons = addOkCancelButtons(this, layout);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &SelectDirectoryDialog::okClicked);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The tree is read in the background: the chosen directory is shown once it is there,
    // in the middle, after the view has laid out the rows that just arrived.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (tree_->currentIndex().isValid()) {
                tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
            }
        });
    });
    // Moving through the tree writes the directory's full path into the edit. The edit can also be
    // typed into freely, and okClicked uses its text, not the tree's.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid()) {
                    path_->setText(model_->filePath(index));
                }
            });
    applyTexts();
    keepDefaultButton(*this, ok_);
    resize(360, 380);
}

void SelectDirectoryDialog::applyTexts() {
    setWindowTitle(uiText(shell_.texts, "CaptionDir"));
    ok_->setText(uiText(shell_.texts, "OKBtn"));
    cancel_->setText(uiText(shell_.texts, "CancelBtn"));
}

// The edit always gets `directory`, even when the tree has no entry for it. The window is placed
// relative to the settings window by its top-left corner. A cancel, or an okClicked that rejects,
// gives nullopt.
std::optional<QString> SelectDirectoryDialog::choose(const QString& directory,
                                                     QWidget* settingsWindow) {
    accepted_.clear();
    const QModelIndex index = model_->index(directory);
    if (index.isValid()) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
    path_->setText(directory);
    path_->setFocus();
    placeRelativeTo(*this, settingsWindow, QPoint(9, 100), PlaceRule::ByCorner);
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return accepted_;
}

// An empty edit rejects at once, with no question asked. A path that cannot be entered leads to a
// question; answering Cancel, or a failed creation (after an error message), also rejects. So the
// caller sees the same nullopt as for Cancel. An accepted path is made absolute against the
// current directory and cleaned, e.g. "music/../rips" under "/home/u" becomes "/home/u/rips".
void SelectDirectoryDialog::okClicked() {
    const QString typed = path_->text().trimmed();
    const std::string path = localPath(typed);
    bool accepted = !typed.isEmpty() && shell_.canEnterDirectory(path);
    if (!accepted && !typed.isEmpty() &&
        showMessage(this, QMessageBox::Question, uiText(shell_.texts, "CreateDir"), shell_.texts,
                    "Create2Dir", QMessageBox::Ok | QMessageBox::Cancel,
                    QMessageBox::Ok) == QMessageBox::Ok) {
        accepted = shell_.createDirectory(path);
        if (!accepted) {
            showTextMessage(this, QMessageBox::Critical, shell_.texts, "CouldNotDir", nullptr);
        }
    }
    if (accepted) {
        // The full path, as the settings window shows it.
        accepted_ = QDir::cleanPath(QDir::current().absoluteFilePath(typed));
        accept();
    } else {
        reject();
    }
}

// The directory field is read-only, so only Browse changes it.
GeneralSettingsDialog::GeneralSettingsDialog(ProgramShell& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setObjectName("GeneralSettingsDialog");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    directoryLabel_ = new QLabel(this);
    directory_ = new QLineEdit(this);
    directory_->setObjectName("DirectoryEdit");
    directory_->setReadOnly(true);
    browse_ = new QPushButton(this);
    browse_->setObjectName("BrowseButton");
    directoryLabel_->setBuddy(directory_);
    layout->addWidget(directoryLabel_);
    auto* directoryRow = new QHBoxLayout();
    directoryRow->addWidget(directory_, 1);
    directoryRow->addWidget(browse_);
    layout->addLayout(directoryRow);
    connect(browse_, &QPushButton::clicked, this, &GeneralSettingsDialog::browse);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("Pages");
    // The order of these six tabs must match the order of the six tab keys in applyTexts, which
    // names tabs 0 to 5 by position.
    pages_->addTab(makeNamingPage(), QString());
    pages_->addTab(makeSilencePage(), QString());
    pages_->addTab(makeOffsetPage(), QString());
    pages_->addTab(makeTimePage(), QString());
    pages_->addTab(makeMiscPage(), QString());
    pages_->addTab(makeMoreMiscPage(), QString());
    // The access-method panel is the notebook's last page, so that the window fits a
    // screen at twice the scale.
    access_ = new AccessPanel(shell_, this);
    pages_->addTab(access_, QString());
    // Every tab stays readable: the window is as wide as their captions.
    pages_->tabBar()->setUsesScrollButtons(false);
    // QWidget::setStyle does not take ownership of the style, so the dialog is made its parent and
    // deletes it.
    auto* tabStyle = new CompactTabStyle();
    tabStyle->setParent(this);
    pages_->tabBar()->setStyle(tabStyle);
    layout->addWidget(pages_, 1);

    const OkCancelButtons buttons = addOkCancelButtons(this, layout);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &GeneralSettingsDialog::okClicked);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Created before applyTexts, which also sets the chooser's texts.
    selectDirectory_ = new SelectDirectoryDialog(shell_, this);
    applyTexts();
    keepDefaultButton(*this, ok_);
    greyLabelsWithTheirFields(*this);
}

// The key serves as the object name, as the map key and as the text key in applyTexts. A second
// box under the same key would replace the first in the map. Every box re-runs followSwitches when
// it is toggled.
QCheckBox* GeneralSettingsDialog::addBox(const char* key, QWidget* page) {
    auto* box = new QCheckBox(page);
    box->setObjectName(key);
    boxes_[key] = box;
    connect(box, &QCheckBox::toggled, this, &GeneralSettingsDialog::followSwitches);
    return box;
}

// Like addBox, except that number fields do not trigger followSwitches.
UpDownField* GeneralSettingsDialog::addNumber(const char* key, NumberField::Kind kind,
                                              QWidget* page) {
    auto* field = new UpDownField(kind, page);
    field->setObjectName(key);
    numbers_[key] = field;
    return field;
}

// Returns nullptr for a key that was never added. fill, form and followSwitches dereference the
// result directly, so the keys they use must be keys added on some page.
QCheckBox* GeneralSettingsDialog::box(const char* key) const {
    auto it = boxes_.find(key);
    return it != boxes_.end() ? it->second : nullptr;
}

UpDownField* GeneralSettingsDialog::number(const char* key) const {
    auto it = numbers_.find(key);
    return it != numbers_.end() ? it->second : nullptr;
}

// The order list can be rearranged by dragging inside it or with the two arrow buttons. In the
// grid, the sub-directory group spans the first two rows at the right, the pattern row runs along
// the bottom, and the stretch in row 3 keeps everything at the top.
QWidget* GeneralSettingsDialog::makeNamingPage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    namingLabel_ = new QLabel(page);
    naming_ = new QListWidget(page);
    naming_->setObjectName("NamingList");
    naming_->setDragDropMode(QAbstractItemView::InternalMove);
    naming_->setDefaultDropAction(Qt::MoveAction);
    // Caps the list at the height of four rows plus 80 pixels.
    naming_->setMaximumHeight(naming_->sizeHintForRow(0) * 4 + 80);
    namingLabel_->setBuddy(naming_);
    namingUp_ = new QToolButton(page);
    namingUp_->setObjectName("NamingUp");
    namingUp_->setArrowType(Qt::UpArrow);
    namingDown_ = new QToolButton(page);
    namingDown_->setObjectName("NamingDown");
    namingDown_->setArrowType(Qt::DownArrow);
    connect(namingUp_, &QToolButton::clicked, this, [this] { moveNaming(-1); });
    connect(namingDown_, &QToolButton::clicked, this, [this] { moveNaming(1); });
    auto* arrows = new QVBoxLayout();
    arrows->addStretch(1);
    arrows->addWidget(namingUp_);
    arrows->addWidget(namingDown_);
    arrows->addStretch(1);

    auto* advanced = addBox("AdvancedGen", page);
    pattern_ = new QLineEdit(page);
    pattern_->setObjectName("PatternEdit");
    pattern_->setMaxLength(160);
    info_ = new QPushButton(page);
    info_->setObjectName("InfoButton");
    connect(info_, &QPushButton::clicked, this, &GeneralSettingsDialog::showInfo);
    auto* patternRow = new QHBoxLayout();
    patternRow->addWidget(advanced);
    patternRow->addWidget(pattern_, 1);
    patternRow->addWidget(info_);

    subDirsLabel_ = new QLabel(page);
    auto* subDirs = new QGroupBox(page);
    auto* subLayout = new QVBoxLayout(subDirs);
    subLayout->addWidget(subDirsLabel_);
    subLayout->addWidget(addBox("ArtAsDirGen", subDirs));
    subLayout->addWidget(addBox("AlbAsDirGen", subDirs));
    subLayout->addWidget(addBox("UseSubGen", subDirs));

    layout->addWidget(namingLabel_, 0, 0, 1, 2);
    layout->addWidget(naming_, 1, 0);
    layout->addLayout(arrows, 1, 1);
    layout->addWidget(subDirs, 0, 2, 2, 1);
    layout->addLayout(patternRow, 2, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* GeneralSettingsDialog::makeSilencePage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    silenceHeading_ = new QLabel(page);
    layout->addWidget(silenceHeading_, 0, 0, 1, 4);
    // Each of the two rows has a check box, a "KeepGen" label, the number and a "SecGen" label.
    // Because labels_ is a multimap, both rows' labels keep the same key and each gets its text in
    // applyTexts.
    int row = 1;
    for (const auto& [boxKey, numberKey] :
         {std::pair{"LeadSilGen", "LeadingSilence"}, std::pair{"TrailSilGen", "TrailingSilence"}}) {
        layout->addWidget(addBox(boxKey, page), row, 0);
        auto* keep = new QLabel(page);
        labels_.emplace("KeepGen", keep);
        UpDownField* field = addNumber(numberKey, NumberField::Kind::Silence, page);
        keep->setBuddy(field);
        auto* seconds = new QLabel(page);
        labels_.emplace("SecGen", seconds);
        seconds->setBuddy(field);
        layout->addWidget(keep, row, 1);
        layout->addWidget(field, row, 2);
        layout->addWidget(seconds, row, 3);
        ++row;
    }
    layout->setColumnStretch(4, 1);
    layout->setRowStretch(row, 1);
    return page;
}

// Rows 0 to 2 hold the three frame numbers, rows 3 and 4 the two boxes. `partialRows` is therefore
// 5, and the partial-rip group fills column 3 over exactly those rows. Rows 5 and 6 hold the two
// lists, row 7 the hidden-track box, and row 8 the stretch. Each number's label uses the same key
// as its field.
QWidget* GeneralSettingsDialog::makeOffsetPage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    struct Row {
        const char* label;
        NumberField::Kind kind;
        const char* unit;
    };
    int row = 0;
    for (const Row& r : {Row{"StartOffGen", NumberField::Kind::Offset, "FramesGen"},
                         Row{"EndOffGen", NumberField::Kind::Offset, "FramesGen"},
                         Row{"DiscOffGen", NumberField::Kind::Discard, "Frames2Gen"}}) {
        auto* label = new QLabel(page);
        labels_.emplace(r.label, label);
        UpDownField* field = addNumber(r.label, r.kind, page);
        label->setBuddy(field);
        auto* unit = new QLabel(page);
        labels_.emplace(r.unit, unit);
        unit->setBuddy(field);
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
        layout->addWidget(unit, row, 2);
        ++row;
    }
    layout->addWidget(addBox("SpinUpGen", page), row++, 0, 1, 3);
    layout->addWidget(addBox("ShortenGen", page), row++, 0, 1, 3);
    const int partialRows = row;
    // Whole-disc images and where the gaps between tracks go, across the page's width.
    for (auto [key, list, name] : {std::tuple{"RipModeGen", &ripMode_, "RipModeList"},
                                   std::tuple{"GapsGen", &gaps_, "GapList"}}) {
        auto* label = new QLabel(page);
        labels_.emplace(key, label);
        *list = new QComboBox(page);
        (*list)->setObjectName(name);
        // The longest choice in some languages must not widen the window.
        (*list)->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        (*list)->setMinimumContentsLength(16);
        label->setBuddy(*list);
        // A row of its own, so the label does not widen the offsets' column.
        auto* line = new QHBoxLayout();
        line->addWidget(label);
        line->addWidget(*list, 1);
        // Spans all four columns, below the partial-rip group.
        layout->addLayout(line, row++, 0, 1, 4);
    }
    layout->addWidget(addBox("KeepHiddenGen", page), row++, 0, 1, 4);
    // Only the rip mode changes which other controls are enabled; the gap list affects none, so it
    // has no such connection.
    connect(ripMode_, &QComboBox::currentIndexChanged, this,
            &GeneralSettingsDialog::followSwitches);

    auto* partial = new QGroupBox(page);
    auto* partialLayout = new QGridLayout(partial);
    // Inside the group: the partial-rip switch, the length and start numbers with their "SecGen"
    // labels, then the two fade boxes.
    partialLayout->addWidget(addBox("PartialGen", partial), 0, 0, 1, 3);
    int partialRow = 1;
    for (const auto& [key, kind] : {std::pair{"RipOnlyGen", NumberField::Kind::PartialLength},
                                    std::pair{"StartAtGen", NumberField::Kind::PartialStart}}) {
        auto* label = new QLabel(partial);
        labels_.emplace(key, label);
        UpDownField* field = addNumber(key, kind, partial);
        label->setBuddy(field);
        auto* seconds = new QLabel(partial);
        labels_.emplace("SecGen", seconds);
        seconds->setBuddy(field);
        partialLayout->addWidget(label, partialRow, 0);
        partialLayout->addWidget(field, partialRow, 1);
        partialLayout->addWidget(seconds, partialRow, 2);
        ++partialRow;
    }
    partialLayout->addWidget(addBox("FadeInGen", partial), partialRow++, 0, 1, 3);
    partialLayout->addWidget(addBox("FadeOutGen", partial), partialRow, 0, 1, 3);
    layout->addWidget(partial, 0, 3, partialRows, 1);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(row, 1);
    return page;
}

// Both speed fields share the "OfNormalGen" unit label key; LockGen greys both of them in
// followSwitches.
QWidget* GeneralSettingsDialog::makeTimePage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    int row = 0;
    for (const char* key : {"NormSpeedGen", "CDSpeedGen"}) {
        auto* label = new QLabel(page);
        labels_.emplace(key, label);
        UpDownField* field = addNumber(key, NumberField::Kind::Speed, page);
        label->setBuddy(field);
        auto* unit = new QLabel(page);
        labels_.emplace("OfNormalGen", unit);
        unit->setBuddy(field);
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
        layout->addWidget(unit, row, 2);
        ++row;
    }
    layout->addWidget(addBox("LockGen", page), row++, 0, 1, 3);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(row, 1);
    return page;
}

// The boxes appear from top to bottom in the order of this list; the stretch keeps them at the
// top.
QWidget* GeneralSettingsDialog::makeMiscPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    for (const char* key : {"UseIniGen", "AutoSaveGen", "ContGen", "DontCalcGen", "ShutDownGen",
                            "SelectAllGen", "EjectGen"}) {
        layout->addWidget(addBox(key, page));
    }
    layout->addStretch(1);
    return page;
}

// Below the five boxes, the playback device list is filled by fillPlaybackCards, not here.
QWidget* GeneralSettingsDialog::makeMoreMiscPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    for (const char* key :
         {"SoundEffectGen", "ReplaceGen", "PreventGen", "ContRipGen", "MultInstGen"}) {
        layout->addWidget(addBox(key, page));
    }
    soundCardLabel_ = new QLabel(page);
    soundCard_ = new QComboBox(page);
    soundCard_->setObjectName("SoundCardList");
    soundCardLabel_->setBuddy(soundCard_);
    auto* soundRow = new QHBoxLayout();
    soundRow->addWidget(soundCardLabel_);
    soundRow->addWidget(soundCard_, 1);
    layout->addLayout(soundRow);
    layout->addStretch(1);
    return page;
}

void GeneralSettingsDialog::applyTexts() {
    const TextTable& texts = shell_.texts;
    setWindowTitle(uiText(texts, "CaptionGen"));
    directoryLabel_->setText(uiText(texts, "DirGen"));
    browse_->setText(uiText(texts, "BrowseBtn"));
    int page = 0;
    for (const char* key :
         {"NamingGen", "SilenceGen", "RipoffsFramesGen", "TimeGen", "MiscGen", "Misc2Gen"}) {
        pages_->setTabText(page++, uiText(texts, key));
    }
    namingLabel_->setText(uiText(texts, "FileNamesGen"));
    for (int i = 0; i < naming_->count(); ++i) {
        QListWidgetItem* item = naming_->item(i);
        // Each naming item keeps its code under UserRole, and its caption is looked up again from
        // that code.
        item->setText(uiText(texts, NamingLabelKey(item->data(Qt::UserRole).toInt())));
    }
    info_->setText(uiText(texts, "InfoBtn"));
    subDirsLabel_->setText(uiText(texts, "SubDirGen"));
    silenceHeading_->setText(uiText(texts, "DelSilGen"));
    soundCardLabel_->setText(uiText(texts, "SoundCardGen"));
    for (const auto& [key, box] : boxes_) {
        box->setText(uiText(texts, key.c_str()));
    }
    for (const auto& [key, label] : labels_) {
        label->setText(uiText(texts, key.c_str()));
    }
    // clear() resets the current index to -1, so the choice is saved first and restored
    // afterwards. If nothing was chosen yet (-1), max with 0 picks the first item. A gap choice of
    // 2 stays 2.
    for (auto [list, keys] :
         {std::pair{ripMode_, std::vector<const char*>{"RipTracksGen", "RipImageGen"}},
          std::pair{gaps_, std::vector<const char*>{"GapsAppendedGen", "GapsPrependedGen",
                                                    "GapsLeftOutGen"}}}) {
        const int current = list->currentIndex();
        list->clear();
        for (const char* key : keys) {
            list->addItem(uiText(texts, key));
        }
        list->setCurrentIndex(std::max(current, 0));
    }
    ok_->setText(uiText(texts, "OKBtn"));
    cancel_->setText(uiText(texts, "CancelBtn"));
    // The information window exists only after Info was first pressed.
    if (infoWindow_) {
        infoText_->setText(uiText(texts, "InfoTextGen"));
        infoOk_->setText(uiText(texts, "OKBtn"));
    }
    // Refilled so that the "NoneGen" entry follows the new language.
    fillPlaybackCards();
    selectDirectory_->applyTexts();
    if (access_ != nullptr) {
        access_->applyTexts();
        // The tab names the panel; a title inside it would say the same again.
        access_->setTitle(QString());
        // Any trailing colon and spaces are cut from the caption, so a text such as "Access:"
        // names the tab as "Access".
        pages_->setTabText(pages_->indexOf(access_),
                           uiText(texts, "AccessGen").remove(QRegularExpression(":\\s*$")));
    }
}

// The order matters. The controls are filled from the stored settings. The hidden window's layouts
// are recomputed and the window sized before it is placed. The screen check waits for a zero timer
// that runs inside exec, after the window is shown. Cancel undoes the access panel's changes and
// returns false. OK applies the form, stores the playback device only if it was enabled and its
// choice changed, and records whether the access panel asks for a refresh.
bool GeneralSettingsDialog::openSettings(QWidget* mainWindow) {
    refreshNeeded_ = false;
    fill(FillGeneralSettings(shell_.settings));
    fillPlaybackCards();
    access_->fill();
    pages_->setCurrentIndex(pages_->currentIndex());
    relayout(*this);
    adjustSize();
    // At the main window's corner, 68 right and 80 down, unless that leaves the screen.
    placeRelativeTo(*this, mainWindow, QPoint(68, 80), PlaceRule::ByCorner);
    // Once shown, with the size its texts finally gave it, the window stays on the screen.
    QTimer::singleShot(0, this, [this] {
        if (screen() != nullptr) {
            keepOnScreen(*this, screen()->availableGeometry());
        }
    });
    if (exec() != QDialog::Accepted) {
        access_->cancel();
        access_->afterClose();
        return false;
    }
    shell_.applyGeneralSettings(form());
    if (soundCard_->isEnabled() && soundCard_->currentIndex() != openedCard_) {
        shell_.settings.DefaultPlaySoundCard = soundCard_->currentText().toStdString();
    }
    refreshNeeded_ = access_->apply();
    access_->afterClose();
    return true;
}

// With no device, the list holds one disabled "NoneGen" entry. Otherwise the stored device name
// picks the entry. openedCard_ remembers that index, so openSettings stores a device only when the
// user changed it.
void GeneralSettingsDialog::fillPlaybackCards() {
    soundCard_->clear();
    std::vector<std::string> cards;
    if (WaveDevices* card = shell_.playbackCard()) {
        cards = card->outputDevices();
    }
    for (const std::string& name : cards) {
        soundCard_->addItem(QString::fromStdString(name));
    }
    if (cards.empty()) {
        soundCard_->addItem(uiText(shell_.texts, "NoneGen"));
    } else {
        soundCard_->setCurrentIndex(static_cast<int>(
            SoundCardControl::chooseByName(cards, shell_.settings.DefaultPlaySoundCard)));
    }
    soundCard_->setEnabled(!cards.empty());
    openedCard_ = soundCard_->currentIndex();
}

// A state that does not change emits no toggled signal, so followSwitches is called once at the
// end to make the enabled states match the filled values. sendStartUnit_ has no control; it is
// only kept so that form() hands it back unchanged.
void GeneralSettingsDialog::fill(const GeneralSettingsForm& form) {
    directory_->setText(fromLocalPath(form.directory));
    showNaming(form.naming, -1);
    pattern_->setText(QString::fromUtf8(form.pattern));
    const std::pair<const char*, bool> switches[] = {
        {"AdvancedGen", form.advancedNaming},
        {"ArtAsDirGen", form.artistAsDirectory},
        {"AlbAsDirGen", form.albumAsDirectory},
        {"UseSubGen", form.subDirsOnlyForMp3},
        {"LeadSilGen", form.deleteLeading},
        {"TrailSilGen", form.deleteTrailing},
        {"SpinUpGen", form.spinUp},
        {"ShortenGen", form.shortenLastTrack},
        {"KeepHiddenGen", form.keepHiddenTrack},
        {"PartialGen", form.partialRips},
        {"FadeInGen", form.fadeIn},
        {"FadeOutGen", form.fadeOut},
        {"LockGen", form.lockTimes},
        {"UseIniGen", form.useCdplayerIni},
        {"AutoSaveGen", form.autoSaveQueries},
        {"ContGen", form.continueAfterLostSynch},
        {"DontCalcGen", form.noChecksum},
        {"ShutDownGen", form.shutDown},
        {"SelectAllGen", form.selectAll},
        {"EjectGen", form.eject},
        {"SoundEffectGen", form.clickSounds},
        {"ReplaceGen", form.replaceSpaces},
        {"PreventGen", form.preventScreensaver},
        {"ContRipGen", form.continuousRipping},
        {"MultInstGen", form.multipleInstances},
    };
    for (const auto& [key, on] : switches) {
        box(key)->setChecked(on);
    }
    const std::pair<const char*, const std::string*> numbers[] = {
        {"LeadingSilence", &form.leading},  {"TrailingSilence", &form.trailing},
        {"StartOffGen", &form.startOffset}, {"EndOffGen", &form.endOffset},
        {"DiscOffGen", &form.discard},      {"RipOnlyGen", &form.partialLength},
        {"StartAtGen", &form.partialStart}, {"NormSpeedGen", &form.computerSpeed},
        {"CDSpeedGen", &form.cdSpeed},
    };
    for (const auto& [key, text] : numbers) {
        number(key)->setText(ascii(*text));
    }
    ripMode_->setCurrentIndex(form.ripMode);
    gaps_->setCurrentIndex(form.gapHandling);
    sendStartUnit_ = form.sendStartUnit;
    followSwitches();
}

// Reads every control back in the form's layout; a rip mode or gap list with no choice (-1) counts
// as its first entry.
GeneralSettingsForm GeneralSettingsDialog::form() const {
    GeneralSettingsForm form;
    form.directory = localPath(directory_->text());
    form.naming = naming();
    form.advancedNaming = box("AdvancedGen")->isChecked();
    form.pattern = pattern_->text().toUtf8().toStdString();
    form.artistAsDirectory = box("ArtAsDirGen")->isChecked();
    form.albumAsDirectory = box("AlbAsDirGen")->isChecked();
    form.subDirsOnlyForMp3 = box("UseSubGen")->isChecked();
    form.deleteLeading = box("LeadSilGen")->isChecked();
    form.leading = number("LeadingSilence")->text().toStdString();
    form.deleteTrailing = box("TrailSilGen")->isChecked();
    form.trailing = number("TrailingSilence")->text().toStdString();
    form.startOffset = number("StartOffGen")->text().toStdString();
    form.endOffset = number("EndOffGen")->text().toStdString();
    form.discard = number("DiscOffGen")->text().toStdString();
    form.spinUp = box("SpinUpGen")->isChecked();
    form.shortenLastTrack = box("ShortenGen")->isChecked();
    form.ripMode = std::max(ripMode_->currentIndex(), 0);
    form.gapHandling = std::max(gaps_->currentIndex(), 0);
    form.keepHiddenTrack = box("KeepHiddenGen")->isChecked();
    form.sendStartUnit = sendStartUnit_;
    form.partialRips = box("PartialGen")->isChecked();
    form.partialLength = number("RipOnlyGen")->text().toStdString();
    form.partialStart = number("StartAtGen")->text().toStdString();
    form.fadeIn = box("FadeInGen")->isChecked();
    form.fadeOut = box("FadeOutGen")->isChecked();
    form.computerSpeed = number("NormSpeedGen")->text().toStdString();
    form.cdSpeed = number("CDSpeedGen")->text().toStdString();
    form.lockTimes = box("LockGen")->isChecked();
    form.useCdplayerIni = box("UseIniGen")->isChecked();
    form.autoSaveQueries = box("AutoSaveGen")->isChecked();
    form.continueAfterLostSynch = box("ContGen")->isChecked();
    form.noChecksum = box("DontCalcGen")->isChecked();
    form.shutDown = box("ShutDownGen")->isChecked();
    form.selectAll = box("SelectAllGen")->isChecked();
    form.eject = box("EjectGen")->isChecked();
    form.clickSounds = box("SoundEffectGen")->isChecked();
    form.replaceSpaces = box("ReplaceGen")->isChecked();
    form.preventScreensaver = box("PreventGen")->isChecked();
    form.continuousRipping = box("ContRipGen")->isChecked();
    form.multipleInstances = box("MultInstGen")->isChecked();
    return form;
}

// Items can be dragged but carry no drop flag, so an internal move drops between rows rather than
// onto an item. A `selected` of -1 leaves no row current.
void GeneralSettingsDialog::showNaming(const NamingList& list, int selected) {
    naming_->clear();
    for (const NamingEntry& entry : list) {
        auto* item = new QListWidgetItem(uiText(shell_.texts, NamingLabelKey(entry.code)), naming_);
        item->setData(Qt::UserRole, entry.code);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemIsDragEnabled);
        item->setCheckState(entry.ticked ? Qt::Checked : Qt::Unchecked);
    }
    naming_->setCurrentRow(selected);
}

// Copies at most as many rows as NamingList has slots. Slots beyond the list's row count keep
// their value-initialised contents.
NamingList GeneralSettingsDialog::naming() const {
    NamingList list{};
    for (int i = 0; i < naming_->count() && i < static_cast<int>(list.size()); ++i) {
        const QListWidgetItem* item = naming_->item(i);
        list[static_cast<std::size_t>(i)] = {item->data(Qt::UserRole).toInt(),
                                             item->checkState() == Qt::Checked};
    }
    return list;
}

// A row counts as selected only if the current item is also selected. After followSwitches clears
// the selection, the current row alone gives -1. MoveNamingEntry returns the row to show as
// current after the move, and the whole list is rebuilt from the moved entries.
void GeneralSettingsDialog::moveNaming(int step) {
    NamingList list = naming();
    const int selected = naming_->currentItem() != nullptr && naming_->currentItem()->isSelected()
                             ? naming_->currentRow()
                             : -1;
    const int now = MoveNamingEntry(list, selected, step);
    showNaming(list, now);
}

// Advanced naming swaps the pattern in for the ordered list and its arrows, and drops the list's
// selection. The sub-directory option needs the artist or album directory switch. Each silence
// number follows its own box. The partial-rip numbers, their labels and the fades follow the
// partial switch. LockGen greys both speeds. Auto-save needs UseIniGen.
void GeneralSettingsDialog::followSwitches() {
    const bool advanced = box("AdvancedGen")->isChecked();
    pattern_->setEnabled(advanced);
    naming_->setEnabled(!advanced);
    namingUp_->setEnabled(!advanced);
    namingDown_->setEnabled(!advanced);
    if (advanced) {
        naming_->clearSelection();
    }
    box("UseSubGen")
        ->setEnabled(box("ArtAsDirGen")->isChecked() || box("AlbAsDirGen")->isChecked());
    number("LeadingSilence")->setEnabled(box("LeadSilGen")->isChecked());
    number("TrailingSilence")->setEnabled(box("TrailSilGen")->isChecked());
    const bool partial = box("PartialGen")->isChecked();
    for (const char* key : {"RipOnlyGen", "StartAtGen"}) {
        number(key)->setEnabled(partial);
    }
    box("FadeInGen")->setEnabled(partial);
    box("FadeOutGen")->setEnabled(partial);
    for (const auto& [key, label] : labels_) {
        if (key == "RipOnlyGen" || key == "StartAtGen") {
            label->setEnabled(partial);
        }
    }
    // An image holds the gaps and the hidden audio where the disc has them.
    const bool trackFiles = ripMode_->currentIndex() <= 0;
    gaps_->setEnabled(trackFiles);
    for (auto [at, end] = labels_.equal_range("GapsGen"); at != end; ++at) {
        at->second->setEnabled(trackFiles);
    }
    box("KeepHiddenGen")->setEnabled(trackFiles);
    const bool locked = box("LockGen")->isChecked();
    number("NormSpeedGen")->setEnabled(!locked);
    number("CDSpeedGen")->setEnabled(!locked);
    box("AutoSaveGen")->setEnabled(box("UseIniGen")->isChecked());
}

// An unreadable read offset switches to the access page, lets the panel report it, and keeps the
// window open. A name pattern that needed correcting is reported and shown in its corrected form,
// and the window still closes as accepted.
void GeneralSettingsDialog::okClicked() {
    if (access_ != nullptr &&
        !ReadOffsetOfText(access_->readOffset()->text().toStdString()).has_value()) {
        pages_->setCurrentWidget(access_);
        access_->checkReadOffset();
        return;
    }
    std::string pattern = pattern_->text().toUtf8().toStdString();
    if (CorrectNamePattern(pattern)) {
        showTextMessage(this, QMessageBox::Information, shell_.texts, "InvalidGen", "InvalidCapGen",
                        '"');
        pattern_->setText(QString::fromUtf8(pattern));
    }
    accept();
}

// A second press while the window is showing only beeps. The window is created on the first press
// as a separate, non-modal window that stays on top, and it keeps existing afterwards.
void GeneralSettingsDialog::showInfo() {
    if (infoWindow_ && infoWindow_->isVisible()) {
        QApplication::beep();
        return;
    }
    if (!infoWindow_) {
        infoWindow_ = new QDialog(this, Qt::Window | Qt::WindowStaysOnTopHint);
        infoWindow_->setObjectName("InformationWindow");
        infoWindow_->setWindowTitle(uiText(shell_.texts, "InfoList"));
        auto* layout = new QVBoxLayout(infoWindow_);
        infoText_ = new QLabel(infoWindow_);
        infoText_->setTextFormat(Qt::PlainText);
        layout->addWidget(infoText_);
        auto* row = new QHBoxLayout();
        infoOk_ = new QPushButton(infoWindow_);
        row->addStretch(1);
        row->addWidget(infoOk_);
        row->addStretch(1);
        layout->addLayout(row);
        connect(infoOk_, &QPushButton::clicked, infoWindow_, &QDialog::close);
        infoText_->setText(uiText(shell_.texts, "InfoTextGen"));
        infoOk_->setText(uiText(shell_.texts, "OKBtn"));
    }
    infoWindow_->adjustSize();
    // Beside the Info button, kept on the screen.
    const QRect area = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint place(frameGeometry().left() + info_->mapTo(this, QPoint(0, 0)).x() - 140,
                 frameGeometry().top() + height() - 240);
    // Example: with the area's right edge at 1023, a left edge of 1010 is past 1003 and moves to
    // 863. The last two lines keep the corner from going above or to the left of the area.
    if (place.x() > area.right() - 20) {
        place.setX(area.right() - 160);
    }
    if (place.y() > area.bottom() - 20) {
        place.setY(area.bottom() - 160);
    }
    place.setX(std::max(place.x(), area.left()));
    place.setY(std::max(place.y(), area.top()));
    infoWindow_->move(place);
    infoWindow_->show();
}

// A cancelled choice leaves the directory unchanged.
void GeneralSettingsDialog::browse() {
    if (const std::optional<QString> chosen = selectDirectory_->choose(directory_->text(), this)) {
        directory_->setText(*chosen);
    }
}

// Runs for OK and Cancel alike, so the information window never outlives the settings window on
// screen.
void GeneralSettingsDialog::done(int result) {
    // The information window goes with the settings window.
    if (infoWindow_) {
        infoWindow_->close();
    }
    QDialog::done(result);
}

}  // namespace ps::gui
