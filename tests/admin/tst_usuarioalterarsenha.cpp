/*
 * Qt Test cases for the password-change dialog TFUsuarioAlterarSenha. Each case builds a fresh
 * AdminFixture around the signed-in administrator, then drives the dialog either directly through
 * OpenDialog or through openPasswordDialog, the way the side menu opens it. A ModalWatcher created
 * before the dialog acts records every message box, so cases can check box texts, titles and
 * icons. Each case then reads the stored senha column back through the fixture to see what was
 * written. Errors reported through the fixture collect in f.reports, which the failure cases
 * count. Because locals are destroyed in reverse order, the OpenDialog destructor runs before the
 * fixture's.
 */
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "login/uUsuarioAlterarSenha.h"
#include "support/ConsoleTexts.h"
#include "widgets/LabeledDBCtrls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The signed-in administrator's own dialog, opened the way the side menu opens it, shown and
// active so that focus can be checked.
struct OpenDialog
{
    // Loads the record of the signed-in user (DM->FIDUser) into the dialog, then shows and
    // activates it. Only if the window really becomes active can focus checks mean anything, so
    // cases that test focus first verify active.
    OpenDialog()
    {
        dialog.openRecord(DM->FIDUser);
        dialog.show();
        dialog.activateWindow();
        active = QTest::qWaitForWindowActive(&dialog);
    }
    // Cancels only while the dialog is still visible, so a case that already confirmed or
    // cancelled is not cancelled a second time.
    ~OpenDialog()
    {
        if (dialog.isVisible())
            dialog.Button2Click();
    }
    // Fills both password edits and clicks Confirmar synchronously. Any message box it raises must
    // be caught by a ModalWatcher that already exists, which is why every case creates its watcher
    // before calling confirm.
    void confirm(const QString& current, const QString& fresh)
    {
        dialog.edSenha->setText(current);
        dialog.edNovaSenha->setText(fresh);
        dialog.Button1->click();
    }
    TFUsuarioAlterarSenha dialog;
    // Stays false when qWaitForWindowActive gives up before the window is active.
    bool active = false;
};

} // namespace

class TestUsuarioAlterarSenha : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void openedFromTheSideMenu();
    void wrongLetterCaseThenRight();
    void emptyStoredPassword_data();
    void emptyStoredPassword();
    void emptyNewPasswordWritten();
    void tooLongNewPasswordRefused();
    void refusedWriteIsNoSuccess();
    void attendantDeletedMeanwhileIsNoSuccess();
    void cancelWritesNothing();
};

