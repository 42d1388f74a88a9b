#pragma once

#include <QWidget>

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

}  // namespace ps::gui
