// Every write of the console is committed when it returns, whatever the console read before it. The
// real main window, signed in as an administrator, goes through each view that reads (the team
// timeline, another day, the CSV export finished and stopped half-way, the attendants list, the own
// history and another attendant's, the online time ticking); meanwhile another console commits, and
// then this console writes a presence change and an attendant's record. A second connection on the
// same file (the test database's own, as another console) must see each write at once, and finally
// the log-out's "OFF". The same runs through the TDS test server, which stands in for SQL Server:
// there a result left unread would make the next command fail instead.
#include "MainWindowFixture.h"
#include "support/TdsServer.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "admin/TeamCsv.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/Errors.h"
#include "app/data/GridQuery.h"
#include "main/PresenceLogView.h"
#include "presence/OnlineTime.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int HistoryRows = 300; // more than one window of a grid
constexpr int ExtraAttendants = 300;

enum class Flow
{
    TeamTimeline,
    DayChanged,
    ExportFinished,
    ExportStoppedReading,
    ExportStoppedWriting,
    SessionEndsDuringExport,
    ListRefreshed,
    OwnHistory,
    OtherHistory,
    OnlineTimeTicking,
};

// An "ON" and an "OFF" on each of the last RecentDays days for every attendant: the team's views
// and the export read them, more than a few thousand rows over the week.
constexpr int RecentDays = 7;
void addRecentRows(const TestDatabase& db)
{
    db.exec(
        QStringLiteral("with recursive d(i) as (select 1 union all select i + 1 from d where i < ?) "
                       "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS) "
                       "select A.id, strftime('%Y-%m-%d ', 'now', 'localtime', '-' || d.i || ' days') || "
                       "T.hora, T.status from WHATS_ATENDENTES A cross join d cross join "
                       "(select '08:00:00.000' hora, 'ON' status union all select '12:00:00.000', 'OFF') T"),
        {RecentDays});
}

} // namespace

Q_DECLARE_METATYPE(Flow)

class WritesCommittedTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { verifyOdbcDriver(); }
    void cleanup() { QTest::qWait(0); }
    void eachWriteVisibleAtOnce_data();
    void eachWriteVisibleAtOnce();

private:
    void writesSeenAtOnce(Console& console, qint64 bruno, qint64 carla);
    void logOutSeenAtOnce(Console& console, qint64 ana);
};

