#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QMap>
#include <QString>
#include <QStringList>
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

// The Alt keys that more than one button or label of `window` claims, as "key: text, text";
// only the controls the window shows count (a page of a stack that is not current does not).
inline QStringList clashingMnemonics(const QWidget& window) {
    QMap<QChar, QStringList> owners;
    const auto claim = [&](const QString& text) {
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '&') {
                if (text[i + 1] != '&') {
                    owners[text[i + 1].toLower()].append(text.trimmed());
                    return;
                }
                ++i;  // "&&" is a plain ampersand
            }
        }
    };
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&window)) {
            claim(button->text());
        }
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->isVisibleTo(&window)) {
            claim(label->text());
        }
    }
    QStringList clashes;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        if (it.value().size() > 1) {
            clashes.append(QString(it.key()) + ": " + it.value().join(", "));
        }
    }
    return clashes;
}

}  // namespace ps::test
