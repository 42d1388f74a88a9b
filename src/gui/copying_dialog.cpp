/*
 * Holds the window-placement helpers shared by dialogs, a small painted strip used for the level
 * meter and the synch indicator, and the copying window that shows a CopyingWindow model.
 * placeRelativeTo sizes the window, calls keepOnScreen, then moves it beside its owner or centres
 * it; keepOnScreen tightens margins, turns on tab scroll buttons and finally wraps a dialog's
 * contents in a scroll area while its minimum size still does not fit. CopyingDialog installs
 * showField as the model's changed callback, so the model pushes each changed field; showAll pulls
 * the display fields once, and the destructor clears the callback. Skip, Abort, close and Esc are
 * forwarded to the model.
 */
#include "gui/copying_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/message_box.h"

namespace ps::gui {

namespace {

// Eleven states give ten cells per meter strip; state 0 lights none.
constexpr int kMeterStates = 11;
// Sixteen states give fifteen cells; the last state lights the whole strip red, and the states
// below it are offsets.
constexpr int kSynchStates = 16;
// Each meter strip is 50 pixels wide, so its ten cells are 5 pixels each.
constexpr int kMeterStripWidth = 50;

const QColor kGreen(0x20, 0xB0, 0x20);
const QColor kYellow(0xE0, 0xC0, 0x00);
const QColor kRed(0xD0, 0x20, 0x20);

// Green for the lower part of a range, yellow, then red towards its top.
QColor cellColour(int step, int steps) {
    // Worked case for steps = 10: step 5 gives 0.56 (green), step 6 gives 0.67 (yellow), step 8
    // gives 0.89 (red). A range of one step is always green.
    const double position = steps > 1 ? static_cast<double>(step) / (steps - 1) : 0.0;
    if (position < 0.6) {
        return kGreen;
    }
    return position < 0.85 ? kYellow : kRed;
}

}  // namespace

void relayout(QWidget& window) {
    // Invalidating the child layouts drops cached size hints after texts change; activating the
    // top layout recomputes them.
    for (QLayout* layout : window.findChildren<QLayout*>()) {
        layout->invalidate();
    }
    if (QLayout* layout = window.layout()) {
        layout->activate();
    }
}

void placeRelativeTo(QWidget& window, const QWidget* owner, QPoint offset, PlaceRule rule) {
    // Without an owner the primary screen is used; with no screen at all the window stays where it
    // is.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The size the window will open with, after new texts or another layout. A window
    // never shown takes its size from its contents only as it is first shown: it takes
    // it now, so that the place is worked out for that size.
    relayout(window);
    // A window whose size has not yet been set is sized to its contents here.
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
    }
    // A window smaller than its minimum grows to it.
    if (window.width() < window.minimumWidth() || window.height() < window.minimumHeight()) {
        window.resize(window.size().expandedTo(window.minimumSize()));
    }
    const QRect area = screen->availableGeometry();
    // Runs before the size is measured, so the placing below uses the size after any shrinking.
    keepOnScreen(window, area);
    const QSize size = window.frameGeometry().size();
    QPoint place = owner != nullptr ? owner->frameGeometry().topLeft() + offset : area.topLeft();
    // By the corner, a wider window (a longer language, a larger scale) still opens
    // beside its owner, moved inside the screen below.
    const bool byCorner = rule == PlaceRule::ByCorner;
    // By the corner, the gap runs from the owner's corner plus offset to the screen edge;
    // otherwise it is the room left after the window. With right edge 1919, x 1300 and width 600:
    // ByCorner gives 620, the other rule 19.
    const int rightGap = area.right() + (byCorner ? 1 : -size.width()) - place.x();
    const int bottomGap = area.bottom() + (byCorner ? 1 : -size.height()) - place.y();
    if (owner == nullptr ||
        (byCorner ? rightGap <= 100 || bottomGap <= 80 : rightGap < 100 || bottomGap < 80)) {
        place = area.center() - QPoint(size.width() / 2, size.height() / 2);
    }
    window.move(place);
    // A second pass clamps the moved window into the area, such as a ByCorner window hanging past
    // the right edge.
    keepOnScreen(window, area);
}

