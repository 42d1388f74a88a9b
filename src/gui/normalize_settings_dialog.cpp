/*
 * Shows the normalizing settings in two layouts, a simple page and an advanced page held in a
 * stack, with a button that switches between them. The add* helpers register every widget in maps
 * keyed by name or text key. applyTexts labels them from those maps, and box(), radio(), number(),
 * label() and button() look them up. Simple-page fields are twinned to their advanced
 * counterparts, so form() reads only the advanced widgets and fill() sets only them. openSettings
 * fills, runs the dialog modally and applies the form on OK. The advanced page also runs a batch
 * over a file list: running_, abort_ and closeAfterRun_ tie runBatch to the Abort button, Esc and
 * closing, and stage() and progress() report back.
 */
#include "gui/normalize_settings_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "app/program_shell.h"
#include "gui/copying_dialog.h"
#include "gui/general_settings_dialog.h"
#include "gui/gui_chosen_files_ui.h"
#include "gui/gui_texts.h"
#include "gui/local_path.h"
#include "gui/message_box.h"
#include "gui/peak_window.h"
#include "gui/preview_dialog.h"
#include "gui/window_behaviour.h"

namespace ps::gui {

namespace {

// Seven headings: the song, then three old and three new statistics; this count matches
// setColumnCount(7) and the column loops 1 to 6.
const char* const kResultColumns[] = {"SongColNorm",  "PeakColNorm", "AvgColNorm",  "CompColNorm",
                                      "NPeakColNorm", "NAvgColNorm", "NCompColNorm"};

// Column 0 keeps the file name encoded by QFile::encodeName under this role, apart from the path
// text shown.
constexpr int kPathRole = Qt::UserRole;

// Decodes the text as UTF-8.
QString ascii(const std::string& text) {
    return QString::fromUtf8(text);
}

std::string text(const UpDownField* field) {
    return field->text().toStdString();
}

}  // namespace

NormalizeSettingsDialog::NormalizeSettingsDialog(ProgramShell& shell, GuiChosenFilesUi& chosenFiles,
                                                 QWidget* parent)
    : QDialog(parent), shell_(shell), chosenFiles_(chosenFiles) {
    setObjectName("NormalizeSettingsDialog");
    setModal(true);
    pages_ = new QStackedWidget(this);
    // Both pages and list_ exist before applyTexts and showLayout run below, since both touch
    // widgets from either page.
    simplePage_ = makeSimplePage();
    advancedPage_ = makeAdvancedPage();
    pages_->addWidget(simplePage_);
    pages_->addWidget(advancedPage_);

    layout_ = new QPushButton(this);
    layout_->setObjectName("LayoutButton");
    ok_ = new QPushButton(this);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("CancelButton");
    connect(layout_, &QPushButton::clicked, this, [this] { showLayout(!advanced_); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Goes to this class's reject, not QDialog's, so Cancel during a batch stops it before
    // closing.
    connect(cancel_, &QPushButton::clicked, this, &NormalizeSettingsDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(layout_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    applyTexts();
    keepDefaultButton(*this, ok_);
    greyLabelsWithTheirFields(*this);
    // Runs last: it sizes the window for the simple page and applies the enabling rules.
    showLayout(false);
}

// A click on one of these labels toggles the given box, as a click on the box's own text would.
void NormalizeSettingsDialog::toggleOnClick(QLabel* label, QCheckBox* box) {
    conditionLabels_[label] = box;
    label->installEventFilter(this);
}

bool NormalizeSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on a registered label whose box is enabled is consumed; every
    // other event goes on as usual.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const auto it = conditionLabels_.find(watched);
        if (it != conditionLabels_.end() && it->second->isEnabled()) {
            it->second->toggle();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Boxes are keyed by object name because "UseNorm" serves two boxes; the text key rides along as
// the "textKey" property for applyTexts.
QCheckBox* NormalizeSettingsDialog::addBox(const char* key, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    boxes_[name] = box;
    // Puts a null entry in labels_ under the key; label() and applyTexts both pass over null
    // entries.
    labels_.emplace(key, nullptr);
    box->setProperty("textKey", key);
    // Every toggle reapplies the enabling rules.
    connect(box, &QCheckBox::toggled, this, &NormalizeSettingsDialog::followRules);
    return box;
}

QRadioButton* NormalizeSettingsDialog::addRadio(const char* key, QWidget* parent) {
    auto* radio = new QRadioButton(parent);
    // The key is both the object name and the text key.
    radio->setObjectName(key);
    radios_[key] = radio;
    connect(radio, &QRadioButton::toggled, this, &NormalizeSettingsDialog::followRules);
    return radio;
}

UpDownField* NormalizeSettingsDialog::addNumber(const char* name, QWidget* parent) {
    // Every number field here is a percent field.
    auto* field = new UpDownField(NumberField::Kind::Percent, parent);
    field->setObjectName(name);
    numbers_[name] = field;
    return field;
}

QLabel* NormalizeSettingsDialog::addLabel(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Several labels share a key: "LowerNorm" is added three times, once on the simple page and
    // once for each advanced condition row.
    labels_.emplace(key, label);
    return label;
}

QPushButton* NormalizeSettingsDialog::addButton(const char* key, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setAutoDefault(false);
    buttons_[key] = button;
    return button;
}

QCheckBox* NormalizeSettingsDialog::box(const char* key) const {
    auto it = boxes_.find(key);
    return it != boxes_.end() ? it->second : nullptr;
}

QRadioButton* NormalizeSettingsDialog::radio(const char* key) const {
    auto it = radios_.find(key);
    return it != radios_.end() ? it->second : nullptr;
}

UpDownField* NormalizeSettingsDialog::number(const char* name) const {
    auto it = numbers_.find(name);
    return it != numbers_.end() ? it->second : nullptr;
}

// Counts only non-null labels, in the order they were added: label("LowerNorm", 2) gives the
// average row's label.
QLabel* NormalizeSettingsDialog::label(const char* key, int which) const {
    auto [it, end] = labels_.equal_range(key);
    for (; it != end; ++it) {
        if (it->second != nullptr && which-- == 0) {
            return it->second;
        }
    }
    return nullptr;
}

QPushButton* NormalizeSettingsDialog::button(const char* key) const {
    auto it = buttons_.find(key);
    return it != buttons_.end() ? it->second : nullptr;
}

void NormalizeSettingsDialog::twin(UpDownField* a, UpDownField* b) {
    connect(a->edit(), &QLineEdit::textChanged, b, [b](const QString& value) {
        // The equality check stops the two fields from setting each other without end.
        if (b->text() != value) {
            b->setText(value);
        }
    });
    connect(b->edit(), &QLineEdit::textChanged, a, [a](const QString& value) {
        if (a->text() != value) {
            a->setText(value);
        }
    });
}

void NormalizeSettingsDialog::twin(QCheckBox* a, QCheckBox* b) {
    // setChecked with an unchanged state emits no toggled, so the pair settles after one round.
    connect(a, &QCheckBox::toggled, b, &QCheckBox::setChecked);
    connect(b, &QCheckBox::toggled, a, &QCheckBox::setChecked);
}

QWidget* NormalizeSettingsDialog::makeSimplePage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    layout->addWidget(addBox("UseNorm", "UseSimple", page), 0, 0, 1, 5);
    QLabel* to = addLabel("NormTo", page);
    UpDownField* target = addNumber("SimpleTo", page);
    to->setBuddy(target);
    layout->addWidget(to, 1, 0);
    layout->addWidget(target, 1, 1);
    auto* percent = new QLabel(QStringLiteral("%"), page);
    percent->setBuddy(target);
    layout->addWidget(percent, 1, 2);
    QCheckBox* onlyIf = addBox("ButOnlyNorm", "OnlyIfSimple", page);
    layout->addWidget(onlyIf, 2, 0, 1, 5);
    QLabel* lower = addLabel("LowerNorm", page);
    UpDownField* low = addNumber("SimpleLow", page);
    lower->setBuddy(low);
    QLabel* higher = addLabel("HigherNorm", page);
    UpDownField* high = addNumber("SimpleHigh", page);
    higher->setBuddy(high);
    QLabel* orLabel = addLabel("OrNorm", page);
    // "or" points to the low field, and clicking any of the three condition labels toggles the
    // OnlyIf box.
    orLabel->setBuddy(low);
    for (QLabel* label : {lower, orLabel, higher}) {
        toggleOnClick(label, onlyIf);
    }
    layout->addWidget(lower, 3, 0);
    layout->addWidget(low, 3, 1);
    layout->addWidget(orLabel, 3, 2);
    layout->addWidget(higher, 3, 3);
    layout->addWidget(high, 3, 4);
    QLabel* now = addLabel("NowNorm", page);
    QPushButton* browse = addButton("BrowseBtn", page);
    // Browse normalizes the chosen files at once instead of adding them to the batch list.
    connect(browse, &QPushButton::clicked, this, [this] { chooseFiles(false); });
    layout->addWidget(now, 4, 0, 1, 3);
    layout->addWidget(browse, 4, 3, 1, 2);
    layout->setColumnStretch(5, 1);
    layout->setRowStretch(5, 1);
    return page;
}

QWidget* NormalizeSettingsDialog::makeAdvancedPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    advancedSettings_ = new QWidget(page);
    auto* settings = new QGridLayout(advancedSettings_);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->addWidget(addBox("UseNorm", "UseAdvanced", advancedSettings_), 0, 0, 1, 6);
    auto* targets = new QButtonGroup(advancedSettings_);
    QRadioButton* peakTo = addRadio("PeakToNorm", advancedSettings_);
    QRadioButton* avgTo = addRadio("AvgToNorm", advancedSettings_);
    targets->addButton(peakTo);
    targets->addButton(avgTo);
    settings->addWidget(peakTo, 1, 0);
    settings->addWidget(addNumber("PeakTo", advancedSettings_), 1, 1);
    settings->addWidget(avgTo, 2, 0);
    settings->addWidget(addNumber("AvgTo", advancedSettings_), 2, 1);
    settings->addWidget(addLabel("ButOnly2Norm", advancedSettings_), 3, 0, 1, 6);
    int row = 4;
    // Adds two condition rows, peak on grid row 4 and average on row 5, each laid out like the
    // simple page's condition row.
    for (const auto& [key, name, lowName, highName] :
         {std::tuple{"PeakIsNorm", "PeakIs", "PeakLow", "PeakHigh"},
          std::tuple{"AvgIsNorm", "AvgIs", "AvgLow", "AvgHigh"}}) {
        QCheckBox* condition = addBox(key, name, advancedSettings_);
        settings->addWidget(condition, row, 0);
        QLabel* lower = addLabel("LowerNorm", advancedSettings_);
        UpDownField* low = addNumber(lowName, advancedSettings_);
        lower->setBuddy(low);
        QLabel* higher = addLabel("HigherNorm", advancedSettings_);
        UpDownField* high = addNumber(highName, advancedSettings_);
        higher->setBuddy(high);
        QLabel* orLabel = addLabel("OrNorm", advancedSettings_);
        orLabel->setBuddy(low);
        for (QLabel* label : {lower, orLabel, higher}) {
            toggleOnClick(label, condition);
        }
        settings->addWidget(lower, row, 1);
        settings->addWidget(low, row, 2);
        settings->addWidget(orLabel, row, 3);
        settings->addWidget(higher, row, 4);
        settings->addWidget(high, row, 5);
        ++row;
    }
    settings->setColumnStretch(6, 1);

    compressionGroup_ = new QGroupBox(page);
    auto* compression = new QGridLayout(compressionGroup_);
    auto* when = new QButtonGroup(compressionGroup_);
    int column = 0;
    // Radio order 0, 1, 2 matches the values of compressionWhen used by fill() and form().
    for (const char* key : {"NeverNorm", "AlwaysNorm", "WhenNeededNorm"}) {
        QRadioButton* choice = addRadio(key, compressionGroup_);
        when->addButton(choice);
        compression->addWidget(choice, 1, column++);
    }
    QLabel* maximum = addLabel("MaximumNorm", compressionGroup_);
    slider_ = new QSlider(Qt::Horizontal, compressionGroup_);
    slider_->setObjectName("CompressSlider");
    slider_->setRange(0, 100);
    maximum->setBuddy(slider_);
    sliderValue_ = new QLabel(QStringLiteral("0%"), compressionGroup_);
    // Wide enough for "100%", so the layout keeps its size as the value changes.
    sliderValue_->setMinimumWidth(sliderValue_->fontMetrics().horizontalAdvance("100%"));
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { sliderValue_->setText(QStringLiteral("%1%").arg(value)); });
    compression->addWidget(maximum, 2, 0);
    compression->addWidget(slider_, 2, 1, 1, 2);
    compression->addWidget(sliderValue_, 2, 3);
    compression->addWidget(addBox("DontNorm", "DontCompress", compressionGroup_), 3, 0);
    QLabel* with = addLabel("WithNorm", compressionGroup_);
    UpDownField* limit = addNumber("CompressLimit", compressionGroup_);
    with->setBuddy(limit);
    compression->addWidget(with, 3, 1);
    compression->addWidget(limit, 3, 2);
    auto* percent = new QLabel(QStringLiteral("%"), compressionGroup_);
    percent->setBuddy(limit);
    compression->addWidget(percent, 3, 3);

    // One above the other, so that the window fits a screen at twice the scale.
    layout->addWidget(advancedSettings_);
    layout->addWidget(compressionGroup_);
    layout->addWidget(addBox("ToNewNorm", "ToNew", page));

    list_ = new QTreeWidget(page);
    list_->setObjectName("BatchList");
    list_->setColumnCount(7);
    list_->setRootIsDecorated(false);
    // A long path loses its middle, so that the file name stays in view.
    list_->setTextElideMode(Qt::ElideMiddle);
    // Rows can be reordered by dragging; runBatch takes them in the order shown.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The path column is user-sized, starting at 220 pixels; the six number columns fit their
    // contents.
    list_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    list_->header()->resizeSection(0, 220);
    list_->header()->setStretchLastSection(false);
    list_->setMinimumHeight(list_->fontMetrics().lineSpacing() * 5);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setSectionsClickable(true);
    // Only a click on the path heading sorts, ascending; the other headings do nothing.
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0) {
            list_->sortItems(0, Qt::AscendingOrder);
        }
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &NormalizeSettingsDialog::followList);
    layout->addWidget(list_, 1);

    auto* batch = new QHBoxLayout();
    for (const char* key :
         {"AddNorm", "RemoveNorm", "ModifyNorm", "TestNorm", "PreviewNorm", "AbortNorm"}) {
        batch->addWidget(addButton(key, page));
    }
    progress_ = new QProgressBar(page);
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    percent_ = new QLabel(QStringLiteral("0%"), page);
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance("100%"));
    batch->addStretch(1);
    layout->addLayout(batch);
    // The bar has a row of its own, so that the buttons fit a screen at twice the scale.
    auto* bar = new QHBoxLayout();
    bar->addWidget(progress_, 1);
    bar->addWidget(percent_);
    layout->addLayout(bar);
    connect(button("AddNorm"), &QPushButton::clicked, this, [this] { chooseFiles(true); });
    connect(button("RemoveNorm"), &QPushButton::clicked, this, [this] {
        // Deleting the item also removes it from the tree, and followList then updates the
        // buttons.
        delete list_->currentItem();
        followList();
    });
    connect(button("TestNorm"), &QPushButton::clicked, this, [this] { runBatch(false); });
    connect(button("ModifyNorm"), &QPushButton::clicked, this, [this] { runBatch(true); });
    connect(button("AbortNorm"), &QPushButton::clicked, this, [this] { abort_ = true; });
    connect(button("PreviewNorm"), &QPushButton::clicked, this, [this] {
        PreviewDialog preview(shell_.texts, shell_.settings, this);
        preview.setChoices(previewChoices_);
        preview.openFor(previewPath_, previewParameters_);
        // The preview's choices are kept and handed to the next preview.
        previewChoices_ = preview.choices();
    });

