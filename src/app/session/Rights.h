#pragma once

#include "app/common/Errors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Who may do what on this console. Every administrator's action asks when it runs, with the type of
// the attendant signed in at that moment: what the screen happens to show or hide decides nothing.

// An administrator is an attendant of type "A": the whole text, letter case and blanks included.
bool isAdministrator(const QString& tipo);

// Whether the session may write a change of one attendant row: an administrator any row and any
// field; anyone else only the password ("senha") of their own row (`sessionId`, the session's id as
// text). A new row is an administrator's too.
bool mayWriteAttendant(const QString& tipo, const QString& sessionId, const QVariant& rowId, bool inserted,
                       const QStringList& fields);

// An action refused to the signed-in attendant. Its text is the one the attendant reads.
class AccessDenied : public AppError
{
public:
    using AppError::AppError;
};

// The refusal of an administrator's action, naming it as the console shows it.
QString administratorOnlyText(const QString& action);
// The refusal of a write to another attendant's row, or to more than the own password.
QString ownPasswordOnlyText();

// Throws AccessDenied unless `tipo` is an administrator's.
void requireAdministrator(const QString& tipo, const QString& action);
// The same for the attendant signed in now (the data module's session; nobody before a sign-in).
void requireAdministrator(const QString& action);
// Whether the attendant signed in now is an administrator.
bool sessionIsAdministrator();
