/*
 * Tests TLabeledDBEdit, a line edit bound to a dataset field that keeps a TDBBoundLabel beside it.
 * The first tests use no data: the pure placement function labelPlacement with worked numbers, the
 * defaults, and the label following the edit's geometry, layout direction, visibility, enabled
 * state, parent and lifetime. The rest build a Data fixture, a test database with one attendant
 * and a data module whose User query is opened on that row. These check what the edit shows and
 * writes back, its letter case and length limits, read-only behaviour and the focus and
 * required-field colours. The focus tests first make the form the active window.
 */
#include "support/TestSupport.h"

#include "app/uDM.h"
#include "widgets/LabeledDBCtrls.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>

// Lets TDBLabelPosition be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TDBLabelPosition)

class TestLabeledDBCtrls : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void defaults();
    void labelFollowsEdit();
    void labelFollowsParentAndLifetime();
    void showsFieldAndWritesOnlyWhenTyped();
    void upperCaseTypingAndLengthLimit();
    void readOnlyKeepsText();
    void focusColours();
    void requiredFieldColour();

private:
    // A signed-out data module over a fresh file; User holds one attendant's row.
    struct Data
    {
        // Order matters: the attendant row exists before the module is built on the database
        // settings, and ID is set before Open so User returns just that row.
        Data()
        {
            id = db.addAttendant(QStringLiteral("maria souza"), QStringLiteral("maria@taruvi.test"),
                                 QStringLiteral("abc"), QStringLiteral("U"), QStringLiteral("ON"),
                                 QStringLiteral("vendas"));
            dm = std::make_unique<TDM>(db.settings());
            // Assigned so test bodies reaching the module through DM use this instance.
            DM = dm.get();
            DM->User->ParamByName(QStringLiteral("ID")).SetAsInteger(int(id));
            DM->User->Open();
            source.SetDataSet(DM->User);
        }
        // Members are destroyed in reverse order, so the module goes before the database it was
        // built on.
        TestDatabase db;
        std::unique_ptr<TDM> dm;
        DataSource source;
        qint64 id = 0;
    };

    // A labelled edit on `form` showing `field` of `source`.
    static TLabeledDBEdit* boundEdit(QWidget& form, const QString& name, DataSource& source,
                                     const QString& field)
    {
        // Parented to the form, which deletes it; each test declares Data before the form so
        // widgets die before the data source they are bound to.
        auto* edit = new TLabeledDBEdit(&form, name);
        edit->setDataSource(&source);
        edit->setDataField(field);
        return edit;
    }

    // Focus checks need an active window; without activation hasFocus would stay false.
    static void showActive(QWidget& window)
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

