#include "Connection.h"

#include "app/common/PasswordMask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSqlError>
#include <QTemporaryDir>

#include <map>

// The connection string a SQL Server connection is opened with, the FreeTDS configuration behind
// it, and the password kept out of the driver's messages.

namespace {

// ODBC connection-string values that hold ; { } = or blanks at either end must be braced, with
// every closing brace doubled, or they would change what the string says.
QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}=");
    bool needsBraces = value.trimmed() != value;
    for (QChar c : value)
        needsBraces = needsBraces || special.contains(c);
    if (!needsBraces)
        return value;
    return u'{' + QString(value).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
}

QString encryptionWord(DatabaseSettings::Encryption encryption)
{
    switch (encryption) {
    case DatabaseSettings::Encryption::Require:
        return QStringLiteral("require");
    case DatabaseSettings::Encryption::Off:
        return QStringLiteral("off");
    case DatabaseSettings::Encryption::Request:
        break;
    }
    return QStringLiteral("request");
}

// The one configuration file FreeTDS reads in this process (FREETDSCONF): a section for each SQL
// Server connection, and the driver's log of its own errors, the only place that tells why a TLS
// handshake failed (it holds no statement and no password at this level). Both live in a private
// folder that goes at exit. FreeTDS reads the file at every connection.
class FreeTdsFiles
{
public:
    static FreeTdsFiles& instance()
    {
        static FreeTdsFiles files;
        return files;
    }

    bool publish(const QString& section, const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        m_sections[section] = text;
        return write();
    }

    void withdraw(const QString& section)
    {
        QMutexLocker lock(&m_mutex);
        if (m_sections.erase(section) > 0)
            write();
    }

    QString logPath() const
    {
        return m_dir.isValid() ? m_dir.filePath(QStringLiteral("freetds.log")) : QString();
    }

private:
    bool write()
    {
        if (!m_dir.isValid())
            return false;
        QString text =
            QStringLiteral("[global]\n\tdump file = %1\n\tdump file append = yes\n\tdebug flags = 0x04\n")
                .arg(QDir::fromNativeSeparators(logPath()));
        for (const auto& [name, section] : m_sections)
            text += u'\n' + section;
        QSaveFile file(m_dir.filePath(QStringLiteral("freetds.conf")));
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
            file.error() != QFileDevice::NoError || !file.commit())
            return false;
        // Nothing else (a user's ~/.freetds.conf, the system's file) can change what the console asks.
        qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
        return true;
    }

    QMutex m_mutex;
    QTemporaryDir m_dir;
    std::map<QString, QString> m_sections;
};

} // namespace

bool Connection::isFreeTds(const DatabaseSettings& s)
{
    return s.kind == DatabaseSettings::Kind::SqlServer &&
           s.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

std::pair<QString, int> Connection::serverHostAndPort(const QString& server)
{
    const qsizetype comma = server.lastIndexOf(u',');
    if (comma < 0)
        return {server.trimmed(), 1433};
    return {server.left(comma).trimmed(), server.mid(comma + 1).trimmed().toInt()};
}

QString Connection::systemCertificateBundle()
{
    static const char* const bundles[] = {
        "/etc/ssl/certs/ca-certificates.crt", // Debian, Ubuntu
        "/etc/pki/tls/certs/ca-bundle.crt",   // Fedora, RHEL
        "/etc/ssl/cert.pem",                  // Alpine, macOS
    };
    for (const char* bundle : bundles) {
        if (QFileInfo(QString::fromLatin1(bundle)).isFile())
            return QString::fromLatin1(bundle);
    }
    return QString();
}

QString Connection::sqlServerConnectionString(const DatabaseSettings& s, const QString& freeTdsSection)
{
    const bool freeTds = s.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    // FreeTDS takes the certificate authorities and the host name to check only from a section of
    // its configuration file, which it reads only when the connection names it (SERVERNAME=).
    QString text =
        freeTds ? QStringLiteral("DRIVER={%1};SERVERNAME=%2;").arg(s.odbcDriver, odbcValue(freeTdsSection))
                : QStringLiteral("DRIVER={%1};SERVER=%2;").arg(s.odbcDriver, odbcValue(s.server));
    text += QStringLiteral("DATABASE=%1;UID=%2;PWD=%3;")
                .arg(odbcValue(s.database), odbcValue(s.userName), odbcValue(s.password));
    if (freeTds) {
        text += QStringLiteral("ClientCharset=UTF-8;");
    } else if (s.odbcDriver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive)) {
        // Microsoft's drivers know no "use it when offered": without Encrypt=yes they encrypt the
        // login, and everything else only when the server insists. They check the certificate
        // against the system's store and the host name unless told to trust it.
        text += s.encryption == DatabaseSettings::Encryption::Require ? QStringLiteral("Encrypt=yes;")
                                                                      : QStringLiteral("Encrypt=no;");
        text += s.trustServerCertificate ? QStringLiteral("TrustServerCertificate=yes;")
                                         : QStringLiteral("TrustServerCertificate=no;");
    }
    return text;
}

QString Connection::freeTdsConfiguration(const DatabaseSettings& s, const QString& section)
{
    if (!isFreeTds(s))
        return {};
    const auto [host, port] = serverHostAndPort(s.server);
    QString text = QStringLiteral("[%1]\n\thost = %2\n\tport = %3\n\ttds version = 7.4\n\tencryption = %4\n")
                       .arg(section, host)
                       .arg(port)
                       .arg(encryptionWord(s.encryption));
    if (s.trustServerCertificate)
        return text; // without "ca file" FreeTDS checks nothing about the certificate
    // With "ca file" FreeTDS checks the issuer and the host name above; "system" is its word for the
    // TLS library's own store, for systems without a known bundle file.
    QString authorities = s.caFile.isEmpty() ? systemCertificateBundle() : s.caFile;
    if (authorities.isEmpty())
        authorities = QStringLiteral("system");
    text += QStringLiteral("\tca file = %1\n\tcheck certificate hostname = yes\n")
                .arg(QDir::fromNativeSeparators(authorities));
    return text;
}

bool Connection::publishFreeTdsSection(const QString& section, const QString& text)
{
    return FreeTdsFiles::instance().publish(section, text);
}

void Connection::withdrawFreeTdsSection(const QString& section)
{
    FreeTdsFiles::instance().withdraw(section);
}

QString Connection::freeTdsLogPath()
{
    return FreeTdsFiles::instance().logPath();
}

QString Connection::errorText(const QSqlError& error) const
{
    return maskDatabasePassword(error.text().trimmed(), m_settings);
}
