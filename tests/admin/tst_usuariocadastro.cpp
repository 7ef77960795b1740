/*
 * Tests the attendant edit dialog TFUsuarioCadastro against a fixture database: its fixed layout
 * and focus order, what Confirmar and Cancelar write or leave alone, the upper-casing of typed
 * text, and what happens when the database refuses a write or the row is gone. Each test builds
 * its own AdminFixture and a Target row. Some tests open the dialog directly with openRecord and
 * show. Others go through the AttendantsList menu action, where the dialog runs modally and is
 * driven by a callback that onDialog registers on a ModalWatcher. The checks compare the stored
 * row before and after, the fixture's collected error reports, and whether DM->User is still
 * active.
 */
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "admin/uUsuarioCadastro.h"
#include "app/data/GridQuery.h"
#include "widgets/LabeledDBCtrls.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

// Inserts one attendant when constructed and keeps its id, so each test can reread exactly that
// row.
struct Target
{
    // The fixture is held by reference, so the AdminFixture must outlive this Target.
    explicit Target(AdminFixture& f)
        : id(f.db.addAttendant(QStringLiteral("joana lima"), QStringLiteral("joana@taruvi.test"),
                               QStringLiteral("abc"), QStringLiteral("U"), QStringLiteral("ON"),
                               QStringLiteral("vendas"))),
          fixture(f)
    {
    }
    // Reads the row back in a fixed column order, with id at index 0 and SETOR at index 5. Tests
    // can then compare whole rows or patch single positions, as changeOneFieldAndConfirm does with
    // expected[5]. QList::value(0) gives an empty list when the row no longer exists.
    QVariantList row() const
    {
        return fixture.db
            .rows(
                QStringLiteral("select id, NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO, HORA_INICIAL, "
                               "HORA_FINAL from WHATS_ATENDENTES where id = ?"),
                {id})
            .value(0);
    }
    qint64 id;
    AdminFixture& fixture;
};

// Runs `act` once on the edit dialog when it shows up modally.
void onDialog(ModalWatcher& watcher, std::function<void(TFUsuarioCadastro*)> act)
{
    // The shared QPointer remembers the dialog already acted on, across copies of the handler, so
    // act runs once per dialog. Because a QPointer becomes null when its widget is destroyed, a
    // later dialog created at the same address still compares unequal and is handled.
    auto done = std::make_shared<QPointer<QWidget>>();
    watcher.setDialogHandler([done, act](QWidget* w) {
        auto* dialog = qobject_cast<TFUsuarioCadastro*>(w);
        // Widgets that are not this dialog type, and the dialog already handled, are declined by
        // returning false without running act.
        if (!dialog || *done == dialog)
            return false;
        *done = dialog;
        act(dialog);
        // Returning true tells the watcher this handler dealt with the dialog.
        return true;
    });
}

void retype(QLineEdit* edit, const QString& text)
{
    // Selecting everything first makes the typed keys replace the current text instead of
    // appending to it. Real key events pass through the edit, so its own character-case handling
    // applies to what is typed.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

class TestUsuarioCadastro : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void changeOneFieldAndConfirm();
    void confirmUntouched();
    void cancelAfterTyping();
    void passwordTypedInCapitals();
    void statusTypedAsIs_data();
    void statusTypedAsIs();
    void statusOffMakesRowRedWithoutLog();
    void refusedWriteKeepsDialogOpen();
    void attendantDeletedByAnotherConsole();
};