namespace {

// Room the window needs beyond what it shows: the frame the window system draws.
QSize frameExtra(const QWidget& window) {
    return window.frameGeometry().size() - window.geometry().size();
}

bool fits(const QWidget& window, const QRect& area) {
    // The need is the larger of the minimum size hint and the minimum size, plus the window
    // system's frame.
    const QSize need =
        window.minimumSizeHint().expandedTo(window.minimumSize()) + frameExtra(window);
    return need.width() <= area.width() && need.height() <= area.height();
}

// Whether a layout item is (or holds) a button: the window's last one is its row of
// closing buttons, with what stands beside them.
bool holdsButtons(QLayoutItem* item) {
    if (QWidget* widget = item->widget()) {
        return qobject_cast<QDialogButtonBox*>(widget) != nullptr ||
               qobject_cast<QPushButton*>(widget) != nullptr;
    }
    if (QLayout* layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            if (holdsButtons(layout->itemAt(i))) {
                return true;
            }
        }
    }
    return false;
}

// Puts the window's contents into a scrolled part, all but its closing row of buttons
// (OK, Cancel, Abort), which stays in view below it or beside it.
void scrollContents(QWidget& window) {
    auto* top = qobject_cast<QBoxLayout*>(window.layout());
    // A FittingScroll child already present means the contents were wrapped before; wrapping twice
    // would nest scroll areas.
    if (top == nullptr || window.findChild<QScrollArea*>(QStringLiteral("FittingScroll"),
                                                         Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    QLayoutItem* buttons = nullptr;
    // The closing row is split off only when it is the last item and not the only one.
    if (top->count() > 1 && holdsButtons(top->itemAt(top->count() - 1))) {
        // takeAt removes the item from top, which is about to move into the scrolled part; it is
        // re-added to the outer layout below.
        buttons = top->takeAt(top->count() - 1);
    }
    // The margins are read before the layout moves; outer keeps the sides and bottom and drops the
    // top, which the moved layout still provides inside the scroll.
    const QMargins margins = top->contentsMargins();
    auto* scroll = new QScrollArea(&window);
    scroll->setObjectName(QStringLiteral("FittingScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* contents = new QWidget(scroll);
    // Takes the layout, with the controls it places, from the window.
    contents->setLayout(top);
    scroll->setWidget(contents);
    // The window has no layout once top has moved, so a new top layout can be installed on it.
    auto* outer = new QBoxLayout(top->direction(), &window);
    outer->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    outer->addWidget(scroll, 1);
    if (buttons != nullptr) {
        // A row that is a layout is re-added whole; a bare widget is re-added and the wrapping
        // item from takeAt, owned here, is deleted.
        if (QLayout* row = buttons->layout()) {
            outer->addLayout(row);
        } else {
            outer->addWidget(buttons->widget());
            delete buttons;
        }
    }
    // Activated now, so the fits and resize checks that follow see the new sizes.
    outer->activate();
}

}  // namespace

void keepOnScreen(QWidget& window, const QRect& area) {
    // Three steps, each taken only while the window still does not fit: tighter margins, scrolling
    // tab bars, then a scrolled dialog body.
    if (!fits(window, area)) {
        // Margins are capped at 3 pixels and never enlarged.
        constexpr int kTightMargin = 3;
        const QList<QLayout*> layouts = window.findChildren<QLayout*>();
        for (QLayout* layout : layouts) {
            const QMargins margins = layout->contentsMargins();
            layout->setContentsMargins(
                std::min(margins.left(), kTightMargin), std::min(margins.top(), kTightMargin),
                std::min(margins.right(), kTightMargin), std::min(margins.bottom(), kTightMargin));
        }
        if (QLayout* layout = window.layout()) {
            layout->activate();
        }
    }
    if (!fits(window, area)) {
        for (QTabBar* bar : window.findChildren<QTabBar*>()) {
            bar->setUsesScrollButtons(true);
            // The notebook's size is cached by the layout until it hears of the change.
            if (QWidget* notebook = bar->parentWidget()) {
                notebook->updateGeometry();
            }
        }
        if (QLayout* layout = window.layout()) {
            layout->activate();
        }
    }
    // Only dialogs get their contents moved into a scroll area.
    if (!fits(window, area) && qobject_cast<QDialog*>(&window) != nullptr) {
        scrollContents(window);
    }
    const QSize extra = frameExtra(window);
    // The room the client area may take, the frame taken off the available area.
    const QSize room = area.size() - extra;
    if (window.width() > room.width() || window.height() > room.height()) {
        // Bounded to the room but never below the minimum size, so a minimum larger than the
        // screen still wins.
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    }
    const QSize size = window.frameGeometry().size();
    QPoint place = window.frameGeometry().topLeft();
    // With the area from 0 to 1919, width 800 and x 1500, x becomes min(1500, 1120) = 1120; a
    // window wider than the area goes to the left edge.
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - size.width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - size.height())));
    if (place != window.frameGeometry().topLeft()) {
        window.move(place);
    }
}