    // The simple page mirrors the advanced peak fields and boxes, so an edit on either page
    // reaches form().
    twin(number("SimpleTo"), number("PeakTo"));
    twin(number("SimpleLow"), number("PeakLow"));
    twin(number("SimpleHigh"), number("PeakHigh"));
    twin(box("UseSimple"), box("UseAdvanced"));
    twin(box("OnlyIfSimple"), box("PeakIs"));
    return page;
}

void NormalizeSettingsDialog::applyTexts() {
    const TextTable& texts = shell_.texts;
    for (const auto& [name, box] : boxes_) {
        // Boxes take their text from the stored key, since their map keys are object names.
        box->setText(uiText(texts, box->property("textKey").toByteArray().constData()));
    }
    for (const auto& [key, radio] : radios_) {
        radio->setText(uiText(texts, key.c_str()));
    }
    for (const auto& [key, label] : labels_) {
        if (label != nullptr) {
            label->setText(uiText(texts, key.c_str()));
        }
    }
    for (const auto& [key, button] : buttons_) {
        button->setText(uiText(texts, key.c_str()));
    }
    QStringList headings;
    for (const char* key : kResultColumns) {
        headings << uiText(texts, key);
    }
    list_->setHeaderLabels(headings);
    compressionGroup_->setTitle(uiText(texts, "ComprNorm"));
    ok_->setText(uiText(texts, "OKBtn"));
    cancel_->setText(uiText(texts, "CancelBtn"));
    layout_->setText(uiText(texts, advanced_ ? "SimpleNorm" : "AdvancedNorm"));
    setWindowTitle(uiText(texts, advanced_ ? "CaptionNorm" : "Caption2Norm"));
}