// Opens the dialog directly on the target row and checks fixed geometry, font, captions, bound
// fields, length limits and focus order. It ends with Button2Click so the record is not left open.
void TestUsuarioCadastro::layout()
{
    AdminFixture f;
    Target t(f);
    TFUsuarioCadastro dialog;
    dialog.openRecord(int(t.id));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Cadastro de Usuários"));
    QCOMPARE(dialog.size(), QSize(704, 276));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(dialog.font().pixelSize(), 11);
    QCOMPARE(dialog.Panel1->height(), 33);
    QCOMPARE(dialog.Panel2->height(), 41);
    // QRect::bottom() is top + height - 1, so 275 puts Panel2 flush with the bottom edge of the
    // 276-pixel-high dialog.
    QCOMPARE(dialog.Panel2->geometry().bottom(), 275);

    struct Expect
    {
        TLabeledDBEdit* edit;
        QRect bounds;
        QString caption;
        QString field;
        int maxLength;
    };
    // Each entry gives an edit's rectangle, label text, bound column and length limit. The loop
    // below also requires all four edits to sit in Panel3 and upper-case their text.
    const Expect expected[] = {
        {dialog.LabeledDBEdit1,
         {40, 24, 305, 21},
         QStringLiteral("Nome Usuário :"),
         QStringLiteral("NOME"),
         150},
        {dialog.LabeledDBEdit2,
         {42, 65, 305, 21},
         QStringLiteral("Email Usuário :"),
         QStringLiteral("EMAIL_ATENDENTE"),
         150},
        {dialog.LabeledDBEdit3,
         {353, 65, 176, 21},
         QStringLiteral("Senha Usuário"),
         QStringLiteral("senha"),
         50},
        {dialog.LabeledDBEdit4,
         {42, 107, 305, 21},
         QStringLiteral("Setor Usuário :"),
         QStringLiteral("SETOR"),
         50},
    };
    for (const Expect& e : expected) {
        QCOMPARE(e.edit->geometry(), e.bounds);
        QCOMPARE(e.edit->parentWidget(), dialog.Panel3);
        QCOMPARE(e.edit->DBEditLabel()->text(), e.caption);
        // Each label sits 3 pixels above its edit, aligned to the left. For example, with
        // LabeledDBEdit1 at top 24 and a label of height h, the label must be at y = 24 - h - 3.
        QCOMPARE(e.edit->DBEditLabel()->pos(),
                 QPoint(e.bounds.left(), e.bounds.top() - e.edit->DBEditLabel()->height() - 3));
        QCOMPARE(e.edit->dataField(), e.field);
        QCOMPARE(e.edit->maxLength(), e.maxLength);
        QCOMPARE(e.edit->CharCase(), TEditCharCase::ecUpperCase);
    }
    QCOMPARE(dialog.LabeledDBEdit3->echoMode(), QLineEdit::Password);
    // The password character is asked of the style with the edit as the widget, so a per-widget
    // style setting is what gets compared with '*'.
    QCOMPARE(dialog.LabeledDBEdit3->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                       dialog.LabeledDBEdit3),
             int(u'*'));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Status Usuário"));
    QCOMPARE(dialog.Label1->pos(), QPoint(42, 135));
    QCOMPARE(dialog.DBComboBox1->geometry(), QRect(42, 150, 70, 21));
    QCOMPARE(dialog.DBComboBox1->count(), 2);
    QCOMPARE(dialog.DBComboBox1->itemText(0), QStringLiteral("ON"));
    QCOMPARE(dialog.DBComboBox1->itemText(1), QStringLiteral("OFF"));
    // The combo is editable, so text other than ON and OFF can be entered; statusTypedAsIs relies
    // on that.
    QVERIFY(dialog.DBComboBox1->isEditable());
    // ON is the status the Target row was created with.
    QCOMPARE(dialog.DBComboBox1->currentText(), QStringLiteral("ON"));

    for (QPushButton* b : {dialog.Button1, dialog.Button2}) {
        QCOMPARE(b->size(), QSize(75, 25));
        QCOMPARE(b->y(), 6);
        // With no default or auto-default button, Enter does not press Confirmar.
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(dialog.Button1->text(), QStringLiteral("Confirmar"));
    QCOMPARE(dialog.Button1->x(), 96);
    QCOMPARE(dialog.Button2->text(), QStringLiteral("Cancelar"));
    QCOMPARE(dialog.Button2->x(), 353);

    // Tab order: the buttons' panel, then the fields as listed.
    QList<QWidget*> chain;
    QWidget* w = dialog.Button1;
    // Collects seven widgets along the focus chain from Button1. It skips widgets that take no
    // focus or forward it to a focus proxy, so only widgets that really receive focus are counted.
    // The chain must hold at least that many stops or the walk runs past the expected widgets.
    for (int i = 0; i < 7; ++i) {
        chain << w;
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || w->focusProxy())
            w = w->nextInFocusChain();
    }
    const QList<QWidget*> expectedChain = {
        dialog.Button1,        dialog.Button2,        dialog.LabeledDBEdit1, dialog.LabeledDBEdit2,
        dialog.LabeledDBEdit3, dialog.LabeledDBEdit4, dialog.DBComboBox1};
    QCOMPARE(chain, expectedChain);

    // Escape is no cancel button.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Escape leaves the dialog shown, so no button acts as a reject-on-Escape.
    QVERIFY(dialog.isVisible());
    // Ends the test through the cancel path so the dialog's record is released.
    dialog.Button2Click();
}

