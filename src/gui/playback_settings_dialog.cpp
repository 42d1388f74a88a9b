/*
 * Runs a modal dialog that edits the player path, the autoplay choice and the player button's icon
 * on a Settings record it holds by reference. openSettings loads the record into the widgets
 * through showSettings and runs exec. Only the OK handler writes the widgets back, through store,
 * so Cancel leaves the record as it was. followRules keeps the radio buttons consistent with
 * whether the path names an existing regular file, and showIcon redraws the icon button from a
 * temporary record built from the widgets. When no player file exists, timers move the mouse
 * pointer to Browse and then open a file dialog whose listing a proxy filter narrows.
 */
#include "gui/playback_settings_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "gui/dialog_buttons.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "gui/player_icons.h"

namespace ps::gui {

namespace {

// True only for a non-empty path naming an existing regular file. The error_code overload turns
// filesystem errors such as a missing folder into false instead of throwing.
bool PlayerFileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Where the gliding pointer is after `elapsedMs`: one pixel per millisecond along the
// longer axis, the shorter one in step.
QPoint GlidePoint(QPoint from, QPoint to, qint64 elapsedMs) {
    const QPoint way = to - from;
    // The number of steps is the longer axis in pixels. From (0,0) to (300,100) it is 300, so the
    // glide lasts 300 ms.
    const int longer = std::max(std::abs(way.x()), std::abs(way.y()));
    // When from equals to, longer is 0, so any non-negative time returns here before the division
    // below.
    if (elapsedMs >= longer) {
        return to;
    }
    // At 150 ms on the way (300,100), done is 0.5 and the point is from + (150,50). Negative times
    // count as 0.
    const double done = static_cast<double>(std::max<qint64>(elapsedMs, 0)) / longer;
    return from + QPoint(qRound(way.x() * done), qRound(way.y() * done));
}

// Linux programs have no extension to filter by: the first filter shows the folders, the
// files that may be run and the wave files; the second shows every file.
class PlayerFileFilter final : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Called when the file dialog's filter changes. invalidateFilter makes the proxy run
    // filterAcceptsRow again on every row, so the listing changes at once.
    void showAll(bool all) {
        all_ = all;
        invalidateFilter();
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Without a QFileSystemModel underneath there is no file information to test, so every row
        // passes.
        if (all_ || files == nullptr) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders always pass so the user can still move between them. The suffix test ignores
        // case, so "Song.WAV" is shown.
        return info.isDir() || info.isExecutable() ||
               info.suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0;
    }

  private:
    bool all_ = false;
};

}  // namespace