bool NormalizeSettingsDialog::openSettings(QWidget* mainWindow) {
    // Each opening starts from the stored settings.
    fill(FillNormalizeSettings(shell_.settings));
    // Each opening starts with an empty batch list.
    list_->clear();
    previewPath_.clear();
    progress(0, 0);
    abort_ = false;
    followList();
    placeRelativeTo(*this, mainWindow, QPoint(-16, 100), PlaceRule::ByCorner);
    // Beside a main window at the screen's left edge the window would start left of the
    // screen: it opens 10 pixels in instead of flush with the edge.
    if (mainWindow != nullptr && mainWindow->frameGeometry().left() - 16 < 0 && pos().x() <= 0) {
        move(10, pos().y());
    }
    // Cancel or closing returns false with nothing applied.
    if (exec() != QDialog::Accepted) {
        return false;
    }
    const std::string message = shell_.applyNormalizeSettings(form());
    // A non-empty message is shown as a warning, but OK still returns true.
    if (!message.empty()) {
        showTextMessage(mainWindow, QMessageBox::Warning, shell_.texts, message.c_str(), nullptr);
    }
    return true;
}

void NormalizeSettingsDialog::fill(const NormalizeSettingsForm& form) {
    // filling_ keeps followRules from running after each change on a half-filled form; showLayout
    // at the end runs it once.
    filling_ = true;
    box("UseAdvanced")->setChecked(form.useNormalizing);
    box("PeakIs")->setChecked(form.peakCondition);
    box("AvgIs")->setChecked(form.averageCondition);
    box("DontCompress")->setChecked(form.compressCondition);
    box("ToNew")->setChecked(form.toNewFile);
    radio(form.peakMode ? "PeakToNorm" : "AvgToNorm")->setChecked(true);
    const char* when[] = {"NeverNorm", "AlwaysNorm", "WhenNeededNorm"};
    // A stored value out of range picks the nearest radio: 5 checks "WhenNeededNorm", -1 checks
    // "NeverNorm".
    radio(when[std::clamp(form.compressionWhen, 0, 2)])->setChecked(true);
    // Only advanced fields are set; the twins copy the values to the simple page.
    number("PeakTo")->setText(ascii(form.normalizeTo));
    number("AvgTo")->setText(ascii(form.desiredAverage));
    number("PeakLow")->setText(ascii(form.normalizeLow));
    number("PeakHigh")->setText(ascii(form.normalizeHigh));
    number("AvgLow")->setText(ascii(form.averageLow));
    number("AvgHigh")->setText(ascii(form.averageHigh));
    number("CompressLimit")->setText(ascii(form.compressLimit));
    slider_->setValue(form.maximumCompress);
    // Set here as well, because setValue emits no valueChanged when the slider already holds that
    // value.
    sliderValue_->setText(QStringLiteral("%1%").arg(form.maximumCompress));
    filling_ = false;
    showLayout(form.advanced);
}

