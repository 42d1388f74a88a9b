/*
 * Shows a song's waveform before and after the planned level change, and plays it through a sound
 * card. load analyses the file and hands the source to SongPreview. It also builds a second
 * overview by running each column's peaks through the change of its block. drawPictures paints
 * both overviews in one of six layouts. While playing, a 15 ms timer drives the card's output and
 * moves the red position line and the two level bars, while the preview's callbacks update the
 * played time and the buttons; a click on a picture seeks to that column.
 */
#include "gui/preview_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "audio/sound_card.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

namespace {

constexpr int kColumns = SongPreview::kOverviewColumns;
// Row 100 is the zero line for positive peaks and row 101 for negative ones; see PositiveRow and
// NegativeRow.
constexpr int kRows = 201;

// Positive peaks map to rows above the middle: 32767 gives row 0, 16384 gives row 50, and 0 gives
// row 100.
int PositiveRow(int peak) {
    return 100 - peak * 100 / 32767;
}

// Negative peaks map below the middle: 0 gives row 101 and -16384 gives row 151, so even a silent
// column's line spans rows 100 to 101.
int NegativeRow(int peak) {
    return static_cast<int>(peak * (-100.0 / 32768) + 101);
}

// The peaks of a column after the planned change, from the block it lies in.
OverviewColumn ModifiedColumn(const OverviewColumn& column, const PreviewPlan& plan,
                              std::size_t block) {
    // The middle of the block carries its own strength.
    std::vector<std::int16_t> probe(kPreviewHalfBlock + 1, 0);
    OverviewColumn out;
    // Each of the four peaks goes alone into the middle sample of the probe and is run through its
    // block's change; the changed sample becomes the matching peak of the result.
    for (auto [from, to] :
         {std::pair{column.leftMin, &out.leftMin}, std::pair{column.leftMax, &out.leftMax},
          std::pair{column.rightMin, &out.rightMin}, std::pair{column.rightMax, &out.rightMax}}) {
        probe[kPreviewHalfBlock] = from;
        ModifyPreviewBlock(plan, block, probe.data(), probe.size());
        *to = probe[kPreviewHalfBlock];
    }
    return out;
}

}  // namespace

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
    // The bar is kPixels wide and 6 high, so a level given in pixels is painted without scaling.
    setFixedSize(kPixels, 6);
}

void LevelBar::setLevel(int pixels) {
    // Levels are clamped to 0..kPixels, and the bar repaints only when the lit width changes.
    pixels = std::clamp(pixels, 0, kPixels);
    if (pixels != level_) {
        level_ = pixels;
        update();
    }
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(0, 0, level_, height(), QColor(40, 220, 60));
    painter.fillRect(level_, 0, kPixels - level_, height(), QColor(20, 60, 25));
}

int LevelBarPixels(const OverviewColumn& column, bool right) {
    const int high = right ? column.rightMax : column.leftMax;
    const int low = right ? column.rightMin : column.leftMin;
    // The louder of the two peaks is scaled to the bar: a peak of 16384 or -16384 lights 125 of
    // 250 pixels, and -32768 lights all 250.
    return LevelBar::kPixels * std::max(high, -low) / 32768;
}

