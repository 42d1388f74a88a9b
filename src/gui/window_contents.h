#pragma once

#include <QWidget>
#include <initializer_list>

namespace ps::gui {

// Enables or disables what a window shows, but not the windows it owns: disabling the
// window itself would also disable its child windows, and with them the progress
// windows whose buttons must stay usable while a job runs.
inline void setContentsEnabled(QWidget& window, bool enabled) {
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            child->setEnabled(enabled);
        }
    }
}

// The Tab key visits the widgets in this order.
inline void setTabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

}  // namespace ps::gui
