#pragma once

#include "app/settings/Settings.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

class FtpClient;
class ReleaseVerifier;
struct ReleaseVerdict;

// The program's file names in its folder; on Linux the executables carry no ".exe".
QString updateExecutableName(); // "Quimbelo.exe" / "Quimbelo"
QString updateBackupName();     // "DavUzaver.exe" / "DavUzaver"

// Names in the program folder a release may never carry: the updater's own files, the settings,
// the embedded database (the default name and `databaseFile`, the one the console's settings name,
// with SQLite's companion files) and the web view's profile folder.
QStringList reservedReleaseNames(const QString& programFolder, const QString& databaseFile);

// Most bytes a server's version file may hold; it needs a few dozen.
constexpr qint64 kMaxVersionFileBytes = 4096;

// How one update run ended, for the window to tell the attendant.
struct UpdateOutcome
{
    enum class Kind
    {
        UpToDate,         // the server publishes nothing newer
        Installed,        // the new release is in place, and the program must end
        ConnectionFailed, // the server could not be reached, or refused the login
        Refused,          // the release did not arrive whole or failed a check; nothing of it stays
        Failed,           // anything else (the version file, the install itself): an error to report
    };
    Kind kind = Kind::UpToDate;
    QString message; // as the attendant reads it ("\r" is a line break)
};

// One self-update run: compares the installed version with the server's, downloads and checks the
// release archive, installs it into the program folder and records the new version. Created for
// one click of "Atualizar" and freed afterwards.
class TAutoUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Username READ Username WRITE SetUsername)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(QString Host READ Host WRITE SetHost)
    Q_PROPERTY(qint32 Port READ Port WRITE SetPort)
public:
    explicit TAutoUpdate(QObject* AOwner);
    ~TAutoUpdate() override;

    // One run, showing nothing: what happened is in the outcome.
    UpdateOutcome Execute();

    QString Username() const { return FUsername; }
    void SetUsername(const QString& value) { FUsername = value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    QString Host() const { return FHost; }
    void SetHost(const QString& value) { FHost = value; }
    qint32 Port() const { return FPort; }
    void SetPort(qint32 value) { FPort = value; }

    // Require TLS on the control and data connections (otherwise used whenever the server offers it).
    void SetTlsRequired(bool value) { FTlsRequired = value; }
    void SetTimeoutSeconds(int value) { FTimeoutSeconds = value; }
    // Ceilings, speed floor, overall deadline and TLS trust from [update].
    void SetLimits(const UpdateSettings& settings) { FLimits = settings; }
    // Hex Ed25519 keys of which one must have signed the archive; none: no signature needed.
    // Defaults to the key this build was configured with (see acceptedReleaseKeys).
    void SetReleasePublicKeys(const QStringList& hex) { FReleasePublicKeys = hex; }
    void SetReleasePublicKey(const QString& hex)
    {
        FReleasePublicKeys = hex.isEmpty() ? QStringList() : QStringList{hex};
    }
    // The embedded database file the console's settings name (absolute); a release never carries it.
    void SetDatabaseFile(const QString& path) { FDatabaseFile = path; }

private:
    QString AppPath() const;
    void ConfigurarFTP();
    QString ConectarFTP(); // empty, or why the server could not be reached
    QList<quint64> VersaoLocal();
    QList<quint64> VersaoFTP(); // empty: the server publishes no valid version
    ReleaseVerdict BaixarAtualizacao(const ReleaseVerifier& verifier);
    // Records the published version once the release is whole.
    ReleaseVerdict AplicarAtualizacao(const ReleaseVerifier& verifier);
    UpdateOutcome RecusarAtualizacao(const QString& reason);
    qint64 maxBytes() const;

    qint64 FTamanhoExe = 0;
    FtpClient* FidFTP;
    QString FUsername;
    QString FPassword;
    QString FHost;
    qint32 FPort = 0;
    bool FTlsRequired = false;
    int FTimeoutSeconds = 30;
    QStringList FReleasePublicKeys;
    UpdateSettings FLimits;
    QString FVersaoPublicada; // the server's version text, read before the archive is opened
    QString FDatabaseFile;
};