StateStrip::StateStrip(int states, Kind kind, QWidget* parent)
    : QWidget(parent), states_(states), kind_(kind) {
    // Fifty by twelve pixels is the smallest the strip can be laid out.
    setMinimumSize(50, 12);
}

void StateStrip::setState(int state) {
    // Out-of-range states are clamped; a repaint is requested only on a real change.
    state = std::clamp(state, 0, states_ - 1);
    if (state != state_) {
        state_ = state;
        update();
    }
}

// The colour offset lets several strips colour as one long range instead of each restarting at
// green.
void StateStrip::setColourSpan(int firstCell, int allCells) {
    firstCell_ = firstCell;
    allCells_ = allCells;
    update();
}

void StateStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // A strip of one state has no cells and shows only its black background.
    const int cells = states_ - 1;
    if (cells <= 0) {
        return;
    }
    // Cells share the width evenly; each is drawn inset by 1 pixel at its sides and 2 at top and
    // bottom.
    const double width = static_cast<double>(this->width()) / cells;
    auto drawCell = [&](int cell, const QColor& colour) {
        painter.fillRect(QRectF(cell * width + 1, 2, width - 2, height() - 4), colour);
    };
    if (kind_ == Kind::Meter) {
        // An unset span (0) colours the strip on its own cells alone.
        const int allCells = allCells_ > 0 ? allCells_ : cells;
        for (int cell = 0; cell < state_; ++cell) {
            // Strip i lights its first state cells, coloured from its offset in the whole span.
            drawCell(cell, cellColour(firstCell_ + cell, allCells));
        }
        return;
    }
    // The top state lights every cell red.
    if (state_ == states_ - 1) {
        for (int cell = 0; cell < cells; ++cell) {
            drawCell(cell, kRed);
        }
        return;
    }
    // The middle cell marks exact synchronisation; the further the offset, the more
    // cells light towards its side.
    const int middle = cells / 2;
    const int half = (states_ - 2) / 2;
    drawCell(middle, kGreen);
    const bool right = state_ > half;
    const int level = right ? state_ - half : state_;
    for (int step = 1; step <= level; ++step) {
        const int cell = right ? middle + step : middle - step;
        if (cell >= 0 && cell < cells) {
            // Coloured over eight steps: step 4 gives 0.57 (green), step 5 gives 0.71 (yellow),
            // step 7 gives 1.0 (red).
            drawCell(cell, cellColour(step, half + 1));
        }
    }
}