// Edits one field through the modal path started from the list's menu action, then checks that
// only that column changed and that the list was reread.
void TestUsuarioCadastro::changeOneFieldAndConfirm()
{
    AdminFixture f;
    Target t(f);
    const QVariantList before = t.row();
    AttendantsList list;
    list.selectId(t.id);
    // The list must sit on the target's row, not row 0, for the final currentRow() == 0 check to
    // show that the list was read again.
    QVERIFY(list.page.SqlUsers()->currentRow() > 0);

    ModalWatcher watcher;
    QString shownEmail;
    onDialog(watcher, [&](TFUsuarioCadastro* d) {
        shownEmail = d->LabeledDBEdit2->text();
        retype(d->LabeledDBEdit4, QStringLiteral("financeiro"));
        clickLater(d->Button1);
    });
    list.page.AlterarUsurio1()->trigger();

    // The dialog shows the e-mail upper-cased, because the edit's character case is upper, while
    // the stored value is lower case.
    QCOMPARE(shownEmail, QStringLiteral("JOANA@TARUVI.TEST"));
    QVERIFY(f.reports.isEmpty());
    QVariantList expected = before;
    expected[5] = QStringLiteral("FINANCEIRO");
    // Only SETOR changes, and it is stored upper-cased. Columns displayed but not retyped, such as
    // the lower-case e-mail, are not written back.
    QCOMPARE(t.row(), expected); // the e-mail keeps its lower case, nothing else changed
    // The edit buffer DM->User is closed once the dialog is done.
    QVERIFY(!DM->User->Active());
    QCOMPARE(list.page.SqlUsers()->currentRow(), 0);
    // Saving through this dialog adds no log rows for the attendant.
    QCOMPARE(f.logRows(t.id), 0);
}

// Confirmar with nothing typed accepts and hides the dialog and leaves every column as it was,
// even though the dialog showed upper-cased values.
void TestUsuarioCadastro::confirmUntouched()
{
    AdminFixture f;
    Target t(f);
    const QVariantList before = t.row();
    TFUsuarioCadastro dialog;
    dialog.openRecord(int(t.id));
    dialog.show();
    dialog.Button1->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(t.row(), before);
    QVERIFY(!DM->User->Active());
}

// Retyping three edits, including the combo's line edit, and then pressing Cancelar must discard
// everything: no report, unchanged row, closed buffer.
void TestUsuarioCadastro::cancelAfterTyping()
{
    AdminFixture f;
    Target t(f);
    const QVariantList before = t.row();
    AttendantsList list;
    list.selectId(t.id);

    ModalWatcher watcher;
    onDialog(watcher, [&](TFUsuarioCadastro* d) {
        retype(d->LabeledDBEdit1, QStringLiteral("outro nome"));
        retype(d->LabeledDBEdit3, QStringLiteral("zzz"));
        retype(d->DBComboBox1->lineEdit(), QStringLiteral("OFF"));
        clickLater(d->Button2);
    });
    // Calls the click handler directly instead of triggering the action; both open the same modal
    // dialog.
    list.page.AlterarUsurio1Click();
    QVERIFY(f.reports.isEmpty());
    QCOMPARE(t.row(), before);
    QVERIFY(!DM->User->Active());
    QCOMPARE(list.page.SqlUsers()->currentRow(), 0); // read again all the same
}

