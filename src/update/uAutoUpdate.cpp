#include "uAutoUpdate.h"

#include "FtpClient.h"
#include "IniFile.h"
#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"
#include "VersionNumber.h"
#include "app/AppInfo.h"
#include "app/Errors.h"
#include "app/MessageBoxes.h"

#include <QFile>
#include <QFileInfo>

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

TAutoUpdate::TAutoUpdate(QObject* AOwner)
    : QObject(AOwner), FidFTP(new FtpClient(this)), FReleasePublicKey(builtInReleasePublicKey())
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
    FidFTP->Get(QStringLiteral("autoupdate/") + serverVersionFile(), local, true, true);
    const IniFile ini(local);
    return parseVersion(ini.ReadString(kVersionSection, kVersionKey, QString()));
}

void TAutoUpdate::RecusarAtualizacao(const QString& reason)
{
    showPlainBox(QStringLiteral("Erro ao baixar a atualização: ") + reason);
    throw SilentAbort();
}

void TAutoUpdate::BaixarAtualizacao()
{
    const QString archive = AppPath() + archiveFile();
    const QString signature = AppPath() + signatureFile();
    const bool signatureRequired = !FReleasePublicKey.isEmpty();
    QString interruption;
    try {
        deleteIfExists(archive);
        deleteIfExists(signature);
        FTamanhoExe = FidFTP->Size(QStringLiteral("autoupdate/") + archiveFile());
        try {
            FidFTP->Get(QStringLiteral("autoupdate/") + archiveFile(), archive, true, true);
        } catch (const FtpError& error) {
            if (error.kind() != FtpError::Kind::OrderlyClose)
                throw;
            // Whatever arrived is judged by the checks below; a cut transfer never passes them.
            interruption = error.message();
        }
        if (signatureRequired && interruption.isEmpty()) {
            try {
                FidFTP->Get(QStringLiteral("autoupdate/") + signatureFile(), signature, true, false);
            } catch (const FtpError& error) {
                RecusarAtualizacao(QStringLiteral("a assinatura da atualização não pôde ser baixada (%1)")
                                       .arg(error.message()));
            }
        }
    } catch (const AppError& error) {
        RecusarAtualizacao(error.message());
    }

    // The archive counts only when it arrived whole: exactly the size the server announced.
    if (FTamanhoExe < 0)
        RecusarAtualizacao(QStringLiteral("o servidor não informou o tamanho do arquivo de atualização"));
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
        const QString problem = releaseSignatureProblem(archive, signature, FReleasePublicKey);
        if (!problem.isEmpty())
            RecusarAtualizacao(problem);
    }
}

void TAutoUpdate::AplicarAtualizacao()
{
    ReleaseInstaller installer(AppPath(), updateExecutableName(), updateBackupName());
    try {
        installer.stage(AppPath() + archiveFile());
    } catch (const ReleaseRefused& refused) {
        RecusarAtualizacao(refused.message());
    }
    installer.install();
}

void TAutoUpdate::GravarVersaoLocal()
{
    const IniFile server(AppPath() + serverVersionFile());
    IniFile local(AppPath() + localVersionFile());
    // The server's text as published, dots included.
    local.WriteString(kVersionSection, kVersionKey,
                      server.ReadString(kVersionSection, kVersionKey, QString()));
}

void TAutoUpdate::Execute()
{
    if (!ConectarFTP())
        return;
    const QList<quint64> local = VersaoLocal();
    const QList<quint64> remote = VersaoFTP();
    if (!remote.isEmpty() && compareVersions(remote, local) > 0) {
        BaixarAtualizacao();
        AplicarAtualizacao();
        GravarVersaoLocal();
        showPlainBox(
            QStringLiteral("Sistema atualizado com sucesso!\rSistema será fechado para atualização."));
    } else {
        showPlainBox(QStringLiteral("O sistema está na ultima versão!"));
    }
}