// Pins the dialog's fixed size, fonts, captions and geometry, its tab order, and the focus
// colouring of the labelled edits.
void TestUsuarioAlterarSenha::layout()
{
    AdminFixture f;
    OpenDialog o;
    TFUsuarioAlterarSenha& d = o.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("Alterar Senha  de Usuários"));
    QCOMPARE(d.size(), QSize(667, 236));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(d.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(d.Panel1->height(), 33);
    QCOMPARE(d.Panel2->height(), 41);
    QCOMPARE(d.Label1->text(), QStringLiteral("Alterando a senha"));
    QCOMPARE(d.Label1->pos(), QPoint(8, 6));
    QCOMPARE(d.Label1->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(d.Label1->font().pixelSize(), 16);
    QVERIFY(d.Label1->font().bold());

    QCOMPARE(d.LabeledDBEdit1->geometry(), QRect(40, 24, 305, 22));
    QCOMPARE(d.LabeledDBEdit2->geometry(), QRect(40, 65, 305, 22));
    QCOMPARE(d.LabeledDBEdit1->DBEditLabel()->text(), QStringLiteral("Nome Usuário :"));
    QCOMPARE(d.LabeledDBEdit2->DBEditLabel()->text(), QStringLiteral("Email Usuário :"));
    QVERIFY(d.LabeledDBEdit1->isReadOnly());
    QVERIFY(d.LabeledDBEdit2->isReadOnly());
    QCOMPARE(d.LabeledDBEdit1->text(), QStringLiteral("ANA ADMIN"));
    QCOMPARE(d.Label2->text(), QStringLiteral("Senha Atual"));
    QCOMPARE(d.Label2->pos(), QPoint(42, 92));
    QCOMPARE(d.edSenha->geometry(), QRect(40, 107, 149, 21));
    QCOMPARE(d.Label3->text(), QStringLiteral("Nova Senha"));
    QCOMPARE(d.Label3->pos(), QPoint(198, 92));
    QCOMPARE(d.edNovaSenha->geometry(), QRect(196, 107, 149, 21));
    for (QLineEdit* e : {d.edSenha, d.edNovaSenha}) {
        QCOMPARE(e->echoMode(), QLineEdit::Password);
        QVERIFY(!e->validator()); // letters as typed
    }
    QCOMPARE(d.Button1->text(), QStringLiteral("Confirmar"));
    QCOMPARE(d.Button1->geometry(), QRect(96, 6, 75, 25));
    QCOMPARE(d.Button2->geometry(), QRect(353, 6, 75, 25));
    QVERIFY(!d.Button1->isDefault() && !d.Button1->autoDefault());

    // Walks six steps along the focus chain from Button1, skipping widgets with Qt::NoFocus, so
    // the expected list is the tab order rather than the on-screen order.
    QList<QWidget*> chain;
    QWidget* w = d.Button1;
    for (int i = 0; i < 6; ++i) {
        chain << w;
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
    }
    QCOMPARE(chain, (QList<QWidget*>{d.Button1, d.Button2, d.LabeledDBEdit1, d.edNovaSenha, d.LabeledDBEdit2,
                                     d.edSenha}));

    // Entering a read-only labelled edit colours it; the plain edits get no colour.
    QVERIFY(o.active);
    d.LabeledDBEdit2->setFocus();
    QTRY_VERIFY(d.LabeledDBEdit2->hasFocus());
    QCOMPARE(d.LabeledDBEdit2->palette().color(QPalette::Base), QColor(166, 202, 240));
    // The plain edit's colour is captured before it takes focus, so the next comparison shows that
    // focusing it changes nothing.
    const QColor plain = d.edSenha->palette().color(QPalette::Base);
    d.edSenha->setFocus();
    QTRY_VERIFY(d.edSenha->hasFocus());
    QCOMPARE(d.edSenha->palette().color(QPalette::Base), plain);
    // LabeledDBEdit2 loses the highlight once focus has moved away from it.
    QVERIFY(d.LabeledDBEdit2->palette().color(QPalette::Base) != QColor(166, 202, 240));
}

// openPasswordDialog runs the dialog modally. The handler fills in and confirms only the first
// TFUsuarioAlterarSenha it sees and returns false for any other widget. Confirmar is clicked
// later, after the handler returns.
void TestUsuarioAlterarSenha::openedFromTheSideMenu()
{
    AdminFixture f;
    ModalWatcher watcher;
    QString shownName;
    bool handled = false;
    watcher.setDialogHandler([&](QWidget* w) {
        auto* d = qobject_cast<TFUsuarioAlterarSenha*>(w);
        if (!d || handled)
            return false;
        handled = true;
        shownName = d->LabeledDBEdit1->text();
        d->edSenha->setText(QStringLiteral("segredo"));
        d->edNovaSenha->setText(QStringLiteral("Nova-Senha"));
        clickLater(d->Button1);
        return true;
    });
    QWidget mainWindow;
    openPasswordDialog(&mainWindow);
    QVERIFY(handled);
    QCOMPARE(shownName, QStringLiteral("ANA ADMIN"));
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QCOMPARE(watcher.boxes().first().title, QStringLiteral("Information"));
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("Nova-Senha"));
    // After a successful change the User query is closed, while the signed-in status stays "ON".
    QVERIFY(!DM->User->Active());
    QCOMPARE(DM->FStatusUser, QStringLiteral("ON"));
}

