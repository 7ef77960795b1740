// A console started the way the program starts, on an embedded database file (or on the [database]
// section of a Quimbelo.ini given in its place), for the tests that kill it or signal it. With an e-mail and
// a password it signs that attendant in (as the login dialog would), refreshes its session record every 200
// ms, prints "ready" and runs until it is ended; without them it only starts (which settles what earlier
// consoles left behind), prints "started" and exits.
#include "app/session/SessionRecord.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "program/StartUp.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quimbelo"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 && args.size() != 4)
        return 2;

    AppSettings settings;
    if (args.at(1).endsWith(QLatin1String(".ini"))) {
        settings.database = AppSettings::load(args.at(1), QFileInfo(args.at(1)).absolutePath()).database;
    } else {
        settings.database.kind = DatabaseSettings::Kind::EmbeddedSqlite;
        settings.database.sqliteFile = args.at(1);
        settings.database.loginTimeoutSeconds = 10;
    }
    settings.webStartPage = QUrl(QStringLiteral("about:blank"));
    RunningProgram program = startProgram(settings);
    QTextStream out(stdout);
    if (args.size() == 2) {
        out << "started" << Qt::endl;
        return 0;
    }
    if (auto* keeper = DM->findChild<SessionKeeper*>())
        keeper->setAliveInterval(200);
    if (!DM->LogarUsuario(args.at(2), args.at(3)))
        return 3;
    out << "ready" << Qt::endl;
    return QApplication::exec();
}
