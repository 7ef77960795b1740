#pragma once

#include "OnlineTime.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// An attendant as the team's presence view lists them.
struct TeamMember
{
    qint64 id = 0;
    QString name;
    QString email;
    QString sector;
};

// One presence row as read for the team's view.
struct TeamLogRow
{
    PresenceMark mark;
    bool off = false; // the row records "OFF" (blanks around it aside)
    QString remark;
};

// An attendant and their rows of the days read, in the order written, preceded by their last row
// before the first day (it tells whether an "ON" was carried over midnight).
struct MemberHistory
{
    TeamMember member;
    QList<TeamLogRow> rows;
};

// What one reading of the log gave: every attendant, sorted by name, with their rows.
struct TeamPresence
{
    QDate first;
    QDate last;
    qint64 nowMs = 0; // wallClockMs of the moment of the reading
    QList<MemberHistory> members;
};

// The statements the reading runs: the attendants; the log rows of the first day (from :inicio up to
// :fim) with each attendant's last row before :inicio; the log rows of each later day.
QStringList teamAttendantsSql();
QStringList teamLogSql();
QStringList teamDayLogSql();

// Reads every attendant and their presence rows of the days first..last (plus each one's last row
// before `first`): one statement for the attendants and one per day, however many attendants there
// are, each served by the index on attendant and time. `keepGoing` is asked between statements,
// never while one is open; when it answers false the reading stops and an empty result comes back.
// Throws DbError.
TeamPresence readTeamPresence(Connection* connection, QDate first, QDate last, const QDateTime& now,
                              const std::function<bool()>& keepGoing = {});

// A bar of the timeline: one online stretch within one day.
struct TimelineBar
{
    qint64 from = 0;     // wallClockMs
    qint64 until = 0;    // wallClockMs
    qint64 onAt = 0;     // when the "ON" row that began it was written (before `from` when carried in)
    bool open = false;   // no row has ended it: it runs until now
    bool goesOn = false; // it runs on into the next day
    QString remark;      // the remarks of its "ON" rows (a repeated "ON" included)
    QString endRemark;   // the remark of the row that ended it, if it ended that day
};

// One attendant's day, by the same rules as their own online time.
struct MemberDay
{
    QDate date;
    qint64 totalMs = 0;
    qint64 firstOn = -1; // wallClockMs of the day's first "ON" row; -1: none
    qint64 lastOff = -1; // wallClockMs of the day's last "OFF" row; -1: none
    QList<TimelineBar> bars;
    int sessions() const { return int(bars.size()); }
};

// The attendant's days from `first` to `last`, counted up to nowMs (later time counts nothing; a
// day after now is empty). The history must hold their rows of those days and their last row before.
QList<MemberDay> memberDays(const MemberHistory& history, QDate first, QDate last, qint64 nowMs);

// The sectors the attendants belong to, sorted, without repeats or empty ones.
QStringList teamSectors(const QList<MemberHistory>& members);

// "HH:mm:ss" of a wall-clock time; "24:00:00" for the end of a day.
QString clockText(qint64 wallMs, QDate day);