// The current password is compared case-sensitively: "Segredo" against the stored "segredo" is
// refused with a critical Error box. The dialog stays open in Edit state with the new password
// kept, and correcting only the current password then lets the change through.
void TestUsuarioAlterarSenha::wrongLetterCaseThenRight()
{
    AdminFixture f;
    const int logBefore = f.logRows(f.adminId);
    OpenDialog o;
    QVERIFY(o.active);
    ModalWatcher watcher;
    o.confirm(QStringLiteral("Segredo"), QStringLiteral("nova"));
    QCOMPARE(watcher.texts(), QStringList{PasswordDiffersText});
    QCOMPARE(watcher.boxes().first().title, QStringLiteral("Error"));
    QCOMPARE(watcher.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(o.dialog.isVisible());
    // QTRY waits until the box has closed and focus has returned to the current-password edit.
    QTRY_COMPARE(o.dialog.focusWidget(), o.dialog.edSenha); // where the focus goes once the box has gone
    QCOMPARE(o.dialog.edNovaSenha->text(), QStringLiteral("nova"));
    QCOMPARE(DM->User->state(), Query::State::Edit);
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));

    watcher.clear();
    o.dialog.edSenha->setText(QStringLiteral("segredo"));
    o.dialog.Button1->click();
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QVERIFY(!o.dialog.isVisible());
    QCOMPARE(o.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("nova"));
    // A successful change adds no log rows for the administrator.
    QCOMPARE(f.logRows(f.adminId), logBefore);
}

// One row for a NULL stored password, one for empty text.
void TestUsuarioAlterarSenha::emptyStoredPassword_data()
{
    QTest::addColumn<bool>("null");
    QTest::newRow("NULL") << true;
    QTest::newRow("empty text") << false;
}

// With either a NULL or an empty stored password, an empty current password counts as matching,
// and the new one is written.
void TestUsuarioAlterarSenha::emptyStoredPassword()
{
    QFETCH(bool, null);
    AdminFixture f;
    f.db.exec(null ? QStringLiteral("update WHATS_ATENDENTES set senha = NULL where id = ?")
                   : QStringLiteral("update WHATS_ATENDENTES set senha = '' where id = ?"),
              {f.adminId});
    OpenDialog o;
    ModalWatcher watcher;
    o.confirm(QString(), QStringLiteral("primeira"));
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("primeira"));
}

// An empty new password is accepted and stored as empty text, not as NULL.
void TestUsuarioAlterarSenha::emptyNewPasswordWritten()
{
    AdminFixture f;
    OpenDialog o;
    ModalWatcher watcher;
    o.confirm(QStringLiteral("segredo"), QString());
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    const QVariant stored = f.column(f.adminId, QStringLiteral("senha"));
    QVERIFY(!stored.isNull());
    QCOMPARE(stored.toString(), QString());
}

// The limit is 50 characters. Sending 51 gives the Portuguese error box, writes nothing and leaves
// no pending updates on User. Exactly 50 is then accepted.
void TestUsuarioAlterarSenha::tooLongNewPasswordRefused()
{
    AdminFixture f;
    OpenDialog o;
    ModalWatcher watcher;
    o.confirm(QStringLiteral("segredo"), QString(51, u'x'));
    QCOMPARE(watcher.texts(), QStringList{QStringLiteral("A nova senha pode ter no máximo 50 caracteres.")});
    QCOMPARE(watcher.boxes().first().title, QStringLiteral("Error"));
    QVERIFY(o.dialog.isVisible());
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));
    QVERIFY(!DM->User->UpdatesPending());

    watcher.clear();
    o.confirm(QStringLiteral("segredo"), QString(50, u'x')); // the longest that fits
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QString(50, u'x'));
}

