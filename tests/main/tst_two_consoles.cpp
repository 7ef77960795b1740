// Two consoles on one embedded database: this console keeps its presence history and the attendants
// list open, each longer than one window of rows, while another console (a process of its own)
// commits presence changes; every write of this console still lands.
#include "MainWindowFixture.h"
#include "support/ConsoleTexts.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "admin/uUsuarioCadastro.h"
#include "app/data/GridQuery.h"
#include "login/uUsuarioAlterarSenha.h"
#include "widgets/LabeledDBCtrls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Three hundred rows is more than one window of the grid, so openBothGrids can check that the log
// still has rows left to fetch.
constexpr int HistoryRows = 300; // more than one window of the grid
// The three hundred extra offline attendants make the attendants list longer than one window too.
constexpr int ExtraAttendants = 300;

// The other console: signs the attendant's presence once, through the data module, and exits.
void otherConsoleCommits(const QString& file, qint64 id)
{
    // The worker gets the database file, the attendant's id and "1". It waits up to a minute. A
    // crash or a nonzero exit fails the test with the worker's stderr. A QVERIFY here leaves only
    // this helper, but the failure is still recorded for the running test.
    QProcess worker;
    worker.start(QStringLiteral(PRESENCE_WORKER), {file, QString::number(id), QStringLiteral("1")});
    QVERIFY(worker.waitForFinished(60000));
    QVERIFY2(worker.exitStatus() == QProcess::NormalExit && worker.exitCode() == 0,
             worker.readAllStandardError().constData());
}

// Runs `act` once on the first dialog of type D that shows up modally.
template <typename D> std::function<bool(QWidget*)> onceOn(std::function<void(D*)> act)
{
    // The shared pointer lets every copy of the returned function see the same handled dialog.
    // Later calls for that same live dialog then return false and do not act twice.
    auto done = std::make_shared<QPointer<QWidget>>();
    return [done, act](QWidget* w) {
        auto* dialog = qobject_cast<D*>(w);
        if (!dialog || *done == dialog)
            return false;
        *done = dialog;
        // The function returns true only on the call that ran `act`.
        act(dialog);
        return true;
    };
}

void clickLater(QAbstractButton* button)
{
    // The click is queued, so it runs from the event loop after `act` and the dialog hook have
    // returned, not inside them.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

void retype(QLineEdit* edit, const QString& text)
{
    // Selecting all first makes the typed keys replace the field's text instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Both grids open and holding one window of their rows, with more to come.
void openBothGrids(TFMain* w)
{
    // Each grid is checked to hold exactly one window with more to fetch. The writes that follow
    // then happen while both reads are still partial.
    w->imgUsersClick();
    QCOMPARE(w->pageUsers->DsUsers()->rowCount(), GridQuery::WindowRows);
    QVERIFY(w->pageUsers->DsUsers()->canFetchMore({}));
    w->imgLogClick();
    QCOMPARE(w->DSLog->rowCount(), GridQuery::WindowRows);
    QVERIFY(w->DSLog->canFetchMore({}));
}

} // namespace

class TwoConsolesTest : public QObject
{
    Q_OBJECT
private slots:
    void writesLandWhileLongGridsAreOpen();
    void gridReadsTheWholeHistoryWindowByWindow();
};

void TwoConsolesTest::writesLandWhileLongGridsAreOpen()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com.br"),
                                QStringLiteral("s3nha"), QStringLiteral("A"));
    const qint64 bruno = console.db.addAttendant(QStringLiteral("Bruno Lima"),
                                                 QStringLiteral("bruno@taruvi.com.br"), QStringLiteral("b"));
    // The recursive query adds attendants 'Atendente 1' to 'Atendente 300', all offline users.
    console.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, TIPO) "
                       "select 'Atendente ' || i, 'a' || i || '@x', 'x', 'OFF', 'U' from n"),
        {ExtraAttendants});
    // Ana gets three hundred old "OFF" rows, one minute apart from 2023-01-01, with remarks
    // 'antigo 1' to 'antigo 300'.
    console.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) "
                       "select ?, strftime('%Y-%m-%d %H:%M:%f', '2023-01-01', '+' || i || ' minutes'), "
                       "'OFF', 'antigo ' || i from n"),
        {HistoryRows, ana});
    TFMain* w = console.startSignedIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"));
    QVERIFY(w);
    const QString file = console.db.file();

    // "Trocar Status" on the list's first row (an offline attendant).
    openBothGrids(w);
    // The other console commits, and then the pages are switched back and forth. The grids are
    // read again after that outside write.
    otherConsoleCommits(file, bruno);
    w->imgUsersClick();
    w->imgLogClick();
    w->imgUsersClick();
    // The ID is read from the list's current record, the first row.
    const qint64 first = w->pageUsers->SqlUsers()->FieldAsString(QStringLiteral("ID")).toLongLong();
    QCOMPARE(console.statusOf(first), QStringLiteral("OFF"));
    otherConsoleCommits(file, bruno);
    console.watcher.answer(QMessageBox::Yes);
    // The queued Yes answers the confirmation that "Trocar Status" asks.
    w->pageUsers->ppTrocarStatusClick();
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    QCOMPARE(console.statusOf(first), QStringLiteral("ON"));
    // The single new row names the administrator who changed the status.
    QCOMPARE(console.logOf(first),
             (QList<QStringList>{{QStringLiteral("ON"), QStringLiteral(" Alterado por ana@taruvi.com.br")}}));

    // The edit dialog, applied.
    openBothGrids(w);
    otherConsoleCommits(file, bruno);
    w->imgUsersClick();
    console.otherDialogs = onceOn<TFUsuarioCadastro>([](TFUsuarioCadastro* d) {
        retype(d->LabeledDBEdit4, QStringLiteral("Plantao"));
        clickLater(d->Button1);
    });
    // The ID is taken before the dialog opens, to read the saved row back afterwards.
    const qint64 edited = w->pageUsers->SqlUsers()->FieldAsString(QStringLiteral("ID")).toLongLong();
    otherConsoleCommits(file, bruno);
    w->pageUsers->AlterarUsurio1Click();
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    // "Plantao" was typed, yet "PLANTAO" is expected, so saving the dialog stores the sector in
    // upper case.
    QCOMPARE(console.db.scalar(QStringLiteral("select SETOR from WHATS_ATENDENTES where id = ?"), {edited})
                 .toString(),
             QStringLiteral("PLANTAO"));

    // The own password, changed.
    openBothGrids(w);
    otherConsoleCommits(file, bruno);
    console.watcher.clear();
    console.otherDialogs = onceOn<TFUsuarioAlterarSenha>([](TFUsuarioAlterarSenha* d) {
        // The current password must be given as it is now, "s3nha".
        d->edSenha->setText(QStringLiteral("s3nha"));
        d->edNovaSenha->setText(QStringLiteral("nova"));
        clickLater(d->Button1);
    });
    w->imgSenhaClick();
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    QCOMPARE(console.watcher.texts(), QStringList{PasswordChangedText});
    QCOMPARE(console.db.scalar(QStringLiteral("select senha from WHATS_ATENDENTES where id = ?"), {ana})
                 .toString(),
             QStringLiteral("nova"));

    // Log-out, then the next sign-in on this console.
    openBothGrids(w);
    otherConsoleCommits(file, bruno);
    // Ana's row count is taken before logging out, so the two new rows can be found by position.
    const int anaRows = console.logOf(ana).size();
    console.watcher.answer(QMessageBox::Yes);
    // The next login dialog signs Ana in again with the new password.
    console.plan << Console::signIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("nova"));
    w->btnSairClick();
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    QCOMPARE(console.loginDialogs, 2);
    const QList<QStringList> rows = console.logOf(ana);
    // Exactly two new rows appear: the "OFF" of the log-out, then the "ON" of the new sign-in.
    QCOMPARE(rows.size(), anaRows + 2);
    QCOMPARE(rows.at(anaRows), (QStringList{QStringLiteral("OFF"), QString()}));
    QCOMPARE(rows.at(anaRows + 1), (QStringList{QStringLiteral("ON"), QString()}));
    QCOMPARE(console.statusOf(ana), QStringLiteral("ON"));
    // Every change of the other console landed too.
    QCOMPARE(console.logOf(bruno).size(), 6);
}

