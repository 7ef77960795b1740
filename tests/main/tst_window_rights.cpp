// The main window's rights as the attendants meet them: the real window on the offscreen platform, a
// real database file, the real data module; login dialogs and message boxes answered as they come.
// An attendant of type "U", on a fresh console or after an administrator on the same console, must
// reach no administrator's sheet by any key and no administrator's action by any call, and must find
// nothing the administrator read.
#include "MainWindowFixture.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "admin/ListRefresher.h"
#include "admin/TeamTimelinePage.h"
#include "admin/uUsuarioCadastro.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/data/GridQuery.h"
#include "app/session/Rights.h"
#include "login/uLogin.h"
#include "main/PresenceLogView.h"
#include "widgets/LabeledDBCtrls.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

const QString AnaEmail = QStringLiteral("ana@x");
const QString AnaPassword = QStringLiteral("a");
const QString CaioEmail = QStringLiteral("caio@x");
const QString CaioPassword = QStringLiteral("c");

QString refusal(const QString& action)
{
    return withFullStop(administratorOnlyText(action));
}

// What the administrator did before logging out, on the same console.
enum class Before
{
    Nothing,       // the attendant is the console's first
    UsersList,     // the attendants list showing
    TeamView,      // the team's timeline showing
    History,       // another attendant's history showing
    Administrator, // no log-out: the administrator stays signed in
};

// The ways a tab widget can be made to change sheets without the program choosing.
enum class Route
{
    CtrlTab,
    CtrlShiftTab,
    CtrlBacktab,
    CtrlPageDown,
    CtrlPageUp,
    TabBarArrows,
    TabBarWheel,
    TabBarIndex,
    Accessibility,
    Mnemonics,
};

const QList<Route> AllRoutes{
    Route::CtrlTab,      Route::CtrlShiftTab, Route::CtrlBacktab, Route::CtrlPageDown,  Route::CtrlPageUp,
    Route::TabBarArrows, Route::TabBarWheel,  Route::TabBarIndex, Route::Accessibility, Route::Mnemonics};

const char* routeName(Route route)
{
    switch (route) {
    case Route::CtrlTab:
        return "Ctrl+Tab";
    case Route::CtrlShiftTab:
        return "Ctrl+Shift+Tab";
    case Route::CtrlBacktab:
        return "Ctrl+Backtab";
    case Route::CtrlPageDown:
        return "Ctrl+PgDn";
    case Route::CtrlPageUp:
        return "Ctrl+PgUp";
    case Route::TabBarArrows:
        return "the tab bar's arrow keys";
    case Route::TabBarWheel:
        return "the wheel over the tab bar";
    case Route::TabBarIndex:
        return "the tab bar's own switch (a click on a tab)";
    case Route::Accessibility:
        return "an accessibility action on a tab";
    case Route::Mnemonics:
        return "a mnemonic in a tab's caption";
    }
    return "?";
}

using Step = std::function<void()>;

// Each key twice at the page control, its tab bar and the sheet on screen (from where it travels
// up); `after` runs after every single press.
void pressTwice(TFMain* w, Qt::Key key, Qt::KeyboardModifiers modifiers, const Step& after)
{
    for (int i = 0; i < 2; ++i) {
        for (QWidget* target : {static_cast<QWidget*>(w->Pagina), static_cast<QWidget*>(w->Pagina->tabBar()),
                                w->Pagina->currentWidget()}) {
            QTest::keyClick(target, key, modifiers);
            after();
        }
    }
}

