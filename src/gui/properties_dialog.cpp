/*
 * Dialog for one track's properties: its name, its range as sectors and as times, the codes the
 * disc carries, and a small player for finding the start and end. All values live in values_. Each
 * user action first writes into values_, then show copies values_ back into every widget, with
 * filling_ set during that copy so the spin boxes' change signals do not feed it back. apply
 * writes the values into the disc's track, reloads the row and refreshes the shell's estimates;
 * openFor runs the dialog modally and reports whether anything was applied.
 */
#include "gui/properties_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "cdaccess/read_method.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

PropertiesDialog::PropertiesDialog(ProgramShell& shell, QWidget* parent)
    : QDialog(parent),
      shell_(shell),
      drive_(*shell.readMethod),
      values_(drive_, shell.readMethod->currentAccessMode == access_mode::kAnalog) {
    setObjectName("PropertiesDialog");
    setWindowTitle(uiText(shell_.texts, "CaptionProp"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    name_ = new QLineEdit(this);
    name_->setObjectName("NameField");
    auto* nameRow = new QHBoxLayout();
    auto* nameLabel = new QLabel(uiText(shell_.texts, "NameProp"), this);
    nameLabel->setBuddy(name_);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    layout->addLayout(nameRow);

    auto* ranges = new QHBoxLayout();
    auto* sectors = new QGroupBox(uiText(shell_.texts, "Group3Prop"), this);
    sectors->setObjectName("Group3Prop");
    auto* sectorGrid = new QGridLayout(sectors);
    auto* times = new QGroupBox(uiText(shell_.texts, "Group2Prop"), this);
    times->setObjectName("Group2Prop");
    auto* timeGrid = new QGridLayout(times);
    // Puts a caption in column 0 of a grid row; given a buddy, the caption's shortcut focuses that
    // field.
    auto label = [this](QGridLayout* grid, const char* key, int row, QWidget* buddy = nullptr) {
        auto* l = new QLabel(uiText(shell_.texts, key), this);
        if (buddy != nullptr) {
            l->setBuddy(buddy);
        }
        grid->addWidget(l, row, 0);
    };
    first_ = new QSpinBox(this);
    last_ = new QSpinBox(this);
    first_->setObjectName("FirstField");
    last_->setObjectName("LastField");
    for (QSpinBox* box : {first_, last_}) {
        // A spin box clamps the values it is given, so this wide range lets show pass values_
        // through unchanged anywhere within ±10,000,000.
        box->setRange(-10000000, 10000000);
    }
    label(sectorGrid, "FirstProp", 0, first_);
    sectorGrid->addWidget(first_, 0, 1);
    label(sectorGrid, "LastProp", 1, last_);
    sectorGrid->addWidget(last_, 1, 1);
    total_ = new QLabel(this);
    total_->setObjectName("TotalLabel");
    label(sectorGrid, "TotalProp", 2);
    sectorGrid->addWidget(total_, 2, 1);
    start_ = new QLineEdit(this);
    end_ = new QLineEdit(this);
    start_->setObjectName("StartField");
    end_->setObjectName("EndField");
    label(timeGrid, "StartProp", 0, start_);
    timeGrid->addWidget(start_, 0, 1);
    timeGrid->addLayout(secondButtons(start_, true), 0, 2);
    label(timeGrid, "EndProp", 1, end_);
    timeGrid->addWidget(end_, 1, 1);
    timeGrid->addLayout(secondButtons(end_, false), 1, 2);
    length_ = new QLabel(this);
    length_->setObjectName("LengthLabel");
    label(timeGrid, "LengthProp", 2);
    timeGrid->addWidget(length_, 2, 1);
    ranges->addWidget(sectors);
    ranges->addWidget(times);
    layout->addLayout(ranges);
    auto* sizeRow = new QHBoxLayout();
    sizeRow->addWidget(new QLabel(uiText(shell_.texts, "SizeProp"), this));
    size_ = new QLabel(this);
    size_->setObjectName("SizeLabel");
    sizeRow->addWidget(size_, 1);
    layout->addLayout(sizeRow);
    // The codes the disc carries; a row shows only what the disc has.
    auto* codes = new QGridLayout();
    // Each code gets a caption and a plain-text, selectable value; load hides both when the code
    // is empty.
    auto codeRow = [&](const char* key, int row, QLabel*& caption, QLabel*& value) {
        caption = new QLabel(uiText(shell_.texts, key), this);
        value = new QLabel(this);
        value->setObjectName(key);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        codes->addWidget(caption, row, 0);
        codes->addWidget(value, row, 1);
    };
    codeRow("IsrcProp", 0, isrcCaption_, isrc_);
    codeRow("CatalogueProp", 1, catalogueCaption_, catalogue_);
    codeRow("PregapProp", 2, pregapCaption_, pregap_);
    codes->setColumnStretch(1, 1);
    layout->addLayout(codes);

    auto* position = new QGroupBox(uiText(shell_.texts, "Group1Prop"), this);
    position->setObjectName("Group1Prop");
    auto* positionLayout = new QVBoxLayout(position);
    auto* sliderRow = new QHBoxLayout();
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("PositionSlider");
    slider_->setTickPosition(QSlider::TicksBelow);
    sliderRow->addWidget(slider_, 1);
    trackLength_ = new QLabel(this);
    trackLength_->setObjectName("TrackLengthLabel");
    sliderRow->addWidget(trackLength_);
    positionLayout->addLayout(sliderRow);
    auto* positions = new QHBoxLayout();
    positions->addWidget(new QLabel(uiText(shell_.texts, "InTrackProp"), this));
    inTrack_ = new QLabel(this);
    inTrack_->setObjectName("InTrackLabel");
    positions->addWidget(inTrack_);
    positions->addStretch(1);
    positions->addWidget(new QLabel(uiText(shell_.texts, "OnDiscProp"), this));
    onDisc_ = new QLabel(this);
    onDisc_->setObjectName("OnDiscLabel");
    positions->addWidget(onDisc_);
    positionLayout->addLayout(positions);
    layout->addWidget(position);

    auto* playerRow = new QHBoxLayout();
    auto* buttons = new QHBoxLayout();
    auto addButton = [this](QBoxLayout* row, const char* key) {
        auto* b = new QPushButton(uiText(shell_.texts, key), this);
        b->setObjectName(key);
        // No button turns default through focus, so Enter reaches only OK.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton* play = addButton(playerRow, "PlayProp");
    QPushButton* stop = addButton(playerRow, "StopProp");
    // The media keys play and stop the track as on the main window's player.
    play->setShortcut(QKeySequence(Qt::Key_MediaPlay));
    stop->setShortcut(QKeySequence(Qt::Key_MediaStop));
    connect(play, &QPushButton::clicked, this, [this] {
        // Typed times are taken first, so playback uses what the fields show.
        takeTypedTimes();
        emit aboutToPlay();
        // The analog-mode note appears at most once per dialog.
        if (values_.analog() && !analogToldOnce_) {
            analogToldOnce_ = true;
            showTextMessage(this, QMessageBox::Information, shell_.texts, "AnalogPlayProp",
                            nullptr);
        }
        // If play fails, the timer stays off and a not-ready warning is shown.
        if (!values_.play()) {
            show();
            showTextMessage(this, QMessageBox::Warning, shell_.texts, "NotReady1Rip", nullptr);
            return;
        }
        timer_.start();
        show();
    });
    connect(stop, &QPushButton::clicked, this, &PropertiesDialog::stopPlaying);
    connect(addButton(playerRow, "SetStartProp"), &QPushButton::clicked, this, [this] {
        takeTypedTimes();
        values_.setStart();
        show();
    });
    connect(addButton(playerRow, "SetEndProp"), &QPushButton::clicked, this, [this] {
        takeTypedTimes();
        values_.setEnd();
        show();
    });
    positionLayout->addLayout(playerRow);
    connect(addButton(buttons, "ApplyBtn"), &QPushButton::clicked, this, [this] { apply(); });
    QPushButton* ok = addButton(buttons, "OKBtn");
    ok->setDefault(true);
    // OK applies and then closes; Cancel closes without applying, though earlier Apply clicks stay
    // applied.
    connect(ok, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(addButton(buttons, "CancelBtn"), &QPushButton::clicked, this,
            &PropertiesDialog::reject);
    layout->addLayout(buttons);

    // filling_ is set while show writes the spin boxes, so only the user's own changes reach
    // values_.
    connect(first_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!filling_) {
            values_.typeFirst(value);
            show();
        }
    });
    connect(last_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!filling_) {
            values_.typeLast(value);
            show();
        }
    });
    // Typed times are read when editing ends, not on each key.
    connect(start_, &QLineEdit::editingFinished, this, &PropertiesDialog::takeTypedTimes);
    connect(end_, &QLineEdit::editingFinished, this, &PropertiesDialog::takeTypedTimes);
    // textEdited fires only for the user's typing, not for load's setText; the name is stored as
    // UTF-8.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { values_.name = text.toUtf8().toStdString(); });
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        values_.moveSlider(value);
        show();
    });
    timer_.setInterval(TrackProperties::kTimerMs);
    // The timer stops itself once values_ reports that its timer no longer runs.
    connect(&timer_, &QTimer::timeout, this, [this] {
        values_.tick();
        if (!values_.timerRunning()) {
            timer_.stop();
        }
        show();
    });
}

