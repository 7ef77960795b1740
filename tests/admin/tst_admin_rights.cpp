// Rights checked where each administrator's action runs: the list's menu, the team's timeline and its
// export, and the two attendant dialogs' "Confirmar". The console's real parts on a real database
// file; the attendant signed in changes underneath them, as when someone else signs in on the same
// console, and every refused action must leave both tables exactly as they were.
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "admin/ListRefresher.h"
#include "admin/TeamTimelinePage.h"
#include "admin/uUsuarioCadastro.h"
#include "app/data/GridQuery.h"
#include "app/session/Rights.h"
#include "login/uUsuarioAlterarSenha.h"
#include "support/ConsoleTexts.h"
#include "widgets/LabeledDBCtrls.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

const QString BrunoEmail = QStringLiteral("bruno@taruvi.test");
const QString BrunoPassword = QStringLiteral("b1");
const QString CarlaEmail = QStringLiteral("carla@taruvi.test");
const QString CarlaPassword = QStringLiteral("c1");
const QString BeatrizEmail = QStringLiteral("beatriz@taruvi.test");
const QString BeatrizPassword = QStringLiteral("z1");

// The refusal as the standard error report shows it.
QString refusal(const QString& action)
{
    return withFullStop(administratorOnlyText(action));
}

// The administrator's database with two attendants of type "U" and a second administrator.
struct Team : AdminFixture
{
    Team()
    {
        bruno = db.addAttendant(QStringLiteral("Bruno"), BrunoEmail, BrunoPassword, QStringLiteral("U"),
                                QStringLiteral("ON"), QStringLiteral("Vendas"));
        carla = db.addAttendant(QStringLiteral("Carla"), CarlaEmail, CarlaPassword, QStringLiteral("U"),
                                QStringLiteral("OFF"), QStringLiteral("Suporte"));
        beatriz = db.addAttendant(QStringLiteral("Beatriz"), BeatrizEmail, BeatrizPassword,
                                  QStringLiteral("A"), QStringLiteral("OFF"), QStringLiteral("Suporte"));
    }
    // Someone else signs in on this console's data module.
    bool switchTo(const QString& email, const QString& password)
    {
        const bool in = DM->LogarUsuario(email, password);
        reports.clear();
        return in;
    }
    qint64 bruno = 0;
    qint64 carla = 0;
    qint64 beatriz = 0;
};

// Records every modal window other than a message box and closes it unanswered.
struct DialogRecorder
{
    explicit DialogRecorder(ModalWatcher& watcher)
    {
        watcher.setDialogHandler([this](QWidget* w) {
            shown << w->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            return true;
        });
    }
    QStringList shown;
};

void retype(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

enum class ListAction
{
    TrocarStatus,
    AlterarUsuario,
    Historico,
    Refresh,
};

enum class TeamAction
{
    ShowDay,
    Reread,
    Export,
    ExportButton,
};

const QDateTime Now(QDate(2024, 6, 12), QTime(15, 0));

} // namespace

class TestRights : public QObject
{
    Q_OBJECT
private slots:
    void writeRule_data();
    void writeRule();
    void listActionsRefused_data();
    void listActionsRefused();
    void listRefresherStopsForAnAttendant();
    void teamTimelineRefused_data();
    void teamTimelineRefused();
    void dialogsReadOnlyWhatTheSessionMay_data();
    void dialogsReadOnlyWhatTheSessionMay();
    void confirmChecksTheSession_data();
    void confirmChecksTheSession();
};

