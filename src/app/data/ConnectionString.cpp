#include "Connection.h"

#include "app/common/PasswordMask.h"

#include <QDir>
#include <QSqlError>

// The connection string a SQL Server connection is opened with, and the password kept out of the
// driver's messages.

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

bool isFreeTds(const DatabaseSettings& s)
{
    return s.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

} // namespace

QString Connection::sqlServerConnectionString(const DatabaseSettings& s)
{
    QString text = QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;")
                       .arg(s.odbcDriver, odbcValue(s.server), odbcValue(s.database), odbcValue(s.userName),
                            odbcValue(s.password));
    if (isFreeTds(s)) {
        text += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;Encryption=%1;")
                    .arg(encryptionWord(s.encryption));
    } else if (s.odbcDriver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive)) {
        // Microsoft's drivers know no "use it when offered": without Encrypt=yes they encrypt the
        // login, and everything else only when the server insists. Their certificates are the
        // system's store.
        text += s.encryption == DatabaseSettings::Encryption::Require ? QStringLiteral("Encrypt=yes;")
                                                                      : QStringLiteral("Encrypt=no;");
    }
    return text;
}

QString Connection::freeTdsConfiguration(const DatabaseSettings& s)
{
    if (s.kind != DatabaseSettings::Kind::SqlServer || !isFreeTds(s) || s.caFile.isEmpty())
        return {};
    return QStringLiteral("[global]\n\tca file = %1\n").arg(QDir::toNativeSeparators(s.caFile));
}

QString Connection::errorText(const QSqlError& error) const
{
    return maskDatabasePassword(error.text().trimmed(), m_settings);
}