void PropertiesDialog::stopPlaying() {
    values_.stop();
    timer_.stop();
    show();
}

// Two small arrow buttons step the start or the end by kSecond up or down. They repeat while held
// and take no focus, and any pending typed text is taken before each step.
QVBoxLayout* PropertiesDialog::secondButtons(QLineEdit* field, bool start) {
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    for (const int step : {TrackProperties::kSecond, -TrackProperties::kSecond}) {
        auto* b = new QToolButton(this);
        b->setObjectName(field->objectName() + (step > 0 ? "Up" : "Down"));
        b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        connect(b, &QToolButton::clicked, this, [this, start, step] {
            takeTypedTimes();
            values_.stepTime(start, step);
            show();
        });
        column->addWidget(b);
    }
    return column;
}

QPoint PropertiesDialog::placement(const QRect& mainWindow, const QSize& size,
                                   const QRect& screen) {
    // The preferred place is 98 right and 100 below the main window's top-left corner, kept only
    // with 100 pixels left to the screen's right edge and 80 to its bottom. For example, a 600 by
    // 400 dialog beside a main window at 0,0 on a 1920 by 1080 screen stays at 98,100; on a 640 by
    // 480 screen the right margin is negative, so the dialog is centred at 20,40.
    const QPoint beside = mainWindow.topLeft() + QPoint(98, 100);
    const bool roomRight = screen.right() - (beside.x() + size.width() - 1) >= 100;
    const bool roomBelow = screen.bottom() - (beside.y() + size.height() - 1) >= 80;
    if (roomRight && roomBelow) {
        return beside;
    }
    return screen.topLeft() +
           QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
}

