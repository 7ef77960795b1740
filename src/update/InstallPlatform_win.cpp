#include "InstallPlatform.h"

#include <QFile>
#include <QFileInfo>

namespace fs = std::filesystem;

namespace InstallPlatform {

Qt::CaseSensitivity fileNameCase()
{
    return Qt::CaseInsensitive;
}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

fs::path toFs(const QString& path)
{
    return fs::path(path.toStdWString());
}

QString fromFs(const fs::path& path)
{
    return QString::fromStdWString(path.wstring());
}

bool isProgramFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
    // MZ header pointing at a PE signature.
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return false;
    const quint32 at = quint32(quint8(head[0x3c])) | quint32(quint8(head[0x3d])) << 8 |
                       quint32(quint8(head[0x3e])) << 16 | quint32(quint8(head[0x3f])) << 24;
    if (!file.seek(at))
        return false;
    return file.read(4) == QByteArray("PE\0\0", 4);
}

QString setUnpackedMode(const QString& target, quint32 archiveMode, bool isExecutable)
{
    // Files here carry no Unix permissions: what the archive says of them is not used.
    Q_UNUSED(target);
    Q_UNUSED(archiveMode);
    Q_UNUSED(isExecutable);
    return QString();
}

bool runningProgramOnlyMoves()
{
    // A running program's file can be renamed but not replaced.
    return true;
}

void syncStagedData(const QString& folder)
{
    // Nothing is synced here before the journal is written.
    Q_UNUSED(folder);
}

} // namespace InstallPlatform
