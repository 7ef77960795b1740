// The attendants list over a large table: from the click (refresh) to the first screen painted,
// beside the bare list query fetching its first screen, in the same run and on the same file.

#include "BenchCommon.h"

#include "admin/AttendantsPage.h"
#include "app/data/SqliteSetup.h"
#include "app/uDM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int attendants = 10000;
constexpr int screenRows = 30;
constexpr int rounds = 41;
constexpr int warmUp = 3;

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quimbelo.db"));
    bench::fillAttendants(file, attendants);

    DatabaseSettings settings;
    settings.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    settings.sqliteFile = file;
    auto dm = std::make_unique<TDM>(settings);
    DM = dm.get();
    DM->Conn->Open();

    AttendantsPage page;
    page.bindConnection(DM->Conn);
    page.show();
    page.refresh();
    QApplication::processEvents();
    // Tall enough for a screen of about thirty rows.
    QTableView* grid = page.gridUsers();
    page.resize(700, grid->horizontalHeader()->height() +
                         screenRows * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    QApplication::processEvents();

    const QString text = QStringList{QStringLiteral("Select "),
                                     QStringLiteral("ID,"),
                                     QStringLiteral("STATUS,"),
                                     QStringLiteral("nome NOME,"),
                                     QStringLiteral("EMAIL_ATENDENTE EMAIL,"),
                                     QStringLiteral("SETOR"),
                                     QStringLiteral("from WHATS_ATENDENTES"),
                                     QStringLiteral("order by status, ID")}
                             .join(u'\n');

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
            for (int r = 0; r < screenRows && q.next(); ++r) {
                for (int c = 0; c < 5; ++c)
                    (void)q.value(c);
            }
        }
        const double bareMs = msSince(timer);

        // The click: read the list afresh, then paint the first screen.
        timer.restart();
        page.refresh();
        const double queryMs = msSince(timer);
        grid->viewport()->repaint();
        const double totalMs = msSince(timer);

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