void PropertiesDialog::placeBeside(QWidget* mainWindow) {
    // adjustSize runs first so that the frame size reflects the laid-out contents.
    adjustSize();
    QScreen* screen = mainWindow->screen();
    // Without a screen, a 640 by 480 area is assumed.
    move(placement(mainWindow->frameGeometry(), frameGeometry().size(),
                   screen != nullptr ? screen->geometry() : QRect(0, 0, 640, 480)));
}

void PropertiesDialog::load(int row) {
    // applied_ is cleared each time a row is loaded.
    row_ = row;
    applied_ = false;
    const TrackRecord& track = shell_.disc.trackAtRow(static_cast<std::size_t>(row));
    values_.open(track);
    name_->setText(QString::fromUtf8(QByteArray::fromStdString(values_.name)));
    const auto showCode = [](QLabel* caption, QLabel* value, const std::string& code) {
        value->setText(QString::fromStdString(code));
        caption->setVisible(!code.empty());
        value->setVisible(!code.empty());
    };
    showCode(isrcCaption_, isrc_, track.metadata.isrc);
    showCode(catalogueCaption_, catalogue_, shell_.disc.mcn);
    // The pregap before the track (before track one: the hidden audio), as the Q
    // sub-channel says; asked for only here, as it costs reads of the disc.
    std::string pregap;
    // rows maps a grid row to the track number used by the index points.
    const int number = shell_.disc.rows[static_cast<std::size_t>(row)];
    // Only audio tracks with a read method are asked; a failed read, a missing track or a zero
    // pregap leaves the pregap row hidden.
    if (shell_.readMethod && !track.dataTrack) {
        const DiscIndexPoints points = shell_.readMethod->ReadIndexPoints();
        const TrackIndexPoints* found = points.read ? points.track(number) : nullptr;
        if (found != nullptr && found->pregapFrames > 0) {
            pregap = TrackProperties::TimeText(found->pregapFrames);
        }
    }
    showCode(pregapCaption_, pregap_, pregap);
    show();
}

