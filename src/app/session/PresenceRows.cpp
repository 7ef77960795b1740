/*
 * Turns presence rows into JSON and back for the session record on disk, gives the remark text for
 * each workstation event, and writes one row to WHATS_LOG. writePresenceRow does its work in one
 * transaction. sameRow looks for an identical row and the insert runs only when none is found.
 * anyLaterRow then decides whether the attendant's STATUS in WHATS_ATENDENTES follows this row.
 * Any failure rolls back and rethrows, so the caller still holds the row and can try again.
 */
#include "PresenceRows.h"

#include "app/common/Errors.h"
#include "app/data/Query.h"
#include "app/uDM.h"

namespace {

// Shared by toJson and fromJson and kept to the millisecond; a stored time that doesn't parse in
// this format makes fromJson refuse the row.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// The newest row of the attendant at exactly this time with this status and remark. STATUS is a
// fixed-width column: the embedded database keeps the blanks that fill it.
qint64 sameRow(TDM& dm, int id, const PresenceRow& row)
{
    Query same(dm.Conn, QStringLiteral("SqlPresencaMesma"));
    same.SQL() << dm.Conn->firstRowStatement(
        QStringLiteral("ID"), QStringLiteral("from WHATS_LOG where IDATENDENTE = :id and HORA = :hora\n"
                                             "and rtrim(STATUS) = :status and OBS = :obs order by ID desc"));
    same.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    same.ParamByName(QStringLiteral("hora")).SetValue(row.at);
    same.ParamByName(QStringLiteral("status")).SetAsString(row.status);
    same.ParamByName(QStringLiteral("obs")).SetAsString(row.remark);
    same.Open();
    // 0 stands for no such row, and writePresenceRow reads it as "insert needed".
    const qint64 found = same.IsEmpty() ? 0 : same.FieldByName(QStringLiteral("ID")).AsString().toLongLong();
    same.Close();
    return found;
}

bool anyLaterRow(TDM& dm, int id, const PresenceRow& row, qint64 rowId)
{
    Query later(dm.Conn, QStringLiteral("SqlPresencaPosterior"));
    // Rows at the same HORA are ordered by ID. For example, with this row at 10:00 as ID 5, a row
    // at 10:00 with ID 7 counts as later, so STATUS is not changed.
    later.SQL() << dm.Conn->firstRowStatement(
        QStringLiteral("ID"), QStringLiteral("from WHATS_LOG where IDATENDENTE = :id\n"
                                             "and (HORA > :hora or (HORA = :hora and ID > :row))"));
    later.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    later.ParamByName(QStringLiteral("hora")).SetValue(row.at);
    later.ParamByName(QStringLiteral("row")).SetValue(rowId);
    later.Open();
    const bool found = !later.IsEmpty();
    later.Close();
    return found;
}

} // namespace

QJsonObject PresenceRow::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("attendant"), attendantId);
    o.insert(QStringLiteral("at"), at.toString(TimeFormat));
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("remark"), remark);
    return o;
}

std::optional<PresenceRow> PresenceRow::fromJson(const QJsonObject& json)
{
    PresenceRow r;
    r.attendantId = json.value(QStringLiteral("attendant")).toString();
    r.at = QDateTime::fromString(json.value(QStringLiteral("at")).toString(), TimeFormat);
    r.status = json.value(QStringLiteral("status")).toString();
    r.remark = json.value(QStringLiteral("remark")).toString();
    bool idOk = false;
    // The id stays text, but it must parse as an integer: "12" passes, while "" or "x1" makes the
    // whole row refused.
    r.attendantId.toInt(&idOk);
    // Only exactly "ON" or "OFF" is accepted; the remark is not checked.
    if (!idOk || !r.at.isValid() || (r.status != QLatin1String("ON") && r.status != QLatin1String("OFF")))
        return std::nullopt;
    return r;
}

bool PresenceRow::operator==(const PresenceRow& other) const
{
    return attendantId == other.attendantId && at == other.at && status == other.status &&
           remark == other.remark;
}

namespace PresenceRemark {
QString sleep()
{
    return QStringLiteral("Computador suspenso");
}
QString wake()
{
    return QStringLiteral("Retorno da suspensão");
}
QString locked()
{
    return QStringLiteral("Tela bloqueada");
}
QString unlocked()
{
    return QStringLiteral("Tela desbloqueada");
}
QString idle()
{
    return QStringLiteral("Inativo");
}
QString back()
{
    return QStringLiteral("Retorno");
}
} // namespace PresenceRemark

PresenceRowWritten writePresenceRow(TDM& dm, const PresenceRow& row)
{
    const int id = StrToInt(row.attendantId);
    PresenceRowWritten written;
    dm.Conn->StartTransaction();
    try {
        // A row already present, written before it could be struck off the pending list, is found
        // here and not inserted a second time.
        written.rowId = sameRow(dm, id, row);
        if (written.rowId == 0) {
            Query log(dm.Conn, QStringLiteral("LogPresenca"));
            log.SQL() << QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS)")
                      << QStringLiteral("values (:IDATENDENTE, :HORA, :STATUS, :OBS)");
            log.ParamByName(QStringLiteral("IDATENDENTE")).SetAsInteger(id);
            log.ParamByName(QStringLiteral("HORA")).SetValue(row.at);
            log.ParamByName(QStringLiteral("STATUS")).SetAsString(row.status);
            log.ParamByName(QStringLiteral("OBS")).SetAsString(row.remark);
            log.ExecSQL();
            // The new id is read back with the same lookup, newest ID first, not taken from the
            // insert.
            written.rowId = sameRow(dm, id, row);
        }
        // A row written late must not overrule what was written since (a sign-in elsewhere, an
        // administrator's switch): the status follows only the attendant's newest row.
        written.newest = !anyLaterRow(dm, id, row, written.rowId);
        if (written.newest) {
            Query update(dm.Conn, QStringLiteral("SqlPresencaStatus"));
            update.SQL() << QStringLiteral(" UPDATE WHATS_ATENDENTES SET STATUS =:STATUS WHERE ID = :ID");
            update.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
            update.ParamByName(QStringLiteral("STATUS")).SetAsString(row.status);
            update.ExecSQL();
        }
        dm.Conn->Commit();
    } catch (...) {
        // The rollback drops the insert together with the status update, and the rethrow lets the
        // caller keep the row for later.
        dm.Conn->Rollback();
        throw;
    }
    return written;
}
