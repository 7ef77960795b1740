// The administrator's edit dialog over the production path to SQL Server (QODBC -> unixODBC ->
// FreeTDS) with text its columns cannot hold. SQL Server cannot run here; the TDS test server
// (tests/support/tds_server.py) stands in for it.
#include "AdminFixture.h"

#include "admin/uUsuarioCadastro.h"
#include "widgets/LabeledDBCtrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Types the text into the edit as key presses carrying it, letters outside ASCII included.
void retype(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

} // namespace

class TestUsuarioCadastroSqlServer : public QObject
{
    Q_OBJECT
private slots:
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
        retype(name, QStringLiteral("Łucja Żak"));
        QCOMPARE(name->text(), QStringLiteral("ŁUCJA ŻAK"));

        ModalWatcher watcher;
        dialog.Button1->click();
        QCOMPARE(f.reports.size(), 1);
        QVERIFY2(f.reports.first().contains(QStringLiteral("NOME")), qPrintable(f.reports.first()));
        QVERIFY(dialog.isVisible());
        QCOMPARE(f.column(id, QStringLiteral("NOME")).toString(), QStringLiteral("Joana Lima"));

        retype(name, QStringLiteral("Lúcia Zé"));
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

QTEST_MAIN(TestUsuarioCadastroSqlServer)
#include "tst_usuariocadastro_sqlserver.moc"
