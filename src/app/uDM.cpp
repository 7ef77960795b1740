/*
 * Implements the data module. The constructor builds one connection and three queries on it and
 * declares their SQL and fields. LogarUsuario checks credentials and starts the session. GravarLog
 * writes a presence row in WHATS_LOG together with the matching STATUS in WHATS_ATENDENTES, inside
 * one transaction. The query Sql is shared: LogarUsuario and AtualizaStatusUsuario each close it
 * and replace its text, so a result read from it must be copied before another method reuses it.
 * The session fields FIDUser and FStatusUser stand in for an empty id or status argument.
 */
#include "uDM.h"

#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/data/SqlText.h"

#include <QDateTime>

// Set from outside once the module exists; the destructor clears it again.
TDM* DM = nullptr;

namespace {
// Incremented for each TDM, so each Connection gets a distinct name: the first is Conn1, a second
// TDM's is Conn2.
int connectionCounter = 0;
}

// Members are initialised in their declaration order in the header, where Conn comes first, so the
// queries receive an already built connection.
TDM::TDM(const DatabaseSettings& settings, QObject* parent)
    : QObject(parent),
      Conn(new Connection(settings, QStringLiteral("Conn%1").arg(++connectionCounter), this)),
      User(new Query(Conn, QStringLiteral("User"), this)),
      LogUsuario(new Query(Conn, QStringLiteral("LogUsuario"), this)),
      Sql(new Query(Conn, QStringLiteral("Sql"), this))
{
    setObjectName(QStringLiteral("DM"));

    User->SQL() << QStringLiteral("Select * ") << QStringLiteral("from   WHATS_ATENDENTES")
                << QStringLiteral("where ID=:ID");
    // User keeps its edits as cached updates and writes them to WHATS_ATENDENTES.
    User->setCachedUpdates(true);
    User->setUpdateTable(QStringLiteral("WHATS_ATENDENTES"));
    UserEMAIL_ATENDENTE = User->addField({QStringLiteral("EMAIL_ATENDENTE"), FieldKind::String, 150});
    UserNOME = User->addField({QStringLiteral("NOME"), FieldKind::String, 150});
    UserHORA_INICIAL = User->addField({QStringLiteral("HORA_INICIAL"), FieldKind::DateTime});
    UserHORA_FINAL = User->addField({QStringLiteral("HORA_FINAL"), FieldKind::DateTime});
    UserSTATUS = User->addField({QStringLiteral("STATUS"), FieldKind::String, 50});
    UserSETOR = User->addField({QStringLiteral("SETOR"), FieldKind::String, 50});
    Userid = User->addField({QStringLiteral("id"), FieldKind::AutoInc, 0, false, true});
    Usersenha = User->addField({QStringLiteral("senha"), FieldKind::String, 50});

    LogUsuario->SQL() << QStringLiteral("Select * ") << QStringLiteral("from   WHATS_LOG")
                      << QStringLiteral("where IDATENDENTE = :IDATENDENTE ") << QString();
    LogUsuario->setUpdateTable(QStringLiteral("WHATS_LOG"));
    LogUsuarioID = LogUsuario->addField({QStringLiteral("ID"), FieldKind::AutoInc, 0, false, true});
    LogUsuarioIDATENDENTE =
        LogUsuario->addField({QStringLiteral("IDATENDENTE"), FieldKind::Integer, 0, true});
    LogUsuarioHORA = LogUsuario->addField({QStringLiteral("HORA"), FieldKind::DateTime, 0, true});
    LogUsuarioSTATUS = LogUsuario->addField({QStringLiteral("STATUS"), FieldKind::FixedString, 10, true});
    LogUsuarioOBS = LogUsuario->addField({QStringLiteral("OBS"), FieldKind::String, 200});

    // Sql starts with no text; each method that uses it clears and rewrites the text first.
    Sql->SQL() << QString();
}

TDM::~TDM()
{
    // Clears the global only when it points at this instance, so destroying another TDM leaves the
    // active one reachable.
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    guarded([this] { Conn->SetConnected(true); });
}

