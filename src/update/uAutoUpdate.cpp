#include "uAutoUpdate.h"

#include "FtpClient.h"
#include "IniFile.h"
#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"
#include "VersionNumber.h"
#include "app/common/AppInfo.h"
#include "app/common/Errors.h"
#include "app/common/MessageBoxes.h"
#include "app/settings/IniReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kVersionSection = QStringLiteral("version");
const QString kVersionKey = QStringLiteral("number");

QString localVersionFile()
{
    return QStringLiteral("versionLocal.ini");
}
QString serverVersionFile()
{
    return QStringLiteral("versionFTP.ini");
}
QString archiveFile()
{
    return QStringLiteral("update.zip");
}
QString signatureFile()
{
    return QStringLiteral("update.zip.sig");
}

void removeQuietly(const QString& path)
{
    QFile::remove(path);
}

void deleteIfExists(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw AppError(QStringLiteral("Não foi possível apagar %1").arg(path));
}

} // namespace

QString updateExecutableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Quimbelo.exe");
#else
    return QStringLiteral("Quimbelo");
#endif
}

QString updateBackupName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("DavUzaver.exe");
#else
    return QStringLiteral("DavUzaver");
#endif
}

QStringList reservedReleaseNames(const QString& programFolder)
{
    QStringList names{updateBackupName(),
                      localVersionFile(),
                      serverVersionFile(),
                      archiveFile(),
                      signatureFile(),
                      ReleaseInstaller::stagingFolderName(),
                      ReleaseInstaller::journalFileName(),
                      QStringLiteral("Quimbelo.ini"),
                      QStringLiteral("QuimbeloWeb")};
    QStringList databases{QStringLiteral("Quimbelo.db")};
    // Read exactly as the console reads its settings, so that the file it opens is the one kept.
    const QString configured = IniReader::fromFile(programFolder + QStringLiteral("Quimbelo.ini"))
                                   .value(QStringLiteral("database"), QStringLiteral("file"))
                                   .value_or(QString());
    if (!configured.isEmpty()) {
        const QString relative =
            QDir(programFolder).relativeFilePath(QDir(programFolder).absoluteFilePath(configured));
        if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
            databases << QDir::cleanPath(relative);
    }
    for (const QString& db : std::as_const(databases)) {
        names << db;
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            names << db + QLatin1String(suffix);
    }
    return names;
}

TAutoUpdate::TAutoUpdate(QObject* AOwner)
    : QObject(AOwner), FidFTP(new FtpClient(this)), FReleasePublicKeys(acceptedReleaseKeys({}))
{
}

TAutoUpdate::~TAutoUpdate() = default;

QString TAutoUpdate::AppPath() const
{
    return programFolder();
}

void TAutoUpdate::ConfigurarFTP()
{
    FidFTP->setUsername(FUsername);
    FidFTP->setPassword(FPassword);
    FidFTP->setHost(FHost);
    FidFTP->setPort(quint16(FPort & 0xFFFF));
    FidFTP->setPassive(true);
    FidFTP->setBinary(true);
    FidFTP->setSecurity(FTlsRequired ? FtpClient::Security::TlsRequired
                                     : FtpClient::Security::TlsWhenOffered);
    FidFTP->setTimeoutSeconds(FTimeoutSeconds);
    FidFTP->setMinimumSpeed(qint64(std::max(FLimits.minSpeedKiB, 0)) * 1024);
    FidFTP->setCaFile(FLimits.caFile.isEmpty() ? QString()
                                               : QDir(AppPath()).absoluteFilePath(FLimits.caFile));
}

qint64 TAutoUpdate::maxBytes() const
{
    return std::max<qint64>(FLimits.maxSizeMiB, 1) * 1024 * 1024;
}

bool TAutoUpdate::ConectarFTP()
{
    ConfigurarFTP();
    if (FidFTP->Connected())
        FidFTP->Disconnect();
    try {
        FidFTP->Connect();
        return true;
    } catch (const AppError& error) {
        // The client's text never carries the password.
        showPlainBox(QStringLiteral("Falha na conexão com o servidor de atualização: ") + error.message());
        return false;
    }
}

QList<quint64> TAutoUpdate::VersaoLocal()
{
    const IniFile ini(AppPath() + localVersionFile());
    QList<quint64> version = parseVersion(ini.ReadString(kVersionSection, kVersionKey, QString()));
    if (version.isEmpty())
        version = {0}; // nothing installed yet, or unreadable: any published version is newer
    return version;
}

QList<quint64> TAutoUpdate::VersaoFTP()
{
    const QString local = AppPath() + serverVersionFile();
    deleteIfExists(local);
    // A version file holds a few bytes: anything larger is cut off and refused, never read whole.
    FidFTP->Get(QStringLiteral("autoupdate/") + serverVersionFile(), local, true, true, kMaxVersionFileBytes);
    const IniFile ini(local);
    FVersaoPublicada = ini.ReadString(kVersionSection, kVersionKey, QString());
    return parseVersion(FVersaoPublicada);
}