void TestRights::writeRule_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QVariant>("rowId");
    QTest::addColumn<bool>("inserted");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("allowed");
    const QStringList senha{QStringLiteral("senha")};
    QTest::newRow("administrator, another row, every field")
        << "A"_q
        << "1"_q << QVariant(2) << false << QStringList{"NOME"_q, "senha"_q, "STATUS"_q, "SETOR"_q} << true;
    QTest::newRow("administrator, a new row") << "A"_q
                                              << "1"_q << QVariant() << true << QStringList{"NOME"_q} << true;
    QTest::newRow("attendant, own password") << "U"_q
                                             << "7"_q << QVariant(7) << false << senha << true;
    QTest::newRow("attendant, own password, key as text and field in capitals")
        << "U"_q
        << "7"_q << QVariant("7"_q) << false << QStringList{"SENHA"_q} << true;
    QTest::newRow("attendant, own row, name as well")
        << "U"_q
        << "7"_q << QVariant(7) << false << QStringList{"senha"_q, "NOME"_q} << false;
    QTest::newRow("attendant, own status")
        << "U"_q
        << "7"_q << QVariant(7) << false << QStringList{"STATUS"_q} << false;
    QTest::newRow("attendant, another's password") << "U"_q
                                                   << "7"_q << QVariant(8) << false << senha << false;
    QTest::newRow("attendant, an id that starts like theirs")
        << "U"_q
        << "7"_q << QVariant(70) << false << senha << false;
    QTest::newRow("attendant, a new row") << "U"_q
                                          << "7"_q << QVariant() << true << senha << false;
    QTest::newRow("nobody signed in") << ""_q
                                      << ""_q << QVariant(7) << false << senha << false;
    QTest::newRow("type a in lower case") << "a"_q
                                          << "7"_q << QVariant(8) << false << senha << false;
    QTest::newRow("type A and a blank") << "A "_q
                                        << "7"_q << QVariant(8) << false << senha << false;
}

void TestRights::writeRule()
{
    QFETCH(QString, tipo);
    QFETCH(QString, sessionId);
    QFETCH(QVariant, rowId);
    QFETCH(bool, inserted);
    QFETCH(QStringList, fields);
    QFETCH(bool, allowed);
    QCOMPARE(mayWriteAttendant(tipo, sessionId, rowId, inserted, fields), allowed);
}

void TestRights::listActionsRefused_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("Trocar Status") << int(ListAction::TrocarStatus) << QStringLiteral("Trocar Status");
    QTest::newRow("Alterar Usuário") << int(ListAction::AlterarUsuario) << QStringLiteral("Alterar Usuário");
    QTest::newRow("Histórico") << int(ListAction::Historico) << QStringLiteral("Histórico");
    QTest::newRow("reading the list") << int(ListAction::Refresh) << QStringLiteral("Usuários");
}

// The administrator read the list and left it with their own row current; an attendant of type "U"
// is signed in now and reaches the list's actions anyway. Each is refused before it reads or writes.
void TestRights::listActionsRefused()
{
    QFETCH(int, action);
    QFETCH(QString, name);
    Team f;
    AttendantsList list;
    list.selectId(f.adminId);
    const int rowsRead = list.model()->rowCount();
    QVERIFY(rowsRead > 0);
    // Written after the reading: a list read again would show it.
    f.db.addAttendant(QStringLiteral("Nova"), QStringLiteral("nova@taruvi.test"), QStringLiteral("n"));
    QVERIFY(f.switchTo(BrunoEmail, BrunoPassword));
    const QStringList before = f.db.dump();

    ModalWatcher watcher;
    DialogRecorder dialogs(watcher);
    QSignalSpy history(&list.page, &AttendantsPage::historyRequested);
    switch (ListAction(action)) {
    case ListAction::TrocarStatus:
        list.page.ppTrocarStatus()->trigger();
        break;
    case ListAction::AlterarUsuario:
        list.page.AlterarUsurio1()->trigger();
        break;
    case ListAction::Historico:
        list.page.ppHistorico()->trigger();
        break;
    case ListAction::Refresh:
        list.page.refresh();
        break;
    }

    QCOMPARE(f.reports, QStringList{refusal(name)});
    QCOMPARE(watcher.texts(), QStringList{refusal(name)}); // no question asked before it
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u',')));
    QCOMPARE(history.count(), 0);
    QVERIFY(!DM->User->Active()); // the administrator's record was never read into the buffer
    QCOMPARE(list.model()->rowCount(), rowsRead);
    QCOMPARE(DM->FObsUser, QString());
    QCOMPARE(f.db.dump(), before);
}

