#include "SessionRecord.h"

#include "app/common/Errors.h"
#include "app/common/WholeFile.h"
#include "app/data/DbTime.h"
#include "app/data/Query.h"
#include "app/uDM.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QScopeGuard>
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
    QJsonArray rows;
    for (const PresenceRow& row : pending)
        rows.append(row.toJson());
    if (!rows.isEmpty())
        o.insert(QStringLiteral("pending"), rows);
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
    for (const QJsonValue& value : o.value(QStringLiteral("pending")).toArray()) {
        const std::optional<PresenceRow> row = PresenceRow::fromJson(value.toObject());
        if (!row)
            return std::nullopt;
        r.pending.append(*row);
    }
    bool idOk = false;
    r.attendantId.toInt(&idOk);
    // A record whose session is over may still hold rows to write; it needs no attendant of its own.
    const bool session = r.logRowId != 0;
    if (r.database.isEmpty() || !rowOk || (session && (!idOk || !r.lastAlive.isValid())) ||
        (!session && r.pending.isEmpty()))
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
    m_record.database = m_database;
    m_alive.setInterval(60 * 1000);
    connect(&m_alive, &QTimer::timeout, this, &SessionKeeper::touch);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SessionKeeper::writePending);
    connect(dm, &TDM::sessionPresenceWritten, this, &SessionKeeper::presenceWritten);
}

SessionKeeper::~SessionKeeper() = default;

void SessionKeeper::setRetryIntervals(int firstMs, int longestMs)
{
    m_retryFirstMs = firstMs;
    m_retryLongestMs = longestMs;
    m_retryWaitMs = firstMs;
}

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

// The record file and the lock that tells other starts this console still uses it.
bool SessionKeeper::holdFile()
{
    if (m_lock)
        return true;
    if (!QDir().mkpath(m_folder)) {
        qWarning("session record: cannot create %s", qPrintable(m_folder));
        return false;
    }
    const QString base = m_folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // stale only once its process is gone
    if (!lock->tryLock(0)) {
        qWarning("session record: cannot lock %s", qPrintable(base));
        return false;
    }
    m_lock = std::move(lock);
    m_path = base + QStringLiteral(".json");
    return true;
}

void SessionKeeper::save()
{
    if (m_lock && !writeSessionRecord(m_path, m_record))
        qWarning("session record: cannot write %s", qPrintable(m_path));
}

// Once there is neither a session nor a row to write, nothing is left to settle.
void SessionKeeper::releaseFileWhenUnneeded()
{
    if (m_active || !m_record.pending.isEmpty() || !m_lock)
        return;
    QFile::remove(m_path); // first the record, then the lock that guarded it
    m_lock.reset();
    m_path.clear();
}

void SessionKeeper::begin()
{
    end();

    // The "ON" just written is the attendant's newest row.
    SessionRecord record;
    record.attendantId = m_dm->FIDUser;
    record.database = m_database;
    record.pending = m_record.pending; // an earlier session's rows still wait their turn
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

    if (!holdFile())
        return;
    m_record = record;
    if (!writeSessionRecord(m_path, m_record)) {
        qWarning("session record: cannot write %s", qPrintable(m_path));
        return;
    }
    m_active = true;
    m_alive.start();
}

void SessionKeeper::end()
{
    m_alive.stop();
    if (!m_active)
        return;
    m_active = false;
    m_record.logRowId = 0;
    // The database has just taken the session's "OFF": rows still waiting go now if they can. Those
    // it refuses stay on disk without a session, so that no later start writes an "OFF" for it.
    if (!writePending())
        save();
    releaseFileWhenUnneeded();
}

void SessionKeeper::touch()
{
    if (!m_active)
        return;
    m_record.lastAlive = QDateTime::currentDateTime();
    save();
}

void SessionKeeper::queue(const QList<PresenceRow>& rows)
{
    m_record.pending += rows;
    if (m_active)
        m_record.lastAlive = QDateTime::currentDateTime();
    if (holdFile())
        save();
    writePending();
}

bool SessionKeeper::writePending()
{
    // Not in the middle of another operation's transaction (a nested event loop inside it), and
    // not twice at once.
    if (m_writing)
        return m_record.pending.isEmpty();
    if (m_dm->Conn->inTransaction()) {
        retryLater();
        return false;
    }
    m_writing = true;
    const auto done = qScopeGuard([this] { m_writing = false; });
    while (!m_record.pending.isEmpty()) {
        const PresenceRow row = m_record.pending.constFirst();
        PresenceRowWritten written;
        try {
            written = writePresenceRow(*m_dm, row);
        } catch (const std::exception& error) {
            qWarning("presence: row of %s kept for later: %s", qPrintable(row.at.toString(Qt::ISODateWithMs)),
                     error.what());
            retryLater();
            return false;
        }
        m_record.pending.removeFirst();
        // An "ON" that is the attendant's newest row carries the session on: a crash from here is
        // settled from it.
        if (m_active && written.newest && row.status == QLatin1String("ON") &&
            row.attendantId == m_record.attendantId)
            m_record.logRowId = written.rowId;
        save();
        emit pendingWritten(row);
    }
    m_retry.stop();
    m_retryWaitMs = m_retryFirstMs;
    releaseFileWhenUnneeded();
    return true;
}

void SessionKeeper::retryLater()
{
    if (m_retry.isActive())
        return;
    m_retry.start(m_retryWaitMs);
    // The next wait doubles, up to the longest: a database that stays away is not hammered, and the
    // interface (which waits for each attempt) is not held up every few seconds.
    m_retryWaitMs = qMin(m_retryLongestMs, m_retryWaitMs * 2);
}
