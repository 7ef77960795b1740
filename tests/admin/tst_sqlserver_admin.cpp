// The administrator's screens over the console's production path to SQL Server (QODBC -> unixODBC ->
// FreeTDS). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in
// for it on an SQLite file made from the project's schema.
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include "admin/AttendantsPage.h"
#include "admin/LabeledDBCtrls.h"
#include "admin/uUsuarioAlterarSenha.h"
#include "admin/uUsuarioCadastro.h"
#include "app/common/ErrorReport.h"
#include "app/data/GridQuery.h"
#include "app/uDM.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// A database file, the TDS test server on it and the real data module as the global DM, with the
// administrator signed in through the server.
struct ServerFixture
{
    explicit ServerFixture(bool shuffleTies = false)
    {
        adminId = db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@taruvi.test"),
                                  QStringLiteral("segredo"), QStringLiteral("A"), QStringLiteral("OFF"),
                                  QStringLiteral("Suporte"));
        TdsServer::Options options;
        options.shuffleTies = shuffleTies;
        started = server.start(db.file(), options);
        if (!started)
            return;
        dm = std::make_unique<TDM>(server.settings());
        DM = dm.get();
        setErrorReportObserver([this](const QString& text) { reports << text; });
        signedIn = DM->LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("segredo"));
    }
    ~ServerFixture()
    {
        setErrorReportObserver({});
        dm.reset();
        DM = nullptr;
    }
    QList<QStringList> logOf(qint64 id) const
    {
        QList<QStringList> out;
        for (const QVariantList& row : db.rows(
                 QStringLiteral("select STATUS, OBS from WHATS_LOG where IDATENDENTE = ? order by ID"), {id}))
            out << QStringList{row.value(0).toString(), row.value(1).toString()};
        return out;
    }
    QVariant column(qint64 id, const QString& name) const
    {
        return db.scalar(QStringLiteral("select %1 from WHATS_ATENDENTES where id = ?").arg(name), {id});
    }

    TestDatabase db;
    TdsServer server;
    std::unique_ptr<TDM> dm;
    qint64 adminId = 0;
    bool started = false;
    bool signedIn = false;
    QStringList reports;
};

struct ListPage
{
    ListPage()
    {
        page.bindConnection(DM->Conn);
        page.resize(900, 400);
        page.show();
        page.refresh();
    }
    QAbstractItemModel* model() const { return page.gridUsers()->model(); }
    int column(const QString& name) const
    {
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0)
                return c;
        }
        return -1;
    }
    void select(qint64 id)
    {
        for (int r = 0; r < model()->rowCount(); ++r) {
            if (model()->index(r, column(QStringLiteral("ID"))).data().toLongLong() == id)
                page.gridUsers()->setCurrentIndex(model()->index(r, column(QStringLiteral("NOME"))));
        }
    }
    AttendantsPage page;
};

// A click that runs from the event loop, so that a box it opens can be answered.
void clickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

} // namespace

class TestSqlServerAdmin : public QObject
{
    Q_OBJECT
private slots:
    void listWindows_data();
    void listWindows();
    void trocarStatus();
    void editDialogSaves();
    void passwordDialogSaves();
};

// The list of 300 attendants read window by window (OFFSET ... FETCH), every attendant exactly once.
// Most rows are tied on the list's first sort key, the status; the row key after it orders them.
void TestSqlServerAdmin::listWindows_data()
{
    QTest::addColumn<bool>("shuffleTies");
    QTest::newRow("ties in the storage order") << false;
    // SQL Server promises no order among tied rows from one window to the next.
    QTest::newRow("ties ordered differently in each window") << true;
}

void TestSqlServerAdmin::listWindows()
{
    QFETCH(bool, shuffleTies);
    ServerFixture f(shuffleTies);
    QVERIFY2(f.started, qPrintable(f.server.errorString()));
    QVERIFY(f.signedIn);
    f.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 299) "
                       "insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                       "select 'Atendente ' || i, 'a' || i || '@taruvi.test', 'x', "
                       "case when i % 3 = 0 then 'OFF' else 'ON' end, 'Vendas', 'U' from n"));
    ListPage list;
    QAbstractItemModel* model = list.model();
    QCOMPARE(model->rowCount(), GridQuery::WindowRows);
    while (model->canFetchMore({}))
        model->fetchMore({});

    QSet<qint64> seen;
    QStringList statuses;
    const int idColumn = list.column(QStringLiteral("ID"));
    for (int r = 0; r < model->rowCount(); ++r) {
        seen.insert(model->index(r, idColumn).data().toLongLong());
        statuses << model->index(r, list.column(QStringLiteral("STATUS"))).data().toString();
    }
    QStringList sorted = statuses;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(statuses, sorted); // "OFF" before "ON"
    QCOMPARE(model->rowCount(), 300);
    QCOMPARE(seen.size(), 300);
    QVERIFY(f.reports.isEmpty());
    int windows = 0;
    for (const QString& text : f.server.statements())
        windows += text.contains(QStringLiteral("ROWS FETCH NEXT")) ? 1 : 0;
    QCOMPARE(windows, 2);
}

