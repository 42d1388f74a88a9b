/*
 * Provides two classes. EncoderWaitDialog is a modeless window with seven text lines and an Abort
 * button; it records an abort and tells a callback. GuiGrabUi implements the grab job's interface
 * by passing each call to a CopyingDialog, ShutdownDialog and EncoderWaitDialog it creates as
 * children of the main window, and to a CopyingWindow model owned elsewhere. Captions, plan lines,
 * queue and shutdown texts are decoded through the text table before they reach a widget. Skip and
 * abort requests are read from and cleared on the model's abort flags, and aborting the encoder
 * wait calls the same "abort all" as the copying window. Row changes and time-left lines go to
 * callbacks the owner sets, and are dropped while none is set.
 */
#include "gui/gui_grab_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/copying_dialog.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "gui/shutdown_dialog.h"
#include "gui/window_contents.h"

namespace ps::gui {

namespace {

const QPoint kCopyingOffset(82, 96);

QMessageBox::Icon boxIcon(MessageIcon icon) {
    // Only Error maps to Critical; every other MessageIcon shows as Information.
    return icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information;
}

// A line of the lower part: the text and, when there is one, its expected time.
std::string planLine(const std::string& line, const std::string& time) {
    // For example, line "Normalize" with time "0:30" gives "Normalize  (0:30)". An empty time
    // returns the line alone, and an empty line stays empty even when a time is given.
    if (line.empty() || time.empty()) {
        return line;
    }
    return line + "  (" + time + ")";
}

}  // namespace

EncoderWaitDialog::EncoderWaitDialog(const TextTable& texts, QWidget* parent)
    : QDialog(parent), texts_(texts) {
    setObjectName("EncoderWaitDialog");
    setModal(false);
    setWindowTitle(QStringLiteral("Waiting for external MP3 encoder"));
    auto* layout = new QVBoxLayout(this);
    // The design texts until the first run fills them.
    for (const char* caption : {"Processing file", "Original filename:", "New filename:",
                                "Bitrate:", "High quality:", "CRC:", "Own arguments:"}) {
        // Plain text, so a name containing markup characters such as '<' shows as written.
        auto* line = new QLabel(QString::fromUtf8(caption), this);
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
        // setTexts matches these labels to its values by position, so this order must stay the
        // same as that array's.
        lines_.push_back(line);
    }
    auto* buttons = new QHBoxLayout();
    abort_ = new QPushButton(this);
    abort_->setObjectName("AbortButton");
    buttons->addStretch(1);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The button, closing the window and Esc all end in abort().
    connect(abort_, &QPushButton::clicked, this, [this] { abort(); });
    // Only the button's label comes from the text table; the lines keep their text until setTexts.
    applyTexts();
    resize(420, 200);
}

void EncoderWaitDialog::setTexts(const EncoderWaitTexts& texts) {
    // Seven values in label order. The loop is bounded by lines_.size(), which the constructor
    // makes seven as well.
    const std::string* values[] = {&texts.processing,  &texts.originalName, &texts.newName,
                                   &texts.bitrate,     &texts.highQuality,  &texts.crc,
                                   &texts.ownArguments};
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The texts are taken as UTF-8 as given, without decoding through the text table.
        lines_[i]->setText(QString::fromStdString(*values[i]));
    }
}

void EncoderWaitDialog::applyTexts() {
    abort_->setText(uiText(texts_, "AbortBtn"));
}

void EncoderWaitDialog::start() {
    // Cleared so that an abort from an earlier wait does not end the new one.
    aborted_ = false;
    // With no primary screen, the window is shown wherever it already is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().topLeft() + QPoint(108, 358));
        // On a small screen (or at a large scale) Abort stays on it.
        relayout(*this);
        keepOnScreen(*this, screen->availableGeometry());
    }
    // raise() brings it above the other windows when it is already showing.
    show();
    raise();
}

void EncoderWaitDialog::abort() {
    aborted_ = true;
    // With no callback set, only the flag records the abort.
    if (onAbort) {
        onAbort();
    }
}

void EncoderWaitDialog::closeEvent(QCloseEvent* event) {
    abort();
    // Closing counts as an abort and the window is allowed to close.
    event->accept();
}

void EncoderWaitDialog::reject() {
    abort();
    // The base reject is not called: the window is only hidden, and no rejected result is set.
    hide();
}

GuiGrabUi::GuiGrabUi(QWidget& mainWindow, const TextTable& texts, CopyingWindow& copying)
    : mainWindow_(mainWindow), texts_(texts), copying_(copying), normalizeProgress_(copying) {
    copyingDialog_ = new CopyingDialog(copying_, texts_, &mainWindow_);
    shutdownDialog_ = new ShutdownDialog(texts_, &mainWindow_);
    encoderWait_ = new EncoderWaitDialog(texts_, &mainWindow_);
    // Aborting the wait stops the whole job, as "Abort all" does.
    encoderWait_->onAbort = [this] { copying_.AbortAllClick(); };
}