void TestLabeledDBCtrls::placement_data()
{
    QTest::addColumn<QRect>("edit");
    QTest::addColumn<QSize>("label");
    QTest::addColumn<TDBLabelPosition>("position");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QPoint>("expected");

    // Edit at (40, 24), 305 by 21; every expected point below is derived from it.
    const QRect e(40, 24, 305, 21);
    const int left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
    const auto above = TDBLabelPosition::lpAbove, below = TDBLabelPosition::lpBelow;
    const auto toLeft = TDBLabelPosition::lpLeft, toRight = TDBLabelPosition::lpRight;
    // Above: y = 24 - 13 - 3 = 8, x at the edit's left edge.
    QTest::newRow("above, default") << e << QSize(73, 13) << above << 3 << left << false << QPoint(40, 8);
    // Centred: x = 40 + (305 - 73) / 2 = 156.
    QTest::newRow("above, centre") << e << QSize(73, 13) << above << 3 << centre << false
                                   << QPoint(40 + 116, 8);
    // A label 23 wider gives (305 - 328) / 2 = -11, so it overhangs 11 px on the left.
    QTest::newRow("above, centre, label 23 wider")
        << e << QSize(305 + 23, 13) << above << 3 << centre << false << QPoint(40 - 11, 8);
    // Flush right: x = 40 + 305 - 73 = 272.
    QTest::newRow("above, right") << e << QSize(73, 13) << above << 3 << right << false << QPoint(272, 8);
    QTest::newRow("above, spacing 10") << e << QSize(73, 13) << above << 10 << left << false << QPoint(40, 1);
    // Below: y = 24 + 21 + 3 = 48; with spacing 0 the next row gives 45.
    QTest::newRow("below, left") << e << QSize(73, 13) << below << 3 << left << false << QPoint(40, 48);
    QTest::newRow("below, right") << e << QSize(73, 13) << below << 0 << right << false << QPoint(272, 45);
    // Left: x = 40 - 73 - 3 = -36, not clamped; y centres the label: 24 + (21 - 13) / 2 = 28.
    QTest::newRow("left, 21 vs 13") << e << QSize(73, 13) << toLeft << 3 << left << false << QPoint(-36, 28);
    // A taller label centres the other way: 24 + (21 - 24) / 2 = 23.
    QTest::newRow("left, label 3 taller")
        << e << QSize(73, 24) << toLeft << 3 << left << false << QPoint(-36, 24 - 1);
    QTest::newRow("left ignores alignment")
        << e << QSize(73, 13) << toLeft << 3 << right << true << QPoint(-36, 28);
    // Right: x = 40 + 305 + 3 = 348, y = 28; with spacing 5 and a 24 high label, 350 and 23.
    QTest::newRow("right") << e << QSize(73, 13) << toRight << 3 << left << false << QPoint(348, 28);
    QTest::newRow("right, label 3 taller")
        << e << QSize(73, 24) << toRight << 5 << centre << false << QPoint(350, 23);
    // Right to left mirrors the horizontal alignment for labels above or below; centring is
    // unchanged.
    QTest::newRow("rtl: right is flush left")
        << e << QSize(73, 13) << above << 3 << right << true << QPoint(40, 8);
    QTest::newRow("rtl: left is flush right")
        << e << QSize(73, 13) << above << 3 << left << true << QPoint(272, 8);
    QTest::newRow("rtl: centre stays")
        << e << QSize(73, 13) << below << 3 << centre << true << QPoint(156, 48);
}

void TestLabeledDBCtrls::placement()
{
    QFETCH(QRect, edit);
    QFETCH(QSize, label);
    QFETCH(TDBLabelPosition, position);
    QFETCH(int, spacing);
    QFETCH(int, alignment);
    QFETCH(bool, rightToLeft);
    QFETCH(QPoint, expected);
    // The alignment travels as an int column and is cast back to Qt::Alignment.
    QCOMPARE(labelPlacement(edit, label, position, spacing, Qt::Alignment(alignment), rightToLeft), expected);
}

void TestLabeledDBCtrls::defaults()
{
    QWidget form;
    // The object name also becomes the initial caption.
    auto* edit = new TLabeledDBEdit(&form, QStringLiteral("LabeledDBEdit7"));
    QCOMPARE(edit->LabelPosition(), TDBLabelPosition::lpAbove);
    QCOMPARE(edit->LabelSpacing(), 3);
    QCOMPARE(edit->CharCase(), TEditCharCase::ecUpperCase);
    TDBBoundLabel* label = edit->DBEditLabel();
    QVERIFY(label);
    QCOMPARE(label->objectName(), QStringLiteral("SubLabel"));
    QCOMPARE(label->text(), QStringLiteral("LabeledDBEdit7"));
    QCOMPARE(label->buddy(), edit);
    // The label is a sibling of the edit on the form, with the edit as its buddy.
    QCOMPARE(label->parentWidget(), &form);

    // The worked case: edit at (40, 24), 21 high; label 73 by 13.
    label->resize(73, 13);
    edit->SetBounds(40, 24, 305, 21);
    QCOMPARE(label->pos(), QPoint(40, 8));
    QCOMPARE(label->size(), QSize(73, 13));
}