NormalizeSettingsForm NormalizeSettingsDialog::form() const {
    NormalizeSettingsForm form;
    form.advanced = advanced_;
    form.useNormalizing = box("UseAdvanced")->isChecked();
    form.peakMode = radio("PeakToNorm")->isChecked();
    form.normalizeTo = text(number("PeakTo"));
    form.desiredAverage = text(number("AvgTo"));
    form.peakCondition = box("PeakIs")->isChecked();
    form.normalizeLow = text(number("PeakLow"));
    form.normalizeHigh = text(number("PeakHigh"));
    form.averageCondition = box("AvgIs")->isChecked();
    form.averageLow = text(number("AvgLow"));
    form.averageHigh = text(number("AvgHigh"));
    // Always gives 1, When needed gives 2, and anything else, Never included, gives 0.
    form.compressionWhen = radio("AlwaysNorm")->isChecked()       ? 1
                           : radio("WhenNeededNorm")->isChecked() ? 2
                                                                  : 0;
    form.maximumCompress = slider_->value();
    form.compressCondition = box("DontCompress")->isChecked();
    form.compressLimit = text(number("CompressLimit"));
    form.toNewFile = box("ToNew")->isChecked();
    return form;
}

bool NormalizeSettingsDialog::advancedShown() const {
    return advanced_;
}