void wheel(QWidget* target, int delta)
{
    const QPointF at(5, 5);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Takes `route` step by step; `after` runs after each step.
void drive(TFMain* w, Route route, const Step& after)
{
    QTabBar* bar = w->Pagina->tabBar();
    switch (route) {
    case Route::CtrlTab:
        pressTwice(w, Qt::Key_Tab, Qt::ControlModifier, after);
        break;
    case Route::CtrlShiftTab:
        pressTwice(w, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, after);
        break;
    case Route::CtrlBacktab:
        pressTwice(w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, after);
        break;
    case Route::CtrlPageDown:
        pressTwice(w, Qt::Key_PageDown, Qt::ControlModifier, after);
        break;
    case Route::CtrlPageUp:
        pressTwice(w, Qt::Key_PageUp, Qt::ControlModifier, after);
        break;
    case Route::TabBarArrows:
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}) {
            QTest::keyClick(bar, key);
            after();
        }
        break;
    case Route::TabBarWheel:
        for (int delta : {-120, -120, 120, 120, 120}) {
            wheel(bar, delta);
            after();
        }
        break;
    case Route::TabBarIndex:
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            after();
        }
        break;
    case Route::Accessibility:
        if (QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar)) {
            for (int i = 0; i < tabs->childCount(); ++i) {
                QAccessibleInterface* tab = tabs->child(i);
                if (QAccessibleActionInterface* actions = tab ? tab->actionInterface() : nullptr) {
                    for (const QString& name : actions->actionNames()) {
                        actions->doAction(name);
                        after();
                    }
                }
            }
        }
        break;
    case Route::Mnemonics: {
        // None of today's captions carries one; one that did must reach nothing either. The letters
        // avoid the side menu's own keys (Alt+U opens "Usuários" for an administrator, rightly).
        const QStringList captions{QStringLiteral("&Index"), QStringLiteral("L&og"),
                                   QStringLiteral("Usuá&rios"), QStringLiteral("E&quipe")};
        QStringList before;
        for (int i = 0; i < w->Pagina->count(); ++i) {
            before << w->Pagina->tabText(i);
            w->Pagina->setTabText(i, captions.value(i));
        }
        for (Qt::Key key : {Qt::Key_I, Qt::Key_O, Qt::Key_R, Qt::Key_Q}) {
            QTest::keyClick(w, key, Qt::AltModifier);
            after();
        }
        for (int i = 0; i < w->Pagina->count(); ++i)
            w->Pagina->setTabText(i, before.value(i));
        break;
    }
    }
}

// Empty when sheet `k` is on screen and its tab is the only visible one; otherwise what is wrong.
QString sheetProblem(const TFMain* w, int k)
{
    QStringList problems;
    if (w->Pagina->currentIndex() != k)
        problems << QStringLiteral("sheet %1 current instead of %2").arg(w->Pagina->currentIndex()).arg(k);
    for (int i = 0; i < w->Pagina->count(); ++i) {
        if (w->Pagina->isTabVisible(i) != (i == k))
            problems << QStringLiteral("tab %1 %2")
                            .arg(i)
                            .arg(i == k ? QStringLiteral("hidden") : QStringLiteral("visible"));
    }
    for (int i = 0; i < w->Pagina->count(); ++i) {
        if (i != k && w->Pagina->widget(i)->isVisible())
            problems << QStringLiteral("sheet %1 shown").arg(i);
    }
    return problems.join(QStringLiteral(", "));
}

// Nothing the administrator read is held by the window's models.
QString heldRows(const TFMain* w)
{
    QStringList held;
    if (const int n = w->pageUsers->DsUsers()->rowCount())
        held << QStringLiteral("%1 rows in the attendants list").arg(n);
    if (const auto n = w->pageEquipe->chart()->rows().size())
        held << QStringLiteral("%1 rows in the team's timeline").arg(n);
    return held.join(QStringLiteral(", "));
}

// Runs `act` on the first edit dialog that comes up; true once it has.
std::function<bool(QWidget*)> onEditDialog(std::function<void(TFUsuarioCadastro*)> act)
{
    auto done = std::make_shared<bool>(false);
    return [done, act](QWidget* widget) {
        auto* dialog = qobject_cast<TFUsuarioCadastro*>(widget);
        if (!dialog || *done)
            return false;
        *done = true;
        act(dialog);
        return true;
    };
}

