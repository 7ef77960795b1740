#pragma once

#include "app/settings/Settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QLockFile;
class TDM;

// What a console keeps on the workstation while an attendant is signed in, so that a console that
// dies without signing out can be settled at the next start: who, on which database, the "ON" row
// that began the session, and the last moment the console was known to be running.
struct SessionRecord
{
    QString attendantId;
    QString database; // databaseIdentity()
    qint64 logRowId = 0;
    QDateTime signedIn;
    QDateTime lastAlive;

    QByteArray toJson() const;
    static std::optional<SessionRecord> fromJson(const QByteArray& json);
};

// Names the database a console works on without holding any secret: the canonical path of an
// embedded file, or a digest of the server connection's driver, server and database.
QString databaseIdentity(const DatabaseSettings& settings);

// The operating-system user's own folder for session records (outside the program folder).
QString sessionRecordFolder();

// Replaces the file in one step: a reader sees the old record or the new one, never half of one.
bool writeSessionRecord(const QString& path, const SessionRecord& record);

// Keeps the record of the signed-in session: created when the session's "ON" is written, its
// last-alive time refreshed every minute, removed when the session's "OFF" is written. While it
// lives, a lock beside it tells other starts that the console is still running.
class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    SessionKeeper(TDM* dm, const QString& databaseIdentity, const QString& folder, QObject* parent = nullptr);
    ~SessionKeeper() override; // the record stays when the session has not ended: a later start settles it

    void setAliveInterval(int ms) { m_alive.setInterval(ms); }
    // The current session's record file; empty while nobody is signed in.
    QString recordPath() const { return m_active ? m_path : QString(); }

private:
    void presenceWritten(const QString& status);
    void begin();
    void end();
    void touch();

    TDM* m_dm;
    QString m_database;
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    SessionRecord m_record;
    QTimer m_alive;
    bool m_active = false;
};
