#include "ReleaseSigning.h"

#include <QTextStream>

int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err)
{
    Q_UNUSED(secretKeyFile);
    Q_UNUSED(out);
    err << "not available yet\n";
    return 1;
}

int releaseSignCommand(const QString& secretKeyFile, const QString& archive, QTextStream& out, QTextStream& err)
{
    Q_UNUSED(secretKeyFile);
    Q_UNUSED(archive);
    Q_UNUSED(out);
    err << "not available yet\n";
    return 1;
}
