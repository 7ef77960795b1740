#include "SessionRecord.h"

#include "app/common/Errors.h"
#include "app/common/WholeFile.h"
#include "app/data/DbTime.h"
#include "app/data/Query.h"
#include "app/uDM.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
}

QByteArray SessionRecord::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("attendant"), attendantId);
    o.insert(QStringLiteral("database"), database);
    o.insert(QStringLiteral("logRow"), QString::number(logRowId));
    o.insert(QStringLiteral("signedIn"), signedIn.toString(TimeFormat));
    o.insert(QStringLiteral("lastAlive"), lastAlive.toString(TimeFormat));
    return QJsonDocument(o).toJson();
}

std::optional<SessionRecord> SessionRecord::fromJson(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    SessionRecord r;
    r.attendantId = o.value(QStringLiteral("attendant")).toString();
    r.database = o.value(QStringLiteral("database")).toString();
    bool rowOk = false;
    r.logRowId = o.value(QStringLiteral("logRow")).toString().toLongLong(&rowOk);
    r.signedIn = QDateTime::fromString(o.value(QStringLiteral("signedIn")).toString(), TimeFormat);
    r.lastAlive = QDateTime::fromString(o.value(QStringLiteral("lastAlive")).toString(), TimeFormat);
    bool idOk = false;
    r.attendantId.toInt(&idOk);
    if (!idOk || r.database.isEmpty() || !rowOk || !r.lastAlive.isValid())
        return std::nullopt;
    return r;
}

QString databaseIdentity(const DatabaseSettings& settings)
{
    if (settings.kind == DatabaseSettings::Kind::EmbeddedSqlite) {
        const QFileInfo file(settings.sqliteFile);
        const QString path = file.canonicalFilePath();
        return QStringLiteral("SQLITE:") + (path.isEmpty() ? file.absoluteFilePath() : path);
    }
    // A connection string may carry a password: only a digest of it is kept.
    QByteArray parts;
    if (settings.kind == DatabaseSettings::Kind::SqlServer)
        parts = (QStringLiteral("MSSQL\n") + settings.server.toLower() + u'\n' + settings.database.toLower())
                    .toUtf8();
    else
        parts = (QStringLiteral("ODBC\n") + settings.connectionString).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(parts, QCryptographicHash::Sha256).toHex());
}

QString sessionRecordFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/sessions");
}

bool writeSessionRecord(const QString& path, const SessionRecord& record)
{
    return writeWholeFile(path, record.toJson()).isEmpty();
}

SessionKeeper::SessionKeeper(TDM* dm, const QString& databaseIdentity, const QString& folder, QObject* parent)
    : QObject(parent), m_dm(dm), m_database(databaseIdentity), m_folder(folder)
{
    m_alive.setInterval(60 * 1000);
    connect(&m_alive, &QTimer::timeout, this, &SessionKeeper::touch);
    connect(dm, &TDM::sessionPresenceWritten, this, &SessionKeeper::presenceWritten);
}

SessionKeeper::~SessionKeeper() = default;

void SessionKeeper::presenceWritten(const QString& status)
{
    // The record only helps; a failure to keep it must never undo or hide the presence change.
    try {
        if (status == QLatin1String("ON"))
            begin();
        else
            end();
    } catch (const std::exception& error) {
        qWarning("session record: %s", error.what());
    }
}

void SessionKeeper::begin()
{
    end();
    if (!QDir().mkpath(m_folder)) {
        qWarning("session record: cannot create %s", qPrintable(m_folder));
        return;
    }
    const QString base = m_folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // stale only once its process is gone
    if (!lock->tryLock(0)) {
        qWarning("session record: cannot lock %s", qPrintable(base));
        return;
    }

    // The "ON" just written is the attendant's newest row.
    SessionRecord record;
    record.attendantId = m_dm->FIDUser;
    record.database = m_database;
    Query newest(m_dm->Conn, QStringLiteral("SqlSessao"));
    newest.SQL() << m_dm->Conn->firstRowStatement(
        QStringLiteral("ID, HORA"),
        QStringLiteral("from WHATS_LOG where IDATENDENTE = :id\norder by HORA desc, ID desc"));
    newest.ParamByName(QStringLiteral("id")).SetAsInteger(StrToInt(record.attendantId));
    {
        PreparedStatement statement = m_dm->Conn->prepared(newest.positionalText());
        statement.exec(newest.boundValues());
        if (statement.next()) {
            record.logRowId = statement.value(0).toLongLong();
            record.signedIn = dbDateTime(statement.value(1));
        }
    }
    if (record.logRowId == 0)
        return;
    record.lastAlive = QDateTime::currentDateTime();
    if (!record.signedIn.isValid())
        record.signedIn = record.lastAlive;

    m_path = base + QStringLiteral(".json");
    if (!writeSessionRecord(m_path, record)) {
        qWarning("session record: cannot write %s", qPrintable(m_path));
        return;
    }
    m_record = record;
    m_lock = std::move(lock);
    m_active = true;
    m_alive.start();
}

void SessionKeeper::end()
{
    m_alive.stop();
    if (!m_active)
        return;
    m_active = false;
    QFile::remove(m_path); // first the record, then the lock that guarded it
    m_lock.reset();
}

void SessionKeeper::touch()
{
    if (!m_active)
        return;
    m_record.lastAlive = QDateTime::currentDateTime();
    if (!writeSessionRecord(m_path, m_record))
        qWarning("session record: cannot write %s", qPrintable(m_path));
}