// After another console's write (a snapshot this console still held would now be stale), the
// administrator's status switch (log row and status) and the edit dialog's single write, each seen by
// the other console as soon as it returns.
void WritesCommittedTest::writesSeenAtOnce(Console& console, qint64 bruno, qint64 carla)
{
    console.db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'ON' where id = ?"), {carla});

    const int brunoRows = console.logOf(bruno).size();
    DM->FObsUser = QStringLiteral(" Alterado por ana@taruvi.com.br");
    DM->GravarLog(QString::number(bruno), QStringLiteral("ON"));
    DM->FObsUser.clear();
    QCOMPARE(console.logOf(bruno).size(), brunoRows + 1);
    QCOMPARE(console.logOf(bruno).constLast(),
             (QStringList{QStringLiteral("ON"), QStringLiteral(" Alterado por ana@taruvi.com.br")}));
    QCOMPARE(console.statusOf(bruno), QStringLiteral("ON"));

    DM->User->Close();
    postAttendantEdit(*DM->User, bruno, QStringLiteral("SETOR"), QStringLiteral("PLANTAO"));
    DM->User->ApplyUpdates(-1);
    DM->User->CommitUpdates();
    DM->User->Close();
    QCOMPARE(console.db.scalar(QStringLiteral("select SETOR from WHATS_ATENDENTES where id = ?"), {bruno})
                 .toString(),
             QStringLiteral("PLANTAO"));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

// "Deslogar": the "OFF" is there before the next login dialog is answered.
void WritesCommittedTest::logOutSeenAtOnce(Console& console, qint64 ana)
{
    QString statusAtNextLogin;
    console.watcher.answer(QMessageBox::Yes);
    console.plan << [&](QDialog* dialog) {
        statusAtNextLogin = console.statusOf(ana);
        Console::leave()(dialog);
    };
    console.window->btnSairClick();
    QCOMPARE(statusAtNextLogin, QStringLiteral("OFF"));
    QCOMPARE(console.logOf(ana).constLast(), (QStringList{QStringLiteral("OFF"), QString()}));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void WritesCommittedTest::eachWriteVisibleAtOnce_data()
{
    QTest::addColumn<Flow>("flow");
    QTest::addColumn<bool>("server");
    const QList<std::pair<const char*, Flow>> flows = {
        {"team timeline shown", Flow::TeamTimeline},
        {"another day", Flow::DayChanged},
        {"export through both dialogs", Flow::ExportFinished},
        {"export stopped while reading", Flow::ExportStoppedReading},
        {"export stopped while writing", Flow::ExportStoppedWriting},
        {"session ended during an export", Flow::SessionEndsDuringExport},
        {"attendants list refreshed", Flow::ListRefreshed},
        {"own history opened", Flow::OwnHistory},
        {"history of another attendant", Flow::OtherHistory},
        {"online time ticking", Flow::OnlineTimeTicking},
    };
    for (const auto& [name, flow] : flows) {
        QTest::addRow("%s, embedded file", name) << flow << false;
        QTest::addRow("%s, TDS server", name) << flow << true;
    }
}

void WritesCommittedTest::eachWriteVisibleAtOnce()
{
    QFETCH(Flow, flow);
    QFETCH(bool, server);

    Console console;
    const qint64 ana = console.db.addAttendant(
        QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"),
        QStringLiteral("A"), QStringLiteral("OFF"), QStringLiteral("Suporte"));
    const qint64 bruno = console.db.addAttendant(
        QStringLiteral("Bruno Lima"), QStringLiteral("bruno@taruvi.com.br"), QStringLiteral("b"),
        QStringLiteral("U"), QStringLiteral("OFF"), QStringLiteral("Vendas"));
    const qint64 carla = console.db.addAttendant(QStringLiteral("Carla Dias"),
                                                 QStringLiteral("carla@taruvi.com.br"), QStringLiteral("c"));
    console.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, TIPO) "
                       "select 'Atendente ' || i, 'a' || i || '@x', 'x', 'OFF', 'U' from n"),
        {ExtraAttendants});
    for (const qint64 id : {ana, bruno}) {
        console.db.exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                           "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) "
                           "select ?, strftime('%Y-%m-%d %H:%M:%f', '2023-01-01', '+' || i || "
                           "' minutes'), 'OFF', 'antigo ' || i from n"),
            {HistoryRows, id});
    }
    addRecentRows(console.db);

    TdsServer tds;
    TFMain* w = nullptr;
    if (server) {
        QVERIFY2(tds.start(console.db.file()), qPrintable(tds.errorString()));
        w = console.startSignedIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"),
                                  tds.settings());
    } else {
        w = console.startSignedIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"));
    }
    QVERIFY(w);
    QCOMPARE(console.statusOf(ana), QStringLiteral("ON"));

    const QDate today = QDate::currentDate();
    const QString csv = console.db.folder() + QStringLiteral("/equipe.csv");
    switch (flow) {
    case Flow::TeamTimeline:
        w->imgEquipeClick();
        QVERIFY(!w->pageEquipe->chart()->rows().isEmpty());
        break;
    case Flow::DayChanged:
        w->imgEquipeClick();
        w->pageEquipe->previousDayButton()->click();
        QCOMPARE(w->pageEquipe->dateEdit()->date(), today.addDays(-1));
        break;
    case Flow::ExportFinished:
        w->imgEquipeClick();
        console.otherDialogs = [&](QWidget* modal) {
            if (modal->objectName() == QLatin1String("FExportarEquipe")) {
                modal->findChild<QDateEdit*>(QStringLiteral("edDe"))->setDate(today.addDays(-3));
                QMetaObject::invokeMethod(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                          &QAbstractButton::click, Qt::QueuedConnection);
                return true;
            }
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->selectFile(csv);
                static_cast<QDialog*>(files)->accept();
                return true;
            }
            return false;
        };
        w->pageEquipe->exportButton()->click();
        QVERIFY2(QFile::exists(csv), qPrintable(w->pageEquipe->statusLabel()->text()));
        break;
    case Flow::ExportStoppedReading:
    case Flow::ExportStoppedWriting: {
        w->imgEquipeClick();
        // Stopped after the first day's reading, or after the first attendant's lines.
        int asked = 0;
        const bool whileReading = flow == Flow::ExportStoppedReading;
        const TeamExportResult result =
            exportTeamCsv(DM->Conn, today.addDays(-3), today, QString(), csv, QDateTime::currentDateTime(),
                          [&](int done, int total) {
                              return whileReading ? total > 0 || ++asked < 2 : !(total > 0 && done >= 1);
                          });
        QVERIFY(result.cancelled);
        QVERIFY(!QFile::exists(csv));
        break;
    }
    case Flow::SessionEndsDuringExport: {
        // The operating system ends the session while the export reads (its progress lets events
        // through), right after another console has written: the "OFF" must land all the same.
        w->imgEquipeClick();
        bool ended = false;
        const TeamExportResult result = exportTeamCsv(
            DM->Conn, today.addDays(-RecentDays), today, QString(), csv, QDateTime::currentDateTime(),
            [&](int, int total) {
                if (total == 0 && !ended && console.statusOf(ana) == QLatin1String("ON")) {
                    ended = true;
                    console.db.exec(QStringLiteral("update WHATS_ATENDENTES set SETOR = 'X' where id = ?"),
                                    {carla});
                    w->sessionEnding();
                }
                return true;
            });
        QVERIFY(ended);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
        QCOMPARE(console.logOf(ana).constLast(), (QStringList{QStringLiteral("OFF"), QString()}));
        break;
    }
    case Flow::ListRefreshed:
        // Re-read, showing its first window only: the rest is still to come.
        w->imgUsersClick();
        w->pageUsers->refresh();
        QCOMPARE(w->pageUsers->DsUsers()->rowCount(), GridQuery::WindowRows);
        QVERIFY(w->pageUsers->DsUsers()->canFetchMore({}));
        break;
    case Flow::OwnHistory:
        w->imgLogClick();
        QCOMPARE(w->DSLog->rowCount(), GridQuery::WindowRows);
        break;
    case Flow::OtherHistory: {
        w->imgUsersClick();
        QTableView* grid = w->pageUsers->gridUsers();
        QAbstractItemModel* model = grid->model();
        int row = -1;
        for (int r = 0; r < model->rowCount() && row < 0; ++r) {
            if (model->index(r, 0).data().toLongLong() == bruno)
                row = r;
        }
        QVERIFY(row >= 0);
        grid->setCurrentIndex(model->index(row, 0));
        w->pageUsers->ppHistorico()->trigger();
        QCOMPARE(w->DSLog->rowCount(), GridQuery::WindowRows);
        QVERIFY(w->pnTempoOnline->text().startsWith(QStringLiteral("Tempo online hoje")));
        break;
    }
    case Flow::OnlineTimeTicking: {
        w->imgLogClick();
        const QString before = w->pnTempoOnline->text();
        QVERIFY(!before.isEmpty());
        QTest::qWait(1200); // the panel's one-second tick runs at least once
        QVERIFY(!w->pnTempoOnline->text().isEmpty());
        break;
    }
    }
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    try {
        writesSeenAtOnce(console, bruno, carla);
        if (flow != Flow::SessionEndsDuringExport)
            logOutSeenAtOnce(console, ana);
    } catch (const AppError& error) {
        QFAIL(qPrintable(error.message()));
    }
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WritesCommittedTest>(argc, argv);
}
#include "tst_writes_committed.moc"
