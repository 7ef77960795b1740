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
// of other databases, are left alone. Returns the number of "OFF" rows written; a database error
// runs out to the caller and leaves the record for the next start.
int settleLeftSessions(TDM& dm, const QString& databaseIdentity, const QString& folder);