// A list an administrator left showing does not go on reading for the attendant signed in after.
void TestRights::listRefresherStopsForAnAttendant()
{
    Team f;
    AttendantsList list;
    list.page.setRefreshSeconds(1);
    QVERIFY(list.page.refresher()->active());
    const int rowsRead = list.model()->rowCount();
    f.db.addAttendant(QStringLiteral("Nova"), QStringLiteral("nova@taruvi.test"), QStringLiteral("n"));
    QVERIFY(f.switchTo(BrunoEmail, BrunoPassword));

    QTRY_VERIFY_WITH_TIMEOUT(!list.page.refresher()->active(), 5000);
    QCOMPARE(list.model()->rowCount(), rowsRead);
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));
}

void TestRights::teamTimelineRefused_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reading"); // a reading refused leaves nothing of the last one on screen
    QTest::newRow("showing a day") << int(TeamAction::ShowDay) << QStringLiteral("Equipe") << true;
    QTest::newRow("reading the shown day again")
        << int(TeamAction::Reread) << QStringLiteral("Equipe") << true;
    QTest::newRow("exporting") << int(TeamAction::Export) << QStringLiteral("Exportar CSV") << false;
    QTest::newRow("the export button")
        << int(TeamAction::ExportButton) << QStringLiteral("Exportar CSV") << false;
}

// The team's timeline an administrator left showing, used by an attendant of type "U" signed in
// since: refused, nothing read, no file written, no dialog.
void TestRights::teamTimelineRefused()
{
    QFETCH(int, action);
    QFETCH(QString, name);
    QFETCH(bool, reading);
    Team f;
    TeamTimelinePage page;
    page.bindConnection(DM->Conn);
    page.setClock([] { return Now; });
    page.show();
    page.showDay(Now.date());
    QVERIFY(!page.chart()->rows().isEmpty());
    QVERIFY(f.switchTo(BrunoEmail, BrunoPassword));
    const QStringList before = f.db.dump();
    const QString path = f.db.folder() + QStringLiteral("/equipe.csv");

    ModalWatcher watcher;
    DialogRecorder dialogs(watcher);
    switch (TeamAction(action)) {
    case TeamAction::ShowDay:
        page.showDay(Now.date());
        break;
    case TeamAction::Reread:
        guarded([&] { page.reread(); });
        break;
    case TeamAction::Export:
        QVERIFY(!page.exportTo(Now.date().addDays(-2), Now.date(), path));
        break;
    case TeamAction::ExportButton:
        page.exportButton()->click();
        break;
    }

    QCOMPARE(f.reports, QStringList{refusal(name)});
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u',')));
    QCOMPARE(page.chart()->rows().isEmpty(), reading);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(f.db.dump(), before);
}

void TestRights::dialogsReadOnlyWhatTheSessionMay_data()
{
    QTest::addColumn<bool>("editDialog"); // "Cadastro de Usuários", else the password change
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("row"); // whose row: "own" or "other"
    QTest::addColumn<bool>("allowed");
    QTest::newRow("edit dialog, attendant, another's row")
        << true << BrunoEmail << BrunoPassword << "other" << false;
    QTest::newRow("edit dialog, attendant, own row") << true << BrunoEmail << BrunoPassword << "own" << false;
    QTest::newRow("edit dialog, administrator") << true << BeatrizEmail << BeatrizPassword << "other" << true;
    QTest::newRow("password, attendant, own row") << false << BrunoEmail << BrunoPassword << "own" << true;
    QTest::newRow("password, attendant, another's row")
        << false << BrunoEmail << BrunoPassword << "other" << false;
}

// Opening either dialog reads an attendant's row, password included, into the edit buffer: the
// session must be allowed to change that row.
void TestRights::dialogsReadOnlyWhatTheSessionMay()
{
    QFETCH(bool, editDialog);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, row);
    QFETCH(bool, allowed);
    Team f;
    QVERIFY(f.switchTo(email, password));
    const qint64 id = row == QLatin1String("own") ? DM->FIDUser.toLongLong() : f.carla;

    ModalWatcher watcher;
    bool opened = false;
    if (editDialog) {
        TFUsuarioCadastro dialog;
        opened = guarded([&] { dialog.openRecord(int(id)); });
    } else {
        TFUsuarioAlterarSenha dialog;
        opened = guarded([&] { dialog.openRecord(QString::number(id)); });
    }
    QCOMPARE(opened, allowed);
    QCOMPARE(DM->User->Active(), allowed);
    if (!allowed) {
        const QString expected =
            editDialog ? refusal(QStringLiteral("Alterar Usuário")) : withFullStop(ownPasswordOnlyText());
        QCOMPARE(f.reports, QStringList{expected});
    }
    DM->User->Close();
}

