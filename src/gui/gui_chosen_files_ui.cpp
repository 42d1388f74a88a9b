/*
 * Implements the chosen-files interface for the main window's normalize and encode batches by
 * passing each call to one of two windows: a PeakWindow this object creates as a child of the main
 * window, and an EncoderWaitDialog it is given and shares with the grab. The peak window is held
 * through a QPointer, so abortBatch and the codec progress adapter check it before use, while the
 * other methods assume it still exists. Codec progress reaches the peak window through an adapter
 * made on first request. Both windows become application-modal only when another modal window is
 * active at show time, and go back to non-modal when hidden.
 */
#include "gui/gui_chosen_files_ui.h"

#include <QApplication>
#include <QPushButton>

#include "gui/copying_dialog.h"
#include "gui/drop_choice_dialog.h"
#include "gui/gui_grab_ui.h"
#include "gui/message_box.h"
#include "gui/peak_window.h"
#include "gui/shutdown_dialog.h"
#include "gui/window_contents.h"

namespace ps::gui {
namespace {

// The codec's reports shown on the peak window.
class PeakCodecProgress final : public CodecProgress {
  public:
    // Keeps a reference to the owner's QPointer member rather than a raw pointer, so each report
    // sees whether the peak window still exists and is dropped once Qt has deleted it.
    explicit PeakCodecProgress(QPointer<PeakWindow>& peak) : peak_(peak) {}
    void percent(int value) override {
        if (peak_) {
            peak_->codecPercent(value);
        }
    }
    void level(int peak, int overallPercent) override {
        if (peak_) {
            peak_->codecLevel(peak, overallPercent);
        }
    }
    void times(const std::string& elapsed, const std::string& remaining) override {
        if (peak_) {
            peak_->codecTimes(elapsed, remaining);
        }
    }

  private:
    QPointer<PeakWindow>& peak_;
};

// Over a modal window (the MP3 settings' "Create an MP3 now") a progress window is modal
// too, or its buttons would not take a click.
void ShowAboveModal(QWidget& window) {
    // Modality is decided anew at each show from whatever is modal then: opened from a modal
    // settings dialog the window becomes ApplicationModal, opened from the plain main window it
    // stays NonModal. It is set before show(), since Qt applies a modality change only when a
    // window is shown.
    window.setWindowModality(QApplication::activeModalWidget() != nullptr ? Qt::ApplicationModal
                                                                          : Qt::NonModal);
    window.show();
    window.raise();
}

}  // namespace

GuiChosenFilesUi::GuiChosenFilesUi(QWidget& mainWindow, const TextTable& texts,
                                   EncoderWaitDialog& encoderWait)
    : mainWindow_(mainWindow), texts_(texts), encoderWait_(encoderWait) {
    // Created once here and reused for every batch and every codec file.
    peak_ = new PeakWindow(texts_, &mainWindow_);
}

void GuiChosenFilesUi::startCodecFile(const std::string& caption,
                                      const std::string& codecDescription,
                                      const std::string& meterLabel) {
    // Resets the peak window with an empty first text and 1 for both counts. The title is set
    // afterwards, from the caption decoded through the text table.
    peak_->resetForEncoding(std::string(), codecDescription, 1, 1, meterLabel);
    peak_->setWindowTitle(decodedText(texts_, caption));
}

CodecProgress* GuiChosenFilesUi::codecFileProgress() {
    // Made on the first request and reused, so every caller gets the same pointer, valid as long
    // as this object lives.
    if (!codecProgress_) {
        codecProgress_ = std::make_unique<PeakCodecProgress>(peak_);
    }
    return codecProgress_.get();
}

GuiChosenFilesUi::~GuiChosenFilesUi() {
    // If Qt has already deleted the window with the main window, data() is null and the delete
    // does nothing.
    delete peak_.data();
}

PeakWindow& GuiChosenFilesUi::peak() const {
    // Precondition: the peak window still exists, since the pointer is dereferenced unchecked.
    return *peak_;
}

void GuiChosenFilesUi::showMessage(const std::string& text, const std::string& title) {
    showTitledMessage(&mainWindow_, QMessageBox::Warning, text, title, texts_);
}

void GuiChosenFilesUi::setMainWindowEnabled(bool enabled) {
    // The peak window and the encoder's waiting window stay usable.
    setContentsEnabled(mainWindow_, enabled);
}

NormalizeProgress& GuiChosenFilesUi::peakWindow() {
    return *peak_;
}

void GuiChosenFilesUi::showPeakWindow(int fileCount) {
    // The window is prepared and placed before it is shown, so it first appears beside the main
    // window with the batch's file count.
    peak_->prepareBatch(fileCount);
    peak_->placeBeside(mainWindow_);
    ShowAboveModal(*peak_);
}

void GuiChosenFilesUi::hidePeakWindow() {
    peak_->hide();
    // Modality is cleared only after hiding, because a change made on a visible window would take
    // effect only at its next show.
    peak_->setWindowModality(Qt::NonModal);
}

void GuiChosenFilesUi::abortBatch() {
    // The window may already be gone with the main window.
    if (peak_) {
        peak_->abortAll();
    }
    // Goes through the button's own click, which sets the dialog's abort flag and runs its onAbort
    // callback. This happens only while the wait is showing.
    if (encoderWait_.isVisible()) {
        encoderWait_.abortButton()->click();
    }
}

bool GuiChosenFilesUi::abortAllRequested() {
    return peak_->abortAllRequested();
}

void GuiChosenFilesUi::clearSkip() {
    peak_->clearSkip();
}

void GuiChosenFilesUi::showEncoderWait() {
    // Set before start(), which shows the window, so the chosen modality takes effect on this
    // show.
    encoderWait_.setWindowModality(
        QApplication::activeModalWidget() != nullptr ? Qt::ApplicationModal : Qt::NonModal);
    encoderWait_.start();
}

void GuiChosenFilesUi::setEncoderWaitTexts(const EncoderWaitTexts& texts) {
    encoderWait_.setTexts(texts);
}

void GuiChosenFilesUi::setEncoderCaption(const std::string& caption) {
    // An empty caption falls back to the title the dialog has from construction; any other caption
    // is decoded through the text table.
    encoderWait_.setWindowTitle(caption.empty() ? QStringLiteral("Waiting for external MP3 encoder")
                                                : decodedText(texts_, caption));
}

void GuiChosenFilesUi::hideEncoderWait() {
    encoderWait_.hide();
    // Hidden first, for the same reason as in hidePeakWindow.
    encoderWait_.setWindowModality(Qt::NonModal);
}

bool GuiChosenFilesUi::encoderWaitAborted() {
    return encoderWait_.aborted();
}

DropChoice GuiChosenFilesUi::askDropChoice(bool severalFiles, bool encodingAvailable,
                                           bool& deleteWaves) {
    // deleteWaves goes straight to the dialog, which may change it.
    switch (
        DropChoiceDialog::ask(texts_, severalFiles, encodingAvailable, deleteWaves, &mainWindow_)) {
        case DropChoiceDialog::Choice::Normalize:
            return DropChoice::Normalize;
        case DropChoiceDialog::Choice::Encode:
            return DropChoice::Encode;
        case DropChoiceDialog::Choice::Both:
            return DropChoice::Both;
        case DropChoiceDialog::Choice::Cancel:
            // Cancel, and any value not listed above, fall through to DropChoice::Cancel.
            break;
    }
    return DropChoice::Cancel;
}

}  // namespace ps::gui