// A trigger aborts any update of senha, so the write fails inside the database. This produces
// exactly one report carrying the raised text and no success box. The dialog stays open in Edit
// state with both edits unchanged.
void TestUsuarioAlterarSenha::refusedWriteIsNoSuccess()
{
    AdminFixture f;
    f.db.exec(QStringLiteral("create trigger refuse_password before update of senha on WHATS_ATENDENTES "
                             "begin select raise(abort, 'senha recusada'); end"));
    OpenDialog o;
    ModalWatcher watcher;
    o.confirm(QStringLiteral("segredo"), QStringLiteral("Nova"));
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().contains(QStringLiteral("senha recusada")), qPrintable(f.reports.first()));
    QVERIFY(!watcher.texts().contains(PasswordChangedText));
    QVERIFY(o.dialog.isVisible());
    QCOMPARE(o.dialog.edSenha->text(), QStringLiteral("segredo"));
    QCOMPARE(o.dialog.edNovaSenha->text(), QStringLiteral("Nova"));
    QCOMPARE(DM->User->state(), Query::State::Edit);
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));

    // The retry still compares with the stored password, and goes through once the database takes it.
    f.db.exec(QStringLiteral("drop trigger refuse_password"));
    // The retry sends the same texts without refilling anything. The report count staying at 1
    // shows that no new error was raised.
    watcher.clear();
    o.dialog.Button1->click();
    QCOMPARE(watcher.texts(), QStringList{PasswordChangedText});
    QCOMPARE(f.reports.size(), 1);
    QVERIFY(!o.dialog.isVisible());
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("Nova"));
}

// Another console deletes the attendant while the dialog is open: the write reaches no row, which
// is an error, not "Senha alterada com sucesso.".
void TestUsuarioAlterarSenha::attendantDeletedMeanwhileIsNoSuccess()
{
    // The row is deleted after the dialog has loaded it, so the confirm is the first point where
    // the record is found missing.
    AdminFixture f;
    OpenDialog o;
    f.db.exec(QStringLiteral("delete from WHATS_ATENDENTES where id = ?"), {f.adminId});
    ModalWatcher watcher;
    o.confirm(QStringLiteral("segredo"), QStringLiteral("Nova"));
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().contains(QStringLiteral("não existe mais")), qPrintable(f.reports.first()));
    QVERIFY(!watcher.texts().contains(PasswordChangedText));
    QVERIFY(o.dialog.isVisible());
    // The count confirms the table is now empty, so the failed confirm did not re-create the row.
    QCOMPARE(f.db.scalar(QStringLiteral("select count(*) from WHATS_ATENDENTES")).toInt(), 0);

    // Opened again for the deleted attendant: a message in Portuguese, no dialog.
    o.dialog.Button2Click();
    // A fresh dialog opened for the deleted id fails inside guarded. A second report carries the
    // full Portuguese message, and the User query is left inactive.
    TFUsuarioAlterarSenha again;
    QVERIFY(!guarded([&] { again.openRecord(DM->FIDUser); }));
    QCOMPARE(f.reports.size(), 2);
    QCOMPARE(f.reports.last(),
             QStringLiteral(
                 "Atendente não encontrado no banco de dados: pode ter sido excluído em outro console."));
    QVERIFY(!DM->User->Active());
}

// Cancelling after typing both passwords shows no box, rejects the dialog, closes the User query
// and keeps the stored password.
void TestUsuarioAlterarSenha::cancelWritesNothing()
{
    AdminFixture f;
    OpenDialog o;
    ModalWatcher watcher;
    o.dialog.edSenha->setText(QStringLiteral("segredo"));
    o.dialog.edNovaSenha->setText(QStringLiteral("outra"));
    o.dialog.Button2->click();
    QVERIFY(watcher.boxes().isEmpty());
    QCOMPARE(o.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!o.dialog.isVisible());
    QVERIFY(!DM->User->Active());
    QCOMPARE(f.column(f.adminId, QStringLiteral("senha")).toString(), QStringLiteral("segredo"));
}

// Creates the application object the widgets need and runs each private slot as a test, running
// emptyStoredPassword once for each row added in emptyStoredPassword_data.
QTEST_MAIN(TestUsuarioAlterarSenha)
#include "tst_usuarioalterarsenha.moc"
