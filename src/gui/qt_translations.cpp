#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <utility>

namespace ps::gui {

QtTranslations::QtTranslations() : directory_(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) {}

QtTranslations::~QtTranslations() {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
    }
}

QString QtTranslations::qtLanguageOf(const std::string& language) {
    // The language files the program comes with, named in their own language.
    static const std::pair<const char*, const char*> kNames[] = {{"Deutsch", "de"},
                                                                 {"Svenska", "sv"}};
    for (const auto& [name, code] : kNames) {
        if (QString::fromStdString(language).compare(QLatin1String(name), Qt::CaseInsensitive) ==
            0) {
            return QLatin1String(code);
        }
    }
    return {};
}

bool QtTranslations::follow(const std::string& language) {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    const QString code = qtLanguageOf(language);
    if (code.isEmpty()) {
        return language.empty();
    }
    // Qt ships its base texts as qtbase_xx for most languages; for some (Swedish among
    // them) only the older whole catalogue qt_xx holds them.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + code, directory_) &&
        !translator->load(QStringLiteral("qt_") + code, directory_)) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    return true;
}

}  // namespace ps::gui
