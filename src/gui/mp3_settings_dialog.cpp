/*
 * Implements a modal settings window that chooses between an external encoder program (path,
 * bitrate, own arguments, own extension) and one of the shell's internal codecs with its modes,
 * and offers "Create an MP3 now". The constructor builds, lays out and wires every control.
 * openSettings then fills them from shell_.settings with filling_ raised, so the signal handlers
 * stay quiet, and runs the window. While it is open, codecChosen, modeChosen and applyControlRules
 * write the codec, mode and way into the settings at once; Cancel puts those back, and OK copies
 * the rest through storeControls. createNow stores the controls only for the length of one
 * encoding run and then restores the fields it touched.
 */
#include "gui/mp3_settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/program_shell.h"
#include "encode/codec_manager.h"
#include "encode/encoder_pool.h"
#include "gui/copying_dialog.h"
#include "gui/gui_texts.h"
#include "gui/local_path.h"
#include "gui/message_box.h"

namespace ps::gui {
namespace {

// The bitrate group's items, in the order of kL3encBitrates.
constexpr std::array<const char*, 11> kBitrateItems = {
    "  8 000 bps  ",  "16 000 bps  ",   "24 000 bps  ",   "32 000 bps  ",
    "  56 000 bps  ", "  64 000 bps  ", "  96 000 bps  ", "112 000 bps  ",
    "128 000 bps  ",  "192 000 bps  ",  "256 000 bps  "};
// Text keys indexed by the priority slider's value 0..2; showPriority picks one, and applyTexts
// measures all of them to fix the value label's width.
constexpr std::array<const char*, 3> kPriorityKeys = {"LowestPriorMP3", "LowPriorMP3",
                                                      "NormPriorMp3"};
// Longest extension the field accepts; storeControls also cuts the stored text to this length.
constexpr int kExtensionLength = 10;

// A list wide enough for the longest of `texts`, so that no name is cut or scrolled; on a
// small screen (or at a large scale) at most half its width, so the window still fits.
void fitListWidth(QListWidget& list, const QStringList& texts) {
    // Widest text in pixels, measured with the list's own font so the result follows the current
    // style and scale.
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, list.fontMetrics().horizontalAdvance(text));
    }
    // Per-item padding: the focus frame's margin plus one pixel on each side, and the list spacing
    // on each side.
    const int itemMargins =
        2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) +
        2 * list.spacing();
    // Worked example: widest 200, focus margin 1, spacing 0, frame 1, scroll bar 16 gives
    // 200+4+2+16+4 = 226; a 1280-pixel screen caps at 640, so 226 stays, while a 400-pixel screen
    // would give 200.
    const int wanted = widest + itemMargins + 2 * list.frameWidth() +
                       list.verticalScrollBar()->sizeHint().width() + 4;
    // The list may not be on a screen yet; with no screen the width is left uncapped.
    const QScreen* screen = list.screen();
    list.setMinimumWidth(
        screen != nullptr ? std::min(wanted, screen->availableGeometry().width() / 2) : wanted);
}

}  // namespace

