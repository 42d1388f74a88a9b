#include "gui/window_behaviour.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "gui/copying_dialog.h"

namespace ps::gui {

namespace {

// Watches one field for its label.
class EnabledFollower final : public QObject {
  public:
    EnabledFollower(QLabel* label, QWidget* field) : QObject(label), label_(label) {
        field->installEventFilter(this);
        label_->setEnabled(field->isEnabled());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            label_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        }
        return false;
    }

  private:
    QLabel* label_;
};

}  // namespace

void greyLabelsWithTheirFields(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        QWidget* field = label->buddy();
        if (field != nullptr && label->window() == &window &&
            label->findChild<EnabledFollower*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
            new EnabledFollower(label, field);
        }
    }
}

void keepDefaultButton(QDialog& dialog, QPushButton* defaultButton) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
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
        QWidget* owner = window->isWindow() && window->parentWidget() != nullptr
                             ? window->parentWidget()->window()
                             : nullptr;
        if (owner != nullptr && owner != window) {
            // Once the closing window is gone: a window that took the keyboard meanwhile
            // keeps it.
            QTimer::singleShot(0, owner, [owner = QPointer<QWidget>(owner)] {
                const QWidget* active = QApplication::activeWindow();
                if (owner && owner->isVisible() && (active == nullptr || !active->isVisible())) {
                    QWidget* modal = QApplication::activeModalWidget();
                    QWidget* target = modal != nullptr ? modal : owner.data();
                    target->activateWindow();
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

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && dialog->isWindow() && dialog->screen() != nullptr) {
            keepOnScreen(*dialog, dialog->screen()->availableGeometry());
        }
    }
    return false;
}

}  // namespace ps::gui