// "Trocar Status" on a row: one log row with the administrator's remark, the status switched, the
// list read again.
void TestSqlServerAdmin::trocarStatus()
{
    ServerFixture f;
    QVERIFY2(f.started, qPrintable(f.server.errorString()));
    QVERIFY(f.signedIn);
    const qint64 joana = f.db.addAttendant(QStringLiteral("Joana"), QStringLiteral("joana@taruvi.test"),
                                           QStringLiteral("x"), QStringLiteral("U"), QStringLiteral("ON"));
    ListPage list;
    list.select(joana);
    ModalWatcher watcher;
    watcher.answer(QMessageBox::Yes);
    list.page.ppTrocarStatus()->trigger();
    QCOMPARE(watcher.boxes().size(), 1);
    QCOMPARE(watcher.boxes().constFirst().title, QStringLiteral("Confirm"));
    QVERIFY(f.reports.isEmpty());
    QCOMPARE(f.logOf(joana), (QList<QStringList>{{QStringLiteral("OFF       "),
                                                  QStringLiteral(" Alterado por ana@taruvi.test")}}));
    QCOMPARE(f.column(joana, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
    QVERIFY(DM->FObsUser.isEmpty());
    QCOMPARE(list.model()->index(0, list.column(QStringLiteral("STATUS"))).data().toString(),
             QStringLiteral("OFF"));
}

// The edit dialog writes the one field changed, nothing else, and no log row.
void TestSqlServerAdmin::editDialogSaves()
{
    ServerFixture f;
    QVERIFY2(f.started, qPrintable(f.server.errorString()));
    QVERIFY(f.signedIn);
    const qint64 joana = f.db.addAttendant(QStringLiteral("joana lima"), QStringLiteral("joana@taruvi.test"),
                                           QStringLiteral("abc"), QStringLiteral("U"), QStringLiteral("ON"),
                                           QStringLiteral("vendas"));
    ListPage list;
    list.select(joana);
    ModalWatcher watcher;
    auto done = std::make_shared<QPointer<QWidget>>();
    QString shownName;
    watcher.setDialogHandler([&, done](QWidget* w) {
        auto* dialog = qobject_cast<TFUsuarioCadastro*>(w);
        if (!dialog || *done == dialog)
            return false;
        *done = dialog;
        shownName = dialog->LabeledDBEdit1->text();
        dialog->LabeledDBEdit4->selectAll();
        QTest::keyClicks(dialog->LabeledDBEdit4, QStringLiteral("financeiro"));
        dialog->DBComboBox1->setEditText(QStringLiteral("OFF"));
        clickLater(dialog->Button1);
        return true;
    });
    list.page.AlterarUsurio1()->trigger();
    QCOMPARE(shownName, QStringLiteral("JOANA LIMA"));
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));
    QCOMPARE(f.column(joana, QStringLiteral("SETOR")).toString(), QStringLiteral("FINANCEIRO"));
    QCOMPARE(f.column(joana, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
    QCOMPARE(f.column(joana, QStringLiteral("NOME")).toString(), QStringLiteral("joana lima"));
    QCOMPARE(f.column(joana, QStringLiteral("senha")).toString(), QStringLiteral("abc"));
    QVERIFY(f.logOf(joana).isEmpty());
    QVERIFY(!DM->User->Active());
}

// The password dialog compares with the stored password and writes the new one as typed.
void TestSqlServerAdmin::passwordDialogSaves()
{
    ServerFixture f;
    QVERIFY2(f.started, qPrintable(f.server.errorString()));
    QVERIFY(f.signedIn);
    TFUsuarioAlterarSenha dialog;
    dialog.openRecord(DM->FIDUser);
    dialog.show();
    ModalWatcher watcher;
    dialog.edSenha->setText(QStringLiteral("SEGREDO"));
    dialog.edNovaSenha->setText(QStringLiteral("Nova-Senha9"));
    dialog.Button1->click();
    QCOMPARE(watcher.texts(),
             QStringList{QStringLiteral("Senha informada diferente da cadastrada . Tente novamente.")});
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));
    watcher.clear();
    dialog.edSenha->setText(QStringLiteral("segredo"));
    dialog.Button1->click();
    QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Senha alterada com sucesso.")});
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("Nova-Senha9"));
    QVERIFY(f.reports.isEmpty());
    QVERIFY(DM->LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("Nova-Senha9")));
}

QTEST_MAIN(TestSqlServerAdmin)
#include "tst_sqlserver_admin.moc"
