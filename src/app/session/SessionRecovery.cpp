#include "SessionRecovery.h"

#include "app/common/Errors.h"
#include "app/data/DbTime.h"
#include "app/data/Query.h"
#include "app/session/PresenceRows.h"
#include "app/session/SessionRecord.h"
#include "app/uDM.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSqlQuery>

namespace {

// Writes the "OFF" when the session is still the attendant's latest word; log and status commit
// together, as every presence change does.
bool settle(TDM& dm, const SessionRecord& record)
{
    const int id = StrToInt(record.attendantId);
    dm.Conn->StartTransaction();
    try {
        Query newest(dm.Conn, QStringLiteral("SqlRecuperacao"));
        newest.SQL() << dm.Conn->firstRowStatement(
            QStringLiteral("ID, HORA, STATUS"),
            QStringLiteral("from WHATS_LOG where IDATENDENTE = :id\norder by HORA desc, ID desc"));
        newest.ParamByName(QStringLiteral("id")).SetAsInteger(id);
        bool found = false;
        qint64 rowId = 0;
        QDateTime onTime;
        QString rowStatus;
        {
            PreparedStatement statement = dm.Conn->prepared(newest.positionalText());
            statement.exec(newest.boundValues());
            found = statement.next();
            if (found) {
                rowId = statement.value(0).toLongLong();
                onTime = dbDateTime(statement.value(1));
                rowStatus = statement.value(2).toString().trimmed();
            }
        }

        Query status(dm.Conn, QStringLiteral("SqlRecuperacaoStatus"));
        status.SQL() << QStringLiteral("select STATUS from WHATS_ATENDENTES where ID = :id");
        status.ParamByName(QStringLiteral("id")).SetAsInteger(id);
        status.Open();
        const QString current =
            status.IsEmpty() ? QString() : status.FieldByName(QStringLiteral("STATUS")).AsString();
        status.Close();

        const bool stillOurs = found && rowId == record.logRowId && rowStatus == QLatin1String("ON") &&
                               current == QLatin1String("ON");
        if (stillOurs) {
            // Never before the "ON" itself, should the workstation's clock have gone back.
            const QDateTime at = onTime.isValid() && onTime > record.lastAlive ? onTime : record.lastAlive;
            Query log(dm.Conn, QStringLiteral("LogRecuperacao"));
            log.SQL() << QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS)")
                      << QStringLiteral("values (:IDATENDENTE, :HORA, :STATUS, :OBS)");
            log.ParamByName(QStringLiteral("IDATENDENTE")).SetAsInteger(id);
            log.ParamByName(QStringLiteral("HORA")).SetValue(at);
            log.ParamByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("OFF"));
            log.ParamByName(QStringLiteral("OBS")).SetAsString(recoveryRemark());
            log.ExecSQL();

            Query update(dm.Conn, QStringLiteral("SqlRecuperacaoUpdate"));
            update.SQL() << QStringLiteral(" UPDATE WHATS_ATENDENTES SET STATUS =:STATUS WHERE ID = :ID");
            update.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
            update.ParamByName(QStringLiteral("Status")).SetAsString(QStringLiteral("OFF"));
            update.ExecSQL();
        }
        dm.Conn->Commit();
        return stillOurs;
    } catch (...) {
        dm.Conn->Rollback();
        throw;
    }
}

} // namespace

QString recoveryRemark()
{
    return QStringLiteral("Registrado na recuperação após encerramento anormal");
}

int settleLeftSessions(TDM& dm, const QString& databaseIdentity, const QString& folder)
{
    int written = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QString base = path.chopped(5);
        QLockFile lock(base + QStringLiteral(".lock"));
        lock.setStaleLockTime(0); // only a lock whose process is gone is taken over
        if (!lock.tryLock(0))
            continue; // that console is still running
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<SessionRecord> record = SessionRecord::fromJson(file.readAll());
        file.close();
        if (!record) {
            QFile::remove(path); // unreadable: nothing can be settled from it
            continue;
        }
        if (record->database != databaseIdentity)
            continue;
        // Rows the console noted but could not write come first, in order; each one struck off the
        // record as soon as it is in, so that a failure halfway writes none of them twice.
        SessionRecord left = *record;
        while (!left.pending.isEmpty()) {
            const PresenceRow row = left.pending.takeFirst();
            const PresenceRowWritten rowWritten = writePresenceRow(dm, row);
            // A wake's "ON" that is still the attendant's newest row carries the session on.
            if (left.logRowId != 0 && rowWritten.newest && row.status == QLatin1String("ON") &&
                row.attendantId == left.attendantId)
                left.logRowId = rowWritten.rowId;
            if (!writeSessionRecord(path, left))
                throw AppError(QStringLiteral("O registro de sessão %1 não pôde ser gravado").arg(path));
        }
        if (left.logRowId != 0 && settle(dm, left))
            ++written;
        QFile::remove(path);
    }
    return written;
}
