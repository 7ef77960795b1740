// One console recording presence changes on a shared embedded database; started several times at
// once by tst_concurrency.
#include "app/common/Errors.h"
#include "app/uDM.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Expects the database file, the attendant id and the number of changes; any other argument
    // count exits with 2.
    if (args.size() != 4)
        return 2;
    DatabaseSettings settings;
    settings.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    settings.sqliteFile = args.at(1);
    settings.loginTimeoutSeconds = 30;
    const QString id = args.at(2);
    const int count = args.at(3).toInt();
    QTextStream err(stderr);
    try {
        TDM dm(settings);
        dm.Conn->Open();
        // Alternates starting with ON, so an even count ends on OFF.
        for (int i = 0; i < count; ++i)
            dm.GravarLog(id, i % 2 == 0 ? QStringLiteral("ON") : QStringLiteral("OFF"));
    } catch (const AppError& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
