#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <QObject>
#include <QTimer>
#include <memory>

#include "playback/click_sounds.h"

namespace ps::gui {

// The click sounds of the main window: the press of a top-bar button clicks down, its
// click clicks up (for a button that wants the pointer, only a mouse click released on
// it), and a main menu clicks up as it opens. A timer feeds the card while a click sounds.
class ClickSoundEffects final : public QObject {
    Q_OBJECT
  public:
    ClickSoundEffects(WaveDevices& card, const Settings& settings, QObject* parent);

    // `pointerOnly`: a click by the keyboard stays silent.
    void watchButton(QAbstractButton* button, bool pointerOnly);
    void watchMenu(QMenu* menu);

    ClickSounds& sounds() { return sounds_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void play(ClickSound sound);

    ClickSounds sounds_;
    QTimer serviceTimer_;
};

}  // namespace ps::gui
