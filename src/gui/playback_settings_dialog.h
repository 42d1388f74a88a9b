#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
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

    // Shows the settings and runs the window modally; true after OK. Without an existing
    // player file the pointer glides to Browse and the file dialog opens by itself.
    bool openSettings();
    // Browse: the file dialog, and the chosen file taken over.
    void browseForPlayer();
    // The values as they stand, and a chosen file as Browse takes it (false when refused).
    void showSettings();
    bool choosePlayer(const std::string& path);
    void store();
    // Centred on the main window, 56 pixels below the top of its track list, on the screen.
    void placeOver(QWidget* mainWindow, QWidget* trackList);
    // The icon button: the next icon of the player file (wrapping to the first), or the
    // previous one (wrapping to the last).
    void nextIcon(int step);
    int currentIcon() const { return currentIcon_; }

    QLineEdit* pathField() const { return path_; }
    QCheckBox* autoplayBox() const { return autoplay_; }
    QRadioButton* grabbedButton() const { return grabbed_; }
    QRadioButton* selectedButton() const { return selected_; }
    QRadioButton* defaultIconButton() const { return defaultIcon_; }
    QRadioButton* playerIconButton() const { return playerIcon_; }
    QToolButton* iconButton() const { return iconButton_; }
    QPushButton* browseButton() const { return browse_; }

  private:
    void followRules();
    void showIcon();
    void glideToBrowse();
    void glideStep();

    Settings& settings_;
    const TextTable& texts_;
    QLineEdit* path_ = nullptr;
    QCheckBox* autoplay_ = nullptr;
    QRadioButton* grabbed_ = nullptr;
    QRadioButton* selected_ = nullptr;
    QRadioButton* defaultIcon_ = nullptr;
    QRadioButton* playerIcon_ = nullptr;
    QToolButton* iconButton_ = nullptr;
    QPushButton* browse_ = nullptr;
    int currentIcon_ = 0;
    QTimer glideTimer_;
    QElapsedTimer glideClock_;
    QPoint glideFrom_;
};

}  // namespace ps::gui