// Builds the widgets once; they show the record only after showSettings. Browse is the label's
// buddy because the path field is read-only and only Browse changes it.
PlaybackSettingsDialog::PlaybackSettingsDialog(Settings& settings, const TextTable& texts,
                                               QWidget* parent)
    : QDialog(parent), settings_(settings), texts_(texts) {
    setObjectName("PlaybackSettingsDialog");
    setWindowTitle(uiText(texts_, "CaptionPlayer"));
    auto* layout = new QVBoxLayout(this);
    auto* location = new QLabel(uiText(texts_, "LocPlayer"), this);
    layout->addWidget(location);
    auto* row = new QHBoxLayout();
    path_ = new QLineEdit(this);
    path_->setObjectName("PlayerPath");
    // The text changes only through showSettings and choosePlayer, so the refusal check in
    // choosePlayer cannot be bypassed by typing.
    path_->setReadOnly(true);
    browse_ = new QPushButton(uiText(texts_, "BrowseBtn"), this);
    browse_->setObjectName("BrowseBtn");
    location->setBuddy(browse_);
    row->addWidget(path_, 1);
    row->addWidget(browse_);
    layout->addLayout(row);
    autoplay_ = new QCheckBox(uiText(texts_, "AutoplayPlayer"), this);
    autoplay_->setObjectName("AutoplayPlayer");
    layout->addWidget(autoplay_);
    grabbed_ = new QRadioButton(uiText(texts_, "GrabbedPlayer"), this);
    selected_ = new QRadioButton(uiText(texts_, "SelectedPlayer"), this);
    grabbed_->setObjectName("GrabbedPlayer");
    selected_->setObjectName("SelectedPlayer");
    layout->addWidget(grabbed_);
    layout->addWidget(selected_);
    // Each pair is one choice: a click on the chosen one keeps it chosen.
    auto* autoplayChoice = new QButtonGroup(this);
    autoplayChoice->addButton(grabbed_);
    autoplayChoice->addButton(selected_);
    auto* icons = new QGroupBox(uiText(texts_, "IconPlayer"), this);
    auto* iconLayout = new QHBoxLayout(icons);
    auto* iconChoices = new QVBoxLayout();
    defaultIcon_ = new QRadioButton(uiText(texts_, "QXIconPlayer"), icons);
    playerIcon_ = new QRadioButton(uiText(texts_, "PlaIconPlayer"), icons);
    defaultIcon_->setObjectName("QXIconPlayer");
    playerIcon_->setObjectName("PlaIconPlayer");
    iconChoices->addWidget(defaultIcon_);
    iconChoices->addWidget(playerIcon_);
    auto* iconChoice = new QButtonGroup(this);
    iconChoice->addButton(defaultIcon_);
    iconChoice->addButton(playerIcon_);
    iconLayout->addLayout(iconChoices, 1);
    iconButton_ = new QToolButton(icons);
    iconButton_->setObjectName("PlayerIconButton");
    iconButton_->setIconSize(QSize(32, 32));
    iconButton_->setFixedSize(44, 44);
    // A right-click emits customContextMenuRequested instead of opening a menu, and that steps the
    // icon backwards.
    iconButton_->setContextMenuPolicy(Qt::CustomContextMenu);
    iconLayout->addWidget(iconButton_);
    connect(iconButton_, &QToolButton::clicked, this, [this] { nextIcon(1); });
    connect(iconButton_, &QToolButton::customContextMenuRequested, this, [this] { nextIcon(-1); });
    // Switching between the default and player icon redraws the button and enables or disables it.
    connect(playerIcon_, &QRadioButton::toggled, this, &PlaybackSettingsDialog::showIcon);
    layout->addWidget(icons);
    const OkCancelButtons buttons = addOkCancelButtons(this, layout);
    buttons.ok->setText(uiText(texts_, "OKBtn"));
    buttons.cancel->setText(uiText(texts_, "CancelBtn"));
    // store runs before accept, so the record changes only on OK.
    connect(buttons.ok, &QPushButton::clicked, this, [this] {
        store();
        accept();
    });
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The autoplay box decides whether the grabbed and selected choices are enabled.
    connect(autoplay_, &QCheckBox::toggled, this, &PlaybackSettingsDialog::followRules);
    connect(browse_, &QPushButton::clicked, this, &PlaybackSettingsDialog::browseForPlayer);
    // A 1 ms interval runs glideStep as often as the event loop allows. The position comes from
    // the elapsed clock, not from counting ticks, so a late tick only skips points.
    glideTimer_.setInterval(1);
    connect(&glideTimer_, &QTimer::timeout, this, &PlaybackSettingsDialog::glideStep);
    setTabOrder(browse_, autoplay_);
    setTabOrder(autoplay_, grabbed_);
    setTabOrder(grabbed_, selected_);
    setTabOrder(selected_, defaultIcon_);
    setTabOrder(defaultIcon_, playerIcon_);
    setTabOrder(playerIcon_, iconButton_);
}

void PlaybackSettingsDialog::showSettings() {
    // decodeName turns the record's local 8-bit file name into a QString; store uses encodeName,
    // its inverse.
    path_->setText(QFile::decodeName(QByteArray::fromStdString(settings_.MP3Player)));
    autoplay_->setChecked(settings_.StartPlaying);
    (settings_.PlayGrabbedFiles ? grabbed_ : selected_)->setChecked(true);
    (settings_.playerIconFromPlayer() ? playerIcon_ : defaultIcon_)->setChecked(true);
    currentIcon_ = settings_.MP3PlayerCurrentIcon;
    // Runs after the radios are set, so a record naming a missing file shows selected tracks and
    // the default icon. The record keeps its own values until store.
    followRules();
    showIcon();
}

