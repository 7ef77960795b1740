/*
 * Ends the signed-in attendant's session through the data module, and gives the lines of that
 * attendant's presence history statement.
 */
#include "OwnPresence.h"

#include "app/uDM.h"

void recordSignOut(TDM& dm)
{
    // Set before GravarLog, so that call runs with the status already "OFF".
    dm.FStatusUser = QStringLiteral("OFF");
    dm.GravarLog(QString(), QString());
}

QStringList presenceHistorySql()
{
    return {QStringLiteral("Select "),
            QStringLiteral("hora DATA,"),
            QStringLiteral("status STATUS,"),
            QStringLiteral("OBS OBSERVAÇÃO"),
            QStringLiteral("from WHATS_log"),
            QStringLiteral("where idatendente = :id"),
            QStringLiteral("order by hora desc, ID desc")};
}