void TestLabeledDBCtrls::labelFollowsEdit()
{
    QWidget form;
    form.resize(600, 300);
    auto* edit = new TLabeledDBEdit(&form, QStringLiteral("ed"));
    TDBBoundLabel* label = edit->DBEditLabel();
    edit->SetBounds(100, 50, 200, 21);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Resizing the label re-places it: y = 50 - 13 - 3 = 34.
    label->resize(60, 13);
    QCOMPARE(label->pos(), QPoint(100, 34));

    // 80 - 13 - 3 = 64 shows a plain move is followed too.
    edit->move(120, 80); // a plain move, not through SetBounds
    QCOMPARE(label->pos(), QPoint(120, 64));
    edit->SetLabelPosition(TDBLabelPosition::lpRight);
    QCOMPARE(label->pos(), QPoint(120 + 200 + 3, 80 + 4));
    edit->SetLabelSpacing(8);
    // 120 + 200 + 8 = 328; after widening to 250, 120 + 250 + 8 = 378.
    QCOMPARE(label->pos(), QPoint(328, 84));
    edit->resize(250, 21);
    QCOMPARE(label->pos(), QPoint(378, 84));

    // A new caption resizes the label, which re-places it: right alignment stays flush right.
    edit->SetLabelPosition(TDBLabelPosition::lpAbove);
    edit->setAlignment(Qt::AlignRight);
    edit->placeLabel();
    label->setCaption(QStringLiteral("A much longer caption than before"));
    QCOMPARE(label->x() + label->width(), edit->x() + edit->width());
    label->SetWidth(40);
    // x = 370 - 40 = 330; the label stays above with spacing 8.
    QCOMPARE(label->pos(), QPoint(120 + 250 - 40, 80 - label->height() - 8)); // spacing still 8

    // Right-to-left swaps the sides.
    edit->setLayoutDirection(Qt::RightToLeft);
    // The layout direction is passed on to the label, and right alignment under right to left puts
    // it flush with the edit's left edge.
    QCOMPARE(label->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(label->x(), edit->x());

    // Visibility and enabled state are mirrored on the label.
    edit->hide();
    QVERIFY(label->isHidden());
    edit->show();
    QVERIFY(label->isVisible());
    edit->setEnabled(false);
    QVERIFY(!label->isEnabled());
    edit->setEnabled(true);
    QVERIFY(label->isEnabled());
}

void TestLabeledDBCtrls::labelFollowsParentAndLifetime()
{
    QWidget form;
    auto edit = std::make_unique<TLabeledDBEdit>(nullptr, QStringLiteral("ed"));
    QPointer<TDBBoundLabel> label = edit->DBEditLabel();
    // With no parent the label has none either; reparenting the edit moves the label to the same
    // parent.
    QVERIFY(!label->parentWidget());
    edit->setParent(&form);
    QCOMPARE(label->parentWidget(), &form);
    edit->SetBounds(10, 40, 100, 21);
    QCOMPARE(label->pos(), QPoint(10, 40 - label->height() - 3));

    // Although the label's parent is the form, destroying the edit destroys the label, which the
    // QPointer sees.
    edit.reset(); // the edit owns its label
    QVERIFY(label.isNull());

    // A label destroyed first is forgotten; the edit goes on without it.
    auto* other = new TLabeledDBEdit(&form, QStringLiteral("other"));
    // The edit notices the deletion; the calls that follow must cope with no label.
    delete other->DBEditLabel();
    QVERIFY(!other->DBEditLabel());
    other->SetBounds(5, 5, 50, 21);
    other->SetLabelPosition(TDBLabelPosition::lpBelow);
    other->hide();
    // Called after hide, so the new label is created while the edit is hidden.
    other->SetupInternalLabel(); // creates a new one when there is none
    QVERIFY(other->DBEditLabel());
}

void TestLabeledDBCtrls::showsFieldAndWritesOnlyWhenTyped()
{
    Data data;
    QWidget form;
    auto* name = boundEdit(form, QStringLiteral("name"), data.source, QStringLiteral("NOME"));
    auto* email = boundEdit(form, QStringLiteral("email"), data.source, QStringLiteral("EMAIL_ATENDENTE"));
    auto* sector = boundEdit(form, QStringLiteral("sector"), data.source, QStringLiteral("SETOR"));

    // Shown in capitals, as the edit enters letters.
    QCOMPARE(email->text(), QStringLiteral("MARIA@TARUVI.TEST"));
    // Showing a field value does not count as a change.
    QVERIFY(!email->Modified());

    DM->User->Edit();
    // Select all so typing replaces the text instead of appending.
    sector->selectAll();
    QTest::keyClicks(sector, QStringLiteral("financeiro"));
    QVERIFY(sector->Modified());
    // Posting and applying writes the typed value to the table.
    DM->User->Post();
    DM->User->ApplyUpdates(-1);
    DM->User->CommitUpdates();

    // Stored as shown, in capitals; the untouched NOME and EMAIL_ATENDENTE keep their stored lower
    // case, so only typed edits are written.
    QCOMPARE(data.db.scalar(QStringLiteral("select SETOR from WHATS_ATENDENTES where id = ?"), {data.id})
                 .toString(),
             QStringLiteral("FINANCEIRO"));
    // Untouched: stored letters kept.
    QCOMPARE(data.db.scalar(QStringLiteral("select NOME from WHATS_ATENDENTES where id = ?"), {data.id})
                 .toString(),
             QStringLiteral("maria souza"));
    QCOMPARE(
        data.db.scalar(QStringLiteral("select EMAIL_ATENDENTE from WHATS_ATENDENTES where id = ?"), {data.id})
            .toString(),
        QStringLiteral("maria@taruvi.test"));

    // Leaving a changed edit writes it, putting a browsing row into edit state first.
    showActive(form);
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Maria S"));
    // Typing alone leaves the row browsing; leaving the edit puts it into Edit and writes the
    // capitalised text.
    QCOMPARE(DM->User->state(), Query::State::Browse);
    sector->setFocus();
    QTRY_VERIFY(sector->hasFocus());
    QCOMPARE(DM->User->state(), Query::State::Edit);
    QCOMPARE(DM->UserNOME->AsString(), QStringLiteral("MARIA S"));
    // Cancelling the row puts the stored value back in the edit.
    DM->User->Cancel();
    QCOMPARE(name->text(), QStringLiteral("MARIA SOUZA"));
}

void TestLabeledDBCtrls::upperCaseTypingAndLengthLimit()
{
    Data data;
    QWidget form;
    auto* name = boundEdit(form, QStringLiteral("name"), data.source, QStringLiteral("NOME"));
    auto* sector = boundEdit(form, QStringLiteral("sector"), data.source, QStringLiteral("SETOR"));
    // Limits match the field lengths, 150 for NOME and 50 for SETOR.
    QCOMPARE(name->maxLength(), 150);
    QCOMPARE(sector->maxLength(), 50);

    sector->clear();
    QTest::keyClicks(sector, QStringLiteral("abc"));
    sector->setCursorPosition(1);
    QTest::keyClicks(sector, QStringLiteral("x"));
    // "x" typed at position 1 of "ABC" goes in upper case.
    QCOMPARE(sector->text(), QStringLiteral("AXBC"));
    QCOMPARE(sector->cursorPosition(), 2); // the caret stays where the letter went in

    sector->clear();
    // Sixty letters are cut to the field's 50.
    QTest::keyClicks(sector, QString(60, u'z'));
    QCOMPARE(sector->text(), QString(50, u'Z'));

    // The letter case can be set back to as-typed.
    sector->SetCharCase(TEditCharCase::ecNormal);
    sector->clear();
    QTest::keyClicks(sector, QStringLiteral("Misto"));
    QCOMPARE(sector->text(), QStringLiteral("Misto"));

    // Closed dataset: nothing to show, nothing to type into.
    DM->User->Close();
    QCOMPARE(name->text(), QString());
    QVERIFY(name->isReadOnly());
}

void TestLabeledDBCtrls::readOnlyKeepsText()
{
    Data data;
    QWidget form;
    auto* name = new TLabeledDBEdit(&form, QStringLiteral("name"));
    // Read-only is set before binding; typing during Edit changes nothing, and Post leaves no
    // pending update.
    name->SetReadOnly(true);
    name->setDataSource(&data.source);
    name->setDataField(QStringLiteral("NOME"));
    DM->User->Edit();
    QTest::keyClicks(name, QStringLiteral("zz"));
    QCOMPARE(name->text(), QStringLiteral("MARIA SOUZA"));
    QVERIFY(!name->Modified());
    DM->User->Post();
    QVERIFY(!DM->User->UpdatesPending());
}

void TestLabeledDBCtrls::focusColours()
{
    Data data;
    QWidget form;
    auto* first = new TLabeledDBEdit(&form, QStringLiteral("first"));
    first->SetReadOnly(true);
    first->setDataSource(&data.source);
    first->setDataField(QStringLiteral("NOME"));
    first->SetBounds(10, 30, 200, 21);
    auto* plain = new QLineEdit(&form);
    plain->setGeometry(10, 80, 200, 21);
    // A custom base colour, which must come back once focus leaves.
    QPalette custom = first->palette();
    custom.setColor(QPalette::Base, QColor(250, 250, 200));
    first->setPalette(custom);

    showActive(form);
    plain->setFocus();
    QTRY_VERIFY(plain->hasFocus());
    // Reference colour of an ordinary line edit, for the last check.
    const QColor plainBase = plain->palette().color(QPalette::Base);

    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());
    // Focus gives the light blue base even to read-only edits, selects the whole text and puts the
    // caret at the start.
    QCOMPARE(first->palette().color(QPalette::Base), QColor(166, 202, 240)); // read-only ones too
    QCOMPARE(first->selectedText(), first->text());
    QCOMPARE(first->cursorPosition(), 0);

    plain->setFocus();
    QTRY_VERIFY(plain->hasFocus());
    QCOMPARE(first->palette().color(QPalette::Base), QColor(250, 250, 200));
    QCOMPARE(plain->palette().color(QPalette::Base), plainBase); // plain edits get no focus colour
}

