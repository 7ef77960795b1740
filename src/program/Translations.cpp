#include "Translations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList translationFolders()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QStringList installPortuguese()
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);
    // The engine takes its language from the locale's BCP 47 name, which leaves out a language's most
    // likely territory: "pt" for pt_BR, and pages would read "pt". Named in full, pages read "pt-BR"
    // (navigator.language, Accept-Language) and the engine's own pages are Brazilian.
    QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!engineFlags.contains("--lang=")) {
        engineFlags += engineFlags.isEmpty() ? "--lang=pt-BR" : " --lang=pt-BR";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags);
    }

    QStringList loaded;
    // qtbase holds the widgets' and dialogs' texts; qtwebengine the engine's few widget texts, where
    // a translation of them exists.
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        for (const QString& folder : translationFolders()) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(brazil, catalogue, QStringLiteral("_"), folder) &&
                QCoreApplication::installTranslator(translator)) {
                loaded << translator->filePath();
                break;
            }
            delete translator;
        }
    }
    return loaded;
}
