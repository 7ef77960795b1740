#include "Platform.h"

#include <QFileInfo>

#include <io.h>

std::unique_ptr<QSettings> openUserSettings()
{
    auto settings = std::make_unique<QSettings>(QStringLiteral(R"(HKEY_CURRENT_USER\Software\Quimbelo)"),
                                                QSettings::NativeFormat);
    settings->setFallbacksEnabled(false);
    return settings;
}

QString defaultSqlServerOdbcDriver()
{
    return QStringLiteral("ODBC Driver 17 for SQL Server");
}

bool syncFileHandle(int fd)
{
    return fd >= 0 && ::_commit(fd) == 0;
}

bool syncFolderEntries(const QString& folder)
{
    Q_UNUSED(folder);
    return true; // the system keeps directory entries with the files
}

std::optional<FileIdentity> fileIdentity(const QByteArray& encodedPath)
{
    // An open file cannot be deleted or renamed here: only its presence is checked.
    if (!QFileInfo::exists(QFile::decodeName(encodedPath)))
        return std::nullopt;
    return FileIdentity{};
}

bool sqliteDriverMayShareOurLibrary()
{
    // Qt's driver carries its own copy of SQLite.
    return false;
}

bool runningAsRoot()
{
    return false;
}