// Widgets are parented to the dialog, so Qt's ownership deletes them with it. applyTexts runs
// last, once every control exists, because it writes into all of them.
Mp3SettingsDialog::Mp3SettingsDialog(ProgramShell& shell, Mp3SettingsHooks hooks, QWidget* parent)
    : QDialog(parent), shell_(shell), hooks_(std::move(hooks)) {
    setObjectName("Mp3SettingsDialog");
    // Makes a dialog-owned check box with an object name, so findChild can look the box up by
    // name.
    auto box = [this](const char* name) {
        auto* check = new QCheckBox(this);
        check->setObjectName(name);
        return check;
    };
    send_ = box("SendBox");
    deleteWave_ = box("DeleteWaveBox");
    useTag_ = box("UseTagBox");
    edit_ = new QPushButton(this);
    edit_->setObjectName("EditButton");
    appendTag_ = box("AppendTagBox");
    highQuality_ = box("HighQualityBox");
    ripAll_ = box("RipAllBox");
    external_ = new QRadioButton(this);
    external_->setObjectName("ExternalButton");
    internal_ = new QRadioButton(this);
    internal_->setObjectName("InternalButton");
    encoderPath_ = new QLineEdit(this);
    encoderPath_->setObjectName("EncoderPath");
    // Read-only: the path changes only through browseForEncoder, which also writes it to the
    // settings.
    encoderPath_->setReadOnly(true);
    browseEncoder_ = new QPushButton(this);
    browseEncoder_->setObjectName("BrowseEncoderButton");
    bitrateGroup_ = new QGroupBox(this);
    bitrateGroup_->setObjectName("BitrateGroup");
    // A QButtonGroup is exclusive by default. Each button's id is its index in kBitrateItems,
    // which storeControls maps through kL3encBitrates and openSettings selects with
    // bitrateIndex().
    bitrates_ = new QButtonGroup(this);
    auto* bitrateGrid = new QGridLayout(bitrateGroup_);
    // Three columns, filled down each column.
    for (int i = 0; i < static_cast<int>(kBitrateItems.size()); ++i) {
        auto* item = new QRadioButton(QString::fromUtf8(kBitrateItems[static_cast<std::size_t>(i)]),
                                      bitrateGroup_);
        bitrates_->addButton(item, i);
        // Row i % 4 and column i / 4. Index 9 lands in row 1 of column 2, so the 11 items make
        // columns of 4, 4 and 3.
        bitrateGrid->addWidget(item, i % 4, i / 4);
    }
    ownArguments_ = box("OwnArgumentsBox");
    arguments_ = new QLineEdit(this);
    arguments_->setObjectName("ArgumentsText");
    ownExtension_ = box("OwnExtensionBox");
    extension_ = new QLineEdit(this);
    extension_->setObjectName("ExtensionText");
    extension_->setMaxLength(kExtensionLength);
    info_ = new QPushButton(this);
    info_->setObjectName("InfoButton");
    toTop_ = box("ToTopBox");
    crc_ = box("CrcBox");
    codecs_ = new QListWidget(this);
    codecs_->setObjectName("CodecList");
    modes_ = new QListWidget(this);
    modes_->setObjectName("ModeList");
    modeLabel_ = new QLabel(this);
    // The buddy makes the label's mnemonic move the focus to the mode list.
    modeLabel_->setBuddy(modes_);
    priorityLabel_ = new QLabel(this);
    priority_ = new QSlider(Qt::Horizontal, this);
    priority_->setObjectName("PrioritySlider");
    // Three steps, one for each entry of kPriorityKeys; a page step of 1 moves one level per click
    // on the groove.
    priority_->setRange(0, 2);
    priority_->setPageStep(1);
    priority_->setTickPosition(QSlider::TicksBelow);
    priorityValue_ = new QLabel(this);
    priorityValue_->setObjectName("PriorityValue");
    priorityLabel_->setBuddy(priority_);
    // Both priority labels go through eventFilter, so a click on either one focuses the slider.
    priorityLabel_->installEventFilter(this);
    priorityValue_->installEventFilter(this);
    threadsLabel_ = new QLabel(this);
    threads_ = new QSpinBox(this);
    threads_->setObjectName("EncoderThreadsBox");
    // 0 is "one per core"; the settings take up to 64.
    threads_->setRange(0, 64);
    threadsLabel_->setBuddy(threads_);
    direct_ = box("DirectBox");
    flacVerify_ = box("FlacVerifyBox");
    description_ = new QLabel(this);
    description_->setObjectName("CodecDescription");
    // A long line wraps instead of widening the window.
    description_->setWordWrap(true);
    createLabel_ = new QLabel(this);
    createLabel_->setObjectName("CreateNowLabel");
    createBrowse_ = new QPushButton(this);
    createBrowse_->setObjectName("CreateNowButton");
    ok_ = new QPushButton(this);
    // Enter in any field triggers OK.
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);

    auto* layout = new QVBoxLayout(this);
    // Two columns of check boxes, with the threads row below the first column.
    auto* options = new QGridLayout;
    options->addWidget(send_, 0, 0);
    options->addWidget(deleteWave_, 1, 0);
    auto* tagRow = new QHBoxLayout;
    tagRow->addWidget(useTag_);
    tagRow->addWidget(edit_);
    tagRow->addStretch();
    options->addLayout(tagRow, 2, 0);
    options->addWidget(appendTag_, 0, 1);
    options->addWidget(highQuality_, 1, 1);
    options->addWidget(ripAll_, 2, 1);
    auto* threadsRow = new QHBoxLayout;
    threadsRow->addWidget(threadsLabel_);
    threadsRow->addWidget(threads_);
    threadsRow->addStretch();
    options->addLayout(threadsRow, 3, 0);
    layout->addLayout(options);

    auto* ways = new QHBoxLayout;
    auto* externalSide = new QVBoxLayout;
    externalSide->addWidget(external_);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(encoderPath_, 1);
    pathRow->addWidget(browseEncoder_);
    externalSide->addLayout(pathRow);
    externalSide->addWidget(bitrateGroup_);
    auto* argumentsRow = new QHBoxLayout;
    argumentsRow->addWidget(ownArguments_);
    argumentsRow->addWidget(arguments_, 1);
    externalSide->addLayout(argumentsRow);
    auto* extensionRow = new QHBoxLayout;
    extensionRow->addWidget(ownExtension_);
    extensionRow->addWidget(extension_);
    extensionRow->addStretch();
    extensionRow->addWidget(info_);
    externalSide->addLayout(extensionRow);
    externalSide->addWidget(toTop_);
    externalSide->addWidget(crc_);
    externalSide->addStretch();
    // Equal stretch, so the external and internal halves share the width evenly.
    ways->addLayout(externalSide, 1);

    auto* internalSide = new QVBoxLayout;
    internalSide->addWidget(internal_);
    // The codec and mode lists take equal shares of the spare height.
    internalSide->addWidget(codecs_, 1);
    internalSide->addWidget(modeLabel_);
    internalSide->addWidget(modes_, 1);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(priorityLabel_);
    priorityRow->addWidget(priority_, 1);
    priorityRow->addWidget(priorityValue_);
    internalSide->addLayout(priorityRow);
    internalSide->addWidget(direct_);
    internalSide->addWidget(flacVerify_);
    ways->addLayout(internalSide, 1);
    layout->addLayout(ways, 1);
    layout->addWidget(description_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(createLabel_);
    bottom->addWidget(createBrowse_);
    bottom->addStretch();
    bottom->addWidget(cancel_);
    bottom->addWidget(ok_);
    layout->addLayout(bottom);

    // Tab goes through the window as it reads: the options row by row, then the program's
    // side, then the codecs' side, then the buttons.
    std::vector<QWidget*> order = {send_,     appendTag_,   deleteWave_,   highQuality_,
                                   useTag_,   edit_,        ripAll_,       threads_,
                                   external_, encoderPath_, browseEncoder_};
    // The bitrate buttons enter the chain in the order the group returns them.
    for (QAbstractButton* item : bitrates_->buttons()) {
        order.push_back(item);
    }
    order.insert(order.end(), {ownArguments_, arguments_, ownExtension_, extension_, info_, toTop_,
                               crc_, internal_, codecs_, modes_, priority_, direct_, flacVerify_,
                               createBrowse_, cancel_, ok_});
    // Each call puts the second widget right after the first, so chaining neighbouring pairs
    // builds the whole cycle.
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    connect(codecs_, &QListWidget::currentRowChanged, this, &Mp3SettingsDialog::codecChosen);
    connect(modes_, &QListWidget::currentRowChanged, this, &Mp3SettingsDialog::modeChosen);
    // internal_ and external_ share the dialog as parent, so Qt's auto-exclusivity unchecks one
    // when the other is checked. This one connection therefore sees a switch in either direction.
    // While openSettings fills the controls it does nothing, and openSettings runs both calls
    // itself afterwards.
    connect(internal_, &QRadioButton::toggled, this, [this] {
        if (!filling_) {
            applyControlRules();
            showDescription();
        }
    });
    connect(highQuality_, &QCheckBox::toggled, this, [this] { showDescription(); });
    // The external program's side describes itself once it is the chosen way.
    connect(bitrates_, &QButtonGroup::idToggled, this, [this] { showDescription(); });
    connect(encoderPath_, &QLineEdit::textChanged, this, [this] { showDescription(); });
    connect(arguments_, &QLineEdit::textChanged, this, [this] { showDescription(); });
    connect(send_, &QCheckBox::toggled, this, &Mp3SettingsDialog::sendToggled);
    connect(ripAll_, &QCheckBox::toggled, this, [this] { applyControlRules(); });
    connect(ownArguments_, &QCheckBox::toggled, this, [this] {
        applyControlRules();
        showDescription();
    });
    connect(ownExtension_, &QCheckBox::toggled, this, [this] { applyControlRules(); });
    connect(browseEncoder_, &QPushButton::clicked, this, &Mp3SettingsDialog::browseForEncoder);
    connect(priority_, &QSlider::valueChanged, this, &Mp3SettingsDialog::showPriority);
    connect(info_, &QPushButton::clicked, this, &Mp3SettingsDialog::showInfo);
    // The editor gets true only when the internal way is chosen and the selected row is a WMA
    // entry. Row -1, the placeholder row or the external way all give false.
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (hooks_.editTag) {
            // The WMA fields count only for the WMA writer.
            const CodecCatalogue& catalogue = shell_.codecCatalogue();
            const int row = codecs_->currentRow();
            hooks_.editTag(internal_->isChecked() && row >= 0 &&
                           static_cast<std::size_t>(row) < catalogue.entries.size() &&
                           catalogue.entries[static_cast<std::size_t>(row)].kind ==
                               CodecEntryKind::Wma);
        }
    });
    connect(createBrowse_, &QPushButton::clicked, this, &Mp3SettingsDialog::createNow);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    applyTexts();
}

