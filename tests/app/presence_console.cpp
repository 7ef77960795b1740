// A console started the way the program starts, on an embedded database file (or on the [database]
// section of a Quimbelo.ini given in its place), for the tests that kill it or signal it. With an e-mail and
// a password it signs that attendant in (as the login dialog would), refreshes its session record every 200
// ms, prints "ready" and runs until it is ended; without them it only starts (which settles what earlier
// consoles left behind), prints "started" and exits. Once ready, the line "sleep N" on its standard input
// makes its workstation's clocks tell of a sleep of N minutes (its clocks are the system's, shifted by
// the test: a test cannot make the computer sleep); it answers "slept P" with the number of presence
// rows then waiting to be written.
#include "app/session/PresenceFollower.h"
#include "app/session/SessionRecord.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "program/StartUp.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

namespace {

// The system's clocks, with the wall and since-boot clocks moved on by the sleeps the test tells of.
class ShiftedClock : public WorkstationClock
{
public:
    ClockReading now() const override
    {
        ClockReading r = m_system->now();
        r.wallMs += shiftMs;
        if (r.sinceBootMs >= 0)
            r.sinceBootMs += shiftMs;
        return r;
    }
    qint64 shiftMs = 0;

private:
    std::unique_ptr<WorkstationClock> m_system = WorkstationClock::system();
};

} // namespace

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

    auto* follower = DM->findChild<PresenceFollower*>();
    auto* keeper = DM->findChild<SessionKeeper*>();
    auto clock = std::make_unique<ShiftedClock>();
    ShiftedClock* shifted = clock.get();
    follower->setClock(std::move(clock));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray command = QByteArray(line, int(n)).trimmed();
        if (command.startsWith("sleep ")) {
            shifted->shiftMs += command.mid(6).toLongLong() * 60 * 1000;
            follower->tick();
            out << "slept " << keeper->pending().size() << Qt::endl;
        }
    });
    return QApplication::exec();
}