// The password edit upper-cases what is typed, so the capitalised form is what is stored and what
// signs in. NOME was never typed into, so it keeps its stored lower case.
void TestUsuarioCadastro::passwordTypedInCapitals()
{
    AdminFixture f;
    Target t(f);
    TFUsuarioCadastro dialog;
    dialog.openRecord(int(t.id));
    dialog.show();
    retype(dialog.LabeledDBEdit3, QStringLiteral("nova.Senha1"));
    dialog.Button1->click();
    QCOMPARE(f.column(t.id, QStringLiteral("senha")).toString(), QStringLiteral("NOVA.SENHA1"));
    QCOMPARE(f.column(t.id, QStringLiteral("NOME")).toString(), QStringLiteral("joana lima"));
    // The new password signs in as stored.
    QVERIFY(DM->LogarUsuario(QStringLiteral("joana@taruvi.test"), QStringLiteral("NOVA.SENHA1")));
}

// The rows cover an item of the combo, that item in lower case, and a word the combo does not
// list.
void TestUsuarioCadastro::statusTypedAsIs_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("OFF") << QStringLiteral("OFF");
    QTest::newRow("off") << QStringLiteral("off");
    QTest::newRow("other") << QStringLiteral("Ausente");
}

// Text typed into the editable combo is stored exactly as typed, without the upper-casing the
// labeled edits apply. The untouched e-mail stays lower case.
void TestUsuarioCadastro::statusTypedAsIs()
{
    QFETCH(QString, typed);
    AdminFixture f;
    Target t(f);
    TFUsuarioCadastro dialog;
    dialog.openRecord(int(t.id));
    dialog.show();
    retype(dialog.DBComboBox1->lineEdit(), typed);
    dialog.Button1->click();
    QCOMPARE(f.column(t.id, QStringLiteral("STATUS")).toString(), typed);
    QCOMPARE(f.column(t.id, QStringLiteral("EMAIL_ATENDENTE")).toString(),
             QStringLiteral("joana@taruvi.test"));
}

// Setting OFF through the dialog writes STATUS but adds no row anywhere in WHATS_LOG, since the
// count covers the whole table. The grid's delegate then paints that attendant's row in red text.
void TestUsuarioCadastro::statusOffMakesRowRedWithoutLog()
{
    AdminFixture f;
    Target t(f);
    AttendantsList list;
    list.selectId(t.id);
    const int logBefore = f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt();

    ModalWatcher watcher;
    onDialog(watcher, [&](TFUsuarioCadastro* d) {
        retype(d->DBComboBox1->lineEdit(), QStringLiteral("OFF"));
        clickLater(d->Button1);
    });
    list.page.AlterarUsurio1Click();

    QCOMPARE(f.column(t.id, QStringLiteral("STATUS")).toString(), QStringLiteral("OFF"));
    QCOMPARE(f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt(), logBefore);
    QAbstractItemModel* model = list.page.gridUsers()->model();
    auto* delegate = qobject_cast<StatusRowDelegate*>(list.page.gridUsers()->itemDelegate());
    bool found = false;
    // Finds the target's row by the id in column 0 and asks the delegate to style column 2 of it.
    // The option first gets the grid's palette, so any red comes from the delegate itself.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0).data().toLongLong() != t.id)
            continue;
        found = true;
        QStyleOptionViewItem option;
        option.palette = list.page.gridUsers()->palette();
        delegate->initStyleOption(&option, model->index(r, 2));
        QCOMPARE(option.palette.color(QPalette::Text), QColor(255, 0, 0));
    }
    // Without this check, a loop that matched no row would pass without comparing anything.
    QVERIFY(found);
}