bool TDM::LogarUsuario(const QString& lEmail, const QString& LSenha)
{
    // Closes before the text changes, because AtualizaStatusUsuario also uses this query.
    Sql->Close();
    Sql->SQL().clear();
    Sql->SQL() << QStringLiteral(" Select *  from   WHATS_ATENDENTES  ")
               << QStringLiteral(" where EMAIL_ATENDENTE= :Email   ")
               << QStringLiteral(" and Senha =:Senha ");
    Sql->ParamByName(QStringLiteral("Email")).SetAsString(lEmail);
    Sql->ParamByName(QStringLiteral("Senha")).SetAsString(LSenha);
    // The columns cannot hold a character outside their code page, so such a text matches nobody:
    // the ordinary wrong-credentials answer, without sending what the driver would choke on.
    if (!charactersOutsideTextColumns(lEmail).isEmpty() || !charactersOutsideTextColumns(LSenha).isEmpty()) {
        Sql->Close();
        return false;
    }
    Sql->Open();

    bool result = false;
    if (!Sql->IsEmpty()) {
        // Every field is copied before the log write: the status update reuses and closes Sql.
        FNomeUser = Sql->FieldByName(QStringLiteral("NOME")).AsString();
        FEmailUser = Sql->FieldByName(QStringLiteral("EMAIL_ATENDENTE")).AsString();
        FIDUser = Sql->FieldByName(QStringLiteral("ID")).AsString();
        FTipoUser = Sql->FieldByName(QStringLiteral("TIPO")).AsString();
        // The session starts ON. The empty arguments make GravarLog use the session's own id and
        // this status, and then emit sessionPresenceWritten.
        FStatusUser = QStringLiteral("ON");
        GravarLog(QString(), QString());
        result = true;
    }
    Sql->Close();
    return result;
}

void TDM::GravarLog(const QString& lID, const QString& lStatus)
{
    LogUsuario->Close();
    LogUsuario->Open();
    LogUsuario->Append();
    LogUsuario->FieldByName(QStringLiteral("IDAtendente"))
        .SetAsInteger(StrToInt(lID.isEmpty() ? FIDUser : lID));
    LogUsuario->FieldByName(QStringLiteral("HORA")).SetAsDateTime(QDateTime::currentDateTime());
    LogUsuario->FieldByName(QStringLiteral("OBS")).SetAsString(FObsUser);
    LogUsuario->FieldByName(QStringLiteral("Status")).SetAsString(lStatus.isEmpty() ? FStatusUser : lStatus);

    // The log row and the status it records are committed together: a refused status update must
    // not leave a row claiming a change that did not happen.
    Conn->StartTransaction();
    try {
        // Post and the status update both run inside the transaction started above. Any exception,
        // including the DbError for a missing attendant, rolls both back and is rethrown.
        LogUsuario->Post();
        LogUsuario->Close();
        AtualizaStatusUsuario(lID, lStatus);
        Conn->Commit();
    } catch (...) {
        Conn->Rollback();
        LogUsuario->Close();
        throw;
    }
    // Emitted only for the session's own record and only after Commit, because a failure rethrows
    // before reaching this line.
    if (lID.isEmpty())
        emit sessionPresenceWritten(lStatus.isEmpty() ? FStatusUser : lStatus);
}

void TDM::AtualizaStatusUsuario(const QString& lID, const QString& lStatus)
{
    Sql->Close();
    Sql->SQL().clear();
    Sql->SQL() << QStringLiteral(" UPDATE WHATS_ATENDENTES SET STATUS =:STATUS WHERE ID = :ID");
    // Uses the same empty-means-session rule as GravarLog, so the log row and the status update
    // name the same attendant and status.
    Sql->ParamByName(QStringLiteral("ID")).SetAsInteger(StrToInt(lID.isEmpty() ? FIDUser : lID));
    Sql->ParamByName(QStringLiteral("Status")).SetAsString(lStatus.isEmpty() ? FStatusUser : lStatus);
    Sql->ExecSQL();
    Sql->Close();
    // An id without an attendant (deleted by another console meanwhile) changes nothing: that is
    // no status written, and GravarLog's log row goes back with it.
    if (Sql->RowsAffected() == 0)
        throw DbError(
            QStringLiteral("Atendente %1 não encontrado no banco de dados: o status não foi gravado")
                .arg(lID.isEmpty() ? FIDUser : lID));
}

QString TDM::TrocarStatus(const QString& lStatus) const
{
    // Only the exact text "ON" becomes "OFF". "OFF", an empty string or a lower-case "on" all
    // become "ON".
    return lStatus == QLatin1String("ON") ? QStringLiteral("OFF") : QStringLiteral("ON");
}
