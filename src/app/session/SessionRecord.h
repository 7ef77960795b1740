#pragma once

#include "app/session/PresenceRows.h"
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
// that began the session, and the last moment the console was known to be running. Presence rows
// noted on the workstation but not yet in the database wait here too, so that neither a network
// still down after a wake nor a console closed meanwhile loses them.
struct SessionRecord
{
    QString attendantId;
    QString database;    // databaseIdentity()
    qint64 logRowId = 0; // the session's newest "ON"; 0 once no session is left to settle
    QDateTime signedIn;
    QDateTime lastAlive;
    QList<PresenceRow> pending; // in the order they are to be written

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
//
// It also writes the presence rows noted on the workstation: each is on disk before anything else
// happens, then written to the database in order, once, as soon as the database takes it; until
// then it is tried again, less often the longer the database stays away.
class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    SessionKeeper(TDM* dm, const QString& databaseIdentity, const QString& folder, QObject* parent = nullptr);
    ~SessionKeeper() override; // the record stays when the session has not ended: a later start settles it

    void setAliveInterval(int ms) { m_alive.setInterval(ms); }
    // The wait before the first retry of rows the database did not take, and the longest wait.
    void setRetryIntervals(int firstMs, int longestMs);
    // The current session's record file; empty while nobody is signed in.
    QString recordPath() const { return m_active ? m_path : QString(); }

    // Keeps the rows on disk, then tries to write them (with any still waiting, first).
    void queue(const QList<PresenceRow>& rows);
    const QList<PresenceRow>& pending() const { return m_record.pending; }
    // Writes the waiting rows in order, stopping at the first the database refuses; true when none
    // is left. Never throws: a failure is tried again later.
    bool writePending();
    // The console is known to be running now (the computer is about to sleep, or has just woken).
    void touch();

signals:
    void pendingWritten(const PresenceRow& row);

private:
    void presenceWritten(const QString& status);
    void begin();
    void end();
    bool holdFile();
    void save();
    void releaseFileWhenUnneeded();
    void retryLater();

    TDM* m_dm;
    QString m_database;
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    SessionRecord m_record;
    QTimer m_alive;
    QTimer m_retry;
    int m_retryFirstMs = 5000;
    int m_retryLongestMs = 60000;
    int m_retryWaitMs = 5000;
    bool m_active = false;
    bool m_writing = false;
};
