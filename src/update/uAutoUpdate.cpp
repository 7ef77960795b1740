/*
 * Runs one self-update against an FTP server. Execute configures and connects the client, then
 * reads the installed and the published version files. Only when the server's version is newer
 * does it build a ReleaseVerifier from the limits, keys and reserved names. BaixarAtualizacao
 * fetches the archive, and its signature when keys are set, passing each stage through the
 * verifier. AplicarAtualizacao has the verifier check the archive while a ReleaseInstaller unpacks
 * it, then installs. FVersaoPublicada, set by VersaoFTP, carries the server's version text to the
 * signature check and the install, and any refusal goes through RecusarAtualizacao, which removes
 * the downloaded files.
 */
#include "uAutoUpdate.h"

#include "FtpClient.h"
#include "IniFile.h"
#include "InstallPlatform.h"
#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"
#include "ReleaseVerifier.h"
#include "VersionNumber.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const QString kVersionSection = QStringLiteral("version");
const QString kVersionKey = QStringLiteral("number");

QString localVersionFile()
{
    // These names are appended straight to AppPath() below; no separator is added here.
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

// A failed removal is ignored here. deleteIfExists, by contrast, throws AppError when a file it
// finds cannot be removed.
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
    return QStringLiteral("Quimbelo") + InstallPlatform::executableSuffix();
}

QString updateBackupName()
{
    return QStringLiteral("DavUzaver") + InstallPlatform::executableSuffix();
}

QStringList reservedReleaseNames(const QString& programFolder, const QString& databaseFile)
{
    // A release entry matching any of these is refused by checkArchive. The list covers the
    // updater's working files, the installer's staging folder and journal, the settings file and
    // the web profile folder.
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
    // The file the console's settings name is the one it opens, and the one kept.
    if (!databaseFile.isEmpty()) {
        // The database file is resolved against the program folder and expressed relative to it.
        // With folder "/opt/app", "data/x.db" gives "data/x.db", while "/var/x.db" gives
        // "../../var/x.db". That result starts with ".." and is not reserved, since it lies
        // outside the folder. A file on another drive comes back absolute and is dropped by the
        // second test.
        const QString relative =
            QDir(programFolder).relativeFilePath(QDir(programFolder).absoluteFilePath(databaseFile));
        if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
            databases << QDir::cleanPath(relative);
    }
    for (const QString& db : std::as_const(databases)) {
        names << db;
        // Each database name also reserves SQLite's companion files: "x.db" adds "x.db-wal",
        // "x.db-shm" and "x.db-journal".
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            names << db + QLatin1String(suffix);
    }
    return names;
}

// The keys start as acceptedReleaseKeys with no extra keys. A component whose keys are never set
// still requires a signature whenever that list is non-empty.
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
    // Only the low 16 bits reach the client: 65557 & 0xFFFF gives 21.
    FidFTP->setPort(quint16(FPort & 0xFFFF));
    FidFTP->setPassive(true);
    FidFTP->setBinary(true);
    FidFTP->setSecurity(FTlsRequired ? FtpClient::Security::TlsRequired
                                     : FtpClient::Security::TlsWhenOffered);
    FidFTP->setTimeoutSeconds(FTimeoutSeconds);
    // A negative floor counts as 0, and the value is given in bytes: 64 KiB becomes 65536.
    FidFTP->setMinimumSpeed(qint64(std::max(FLimits.minSpeedKiB, 0)) * 1024);
    // A relative CA file is taken from the program folder. An empty setting passes an empty
    // string.
    FidFTP->setCaFile(FLimits.caFile.isEmpty() ? QString()
                                               : QDir(AppPath()).absoluteFilePath(FLimits.caFile));
}

qint64 TAutoUpdate::maxBytes() const
{
    // A ceiling below 1 MiB counts as 1. A setting of 0 gives 1048576 bytes, and 200 gives
    // 209715200.
    return std::max<qint64>(FLimits.maxSizeMiB, 1) * 1024 * 1024;
}