// The dialogs on screen besides login dialogs, by name.
QStringList openDialogs()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) && widget->isVisible() && !qobject_cast<TFLogin*>(widget))
            names << widget->objectName();
    }
    return names;
}

// A console with Ana (administrator), Bruno and Caio (type "U") on which `before` happened; Caio is
// signed in at the end unless the administrator stays.
struct Scenario
{
    explicit Scenario(Before before)
    {
        ana = console.db.addAttendant(QStringLiteral("Ana"), AnaEmail, AnaPassword, QStringLiteral("A"));
        bruno =
            console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"),
                                    QStringLiteral("U"), QStringLiteral("ON"), QStringLiteral("Vendas"));
        caio = console.db.addAttendant(QStringLiteral("Caio"), CaioEmail, CaioPassword);
        if (before == Before::Nothing) {
            w = console.startSignedIn(CaioEmail, CaioPassword);
            return;
        }
        w = console.startSignedIn(AnaEmail, AnaPassword);
        if (!w)
            return;
        switch (before) {
        case Before::UsersList:
            w->imgUsersClick();
            break;
        case Before::TeamView:
            w->imgEquipeClick();
            break;
        case Before::History:
            w->showAttendantHistory(QString::number(bruno), QStringLiteral("Bruno"));
            break;
        default:
            break;
        }
        if (before == Before::Administrator)
            return;
        console.watcher.answer(QMessageBox::Yes);
        console.plan << Console::signIn(CaioEmail, CaioPassword);
        w->btnSairClick();
        if (!headerWritten(w, CaioEmail))
            w = nullptr;
    }

    Console console;
    qint64 ana = 0;
    qint64 bruno = 0;
    qint64 caio = 0;
    TFMain* w = nullptr;
};

void addBeforeColumn()
{
    QTest::addColumn<int>("before");
}

} // namespace

class RightsTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { resetTerminateRequest(); }
    void noSheetByAnyKey_data();
    void noSheetByAnyKey();
    void administratorsActionsRefused_data();
    void administratorsActionsRefused();
    void logOutLeavesNothingBehind();
};

void RightsTest::noSheetByAnyKey_data()
{
    addBeforeColumn();
    QTest::newRow("attendant, fresh console") << int(Before::Nothing);
    QTest::newRow("attendant after the administrator's list") << int(Before::UsersList);
    QTest::newRow("attendant after the team's timeline") << int(Before::TeamView);
    QTest::newRow("attendant after another's history") << int(Before::History);
    QTest::newRow("administrator") << int(Before::Administrator);
}

// From every sheet the attendant may open, no key and no other route changes the sheet: the page
// control switches only when the program selects, and the tab strip shows the sheet on screen.
void RightsTest::noSheetByAnyKey()
{
    QFETCH(int, before);
    Scenario s{Before(before)};
    TFMain* w = s.w;
    QVERIFY(w);
    const bool administrator = Before(before) == Before::Administrator;
    const QStringList dump = s.console.db.dump();

    QList<int> sheets{TFMain::SheetIndex, TFMain::SheetLog};
    if (administrator)
        sheets << TFMain::SheetUsers << TFMain::SheetTeam;
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    for (int sheet : sheets) {
        switch (sheet) {
        case TFMain::SheetIndex:
            w->imgUserClick();
            break;
        case TFMain::SheetLog:
            w->imgLogClick();
            break;
        case TFMain::SheetUsers:
            w->imgUsersClick();
            break;
        case TFMain::SheetTeam:
            w->imgEquipeClick();
            break;
        }
        QVERIFY2(sheetProblem(w, sheet).isEmpty(), qPrintable(sheetProblem(w, sheet)));
        for (Route route : AllRoutes) {
            QStringList problems;
            drive(w, route, [&] {
                QCoreApplication::processEvents();
                QString problem = sheetProblem(w, sheet);
                if (!administrator && !heldRows(w).isEmpty())
                    problem += u' ' + heldRows(w);
                if (!problem.isEmpty())
                    problems << problem;
            });
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 from sheet %2: %3")
                                                        .arg(QLatin1String(routeName(route)))
                                                        .arg(sheet)
                                                        .arg(problems.join(QStringLiteral("; ")))));
        }
    }
    if (!administrator) {
        // The attendant's own history, never anyone else's.
        QCOMPARE(w->SqlLog->ParamByName(QStringLiteral("ID")).AsString(), QString::number(s.caio));
    }
    QCOMPARE(s.console.db.dump(), dump);
    QVERIFY2(s.console.errors.isEmpty(), qPrintable(s.console.errors.join(u'\n')));
}