// Called from the constructor, from showInfo once the information window exists, and again
// whenever the language changes. Every text comes from shell_.texts by key.
void Mp3SettingsDialog::applyTexts() {
    const TextTable& texts = shell_.texts;
    setWindowTitle(uiText(texts, "CaptionMP3"));
    // The send, delete and create texts depend on the chosen encoder, so showCodecWords sets them
    // rather than setting them here.
    showCodecWords();
    useTag_->setText(uiText(texts, "UseID3MP3"));
    edit_->setText(uiText(texts, "EditMP3"));
    appendTag_->setText(uiText(texts, "AppendMP3"));
    highQuality_->setText(uiText(texts, "HQMP3"));
    ripAll_->setText(uiText(texts, "RipAllMP3"));
    threadsLabel_->setText(uiText(texts, "ThreadsMP3"));
    // QSpinBox shows this text at its minimum, 0, in place of the number; the count shown is the
    // one default settings yield.
    threads_->setSpecialValueText(
        decodedText(texts, texts.format("ThreadsAutoMP3", EncoderThreadCount(Settings{}))));
    // The box measures its longest text anew; the layout is told so after a language change.
    threads_->updateGeometry();
    external_->setText(uiText(texts, "ExternMP3"));
    internal_->setText(uiText(texts, "InternalMP3"));
    browseEncoder_->setText(uiText(texts, "Browse2Btn"));
    bitrateGroup_->setTitle(uiText(texts, "Group1MP3"));
    ownArguments_->setText(uiText(texts, "OwnArgMP3"));
    ownExtension_->setText(uiText(texts, "OwnExtMp3"));
    info_->setText(uiText(texts, "InfoBtn"));
    toTop_->setText(uiText(texts, "ForceMP3"));
    crc_->setText(uiText(texts, "CRCMP3"));
    modeLabel_->setText(uiText(texts, "ModeMp3"));
    priorityLabel_->setText(uiText(texts, "PriorMP3"));
    // Room for the longest value, so that the slider keeps its length as the value changes.
    int widestPriority = 0;
    for (const char* key : kPriorityKeys) {
        widestPriority = std::max(
            widestPriority, priorityValue_->fontMetrics().horizontalAdvance(uiText(texts, key)));
    }
    // Four pixels of padding beyond the widest priority word.
    priorityValue_->setFixedWidth(widestPriority + 4);
    // Re-shows the current level in the new language.
    showPriority(priority_->value());
    direct_->setText(uiText(texts, "DirectMP3"));
    flacVerify_->setText(uiText(texts, "FlacVerifyMP3"));
    createBrowse_->setText(uiText(texts, "BrowseBtn"));
    // Whitespace around the table's texts is trimmed before it goes on the buttons.
    ok_->setText(uiText(texts, "OKBtn").trimmed());
    cancel_->setText(uiText(texts, "CancelBtn").trimmed());
    // The information window exists only after showInfo has built it, so there is nothing to
    // translate before then.
    if (infoWindow_ != nullptr) {
        infoWindow_->setWindowTitle(uiText(texts, "InfoList"));
        infoText_->setText(uiText(texts, "InfoTextMP3"));
        infoOk_->setText(uiText(texts, "OKBtn").trimmed());
    }
    // The single "no codec" placeholder row gets the new language as well; the count check keeps
    // it from overwriting a real name.
    if (shell_.codecCatalogue().entries.empty() && codecs_->count() == 1) {
        codecs_->item(0)->setText(uiText(texts, "NoCodecMP3"));
    }
}

