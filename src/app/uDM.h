#pragma once

#include "app/data/Connection.h"
#include "app/data/Query.h"
#include "app/settings/Settings.h"

#include <QObject>
#include <QString>

// The data module: owner of the one database connection, of the three queries every other window
// edits or writes through, and of the signed-in attendant's session.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(const DatabaseSettings& settings, QObject* parent = nullptr);
    ~TDM() override;

    // The creation handler: opens the connection. A failure is shown with the standard error
    // report and start-up goes on; the first database operation connects again by itself.
    void DataModuleCreate();

    bool LogarUsuario(const QString& lEmail, const QString& LSenha);
    void GravarLog(const QString& lID, const QString& lStatus);
    void AtualizaStatusUsuario(const QString& lID, const QString& lStatus);
    QString TrocarStatus(const QString& lStatus) const;

    Connection* Conn;
    Query* User;
    Query* LogUsuario;
    Query* Sql;

    Field* UserEMAIL_ATENDENTE;
    Field* UserNOME;
    Field* UserHORA_INICIAL;
    Field* UserHORA_FINAL;
    Field* UserSTATUS;
    Field* UserSETOR;
    Field* Userid;
    Field* Usersenha;

    Field* LogUsuarioID;
    Field* LogUsuarioIDATENDENTE;
    Field* LogUsuarioHORA;
    Field* LogUsuarioSTATUS;
    Field* LogUsuarioOBS;

    // The session of the signed-in attendant; all empty until the first sign-in.
    QString FNomeUser;
    QString FEmailUser;
    QString FIDUser;
    QString FStatusUser;
    QString FObsUser;
    QString FTipoUser;

signals:
    // The session's own presence change ("ON" at sign-in, "OFF" at its end) has been committed.
    void sessionPresenceWritten(const QString& status);
};

// The single data module, set once at start-up.
extern TDM* DM;