void PlaybackSettingsDialog::placeOver(QWidget* mainWindow, QWidget* trackList) {
    // Sizes the dialog first, so width() and height() below are its final size.
    adjustSize();
    const QRect frame = mainWindow->frameGeometry();
    QPoint at(frame.x() + (frame.width() - width()) / 2,
              trackList->mapToGlobal(QPoint(0, 0)).y() + qRound(56 * logicalDpiY() / 96.0));
    if (const QScreen* screen = mainWindow->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the clamp range valid when the dialog is wider or taller than the
        // available area; the dialog is then pinned to the left or top edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
}

void PlaybackSettingsDialog::nextIcon(int step) {
    // A wave file counts as one icon. Otherwise the count is the number of icons programIcons
    // finds for the path.
    const int count = isWaveFile(path_->text().toStdString())
                          ? 1
                          : static_cast<int>(programIcons(path_->text().toStdString()).size());
    // Nothing happens unless the player icon is chosen and at least one icon exists, which also
    // keeps the modulo below from dividing by zero.
    if (!playerIcon_->isChecked() || count <= 0) {
        return;
    }
    // Adding count after the first modulo makes the result non-negative. With count 3,
    // currentIcon_ 0 and step -1: (-1 % 3 + 3) % 3 = 2, the last icon.
    currentIcon_ = ((currentIcon_ + step) % count + count) % count;
    showIcon();
}

void PlaybackSettingsDialog::showIcon() {
    // A throwaway record built from the widgets lets playerButtonIcon show what OK would store
    // without touching the real record. The mode strings match those in store.
    Settings shown;
    shown.MP3Player = path_->text().toStdString();
    shown.MP3PlayerIcon = playerIcon_->isChecked() ? "FromMP3Player" : "Default";
    shown.MP3PlayerCurrentIcon = currentIcon_;
    iconButton_->setIcon(playerButtonIcon(shown));
    iconButton_->setEnabled(playerIcon_->isChecked());
}

bool PlaybackSettingsDialog::openSettings() {
    showSettings();
    if (!PlayerFileExists(path_->text().toStdString())) {
        // The glide starts once the window is on the screen and Browse has its place.
        QTimer::singleShot(0, this, &PlaybackSettingsDialog::glideToBrowse);
    }
    const bool accepted = exec() == QDialog::Accepted;
    // Stopping the timer here ends a glide still running when exec returns.
    glideTimer_.stop();
    return accepted;
}

void PlaybackSettingsDialog::browseForPlayer() {
    // The dialog starts at the current path.
    QFileDialog dialog(this, uiText(texts_, "OpenPlayer"), path_->text());
    dialog.setObjectName("PlayerFileDialog");
    // The proxy model set below only takes effect in Qt's own dialog, not a native one.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Both filters use *, so the name filter lets everything through; the proxy does the
    // narrowing, switched by which filter text is chosen.
    const QStringList filters{QStringLiteral("Programs or wave files (*)"),
                              QStringLiteral("All files (*)")};
    dialog.setNameFilters(filters);
    // Parented to the dialog, so it is deleted with it.
    auto* filter = new PlayerFileFilter(&dialog);
    dialog.setProxyModel(filter);
    connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [filter, filters](const QString& chosen) { filter->showAll(chosen == filters.last()); });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        // The chosen name goes to local 8-bit encoding, as in store; choosePlayer may still refuse
        // it.
        choosePlayer(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
    }
}

void PlaybackSettingsDialog::glideToBrowse() {
    // The zero-delay call may arrive after the dialog has closed.
    if (!isVisible()) {
        return;
    }
    glideFrom_ = QCursor::pos();
    glideClock_.start();
    // One step runs at once, so the first move does not wait for the timer.
    glideStep();
    glideTimer_.start();
}

void PlaybackSettingsDialog::glideStep() {
    if (!isVisible()) {
        glideTimer_.stop();
        return;
    }
    // The target is recomputed every step, so the pointer still ends over Browse's centre if the
    // dialog moves during the glide.
    const QPoint target = browse_->mapToGlobal(browse_->rect().center());
    const QPoint at = GlidePoint(glideFrom_, target, glideClock_.elapsed());
    QCursor::setPos(at);
    // GlidePoint returns exactly the target once the time is up, so this equality is the end test.
    if (at != target) {
        return;
    }
    glideTimer_.stop();
    browse_->setFocus(Qt::OtherFocusReason);
    // After 200 ms the file dialog opens only if this dialog is still shown and is the top modal
    // window. This keeps it from opening over a message box or after the dialog has closed.
    QTimer::singleShot(200, this, [this] {
        if (isVisible() && QApplication::activeModalWidget() == this) {
            browseForPlayer();
        }
    });
}

bool PlaybackSettingsDialog::choosePlayer(const std::string& path) {
    const QString name =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName().toUpper();
    const bool refused =
        name == QStringLiteral("PLATTERSCOOP") || name == QStringLiteral("PLATTERSCOOP.EXE");
    // A refused file leaves the path unchanged and shows a message; the return value tells the
    // caller which happened.
    if (refused) {
        showTextMessage(this, QMessageBox::Information, texts_, "NotPlayer", "Not2Player");
    } else {
        path_->setText(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    // Either way the icon starts again from the file's first.
    currentIcon_ = 0;
    followRules();
    showIcon();
    return !refused;
}

// Without an existing player file, grabbed-file play and the player's icon are impossible. In that
// case this forces selected tracks and the default icon and disables those choices. The grabbed
// and selected choices are enabled only with autoplay.
void PlaybackSettingsDialog::followRules() {
    const bool exists = PlayerFileExists(path_->text().toStdString());
    if (!exists) {
        selected_->setChecked(true);
        defaultIcon_->setChecked(true);
    }
    grabbed_->setEnabled(exists && autoplay_->isChecked());
    selected_->setEnabled(autoplay_->isChecked());
    playerIcon_->setEnabled(exists);
}

void PlaybackSettingsDialog::store() {
    // The only place the record is written.
    settings_.MP3Player = QFile::encodeName(path_->text()).toStdString();
    settings_.StartPlaying = autoplay_->isChecked();
    settings_.PlayGrabbedFiles = grabbed_->isChecked();
    settings_.MP3PlayerIcon = playerIcon_->isChecked() ? "FromMP3Player" : "Default";
    settings_.MP3PlayerCurrentIcon = currentIcon_;
}

}  // namespace ps::gui
