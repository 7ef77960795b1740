#pragma once

#include "BenchDatabase.h"

#include "admin/AttendantsPage.h"

#include <QApplication>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>

// The attendants list benchmarks' common ground: a fresh file of attendants, the data module over
// it, and the list as the console shows it, tall enough for a screen of rows.
namespace bench {

// The list's own query, for the bare side.
inline QString attendantsListSql()
{
    return QStringList{QStringLiteral("Select "),
                       QStringLiteral("ID,"),
                       QStringLiteral("STATUS,"),
                       QStringLiteral("nome NOME,"),
                       QStringLiteral("EMAIL_ATENDENTE EMAIL,"),
                       QStringLiteral("SETOR"),
                       QStringLiteral("from WHATS_ATENDENTES"),
                       QStringLiteral("order by status, ID")}
        .join(u'\n');
}

struct AttendantsScreen
{
    AttendantsScreen(int attendants, int screenRows) : file(filled(dir, attendants)), dataModule(file)
    {
        DM->FTipoUser = QStringLiteral("A"); // the list is read for administrators only
        page.bindConnection(DM->Conn);
        page.show();
        page.refresh();
        QApplication::processEvents();
        grid = page.gridUsers();
        page.resize(700, grid->horizontalHeader()->height() +
                             screenRows * grid->verticalHeader()->defaultSectionSize() +
                             2 * grid->frameWidth());
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    QString file;
    DataModule dataModule;
    AttendantsPage page;
    QTableView* grid = nullptr;

private:
    static QString filled(const QTemporaryDir& dir, int attendants)
    {
        const QString file = dir.filePath(QStringLiteral("Quimbelo.db"));
        fillAttendants(file, attendants);
        return file;
    }
};

} // namespace bench
