/*
 * Windows check: it asks Qt only whether an existing database file is writable, and it does not
 * look at the companions or the folder.
 */
#include "DatabaseFileAccess.h"

#include <QDir>
#include <QFileInfo>

QString databaseWriteProblem(const QString& databaseFile)
{
    const QFileInfo file(databaseFile);
    if (!file.exists())
        return QString();
    if (!file.isWritable())
        return QStringLiteral("O banco de dados %1 não pode ser gravado por este usuário (arquivo somente "
                              "leitura ou sem permissão).")
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    return QString();
}
