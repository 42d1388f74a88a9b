/*
 * Shows one tip from the text table at a time, lets the user step through the tips and writes the
 * start-up check box straight into the settings. tip_ holds the tip on show, and showTip keeps it
 * clamped to 1..kTipCount; both step buttons pass it through StepTip. applyTexts rereads every
 * caption and the current tip's text. openBeside computes a place from the main window and its
 * screen, then shows the dialog without blocking, since it uses show rather than exec.
 */
#include "gui/tip_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/tip_of_the_day.h"
#include "gui/gui_texts.h"

namespace ps::gui {

TipDialog::TipDialog(Settings& settings, const TextTable& texts, QWidget* parent)
    : QDialog(parent), settings_(settings), texts_(texts) {
    setObjectName("TipDialog");
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading_->setFont(bold);
    text_ = new QLabel(this);
    text_->setObjectName("TipText");
    text_->setWordWrap(true);
    // Plain text makes the tip texts show as written, even if they contain characters that rich
    // text would read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The minimum size is about 48 characters by five lines, so a short tip cannot shrink the
    // label below it.
    text_->setMinimumSize(text_->fontMetrics().averageCharWidth() * 48,
                          text_->fontMetrics().lineSpacing() * 5);
    showAtStartup_ = new QCheckBox(this);
    showAtStartup_->setObjectName("ShowTipsBox");
    next_ = new QPushButton(this);
    next_->setObjectName("NextTipButton");
    next_->setDefault(true);
    previous_ = new QPushButton(this);
    previous_->setObjectName("PreviousTipButton");
    close_ = new QPushButton(this);
    close_->setObjectName("CloseButton");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(showAtStartup_);
    buttons->addStretch(1);
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(next_, &QPushButton::clicked, this, [this] { showTip(StepTip(tip_, 1)); });
    connect(previous_, &QPushButton::clicked, this, [this] { showTip(StepTip(tip_, -1)); });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    // The setting is written on every toggle. This includes the setChecked in openBeside whenever
    // that call changes the box's state.
    connect(showAtStartup_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.DisplayTipOfTheDay = on; });
    applyTexts();
}

void TipDialog::applyTexts() {
    setWindowTitle(uiText(texts_, "CaptionTip"));
    heading_->setText(uiText(texts_, "DidYouTip"));
    showAtStartup_->setText(uiText(texts_, "ShowTipsTip"));
    next_->setText(uiText(texts_, "NextTipsTip"));
    previous_->setText(uiText(texts_, "PrevTipsTip"));
    close_->setText(uiText(texts_, "CloseBtn"));
    // The current tip is shown again so that its text follows a change of text table.
    showTip(tip_);
}

void TipDialog::showTip(int tip) {
    // Out-of-range numbers are pinned: 0 shows tip 1, and anything above kTipCount shows the last
    // tip.
    tip_ = std::clamp(tip, 1, kTipCount);
    text_->setText(uiText(texts_, TipKey(tip_).c_str()));
}

void TipDialog::openBeside(QWidget* mainWindow, int tip, bool activate) {
    showTip(tip);
    showAtStartup_->setChecked(settings_.DisplayTipOfTheDay);
    adjustSize();
    const QScreen* screen =
        mainWindow != nullptr ? mainWindow->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024 by 768 area at the origin is assumed.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint place = area.topLeft();
    if (mainWindow != nullptr) {
        const QRect owner = mainWindow->frameGeometry();
        // The dialog is centred horizontally on the main window's frame, 130 pixels below its top.
        // Without a main window it stays at the area's top-left.
        place = QPoint(owner.center().x() - width() / 2, owner.top() + 130);
    }
    // The max keeps the upper bound from falling below area.left() when the dialog plus 160 pixels
    // is wider than the area, so clamp never gets a lower bound above its upper one. For an area
    // spanning x 0 to 1919 and a dialog 400 wide, x is at most 1919 - 160 - 400 = 1359.
    place.setX(
        std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - 160 - width())));
    place.setY(
        std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - 160 - height())));
    move(place);
    // At start-up the tip comes up beside the main window without taking the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    show();
    raise();
    if (activate) {
        activateWindow();
    }
}

}  // namespace ps::gui