void NormalizeSettingsDialog::showLayout(bool advanced) {
    advanced_ = advanced;
    pages_->setCurrentWidget(advanced ? advancedPage_ : simplePage_);
    layout_->setText(uiText(shell_.texts, advanced ? "SimpleNorm" : "AdvancedNorm"));
    setWindowTitle(uiText(shell_.texts, advanced ? "CaptionNorm" : "Caption2Norm"));
    // Only the advanced layout grows, with its list; the simple one keeps its size.
    const QSizePolicy::Policy simple = advanced ? QSizePolicy::Ignored : QSizePolicy::Preferred;
    const QSizePolicy::Policy full = advanced ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    simplePage_->setSizePolicy(simple, simple);
    advancedPage_->setSizePolicy(full, full);
    // A hidden window hears of none of this by itself: without the new sizes, the simple
    // layout would open with the advanced one's.
    pages_->updateGeometry();
    layout()->invalidate();
    // In the simple layout the window is fixed to its contents; the advanced layout may be
    // resized.
    layout()->setSizeConstraint(advanced ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
    if (advanced) {
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout()->activate();
        // The page's own minimum: the stack does not count a page it may hide.
        const QMargins margins = layout()->contentsMargins();
        const QSize page = advancedPage_->minimumSizeHint();
        const QSize least = QSize(page.width() + margins.left() + margins.right(),
                                  page.height() + ok_->sizeHint().height() + layout()->spacing() +
                                      margins.top() + margins.bottom())
                                .expandedTo(QSize(570, 332));
        setMinimumSize(least);
        // The list takes what the screen leaves.
        const QSize room = screen() != nullptr
                               ? screen()->availableGeometry().size() - QSize(40, 60)
                               : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The size hint, raised to at least 640x440, capped by the room, then raised again to the
        // least size, so the minimum wins over the cap.
        resize(sizeHint().expandedTo(QSize(640, 440)).boundedTo(room).expandedTo(least));
        if (screen() != nullptr) {
            keepOnScreen(*this, screen()->availableGeometry());
        }
    } else {
        setMinimumSize(0, 0);
        layout()->activate();
        resize(sizeHint());
    }
    followRules();
}

void NormalizeSettingsDialog::followRules() {
    if (filling_) {
        return;
    }
    // Reads the form as shown and asks NormalizeControlRules which controls should be enabled.
    const NormalizeSettingsForm shown = form();
    const NormalizeControls c = NormalizeControlRules(shown);
    // If the rules refuse the compression choice shown, Never is checked instead; its toggle runs
    // these rules again, and the return avoids applying them twice.
    if (c.compressionWhen != shown.compressionWhen) {
        radio("NeverNorm")->setChecked(true);  // runs the rules again
        return;
    }
    number("SimpleTo")->setEnabled(c.targets);
    box("OnlyIfSimple")->setEnabled(c.peakConditionBox);
    number("SimpleLow")->setEnabled(c.peakConditionFields);
    number("SimpleHigh")->setEnabled(c.peakConditionFields);
    radio("PeakToNorm")->setEnabled(c.targets);
    radio("AvgToNorm")->setEnabled(c.targets);
    number("PeakTo")->setEnabled(c.peakTargetField);
    number("AvgTo")->setEnabled(c.averageTargetField);
    box("PeakIs")->setEnabled(c.peakConditionBox);
    number("PeakLow")->setEnabled(c.peakConditionFields);
    number("PeakHigh")->setEnabled(c.peakConditionFields);
    box("AvgIs")->setEnabled(c.averageConditionBox);
    number("AvgLow")->setEnabled(c.averageConditionFields);
    number("AvgHigh")->setEnabled(c.averageConditionFields);
    radio("WhenNeededNorm")->setEnabled(c.whenNeeded);
    box("DontCompress")->setEnabled(c.dontCompressBox);
    number("CompressLimit")->setEnabled(c.compressLimitField);
    slider_->setEnabled(c.slider);
}

void NormalizeSettingsDialog::followList() {
    // During a run, only Abort is enabled; Preview also needs a file from an earlier run.
    const bool rows = list_->topLevelItemCount() > 0;
    button("TestNorm")->setEnabled(rows && !running_);
    button("ModifyNorm")->setEnabled(rows && !running_);
    button("RemoveNorm")->setEnabled(list_->currentItem() != nullptr && !running_);
    button("AddNorm")->setEnabled(!running_);
    button("AbortNorm")->setEnabled(running_);
    button("PreviewNorm")->setEnabled(!running_ && !previewPath_.empty());
}

void NormalizeSettingsDialog::chooseFiles(bool forBatch) {
    // The first browse starts in the destination directory; later ones start where the last choice
    // was.
    if (lastDirectory_.isEmpty()) {
        lastDirectory_ = fromLocalPath(shell_.settings.DestinationDirectory);
    }
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, uiText(shell_.texts, "OpenFileNorm"), lastDirectory_,
                                      QStringLiteral("Wave files (*.wav);;All files (*)"));
    // An empty list means the file dialog was cancelled, and nothing is done.
    if (paths.isEmpty()) {
        return;
    }
    lastDirectory_ = QFileInfo(paths.first()).absolutePath();
    if (forBatch) {
        addFiles(paths);
    } else {
        normalizeNow(paths);
    }
}

