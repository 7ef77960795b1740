#pragma once

#include <QString>

class TDM;

// The remark of an "OFF" written for a session that a console left open.
QString recoveryRemark();

// Settles the session records left in `folder` by consoles that ended without signing out, on the
// database named `databaseIdentity`: where the attendant's newest log row is still that session's
// "ON" and their status is still "ON", one "OFF" row timed at the session's last-alive moment is
// written with its status, together; otherwise (they signed in elsewhere since, someone switched
// them) nothing is written. Each settled record is removed. Records of a console still running, and
// of other databases, are left alone. Presence rows a record still holds (noted on the workstation,
// never written) are written first, in order, with their own times; a wake's "ON" among them then
// counts as the session's "ON". Returns the number of "OFF" rows written for left sessions; a
// database error runs out to the caller and leaves the record, less the rows already written, for
// the next start.
int settleLeftSessions(TDM& dm, const QString& databaseIdentity, const QString& folder);
