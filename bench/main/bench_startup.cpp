// Start-up of the console, from process start until the first login dialog is on screen, beside a
// bare Qt program that shows one window with a web view. Both load the same local page; the driver
// starts them alternately as child processes and times each until it reports that its window is
// exposed.
//
// Usage: bench_startup [ROUNDS]            (driver; prints a table)
//        bench_startup --child console DIR  (one console start-up in program folder DIR)
//        bench_startup --child bare DIR     (one bare web-view window)
#include "BenchCommon.h"
#include "ConsoleFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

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
    RunningProgram program = bench::startConsole(folder);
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
    view->setUrl(bench::startPage(folder));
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
    bench::prepareConsoleFolder(
        work.path(), QStringLiteral("Ana"), QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"),
        QString(), "<html><head><title>Entrar</title></head><body><h1>Atendimento</h1></body></html>");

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
    auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-44s %10s %10s %10s %8s\n", "start-up to first window on screen", "median ms", "min ms",
                "max ms", "ratio");
    std::printf("%-44s %10.1f %10.1f %10.1f %8s\n", "bare: one window with a web view", mb, bench::best(bare),
                maxOf(bare), "1.00");
    std::printf("%-44s %10.1f %10.1f %10.1f %8.2f\n", "console: main window + login dialog shown", mc,
                bench::best(console), maxOf(console), mc / mb);
    std::printf("(%d rounds, alternating; goal: ratio <= 1.5)\n", rounds);
    return 0;
}
