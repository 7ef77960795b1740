#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

class TDM;

// A presence change the console noted on the workstation (a sleep, a lock, an idle spell) and writes
// with the time it happened, which may be well before the database can be reached.
struct PresenceRow
{
    QString attendantId;
    QDateTime at;   // the workstation's local time, to the millisecond
    QString status; // "ON" or "OFF"
    QString remark;

    QJsonObject toJson() const;
    static std::optional<PresenceRow> fromJson(const QJsonObject& json);
    bool operator==(const PresenceRow& other) const;
};

// The remarks of the rows that follow the workstation.
namespace PresenceRemark {
QString sleep();    // "OFF" when the computer went to sleep
QString wake();     // "ON" when it woke
QString locked();   // "OFF" when the screen was locked
QString unlocked(); // "ON" when it was unlocked
QString idle();     // "OFF" after the idle minutes
QString back();     // "ON" at the first input after them
} // namespace PresenceRemark

struct PresenceRowWritten
{
    qint64 rowId = 0;
    bool newest = false; // no later row of the attendant: their STATUS now says this row's status
};

// Writes the row and, when no later row of the attendant exists, sets their STATUS to its status;
// both commit together. A row already there (same attendant, status and remark at that time, so
// written before the console could strike it off its list) is not written again. A database
// error runs out to the caller with nothing written.
PresenceRowWritten writePresenceRow(TDM& dm, const PresenceRow& row);