QString TAutoUpdate::ConectarFTP()
{
    ConfigurarFTP();
    // Any earlier connection is dropped so the settings just applied take effect on a fresh login.
    if (FidFTP->Connected())
        FidFTP->Disconnect();
    try {
        FidFTP->Connect();
        // Only AppError is turned into a failure text. Other exceptions reach Execute's handlers
        // and end the run as Failed.
        return QString();
    } catch (const AppError& error) {
        // The client's text never carries the password.
        return error.message();
    }
}

QList<quint64> TAutoUpdate::VersaoLocal()
{
    const IniFile ini(AppPath() + localVersionFile());
    // A missing file or key reads as an empty string, which parseVersion rejects.
    QList<quint64> version = parseVersion(ini.ReadString(kVersionSection, kVersionKey, QString()));
    if (version.isEmpty())
        version = {0}; // nothing installed yet, or unreadable: any published version is newer
    return version;
}

QList<quint64> TAutoUpdate::VersaoFTP()
{
    const QString local = AppPath() + serverVersionFile();
    // A copy left by an earlier run is removed first, so only this run's download is read. A file
    // that cannot be removed throws, and the run ends as Failed.
    deleteIfExists(local);
    // A version file holds a few bytes: anything larger is cut off and refused, never read whole.
    FidFTP->Get(QStringLiteral("autoupdate/") + serverVersionFile(), local, true, true, kMaxVersionFileBytes);
    const IniFile ini(local);
    // The text is kept as published, not the parsed numbers. The signature check and the install
    // use exactly this string.
    FVersaoPublicada = ini.ReadString(kVersionSection, kVersionKey, QString());
    return parseVersion(FVersaoPublicada);
}

UpdateOutcome TAutoUpdate::RecusarAtualizacao(const QString& reason)
{
    // A refused download is not kept: nothing of it stays while the message waits.
    removeQuietly(AppPath() + archiveFile());
    removeQuietly(AppPath() + signatureFile());
    return {UpdateOutcome::Kind::Refused, QStringLiteral("Erro ao baixar a atualização: ") + reason};
}

ReleaseVerdict TAutoUpdate::BaixarAtualizacao(const ReleaseVerifier& verifier)
{
    const QString archive = AppPath() + archiveFile();
    const QString signature = AppPath() + signatureFile();
    QString interruption;
    try {
        deleteIfExists(archive);
        deleteIfExists(signature);
        // The size is asked before any byte is fetched; per the verifier, a negative value means
        // the server announced none. checkAnnouncedSize judges it against the ceiling and the free
        // disk space.
        FTamanhoExe = FidFTP->Size(QStringLiteral("autoupdate/") + archiveFile());
        if (ReleaseVerdict verdict = verifier.checkAnnouncedSize(FTamanhoExe); !verdict.accepted())
            return verdict;
        try {
            // Never more than the size announced (and checked) above.
            FidFTP->Get(QStringLiteral("autoupdate/") + archiveFile(), archive, true, true, FTamanhoExe);
        } catch (const FtpError& error) {
            // Only an orderly close is tolerated; any other FtpError is rethrown.
            if (error.kind() != FtpError::Kind::OrderlyClose)
                throw;
            // Whatever arrived is judged by the checks below; a cut transfer never passes them.
            interruption = error.message();
        }
        // The signature is fetched only when keys are set and the archive arrived without
        // interruption. After a cut transfer, checkArrival refuses regardless.
        if (verifier.signatureRequired() && interruption.isEmpty()) {
            try {
                FidFTP->Get(QStringLiteral("autoupdate/") + signatureFile(), signature, true, false,
                            kMaxVersionFileBytes);
            } catch (const FtpError& error) {
                // A missing signature file gets its own message, telling an unsigned release apart
                // from a download that failed.
                if (error.fileMissing())
                    return ReleaseVerdict::refuse(QStringLiteral("a atualização publicada não está assinada, "
                                                                 "e este console só aceita atualizações "
                                                                 "assinadas (") +
                                                  error.message() + u')');
                return ReleaseVerdict::refuse(
                    QStringLiteral("a assinatura da atualização não pôde ser baixada: ") + error.message());
            }
        }
    } catch (const AppError& error) {
        // An AppError while clearing, sizing or fetching becomes a refusal. Execute then removes
        // whatever was downloaded.
        return ReleaseVerdict::refuse(error.message());
    }

    // Arrival is checked first, so the signature is only ever checked over an archive of exactly
    // the announced size.
    if (ReleaseVerdict verdict = verifier.checkArrival(archive, FTamanhoExe, interruption);
        !verdict.accepted())
        return verdict;
    return verifier.checkSignature(archive, signature, FVersaoPublicada);
}

