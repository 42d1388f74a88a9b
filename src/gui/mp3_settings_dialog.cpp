#include "gui/mp3_settings_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/program_shell.h"
#include "encode/codec_manager.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

Mp3SettingsDialog::Mp3SettingsDialog(ProgramShell& shell, std::function<void()> createNow,
                                     QWidget* parent)
    : QDialog(parent), shell_(shell), createNow_(std::move(createNow)) {
    setObjectName("Mp3SettingsDialog");
    external_ = new QRadioButton(this);
    internal_ = new QRadioButton(this);
    codecs_ = new QListWidget(this);
    codecs_->setObjectName("CodecList");
    modes_ = new QListWidget(this);
    modes_->setObjectName("ModeList");
    modeLabel_ = new QLabel(this);
    modeLabel_->setBuddy(modes_);
    description_ = new QLabel(this);
    description_->setObjectName("CodecDescription");
    highQuality_ = new QCheckBox(this);
    direct_ = new QCheckBox(this);
    useTag_ = new QCheckBox(this);
    deleteWave_ = new QCheckBox(this);
    createLabel_ = new QLabel(this);
    browse_ = new QPushButton(this);
    ok_ = new QPushButton(this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(external_);
    layout->addWidget(internal_);
    auto* lists = new QGridLayout;
    lists->addWidget(codecs_, 0, 0, 2, 1);
    lists->addWidget(modeLabel_, 0, 1);
    lists->addWidget(modes_, 1, 1);
    layout->addLayout(lists);
    layout->addWidget(description_);
    for (QCheckBox* box : {highQuality_, direct_, useTag_, deleteWave_}) {
        layout->addWidget(box);
    }
    auto* create = new QHBoxLayout;
    create->addWidget(createLabel_);
    create->addWidget(browse_);
    create->addStretch();
    layout->addLayout(create);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);

    connect(codecs_, &QListWidget::currentRowChanged, this, &Mp3SettingsDialog::codecChosen);
    connect(modes_, &QListWidget::currentRowChanged, this, &Mp3SettingsDialog::modeChosen);
    connect(internal_, &QRadioButton::toggled, this, [this] {
        shell_.settings.InternalCodec = internal_->isChecked();
        applyControlRules();
        showDescription();
    });
    connect(highQuality_, &QCheckBox::toggled, this, [this](bool on) {
        shell_.settings.L3encHQBit = on;
        showDescription();
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        if (createNow_) {
            createNow_();
        }
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    applyTexts();
}

void Mp3SettingsDialog::applyTexts() {
    const TextTable& texts = shell_.texts;
    setWindowTitle(uiText(texts, "CaptionMP3"));
    external_->setText(uiText(texts, "ExternMP3"));
    internal_->setText(uiText(texts, "InternalMP3"));
    modeLabel_->setText(uiText(texts, "ModeMp3"));
    highQuality_->setText(uiText(texts, "HQMP3"));
    direct_->setText(uiText(texts, "DirectMP3"));
    useTag_->setText(uiText(texts, "UseID3MP3"));
    deleteWave_->setText(uiText(texts, "DeleteMP3"));
    createLabel_->setText(uiText(texts, "CreateNowMP3"));
    browse_->setText(uiText(texts, "BrowseBtn"));
    ok_->setText(uiText(texts, "OKBtn").trimmed());
    cancel_->setText(uiText(texts, "CancelBtn").trimmed());
}

// The entries of the catalogue built at start-up; without any, the one line that says so
// and the codec controls disabled.
bool Mp3SettingsDialog::openSettings() {
    Settings& s = shell_.settings;
    const bool internalBefore = s.InternalCodec;
    const std::string codecBefore = s.WhatCodec;
    const std::string modeBefore = s.CodecMode;
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    filling_ = true;
    codecs_->clear();
    for (const CodecEntry& entry : catalogue.entries) {
        codecs_->addItem(decodedText(shell_.texts, entry.name));
    }
    if (catalogue.entries.empty()) {
        codecs_->addItem(uiText(shell_.texts, "NoCodecMP3"));
    }
    const StoredCodecChoice stored = FindStoredCodec(catalogue, s.WhatCodec);
    codecs_->setCurrentRow(stored.entry < 0 ? 0 : stored.entry);
    filling_ = false;
    fillModes();
    (s.InternalCodec && !catalogue.entries.empty() ? internal_ : external_)->setChecked(true);
    highQuality_->setChecked(s.L3encHQBit);
    direct_->setChecked(s.DirectEncode);
    useTag_->setChecked(s.UseID3Tag);
    deleteWave_->setChecked(s.DeleteWave);
    applyControlRules();
    showDescription();
    if (exec() != QDialog::Accepted) {
        s.InternalCodec = internalBefore;
        s.WhatCodec = codecBefore;
        s.CodecMode = modeBefore;
        return false;
    }
    s.InternalCodec = internal_->isChecked();
    s.L3encHQBit = highQuality_->isChecked();
    s.DirectEncode = direct_->isChecked();
    s.UseID3Tag = useTag_->isChecked();
    s.DeleteWave = deleteWave_->isChecked();
    return true;
}

void Mp3SettingsDialog::fillModes() {
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int row = codecs_->currentRow();
    filling_ = true;
    modes_->clear();
    if (row >= 0 && static_cast<std::size_t>(row) < catalogue.entries.size()) {
        const CodecEntry& entry = catalogue.entries[static_cast<std::size_t>(row)];
        for (const std::string& mode : entry.modes) {
            modes_->addItem(decodedText(shell_.texts, mode));
        }
        const auto at =
            std::find(entry.modes.begin(), entry.modes.end(), shell_.settings.CodecMode);
        modes_->setCurrentRow(at == entry.modes.end() ? ChooseMode(entry, shell_.settings.WhatCodec,
                                                                   shell_.settings.CodecMode)
                                                      : static_cast<int>(at - entry.modes.begin()));
    }
    filling_ = false;
}

void Mp3SettingsDialog::codecChosen(int row) {
    if (filling_ || row < 0) {
        return;
    }
    SelectCodec(shell_.codecCatalogue(), row, shell_.settings);
    fillModes();
    showDescription();
}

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
    const CodecCatalogue& catalogue = shell_.codecCatalogue();
    const int row = codecs_->currentRow();
    const CodecEntry* entry = row >= 0 && static_cast<std::size_t>(row) < catalogue.entries.size()
                                  ? &catalogue.entries[static_cast<std::size_t>(row)]
                                  : nullptr;
    const StoredCodecChoice stored = FindStoredCodec(catalogue, shell_.settings.WhatCodec);
    description_->setText(
        decodedText(shell_.texts, CodecDescription(shell_.settings, entry, shell_.texts,
                                                   stored.fellBack || shell_.codecFellBack())));
}

void Mp3SettingsDialog::applyControlRules() {
    const bool available = !shell_.codecCatalogue().entries.empty();
    const bool codec = internal_->isChecked() && available;
    internal_->setEnabled(available);
    codecs_->setEnabled(codec);
    modes_->setEnabled(codec);
    direct_->setEnabled(codec && shell_.access.mode != access_mode::kMscdex &&
                        !shell_.settings.RipAllTracksBeforeEncoding);
}

}  // namespace ps::gui
