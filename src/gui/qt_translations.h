#pragma once

#include <QString>
#include <QTranslator>
#include <memory>
#include <string>

namespace ps::gui {

// Qt's own texts (the standard buttons of message boxes and button rows, the file
// chooser) in the language of the chosen language file, from Qt's translations of its
// base module ("qtbase_de.qm"). Without them, or for English, Qt's English stays.
class QtTranslations {
  public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Where Qt's translation files are looked for: Qt's own translations folder unless
    // set otherwise.
    void setDirectory(const QString& directory) { directory_ = directory; }
    // Takes Qt's texts for the language file `language` ("Deutsch", "Svenska"; empty
    // for English). True when Qt's texts are in that language afterwards.
    bool follow(const std::string& language);

    // Qt's name of the language a language file holds ("de"), empty when unknown.
    static QString qtLanguageOf(const std::string& language);

  private:
    QString directory_;
    std::unique_ptr<QTranslator> translator_;
};

}  // namespace ps::gui
