// Start-up of the console, from process start until the first login dialog is on screen, beside a
// bare Qt program that shows one window with a web view. Both load the same local page; the driver
// starts them alternately as child processes and times each until it reports that its window is
// exposed.
//
// Usage: bench_startup [ROUNDS]            (driver; prints a table)
//        bench_startup --child console DIR  (one console start-up in program folder DIR)
//        bench_startup --child bare DIR     (one bare web-view window)
#include "BenchCommon.h"

#include "app/common/AppInfo.h"
#include "app/data/SqliteSetup.h"
#include "app/settings/Settings.h"
#include "main/uMain.h"
#include "program/StartUp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

QUrl startPage(const QString& folder)
{
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("start.html")));
}

// Reports once the widget's window is on screen, then leaves at once: tearing down is not timed.
void reportWhenExposed(std::function<QWidget*()> target)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, qApp, [target] {
        QWidget* widget = target();
        if (widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed()) {
            std::fputs("READY\n", stdout);
            std::fflush(stdout);
            ::_exit(0);
        }
    });
    poll->start();
}

int runConsole(int argc, char** argv, const QString& folder)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    setProgramFolderOverride(folder);
    AppSettings settings = AppSettings::loadDefault();
    settings.webStartPage = startPage(folder);
    RunningProgram program = startProgram(settings);
    program.mainWindow->show();
    reportWhenExposed([] { return QApplication::activeModalWidget(); });
    return QApplication::exec();
}

int runBare(int argc, char** argv, const QString& folder)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* view = new QWebEngineView(&window);
    window.setCentralWidget(view);
    window.resize(884, 579);
    view->setUrl(startPage(folder));
    window.show();
    reportWhenExposed([&window] { return &window; });
    return QApplication::exec();
}

// Milliseconds from starting the child until it says READY; negative on failure.
double timeChild(const QString& mode, const QString& folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, folder});
    QByteArray out;
    while (!out.contains("READY")) {
        if (!child.waitForReadyRead(30000))
            return -1;
        out += child.readAllStandardOutput();
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    child.waitForFinished(10000);
    return ms;
}

void prepareFolder(const QString& folder)
{
    const QString db = QDir(folder).filePath(QStringLiteral("Quimbelo.db"));
    createSqliteSchema(db);
    AttendantRecord ana;
    ana.name = QStringLiteral("Ana");
    ana.email = QStringLiteral("ana@taruvi.com.br");
    ana.password = QStringLiteral("a");
    ana.type = QStringLiteral("A");
    addAttendant(db, ana);
    QFile page(QDir(folder).filePath(QStringLiteral("start.html")));
    if (page.open(QIODevice::WriteOnly))
        page.write("<html><head><title>Entrar</title></head><body><h1>Atendimento</h1></body></html>");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[3]);
        return qstrcmp(argv[2], "console") == 0 ? runConsole(argc, argv, folder)
                                                : runBare(argc, argv, folder);
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 7;
    QTemporaryDir work;
    // Both programs keep caches and profiles in throw-away folders of their own.
    qputenv("XDG_CACHE_HOME", work.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    prepareFolder(work.path());

    std::vector<double> console, bare;
    timeChild(QStringLiteral("bare"), work.path()); // warms the file cache for both
    for (int i = 0; i < rounds; ++i) {
        const double c = timeChild(QStringLiteral("console"), work.path());
        const double b = timeChild(QStringLiteral("bare"), work.path());
        if (c < 0 || b < 0) {
            std::fprintf(stderr, "a child did not report its window\n");
            return 1;
        }
        console.push_back(c);
        bare.push_back(b);
    }
    const double mc = bench::median(console), mb = bench::median(bare);
    auto minOf = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-44s %10s %10s %10s %8s\n", "start-up to first window on screen", "median ms", "min ms",
                "max ms", "ratio");
    std::printf("%-44s %10.1f %10.1f %10.1f %8s\n", "bare: one window with a web view", mb, minOf(bare),
                maxOf(bare), "1.00");
    std::printf("%-44s %10.1f %10.1f %10.1f %8.2f\n", "console: main window + login dialog shown", mc,
                minOf(console), maxOf(console), mc / mb);
    std::printf("(%d rounds, alternating; goal: ratio <= 1.5)\n", rounds);
    return 0;
}
