// Starts the console's start-up on an embedded database file, the way the program starts, and
// prints every message box it shows ("BOX <text>") before it would open the login dialog, then
// "started". Run by tst_startup as another OS user than the one that owns the files.
#include "program/StartUp.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quimbelo"));
    if (QCoreApplication::arguments().size() != 2)
        return 2;

    AppSettings settings;
    settings.database.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    settings.database.sqliteFile = QCoreApplication::arguments().at(1);
    settings.webStartPage = QUrl(QStringLiteral("about:blank"));
    ModalWatcher watcher; // answers each box, as the attendant would
    QTextStream out(stdout);
    {
        RunningProgram program = startProgram(settings);
    }
    for (const QString& text : watcher.texts())
        out << "BOX " << QString(text).replace(u'\n', u' ') << '\n';
    out << "started" << Qt::endl;
    return 0;
}
