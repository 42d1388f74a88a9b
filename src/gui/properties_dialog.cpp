#include "gui/properties_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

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
    auto* grid = new QGridLayout();
    auto label = [&](const char* key, int row, int column, QWidget* buddy = nullptr) {
        auto* l = new QLabel(uiText(shell_.texts, key), this);
        if (buddy != nullptr) {
            l->setBuddy(buddy);
        }
        grid->addWidget(l, row, column);
    };
    name_ = new QLineEdit(this);
    name_->setObjectName("NameField");
    label("NameProp", 0, 0, name_);
    grid->addWidget(name_, 0, 1, 1, 3);
    first_ = new QSpinBox(this);
    last_ = new QSpinBox(this);
    first_->setObjectName("FirstField");
    last_->setObjectName("LastField");
    for (QSpinBox* box : {first_, last_}) {
        box->setRange(-10000000, 10000000);
    }
    label("FirstProp", 1, 0, first_);
    grid->addWidget(first_, 1, 1);
    label("LastProp", 2, 0, last_);
    grid->addWidget(last_, 2, 1);
    total_ = new QLabel(this);
    total_->setObjectName("TotalLabel");
    label("TotalProp", 3, 0);
    grid->addWidget(total_, 3, 1);
    start_ = new QLineEdit(this);
    end_ = new QLineEdit(this);
    start_->setObjectName("StartField");
    end_->setObjectName("EndField");
    label("StartProp", 1, 2, start_);
    grid->addWidget(start_, 1, 3);
    label("EndProp", 2, 2, end_);
    grid->addWidget(end_, 2, 3);
    length_ = new QLabel(this);
    label("LengthProp", 3, 2);
    grid->addWidget(length_, 3, 3);
    size_ = new QLabel(this);
    label("SizeProp", 4, 0);
    grid->addWidget(size_, 4, 1);
    trackLength_ = new QLabel(this);
    grid->addWidget(trackLength_, 4, 3);
    layout->addLayout(grid);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("PositionSlider");
    slider_->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(slider_);
    auto* positions = new QHBoxLayout();
    positions->addWidget(new QLabel(uiText(shell_.texts, "InTrackProp"), this));
    inTrack_ = new QLabel(this);
    inTrack_->setObjectName("InTrackLabel");
    positions->addWidget(inTrack_);
    positions->addWidget(new QLabel(uiText(shell_.texts, "OnDiscProp"), this));
    onDisc_ = new QLabel(this);
    positions->addWidget(onDisc_);
    layout->addLayout(positions);

    auto* playerRow = new QHBoxLayout();
    auto* buttons = new QHBoxLayout();
    auto addButton = [this](QBoxLayout* row, const char* key) {
        auto* b = new QPushButton(uiText(shell_.texts, key), this);
        b->setObjectName(key);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    connect(addButton(playerRow, "PlayProp"), &QPushButton::clicked, this, [this] {
        takeTypedTimes();
        values_.play();
        timer_.start();
        show();
    });
    connect(addButton(playerRow, "StopProp"), &QPushButton::clicked, this, [this] {
        values_.stop();
        timer_.stop();
        show();
    });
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
    layout->addLayout(playerRow);
    connect(addButton(buttons, "ApplyBtn"), &QPushButton::clicked, this, [this] { apply(); });
    QPushButton* ok = addButton(buttons, "OKBtn");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(addButton(buttons, "CancelBtn"), &QPushButton::clicked, this,
            &PropertiesDialog::reject);
    layout->addLayout(buttons);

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
    connect(start_, &QLineEdit::editingFinished, this, &PropertiesDialog::takeTypedTimes);
    connect(end_, &QLineEdit::editingFinished, this, &PropertiesDialog::takeTypedTimes);
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { values_.name = text.toLatin1().toStdString(); });
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        values_.moveSlider(value);
        show();
    });
    timer_.setInterval(TrackProperties::kTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        values_.tick();
        if (!values_.timerRunning()) {
            timer_.stop();
        }
        show();
    });
}

void PropertiesDialog::load(int row) {
    row_ = row;
    applied_ = false;
    values_.open(shell_.disc.trackAtRow(static_cast<std::size_t>(row)));
    name_->setText(QString::fromLatin1(QByteArray::fromStdString(values_.name)));
    show();
}

bool PropertiesDialog::openFor(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= shell_.disc.rows.size()) {
        return false;
    }
    load(row);
    exec();
    return applied_;
}

void PropertiesDialog::show() {
    filling_ = true;
    first_->setValue(values_.first);
    last_->setValue(values_.last);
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
    if (!slider_->isSliderDown()) {
        slider_->setValue(values_.position);
    }
    inTrack_->setText(QString::fromStdString(values_.inTrackText()));
    onDisc_->setText(QString::fromStdString(values_.onDiscText()));
    filling_ = false;
}

void PropertiesDialog::takeTypedTimes() {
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
    timer_.stop();
    TrackRecord& track = shell_.disc.trackAtRow(static_cast<std::size_t>(row_));
    values_.apply(track);
    applied_ = true;
    load(row_);
    applied_ = true;
}

void PropertiesDialog::reject() {
    timer_.stop();
    values_.stop();
    QDialog::reject();
}

}  // namespace ps::gui
