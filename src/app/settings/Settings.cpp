/*
 * Turns the INI file into AppSettings: load reads the [database], [web], [update], [admin] and
 * [presence] sections in that order, each through a SectionReader that returns a checked value or
 * its default and keeps one message per unusable value. readDatabase keeps its messages in the
 * database's own configurationError. The other sections append theirs to a shared list that load
 * joins into AppSettings::configurationError. A section with a problem is left unusable: the web
 * page comes back empty and the update host is cleared. The database's file names are resolved
 * against the folder passed to load.
 */
#include "Settings.h"

#include "app/common/AppInfo.h"
#include "app/common/Platform.h"
#include "app/settings/IniReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace {

// Reads one section's keys and collects, one line each, what cannot be used. The password keys are
// never put into a message.
class SectionReader
{
public:
    // Keeps a reference to the IniReader, so the reader must outlive this object; path only
    // appears in messages, and section picks the one section every lookup reads.
    SectionReader(const IniReader& ini, const QString& path, const QString& section)
        : m_ini(ini), m_path(path), m_section(section)
    {
    }

    // The value exactly as the IniReader gives it, or nothing when the key is absent. An empty
    // optional means "use the default"; an empty string is a value that was written.
    std::optional<QString> raw(const QString& key) const { return m_ini.value(m_section, key); }

    // The value as written, the default when the key is missing; an empty value is refused.
    QString text(const QString& key, const QString& defaultValue)
    {
        const std::optional<QString> value = raw(key);
        if (!value)
            return defaultValue;
        // An empty value is recorded as a problem but still returned, so the caller gets an empty
        // string, not the default.
        if (value->isEmpty())
            fail(key, *value, QStringLiteral("está vazio"));
        return *value;
    }

    // A whole number within [minimum, maximum]; the default when the key is missing.
    int number(const QString& key, int defaultValue, int minimum, int maximum, const QString& what)
    {
        const std::optional<QString> value = raw(key);
        if (!value)
            return defaultValue;
        bool ok = false;
        // Base 10 only, so "0x10" or "15s" fail to parse. For example, login_timeout=0 parses but
        // is below 1, so a message is recorded and the default 15 comes back.
        const int n = value->toInt(&ok, 10);
        if (!ok || n < minimum || n > maximum) {
            fail(key, *value, what);
            return defaultValue;
        }
        return n;
    }

    void fail(const QString& key, const QString& value, const QString& why)
    {
        // Message shape: the file with native separators, then [section] key="value" and the
        // reason. No caller passes a password key here, so password values never reach a message.
        m_problems << QStringLiteral("Configuração inválida em %1: [%2] %3=\"%4\" %5")
                          .arg(QDir::toNativeSeparators(m_path), m_section, key, value, why);
    }

    void missing(const QString& key, const QString& because)
    {
        // Here the second argument states the requirement. For example, missing("server",
        // "driver=MSSQL") produces "[database] driver=MSSQL exige a chave server".
        m_problems << QStringLiteral("Configuração inválida em %1: [%2] %3 exige a chave %4")
                          .arg(QDir::toNativeSeparators(m_path), m_section, because, key);
    }

    const QStringList& problems() const { return m_problems; }

private:
    const IniReader& m_ini;
    QString m_path;
    QString m_section;
    QStringList m_problems;
};