void TwoConsolesTest::gridReadsTheWholeHistoryWindowByWindow()
{
    Console console;
    // Rows with i a multiple of 3 go to Bruno and the rest to Ana. The time is i / 2 minutes with
    // integer division, so i = 4 and i = 5 are both Ana's at 00:02. That gives equal HORA values
    // inside her history.
    const qint64 ana = console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"),
                                               QStringLiteral("a"), QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    // Ana's rows interleaved with Bruno's, with some equal times.
    console.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 700) "
                       "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) "
                       "select case i % 3 when 0 then ? else ? end, "
                       "strftime('%Y-%m-%d %H:%M:%f', '2023-01-01', '+' || (i / 2) || ' minutes'), "
                       "'ON', 'linha ' || i from n"),
        {bruno, ana});
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    w->imgLogClick();
    QCOMPARE(w->DSLog->rowCount(), GridQuery::WindowRows);
    // Scrolled to the end, window after window, with another console committing in between.
    while (w->DSLog->canFetchMore({})) {
        otherConsoleCommits(console.db.file(), bruno);
        w->DBGrid1->scrollToBottom();
        QCoreApplication::processEvents();
        if (w->DSLog->canFetchMore({}))
            w->DSLog->fetchMore({});
    }
    const auto expected = console.db.rows(
        QStringLiteral("select HORA, OBS from WHATS_LOG where IDATENDENTE = ? order by HORA desc"), {ana});
    // Ana's 467 rows (700 minus Bruno's 233) are expected, in the order of a fresh read by HORA
    // descending.
    QCOMPARE(w->DSLog->rowCount(), expected.size());
    QSet<QString> remarks;
    for (int r = 0; r < w->DSLog->rowCount(); ++r) {
        QCOMPARE(w->DSLog->index(r, 0).data().toString(), expected.at(r).at(0).toString());
        remarks << w->DSLog->index(r, 2).data().toString();
    }
    // Every remark 'linha i' is distinct. A set as large as the expected list means no row was
    // read twice and none was skipped across window boundaries, even where times are equal.
    QCOMPARE(remarks.size(), int(expected.size())); // no row twice, none left out

    // And this console still writes.
    console.watcher.answer(QMessageBox::Yes);
    console.plan << Console::leave();
    w->btnSairClick();
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    // The last row of Ana's log, the log-out, is an "OFF".
    QCOMPARE(console.logOf(ana).constLast().constFirst(), QStringLiteral("OFF"));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<TwoConsolesTest>(argc, argv);
}
#include "tst_two_consoles.moc"
