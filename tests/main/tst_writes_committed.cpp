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
#include "app/data/GridQuery.h"
#include "main/OnlineTime.h"
#include "main/PresenceLogView.h"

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
    ListRefreshed,
    OwnHistory,
    OtherHistory,
    OnlineTimeTicking,
};

// Rows in the log of the last few days for everyone named, so that the team's views and the export
// have something to read on every day.
void addRecentRows(const TestDatabase& db, const QList<qint64>& ids)
{
    const QDate today = QDate::currentDate();
    for (const qint64 id : ids) {
        for (int d = 3; d >= 1; --d) {
            const QDate day = today.addDays(-d);
            for (const auto& [time, status] :
                 {std::pair{"08:00:00.000", "ON"}, std::pair{"12:00:00.000", "OFF"}}) {
                db.exec(QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS) values (?, ?, ?)"),
                        {id, QString(day.toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time)),
                         QString(QLatin1String(status))});
            }
        }
    }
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
};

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
    addRecentRows(console.db, {ana, bruno, carla});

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
    case Flow::ListRefreshed:
        w->imgUsersClick();
        QVERIFY(w->pageUsers->DsUsers()->canFetchMore({}));
        w->pageUsers->refresh();
        w->pageUsers->DsUsers()->fetchMore({});
        QVERIFY(w->pageUsers->DsUsers()->rowCount() > GridQuery::WindowRows);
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

    // Another console commits: a snapshot this console still held would now be stale.
    console.db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'ON' where id = ?"), {carla});

    // The administrator's status switch: log row and status, seen by the other console at once.
    const int brunoRows = console.logOf(bruno).size();
    DM->FObsUser = QStringLiteral(" Alterado por ana@taruvi.com.br");
    DM->GravarLog(QString::number(bruno), QStringLiteral("ON"));
    DM->FObsUser.clear();
    QCOMPARE(console.logOf(bruno).size(), brunoRows + 1);
    QCOMPARE(console.logOf(bruno).constLast(),
             (QStringList{QStringLiteral("ON"), QStringLiteral(" Alterado por ana@taruvi.com.br")}));
    QCOMPARE(console.statusOf(bruno), QStringLiteral("ON"));

    // The edit dialog's write, a single statement of its own.
    DM->User->Close();
    postAttendantEdit(*DM->User, bruno, QStringLiteral("SETOR"), QStringLiteral("PLANTAO"));
    DM->User->ApplyUpdates(-1);
    DM->User->CommitUpdates();
    DM->User->Close();
    QCOMPARE(console.db.scalar(QStringLiteral("select SETOR from WHATS_ATENDENTES where id = ?"), {bruno})
                 .toString(),
             QStringLiteral("PLANTAO"));

    // The log-out's "OFF", before the next login dialog is answered.
    QString statusAtNextLogin;
    console.watcher.answer(QMessageBox::Yes);
    console.plan << [&](QDialog* dialog) {
        statusAtNextLogin = console.statusOf(ana);
        Console::leave()(dialog);
    };
    w->btnSairClick();
    QCOMPARE(statusAtNextLogin, QStringLiteral("OFF"));
    QCOMPARE(console.logOf(ana).constLast(), (QStringList{QStringLiteral("OFF"), QString()}));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WritesCommittedTest>(argc, argv);
}
#include "tst_writes_committed.moc"