CopyingDialog::CopyingDialog(CopyingWindow& model, const TextTable& texts, QWidget* parent)
    : QDialog(parent), model_(model), texts_(texts) {
    setObjectName("CopyingDialog");
    auto* layout = new QVBoxLayout(this);

    auto* meterRow = new QHBoxLayout();
    meterRow->setSpacing(0);
    for (std::size_t i = 0; i < meter_.size(); ++i) {
        StateStrip*& strip = meter_[i];
        strip = new StateStrip(kMeterStates, StateStrip::Kind::Meter, this);
        // Strip i starts its colour at i times ten within all strips' cells, so the row of strips
        // reads as one scale.
        strip->setColourSpan(static_cast<int>(i) * (kMeterStates - 1),
                             static_cast<int>(meter_.size()) * (kMeterStates - 1));
        strip->setFixedWidth(kMeterStripWidth);
        meterRow->addWidget(strip);
    }
    meterRow->addStretch(1);
    layout->addLayout(meterRow);
    synch_ = new StateStrip(kSynchStates, StateStrip::Kind::Synch, this);
    synch_->setObjectName("SynchIndicator");
    // The synch strip is as wide as four meter strips.
    synch_->setFixedWidth(kMeterStripWidth * 4);
    layout->addWidget(synch_);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    auto pair = [&](int row, int column, QLabel*& label, QLabel*& value) {
        label = new QLabel(this);
        value = new QLabel(this);
        // A minimum width keeps the grid from shifting as the values change length.
        value->setMinimumWidth(90);
        grid->addWidget(label, row, column * 2);
        grid->addWidget(value, row, column * 2 + 1);
    };
    pair(0, 0, writeLabel_, writeValue_);
    pair(0, 1, sizeLabel_, sizeValue_);
    pair(1, 0, readingLabel_, readingValue_);
    pair(1, 1, sectorsLabel_, sectorsValue_);
    pair(2, 0, elapsedLabel_, elapsedValue_);
    pair(2, 1, lengthLabel_, lengthValue_);
    pair(3, 0, leftLabel_, leftValue_);
    pair(3, 1, peakLabel_, peakValue_);
    layout->addLayout(grid);

    auto* progressRow = new QHBoxLayout();
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    // The percentage is shown in its own label beside the bar.
    progress_->setTextVisible(false);
    percentText_ = new QLabel(this);
    percentText_->setMinimumWidth(40);
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(percentText_);
    layout->addLayout(progressRow);

    speedLine_ = new QLabel(this);
    synchLine_ = new QLabel(this);
    statusLine_ = new QLabel(this);
    layout->addWidget(speedLine_);
    layout->addWidget(synchLine_);
    layout->addWidget(statusLine_);

    normalizationLine_ = new QLabel(this);
    encoderLine_ = new QLabel(this);
    // Hidden until setPlanLines gives them text.
    normalizationLine_->setVisible(false);
    encoderLine_->setVisible(false);
    layout->addWidget(normalizationLine_);
    layout->addWidget(encoderLine_);
    queueLine_ = new QLabel(this);
    queueLine_->setObjectName("EncoderQueueLine");
    // Plain text, so the queue line's characters are never taken as markup.
    queueLine_->setTextFormat(Qt::PlainText);
    queueLine_->setVisible(false);
    layout->addWidget(queueLine_);

    auto* buttons = new QHBoxLayout();
    skip_ = new QPushButton(this);
    skip_->setObjectName("SkipButton");
    // Without auto-default, Enter does not press Skip or Abort All.
    skip_->setAutoDefault(false);
    abortAll_ = new QPushButton(this);
    abortAll_->setObjectName("AbortAllButton");
    abortAll_->setAutoDefault(false);
    buttons->addWidget(skip_);
    buttons->addWidget(abortAll_);
    layout->addLayout(buttons);
    connect(skip_, &QPushButton::clicked, this, [this] { model_.SkipClick(); });
    connect(abortAll_, &QPushButton::clicked, this, [this] { model_.AbortAllClick(); });

    // The model calls this for each changed field; the destructor clears it again.
    model_.changed = [this](CopyingWindow::Field field) { showField(field); };
    // The job gives the caption with the track; until then the window names its work.
    setWindowTitle(decodedText(texts_, std::string(texts_.text("CopyingRip"))));
    // Labels are set before values; showAll then fills every display field once.
    applyTexts();
    showAll();
}

CopyingDialog::~CopyingDialog() {
    // The model lives on with the read method; it must not call into a deleted window.
    model_.changed = nullptr;
}

QString CopyingDialog::shown(const std::string& text) const {
    return decodedText(texts_, text);
}