PreviewDialog::PreviewDialog(const TextTable& texts, Settings& settings, QWidget* parent)
    : QDialog(parent), texts_(texts), settings_(settings) {
    setObjectName("PreviewDialog");
    setWindowTitle(uiText(texts_, "CaptionPreview"));
    preview_ = std::make_unique<SongPreview>(devices_, texts_);
    auto* layout = new QVBoxLayout(this);
    upper_ = new QLabel(this);
    lower_ = new QLabel(this);
    upper_->setObjectName("UpperPicture");
    lower_->setObjectName("LowerPicture");
    // The event filter lets a click on either picture seek; see eventFilter.
    for (QLabel* picture : {upper_, lower_}) {
        picture->installEventFilter(this);
        layout->addWidget(picture);
    }
    // Without a parent the primary screen decides the picture size; with no screen at all the
    // pictures keep full size.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    // This runs before mode_ exists, so fitScreen only sizes the pictures here and leaves drawing
    // for later.
    fitScreen(screen != nullptr ? screen->geometry().width() : kColumns);
    auto* row = new QHBoxLayout();
    auto* playedCaption = new QLabel(uiText(texts_, "PlayedPreview"), this);
    played_ = new QLabel(QStringLiteral("00:00"), this);
    played_->setObjectName("PlayedPosition");
    row->addWidget(playedCaption);
    row->addWidget(played_);
    auto* modeCaption = new QLabel(uiText(texts_, "DispPreview"), this);
    mode_ = new QComboBox(this);
    for (const char* key : {"Mode1Preview", "Mode2Preview", "Mode3Preview", "Mode4Preview",
                            "Mode5Preview", "Mode6Preview"}) {
        mode_->addItem(uiText(texts_, key));
    }
    modeCaption->setBuddy(mode_);
    row->addWidget(modeCaption);
    row->addWidget(mode_);
    auto* group = new QGroupBox(uiText(texts_, "PlayModePreview"), this);
    auto* groupLayout = new QHBoxLayout(group);
    original_ = new QRadioButton(uiText(texts_, "OrgPreview"), group);
    modified_ = new QRadioButton(uiText(texts_, "ModPreview"), group);
    original_->setObjectName("OrgPreview");
    modified_->setObjectName("ModPreview");
    // The modified sound is heard by default.
    modified_->setChecked(true);
    auto* choices = new QVBoxLayout();
    choices->addWidget(original_);
    choices->addWidget(modified_);
    groupLayout->addLayout(choices);
    auto* bars = new QVBoxLayout();
    leftBar_ = new LevelBar(group);
    rightBar_ = new LevelBar(group);
    leftBar_->setObjectName("LeftLevel");
    rightBar_->setObjectName("RightLevel");
    bars->addWidget(leftBar_);
    bars->addWidget(rightBar_);
    groupLayout->addLayout(bars);
    row->addWidget(group);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout();
    play_ = new QPushButton(uiText(texts_, "PlayProp"), this);
    // The play buttons' hint reads in lower case; as a button's caption it starts with a
    // capital like Play and Stop beside it.
    QString pauseCaption = uiText(texts_, "PauseBtnHint");
    if (!pauseCaption.isEmpty()) {
        pauseCaption[0] = pauseCaption[0].toUpper();
    }
    pause_ = new QPushButton(pauseCaption, this);
    stop_ = new QPushButton(uiText(texts_, "StopProp"), this);
    auto* close = new QPushButton(uiText(texts_, "CloseBtn"), this);
    play_->setObjectName("PlayPreview");
    pause_->setObjectName("PausePreview");
    stop_->setObjectName("StopPreview");
    close->setObjectName("CloseBtn");
    for (QPushButton* b : {play_, pause_, stop_, close}) {
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(play_, &QPushButton::clicked, this, &PreviewDialog::startPlaying);
    connect(pause_, &QPushButton::clicked, this, [this] {
        preview_->pause();
        followState();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        preview_->stop();
        followState();
    });
    connect(close, &QPushButton::clicked, this, &PreviewDialog::reject);
    // Only Original is connected; in a group of two radio buttons its toggle covers both
    // directions.
    connect(original_, &QRadioButton::toggled, this,
            [this](bool on) { preview_->setModified(!on); });
    connect(mode_, &QComboBox::currentIndexChanged, this, &PreviewDialog::drawPictures);
    // The played time follows the preview's position reports.
    preview_->onPosition = [this] {
        played_->setText(QString::fromStdString(preview_->playedText()));
    };
    // followState is deferred to the event loop rather than run inside the preview's stop
    // notification.
    preview_->onStopped = [this] { QTimer::singleShot(0, this, &PreviewDialog::followState); };
    // The timer runs only while followState sees playback, and service stops it again once nothing
    // is open.
    serviceTimer_.setInterval(15);
    connect(&serviceTimer_, &QTimer::timeout, this, &PreviewDialog::service);
    followState();
}

PreviewDialog::~PreviewDialog() {
    // Both callbacks capture this, so they are cleared before stop, and stop cannot reach a dialog
    // being destroyed.
    preview_->onPosition = nullptr;
    preview_->onStopped = nullptr;
    preview_->stop();
}

bool PreviewDialog::load(const std::string& path, const AdvancedParameters& parameters) {
    // Playback stops before the source is replaced.
    preview_->stop();
    const AnalyseOutcome outcome = AnalyseAndModify(path, parameters, AnalyseRequest{false, true});
    const PreviewSource source = PreviewSourceFromAnalysis(path, outcome);
    preview_->setSource(source);
    const std::vector<std::string> cards = devices_.outputDevices();
    // With no output card listed, the device named default is used; otherwise the card is chosen
    // by name from the settings.
    preview_->setDevice(
        cards.empty()
            ? "default"
            : cards[SoundCardControl::chooseByName(cards, settings_.DefaultPlaySoundCard)]);
    originalOverview_ = outcome.analysis.overview;
    modifiedOverview_.clear();
    // There is at least one block, so the mapping below still has a block 0 for a plan without
    // block levels.
    const std::size_t blocks = std::max<std::size_t>(source.plan.blockLevels.size(), 1);
    for (std::size_t c = 0; c < originalOverview_.size(); ++c) {
        // Columns map to blocks in proportion: column c lies in block blocks*c/kColumns, so with
        // kColumns blocks each column has its own block.
        modifiedOverview_.push_back(
            ModifiedColumn(originalOverview_[c], source.plan, blocks * c / kColumns));
    }
    // There is no position yet, so no red line shows until playing or a click sets one.
    lastColumn_ = -1;
    played_->setText(QStringLiteral("00:00"));
    drawPictures();
    followState();
    // The window shows whatever the analysis produced; the result only reports whether its code
    // was not negative.
    return outcome.code >= 0;
}

PreviewDialog::Choices PreviewDialog::choices() const {
    return {mode_->currentIndex(), original_->isChecked()};
}

void PreviewDialog::setChoices(const Choices& choices) {
    // A saved display mode is clamped to the entries of the list.
    mode_->setCurrentIndex(std::clamp(choices.displayMode, 0, mode_->count() - 1));
    (choices.original ? original_ : modified_)->setChecked(true);
}

void PreviewDialog::openFor(const std::string& path, const AdvancedParameters& parameters) {
    // The window opens whether or not the analysis succeeded.
    load(path, parameters);
    exec();
}

void PreviewDialog::startPlaying() {
    leftBar_->setLevel(0);
    rightBar_->setLevel(0);
    // A failed start shows the preview's message when it has one and only beeps otherwise.
    if (!preview_->play()) {
        const PreviewMessage& message = preview_->message();
        if (message) {
            showMessage(this, QMessageBox::Warning, decodedText(texts_, message.text), texts_,
                        message.titleKey);
        } else {
            QApplication::beep();
        }
    }
    followState();
}

void PreviewDialog::followState() {
    const bool playing = preview_->playing();
    // Play is disabled while playing; Pause and Stop stay enabled while a file is open, as when
    // paused.
    play_->setEnabled(!playing);
    pause_->setEnabled(playing || preview_->fileOpen());
    stop_->setEnabled(playing || preview_->fileOpen());
    // This only starts the timer; service is what stops it.
    if (playing && !serviceTimer_.isActive()) {
        serviceTimer_.start();
    }
}

void PreviewDialog::service() {
    // The card's output is serviced from this timer only while playing.
    if (preview_->playing()) {
        preview_->output().service();
    }
    const int column = preview_->currentColumn();
    // The pictures are redrawn only when the position column changed and lies on the picture, so
    // most 15 ms ticks paint nothing.
    if (column != lastColumn_ && column < kColumns) {
        lastColumn_ = column;
        drawPictures();
        showLevels();
    }
    // Once nothing plays and no file is open, the timer stops and the bars go dark.
    if (!preview_->playing() && !preview_->fileOpen()) {
        serviceTimer_.stop();
        leftBar_->setLevel(0);
        rightBar_->setLevel(0);
        followState();
    }
}

void PreviewDialog::showLevels() {
    // The levels follow the sound being heard, original or modified.
    const std::vector<OverviewColumn>& heard =
        preview_->modified() ? modifiedOverview_ : originalOverview_;
    // Before any position, or past the overview's end, both bars go dark.
    if (lastColumn_ < 0 || lastColumn_ >= static_cast<int>(heard.size())) {
        leftBar_->setLevel(0);
        rightBar_->setLevel(0);
        return;
    }
    const OverviewColumn& column = heard[static_cast<std::size_t>(lastColumn_)];
    leftBar_->setLevel(LevelBarPixels(column, false));
    rightBar_->setLevel(LevelBarPixels(column, true));
}

void PreviewDialog::fitScreen(int screenWidth) {
    // On a small screen the pictures shrink so that the buttons stay on it.
    const QSize size = screenWidth <= 640 ? QSize(638, 150) : QSize(kColumns, kRows);
    upper_->setFixedSize(size);
    lower_->setFixedSize(size);
    // During construction mode_ does not yet exist, so drawing waits for the first load.
    if (mode_ != nullptr) {
        drawPictures();
    }
}

void PreviewDialog::drawPictures() {
    // Mode 0 overlays the original on the modified sound per channel. Mode 1 merges both channels,
    // with the original above and the modified below. Modes 2 and 3 show the original above and
    // the modified below for the left or the right channel. Modes 4 and 5 show only the original
    // or only the modified sound, left above and right below.
    const int mode = mode_->currentIndex();
    for (int picture = 0; picture < 2; ++picture) {
        QPixmap pixmap(kColumns, kRows);
        pixmap.fill(Qt::black);
        QPainter painter(&pixmap);
        // Draws one vertical line per column, from its positive to its negative peak; in mono the
        // peaks of both channels are merged.
        auto draw = [&](const std::vector<OverviewColumn>& data, bool right, const QColor& colour,
                        bool mono = false) {
            painter.setPen(colour);
            for (int c = 0; c < static_cast<int>(data.size()) && c < kColumns; ++c) {
                const OverviewColumn& o = data[static_cast<std::size_t>(c)];
                int high = right ? o.rightMax : o.leftMax;
                int low = right ? o.rightMin : o.leftMin;
                if (mono) {
                    high = std::max<int>(o.leftMax, o.rightMax);
                    low = std::min<int>(o.leftMin, o.rightMin);
                }
                painter.drawLine(c, PositiveRow(std::max(high, 0)), c,
                                 NegativeRow(std::min(low, 0)));
            }
        };
        const bool right = picture == 1;
        const QColor before(80, 160, 255);
        const QColor after(255, 200, 60);
        switch (mode) {
            case 0:
                // The modified sound is painted first, so the original covers it where they
                // overlap and the change shows in the after colour around it.
                draw(modifiedOverview_, right, after);
                draw(originalOverview_, right, before);
                break;
            case 1:
                draw(picture == 0 ? originalOverview_ : modifiedOverview_, false,
                     picture == 0 ? before : after, true);
                break;
            case 2:
            case 3:
                draw(picture == 0 ? originalOverview_ : modifiedOverview_, mode == 3,
                     picture == 0 ? before : after);
                break;
            default:
                draw(mode == 4 ? originalOverview_ : modifiedOverview_, right,
                     mode == 4 ? before : after);
                break;
        }
        // A red line marks the current play position.
        if (lastColumn_ >= 0) {
            painter.setPen(Qt::red);
            painter.drawLine(lastColumn_, 0, lastColumn_, kRows - 1);
        }
        painter.end();
        QLabel* shown = picture == 0 ? upper_ : lower_;
        // The pixmap is scaled only when the label is smaller than the full picture.
        shown->setPixmap(
            shown->size() == pixmap.size()
                ? pixmap
                : pixmap.scaled(shown->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on the pictures while a file is open seek; every other event goes to QDialog.
    if ((watched == upper_ || watched == lower_) && event->type() == QEvent::MouseButtonPress &&
        preview_->fileOpen()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* picture = static_cast<QWidget*>(watched);
        // The click's x maps to a column in proportion to the picture's width: on a 638-pixel
        // picture, x 319 is half of kColumns.
        preview_->seekColumn(static_cast<int>(mouse->position().x()) * kColumns /
                             std::max(1, picture->width()));
        lastColumn_ = preview_->currentColumn();
        drawPictures();
        showLevels();
        followState();
        // The click is consumed here.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PreviewDialog::reject() {
    // The timer and playback stop before the dialog closes.
    serviceTimer_.stop();
    preview_->stop();
    QDialog::reject();
}

}  // namespace ps::gui
