#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>
#include <string>

#include "i18n/text_table.h"

namespace ps::gui {

// Message boxes take their texts from the table when they are shown. The title is
// "Platterscoop" unless a title key is given.
QMessageBox::StandardButton showMessage(
    QWidget* parent, QMessageBox::Icon icon, const QString& text, const TextTable& texts,
    const char* titleKey = nullptr, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The same with the text of a key, formatted with the arguments when it has conversions.
template <typename... Args>
QMessageBox::StandardButton showTextMessage(QWidget* parent, QMessageBox::Icon icon,
                                            const TextTable& texts, const char* key,
                                            const char* titleKey, const Args&... args);

QString decodedText(const TextTable& texts, const std::string& text);

// Text from outside (a server's line, a file or tag, a file name) may hold markup: Qt
// would lay out "<img src=...>" by loading the file named. Every label and message box
// of the program shows plain text: this makes a label whose format was left to Qt's guess
// plain before it is first laid out, for the whole application; a label that wants markup
// asks for Qt::RichText itself.
void keepLabelsPlain(QCoreApplication& application);

// A message box that shows its text as it is.
QMessageBox* plainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QWidget* parent);

// A tool tip of outside text: escaped, because a tip label guesses its format.
QString plainToolTip(const QString& text);

// A box whose text and title the core hands over already formatted (not as keys); an
// empty title is the application's.
void showTitledMessage(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                       const std::string& title, const TextTable& texts);

// Opens an installed help page in the desktop's browser. Where no page is installed or
// the desktop has no browser to open it, a box says so, with the page's path.
void openHelpInBrowser(QWidget* parent, const std::string& page, const TextTable& texts);

template <typename... Args>
QMessageBox::StandardButton showTextMessage(QWidget* parent, QMessageBox::Icon icon,
                                            const TextTable& texts, const char* key,
                                            const char* titleKey, const Args&... args) {
    return showMessage(parent, icon, decodedText(texts, texts.format(key, args...)), texts,
                       titleKey);
}

}  // namespace ps::gui
