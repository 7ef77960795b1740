// The attendants list over a large table: from the click (refresh) to the first screen painted,
// beside the bare list query fetching its first screen, in the same run and on the same file.

#include "AttendantsScreen.h"
#include "BenchCommon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

#include <cstdio>
#include <vector>

namespace {

constexpr int attendants = 10000;
constexpr int screenRows = 30;
constexpr int rounds = 41;
constexpr int warmUp = 3;

} // namespace

int main(int argc, char* argv[])
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    bench::AttendantsScreen screen(attendants, screenRows);
    AttendantsPage& page = screen.page;
    QTableView* grid = screen.grid;
    const QString text = bench::attendantsListSql();

    std::vector<double> bare, query, paint, total;
    for (int round = 0; round < rounds + warmUp; ++round) {
        // The bare query: run it and read one screen of rows.
        QElapsedTimer timer;
        timer.start();
        {
            QSqlQuery q(DM->Conn->database());
            q.prepare(text);
            if (!q.exec())
                qFatal("%s", qPrintable(q.lastError().text()));
            bench::readRows(q, 5, screenRows);
        }
        const double bareMs = bench::msSince(timer);

        // The click: read the list afresh, then paint the first screen.
        timer.restart();
        page.refresh();
        const double queryMs = bench::msSince(timer);
        grid->viewport()->repaint();
        const double totalMs = bench::msSince(timer);

        if (round >= warmUp) {
            bare.push_back(bareMs);
            query.push_back(queryMs);
            paint.push_back(totalMs - queryMs);
            total.push_back(totalMs);
        }
    }
    const int shown = grid->rowAt(grid->viewport()->height() - 1) + 1;

    const double b = bench::median(bare), t = bench::median(total);
    std::printf("Attendants list, %d attendants, %d rounds, median times\n", attendants, rounds);
    std::printf("%-48s %10s\n", "measure", "ms");
    std::printf("%-48s %10.2f\n", "bare query, first screen (30 rows)", b);
    std::printf("%-48s %10.2f\n", "refresh(): list read into the grid", bench::median(query));
    std::printf("%-48s %10.2f\n", "first screen painted (grid viewport)", bench::median(paint));
    std::printf("%-48s %10.2f\n", "refresh() to first screen painted", t);
    std::printf("%-48s %10.2f\n", "ratio to the bare query (goal <= 1.50)", t / b);
    std::printf("%-48s %10d\n", "rows on the first screen", shown);
    return 0;
}