bool Mp3SettingsDialog::openSettings() {
    Settings& s = shell_.settings;
    // These three settings change live while the window is open, so they are saved here and put
    // back on Cancel.
    const bool internalBefore = s.InternalCodec;
    const std::string codecBefore = s.WhatCodec;
    const std::string modeBefore = s.CodecMode;
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    // Clearing and refilling the lists emits currentRowChanged, and setting the boxes emits
    // toggled. filling_ makes every handler skip those signals until 371.
    filling_ = true;
    codecs_->clear();
    QStringList allModes;
    // Modes from every entry are gathered so the mode list gets wide enough for any codec's modes,
    // not only the current one's.
    for (const CodecEntry& entry : catalogue.entries) {
        codecs_->addItem(decodedText(shell_.texts, entry.name));
        // Where the name still cannot be shown whole, its tip shows it.
        codecs_->item(codecs_->count() - 1)
            ->setToolTip(plainToolTip(codecs_->item(codecs_->count() - 1)->text()));
        for (const std::string& mode : entry.modes) {
            allModes.push_back(decodedText(shell_.texts, ShownModeName(mode, shell_.texts)));
        }
    }
    // With no internal codec, one placeholder row fills the list, and both the internal way and
    // direct encoding are switched off in the settings.
    if (catalogue.entries.empty()) {
        codecs_->addItem(uiText(shell_.texts, "NoCodecMP3"));
        s.InternalCodec = false;
        s.DirectEncode = false;
    }
    QStringList names;
    for (int i = 0; i < codecs_->count(); ++i) {
        names.push_back(codecs_->item(i)->text());
    }
    fitListWidth(*codecs_, names);
    fitListWidth(*modes_, allModes);
    // entry is negative when the stored codec name is not in the catalogue, and then the first row
    // is chosen.
    const StoredCodecChoice stored = FindStoredCodec(catalogue, s.WhatCodec);
    codecs_->setCurrentRow(stored.entry < 0 ? 0 : stored.entry);
    // Must follow the codec row, because fillModes reads codecs_->currentRow().
    fillModes();
    (s.InternalCodec && !catalogue.entries.empty() ? internal_ : external_)->setChecked(true);
    send_->setChecked(s.UseL3enc);
    deleteWave_->setChecked(s.DeleteWave);
    useTag_->setChecked(s.UseID3Tag);
    appendTag_->setChecked(s.AppendID3toWavFile);
    highQuality_->setChecked(s.L3encHQBit);
    ripAll_->setChecked(s.RipAllTracksBeforeEncoding);
    threads_->setValue(s.EncoderThreads);
    encoderPath_->setText(fromLocalPath(s.L3encFilename));
    bitrates_->button(s.bitrateIndex())->setChecked(true);
    ownArguments_->setChecked(s.UseOwnL3encArguments);
    arguments_->setText(decodedText(shell_.texts, s.L3encArguments));
    ownExtension_->setChecked(s.UseOwnExtension);
    extension_->setText(decodedText(shell_.texts, s.OwnExtension));
    toTop_->setChecked(s.L3encToTop);
    crc_->setChecked(s.L3CRCFlag);
    // A stored value outside 0..2 is pulled in, so 5 shows as 2 and -1 as 0.
    priority_->setValue(std::clamp(s.EncoderPriority, 0, 2));
    showPriority(priority_->value());
    direct_->setChecked(s.DirectEncode);
    flacVerify_->setChecked(s.FlacVerify);
    // The create dialog's delete box starts from the stored DeleteWave each time the window opens,
    // then keeps its own state until the next opening.
    deleteAfterCreating_ = s.DeleteWave;
    // filling_ is lowered first, because applyControlRules returns at once while it is set.
    filling_ = false;
    rememberedCodec_ = codecs_->currentRow();
    rememberedMode_ = modes_->currentRow();
    applyControlRules();
    showDescription();
    place();
    // Cancel or close: only the three live fields are restored, and nothing else has been written
    // back yet.
    if (exec() != QDialog::Accepted) {
        s.InternalCodec = internalBefore;
        s.WhatCodec = codecBefore;
        s.CodecMode = modeBefore;
        return false;
    }
    // On OK the controls go into the settings. The three fields after it are written only here,
    // not in storeControls, so createNow's temporary store leaves them alone.
    storeControls();
    shell_.forgetCodecFallback();
    rememberedCodec_ = codecs_->currentRow();
    rememberedMode_ = modes_->currentRow();
    s.AppendID3toWavFile = appendTag_->isChecked();
    s.RipAllTracksBeforeEncoding = ripAll_->isChecked();
    s.DirectEncode = direct_->isChecked();
    return true;
}