bool PropertiesDialog::openFor(int row) {
    // An invalid row returns false without showing the dialog.
    if (row < 0 || static_cast<std::size_t>(row) >= shell_.disc.rows.size()) {
        return false;
    }
    load(row);
    exec();
    // The result is true if Apply or OK applied changes during this session, even when the session
    // ended with Cancel.
    return applied_;
}

void PropertiesDialog::show() {
    // filling_ stays set until every widget has been written.
    filling_ = true;
    first_->setValue(values_.first);
    last_->setValue(values_.last);
    // A field the user is typing in keeps its text.
    if (!start_->hasFocus()) {
        start_->setText(QString::fromStdString(values_.startText()));
    }
    if (!end_->hasFocus()) {
        end_->setText(QString::fromStdString(values_.endText()));
    }
    total_->setText(QString::fromStdString(values_.totalText()));
    length_->setText(QString::fromStdString(values_.lengthText()));
    size_->setText(
        QString::fromStdString(values_.sizeText(std::string(shell_.texts.text("BytesTextProp")))));
    trackLength_->setText(QString::fromStdString(values_.trackLengthText()));
    slider_->setRange(values_.trackStart, values_.trackEnd);
    slider_->setTickInterval(values_.tickSpacing());
    // The slider is not moved under the user's drag.
    if (!slider_->isSliderDown()) {
        slider_->setValue(values_.position);
    }
    inTrack_->setText(QString::fromStdString(values_.inTrackText()));
    onDisc_->setText(QString::fromStdString(values_.onDiscText()));
    filling_ = false;
}

void PropertiesDialog::takeTypedTimes() {
    // Only edited fields are parsed: the start text becomes values_.first and the end text becomes
    // values_.last through TypedTime. Clearing the modified flag stops the same text from being
    // parsed twice.
    if (start_->isModified()) {
        values_.first = TrackProperties::TypedTime(start_->text().toStdString());
        start_->setModified(false);
    }
    if (end_->isModified()) {
        values_.last = TrackProperties::TypedTime(end_->text().toStdString());
        end_->setModified(false);
    }
    show();
}

void PropertiesDialog::apply() {
    takeTypedTimes();
    // Typed times count before applying, and the playback timer stops.
    timer_.stop();
    TrackRecord& track = shell_.disc.trackAtRow(static_cast<std::size_t>(row_));
    // The name is copied before values_.apply, and that copy is what typedNames stores under the
    // row's track number.
    const std::string typed = values_.name;
    values_.apply(track);
    // The grid of a CDDB submission takes the name as typed.
    shell_.disc
        .typedNames[static_cast<std::size_t>(shell_.disc.rows[static_cast<std::size_t>(row_)])] =
        typed;
    applied_ = true;
    load(row_);
    // load clears applied_, so it is set again here; the reload shows the values as the track now
    // holds them.
    applied_ = true;
    // The estimates over the new range, then the row's time and size with them.
    shell_.tracks->updateTimeEstimate();
    shell_.tracks->updateDiskSpaceEstimate(false);
    // Listeners learn which row changed.
    emit rowApplied(row_);
}

void PropertiesDialog::reject() {
    // The timer and playback stop before the dialog closes.
    timer_.stop();
    values_.stop();
    QDialog::reject();
}

}  // namespace ps::gui
