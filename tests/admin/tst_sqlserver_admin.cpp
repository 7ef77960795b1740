// The administrator's screens over the console's production path to SQL Server (QODBC -> unixODBC ->
// FreeTDS). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in
// for it on an SQLite file made from the project's schema.
#include "AdminFixture.h"

#include "admin/uUsuarioCadastro.h"
#include "app/data/GridQuery.h"
#include "login/uUsuarioAlterarSenha.h"
#include "support/ConsoleTexts.h"
#include "widgets/LabeledDBCtrls.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>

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
    TdsServer::Options options;
    options.shuffleTies = shuffleTies;
    AdminServerFixture f(options);
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    f.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 299) "
                       "insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                       "select 'Atendente ' || i, 'a' || i || '@taruvi.test', 'x', "
                       "case when i % 3 = 0 then 'OFF' else 'ON' end, 'Vendas', 'U' from n"));
    AttendantsList list;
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
    AdminServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    const qint64 joana = f.db.addAttendant(QStringLiteral("Joana"), QStringLiteral("joana@taruvi.test"),
                                           QStringLiteral("x"), QStringLiteral("U"), QStringLiteral("ON"));
    AttendantsList list;
    list.selectId(joana);
    ModalWatcher watcher;
    watcher.answer(QMessageBox::Yes);
    list.page.ppTrocarStatus()->trigger();
    QCOMPARE(watcher.boxes().size(), 1);
    QCOMPARE(watcher.boxes().constFirst().title, QStringLiteral("Confirm"));
    QVERIFY(f.reports.isEmpty());
    QCOMPARE(f.db.logOf(joana), (QList<QStringList>{{QStringLiteral("OFF       "),
                                                     QStringLiteral(" Alterado por ana@taruvi.test")}}));
    QCOMPARE(f.column(joana, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
    QVERIFY(DM->FObsUser.isEmpty());
    QCOMPARE(list.model()->index(0, list.column(QStringLiteral("STATUS"))).data().toString(),
             QStringLiteral("OFF"));
}

// The edit dialog writes the one field changed, nothing else, and no log row.
void TestSqlServerAdmin::editDialogSaves()
{
    AdminServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    const qint64 joana = f.db.addAttendant(QStringLiteral("joana lima"), QStringLiteral("joana@taruvi.test"),
                                           QStringLiteral("abc"), QStringLiteral("U"), QStringLiteral("ON"),
                                           QStringLiteral("vendas"));
    AttendantsList list;
    list.selectId(joana);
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
    QVERIFY(f.db.logOf(joana).isEmpty());
    QVERIFY(!DM->User->Active());
}

// The password dialog compares with the stored password and writes the new one as typed.
void TestSqlServerAdmin::passwordDialogSaves()
{
    AdminServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    TFUsuarioAlterarSenha dialog;
    dialog.openRecord(DM->FIDUser);
    dialog.show();
    ModalWatcher watcher;
    dialog.edSenha->setText(QStringLiteral("SEGREDO"));
    dialog.edNovaSenha->setText(QStringLiteral("Nova-Senha9"));
    dialog.Button1->click();
    QCOMPARE(watcher.texts(), QStringList{PasswordDiffersText});
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));
    watcher.clear();
    dialog.edSenha->setText(QStringLiteral("segredo"));
    dialog.Button1->click();
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("Nova-Senha9"));
    QVERIFY(f.reports.isEmpty());
    QVERIFY(DM->LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("Nova-Senha9")));
}

QTEST_MAIN(TestSqlServerAdmin)
#include "tst_sqlserver_admin.moc"