// Copies the controls into shell_.settings. It is used by OK and, temporarily, by createNow.
void Mp3SettingsDialog::storeControls() {
    Settings& s = shell_.settings;
    // With an empty catalogue the internal way cannot be stored, even if its button is somehow
    // checked.
    s.InternalCodec = internal_->isChecked() && !shell_.codecCatalogue().entries.empty();
    s.L3encHQBit = highQuality_->isChecked();
    s.L3CRCFlag = crc_->isChecked();
    s.UseL3enc = send_->isChecked();
    s.L3encToTop = toTop_->isChecked();
    s.DeleteWave = deleteWave_->isChecked();
    s.UseID3Tag = useTag_->isChecked();
    // checkedId() is -1 when no bitrate is checked, and that falls back to index 0.
    const int bitrate = std::max(bitrates_->checkedId(), 0);
    s.L3encBitrate = kL3encBitrates[static_cast<std::size_t>(bitrate)];
    s.UseOwnL3encArguments = ownArguments_->isChecked();
    s.L3encArguments = arguments_->text().toUtf8().toStdString();
    s.L3encFilename = localPath(encoderPath_->text());
    s.UseOwnExtension = ownExtension_->isChecked();
    // Typing is already capped by setMaxLength, and left() caps the stored text as well: a
    // 12-character text keeps its first 10.
    s.OwnExtension = extension_->text().left(kExtensionLength).toUtf8().toStdString();
    s.EncoderPriority = priority_->value();
    s.EncoderThreads = threads_->value();
    s.FlacVerify = flacVerify_->isChecked();
}

// Beside the main window's corner, or in the middle of the screen when that corner is
// too near the screen's right or bottom edge.
void Mp3SettingsDialog::place() {
    placeRelativeTo(*this, parentWidget(), QPoint(68, 80), PlaceRule::ByCorner);
}

// Fills the mode list for the current codec row and selects a mode. It raises filling_ so
// modeChosen skips the refill, then restores the earlier value, so a call from openSettings leaves
// filling_ still raised.
void Mp3SettingsDialog::fillModes() {
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int row = codecs_->currentRow();
    const bool wasFilling = filling_;
    filling_ = true;
    modes_->clear();
    // Row -1 or the placeholder row leaves the mode list empty.
    if (row >= 0 && static_cast<std::size_t>(row) < catalogue.entries.size()) {
        const CodecEntry& entry = catalogue.entries[static_cast<std::size_t>(row)];
        for (const std::string& mode : entry.modes) {
            modes_->addItem(decodedText(shell_.texts, ShownModeName(mode, shell_.texts)));
        }
        // The stored CodecMode is selected when this entry has it; otherwise ChooseMode picks a
        // row from the stored codec and mode.
        const auto at =
            std::find(entry.modes.begin(), entry.modes.end(), shell_.settings.CodecMode);
        modes_->setCurrentRow(at == entry.modes.end() ? ChooseMode(entry, shell_.settings.WhatCodec,
                                                                   shell_.settings.CodecMode)
                                                      : static_cast<int>(at - entry.modes.begin()));
    }
    filling_ = wasFilling;
}