void TestLabeledDBCtrls::requiredFieldColour()
{
    Data data;
    // The presence log's fields are required; its query is an empty set to append to.
    DataSource logSource;
    // The presence log is opened empty and bound through its own data source.
    logSource.SetDataSet(DM->LogUsuario);
    DM->LogUsuario->Open();

    QWidget form;
    auto* status = boundEdit(form, QStringLiteral("status"), logSource, QStringLiteral("STATUS"));
    auto* remark = boundEdit(form, QStringLiteral("remark"), logSource, QStringLiteral("OBS"));
    remark->move(0, 60);
    showActive(form);

    status->setFocus();
    QTRY_VERIFY(status->hasFocus());
    // While browsing even a required field gets the ordinary focus colour.
    QCOMPARE(status->palette().color(QPalette::Base), QColor(166, 202, 240)); // browsing: light blue
    remark->setFocus();
    QTRY_VERIFY(remark->hasFocus());

    // After Append the required STATUS gets the tooltip base colour, while OBS, not required, gets
    // light blue.
    DM->LogUsuario->Append();
    status->setFocus();
    QTRY_VERIFY(status->hasFocus());
    QCOMPARE(status->palette().color(QPalette::Base), QApplication::palette().color(QPalette::ToolTipBase));
    remark->setFocus();
    QTRY_VERIFY(remark->hasFocus());
    QCOMPARE(remark->palette().color(QPalette::Base), QColor(166, 202, 240)); // not required
    // Cancel and Close leave the log query idle before Data is destroyed.
    DM->LogUsuario->Cancel();
    DM->LogUsuario->Close();
}

// Creates the application object QtTest needs for widgets and runs every private slot.
QTEST_MAIN(TestLabeledDBCtrls)
#include "tst_labeleddbctrls.moc"