enum class WindowAction
{
    UsersEntry,
    TeamEntry,
    History,
    BackToList,
    ListMenuEdit,
    ListMenuSwitch,
};

void RightsTest::administratorsActionsRefused_data()
{
    addBeforeColumn();
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("name");
    for (Before before : {Before::Nothing, Before::UsersList}) {
        const char* who = before == Before::Nothing ? "fresh console" : "after the administrator's list";
        const auto row = [&](const char* what, WindowAction action, const QString& name) {
            QTest::addRow("%s, %s", what, who) << int(before) << int(action) << name;
        };
        row("Usuários", WindowAction::UsersEntry, QStringLiteral("Usuários"));
        row("Equipe", WindowAction::TeamEntry, QStringLiteral("Equipe"));
        row("Histórico", WindowAction::History, QStringLiteral("Histórico"));
        row("back to the list from a history", WindowAction::BackToList, QStringLiteral("Usuários"));
        row("Alterar Usuário", WindowAction::ListMenuEdit, QStringLiteral("Alterar Usuário"));
        row("Trocar Status", WindowAction::ListMenuSwitch, QStringLiteral("Trocar Status"));
    }
}

// Each administrator's action called directly as an attendant of type "U": a Portuguese refusal,
// the web view still on screen, nothing read, nothing written, no dialog.
void RightsTest::administratorsActionsRefused()
{
    QFETCH(int, before);
    QFETCH(int, action);
    QFETCH(QString, name);
    Scenario s{Before(before)};
    TFMain* w = s.w;
    QVERIFY(w);
    const QStringList dump = s.console.db.dump();
    QStringList dialogs;
    s.console.otherDialogs = [&](QWidget* widget) {
        dialogs << widget->objectName();
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        return true;
    };

    switch (WindowAction(action)) {
    case WindowAction::UsersEntry:
        w->imgUsersClick();
        break;
    case WindowAction::TeamEntry:
        w->imgEquipeClick();
        break;
    case WindowAction::History:
        w->showAttendantHistory(QString::number(s.ana), QStringLiteral("Ana"));
        break;
    case WindowAction::BackToList:
        emit w->pnTempoOnline->backToList();
        break;
    case WindowAction::ListMenuEdit:
        w->pageUsers->AlterarUsurio1()->trigger();
        break;
    case WindowAction::ListMenuSwitch:
        s.console.watcher.answer(QMessageBox::Yes);
        w->pageUsers->ppTrocarStatus()->trigger();
        break;
    }

    QCOMPARE(s.console.errors, QStringList{refusal(name)});
    QVERIFY2(sheetProblem(w, TFMain::SheetIndex).isEmpty(), qPrintable(sheetProblem(w, TFMain::SheetIndex)));
    QVERIFY2(heldRows(w).isEmpty(), qPrintable(heldRows(w)));
    QCOMPARE(w->DSLog->rowCount(), 0);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(u',')));
    QVERIFY(!s.console.dm->User->Active());
    QCOMPARE(s.console.db.dump(), dump);
}