void TAutoUpdate::RecusarAtualizacao(const QString& reason)
{
    // A refused download is not kept: nothing of it stays while the message waits.
    removeQuietly(AppPath() + archiveFile());
    removeQuietly(AppPath() + signatureFile());
    showPlainBox(QStringLiteral("Erro ao baixar a atualização: ") + reason);
    throw SilentAbort();
}

void TAutoUpdate::BaixarAtualizacao()
{
    const QString archive = AppPath() + archiveFile();
    const QString signature = AppPath() + signatureFile();
    const bool signatureRequired = !FReleasePublicKeys.isEmpty();
    QString interruption;
    try {
        deleteIfExists(archive);
        deleteIfExists(signature);
        FTamanhoExe = FidFTP->Size(QStringLiteral("autoupdate/") + archiveFile());
        if (FTamanhoExe < 0)
            RecusarAtualizacao(QStringLiteral("o servidor não informou o tamanho do arquivo de atualização"));
        if (FTamanhoExe > maxBytes())
            RecusarAtualizacao(
                QStringLiteral("o arquivo de atualização tem %1 bytes, mais que o limite de %2")
                    .arg(FTamanhoExe)
                    .arg(maxBytes()));
        const qint64 available = QStorageInfo(AppPath()).bytesAvailable();
        if (available >= 0 && FTamanhoExe > available)
            RecusarAtualizacao(QStringLiteral("não há espaço em disco para %1 bytes").arg(FTamanhoExe));
        try {
            // Never more than the size announced (and checked) above.
            FidFTP->Get(QStringLiteral("autoupdate/") + archiveFile(), archive, true, true, FTamanhoExe);
        } catch (const FtpError& error) {
            if (error.kind() != FtpError::Kind::OrderlyClose)
                throw;
            // Whatever arrived is judged by the checks below; a cut transfer never passes them.
            interruption = error.message();
        }
        if (signatureRequired && interruption.isEmpty()) {
            try {
                FidFTP->Get(QStringLiteral("autoupdate/") + signatureFile(), signature, true, false,
                            kMaxVersionFileBytes);
            } catch (const FtpError& error) {
                if (error.fileMissing())
                    RecusarAtualizacao(QStringLiteral("a atualização publicada não está assinada, e este "
                                                      "console só aceita atualizações assinadas (") +
                                       error.message() + u')');
                RecusarAtualizacao(QStringLiteral("a assinatura da atualização não pôde ser baixada: ") +
                                   error.message());
            }
        }
    } catch (const AppError& error) {
        RecusarAtualizacao(error.message());
    }

    // The archive counts only when it arrived whole: exactly the size the server announced.
    const QFileInfo received(archive);
    const qint64 receivedSize = received.exists() ? received.size() : 0;
    if (receivedSize != FTamanhoExe) {
        QString reason = QStringLiteral("o arquivo de atualização chegou incompleto (%1 de %2 bytes)")
                             .arg(receivedSize)
                             .arg(FTamanhoExe);
        if (!interruption.isEmpty())
            reason += QStringLiteral(": ") + interruption;
        RecusarAtualizacao(reason);
    }
    if (signatureRequired) {
        // The signature covers the version number read above together with the archive.
        const QString problem =
            releaseSignatureProblem(archive, signature, FVersaoPublicada, FReleasePublicKeys);
        if (!problem.isEmpty())
            RecusarAtualizacao(problem);
    }
}

void TAutoUpdate::AplicarAtualizacao()
{
    auto installer = std::make_unique<ReleaseInstaller>(AppPath(), updateExecutableName(), updateBackupName(),
                                                        localVersionFile());
    installer->setReservedNames(reservedReleaseNames(AppPath()));
    ReleaseLimits limits;
    limits.maxUnpackedBytes = maxBytes();
    limits.maxEntries = std::max(FLimits.maxFiles, 1);
    installer->setLimits(limits);
    try {
        installer->stage(AppPath() + archiveFile());
    } catch (const ReleaseRefused& refused) {
        installer.reset(); // the staging folder goes before the message is shown
        RecusarAtualizacao(refused.message());
    }
    // The version written is the server's, read before the archive was opened.
    installer->install(FVersaoPublicada);
}

void TAutoUpdate::Execute()
{
    FidFTP->setDeadline(QDeadlineTimer(qint64(std::max(FLimits.deadlineSeconds, 1)) * 1000));
    if (!ConectarFTP())
        return;
    const QList<quint64> local = VersaoLocal();
    const QList<quint64> remote = VersaoFTP();
    if (!remote.isEmpty() && compareVersions(remote, local) > 0) {
        BaixarAtualizacao();
        AplicarAtualizacao();
        showPlainBox(
            QStringLiteral("Sistema atualizado com sucesso!\rSistema será fechado para atualização."));
    } else {
        showPlainBox(QStringLiteral("O sistema está na ultima versão!"));
    }
}
