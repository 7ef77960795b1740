// The busy notice: its width rule without a window, then the real window on the offscreen platform.
#include "app/common/WaitCursor.h"
#include "update/HWarning.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

// Tests the busy notice: first the pure width and centring arithmetic, then the shared global form
// that ShowHWarning creates and HideHWarning hides. The slots run in declaration order, so the
// early slots see no form yet and the later ones reuse the one form left behind by
// windowLooksAsDesigned. Each slot that shows the notice hides it again, so the override cursor
// stays balanced and the width returns to 400 before the next slot. screenWidth feeds the expected
// left edge, which is half the free horizontal space.
class TestNotice : public QObject
{
    Q_OBJECT

private slots:
    void widthRule_data();
    void widthRule();
    void hideBeforeAnyShowDoesNothing(); // must run before the window exists
    void windowLooksAsDesigned();
    void showAndHide_data();
    void showAndHide();
    void showTwiceHideTwice();
    void indicatorTurns();

private:
    // Assumes a primary screen exists. The expected x positions below are computed from it, so
    // they follow whatever screen size the platform reports.
    static int screenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }
};

void TestNotice::widthRule_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("width");
    QTest::newRow("empty") << 400 << 0 << 400;
    QTest::newRow("34 units") << 400 << 34 << 400;
    // Each row reads as a candidate of 6 per unit plus 30, compared with 400. Here 61 gives 396,
    // which is not past 400, so the current width stays.
    QTest::newRow("61 units: 396 is not past 400") << 400 << 61 << 400;
    // 62 gives 402, which is past 400, so the width becomes 402 plus 20, that is 422, whatever the
    // current width was.
    QTest::newRow("62 units") << 400 << 62 << 422;
    QTest::newRow("short keeps a wider width") << 700 << 10 << 700;
    QTest::newRow("long sets its own, even narrower") << 700 << 70 << 470;
}

void TestNotice::widthRule()
{
    QFETCH(int, current);
    QFETCH(int, length);
    QFETCH(int, width);
    QCOMPARE(noticeWidthFor(current, length), width);
    QCOMPARE(centredOffset(1366, 422), 472);
    // 1365 minus 400 is 965, and halving it truncates to 482.
    QCOMPARE(centredOffset(1365, 400), 482);
    QCOMPARE(centredOffset(300, 422), -61); // toward zero, not down
}

void TestNotice::hideBeforeAnyShowDoesNothing()
{
    // Only widthRule ran before this slot, and it never creates the form, so the global is still
    // null here.
    QVERIFY(!HWarningForm);
    HideHWarning();
    QVERIFY(!HWarningForm);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestNotice::windowLooksAsDesigned()
{
    ShowHWarning(QStringLiteral(" Iniciando Atualização do Sistema "));
    QVERIFY(HWarningForm);
    THWarningForm* form = HWarningForm;
    QCOMPARE(form->windowTitle(), QStringLiteral(".::. Aviso - Em Processamento .::."));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    QCOMPARE(form->minimumHeight(), form->maximumHeight()); // not resizable
    QCOMPARE(form->minimumWidth(), form->maximumWidth());
    // Opacity is a real number from 0 to 1, so it is scaled to an 8-bit alpha and rounded before
    // comparing with 230.
    QCOMPARE(qRound(form->windowOpacity() * 255), 230);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(160, 160, 164));
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(form->pnl1->width(), 95);
    QCOMPARE(form->ActivityIndicator1->parentWidget(), form->pnl1);
    QCOMPARE(form->ActivityIndicator1->pos(), QPoint(24, 64));
    QVERIFY(form->ActivityIndicator1->isVisible());
    QCOMPARE(form->lbWarning->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->lbWarning->font().pixelSize(), 16);
    QCOMPARE(form->lbWarning->palette().color(QPalette::WindowText), QColor(Qt::white));
    QVERIFY(form->lbWarning->wordWrap());
    QCOMPARE(form->lbWarning->alignment(), Qt::AlignCenter);
    QCOMPARE(form->cxLabel1->height(), 17);
    QCOMPARE(form->cxLabel1->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    // bottom() is y plus height minus 1, so this pins the grey label flush against the form's
    // lower edge.
    QCOMPARE(form->cxLabel1->geometry().bottom(), form->height() - 1);
    QVERIFY(form->lbWarning->geometry().right() < form->pnl1->geometry().left());
    // Created centred both ways.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Only the vertical centring is checked here, because a show recentres x whenever the width
    // changes.
    QCOMPARE(form->y(), (screen.height() - form->height()) / 2);
    HideHWarning();
}

void TestNotice::showAndHide_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("width");
    QTest::newRow("the update's message, 34 units")
        << QStringLiteral(" Iniciando Atualização do Sistema ") << 400;
    QTest::newRow("61 units") << QString(61, u'a') << 400;
    QTest::newRow("62 units") << QString(62, u'a') << 422;
    QTest::newRow("empty") << QString() << 400;
}

