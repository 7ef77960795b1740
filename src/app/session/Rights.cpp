/*
 * Decides what the signed-in attendant may do from the attendant type alone. Only the exact text
 * "A" counts as an administrator, and the require functions throw AccessDenied with the text the
 * attendant reads. The forms without a type read it from the global data module; when the module
 * is missing, they treat the session as having no rights.
 */
#include "Rights.h"

#include "app/uDM.h"

bool isAdministrator(const QString& tipo)
{
    return tipo == QLatin1String("A");
}

bool mayWriteAttendant(const QString& tipo, const QString& sessionId, const QVariant& rowId, bool inserted,
                       const QStringList& fields)
{
    if (isAdministrator(tipo))
        return true;
    // Apart from administrators, nobody may insert a row, and a missing session id or row id
    // refuses the write.
    if (inserted || sessionId.isEmpty() || !rowId.isValid() || rowId.isNull())
        return false;
    // Both ids as integers: the session keeps its id as text, the row as the database gives it.
    bool sessionOk = false;
    bool rowOk = false;
    const qlonglong own = sessionId.toLongLong(&sessionOk);
    // Blanks around the row id are trimmed, so row " 12 " matches session "12", while "12a" fails
    // to parse and refuses the write.
    const qlonglong row = rowId.toString().trimmed().toLongLong(&rowOk);
    if (!sessionOk || !rowOk || own != row)
        return false;
    // Every named field must be the password, in any letter case; with no fields named, the
    // attendant's own row passes.
    for (const QString& field : fields) {
        if (field.compare(QLatin1String("senha"), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

QString administratorOnlyText(const QString& action)
{
    return QStringLiteral("Acesso negado: \"%1\" é permitido somente a administradores").arg(action);
}

QString ownPasswordOnlyText()
{
    return QStringLiteral("Acesso negado: só é permitido alterar a própria senha");
}

void requireAdministrator(const QString& tipo, const QString& action)
{
    if (!isAdministrator(tipo))
        throw AccessDenied(administratorOnlyText(action));
}

bool sessionIsAdministrator()
{
    return DM && isAdministrator(DM->FTipoUser);
}

void requireAdministrator(const QString& action)
{
    requireAdministrator(DM ? DM->FTipoUser : QString(), action);
}
