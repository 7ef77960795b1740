#include "InstallPlatform.h"

#include "InstallFiles.h"
#include "app/common/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace InstallPlatform {

Qt::CaseSensitivity fileNameCase()
{
    return Qt::CaseSensitive;
}

QString executableSuffix()
{
    return QString();
}

fs::path toFs(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromFs(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

bool isProgramFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
#if defined(Q_OS_MACOS)
    if (head.size() < 4)
        return false;
    const QByteArray magic = head.left(4);
    return magic == QByteArray("\xcf\xfa\xed\xfe", 4) || magic == QByteArray("\xca\xfe\xba\xbe", 4);
#else
    // ELF of this machine's word size and byte order, an executable or a position-independent one.
    if (head.size() < 20 || !head.startsWith("\x7f"
                                             "ELF"))
        return false;
    const char wordSize = sizeof(void*) == 8 ? 2 : 1;
    const char byteOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 2;
    if (head.at(4) != wordSize || head.at(5) != byteOrder)
        return false;
    const quint16 type = byteOrder == 1 ? quint16(quint8(head[16]) | quint8(head[17]) << 8)
                                        : quint16(quint8(head[17]) | quint8(head[16]) << 8);
    return type == 2 || type == 3;
#endif
}

QString setUnpackedMode(const QString& target, quint32 archiveMode, bool isExecutable)
{
    // Whatever the archive says (it may have been packed with any umask), only the owner
    // writes; only what is marked runnable (and the program) runs.
    quint32 mode = archiveMode ? (archiveMode & 0755) | 0600 : 0644;
    if (isExecutable)
        mode |= 0755; // the new program must stay runnable
    std::error_code ec;
    fs::permissions(toFs(target), fs::perms(mode), fs::perm_options::replace, ec);
    if (ec)
        return QStringLiteral("não foi possível ajustar as permissões de %1: %2")
            .arg(target, InstallFiles::fsErrorText(ec));
    return QString();
}

bool runningProgramOnlyMoves()
{
    return false;
}

// The staged files' contents must be on disk before a journal that lets the next start finish the
// install with them: after a power loss, a finished install would otherwise hold empty or torn files.
void syncStagedData(const QString& folder)
{
#if defined(Q_OS_LINUX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw AppError(
            QStringLiteral("não foi possível abrir %1: %2").arg(folder, InstallFiles::systemErrorText()));
    // One call for the whole file system, instead of one fsync per staged file.
    const bool ok = ::syncfs(fd) == 0;
    const QString why = ok ? QString() : InstallFiles::systemErrorText();
    ::close(fd);
    if (!ok)
        throw AppError(QStringLiteral("a atualização não pôde ser gravada no disco: %1").arg(why));
#else
    Q_UNUSED(folder);
    ::sync();
#endif
}

} // namespace InstallPlatform