ReleaseVerdict TAutoUpdate::AplicarAtualizacao(const ReleaseVerifier& verifier)
{
    // The installer works in the program folder with the executable's name, the backup's name and
    // the local version file's name.
    ReleaseInstaller installer(AppPath(), updateExecutableName(), updateBackupName(), localVersionFile());
    // A refused archive leaves no staging folder behind.
    if (ReleaseVerdict verdict = verifier.checkArchive(installer, AppPath() + archiveFile());
        !verdict.accepted())
        return verdict;
    // The version written is the server's, read before the archive was opened.
    installer.install(FVersaoPublicada);
    return ReleaseVerdict::accept();
}

UpdateOutcome TAutoUpdate::Execute()
{
    // The deadline covers the whole run from here, since it is set before connecting. A value
    // below 1 second counts as 1: 120 gives 120000 ms.
    FidFTP->setDeadline(QDeadlineTimer(qint64(std::max(FLimits.deadlineSeconds, 1)) * 1000));
    try {
        if (const QString failure = ConectarFTP(); !failure.isEmpty())
            return {UpdateOutcome::Kind::ConnectionFailed,
                    QStringLiteral("Falha na conexão com o servidor de atualização: ") + failure};
        const QList<quint64> local = VersaoLocal();
        const QList<quint64> remote = VersaoFTP();
        // A server with no valid version, or one not newer, is up to date. The installed version
        // is at least {0}, so "1.2" on the server against "1.2.0" installed compares equal.
        if (remote.isEmpty() || compareVersions(remote, local) <= 0)
            return {UpdateOutcome::Kind::UpToDate, QStringLiteral("O sistema está na ultima versão!")};

        // What the release is checked against, all of it read before the run.
        ReleaseVerifier verifier(AppPath());
        verifier.setMaxBytes(maxBytes());
        // At least one entry is always allowed.
        verifier.setMaxEntries(std::max(FLimits.maxFiles, 1));
        verifier.setReleaseKeys(FReleasePublicKeys);
        verifier.setReservedNames(reservedReleaseNames(AppPath(), FDatabaseFile));

        // The download stage must pass before the archive is opened and installed, and either
        // refusal removes the archive and signature.
        if (const ReleaseVerdict verdict = BaixarAtualizacao(verifier); !verdict.accepted())
            return RecusarAtualizacao(verdict.refusal);
        if (const ReleaseVerdict verdict = AplicarAtualizacao(verifier); !verdict.accepted())
            return RecusarAtualizacao(verdict.refusal);
        return {UpdateOutcome::Kind::Installed,
                QStringLiteral("Sistema atualizado com sucesso!\rSistema será fechado para atualização.")};
    } catch (const AppError& error) {
        // Only AppError and standard exceptions are caught here; each becomes a Failed outcome.
        return {UpdateOutcome::Kind::Failed, error.message()};
    } catch (const std::exception& error) {
        // Told as the standard error report tells it.
        return {UpdateOutcome::Kind::Failed, errorReportText(error)};
    }
}