void CopyingDialog::applyTexts() {
    // The model refreshes its label strings first, so the labels below read the new language.
    model_.applyTexts();
    writeLabel_->setText(shown(model_.writeLabel));
    sizeLabel_->setText(shown(model_.sizeLabel));
    readingLabel_->setText(shown(model_.readingSectorLabel));
    sectorsLabel_->setText(shown(model_.totalSectorsLabel));
    elapsedLabel_->setText(shown(model_.elapsedLabel));
    lengthLabel_->setText(shown(model_.trackLengthLabel));
    leftLabel_->setText(shown(model_.timeLeftLabel));
    peakLabel_->setText(shown(model_.peakLabel));
    skip_->setText(shown(model_.skipButton));
    abortAll_->setText(shown(model_.abortAllButton));
}

void CopyingDialog::showAll() {
    using Field = CopyingWindow::Field;
    // Visible and the two button texts are left out: applyTexts has set the buttons, and
    // visibility follows the model's own Visible push.
    for (Field field :
         {Field::DiscWrite, Field::TotalSize, Field::ReadingSector, Field::TotalSectors,
          Field::Percent, Field::Elapsed, Field::TrackLength, Field::TimeLeft, Field::SpeedLine,
          Field::Peak, Field::SynchLine, Field::StatusLine, Field::Meter, Field::SynchIndicator}) {
        showField(field);
    }
}

void CopyingDialog::showField(CopyingWindow::Field field) {
    using Field = CopyingWindow::Field;
    switch (field) {
        case Field::DiscWrite:
            writeValue_->setText(shown(model_.discWrite));
            break;
        case Field::TotalSize:
            sizeValue_->setText(shown(model_.totalSize));
            break;
        case Field::ReadingSector:
            readingValue_->setText(shown(model_.readingSector));
            break;
        case Field::TotalSectors:
            sectorsValue_->setText(shown(model_.totalSectors));
            break;
        case Field::Percent:
            progress_->setValue(model_.percent);
            percentText_->setText(shown(model_.percentText));
            break;
        case Field::Elapsed:
            elapsedValue_->setText(shown(model_.elapsed));
            break;
        case Field::TrackLength:
            lengthValue_->setText(shown(model_.trackLength));
            break;
        case Field::TimeLeft:
            leftValue_->setText(shown(model_.timeLeft));
            break;
        case Field::SpeedLine:
            speedLine_->setText(shown(model_.speedLine));
            break;
        case Field::Peak:
            peakValue_->setText(shown(model_.peak));
            break;
        case Field::SynchLine:
            synchLine_->setText(shown(model_.synchLine));
            break;
        case Field::StatusLine:
            statusLine_->setText(shown(model_.statusLine));
            break;
        case Field::Meter:
            for (std::size_t i = 0; i < meter_.size(); ++i) {
                meter_[i]->setState(model_.meter[i]);
            }
            break;
        case Field::SynchIndicator:
            synch_->setState(model_.synchIndicator);
            break;
        case Field::SkipButton:
            skip_->setText(shown(model_.skipButton));
            break;
        case Field::AbortAllButton:
            abortAll_->setText(shown(model_.abortAllButton));
            break;
        case Field::Visible:
            // Acts only when the model's visibility differs, so repeated pushes do not raise the
            // window again.
            if (model_.visible() != isVisible()) {
                setVisible(model_.visible());
                if (isVisible()) {
                    // Its Skip and Abort keys are what the user types while it shows, the
                    // main window being disabled; X without a window manager gives a
                    // window that appears no keyboard by itself.
                    raise();
                    activateWindow();
                }
            }
            break;
    }
}

void CopyingDialog::setPlanLines(const QString& normalization, const QString& encoder) {
    normalizationLine_->setText(normalization);
    // An empty text hides its line, so no blank line shows.
    normalizationLine_->setVisible(!normalization.isEmpty());
    encoderLine_->setText(encoder);
    encoderLine_->setVisible(!encoder.isEmpty());
}

void CopyingDialog::setQueueLine(const QString& line) {
    queueLine_->setText(line);
    queueLine_->setVisible(!line.isEmpty());
}

void CopyingDialog::closeEvent(QCloseEvent* event) {
    // The model is told of the close; the event is accepted, so the window closes.
    model_.Close();
    event->accept();
}

// Esc counts as closing the window.
void CopyingDialog::reject() {
    // QDialog::reject is not called, so Esc does not hide the window itself; whether it goes is
    // left to the model's Visible field.
    model_.Close();
}

}  // namespace ps::gui