void NormalizeSettingsDialog::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, path);
        item->setData(0, kPathRole, QFile::encodeName(path));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemIsDragEnabled);
        item->setCheckState(0, Qt::Checked);
        for (int column = 1; column < 7; ++column) {
            item->setText(column, uiText(shell_.texts, "UnknownSmallCaps"));
        }
        // Each file goes to the top, so choosing A, B and C lists them as C, B, A.
        list_->insertTopLevelItem(0, item);
    }
    followList();
}

void NormalizeSettingsDialog::normalizeNow(const QStringList& paths) {
    std::vector<std::string> files;
    for (const QString& path : paths) {
        files.push_back(localPath(path));
    }
    // The peak window takes the input from this modal window while it works.
    PeakWindow& peak = chosenFiles_.peak();
    peak.setWindowModality(Qt::ApplicationModal);
    pages_->setEnabled(false);
    {
        // The block ends lent together with normalizeFiles, before the peak window is released and
        // the pages are enabled again.
        NormalizeNowSettings lent(form(), shell_.settings);
        shell_.normalizeFiles(files, chosenFiles_, [] { QApplication::processEvents(); });
    }
    peak.setWindowModality(Qt::NonModal);
    pages_->setEnabled(true);
    raise();
    // Brings this window back in front after the peak window has had the input.
    activateWindow();
}