// A trigger refuses updates of NOME, so Confirmar fails with exactly one report carrying the
// database's message. The dialog stays shown and not accepted, and DM->User stays in Edit with the
// typed text. After the trigger is dropped, a second press writes that same text and adds no
// report.
void TestUsuarioCadastro::refusedWriteKeepsDialogOpen()
{
    AdminFixture f;
    Target t(f);
    const QVariantList before = t.row();
    f.db.exec(QStringLiteral("create trigger refuse_name before update of NOME on WHATS_ATENDENTES "
                             "begin select raise(abort, 'nome recusado'); end"));
    TFUsuarioCadastro dialog;
    dialog.openRecord(int(t.id));
    dialog.show();
    retype(dialog.LabeledDBEdit1, QStringLiteral("joana l. lima"));

    ModalWatcher watcher;
    dialog.Button1->click();
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().contains(QStringLiteral("nome recusado")), qPrintable(f.reports.first()));
    QVERIFY(dialog.isVisible());
    // Rejected is the result a QDialog reports when it has not been accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(DM->User->state(), Query::State::Edit);
    QCOMPARE(dialog.LabeledDBEdit1->text(), QStringLiteral("JOANA L. LIMA"));
    QCOMPARE(t.row(), before);

    // Once the database takes it, the next press writes what was typed.
    f.db.exec(QStringLiteral("drop trigger refuse_name"));
    dialog.Button1->click();
    // The count stays at 1, so the successful second press reported nothing new.
    QCOMPARE(f.reports.size(), 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.column(t.id, QStringLiteral("NOME")).toString(), QStringLiteral("JOANA L. LIMA"));
    QCOMPARE(f.column(t.id, QStringLiteral("EMAIL_ATENDENTE")).toString(),
             QStringLiteral("joana@taruvi.test"));
}

// Another console deletes the attendant: confirming is an error that leaves the dialog open, and
// opening the dialog from the list's stale row says so in Portuguese.
void TestUsuarioCadastro::attendantDeletedByAnotherConsole()
{
    AdminFixture f;
    Target t(f);
    AttendantsList list;
    list.selectId(t.id);
    {
        TFUsuarioCadastro dialog;
        dialog.openRecord(int(t.id));
        dialog.show();
        retype(dialog.LabeledDBEdit1, QStringLiteral("joana l. lima"));
        // The row is deleted after the dialog has read it, so Confirmar writes to an id that no
        // longer exists.
        f.db.exec(QStringLiteral("delete from WHATS_ATENDENTES where id = ?"), {t.id});
        ModalWatcher watcher;
        dialog.Button1->click();
        QCOMPARE(f.reports.size(), 1);
        QVERIFY2(f.reports.first().contains(QStringLiteral("não existe mais")),
                 qPrintable(f.reports.first()));
        QVERIFY(dialog.isVisible());
        // Closes through the cancel path before the list part starts.
        dialog.Button2Click();
    }

    // The list read before the deletion still shows the attendant: opening the dialog from it.
    ModalWatcher watcher;
    bool shown = false;
    // The callback must never run: the list's stale row leads to a lookup that finds nothing, and
    // a report is shown instead of the dialog.
    onDialog(watcher, [&](TFUsuarioCadastro* d) {
        shown = true;
        clickLater(d->Button2);
    });
    list.page.AlterarUsurio1Click();
    QVERIFY(!shown);
    QCOMPARE(f.reports.size(), 2);
    QCOMPARE(f.reports.last(), QStringLiteral("Atendente não encontrado no banco de dados: pode ter sido "
                                              "excluído em outro console."));
    // The failed open also leaves the edit buffer closed.
    QVERIFY(!DM->User->Active());
}

// QTEST_MAIN creates the application object and runs every private slot, each with its own
// fixture.
QTEST_MAIN(TestUsuarioCadastro)
#include "tst_usuariocadastro.moc"
