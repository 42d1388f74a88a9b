#pragma once

#include <QDialog>
#include <QObject>
#include <QPushButton>

namespace ps::gui {

// Labels take the enabled state of the control they name (their buddy), so that the
// caption and the unit of a disabled field are greyed out with it.
void greyLabelsWithTheirFields(QWidget& window);

// Only `defaultButton` answers Enter: the window's other push buttons are no "auto
// default", so that after "&Browse..." or another button took the focus, Enter still
// presses OK or Start.
void keepDefaultButton(QDialog& dialog, QPushButton* defaultButton);

// When a window with an owner closes and no shown window has the keyboard (X without a
// window manager gives it to nobody), the owner gets it back, with the control that
// had it before. Installed once on the application.
class FocusReturn final : public QObject {
    Q_OBJECT
  public:
    explicit FocusReturn(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Every dialog, as it is shown, fits the screen it opens on (keepOnScreen): windows that
// place themselves do so first, the others still keep their buttons on a small screen.
// The main window is fitted as it first shows. Both are fitted again once a window
// manager has put its frame around them. Installed once on the application.
class ScreenFit final : public QObject {
    Q_OBJECT
  public:
    explicit ScreenFit(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ps::gui
