#pragma once

#include <QStringList>

class TDM;

// The signed-in attendant's own presence: the "OFF" that ends their session, and the statement the
// "Log" sheet lists their history with.

// Records the session's "OFF": a log row with the session's remark and the attendant's status, in
// one transaction. Logging out, the workstation's session ending and an update all end this way.
// Throws DbError; the data module's session fields say "OFF" from then on.
void recordSignOut(TDM& dm);

// An attendant's history, newest first, with the parameter :id for the attendant. Equal times are
// told apart by the row's key, so every window a grid reads is well defined, also where the
// database orders ties differently from one statement to the next.
QStringList presenceHistorySql();