void NormalizeSettingsDialog::lockForBatch(bool locked) {
    // running_ is set before followList, which reads it to enable the buttons.
    running_ = locked;
    list_->setEnabled(!locked);
    advancedSettings_->setEnabled(!locked);
    compressionGroup_->setEnabled(!locked);
    box("ToNew")->setEnabled(!locked);
    layout_->setEnabled(!locked);
    // Cancel stops the run first; OK would store values the run is still using.
    ok_->setEnabled(!locked);
    followList();
}

void NormalizeSettingsDialog::runBatch(bool apply) {
    abort_ = false;
    closeAfterRun_ = false;
    // The parameters are taken once, so the whole run uses the values shown when it started.
    const AdvancedParameters parameters = ParametersFromForm(form());
    std::vector<NormalizeBatchRow> rows;
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Unchecked rows are passed with checked false; their results start empty.
        rows.push_back({item->data(0, kPathRole).toByteArray().toStdString(),
                        item->checkState(0) == Qt::Checked, std::nullopt});
        items.push_back(item);
    }
    lockForBatch(true);
    button("AbortNorm")->setFocus();
    NormalizeContext context;
    context.progress = this;
    context.pump = [] { QApplication::processEvents(); };
    context.fileSystem = shell_.fileSystem();
    // The callback gets a row index that also indexes items; a row without results keeps its old
    // columns.
    RunNormalizeBatch(rows, parameters, apply, context, [&](std::size_t row) {
        if (!rows[row].results) {
            return;
        }
        const NormalizeStatistics& s = *rows[row].results;
        const double values[] = {s.oldPeak, s.oldAverage, s.oldCompactRatio,
                                 s.newPeak, s.newAverage, s.newCompactRatio};
        for (int column = 1; column < 7; ++column) {
            // Each value goes into column index + 1 with two decimals, so 0.5 shows as "0.50".
            items[row]->setText(column, QString::number(values[column - 1], 'f', 2));
        }
    });
    // The preview plays the last file analysed, unless the run was aborted.
    previewPath_.clear();
    // Walks from the last row up and stops at the first checked row with results; an aborted run
    // leaves no preview, and an empty list skips the loop.
    for (std::size_t row = rows.size(); row-- > 0 && !abort_;) {
        if (rows[row].checked && rows[row].results) {
            previewPath_ = rows[row].path;
            previewParameters_ = parameters;
            break;
        }
    }
    setWindowTitle(uiText(shell_.texts, "CaptionNorm"));
    lockForBatch(false);
    // Set by reject during the run: closing then waits until the batch has stopped.
    if (closeAfterRun_) {
        QDialog::reject();
    }
}