// Row -1 comes from clearing the list and is ignored, like any change made while filling.
void Mp3SettingsDialog::codecChosen(int row) {
    if (filling_ || row < 0) {
        return;
    }
    // The new codec is written to the settings first, because fillModes then looks up
    // shell_.settings.CodecMode to choose the mode row.
    SelectCodec(shell_.codecCatalogue(), row, shell_.settings);
    shell_.forgetCodecFallback();
    fillModes();
    applyControlRules();
    showDescription();
}

// Writes the chosen mode to the settings at once. The placeholder row, an out-of-range codec row
// or a mode row past the entry's modes change nothing.
void Mp3SettingsDialog::modeChosen(int row) {
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int codec = codecs_->currentRow();
    if (filling_ || row < 0 || codec < 0 ||
        static_cast<std::size_t>(codec) >= catalogue.entries.size()) {
        return;
    }
    const CodecEntry& entry = catalogue.entries[static_cast<std::size_t>(codec)];
    if (static_cast<std::size_t>(row) < entry.modes.size()) {
        shell_.settings.CodecMode = entry.modes[static_cast<std::size_t>(row)];
    }
    showDescription();
}

void Mp3SettingsDialog::showDescription() {
    // Only the file name of the program is shown, for example "lame" from "/usr/bin/lame",
    // followed by the bitrate or the typed arguments.
    if (!internal_->isChecked()) {
        // The program and what it is told: the bitrate, or the user's own arguments.
        const QString program = QFileInfo(encoderPath_->text()).fileName();
        QString detail = arguments_->text();
        if (!ownArguments_->isChecked()) {
            const QAbstractButton* rate = bitrates_->checkedButton();
            // simplified() drops the item's padding, so "  8 000 bps  " becomes "8 000 bps".
            detail = rate != nullptr ? rate->text().simplified() : QString();
        }
        description_->setText(uiText(shell_.texts, "ExternalDescMP3") + " " + program +
                              (detail.isEmpty() ? QString() : ", " + detail));
        return;
    }
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int row = codecs_->currentRow();
    const CodecEntry* entry = row >= 0 && static_cast<std::size_t>(row) < catalogue.entries.size()
                                  ? &catalogue.entries[static_cast<std::size_t>(row)]
                                  : nullptr;
    // fellBack from the stored lookup, or the shell's own fallback flag, tells CodecDescription
    // that a codec other than the stored one is in use.
    const StoredCodecChoice stored = FindStoredCodec(catalogue, shell_.settings.WhatCodec);
    // The line shows the quality box as it stands; the setting itself changes on OK.
    Settings shown = shell_.settings;
    shown.L3encHQBit = highQuality_->isChecked();
    description_->setText(decodedText(
        shell_.texts,
        CodecDescription(shown, entry, shell_.texts, stored.fellBack || shell_.codecFellBack())));
}

// Enables each control from the chosen way and the own-arguments box, and keeps the send box
// consistent. It does nothing while filling, and openSettings calls it once filling ends.
void Mp3SettingsDialog::applyControlRules() {
    if (filling_) {
        return;
    }
    const bool available = !shell_.codecCatalogue().entries.empty();
    const bool codec = internal_->isChecked() && available;
    // The choice of way counts at once, so that the description and "Create an MP3 now"
    // follow it; Cancel restores it.
    shell_.settings.InternalCodec = codec;
    // With no codecs, the internal radio button cannot be chosen.
    internal_->setEnabled(available);
    const bool own = ownArguments_->isChecked();
    toTop_->setEnabled(!codec);
    ownArguments_->setEnabled(!codec);
    ownExtension_->setEnabled(!codec);
    // Own arguments replace the bitrate and CRC, and for the external way the quality box too. For
    // example, external with own arguments enables the arguments field but disables the bitrate,
    // CRC and quality boxes.
    arguments_->setEnabled(!codec && own);
    extension_->setEnabled(!codec && ownExtension_->isChecked());
    bitrateGroup_->setEnabled(!codec && !own);
    crc_->setEnabled(!codec && !own);
    highQuality_->setEnabled(codec || !own);
    codecs_->setEnabled(codec);
    modes_->setEnabled(codec);
    modeLabel_->setEnabled(codec);
    priority_->setEnabled(codec);
    priorityLabel_->setEnabled(codec);
    priorityValue_->setEnabled(codec);
    showCodecWords();
    // Sending needs an encoder: the internal way, or a non-empty program path.
    const bool sendPossible = codec || !encoderPath_->text().isEmpty();
    send_->setEnabled(sendPossible);
    if (!sendPossible && send_->isChecked()) {
        // filling_ is raised so sendToggled ignores this uncheck and shows no message.
        filling_ = true;
        send_->setChecked(false);
        filling_ = false;
    }
    // Direct encoding is offered only for the internal way with sending on, an access mode other
    // than kMscdex, and "rip all" off.
    direct_->setEnabled(codec && send_->isChecked() && shell_.access.mode != access_mode::kMscdex &&
                        !ripAll_->isChecked());
}