// An administrator with the list, the team's timeline and another attendant's history read, and the
// edit dialog open with a change typed, is logged out (the log-out can come while a dialog is up).
// Before the login dialog shows, every view is emptied, the dialog is gone unwritten and nothing
// re-reads; after an attendant signs in nothing of it comes back.
void RightsTest::logOutLeavesNothingBehind()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana"), AnaEmail, AnaPassword, QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    console.db.addAttendant(QStringLiteral("Caio"), CaioEmail, CaioPassword);
    console.db.exec(
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)"),
        {bruno, QStringLiteral("2024-06-10 09:00:00.000"), QStringLiteral("ON"), QString()});
    AppSettings settings;
    settings.database = console.db.settings();
    settings.webStartPage = console.startPage;
    settings.adminRefreshSeconds = 1;
    console.plan << Console::signIn(AnaEmail, AnaPassword);
    console.start(settings);
    TFMain* w = console.window.get();
    QTRY_VERIFY(headerWritten(w, AnaEmail));

    w->imgEquipeClick();
    QVERIFY(!w->pageEquipe->chart()->rows().isEmpty());
    w->showAttendantHistory(QString::number(bruno), QStringLiteral("Bruno"));
    QVERIFY(w->DSLog->rowCount() > 0);
    w->imgUsersClick();
    QVERIFY(w->pageUsers->DsUsers()->rowCount() > 0);
    const qint64 edited = w->pageUsers->SqlUsers()->FieldAsString(QStringLiteral("ID")).toLongLong();
    const QVariant editedName =
        console.db.scalar(QStringLiteral("select NOME from WHATS_ATENDENTES where id = ?"), {edited});

    struct AtLogin
    {
        int listRows = -1;
        qsizetype teamRows = -1;
        int logRows = -1;
        bool listRefreshing = true;
        bool teamRefreshing = true;
        bool bufferOpen = true;
        QStringList dialogs;
        int sheet = -1;
    } atLogin;
    console.otherDialogs = onEditDialog([w](TFUsuarioCadastro* dialog) {
        dialog->LabeledDBEdit1->selectAll();
        QTest::keyClicks(dialog->LabeledDBEdit1, QStringLiteral("nome trocado"));
        QTimer::singleShot(0, w, [w] { w->DeslogarUsuario(); });
    });
    console.watcher.answer(QMessageBox::Yes);
    console.plan << [&](QDialog* dialog) {
        atLogin = {w->pageUsers->DsUsers()->rowCount(),
                   w->pageEquipe->chart()->rows().size(),
                   w->DSLog->rowCount(),
                   w->pageUsers->refresher()->active(),
                   w->pageEquipe->refreshActive(),
                   console.dm->User->Active(),
                   openDialogs(),
                   w->Pagina->currentIndex()};
        Console::signIn(CaioEmail, CaioPassword)(dialog);
    };
    w->pageUsers->AlterarUsurio1Click();

    QCOMPARE(console.loginDialogs, 2);
    QCOMPARE(atLogin.listRows, 0);
    QCOMPARE(atLogin.teamRows, 0);
    QCOMPARE(atLogin.logRows, 0);
    QVERIFY(!atLogin.listRefreshing);
    QVERIFY(!atLogin.teamRefreshing);
    QVERIFY(!atLogin.bufferOpen);
    QVERIFY2(atLogin.dialogs.isEmpty(), qPrintable(atLogin.dialogs.join(u',')));
    QCOMPARE(atLogin.sheet, int(TFMain::SheetIndex));

    // Caio signed in; the edit dialog's handler has ended since, and nothing came back.
    QVERIFY(headerWritten(w, CaioEmail));
    QVERIFY2(heldRows(w).isEmpty(), qPrintable(heldRows(w)));
    QCOMPARE(w->DSLog->rowCount(), 0);
    QVERIFY(!w->pageUsers->refresher()->active());
    QVERIFY(!w->pageEquipe->refreshActive());
    QVERIFY2(sheetProblem(w, TFMain::SheetIndex).isEmpty(), qPrintable(sheetProblem(w, TFMain::SheetIndex)));
    QCOMPARE(console.db.scalar(QStringLiteral("select NOME from WHATS_ATENDENTES where id = ?"), {edited}),
             editedName);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<RightsTest>(argc, argv);
}

#include "tst_window_rights.moc"
