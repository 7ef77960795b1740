// The attendants list on 10,000 attendants, in one run on one file:
//   - its first painted screen (the list read afresh, then the grid painted), beside a bare
//     QTableView over a QSqlQueryModel of the same query painting the same screen (same size, fonts,
//     columns and widths);
//   - the periodic re-read that keeps the administrator's row and scroll position, at the top of the
//     list and scrolled half-way down, each with the screen painted again: the time the console does
//     not answer keys or scrolling.
//
// Usage: bench_attendants_screen [ROUNDS]

#include "AttendantsScreen.h"
#include "BenchCommon.h"

#include "admin/ListRefresher.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTableView>

#include <cstdio>
#include <vector>

namespace {

constexpr int Attendants = 10000;
constexpr int ScreenRows = 30;

QFont pixelFont(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 41;
    // The list as the console shows it.
    bench::AttendantsScreen screen(Attendants, ScreenRows);
    AttendantsPage& page = screen.page;
    QTableView* grid = screen.grid;

    // The bare grid: the same query (its order ending in the unique key, as the list's) through
    // QSqlQueryModel, on its own connection to the same file, laid out like the list.
    const QString text = bench::attendantsListSql();
    QSqlDatabase bareDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
    bareDb.setDatabaseName(screen.file);
    if (!bareDb.open())
        qFatal("%s", qPrintable(bareDb.lastError().text()));
    QSqlQueryModel bareModel;
    QTableView bare;
    bare.setModel(&bareModel);
    bare.verticalHeader()->hide();
    bare.setFont(pixelFont(QStringLiteral("Segoe UI"), 11));
    bare.horizontalHeader()->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    bareModel.setQuery(text, bareDb);
    bare.setColumnHidden(0, true);
    const int widths[] = {0, 44, 150, 250, 200};
    for (int c = 1; c < 5; ++c)
        bare.setColumnWidth(c, widths[c]);
    bare.resize(grid->size());
    bare.show();
    QApplication::processEvents();

    constexpr int warmUp = 3;
    std::vector<double> bareMs, listMs, listReadMs;
    for (int round = 0; round < rounds + warmUp; ++round) {
        const double b = bench::timedMs([&] {
            bareModel.setQuery(text, bareDb);
            bare.viewport()->repaint();
        });
        double read = 0;
        const double l = bench::timedMs([&] {
            read = bench::timedMs([&] { page.refresh(); });
            grid->viewport()->repaint();
        });
        if (round >= warmUp) {
            bareMs.push_back(b);
            listMs.push_back(l);
            listReadMs.push_back(read);
        }
    }
    const int shownList = grid->rowAt(grid->viewport()->height() - 1) + 1;
    const int shownBare = bare.rowAt(bare.viewport()->height() - 1) + 1;

    // The periodic re-read, with the administrator's row and scroll position kept.
    ListRefresher* refresher = page.refresher();
    const auto reread = [&](int currentRow) {
        page.refresh();
        while (grid->model()->rowCount() <= currentRow && grid->model()->canFetchMore(QModelIndex()))
            grid->model()->fetchMore(QModelIndex());
        grid->setCurrentIndex(grid->model()->index(currentRow, 2));
        grid->scrollTo(grid->currentIndex(), QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
        std::vector<double> times;
        for (int round = 0; round < rounds + warmUp; ++round) {
            const double ms = bench::timedMs([&] {
                refresher->refreshKeepingPlace();
                grid->viewport()->repaint();
            });
            if (round >= warmUp)
                times.push_back(ms);
        }
        if (grid->currentIndex().row() != currentRow)
            std::fprintf(stderr, "the current row moved: %d\n", grid->currentIndex().row());
        return bench::median(times);
    };
    const double rereadTop = reread(0);
    const double rereadHalf = reread(Attendants / 2);

    const double b = bench::median(bareMs), l = bench::median(listMs);
    std::printf("Attendants list, %d attendants, %d rounds, median times\n", Attendants, rounds);
    std::printf("%-58s %10s\n", "measure", "ms");
    std::printf("%-58s %10.2f\n", "bare QTableView + QSqlQueryModel: query + screen painted", b);
    std::printf("%-58s %10.2f\n", "attendants list: list read (refresh)", bench::median(listReadMs));
    std::printf("%-58s %10.2f\n", "attendants list: refresh + screen painted", l);
    std::printf("%-58s %10.2f\n", "ratio list / bare (goal <= 1.20)", l / b);
    std::printf("%-58s %7d/%d\n", "rows on the screen (list/bare)", shownList, shownBare);
    std::printf("%-58s %10.2f\n", "periodic re-read + repaint, at the top", rereadTop);
    std::printf("%-58s %10.2f\n", "periodic re-read + repaint, current row 5,000 centred", rereadHalf);
    return 0;
}