// Why a file of trusted certificate authorities cannot be used; empty when it can.
QString certificateFileProblem(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    // Checks run in order: a regular file (a directory counts as not existing), then openable,
    // then holding a PEM certificate marker. The first failing check names the problem.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("não existe (%1)").arg(shown);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("não pode ser lido (%1)").arg(shown);
    // A bundle of every public authority is a few hundred KiB; more than this is no such file.
    const QByteArray text = file.read(16 * 1024 * 1024);
    if (!text.contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("não contém nenhum certificado PEM (%1)").arg(shown);
    return QString();
}

// "host" or "host,port", as SQL Server clients write it.
bool usableServer(const QString& server)
{
    // The last comma splits host from port: "db01,1433" gives host "db01" and port 1433. "db01,"
    // is refused because the port does not parse, and ",1433" because the host is blank. Without a
    // comma, any non-blank name passes.
    const qsizetype comma = server.lastIndexOf(u',');
    if (comma < 0)
        return !server.trimmed().isEmpty();
    bool ok = false;
    const int port = server.mid(comma + 1).trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 && !server.left(comma).trimmed().isEmpty();
}

// Fills db from [database]. Every message goes into db.configurationError rather than the shared
// list, so only the database connection is held back by them.
void readDatabase(const IniReader& ini, const QString& path, const QString& folder, DatabaseSettings& db)
{
    SectionReader section(ini, path, QStringLiteral("database"));
    const QString driverKey = QStringLiteral("driver");
    const QString driver = section.text(driverKey, QStringLiteral("SQLITE"));
    if (driver.compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0)
        db.kind = DatabaseSettings::Kind::SqlServer;
    else if (driver.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0)
        db.kind = DatabaseSettings::Kind::Odbc;
    else if (driver.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0)
        db.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    else if (!driver.isEmpty())
        section.fail(driverKey, driver, QStringLiteral("não é reconhecido (use MSSQL, SQLITE ou ODBC)"));

    // server, username and password are taken as written, even when empty. Whether they are
    // required depends on the driver and is checked after every key is read.
    db.server = section.raw(QStringLiteral("server")).value_or(QString());
    db.database = section.text(QStringLiteral("database"), QStringLiteral("db_Taruvi"));
    db.userName = section.raw(QStringLiteral("username")).value_or(QString());
    db.password = section.raw(QStringLiteral("password")).value_or(QString());
    db.odbcDriver = section.text(QStringLiteral("odbc_driver"), defaultSqlServerOdbcDriver());
    // The name goes between braces into the connection string.
    for (const QChar c : {u'{', u'}', u';'}) {
        if (db.odbcDriver.contains(c)) {
            section.fail(QStringLiteral("odbc_driver"), db.odbcDriver,
                         QStringLiteral("não pode conter { } ou ;"));
            // Stops at the first forbidden character, so the name is reported once even when it
            // holds several.
            break;
        }
    }
    db.connectionString = section.raw(QStringLiteral("connection_string")).value_or(QString());
    db.loginTimeoutSeconds =
        section.number(QStringLiteral("login_timeout"), 15, 1, 3600,
                       QStringLiteral("não é um número inteiro de segundos entre 1 e 3600"));
    const QString encryptKey = QStringLiteral("encrypt");
    // A missing key means require. An unrecognised word is reported, and db.encryption keeps its
    // previous value, Require by default.
    const QString encrypt = section.raw(encryptKey).value_or(QStringLiteral("require"));
    if (encrypt.compare(QLatin1String("request"), Qt::CaseInsensitive) == 0)
        db.encryption = DatabaseSettings::Encryption::Request;
    else if (encrypt.compare(QLatin1String("require"), Qt::CaseInsensitive) == 0)
        db.encryption = DatabaseSettings::Encryption::Require;
    else if (encrypt.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        db.encryption = DatabaseSettings::Encryption::Off;
    else
        section.fail(encryptKey, encrypt, QStringLiteral("não é request, require nem off"));
    const QString trustKey = QStringLiteral("trust_server_certificate");
    const QString trust = section.raw(trustKey).value_or(QStringLiteral("no"));
    // Only yes turns trust on. Any word other than yes or no is reported, and trust stays off.
    db.trustServerCertificate = trust.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    if (!db.trustServerCertificate && trust.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
        section.fail(trustKey, trust, QStringLiteral("não é yes nem no"));
    const QString caKey = QStringLiteral("ca_file");
    if (const std::optional<QString> caFile = section.raw(caKey)) {
        // A file that cannot serve would leave the server's certificate unchecked, or every
        // connection failing for a reason nobody sees: it is a mistake in the settings.
        db.caFile = caFile->isEmpty() ? QString() : QDir(folder).absoluteFilePath(*caFile);
        if (caFile->isEmpty())
            section.fail(caKey, *caFile, QStringLiteral("está vazio"));
        else if (const QString problem = certificateFileProblem(db.caFile); !problem.isEmpty())
            section.fail(caKey, *caFile, problem);
        else if (db.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) &&
                 (db.caFile.contains(u'#') || db.caFile.contains(u';') ||
                  db.caFile.contains(QLatin1String("  "))))
            // FreeTDS's configuration file would cut the path there or join its blanks.
            section.fail(caKey, *caFile, QStringLiteral("tem # ; ou brancos seguidos, que o FreeTDS não lê"));
    }
    // The default is the struct's current value (60), so a refused value leaves it unchanged.
    db.idleCheckSeconds =
        section.number(QStringLiteral("idle_check_seconds"), db.idleCheckSeconds, 0, 86400,
                       QStringLiteral("não é um número inteiro de segundos entre 0 e 86400"));
    const QString file = section.text(QStringLiteral("file"), QStringLiteral("Quimbelo.db"));
    // The SQLite file is resolved under folder for every driver, not only for SQLITE.
    db.sqliteFile = QDir(folder).absoluteFilePath(file);

    // Required keys are checked only after all keys are read, so one pass reports every problem.
    // ODBC needs only connection_string, and the embedded database needs nothing.
    switch (db.kind) {
    case DatabaseSettings::Kind::SqlServer:
        if (db.server.isEmpty())
            section.missing(QStringLiteral("server"), QStringLiteral("driver=%1").arg(driver));
        else if (!usableServer(db.server))
            section.fail(QStringLiteral("server"), db.server,
                         QStringLiteral("não é host ou host,porta (porta entre 1 e 65535)"));
        if (db.userName.isEmpty())
            section.missing(QStringLiteral("username"), QStringLiteral("driver=%1").arg(driver));
        break;
    case DatabaseSettings::Kind::Odbc:
        if (db.connectionString.isEmpty())
            section.missing(QStringLiteral("connection_string"), QStringLiteral("driver=%1").arg(driver));
        break;
    case DatabaseSettings::Kind::EmbeddedSqlite:
        break;
    }
    // One line per problem; an empty text means the section is usable.
    db.configurationError = section.problems().join(u'\n');
}

QUrl readWebStartPage(const IniReader& ini, const QString& path, QStringList& problems)
{
    SectionReader section(ini, path, QStringLiteral("web"));
    const QString value = section.text(QStringLiteral("host"), QStringLiteral("atendimento.taruvi.com.br"));
    // host, or host:port; an IPv6 address takes brackets when a port follows ([::1]:8443).
    QString host = value;
    int port = -1;
    bool usable = true;
    const qsizetype colon = value.lastIndexOf(u':');
    const bool bracketed = value.startsWith(u'[');
    // A port is split off at the last colon only when the value is bracketed or has a single
    // colon, the colon is not doubled, and a bracketed host ends with ']' right before it. So
    // "server:8443" splits into server and 8443, and "[::1]:8443" into [::1] and 8443. "[::1]" and
    // "fe80::1" are not split.
    if (colon > 0 && (bracketed || value.indexOf(u':') == colon) && value.at(colon - 1) != u':' &&
        (!bracketed || value.at(colon - 1) == u']')) {
        const QString digits = value.mid(colon + 1);
        bool number = !digits.isEmpty();
        for (const QChar c : digits)
            number = number && c >= u'0' && c <= u'9';
        // Only up to five plain digits are converted. An empty, signed, longer or non-digit port
        // becomes 0, as in "server:" or "server:123456". "server:99999" converts but fails the
        // range check.
        port = number && digits.size() <= 5 ? digits.toInt() : 0;
        usable = port >= 1 && port <= 65535;
        host = value.left(colon);
    }
    // The brackets of an IPv6 host are removed before setHost, which takes the bare address.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    QUrl start;
    start.setScheme(QStringLiteral("https"));
    // StrictMode leaves the URL invalid when the host is not a valid name or address, which the
    // check below catches.
    start.setHost(host, QUrl::StrictMode);
    // port stays -1 without a port and becomes 0 for a rejected one. Neither is set, so the URL
    // uses the scheme's default port.
    if (port > 0)
        start.setPort(port);
    start.setPath(QStringLiteral("/login/password"));
    // An empty value was already reported by text(), so it is not reported twice.
    if (!value.isEmpty() && (!usable || !start.isValid() || start.host().isEmpty()))
        section.fail(QStringLiteral("host"), value,
                     QStringLiteral("não é um nome de servidor, nem servidor:porta (porta entre 1 e 65535)"));
    problems << section.problems();
    // Any problem, including one from text(), gives an empty URL rather than a partly usable one.
    return section.problems().isEmpty() ? start : QUrl();
}

// "k1, k2": each key exactly 64 hex digits; empty when any part is not one.
QStringList releaseKeyList(const QString& value)
{
    // Example: " AB…(64 digits), ab…(same)" trims and lower-cases both parts, which then match, so
    // the key is kept once. An empty value or a trailing comma yields a part of size 0, so the
    // whole list comes back empty.
    QStringList keys;
    for (const QString& part : value.split(u',')) {
        const QString key = part.trimmed().toLower();
        if (key.size() != 64)
            return {};
        for (const QChar c : key) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
                return {};
        }
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

// Numeric defaults come from the UpdateSettings members. host, username, password and ca_file are
// taken as written, without checks.
UpdateSettings readUpdate(const IniReader& ini, const QString& path, QStringList& problems)
{
    SectionReader section(ini, path, QStringLiteral("update"));
    UpdateSettings up;
    up.host = section.raw(QStringLiteral("host")).value_or(QString());
    up.port = section.number(QStringLiteral("port"), 21, 1, 65535,
                             QStringLiteral("não é uma porta entre 1 e 65535"));
    up.userName = section.raw(QStringLiteral("username")).value_or(QString());
    up.password = section.raw(QStringLiteral("password")).value_or(QString());
    const QString tls = section.raw(QStringLiteral("tls")).value_or(QString());
    // Only "required" sets tlsRequired. An absent, empty or "optional" value leaves it false, and
    // any other word is reported.
    up.tlsRequired = tls.compare(QLatin1String("required"), Qt::CaseInsensitive) == 0;
    if (!up.tlsRequired && !tls.isEmpty() && tls.compare(QLatin1String("optional"), Qt::CaseInsensitive) != 0)
        section.fail(QStringLiteral("tls"), tls, QStringLiteral("não é required nem optional"));
    up.timeoutSeconds = section.number(QStringLiteral("timeout"), 30, 1, 3600,
                                       QStringLiteral("não é um número inteiro de segundos entre 1 e 3600"));
    // maxSizeMiB is qint64 but is read through the int-based number(); its range ends at 1048576
    // MiB, which fits in an int.
    up.maxSizeMiB =
        section.number(QStringLiteral("max_size"), static_cast<int>(up.maxSizeMiB), 1, 1024 * 1024,
                       QStringLiteral("não é um número inteiro de MiB entre 1 e 1048576"));
    up.maxFiles = section.number(QStringLiteral("max_files"), up.maxFiles, 1, 10000000,
                                 QStringLiteral("não é um número inteiro entre 1 e 10000000"));
    up.minSpeedKiB = section.number(QStringLiteral("min_speed"), up.minSpeedKiB, 0, 1024 * 1024,
                                    QStringLiteral("não é um número inteiro de KiB/s entre 0 e 1048576"));
    up.deadlineSeconds =
        section.number(QStringLiteral("deadline"), up.deadlineSeconds, 1, 86400,
                       QStringLiteral("não é um número inteiro de segundos entre 1 e 86400"));
    up.caFile = section.raw(QStringLiteral("ca_file")).value_or(QString());
    const std::optional<QString> keys = section.raw(QStringLiteral("public_key"));
    // public_key is checked only when present. A present but unusable list is reported and leaves
    // releasePublicKeys empty.
    if (keys) {
        up.releasePublicKeys = releaseKeyList(*keys);
        if (up.releasePublicKeys.isEmpty())
            section.fail(QStringLiteral("public_key"), *keys,
                         QStringLiteral("não é uma chave pública de 64 dígitos hexadecimais (várias "
                                        "separadas por vírgulas)"));
    }
    // Messages are handed over before the host is cleared below, so every refused value is still
    // named.
    problems << section.problems();
    // Nothing is fetched from a server configured with a mistake.
    if (!section.problems().isEmpty())
        up.host.clear();
    return up;
}

// Refused minute values keep their struct defaults. An away_on_lock other than yes or no is
// reported and leaves awayOnLock false.
PresenceSettings readPresence(const IniReader& ini, const QString& path, QStringList& problems)
{
    SectionReader section(ini, path, QStringLiteral("presence"));
    PresenceSettings presence;
    presence.sleepMinutes =
        section.number(QStringLiteral("sleep_minutes"), presence.sleepMinutes, 1, 1440,
                       QStringLiteral("não é um número inteiro de minutos entre 1 e 1440"));
    const QString lockKey = QStringLiteral("away_on_lock");
    const QString lock = section.raw(lockKey).value_or(QStringLiteral("no"));
    if (lock.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        presence.awayOnLock = true;
    else if (lock.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
        section.fail(lockKey, lock, QStringLiteral("não é yes nem no"));
    presence.awayAfterMinutes =
        section.number(QStringLiteral("away_after_minutes"), presence.awayAfterMinutes, 0, 1440,
                       QStringLiteral("não é um número inteiro de minutos entre 0 e 1440"));
    problems << section.problems();
    return presence;
}

} // namespace

// readable starts true and fromFile sets it. A missing file reads as empty, so every section falls
// back to its defaults.
AppSettings AppSettings::load(const QString& iniPath, const QString& folder)
{
    AppSettings result;
    bool readable = true;
    const IniReader ini = IniReader::fromFile(iniPath, &readable);

    // Without a [database] section, readDatabase is not called. The database then keeps its struct
    // defaults (embedded SQLite), and only the file path under folder is set.
    if (ini.hasSection(QStringLiteral("database")))
        readDatabase(ini, iniPath, folder, result.database);
    else
        result.database.sqliteFile = QDir(folder).absoluteFilePath(QStringLiteral("Quimbelo.db"));

    // Messages from web, update, admin and presence are gathered in this order, which is the order
    // of the lines in configurationError.
    QStringList problems;
    result.webStartPage = readWebStartPage(ini, iniPath, problems);
    result.update = readUpdate(ini, iniPath, problems);
    SectionReader admin(ini, iniPath, QStringLiteral("admin"));
    result.adminRefreshSeconds =
        admin.number(QStringLiteral("refresh_seconds"), result.adminRefreshSeconds, 0, 3600,
                     QStringLiteral("não é um número inteiro de segundos entre 0 e 3600"));
    problems << admin.problems();
    result.presence = readPresence(ini, iniPath, problems);
    result.configurationError = problems.join(u'\n');

    // Only a file that exists but could not be read gets this message. database.configurationError
    // is empty at this point, because an unreadable file reads as empty and has no [database]
    // section.
    if (!readable && QFileInfo::exists(iniPath)) {
        // Settings that exist but cannot be read must not turn into the embedded default.
        result.database.configurationError =
            QStringLiteral("Não foi possível ler o arquivo de configuração %1")
                .arg(QDir::toNativeSeparators(iniPath));
    }
    return result;
}

// Reads the fixed settings file name in programFolder() and resolves the database's file names
// against that same folder.
AppSettings AppSettings::loadDefault()
{
    return load(programFolder() + QStringLiteral("Quimbelo.ini"), programFolder());
}
