/*
 * Puts text in front of the user as plain text: message boxes, labels and tool tips. Texts from
 * the table are first converted from the table's character set to UTF-8. An application-wide event
 * filter switches every label whose format is still Qt::AutoText to plain text before it is first
 * laid out. The message box helpers set the plain format before they assign the text, and they run
 * modally.
 */
#include "gui/message_box.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>

#include "gui/gui_texts.h"
#include "i18n/character_set.h"

namespace ps::gui {

QString decodedText(const TextTable& texts, const std::string& text) {
    return QString::fromStdString(textToUtf8(text, texts.characterSet()));
}

namespace {

class PlainLabels final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returns false every time, so the event still reaches the widget; the filter only changes the
    // label's format on the way.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget is polished before its first size hint and before it is shown. The tool
        // tip's label is left alone: its texts are escaped where they are set.
        if (event->type() == QEvent::Polish) {
            // Only labels still at AutoText are changed, so a label that set Qt::RichText itself
            // keeps it.
            if (auto* label = qobject_cast<QLabel*>(watched);
                label != nullptr && label->textFormat() == Qt::AutoText &&
                label->objectName() != QLatin1String("qtooltip_label")) {
                label->setTextFormat(Qt::PlainText);
            }
        }
        return false;
    }
};

}  // namespace

void keepLabelsPlain(QCoreApplication& application) {
    const QString name = QStringLiteral("PlainLabels");
    // The filter is a named direct child of the application, so a second call finds it and
    // installs no duplicate.
    if (application.findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* filter = new PlainLabels(&application);
        filter->setObjectName(name);
        application.installEventFilter(filter);
    }
}

QMessageBox* plainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QWidget* parent) {
    // Built with an empty text and set to plain before the text is assigned, so the text is never
    // shown under a guessed rich format.
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    return box;
}

QString plainToolTip(const QString& text) {
    // Empty stays empty, so no tip appears. Other text is escaped; WhiteSpaceNormal lets its lines
    // wrap.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& text, const TextTable& texts,
                                        const char* titleKey, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    const QString title =
        titleKey != nullptr ? uiText(texts, titleKey) : QString::fromUtf8(kApplicationTitle);
    QMessageBox box(icon, title, QString(), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    // exec() returns the standard button that closed the box, which the cast turns back into its
    // enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void showTitledMessage(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                       const std::string& title, const TextTable& texts) {
    QMessageBox box(icon, decodedText(texts, title.empty() ? kApplicationTitle : title), QString(),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(decodedText(texts, text));
    box.exec();
}

void openHelpInBrowser(QWidget* parent, const std::string& page, const TextTable& texts) {
    const QString path = QString::fromStdString(page);
    // An empty page skips the attempt, and openUrl returns false when the desktop cannot open the
    // file; both fall through to the box.
    if (!page.empty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        return;
    }
    const QString text = page.empty() ? QStringLiteral("The help pages are not installed.")
                                      : QStringLiteral(
                                            "No web browser could be started to "
                                            "show the help.\nThe help pages are at:\n%1")
                                            .arg(path);
    // The path is shown so the user can open the page by hand.
    showMessage(parent, QMessageBox::Information, text, texts);
}

}  // namespace ps::gui
