#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "i18n/text_table.h"
#include "settings/settings.h"

namespace ps::gui {

// "Playback settings" (menu "MP3 &Playback..."): the player program or wave file, the
// autoplay after a grab with its choice of grabbed files or selected tracks, and where
// the Player button's icon comes from. The record changes on OK only.
class PlaybackSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    PlaybackSettingsDialog(Settings& settings, const TextTable& texts, QWidget* parent);

    // Shows the settings and runs the window modally; true after OK.
    bool openSettings();
    // The values as they stand, and a chosen file as Browse takes it (false when refused).
    void showSettings();
    bool choosePlayer(const std::string& path);
    void store();

    QLineEdit* pathField() const { return path_; }
    QCheckBox* autoplayBox() const { return autoplay_; }
    QRadioButton* grabbedButton() const { return grabbed_; }
    QRadioButton* selectedButton() const { return selected_; }
    QRadioButton* defaultIconButton() const { return defaultIcon_; }
    QRadioButton* playerIconButton() const { return playerIcon_; }

  private:
    void followRules();

    Settings& settings_;
    const TextTable& texts_;
    QLineEdit* path_ = nullptr;
    QCheckBox* autoplay_ = nullptr;
    QRadioButton* grabbed_ = nullptr;
    QRadioButton* selected_ = nullptr;
    QRadioButton* defaultIcon_ = nullptr;
    QRadioButton* playerIcon_ = nullptr;
};

}  // namespace ps::gui
