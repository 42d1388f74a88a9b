/*
 * Builds and drives a modeless progress window for the normalization engines and the codec: a
 * four-segment level meter, a scanning bar and a normalizing bar, elapsed and remaining times, and
 * skip and abort buttons whose clicks only set flags that the running job polls through
 * stopRequested. The constructor lays out the widgets, then applyTexts, clearCounters and
 * prepareBatch(1) give it its texts and a one-file state. A job calls prepareBatch with its file
 * count, then stage or resetForEncoding for each file, with progress, level and describe in
 * between. phase_, set by those two calls, decides which bar progress moves.
 */
#include "gui/peak_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/copying_dialog.h"
#include "gui/message_box.h"
#include "i18n/safe_format.h"
#include "i18n/text_keys.h"

namespace ps::gui {

namespace {

// Each meter segment covers 40 / 4 = 10 steps, so each strip is built with 11 states to show 0 to
// 10 filled.
constexpr int kSegmentSteps = PeakWindow::kMeterSteps / PeakWindow::kMeterSegments;
constexpr int kSegmentWidth = 60;
constexpr int kLineWidth = 400;
const QPoint kPlaceOffset(9, 138);
// The control character stands in for the file name inside formatted texts and is replaced
// afterwards by the separately decoded name.
const QChar kNameMark(0x1F);

// " %d:%02d", as the engines' elapsed times are shown.
QString elapsedText(std::int64_t ms) {
    // Negative times show as zero. Minutes are not padded and a space leads: 125400 ms gives 125
    // s, shown as " 2:05".
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    return QStringLiteral(" %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Unlike elapsedText, the minutes are padded to two digits and there is no leading space: 65000 ms
// gives "01:05".
QString timeLeftText(std::int64_t ms) {
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// File names come from the file system, normally UTF-8; a name that is not valid UTF-8
// is taken as ISO-8859-1 so that it still shows readably.
QString fileNameText(const std::string& name) {
    // Stateless, so each call decodes the whole name afresh, and hasError reports only on this
    // name's bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!utf8.hasError()) {
        return decoded;
    }
    // Any byte sequence is valid ISO-8859-1, so this fallback always yields a string.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

PeakWindow::PeakWindow(const TextTable& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName("PeakWindow");
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    description_ = new QLabel(this);
    description_->setObjectName("Description");
    stageLine_ = new QLabel(this);
    stageLine_->setObjectName("StageLine");
    activity_ = new QLabel(this);
    activity_->setObjectName("Activity");
    // Description and codec lines can be long: they wrap, and the window grows to hold them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    for (QLabel* line : {description_, stageLine_, activity_}) {
        line->setWordWrap(true);
        line->setMinimumWidth(kLineWidth);
        layout->addWidget(line);
    }
    // Both lines stay hidden until an advanced stage or resetForEncoding gives them text.
    stageLine_->setVisible(false);
    activity_->setVisible(false);

    auto* meterRow = new QHBoxLayout();
    meterRow->setSpacing(0);
    for (std::size_t i = 0; i < meter_.size(); ++i) {
        StateStrip*& strip = meter_[i];
        strip = new StateStrip(kSegmentSteps + 1, StateStrip::Kind::Meter, this);
        // Strip i is given its first step, i * 10, and the meter's 40 total steps, so its colours
        // follow its place on the whole meter.
        strip->setColourSpan(static_cast<int>(i) * kSegmentSteps, kMeterSteps);
        strip->setFixedWidth(kSegmentWidth);
        meterRow->addWidget(strip);
    }
    meterRow->addStretch(1);
    layout->addLayout(meterRow);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    auto makeLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        return label;
    };
    peakLabel_ = makeLabel("PeakLabel");
    peakValue_ = makeLabel("PeakValue");
    peakValue_->setMinimumWidth(50);
    grid->addWidget(peakLabel_, 0, 0);
    grid->addWidget(peakValue_, 0, 1);

    scanningLabel_ = makeLabel("ScanningLabel");
    scanningBar_ = new QProgressBar(this);
    scanningBar_->setObjectName("ScanningBar");
    normalizingLabel_ = makeLabel("NormalizingLabel");
    normalizingBar_ = new QProgressBar(this);
    normalizingBar_->setObjectName("NormalizingBar");
    for (QProgressBar* bar : {scanningBar_, normalizingBar_}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setMinimumWidth(220);
    }
    grid->addWidget(scanningLabel_, 1, 0);
    grid->addWidget(scanningBar_, 1, 1, 1, 3);
    grid->addWidget(normalizingLabel_, 2, 0);
    grid->addWidget(normalizingBar_, 2, 1, 1, 3);

    elapsedLabel_ = makeLabel("ElapsedLabel");
    elapsedValue_ = makeLabel("ElapsedValue");
    timeLeftLabel_ = makeLabel("TimeLeftLabel");
    timeLeftValue_ = makeLabel("TimeLeftValue");
    elapsedValue_->setMinimumWidth(50);
    timeLeftValue_->setMinimumWidth(50);
    grid->addWidget(elapsedLabel_, 3, 0);
    grid->addWidget(elapsedValue_, 3, 1);
    grid->addWidget(timeLeftLabel_, 3, 2);
    grid->addWidget(timeLeftValue_, 3, 3);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    skipButton_ = new QPushButton(this);
    skipButton_->setObjectName("SkipButton");
    // Without autoDefault, Enter cannot press Skip or Abort by accident.
    skipButton_->setAutoDefault(false);
    abortButton_ = new QPushButton(this);
    abortButton_->setObjectName("AbortButton");
    abortButton_->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(skipButton_);
    buttons->addWidget(abortButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Skip only sets the flag. The job sees it through stopRequested, and clearSkip resets it
    // before the next file.
    connect(skipButton_, &QPushButton::clicked, this, [this] { skip_ = true; });
    connect(abortButton_, &QPushButton::clicked, this, [this] { abortAll(); });

    setWindowTitle(text("FindingNorm"));
    applyTexts();
    clearCounters();
    // Starts in the one-file state: skip hidden and abort showing its single-file text.
    prepareBatch(1);
}

QString PeakWindow::text(const char* key, int occurrence) const {
    // `occurrence` picks one of several texts stored under the same key.
    return decodedText(texts_, std::string(texts_.text(key, occurrence)));
}

QString PeakWindow::withName(const char* key, const std::string& name, int index, int count) const {
    // The table fills in index and count, but only the mark stands where the name goes. This keeps
    // the name out of the text table's decoding, since the name is not in the language file's
    // character set.
    const std::string marked = texts_.format(key, std::string(1, '\x1f'), index, count);
    return decodedText(texts_, marked).replace(kNameMark, fileNameText(name));
}

QString PeakWindow::shownName(const std::string& fileName, int index, int count) const {
    // A single file shows the bare name; a batch wraps it in the "file %d of %d" text.
    if (count >= 2) {
        return withName("FileOfNorm", fileName, index, count);
    }
    return fileNameText(fileName);
}

void PeakWindow::applyTexts() {
    // The window's own slots of the shared keys: "Peak level found:" and "Scanning" are
    // the second texts of their keys.
    peakLabel_->setText(text("PeakFoundRip", 2));
    scanningLabel_->setText(text("ScanningNorm", 2));
    normalizingLabel_->setText(text("NormalizingNorm"));
    elapsedLabel_->setText(text("TElapsedRip"));
    timeLeftLabel_->setText(text("TLeftRip"));
    skipButton_->setText(text("SkipThisRip"));
    // The wording is chosen as prepareBatch does, so a language change keeps the one-file or batch
    // text.
    abortButton_->setText(text(fileCount_ > 1 ? "AbortAllRip" : "Button3BadSCSI1"));
}

void PeakWindow::prepareBatch(int fileCount) {
    // A zero or negative count is treated as one file.
    fileCount_ = std::max(fileCount, 1);
    skip_ = false;
    abortAll_ = false;
    skipButton_->setVisible(fileCount_ > 1);
    abortButton_->setText(text(fileCount_ > 1 ? "AbortAllRip" : "Button3BadSCSI1"));
}

void PeakWindow::placeBeside(const QWidget& mainWindow) {
    adjustSize();
    placeRelativeTo(*this, &mainWindow, kPlaceOffset);
}

void PeakWindow::setMeter(int steps) {
    // For example, 25 steps fill the four segments as 10, 10, 5 and 0.
    steps = std::clamp(steps, 0, kMeterSteps);
    for (std::size_t i = 0; i < meter_.size(); ++i) {
        meter_[i]->setState(
            std::clamp(steps - static_cast<int>(i) * kSegmentSteps, 0, kSegmentSteps));
    }
}

void PeakWindow::clearCounters() {
    scanningBar_->setValue(0);
    normalizingBar_->setValue(0);
    setMeter(0);
    peakValue_->setText(QStringLiteral("0%"));
    elapsedValue_->setText(elapsedText(0));
    timeLeftValue_->setText(timeLeftText(0));
}

void PeakWindow::resetForEncoding(const std::string& fileName, const std::string& codecDescription,
                                  int index, int count, const std::string& meterLabel) {
    phase_ = Phase::Scanning;
    clearCounters();
    description_->setText(text("NoNormNorm"));
    stageLine_->setText(decodedText(texts_, codecDescription));
    // An empty codec description hides its line rather than leaving a blank row.
    stageLine_->setVisible(!codecDescription.empty());
    activity_->setText(decodedText(texts_, meterLabel));
    activity_->setVisible(!meterLabel.empty());
    const QString marked =
        decodedText(texts_, texts_.format("CreateMP3Norm", std::string(1, '\x1f')));
    setWindowTitle(QString(marked).replace(kNameMark, shownName(fileName, index, count)));
}

void PeakWindow::codecPercent(int percent) {
    scanningBar_->setValue(std::clamp(percent, 0, 100));
}

void PeakWindow::codecLevel(int peak, int overallPercent) {
    // 16384 maps to 16384 * 40 / 32768 = 20 steps, which fills two segments. The codec's overall
    // percent is shown as given, clamped to 0..100.
    setMeter(std::clamp(peak, 0, 32768) * kMeterSteps / 32768);
    peakValue_->setText(QStringLiteral("%1%").arg(std::clamp(overallPercent, 0, 100)));
}

void PeakWindow::codecTimes(const std::string& elapsed, const std::string& remaining) {
    elapsedValue_->setText(QString::fromStdString(elapsed));
    // An empty remaining time keeps the value shown before.
    if (!remaining.empty()) {
        timeLeftValue_->setText(QString::fromStdString(remaining));
    }
}

void PeakWindow::stage(Stage stage, const std::string& fileName, int index, int count) {
    const QString name = shownName(fileName, index, count);
    // The scanning stages clear everything, including the meter and peak. The changing stages
    // reset only the second bar and the times, so the peak that was found stays in view.
    switch (stage) {
        case Stage::FindingPeak:
        case Stage::CheckingLevels:
            phase_ = Phase::Scanning;
            clearCounters();
            break;
        case Stage::Normalizing:
        case Stage::Modifying:
            phase_ = Phase::Changing;
            normalizingBar_->setValue(0);
            elapsedValue_->setText(elapsedText(0));
            timeLeftValue_->setText(timeLeftText(0));
            break;
    }
    switch (stage) {
        case Stage::FindingPeak:
            setWindowTitle(text("FindingNorm") + QStringLiteral(" - ") + name);
            break;
        case Stage::Normalizing:
            setWindowTitle(text("NormalizingNorm") + QStringLiteral(" - ") + name);
            break;
        case Stage::CheckingLevels:
        case Stage::Modifying:
            setWindowTitle(text("FindLevelsNorm") + QStringLiteral(" - ") + name);
            break;
    }
    // Only CheckingLevels and Modifying show the caption and activity lines; the simple engine's
    // stages clear and hide them.
    const bool advanced = stage == Stage::CheckingLevels || stage == Stage::Modifying;
    if (advanced) {
        const bool scanning = stage == Stage::CheckingLevels;
        stageLine_->setText(
            withName(scanning ? "Caption3Norm" : "Caption4Norm", fileName, index, count));
        activity_->setText(text(scanning ? "ScanningNorm" : "ModifyingNorm"));
    } else {
        stageLine_->clear();
        activity_->clear();
    }
    stageLine_->setVisible(advanced);
    activity_->setVisible(advanced);
}

void PeakWindow::describe(const char* key, const std::vector<int>& numbers) {
    // A null or unknown key clears the description instead of showing a stale one. Otherwise the
    // numbers go in as format arguments to the key's text.
    const int slot = key != nullptr ? textSlotOf(key) : -1;
    if (slot < 0) {
        description_->clear();
        return;
    }
    std::vector<FormatArg> arguments(numbers.begin(), numbers.end());
    description_->setText(
        decodedText(texts_, formatLocalized(texts_.text(slot), englishText(slot), arguments)));
}

void PeakWindow::level(int peak) {
    peak = std::clamp(peak, 0, 32768);
    setMeter(peak * kMeterSteps / 32768);
    // 32768 fills all 40 steps, and 32768 * 100 / 32767 = 100 after the cap. 16384 gives 20 steps
    // and 50%.
    peakValue_->setText(QStringLiteral("%1%").arg(std::min(peak * 100 / 32767, 100)));
}

void PeakWindow::progress(int percent, std::int64_t elapsedMs) {
    percent = std::clamp(percent, 0, 100);
    (phase_ == Phase::Scanning ? scanningBar_ : normalizingBar_)->setValue(percent);
    elapsedValue_->setText(elapsedText(elapsedMs));
    // The rest takes as long per percent as the part done so far.
    if (percent > 0) {
        // For example, 30000 ms at 20% gives 30000 * 80 / 20 = 120000 ms, shown as "02:00". At 0%
        // the previous value stays, which avoids a division by zero.
        timeLeftValue_->setText(timeLeftText(elapsedMs * (100 - percent) / percent));
    }
}

void PeakWindow::abortAll() {
    // Setting skip too makes the current file stop as well as the batch.
    skip_ = true;
    abortAll_ = true;
}

void PeakWindow::closeEvent(QCloseEvent* event) {
    abortAll();
    // Closing the window also ends the job before it closes.
    event->accept();
}

// Esc counts as closing the window.
void PeakWindow::reject() {
    abortAll();
    // Sets the same flags as closing, then only hides the window.
    hide();
}

}  // namespace ps::gui
