#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace ps {
class ProgramShell;
struct CodecEntry;
}  // namespace ps

namespace ps::gui {

// What the window asks of the main window: encoding the files chosen for "Create an MP3
// now" (deleting the waves when asked) and the ID3 editor, with its WMA fields or not.
struct Mp3SettingsHooks {
    std::function<void(const std::vector<std::string>& files, bool deleteWaves)> createFiles;
    std::function<void(bool withWmaFields)> editTag;
};

// The "MP3 Settings" window: the encoder program with its arguments, or one of the
// internal codecs with its modes, the options of both ways, and "Create an MP3 now".
// WhatCodec, CodecMode and InternalCodec follow the controls at once and Cancel restores
// them; a program chosen with "Bro&wse..." is kept either way; everything else is stored
// on OK.
class Mp3SettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    Mp3SettingsDialog(ProgramShell& shell, Mp3SettingsHooks hooks, QWidget* parent);
    void applyTexts();
    // Fills the controls from the settings and runs modally; true after OK.
    bool openSettings();
    // "Create an MP3 now": the encoder-missing message, or the files chosen in the file
    // dialog encoded with the window's values while it stays open.
    void createNow();

    QListWidget* codecList() const { return codecs_; }
    QListWidget* modeList() const { return modes_; }
    QLabel* description() const { return description_; }
    QRadioButton* internalButton() const { return internal_; }
    QRadioButton* externalButton() const { return external_; }
    QDialog* informationWindow() const { return infoWindow_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

  private:
    void storeControls();
    // The file dialog of "Create an MP3 now"; empty when cancelled.
    std::vector<std::string> chooseFilesToCreate(bool& deleteWaves);
    void fillModes();
    void codecChosen(int row);
    void modeChosen(int row);
    void showDescription();
    void applyControlRules();
    void sendToggled(bool on);
    void browseForEncoder();
    void showPriority(int value);
    void showInfo();
    void showNoEncoder();
    // The catalogue entry chosen while the internal way is; null otherwise.
    const CodecEntry* chosenEntry() const;
    // The words that depend on the chosen encoder, and the FLAC verification's box.
    void showCodecWords();
    void place();

    ProgramShell& shell_;
    Mp3SettingsHooks hooks_;
    QCheckBox* send_ = nullptr;
    QCheckBox* deleteWave_ = nullptr;
    QCheckBox* useTag_ = nullptr;
    QPushButton* edit_ = nullptr;
    QCheckBox* appendTag_ = nullptr;
    QCheckBox* highQuality_ = nullptr;
    QCheckBox* ripAll_ = nullptr;
    QLabel* threadsLabel_ = nullptr;
    QSpinBox* threads_ = nullptr;
    QRadioButton* external_ = nullptr;
    QRadioButton* internal_ = nullptr;
    QLineEdit* encoderPath_ = nullptr;
    QPushButton* browseEncoder_ = nullptr;
    QGroupBox* bitrateGroup_ = nullptr;
    QButtonGroup* bitrates_ = nullptr;
    QCheckBox* ownArguments_ = nullptr;
    QLineEdit* arguments_ = nullptr;
    QCheckBox* ownExtension_ = nullptr;
    QLineEdit* extension_ = nullptr;
    QPushButton* info_ = nullptr;
    QCheckBox* toTop_ = nullptr;
    QCheckBox* crc_ = nullptr;
    QListWidget* codecs_ = nullptr;
    QListWidget* modes_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* priorityLabel_ = nullptr;
    QSlider* priority_ = nullptr;
    QLabel* priorityValue_ = nullptr;
    QCheckBox* direct_ = nullptr;
    QCheckBox* flacVerify_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* createLabel_ = nullptr;
    QPushButton* createBrowse_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QDialog* infoWindow_ = nullptr;
    QLabel* infoText_ = nullptr;
    QPushButton* infoOk_ = nullptr;
    int rememberedCodec_ = -1;
    int rememberedMode_ = -1;
    bool filling_ = false;
    bool deleteAfterCreating_ = false;
    QString createDirectory_;
    QString createFilter_;
};

}  // namespace ps::gui