const CodecEntry* Mp3SettingsDialog::chosenEntry() const {
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int row = codecs_->currentRow();
    if (!internal_->isChecked() || row < 0 ||
        static_cast<std::size_t>(row) >= catalogue.entries.size()) {
        return nullptr;
    }
    return &catalogue.entries[static_cast<std::size_t>(row)];
}

void Mp3SettingsDialog::showCodecWords() {
    const TextTable& texts = shell_.texts;
    const CodecEntry* entry = chosenEntry();
    // The fixed words speak of MP3; a FLAC, Opus or Vorbis encoder gets words that fit it.
    const bool ownFormat = entry != nullptr && HasOwnTags(*entry);
    send_->setText(uiText(texts, ownFormat          ? "Send3MP3"
                                 : entry != nullptr ? "Send2MP3"
                                                    : "Send1MP3"));
    deleteWave_->setText(uiText(texts, ownFormat ? "DeleteEncMP3" : "DeleteMP3"));
    createLabel_->setText(uiText(texts, ownFormat ? "CreateEncMP3" : "CreateNowMP3"));
    // The FLAC verification box is enabled only for an internal entry of kind Codec in the FLAC
    // family.
    flacVerify_->setEnabled(entry != nullptr && entry->kind == CodecEntryKind::Codec &&
                            entry->family == CodecFamily::Flac);
}

void Mp3SettingsDialog::showNoEncoder() {
    const bool available = !shell_.codecCatalogue().entries.empty();
    // The warning differs by whether any internal codec exists.
    showTextMessage(this, QMessageBox::Warning, shell_.texts, available ? "NoEncMP3" : "NoEnc2MP3",
                    nullptr);
}

void Mp3SettingsDialog::sendToggled(bool on) {
    if (filling_) {
        return;
    }
    // Turning sending on for the external way with no program path is undone under filling_, so
    // this handler is not re-entered, and then the warning is shown.
    if (on && external_->isChecked() && encoderPath_->text().isEmpty()) {
        filling_ = true;
        send_->setChecked(false);
        filling_ = false;
        showNoEncoder();
    }
    applyControlRules();
}

// The directory and filter are kept in members, so each later call reopens where the user last was
// for as long as the window lives.
std::vector<std::string> Mp3SettingsDialog::chooseFilesToCreate(bool& deleteWaves) {
    const TextTable& texts = shell_.texts;
    // Only the first call looks at DestinationDirectory.
    if (createDirectory_.isEmpty()) {
        // The destination directory is made when first needed, and this is such a time.
        if (!shell_.settings.DestinationDirectory.empty()) {
            shell_.createDirectory(shell_.settings.DestinationDirectory);
        }
        createDirectory_ = fromLocalPath(shell_.settings.DestinationDirectory);
    }
    QFileDialog dialog(this, uiText(texts, "SelFilesMP3"), createDirectory_);
    dialog.setObjectName("CreateNowFileDialog");
    // Our own dialog, so that it can carry the delete box.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = {uiText(texts, "WavFilesMP3") + QStringLiteral(" (*.wav)"),
                                 uiText(texts, "AllFilesMP3") + QStringLiteral(" (*)")};
    dialog.setNameFilters(filters);
    if (!createFilter_.isEmpty()) {
        dialog.selectNameFilter(createFilter_);
    }
    // Parented to the file dialog, which deletes it when the function returns.
    auto* deleteBox = new QCheckBox(uiText(texts, "DeleteOnDialogMP3"), &dialog);
    deleteBox->setObjectName("DeleteAfterEncodingBox");
    deleteBox->setChecked(deleteAfterCreating_);
    // If the dialog's layout is not a grid, the box is not shown, but its checked state is still
    // read afterwards.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        // Below the file-type box.
        grid->addWidget(deleteBox, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The directory, filter and delete choice are remembered even when the dialog is cancelled.
    createDirectory_ = dialog.directory().absolutePath();
    createFilter_ = dialog.selectedNameFilter();
    deleteAfterCreating_ = deleteBox->isChecked();
    deleteWaves = deleteAfterCreating_;
    std::vector<std::string> files;
    if (accepted) {
        const QStringList chosen = dialog.selectedFiles();
        for (const QString& file : chosen) {
            files.push_back(localPath(file));
        }
        // A full path typed into the name field leaves the dialog's own directory where it
        // was; the folder the files came from is where the user was.
        if (!chosen.isEmpty()) {
            createDirectory_ = QFileInfo(chosen.first()).absolutePath();
        }
    }
    return files;
}

