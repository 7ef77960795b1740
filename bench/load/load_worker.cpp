// One console's data module under load, started by bench_load: it opens its connection, prints
// "ready", waits for "go" on its standard input and then, until SECONDS have passed, signs its
// attendant in, writes ten status changes and logs out, again and again. At the end it prints what
// it did:
//   signin|change|logout <microseconds of each successful call, space-separated>
//   cycles <completed cycles>   failed <failed calls>   written <log rows its successful calls wrote>
// Usage: load_worker DATABASE EMAIL PASSWORD SECONDS, where DATABASE is an embedded database file or a
// Quimbelo.ini whose [database] section names the server.
#include "BenchDatabase.h"

#include "app/common/Errors.h"
#include "app/settings/Settings.h"
#include "app/uDM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// DATABASE: an embedded database file, or a Quimbelo.ini whose [database] section names the server.
DatabaseSettings databaseFrom(const QString& argument)
{
    if (argument.endsWith(QLatin1String(".ini")))
        return AppSettings::load(argument, QFileInfo(argument).absolutePath()).database;
    return bench::embeddedDatabase(argument);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    const DatabaseSettings settings = databaseFrom(args.at(1));
    const QString email = args.at(2);
    const QString password = args.at(3);
    const qint64 seconds = args.at(4).toLongLong();

    TDM dm(settings);
    QTextStream out(stdout);
    try {
        dm.Conn->Open();
    } catch (const DbError& e) {
        std::fprintf(stderr, "load_worker: %s\n", qPrintable(e.message()));
        return 1;
    }
    out << "ready" << Qt::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 1;

    std::vector<qint64> signIn, change, logOut;
    qint64 cycles = 0, failed = 0, written = 0;
    // Runs one call; true when it succeeded (its time kept), false when it raised an error.
    const auto timed = [&](std::vector<qint64>& times, const std::function<void()>& call) {
        QElapsedTimer t;
        t.start();
        try {
            call();
        } catch (const AppError& e) {
            ++failed;
            return false;
        }
        times.push_back(t.nsecsElapsed() / 1000);
        return true;
    };

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        bool in = false;
        if (!timed(signIn, [&] { in = dm.LogarUsuario(email, password); }) || !in) {
            failed += in ? 0 : 1;
            continue;
        }
        ++written;
        bool complete = true;
        for (int i = 0; i < 10; ++i) {
            dm.FStatusUser = dm.TrocarStatus(dm.FStatusUser);
            if (timed(change, [&] { dm.GravarLog(QString(), QString()); }))
                ++written;
            else
                complete = false;
        }
        dm.FStatusUser = QStringLiteral("OFF");
        if (timed(logOut, [&] { dm.GravarLog(QString(), QString()); }))
            ++written;
        else
            complete = false;
        cycles += complete ? 1 : 0;
    }

    const auto print = [&](const char* name, const std::vector<qint64>& times) {
        out << name;
        for (qint64 t : times)
            out << ' ' << t;
        out << '\n';
    };
    print("signin", signIn);
    print("change", change);
    print("logout", logOut);
    out << "cycles " << cycles << "\nfailed " << failed << "\nwritten " << written << Qt::endl;
    return 0;
}