void TestRights::confirmChecksTheSession_data()
{
    QTest::addColumn<bool>("editDialog");
    QTest::addColumn<QString>("openedBy");  // the one signed in when the dialog opened
    QTest::addColumn<QString>("confirmBy"); // the one signed in when "Confirmar" is pressed
    QTest::addColumn<bool>("nameToo");      // the buffer's name changed besides the password
    QTest::addColumn<bool>("written");
    const QString admin = QStringLiteral("ana@taruvi.test");
    QTest::newRow("edit dialog, administrator then attendant")
        << true << admin << BrunoEmail << false << false;
    QTest::newRow("edit dialog, administrator then the attendant whose row it is")
        << true << admin << CarlaEmail << false << false;
    QTest::newRow("edit dialog, administrator then another administrator")
        << true << admin << BeatrizEmail << false << true;
    QTest::newRow("password, own") << false << BrunoEmail << BrunoEmail << false << true;
    QTest::newRow("password, own, another field slipped into the buffer")
        << false << BrunoEmail << BrunoEmail << true << false;
    QTest::newRow("password, opened by one attendant, confirmed by another")
        << false << BrunoEmail << CarlaEmail << false << false;
    QTest::newRow("password, opened by the administrator, confirmed by an attendant")
        << false << admin << BrunoEmail << false << false;
}

// "Confirmar" checks the attendant signed in when it is pressed, not the one the dialog was opened
// for, and lets through only what that session may write; a refusal closes the dialog unwritten.
void TestRights::confirmChecksTheSession()
{
    QFETCH(bool, editDialog);
    QFETCH(QString, openedBy);
    QFETCH(QString, confirmBy);
    QFETCH(bool, nameToo);
    QFETCH(bool, written);
    Team f;
    const QHash<QString, QString> passwords{{QStringLiteral("ana@taruvi.test"), QStringLiteral("segredo")},
                                            {BrunoEmail, BrunoPassword},
                                            {CarlaEmail, CarlaPassword},
                                            {BeatrizEmail, BeatrizPassword}};
    QVERIFY(f.switchTo(openedBy, passwords.value(openedBy)));
    const QString openedPassword = passwords.value(openedBy);

    ModalWatcher watcher;
    std::unique_ptr<UserRecordDialog> dialog;
    if (editDialog) {
        auto* edit = new TFUsuarioCadastro;
        dialog.reset(edit);
        edit->openRecord(int(f.carla));
        edit->show();
        retype(edit->LabeledDBEdit1, QStringLiteral("carla mudada"));
        retype(edit->LabeledDBEdit3, QStringLiteral("tomada"));
    } else {
        auto* change = new TFUsuarioAlterarSenha;
        dialog.reset(change);
        change->openRecord(DM->FIDUser);
        change->show();
        change->edSenha->setText(openedPassword);
        change->edNovaSenha->setText(QStringLiteral("tomada"));
        if (nameToo)
            DM->UserNOME->SetAsString(QStringLiteral("OUTRO NOME"));
    }
    const QString rowOwner = DM->Userid->AsString();
    QVERIFY(f.switchTo(confirmBy, passwords.value(confirmBy)));
    const QStringList before = f.db.dump();

    dialog->Button1->click();

    if (written) {
        QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));
        QVERIFY(f.db.dump() != before);
        QCOMPARE(f.column(rowOwner.toLongLong(), QStringLiteral("senha")).toString().toLower(),
                 QStringLiteral("tomada"));
    } else {
        const QString expected = editDialog && confirmBy != BeatrizEmail
                                     ? refusal(QStringLiteral("Cadastro de Usuários"))
                                     : withFullStop(ownPasswordOnlyText());
        QCOMPARE(f.reports, QStringList{expected});
        QCOMPARE(f.db.dump(), before);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!DM->User->Active());
        QVERIFY(!DM->User->UpdatesPending());
        // No success announced for a password that was not written.
        QVERIFY(!watcher.texts().contains(PasswordChangedText));
    }
}

QTEST_MAIN(TestRights)
#include "tst_admin_rights.moc"
