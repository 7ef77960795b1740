/*
 * Judges, on POSIX systems, whether the effective user can write an existing database file and its
 * existing -wal and -shm companions, and can create files in its folder. databaseWriteProblem
 * checks them in that order and stops at the first obstacle. writeObstacle asks faccessat on
 * behalf of the effective user, then turns errno into a Portuguese reason, using stat for the
 * owner and permission bits when access is denied.
 */
#include "DatabaseFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Falls back to the numeric id when the password database has no entry for it, giving for example
// "uid 1001".
QString userName(uid_t uid)
{
    if (const passwd* entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

// "rw-r--r--"
QString permissionText(mode_t mode)
{
    QString text;
    const char* letters = "rwxrwxrwx";
    // Walks bits 8 down to 0, owner read first, so mode 0644 gives "rw-r--r--"; the caller passes
    // only the low nine bits.
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1u << bit)) ? QLatin1Char(letters[8 - bit]) : QLatin1Char('-');
    return text;
}

// Why this user cannot write `path` (a file, or a folder to create files in); empty when it can.
QString writeObstacle(const QString& path, bool folder)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Judged for the effective user, as the open() of SQLite will be.
    const int mode = folder ? (W_OK | X_OK) : W_OK;
    // A folder needs both write and search permission before files can be created in it.
    if (::faccessat(AT_FDCWD, encoded.constData(), mode, AT_EACCESS) == 0)
        return QString();
    // errno is saved before stat runs, because stat may overwrite it.
    const int error = errno;
    struct stat st = {};
    // If stat fails, the denial message cannot name an owner or permissions, so it falls back to a
    // plain "permissão negada".
    const bool known = ::stat(encoded.constData(), &st) == 0;
    switch (error) {
    case EROFS:
        return QStringLiteral("o sistema de arquivos está montado somente para leitura");
    case EPERM:
        return folder ? QStringLiteral("a pasta está protegida contra alterações (imutável)")
                      : QStringLiteral("o arquivo está protegido contra alterações (imutável)");
    case EACCES:
        if (known)
            return QStringLiteral("pertence ao usuário %1, com permissões %2, que não deixam %3 gravar")
                .arg(userName(st.st_uid), permissionText(st.st_mode & 0777), userName(::geteuid()));
        return QStringLiteral("permissão negada");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

QString databaseWriteProblem(const QString& databaseFile)
{
    const QFileInfo file(databaseFile);
    if (!file.exists())
        return QString();
    const QString folder = file.absolutePath();
    const QString user = userName(::geteuid());
    QString why = writeObstacle(file.absoluteFilePath(), false);
    if (!why.isEmpty())
        return QStringLiteral("O banco de dados %1 não pode ser gravado pelo usuário %2: %3.")
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()), user, why);
    // A companion is checked only when it exists; a missing one is covered by the folder check
    // below.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = file.absoluteFilePath() + QLatin1String(suffix);
        if (!QFileInfo::exists(companion))
            continue;
        why = writeObstacle(companion, false);
        if (!why.isEmpty())
            return QStringLiteral("O arquivo %1, que acompanha o banco de dados, não pode ser gravado pelo "
                                  "usuário %2: %3.")
                .arg(QDir::toNativeSeparators(companion), user, why);
    }
    // Checked last because SQLite creates the companions in this folder even when the file itself
    // is writable.
    why = writeObstacle(folder, true);
    if (!why.isEmpty())
        return QStringLiteral("A pasta %1 do banco de dados não permite que o usuário %2 crie nela os "
                              "arquivos -wal e -shm: %3.")
            .arg(QDir::toNativeSeparators(folder), user, why);
    return QString();
}
