/*
 * Implements the platform functions for systems other than Windows with POSIX calls: fsync for
 * files and folders, stat for file identity, geteuid for root, and a settings file in the user's
 * configuration folder.
 */
#include "Platform.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<QSettings> openUserSettings()
{
    // ~/.config/Quimbelo/Quimbelo.conf
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Quimbelo"), QStringLiteral("Quimbelo"));
    // A key missing here is not looked up in the system-wide scope.
    settings->setFallbacksEnabled(false);
    return settings;
}

QString defaultSqlServerOdbcDriver()
{
    return QStringLiteral("FreeTDS");
}

bool syncFileHandle(int fd)
{
    // A negative descriptor gives false without calling fsync.
    return fd >= 0 && ::fsync(fd) == 0;
}

bool syncFolderEntries(const QString& folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder; fsync on the folder makes its
    // entries, renames included, durable.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::optional<FileIdentity> fileIdentity(const QByteArray& encodedPath)
{
    struct stat st = {};
    if (::stat(encodedPath.constData(), &st) != 0)
        return std::nullopt;
    // Device and inode together tell a replaced file from the original even at an unchanged path.
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool sqliteDriverMayShareOurLibrary()
{
#if defined(__linux__)
    // Qt's driver is built on the system's libsqlite3 there.
    return true;
#else
    return false;
#endif
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}
