// The administrator's list and edit dialog over the production path to SQL Server (QODBC -> unixODBC
// -> FreeTDS). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in
// for it, and can order tied rows differently in every statement, as SQL Server may.
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "admin/LabeledDBCtrls.h"
#include "admin/uUsuarioCadastro.h"
#include "app/GridQuery.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <map>

namespace {

// Reads every window of the query the way the grid does as it is scrolled to the end.
std::map<qint64, int> idsShown(GridQuery* query)
{
    QAbstractItemModel* model = query->model();
    while (model->canFetchMore({}))
        model->fetchMore({});
    std::map<qint64, int> seen;
    for (int row = 0; row < model->rowCount(); ++row)
        ++seen[query->value(row, QStringLiteral("ID")).toLongLong()];
    return seen;
}

} // namespace

class TestAttendantsSqlServer : public QObject
{
    Q_OBJECT
private slots:
    // 300 attendants of two statuses, ties ordered differently in every window: each appears once.
    // The list's sort key alone, without the row key after it, is shown to fail the same way the
    // field saw it, so the server really does shuffle.
    void everyAttendantOnceWhateverTheOrderOfTies_data()
    {
        QTest::addColumn<bool>("listAsShipped");
        QTest::newRow("the list as shipped") << true;
        QTest::newRow("status alone, for contrast") << false;
    }

    void everyAttendantOnceWhateverTheOrderOfTies()
    {
        QFETCH(bool, listAsShipped);
        TdsServer server;
        AdminFixture f(&server);
        QVERIFY(f.db.scalar(QStringLiteral("select count(*) from WHATS_ATENDENTES")).toInt() == 1);
        for (int i = 0; i < 300; ++i)
            f.db.addAttendant(QStringLiteral("Atendente %1").arg(i), QStringLiteral("a%1@taruvi.test").arg(i),
                              QStringLiteral("x"), QStringLiteral("U"),
                              i % 2 ? QStringLiteral("ON") : QStringLiteral("OFF"));
        QCOMPARE(server.command(QStringLiteral("shuffle on")), QStringLiteral("ok"));

        AttendantsPage page;
        page.bindConnection(DM->Conn);
        GridQuery* list = page.SqlUsers();
        if (!listAsShipped) {
            list->SQL().last() = QStringLiteral("order by status");
            list->setConnection(DM->Conn);
            list->Open();
        } else {
            page.resize(900, 400);
            page.show();
            page.refresh();
        }
        const std::map<qint64, int> seen = idsShown(list);
        int twice = 0;
        for (const auto& [id, times] : seen)
            twice += times > 1 ? 1 : 0;
        if (listAsShipped) {
            QCOMPARE(int(seen.size()), 301);
            QCOMPARE(twice, 0);
            QCOMPARE(list->model()->rowCount(), 301);
            QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));
            // Offline first, as the list promises.
            QCOMPARE(list->value(0, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
            QCOMPARE(list->value(300, QStringLiteral("STATUS")).toString(), QStringLiteral("ON"));
        } else {
            QVERIFY2(twice > 0 && int(seen.size()) < 301,
                     qPrintable(QStringLiteral("%1 distinct, %2 twice").arg(seen.size()).arg(twice)));
        }
    }

    // A name the column's code page cannot hold is refused naming the field, nothing is stored, and
    // the next save on the same connection works.
    void nameOutsideTheCodePageIsRefusedAndTheNextSaveWorks()
    {
        TdsServer server;
        AdminFixture f(&server);
        const qint64 id = f.db.addAttendant(QStringLiteral("Joana Lima"), QStringLiteral("joana@taruvi.test"),
                                            QStringLiteral("abc"), QStringLiteral("U"), QStringLiteral("ON"));
        TFUsuarioCadastro dialog;
        dialog.openRecord(int(id));
        dialog.show();
        QLineEdit* name = dialog.LabeledDBEdit1;
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Łucja Żak"));

        ModalWatcher watcher;
        dialog.Button1->click();
        QCOMPARE(f.reports.size(), 1);
        QVERIFY2(f.reports.first().contains(QStringLiteral("NOME")), qPrintable(f.reports.first()));
        QVERIFY(dialog.isVisible());
        QCOMPARE(f.column(id, QStringLiteral("NOME")).toString(), QStringLiteral("Joana Lima"));

        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Lúcia Zé"));
        dialog.Button1->click();
        QCOMPARE(f.reports.size(), 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.column(id, QStringLiteral("NOME")).toString(), QStringLiteral("LÚCIA ZÉ"));

        // And the presence writes go on.
        DM->FStatusUser = QStringLiteral("OFF");
        DM->GravarLog(QString(), QString());
        QCOMPARE(f.column(f.adminId, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
    }
};

QTEST_MAIN(TestAttendantsSqlServer)
#include "tst_attendants_sqlserver.moc"