void NormalizeSettingsDialog::stage(Stage stage, const std::string& fileName, int index,
                                    int count) {
    // Modifying uses one caption and every other stage the other; the text table fills in the file
    // name, index and count.
    const char* key = stage == Stage::Modifying ? "Caption4Norm" : "Caption3Norm";
    const std::string caption = shell_.texts.format(key, fileName, index, count);
    setWindowTitle(decodedText(shell_.texts, caption));
    progress(0, 0);
}

// Only the percent is shown; the second value is ignored.
void NormalizeSettingsDialog::progress(int percent, std::int64_t) {
    progress_->setValue(percent);
    percent_->setText(QStringLiteral("%1%").arg(percent));
}

void NormalizeSettingsDialog::reject() {
    if (running_) {
        // Esc and closing stop the batch first; the window closes when it has.
        abort_ = true;
        closeAfterRun_ = true;
        return;
    }
    QDialog::reject();
}

// Unlike reject, Esc during a run only aborts and leaves the window open.
void NormalizeSettingsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && running_) {
        // Esc is the Abort button's while it runs.
        abort_ = true;
        return;
    }
    // Delete removes the current row only while the list has focus and no batch is running.
    if (event->key() == Qt::Key_Delete && list_->hasFocus() && list_->currentItem() != nullptr &&
        !running_) {
        delete list_->currentItem();
        followList();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ps::gui
