#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ps {
class ProgramShell;
}

namespace ps::gui {

// The "MP3 Settings" window: the encoder program or one of the internal codecs, the
// codec's modes, and "Create an MP3 now". WhatCodec and CodecMode follow the lists at
// once; Cancel restores them and InternalCodec.
class Mp3SettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    Mp3SettingsDialog(ProgramShell& shell, std::function<void()> createNow, QWidget* parent);
    void applyTexts();
    // Fills the controls from the settings and runs modally; true after OK.
    bool openSettings();

    QListWidget* codecList() const { return codecs_; }
    QListWidget* modeList() const { return modes_; }
    QLabel* description() const { return description_; }
    QRadioButton* internalButton() const { return internal_; }

  private:
    void fillModes();
    void codecChosen(int row);
    void modeChosen(int row);
    void showDescription();
    void applyControlRules();

    ProgramShell& shell_;
    std::function<void()> createNow_;
    QRadioButton* external_ = nullptr;
    QRadioButton* internal_ = nullptr;
    QListWidget* codecs_ = nullptr;
    QListWidget* modes_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* createLabel_ = nullptr;
    QCheckBox* highQuality_ = nullptr;
    QCheckBox* direct_ = nullptr;
    QCheckBox* useTag_ = nullptr;
    QCheckBox* deleteWave_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool filling_ = false;
};

}  // namespace ps::gui