GuiGrabUi::~GuiGrabUi() {
    // Each QPointer is null if Qt already deleted that dialog with the main window, and deleting
    // null does nothing.
    delete encoderWait_.data();
    delete shutdownDialog_.data();
    delete copyingDialog_.data();
}

QString GuiGrabUi::shown(const std::string& text) const {
    return decodedText(texts_, text);
}

void GuiGrabUi::applyTexts() {
    copyingDialog_->applyTexts();
    shutdownDialog_->applyTexts();
    encoderWait_->applyTexts();
}

void GuiGrabUi::processEvents() {
    // Handlers run inside this call, including Abort clicks, so the job must re-read its abort
    // flags after pumping.
    QApplication::processEvents(QEventLoop::AllEvents);
}

void GuiGrabUi::showMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    showTitledMessage(&mainWindow_, boxIcon(icon), text, title, texts_);
}

void GuiGrabUi::showCopying(const CopyingTrackInfo& info) {
    // Sized and placed only on the first show; later tracks leave the window where it is.
    if (!copyingDialog_->isVisible()) {
        copyingDialog_->adjustSize();
        placeRelativeTo(*copyingDialog_, &mainWindow_, kCopyingOffset);
    }
    setCopyingCaption(info.caption);
    copying_.setTrackLength(info.trackLength);
    copying_.setTotalSectors(info.totalSectors);
    copying_.setTotalSize(info.totalSize);
    // Until the extraction measures its own, the time left is the expected read time.
    copying_.setTimeLeft(info.expectedReadTime);
    copying_.setPercent(info.percent);
    // The meter and the sync indicator start at zero for each track.
    copying_.UpdateMeter(0);
    copying_.setSynchIndicator(0);
    copyingDialog_->setPlanLines(
        shown(planLine(info.normalizationLine, info.expectedNormalizationTime)),
        shown(planLine(info.encoderLine, info.expectedEncodingTime)));
    copying_.showCopying();
    copyingDialog_->raise();
}

void GuiGrabUi::setCopyingCaption(const std::string& caption) {
    copyingDialog_->setWindowTitle(shown(caption));
}

void GuiGrabUi::showSpinUp(const std::string& text, const std::string& elapsed) {
    // The spin-up text goes to the model as given, without decoding.
    copying_.setStatusLine(text);
    copying_.setElapsed(elapsed);
}

void GuiGrabUi::setSpeedLabel(const std::string& text) {
    copying_.setSpeedLine(text);
}

void GuiGrabUi::setEncoderQueue(const std::string& line) {
    copyingDialog_->setQueueLine(shown(line));
}

void GuiGrabUi::setTimeLeft(const std::string& line) {
    // Without a callback the line is dropped.
    if (timeLeft_) {
        timeLeft_(shown(line));
    }
}

void GuiGrabUi::setCopyingEnabled(bool enabled) {
    copyingDialog_->setEnabled(enabled);
}

void GuiGrabUi::hideCopying() {
    copyingDialog_->hide();
}

void GuiGrabUi::setMainWindowEnabled(bool enabled) {
    setContentsEnabled(mainWindow_, enabled);
}

void GuiGrabUi::rowChanged(std::size_t row) {
    if (rowChanged_) {
        rowChanged_(row);
    }
}

void GuiGrabUi::showEncoderWait() {
    // start() clears the abort flag and places the window. Unlike the chosen-files path, no
    // modality is set here.
    encoderWait_->start();
}

void GuiGrabUi::setEncoderWaitTexts(const EncoderWaitTexts& texts) {
    encoderWait_->setTexts(texts);
}

void GuiGrabUi::hideEncoderWait() {
    // The abort flag survives hiding, so encoderWaitAborted still reports it until the next
    // start().
    encoderWait_->hide();
}

bool GuiGrabUi::encoderWaitAborted() {
    return encoderWait_->aborted();
}

void GuiGrabUi::showShutdown(const ShutdownTexts& texts) {
    shutdownDialog_->showTexts(shown(texts.caption), shown(texts.text1), shown(texts.text2));
}

void GuiGrabUi::setShutdownCountdown(const std::string& text) {
    shutdownDialog_->setCountdown(shown(text));
}

bool GuiGrabUi::shutdownAborted() {
    return shutdownDialog_->aborted();
}

void GuiGrabUi::hideShutdown() {
    shutdownDialog_->hide();
}

}  // namespace ps::gui