void TestNotice::showAndHide()
{
    QFETCH(QString, message);
    QFETCH(int, width);

    ShowHWarning(message);
    THWarningForm* form = HWarningForm;
    QVERIFY(form->isVisible());
    QCOMPARE(form->lbWarning->text(), message);
    QCOMPARE(form->width(), width);
    QCOMPARE(form->x(), (screenWidth() - width) / 2);
    QVERIFY(form->ActivityIndicator1->isVisible());
    QVERIFY(QGuiApplication::overrideCursor());
    // Comparing cache keys checks that the override cursor carries the very pixmap of
    // databaseWaitCursor, not merely some wait shape.
    QCOMPARE(QGuiApplication::overrideCursor()->pixmap().cacheKey(),
             databaseWaitCursor().pixmap().cacheKey());

    HideHWarning();
    QVERIFY(!form->isVisible());
    // Hiding puts the width back to 400 even after a 422-wide show.
    QCOMPARE(form->width(), 400);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(HWarningForm, form); // kept for the next time
}

void TestNotice::showTwiceHideTwice()
{
    // 80 units give a candidate of 510, past 400, so the width is 530.
    ShowHWarning(QString(80, u'w')); // 530 wide
    THWarningForm* form = HWarningForm;
    form->cxLabel1->setText(QStringLiteral("left over"));
    const int top = form->y();
    ShowHWarning(QStringLiteral("curta")); // within the threshold: keeps the wide width
    QCOMPARE(HWarningForm, form);
    QCOMPARE(form->lbWarning->text(), QStringLiteral("curta"));
    // A repeated show clears the grey label, so text set between shows does not survive.
    QVERIFY(form->cxLabel1->text().isEmpty());
    QCOMPARE(form->width(), 530);
    QCOMPARE(form->x(), (screenWidth() - 530) / 2);
    QCOMPARE(form->y(), top);        // only recentred horizontally
    // 70 units give 450 and a width of 470. The width shrinks from 530, so once past the threshold
    // the current width is ignored.
    ShowHWarning(QString(70, u'n')); // past the threshold: its own, narrower width
    QCOMPARE(form->width(), 470);

    HideHWarning();
    QVERIFY(!QGuiApplication::overrideCursor()); // one restore balances both shows
    QVERIFY(!form->isVisible());
    // A second hide with nothing shown must leave the cursor and the form unchanged.
    HideHWarning();
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!form->isVisible());
    QCOMPARE(form->width(), 400);
}

void TestNotice::indicatorTurns()
{
    ShowHWarning(QStringLiteral("girando"));
    const ActivityIndicator* indicator = HWarningForm->ActivityIndicator1;
    QVERIFY(indicator->isAnimating());
    const int first = indicator->frame();
    // QTRY_VERIFY keeps processing events until the frame changes or the default timeout runs out,
    // which lets the animation timer fire.
    QTRY_VERIFY(indicator->frame() != first);
    const QImage image = HWarningForm->ActivityIndicator1->grab().toImage();
    bool white = false;
    // Lightness ranges from 0 to 255. The scan stops at the first pixel above 240.
    for (int y = 0; y < image.height() && !white; ++y)
        for (int x = 0; x < image.width() && !white; ++x)
            white = image.pixelColor(x, y).lightness() > 240;
    QVERIFY2(white, "the indicator paints in white");
    HideHWarning();
}

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
