/*
 * Keeps window behaviour consistent across the program. Labels grey out with their buddy fields
 * through an event filter attached to each label. Dialogs keep one default button. Two
 * application-wide filters hand the keyboard back to an owner window after a child window hides,
 * and fit dialogs and main windows onto their screen. Each EnabledFollower is parented to its
 * label, so it is deleted with the label. ScreenFit stores the frame margins it fitted against as
 * a property on the window, and compares later Move and Resize events with that property to notice
 * a frame that arrived after showing.
 */
#include "gui/window_behaviour.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "gui/copying_dialog.h"

namespace ps::gui {

namespace {

// Watches one field for its label.
class EnabledFollower final : public QObject {
  public:
    // Parented to the label so it is deleted with it. The label's state is copied once here
    // because the field sends no EnabledChange for the state it already has.
    EnabledFollower(QLabel* label, QWidget* field) : QObject(label), label_(label) {
        field->installEventFilter(this);
        label_->setEnabled(field->isEnabled());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            label_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        }
        // The event is never consumed, so the field still handles its own enabled change.
        return false;
    }

  private:
    QLabel* label_;
};

}  // namespace

void greyLabelsWithTheirFields(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        QWidget* field = label->buddy();
        // Only labels of this very window are taken, not those of a nested window, and only labels
        // without a follower yet, so calling this again after adding widgets installs no second
        // filter.
        if (field != nullptr && label->window() == &window &&
            label->findChild<EnabledFollower*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
            new EnabledFollower(label, field);
        }
    }
}

void keepDefaultButton(QDialog& dialog, QPushButton* defaultButton) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        // Buttons of child windows are left alone and keep their own auto-default setting.
        if (button->window() == &dialog && button != defaultButton) {
            button->setAutoDefault(false);
        }
    }
    if (defaultButton != nullptr) {
        defaultButton->setDefault(true);
    }
}

FocusReturn::FocusReturn(QObject* parent) : QObject(parent) {}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // The owner is the top-level window of the hiding window's parent; a plain widget, or a
        // window without a parent, has none.
        QWidget* owner = window->isWindow() && window->parentWidget() != nullptr
                             ? window->parentWidget()->window()
                             : nullptr;
        if (owner != nullptr && owner != window) {
            // Once the closing window is gone: a window that took the keyboard meanwhile
            // keeps it.
            QTimer::singleShot(0, owner, [owner = QPointer<QWidget>(owner)] {
                const QWidget* active = QApplication::activeWindow();
                if (owner && owner->isVisible() && (active == nullptr || !active->isVisible())) {
                    // A modal dialog still open is activated instead of the owner.
                    QWidget* modal = QApplication::activeModalWidget();
                    QWidget* target = modal != nullptr ? modal : owner.data();
                    target->activateWindow();
                    // Gives the keyboard back to the control that last had it in that window; a
                    // window without a focus widget is only activated.
                    if (QWidget* focus = target->focusWidget()) {
                        focus->setFocus(Qt::ActiveWindowFocusReason);
                    }
                }
            });
        }
    }
    return false;
}

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) {}

namespace {

// Holds the frame margin as a QSize: frame size minus window size.
constexpr const char* kFittedFrame = "psFittedFrame";

// Only top-level dialogs and main windows that have a screen, and only while they are not
// maximized or full screen.
bool fitsItself(const QWidget& window) {
    return window.isWindow() && window.screen() != nullptr &&
           (qobject_cast<const QDialog*>(&window) != nullptr ||
            qobject_cast<const QMainWindow*>(&window) != nullptr) &&
           !window.isMaximized() && !window.isFullScreen();
}

void fitWithFrame(QWidget& window) {
    keepOnScreen(window, window.screen()->availableGeometry());
    // For example, an 800x600 window whose frame measures 810x630 stores 10x30.
    window.setProperty(kFittedFrame, window.frameGeometry().size() - window.size());
}

}  // namespace

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* window = static_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    // Dialogs are fitted on every show; a main window only while it has no stored frame, which is
    // its first show.
    if (type == QEvent::Show && fitsItself(*window) &&
        (qobject_cast<QDialog*>(window) != nullptr || !window->property(kFittedFrame).isValid())) {
        fitWithFrame(*window);
    } else if ((type == QEvent::Move || type == QEvent::Resize) && window->isVisible() &&
               fitsItself(*window)) {
        // A window manager draws its frame only once the window is shown: with the frame
        // the window may reach past the screen's edge, so it is fitted again then. Only
        // a changed frame does this, so that a window the user moves stays where it is put.
        const QVariant fitted = window->property(kFittedFrame);
        // A window that was never fitted on show has no property, so it is left alone here.
        if (fitted.isValid() &&
            fitted.toSize() != window->frameGeometry().size() - window->size()) {
            fitWithFrame(*window);
        }
    }
    return false;
}

}  // namespace ps::gui