// The files are encoded with the values now in the window while it stays open. Nothing happens on
// a missing program, an empty selection or no createFiles hook.
void Mp3SettingsDialog::createNow() {
    if (external_->isChecked() && encoderPath_->text().isEmpty()) {
        showNoEncoder();
        return;
    }
    bool deleteWaves = false;
    const std::vector<std::string> files = chooseFilesToCreate(deleteWaves);
    if (files.empty() || !hooks_.createFiles) {
        return;
    }
    // The files are encoded with the window's values; the settings get theirs back after.
    Settings& s = shell_.settings;
    // A full copy, taken before storeControls overwrites the fields that are restored below.
    const Settings before = s;
    storeControls();
    // Disabling the window blocks input to it while the hook encodes.
    setEnabled(false);
    hooks_.createFiles(files, deleteWaves);
    setEnabled(true);
    // The fields storeControls wrote are put back one by one. InternalCodec is not among them,
    // because it already follows the controls and Cancel restores it.
    s.L3encHQBit = before.L3encHQBit;
    s.L3CRCFlag = before.L3CRCFlag;
    s.L3encToTop = before.L3encToTop;
    s.UseOwnL3encArguments = before.UseOwnL3encArguments;
    s.UseID3Tag = before.UseID3Tag;
    s.L3encBitrate = before.L3encBitrate;
    s.DeleteWave = before.DeleteWave;
    s.L3encArguments = before.L3encArguments;
    s.L3encFilename = before.L3encFilename;
    s.UseOwnExtension = before.UseOwnExtension;
    s.OwnExtension = before.OwnExtension;
    s.EncoderPriority = before.EncoderPriority;
    s.EncoderThreads = before.EncoderThreads;
    s.UseL3enc = before.UseL3enc;
}

void Mp3SettingsDialog::browseForEncoder() {
    // Any executable file: programs carry no extension here.
    const QString chosen = QFileDialog::getOpenFileName(
        this, uiText(shell_.texts, "ExtProgCapMP3"), encoderPath_->text(),
        QStringLiteral("Programs (*);;Scripts (*.sh)"));
    if (chosen.isEmpty()) {
        return;
    }
    // Kept even when the window is cancelled afterwards.
    shell_.settings.L3encFilename = localPath(chosen);
    encoderPath_->setText(chosen);
    // A non-empty path can make sending possible, so the enabled states are worked out again.
    applyControlRules();
}

void Mp3SettingsDialog::showPriority(int value) {
    // The clamp keeps the array index within 0..2 for any value.
    priorityValue_->setText(
        uiText(shell_.texts, kPriorityKeys[static_cast<std::size_t>(std::clamp(value, 0, 2))]));
}

// Returning true consumes the press. While the slider is disabled, the press goes on to QDialog's
// normal handling.
bool Mp3SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    // A click on either label of the priority moves the focus to the slider.
    if ((watched == priorityLabel_ || watched == priorityValue_) &&
        event->type() == QEvent::MouseButtonPress && priority_->isEnabled()) {
        priority_->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Mp3SettingsDialog::showInfo() {
    // One information window at a time: a second click while it is open does nothing.
    if (infoWindow_ != nullptr && infoWindow_->isVisible()) {
        return;
    }
    // Built on first use and then reused. Qt::Window makes it a separate top-level window that
    // stays above others, and as a child of the dialog it is deleted with it.
    if (infoWindow_ == nullptr) {
        infoWindow_ = new QDialog(this, Qt::Window | Qt::WindowStaysOnTopHint);
        infoWindow_->setObjectName("InformationWindow");
        auto* layout = new QVBoxLayout(infoWindow_);
        infoText_ = new QLabel(infoWindow_);
        infoText_->setTextFormat(Qt::PlainText);
        layout->addWidget(infoText_);
        auto* row = new QHBoxLayout;
        infoOk_ = new QPushButton(infoWindow_);
        row->addStretch(1);
        row->addWidget(infoOk_);
        row->addStretch(1);
        layout->addLayout(row);
        connect(infoOk_, &QPushButton::clicked, infoWindow_, &QDialog::close);
        // Fills the new window's title, text and button in the current language.
        applyTexts();
    }
    infoWindow_->adjustSize();
    // Without a screen, a fixed 1024x768 area is assumed.
    const QRect area = screen() != nullptr ? screen()->geometry() : QRect(0, 0, 1024, 768);
    // 160 pixels left of the info button and 50 below the dialog's top. For example, a frame left
    // of 100 and a button x of 400 give x 340.
    QPoint place(frameGeometry().left() + info_->mapTo(this, QPoint(0, 0)).x() - 160,
                 frameGeometry().top() + 50);
    // Near the right or bottom edge (within 20 pixels), the window is pulled back to 160 pixels
    // from that edge, and then kept off negative coordinates.
    if (place.x() > area.right() - 20) {
        place.setX(area.right() - 160);
    }
    if (place.y() > area.bottom() - 20) {
        place.setY(area.bottom() - 160);
    }
    place.setX(std::max(place.x(), 0));
    place.setY(std::max(place.y(), 0));
    infoWindow_->move(place);
    infoWindow_->show();
}

// Runs on both accept and reject, so closing the settings window in either way also closes the
// information window.
void Mp3SettingsDialog::done(int result) {
    // The information window goes with the settings window.
    if (infoWindow_ != nullptr) {
        infoWindow_->close();
    }
    QDialog::done(result);
}

}  // namespace ps::gui
