/*
 * Shows a countdown window whose title bar has no close box. showTexts resets the abort flag,
 * fills the texts and shows the window without blocking, and setCountdown then updates the large
 * centred figure as often as the caller likes. The Abort button and Esc both only set aborted_,
 * and a close request from the system is ignored, so the window stays open until its owner hides
 * it.
 */
#include "gui/shutdown_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/gui_texts.h"

namespace ps::gui {

ShutdownDialog::ShutdownDialog(const TextTable& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), texts_(texts) {
    setObjectName("ShutdownDialog");
    auto* layout = new QVBoxLayout(this);
    text1_ = new QLabel(this);
    text2_ = new QLabel(this);
    for (QLabel* label : {text1_, text2_}) {
        label->setWordWrap(true);
        label->setMinimumWidth(360);
        layout->addWidget(label);
    }
    countdown_ = new QLabel(this);
    countdown_->setObjectName("Countdown");
    countdown_->setAlignment(Qt::AlignCenter);
    QFont large = countdown_->font();
    // The countdown is 1.6 times the label's normal point size and bold, so it stands out above
    // the two wrapped texts.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    countdown_->setFont(large);
    layout->addWidget(countdown_);
    auto* buttons = new QHBoxLayout();
    abort_ = new QPushButton(this);
    abort_->setObjectName("AbortButton");
    buttons->addStretch(1);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The click only records the abort and does not close the window.
    connect(abort_, &QPushButton::clicked, this, [this] { aborted_ = true; });
    applyTexts();
    setWindowTitle(uiText(texts_, "CaptionShutdown"));
}

void ShutdownDialog::applyTexts() {
    abort_->setText(uiText(texts_, "AbortBtn"));
}

void ShutdownDialog::showTexts(const QString& caption, const QString& text1, const QString& text2) {
    // Each showing starts without an abort, so an abort from an earlier countdown does not end
    // this one.
    aborted_ = false;
    setWindowTitle(caption);
    text1_->setText(text1);
    text2_->setText(text2);
    // The second text's label takes no room when there is no second text.
    text2_->setVisible(!text2.isEmpty());
    countdown_->clear();
    // show() rather than exec(), so the caller's countdown goes on running while the window is up.
    show();
    raise();
    abort_->setFocus();
}

void ShutdownDialog::setCountdown(const QString& text) {
    countdown_->setText(text);
}

// The close box is disabled; a close request from the system does not end the countdown
// without the user's abort.
void ShutdownDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// Esc aborts like the button.
void ShutdownDialog::reject() {
    // QDialog::reject is not called, so Esc leaves the window open, just as the button does.
    aborted_ = true;
}

}  // namespace ps::gui
