/*
 * Decides whether Brazilian Portuguese spell checking can be turned on. dictionaryFolder() looks
 * for pt_BR.bdic in the folders the engine searches, and enable() switches the profile on only
 * when that lookup finds one.
 */
#include "WebSpelling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebEngineProfile>

namespace WebSpelling {

QString language()
{
    return QStringLiteral("pt_BR");
}

QString dictionaryFolder()
{
    // The engine's own order: the environment, beside the executable, Qt's data folder.
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
    // A set variable replaces both default folders instead of being tried before them.
    if (!fromEnvironment.isEmpty()) {
        candidates << fromEnvironment;
    } else {
        candidates << QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral("qtwebengine_dictionaries"))
                   << QDir(QLibraryInfo::path(QLibraryInfo::DataPath))
                          .filePath(QStringLiteral("qtwebengine_dictionaries"));
    }
    for (const QString& folder : candidates) {
        if (QFileInfo(QDir(folder).filePath(language() + QStringLiteral(".bdic"))).isFile())
            return folder;
    }
    return QString();
}

bool enable(QWebEngineProfile* profile)
{
    // With no dictionary, the profile is left untouched and its spell-check settings stay as they
    // were.
    if (dictionaryFolder().isEmpty())
        return false;
    profile->setSpellCheckLanguages({language()});
    profile->setSpellCheckEnabled(true);
    return true;
}

} // namespace WebSpelling
