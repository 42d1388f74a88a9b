#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ps::test {

// Saves a picture of the window into PS_SCREENSHOT_DIR when that is set.
inline void screenshot(QWidget& window, const char* name) {
    const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QVERIFY(window.grab().save(QString::fromLocal8Bit(dir) + "/" + name));
    }
}

// Collects the access keys of captions, as "first / second" caption pairs for a key
// that more than one caption shows.
class AccessKeys {
  public:
    void take(const QString& text) {
        const int at = text.indexOf(QRegularExpression("&[^&]"));
        if (at < 0) {
            return;
        }
        const QChar key = text.at(at + 1).toLower();
        if (owners_.contains(key)) {
            clashes_ << owners_[key] + " / " + text;
        }
        owners_[key] = text;
    }
    const QStringList& clashes() const { return clashes_; }

  private:
    QMap<QChar, QString> owners_;
    QStringList clashes_;
};

// The access keys that more than one control of the window shows at once (buttons, tabs,
// the labels of fields and the titles of its menu bar), as "first / second" caption
// pairs: Alt and such a letter moves between the controls instead of pressing one.
inline QStringList accessKeyClashes(QWidget& window) {
    AccessKeys keys;
    const auto take = [&](const QString& text) { keys.take(text); };
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window)) {
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            take(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->buddy() != nullptr) {
                take(label->text());
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(control)) {
            for (int i = 0; i < tabs->count(); ++i) {
                take(tabs->tabText(i));
            }
        } else if (auto* bar = qobject_cast<QMenuBar*>(control)) {
            for (QAction* title : bar->actions()) {
                if (title->isVisible()) {
                    take(title->text());
                }
            }
        }
    }
    return keys.clashes();
}

// The access keys that more than one entry of an open menu shows.
inline QStringList menuKeyClashes(const QMenu& menu) {
    AccessKeys keys;
    for (QAction* entry : menu.actions()) {
        if (entry->isVisible() && !entry->isSeparator()) {
            keys.take(entry->text());
        }
    }
    return keys.clashes();
}

// Works on the dialog once its modal loop runs; closes whatever is modal when it is
// another window, so that a failure cannot hang the test.
template <typename Dialog>
void whenModal(std::function<void(Dialog&)> work) {
    QTimer::singleShot(0, [work] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal)) {
            work(*dialog);
        } else if (modal != nullptr) {
            modal->close();
        }
    });
}

}  // namespace ps::test
