// The main window driven as the attendant drives it: real widgets on the offscreen platform, the real
// web engine, a real database file and the real data module; login dialogs and message boxes are
// answered as they come up.
#include "MainWindowFixture.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/data/GridQuery.h"
#include "app/session/Rights.h"
#include "main/DateLine.h"
#include "main/PictureButton.h"
#include "main/Sheets.h"
#include "web/WebPage.h"
#include "web/WebPane.h"
#include "web/WebWindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {
const QString Question = QStringLiteral("Deseja realmente Deslogar do Sistema?");

// Counts the tabs that QTabWidget::isTabVisible reports as shown. At creation this is 3 of the 4
// sheets, because "Equipe" starts hidden. After any sign-in the tests expect 1, so only the
// current sheet's tab is on the bar.
int visibleTabs(const QTabWidget* pages)
{
    int n = 0;
    for (int i = 0; i < pages->count(); ++i)
        n += pages->isTabVisible(i) ? 1 : 0;
    return n;
}

// QDir::cleanPath normalises separators, drops a trailing slash and collapses "." and ".."
// segments. Two spellings of the same folder, such as "a/b/" and "a/./b", therefore compare equal.
QString folderOf(const QString& path)
{
    return QDir::cleanPath(path);
}
} // namespace

// Each private slot is a QtTest test function. A slot ending in "_data" supplies the rows for the
// test of the same name, and QFETCH reads them.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void layoutAtCreation();
    void clockWritesTheDateLine();
    void workingDay();
    void usersEntry_data();
    void usersEntry();
    void logViewShowsOwnRowsNewestFirst();
    void logViewErrorLeavesGridEmpty();
    void notificationClickShowsTheWebView();
    void closeRequestIsRefusedAndAsks();
    void sessionEnd_data();
    void sessionEnd();
    void sairInFirstDialogStillFinishesActivation();
    void signInNeverInheritsRights_data();
    void signInNeverInheritsRights();
    void consoleWindowsCloseForTheNextAttendant_data();
    void consoleWindowsCloseForTheNextAttendant();
};

// QtTest calls cleanup after every test function and after every data row. Clearing the terminate
// request here stops a test that ended the program (session end, "Sair", "Atualizar") from leaking
// into the next test's terminateRequested() check.
void MainWindowTest::cleanup()
{
    resetTerminateRequest();
}

// The window is built from default settings with no Console, data module or login dialog, so
// everything checked here is the state before any activation.
void MainWindowTest::layoutAtCreation()
{
    AppSettings settings;
    TFMain window(settings);

    QCOMPARE(window.windowTitle(), QStringLiteral("Atendimento Taruvi"));
    QCOMPARE(window.size(), QSize(884, 579));
    // primaryScreen() may return null; the centring check is then skipped. A Manhattan tolerance
    // of 2 absorbs integer rounding when centring the 884×579 window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint offset = window.geometry().center() - screen->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, "the window is centred on the screen");
    }
    QCOMPARE(window.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(window.font().pointSize(), 8);

    // Header lines as designed, before anyone signs in.
    QCOMPARE(window.lblData->text(), QStringLiteral("Data"));
    QCOMPARE(window.lblEmail->text(), QStringLiteral("    Email :"));
    QCOMPARE(window.lblUsuario->text(), QStringLiteral("Usuário :"));
    for (QWidget* line :
         std::initializer_list<QWidget*>{window.lblData, window.lblEmail, window.lblUsuario}) {
        QCOMPARE(line->font().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(line->font().pointSize(), 14);
        QVERIFY(line->font().bold());
    }
    QVERIFY(window.lblData->alignment() & Qt::AlignHCenter);
    QCOMPARE(window.lblEmail->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(window.Panel4->palette().color(QPalette::Window), QColor(160, 160, 164));
    QCOMPARE(window.pnMenu->palette().color(QPalette::Window), QColor(160, 160, 164));

    // The pictures explain themselves: their hint, and the key of those that have one.
    QCOMPARE(window.imgAtualiza->toolTip(), QStringLiteral("Atualização do Sistema"));
    QCOMPARE(window.btnSair->toolTip(), QStringLiteral("Sair (Ctrl+Shift+Q)"));
    QCOMPARE(window.Image1->toolTip(), QStringLiteral("Minimizar"));
    QCOMPARE(window.imgSenha->toolTip(), QStringLiteral("Trocar Senha (Alt+S)"));
    QCOMPARE(window.imgLog->toolTip(), QStringLiteral("Log do Sistema (Alt+L)"));
    QCOMPARE(window.imgUsers->toolTip(), QStringLiteral("Lista de Usuários (Alt+U)"));
    // Captions are found by a height of 13, either the laid-out height or the maximum height,
    // since geometry may not be final before the window is shown. Each must be a bold Tahoma
    // QLabel and not a PictureButton, so clicking a caption triggers nothing.
    QStringList captions;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->height() == 13 || label->maximumHeight() == 13) {
            captions << label->text();
            QVERIFY(label->font().bold());
            QCOMPARE(label->font().family(), QStringLiteral("Tahoma"));
            QVERIFY(!qobject_cast<const PictureButton*>(label));
        }
    }
    // Sorting makes the comparison independent of the order in which findChildren returns the
    // labels.
    captions.sort();
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Atualizar"), QStringLiteral("Deslogar"), QStringLiteral("Equipe"),
                          QStringLiteral("LOG"), QStringLiteral("Minimizar"), QStringLiteral("Senha"),
                          QStringLiteral("Usuários")}));

    // Side menu and the administrator's entry start hidden; all three tabs exist, "Index" current.
    QVERIFY(window.pnMenu->isHidden());
    QVERIFY(window.imgUsers->isHidden());
    QVERIFY(window.lblUser->isHidden());
    QVERIFY(window.imgEquipe->isHidden());
    QVERIFY(window.lblEquipe->isHidden());
    // The administrator's team timeline is a fourth sheet, its tab hidden from the start.
    QCOMPARE(window.Pagina->count(), 4);
    QCOMPARE(window.Pagina->tabText(0), QStringLiteral("Index"));
    QCOMPARE(window.Pagina->tabText(1), QStringLiteral("Log"));
    QCOMPARE(window.Pagina->tabText(2), QStringLiteral("Usuários"));
    QCOMPARE(window.Pagina->tabText(3), QStringLiteral("Equipe"));
    QVERIFY(!window.Pagina->isTabVisible(3));
    QCOMPARE(visibleTabs(window.Pagina), 3);
    QCOMPARE(window.Pagina->currentIndex(), 0);
    QCOMPARE(window.Pagina->tabPosition(), QTabWidget::South);
    // The Users sheet is the tbUsers widget, and pageUsers is placed inside it rather than being a
    // sheet itself.
    QCOMPARE(window.Pagina->widget(2), window.tbUsers);
    QCOMPARE(window.pageUsers->parentWidget(), window.tbUsers);

    // The web engine does not start before the activation sequence.
    QVERIFY(!window.Browser->view());

    // The presence log query: closed, its text exactly so, its parameter "1".
    QCOMPARE(window.SqlLog->SQL(),
             (QStringList{QStringLiteral("Select "), QStringLiteral("hora DATA,"),
                          QStringLiteral("status STATUS,"), QStringLiteral("OBS OBSERVAÇÃO"),
                          QStringLiteral("from WHATS_log"), QStringLiteral("where idatendente = :id"),
                          QStringLiteral("order by hora desc, ID desc")}));
    // Before any sign-in the ID parameter holds the string "1" and the query is not open.
    QCOMPARE(window.SqlLog->ParamByName(QStringLiteral("ID")).Value(), QVariant(QStringLiteral("1")));
    QVERIFY(!window.SqlLog->Active());
    QCOMPARE(window.DBGrid1->model(), window.DSLog);
    // With the query closed, the grid's model exposes no columns at all, not even the three
    // titles.
    QCOMPARE(window.DSLog->columnCount(), 0);
    // Panel2 is capped at a maximum height of 41, and its actual height never exceeds that cap.
    QCOMPARE(window.Panel2->height() <= 41 && window.Panel2->maximumHeight() == 41, true);
    QCOMPARE(window.DBGrid1->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(window.DBGrid1->horizontalHeader()->font().family(), QStringLiteral("Tahoma"));

    // The clock belongs to the window.
    auto* clock = window.findChild<QTimer*>(QStringLiteral("Clock"));
    QVERIFY(clock);
    QCOMPARE(clock->interval(), 1000);
    QVERIFY(clock->isActive());
}

void MainWindowTest::clockWritesTheDateLine()
{
    AppSettings settings;
    TFMain window(settings);
    // A single event pass cannot reach a 1000 ms timeout, so the label must still hold its design
    // text.
    QCoreApplication::processEvents();
    QCOMPARE(window.lblData->text(), QStringLiteral("Data")); // nothing before the first tick

    // Waits up to three clock intervals for the first tick to rewrite the label.
    QTRY_VERIFY_WITH_TIMEOUT(window.lblData->text() != QStringLiteral("Data"), 3000);
    const QDateTime now = QDateTime::currentDateTime();
    // Two candidates are accepted because the tick may have run in the second before `now` was
    // read. For example, a tick at 10:00:00.9 and a read at 10:00:01.0 give labels for 10:00:00
    // and 10:00:01.
    const QStringList candidates{dateLineText(QLocale::system(), now),
                                 dateLineText(QLocale::system(), now.addSecs(-1))};
    QVERIFY2(candidates.contains(window.lblData->text()), qPrintable(window.lblData->text()));
}

void MainWindowTest::workingDay()
{
    // Ana has type "A", which shows the Users entry; Bruno has type "U". The test follows one
    // attendant signing in, browsing, logging out and the next one signing in.
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com.br"),
                                QStringLiteral("s3nha"), QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno Lima"), QStringLiteral("bruno@taruvi.com.br"),
                                QStringLiteral("b"), QStringLiteral("U"));
    // The answer for the first login dialog is queued before start(), because that dialog comes up
    // during activation.
    console.plan << Console::signIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"));
    console.start();
    TFMain* w = console.window.get();

    // First activation: one login dialog over the window at its design size, then the header.
    QTRY_VERIFY(headerWritten(w, QStringLiteral("ana@taruvi.com.br")));
    QCOMPARE(console.loginDialogs, 1);
    // The window was at its design size, not maximised, while the one login dialog was up. It is
    // maximised only afterwards.
    QCOMPARE(console.maximisedDuringLogin, QList<bool>{false});
    QVERIFY(w->isMaximized());
    QCOMPARE(w->lblUsuario->text(), QStringLiteral(" Usuário : Ana Souza"));
    QCOMPARE(w->Pagina->currentIndex(), 0);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    QVERIFY(!w->imgUsers->isHidden());
    QVERIFY(!w->lblUser->isHidden());
    QVERIFY(w->pnMenu->isHidden());
    // The sign-in writes one log row: status "ON" with an empty observation. The attendant's
    // stored status becomes "ON".
    QCOMPARE(console.logOf(ana), (QList<QStringList>{{QStringLiteral("ON"), QString()}}));
    QCOMPARE(console.statusOf(ana), QStringLiteral("ON"));

    // The header's blocks as designed.
    QCOMPARE(w->pnTop->height(), 73);
    QCOMPARE(w->Panel4->width(), 75);
    QCOMPARE(w->pnSair->width(), 66);
    // pnSair is flush with the right edge of pnTop: its right() equals the width minus 1.
    QCOMPARE(w->pnSair->geometry().right(), w->pnTop->width() - 1);
    QCOMPARE(w->pnUsuario->width(), 633);
    QCOMPARE(w->pnUsuario->x(), 0);
    QCOMPARE(w->Panel6->width(), 66);
    QCOMPARE(w->Panel6->geometry().right(), w->Panel5->width() - 1);
    QCOMPARE(w->btnSair->height(), 60);
    QCOMPARE(w->lblData->height(), 28);
    QCOMPARE(w->lblEmail->height(), 23);
    QCOMPARE(w->lblUsuario->height(), 22);

    // The web view runs on the signed-in attendant's own profile, in their subfolder of the program
    // folder's profile folder, and shows the start page.
    QWebEngineView* view = w->Browser->view();
    QVERIFY(view);
    QCOMPARE(view->page()->profile(), w->Browser->profile());
    QVERIFY(!w->Browser->profile()->isOffTheRecord());
    // The profile folder is the program folder, then the profile folder name, then '/', then the
    // attendant's id. For an id of 1 it ends in ".../<profileFolderName>/1". Both storage and
    // cache paths must resolve to that folder.
    const QString profileFolder =
        programFolder() + WebPane::profileFolderName() + u'/' + QString::number(ana);
    QCOMPARE(folderOf(w->Browser->profile()->persistentStoragePath()), folderOf(profileFolder));
    QCOMPARE(folderOf(w->Browser->profile()->cachePath()), folderOf(profileFolder));
    // Page loading is asynchronous, so the title is polled until the start page reports "Entrar".
    QTRY_COMPARE(view->title(), QStringLiteral("Entrar"));
    QCOMPARE(view->url(), console.startPage);

    // Captions do nothing; the avatar opens the menu.
    QTest::mouseClick(w->findChild<QLabel*>(QStringLiteral("lblDeslogar")), Qt::LeftButton);
    QVERIFY(console.watcher.boxes().isEmpty());
    QTest::mouseClick(w->imgUser, Qt::LeftButton);
    QVERIFY(!w->pnMenu->isHidden());
    QCOMPARE(w->Pagina->currentIndex(), 0);

    // The administrator's list, on the window's connection.
    QTest::mouseClick(w->imgUsers, Qt::LeftButton);
    QCOMPARE(w->Pagina->currentIndex(), 2);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    QVERIFY(w->pageUsers->SqlUsers() && w->pageUsers->SqlUsers()->Active());
    QCOMPARE(w->pageUsers->SqlUsers()->model()->rowCount(), 2);

    // The log view: the attendant's own rows.
    QTest::mouseClick(w->imgLog, Qt::LeftButton);
    QCOMPARE(w->Pagina->currentIndex(), 1);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    // Column 1 is STATUS. Ana's only row so far is her "ON" sign-in.
    QCOMPARE(gridColumn(w->DSLog, 1), QStringList{QStringLiteral("ON")});

    // "Deslogar" answered No: nothing changes.
    console.watcher.answer(QMessageBox::No);
    QTest::mouseClick(w->btnSair, Qt::LeftButton);
    QCOMPARE(console.watcher.texts(), QStringList{Question});
    QCOMPARE(console.watcher.boxes().constFirst().title, QStringLiteral("Confirm"));
    QVERIFY(!w->pnMenu->isHidden());
    QCOMPARE(w->Pagina->currentIndex(), 1);
    // After "No" the module's status, the log, the menu, the sheet and the dialog count all stay
    // as they were.
    QCOMPARE(console.dm->FStatusUser, QStringLiteral("ON"));
    QCOMPARE(console.logOf(ana).size(), 1);
    QCOMPARE(console.loginDialogs, 1);

    // Answered Yes: "OFF" for Ana, menu inverted, "Index", and a new login dialog where Bruno signs in.
    console.watcher.clear();
    console.watcher.answer(QMessageBox::Yes);
    // Bruno's sign-in is queued before the click, because the new login dialog comes up inside the
    // log-out.
    console.plan << Console::signIn(QStringLiteral("bruno@taruvi.com.br"), QStringLiteral("b"));
    QTest::mouseClick(w->btnSair, Qt::LeftButton);
    QCOMPARE(console.watcher.texts(), QStringList{Question});
    QCOMPARE(console.loginDialogs, 2);
    // "Yes" appends an "OFF" row with an empty observation for Ana, and Bruno's sign-in makes his
    // status "ON".
    QCOMPARE(console.logOf(ana),
             (QList<QStringList>{{QStringLiteral("ON"), QString()}, {QStringLiteral("OFF"), QString()}}));
    QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
    QCOMPARE(console.statusOf(bruno), QStringLiteral("ON"));
    QVERIFY(w->pnMenu->isHidden());
    QCOMPARE(w->Pagina->currentIndex(), 0);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    // The header names Bruno and the Users entry follows his type: the rights are not inherited.
    QCOMPARE(w->lblUsuario->text(), QStringLiteral(" Usuário : Bruno Lima"));
    QCOMPARE(w->lblEmail->text(), QStringLiteral("     Email : bruno@taruvi.com.br"));
    QVERIFY(w->imgUsers->isHidden());
    QVERIFY(w->lblUser->isHidden());

    // The log view now reads Bruno's rows.
    w->imgUserClick();
    QTest::mouseClick(w->imgLog, Qt::LeftButton);
    QCOMPARE(gridColumn(w->DSLog, 1), QStringList{QStringLiteral("ON")});
    QCOMPARE(w->SqlLog->ParamByName(QStringLiteral("ID")).AsString(), QString::number(bruno));

    // A log-out with the menu hidden shows it.
    w->imgUserClick();
    QVERIFY(w->pnMenu->isHidden());
    console.watcher.answer(QMessageBox::Yes);
    console.plan << Console::signIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"));
    w->btnSairClick();
    QVERIFY(!w->pnMenu->isHidden());
    QCOMPARE(console.loginDialogs, 3);
    // Bruno's log now holds his "ON" and his "OFF".
    QCOMPARE(console.logOf(bruno).size(), 2);

    // Minimise and restore: the activation sequence does not run again.
    QTest::mouseClick(w->Image1, Qt::LeftButton);
    QVERIFY(w->isMinimized());
    w->showMaximized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(console.loginDialogs, 3);
    QVERIFY(console.errors.isEmpty());
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::usersEntry_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<bool>("shown");
    QTest::newRow("A") << QStringLiteral("A") << true;
    QTest::newRow("lower-case a") << QStringLiteral("a") << false;
    QTest::newRow("A and a blank") << QStringLiteral("A ") << false;
    QTest::newRow("empty") << QString() << false;
}

void MainWindowTest::usersEntry()
{
    QFETCH(QString, tipo);
    QFETCH(bool, shown);
    Console console;
    console.db.addAttendant(QStringLiteral("Carla"), QStringLiteral("carla@taruvi.com.br"),
                            QStringLiteral("c"), tipo);
    // startSignedIn returns the window, or null when sign-in did not complete, so QVERIFY fails
    // the row in that case.
    QVERIFY(console.startSignedIn(QStringLiteral("carla@taruvi.com.br"), QStringLiteral("c")));
    // The data module keeps the type exactly as stored, including a blank or an empty value.
    QCOMPARE(console.dm->FTipoUser, tipo);
    QCOMPARE(!console.window->imgUsers->isHidden(), shown);
    QCOMPARE(!console.window->lblUser->isHidden(), shown);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::logViewShowsOwnRowsNewestFirst()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    const qint64 carla =
        console.db.addAttendant(QStringLiteral("Carla"), QStringLiteral("carla@x"), QStringLiteral("c"));
    // Rows inserted out of time order, the way other consoles' rows interleave.
    const QString insert =
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)");
    console.db.exec(insert, {ana, QStringLiteral("2023-06-05 09:00:00.000"), QStringLiteral("ON"),
                             QStringLiteral("ana 1")});
    console.db.exec(insert, {bruno, QStringLiteral("2023-06-05 09:30:00.000"), QStringLiteral("ON"),
                             QStringLiteral("bruno")});
    console.db.exec(insert, {ana, QStringLiteral("2023-06-05 18:00:00.000"), QStringLiteral("OFF"),
                             QStringLiteral("ana 3")});
    console.db.exec(insert, {ana, QStringLiteral("2023-06-05 12:00:00.000"), QStringLiteral("OFF"),
                             QStringLiteral("ana 2")});
    // Signing in adds today's "ON" row with an empty observation. Being the newest, it sorts
    // first.
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    w->imgLogClick();
    QCOMPARE(w->Pagina->currentIndex(), 1);
    QCOMPARE(w->DSLog->columnCount(), 3);
    QCOMPARE(w->DSLog->headerData(0, Qt::Horizontal).toString(), QStringLiteral("DATA"));
    QCOMPARE(w->DSLog->headerData(1, Qt::Horizontal).toString(), QStringLiteral("STATUS"));
    QCOMPARE(w->DSLog->headerData(2, Qt::Horizontal).toString(), QStringLiteral("OBSERVAÇÃO"));
    // Today's sign-in first, then the history newest first; Bruno's row nowhere.
    QCOMPARE(gridColumn(w->DSLog, 2), (QStringList{QString(), QStringLiteral("ana 3"),
                                                   QStringLiteral("ana 2"), QStringLiteral("ana 1")}));
    QCOMPARE(gridColumn(w->DSLog, 1), (QStringList{QStringLiteral("ON"), QStringLiteral("OFF"),
                                                   QStringLiteral("OFF"), QStringLiteral("ON")}));
    // Column 0 holds the DATA value, whose text for row 1 starts with the inserted date.
    QVERIFY(gridColumn(w->DSLog, 0).at(1).startsWith(QStringLiteral("2023-06-05")));

    // Each click reads again: a row written meanwhile appears.
    console.db.exec(insert, {ana, QStringLiteral("2023-06-05 10:00:00.000"), QStringLiteral("ON"),
                             QStringLiteral("ana 1b")});
    w->imgLogClick();
    QCOMPARE(w->DSLog->rowCount(), 5);
    QCOMPARE(gridColumn(w->DSLog, 2).at(3), QStringLiteral("ana 1b"));

    // An attendant without rows: the three titles and an empty grid.
    console.dm->FIDUser = QString::number(carla);
    w->imgLogClick();
    QCOMPARE(w->DSLog->columnCount(), 3);
    QCOMPARE(w->DSLog->rowCount(), 0);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::logViewErrorLeavesGridEmpty()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);
    w->imgLogClick();
    QCOMPARE(w->DSLog->rowCount(), 1);

    // The table goes away under the console: the error is reported, the "Log" view stays selected
    // and the grid is empty, since the query was closed before it failed.
    w->imgUserClick(); // back to "Index"
    // Renaming the table makes the next log query fail while the rest of the database stays
    // usable.
    console.db.exec(QStringLiteral("alter table WHATS_LOG rename to WHATS_LOG_OLD"));
    w->imgLogClick();
    // The failure must be reported exactly once. The text is matched without case because the
    // query writes "WHATS_log" and the table is named "WHATS_LOG".
    QCOMPARE(console.errors.size(), 1);
    QVERIFY2(console.errors.constFirst().contains(QStringLiteral("WHATS_log"), Qt::CaseInsensitive),
             qPrintable(console.errors.constFirst()));
    QCOMPARE(w->Pagina->currentIndex(), 1);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    QCOMPARE(w->DSLog->rowCount(), 0);
    QVERIFY(!w->SqlLog->Active());
}

// A click on one of the web application's notifications brings the attendant back to its page,
// whatever view was open.
void MainWindowTest::notificationClickShowsTheWebView()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);
    w->imgLogClick();
    QCOMPARE(w->Pagina->currentIndex(), TFMain::SheetLog);

    // The notification signal is emitted directly, standing in for a click on a notification
    // inside the web view.
    emit w->Browser->notificationActivated();
    QCOMPARE(w->Pagina->currentIndex(), TFMain::SheetIndex);
    QCOMPARE(w->Pagina->tabBar()->isTabVisible(TFMain::SheetIndex), true);
    QCOMPARE(w->Pagina->tabBar()->isTabVisible(TFMain::SheetLog), false);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::closeRequestIsRefusedAndAsks()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    // No: the window stays, nothing is written.
    console.watcher.answer(QMessageBox::No);
    // close() returns false when the close event is ignored. Both answers refuse the close, so the
    // window stays visible either way.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(console.watcher.texts(), QStringList{Question});
    QCOMPARE(console.logOf(ana).size(), 1);
    QCOMPARE(console.loginDialogs, 1);

    // Yes: the window still stays; the attendant is logged out and a new login dialog comes up.
    console.watcher.answer(QMessageBox::Yes);
    console.plan << Console::signIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(console.loginDialogs, 2);
    // "Yes" logs out ("OFF") and the queued sign-in writes a fresh "ON", giving three rows in
    // order.
    QCOMPARE(console.logOf(ana), (QList<QStringList>{{QStringLiteral("ON"), QString()},
                                                     {QStringLiteral("OFF"), QString()},
                                                     {QStringLiteral("ON"), QString()}}));
    // Closing never requests termination; only session end and the flows that leave do.
    QVERIFY(!terminateRequested());
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::sessionEnd_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<bool>("logOutFirst");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::newRow("signed in") << true << false << QStringList{QStringLiteral("ON"), QStringLiteral("OFF")};
    QTest::newRow("already logged out")
        << true << true << QStringList{QStringLiteral("ON"), QStringLiteral("OFF")};
    QTest::newRow("nobody signed in yet") << false << false << QStringList{};
}

void MainWindowTest::sessionEnd()
{
    QFETCH(bool, signIn);
    QFETCH(bool, logOutFirst);
    QFETCH(QStringList, expectedLog);

    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    if (signIn) {
        QVERIFY(console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a")));
    } else {
        // Before the first activation: the data module exists, nobody has signed in.
        AppSettings settings;
        settings.webStartPage = console.startPage;
        setProgramFolderOverride(console.programDir.path());
        console.window = std::make_unique<TFMain>(settings);
        console.dm = std::make_unique<TDM>(console.db.settings());
        DM = console.dm.get();
        console.window->bindConnection(DM->Conn);
        DM->DataModuleCreate();
    }
    if (logOutFirst) {
        // Setting the status to "OFF" and then calling GravarLog with empty strings writes the
        // "OFF" row, reaching the logged-out state without a confirmation box or a login dialog.
        console.dm->FStatusUser = QStringLiteral("OFF");
        console.dm->GravarLog(QString(), QString());
    }
    // Cleared so that the empty-boxes check sees only what sessionEnding raises.
    console.watcher.clear();

    // The operating system ends the session: no question, "OFF" recorded once, the program ends.
    console.window->sessionEnding();
    QVERIFY(terminateRequested());
    QVERIFY(console.watcher.boxes().isEmpty());
    // Only the status, the first field of each log row, is compared against the expected list.
    QStringList statuses;
    for (const QStringList& row : console.logOf(ana))
        statuses << row.first();
    QCOMPARE(statuses, expectedLog);
    if (signIn)
        QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
    // A second notice (the session manager may ask again) writes nothing more.
    console.window->sessionEnding();
    QCOMPARE(console.logOf(ana).size(), expectedLog.size());
    // Only the signed-in rows went through a login dialog; the hand-built window never showed one.
    QCOMPARE(console.loginDialogs, signIn ? 1 : 0);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::sairInFirstDialogStillFinishesActivation()
{
    Console console;
    const qint64 ana = console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"),
                                               QStringLiteral("a"), QStringLiteral("A"));
    {
        QSettings ini(console.programDir.filePath(QStringLiteral("Quimbelo.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("web/host"), QStringLiteral("localhost"));
    }
    // The settings are loaded from that file and the program folder, with the database replaced by
    // the test database.
    AppSettings settings = AppSettings::load(console.programDir.filePath(QStringLiteral("Quimbelo.ini")),
                                             console.programDir.path());
    settings.database = console.db.settings();
    // The first login dialog is answered by leaving instead of signing in.
    console.plan << Console::leave();
    console.start(settings);
    TFMain* w = console.window.get();

    // Even after leaving, activation completes: the header is written with an empty email, the
    // window is maximised, the administrator's entry is hidden and only the Index tab shows.
    QTRY_VERIFY(terminateRequested());
    QTRY_VERIFY(headerWritten(w, QString()));
    QVERIFY(w->isMaximized());
    QCOMPARE(w->lblUsuario->text(), QStringLiteral(" Usuário : "));
    QVERIFY(w->imgUsers->isHidden());
    QCOMPARE(w->Pagina->currentIndex(), 0);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    // Nothing is logged for Ana, and her stored status reads "OFF".
    QVERIFY(console.logOf(ana).isEmpty());
    QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
    // The start page comes from the deployment's [web] host.
    QCOMPARE(w->Browser->view()->url(), QUrl(QStringLiteral("https://localhost/login/password")));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void MainWindowTest::signInNeverInheritsRights_data()
{
    // Each row gives the type of the next attendant, the sheet to select while their login dialog
    // is up, whether the admin entries must show, and the sheet expected afterwards.
    QTest::addColumn<QString>("nextType");
    QTest::addColumn<int>("viewAtSignIn"); // -1: the web view the log-out selected
    QTest::addColumn<bool>("entryShown");
    QTest::addColumn<int>("sheet");
    QTest::newRow("U after A") << QStringLiteral("U") << -1 << false << int(TFMain::SheetIndex);
    QTest::newRow("U after A, Users view showing")
        << QStringLiteral("U") << int(TFMain::SheetUsers) << false << int(TFMain::SheetIndex);
    QTest::newRow("A after A, Users view showing")
        << QStringLiteral("A") << int(TFMain::SheetUsers) << true << int(TFMain::SheetUsers);
    QTest::newRow("U after A, team view showing")
        << QStringLiteral("U") << int(TFMain::SheetTeam) << false << int(TFMain::SheetIndex);
    QTest::newRow("A after A, team view showing")
        << QStringLiteral("A") << int(TFMain::SheetTeam) << true << int(TFMain::SheetTeam);
}

// After every sign-in the header names the attendant now signed in and the Users entry follows
// their type; the administrator's list does not stay on screen for anyone else.
void MainWindowTest::signInNeverInheritsRights()
{
    QFETCH(QString, nextType);
    QFETCH(int, viewAtSignIn);
    QFETCH(bool, entryShown);
    QFETCH(int, sheet);
    Console console;
    console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"),
                            QStringLiteral("A"));
    console.db.addAttendant(QStringLiteral("Caio"), QStringLiteral("caio@x"), QStringLiteral("c"), nextType);
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);
    QVERIFY(!w->imgUsers->isHidden());
    QVERIFY(!w->imgEquipe->isHidden());
    // The team view opens on today's chart, with one row per attendant: Ana and Caio make 2.
    w->imgEquipeClick();
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetTeam));
    QCOMPARE(visibleTabs(w->Pagina), 1);
    QCOMPARE(w->pageEquipe->chart()->rows().size(), 2);
    QCOMPARE(w->pageEquipe->chart()->day(), QDate::currentDate());
    w->imgUsersClick();
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetUsers));

    console.watcher.answer(QMessageBox::Yes);
    // The queued answer captures w and viewAtSignIn by value. When the dialog comes up it can
    // re-select an administrator's sheet, then it delegates to the ordinary sign-in answer for
    // Caio.
    console.plan << [w, viewAtSignIn](QDialog* dialog) {
        // The log-out has selected the web view; a sign-in may still find an administrator's view.
        if (viewAtSignIn >= 0)
            selectSheet(w->Pagina, viewAtSignIn);
        Console::signIn(QStringLiteral("caio@x"), QStringLiteral("c"))(dialog);
    };
    w->btnSairClick();
    QCOMPARE(console.loginDialogs, 2);
    QCOMPARE(w->lblUsuario->text(), QStringLiteral(" Usuário : Caio"));
    QCOMPARE(w->lblEmail->text(), QStringLiteral("     Email : caio@x"));
    // Both administrator entries and their captions follow Caio's type, not Ana's.
    QCOMPARE(!w->imgUsers->isHidden(), entryShown);
    QCOMPARE(!w->lblUser->isHidden(), entryShown);
    QCOMPARE(!w->imgEquipe->isHidden(), entryShown);
    QCOMPARE(!w->lblEquipe->isHidden(), entryShown);
    // What the administrator's views read does not stay behind the log-out, whoever signs in next.
    QVERIFY(w->pageEquipe->chart()->rows().isEmpty());
    QCOMPARE(w->pageUsers->DsUsers()->rowCount(), 0);
    // A "U" always lands on Index. An "A" keeps the administrator's sheet that was selected during
    // the dialog.
    QCOMPARE(w->Pagina->currentIndex(), sheet);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    // The team view opens for an administrator only, even when its handler is reached directly;
    // anyone else is told so.
    w->imgEquipeClick();
    QCOMPARE(w->Pagina->currentIndex(), entryShown ? int(TFMain::SheetTeam) : int(TFMain::SheetIndex));
    QCOMPARE(w->pageEquipe->chart()->rows().isEmpty(), !entryShown);
    QCOMPARE(visibleTabs(w->Pagina), 1);
    const QStringList refusals =
        entryShown ? QStringList()
                   : QStringList{withFullStop(administratorOnlyText(QStringLiteral("Equipe")))};
    QCOMPARE(console.errors, refusals);
}

void MainWindowTest::consoleWindowsCloseForTheNextAttendant_data()
{
    QTest::addColumn<bool>("update"); // "Atualizar" instead of "Deslogar"
    QTest::newRow("Deslogar") << false;
    QTest::newRow("Atualizar") << true;
}

// The windows the web application opened for one attendant are gone before anyone signs in again,
// and before an update ends the program; the main view stays.
void MainWindowTest::consoleWindowsCloseForTheNextAttendant()
{
    QFETCH(bool, update);
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    console.db.addAttendant(QStringLiteral("Caio"), QStringLiteral("caio@x"), QStringLiteral("c"));
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);
    // Two console windows are opened through the pane. QPointer entries become null once their
    // windows are deleted, which is how their destruction is checked below.
    WebPane* pane = w->Browser;
    QVERIFY(pane->profile());
    QList<QPointer<WebWindow>> opened;
    for (int i = 0; i < 2; ++i)
        pane->openWindow()->setUrl(console.startPage);
    for (WebWindow* window : pane->windows())
        opened << window;
    QCOMPARE(pane->windows().size(), 2);
    QVERIFY(opened.first()->isVisible() && opened.last()->isVisible());

    // -1 marks that the plan callback never ran. The callback records the window count and Ana's
    // log at the moment the login dialog appears.
    int windowsAtLogin = -1;
    QList<QStringList> logAtLogin;
    // "Atualizar" requests termination, and the leave answer is queued in case a login dialog is
    // raised.
    if (update) {
        console.plan << Console::leave();
        QTest::mouseClick(w->imgAtualiza, Qt::LeftButton);
        QVERIFY(terminateRequested());
    } else {
        console.watcher.answer(QMessageBox::Yes);
        // Captured by reference so the counts taken inside the dialog are visible after the click
        // returns.
        console.plan << [&](QDialog* dialog) {
            windowsAtLogin = pane->windows().size();
            logAtLogin = console.logOf(ana);
            Console::signIn(QStringLiteral("caio@x"), QStringLiteral("c"))(dialog);
        };
        QTest::mouseClick(w->btnSair, Qt::LeftButton);
        QCOMPARE(console.loginDialogs, 2);
        // Gone before the login dialog came up, after the log-out was written.
        QCOMPARE(windowsAtLogin, 0);
        QCOMPARE(logAtLogin.constLast(), (QStringList{QStringLiteral("OFF"), QString()}));
        QTRY_VERIFY(headerWritten(w, QStringLiteral("caio@x")));
    }
    // On both paths the pane holds no windows and every tracked window has been deleted. The main
    // view stays visible on the start page.
    QCOMPARE(pane->windows().size(), 0);
    for (const QPointer<WebWindow>& window : std::as_const(opened))
        QVERIFY(window.isNull());
    QVERIFY(pane->view()->isVisible());
    QCOMPARE(pane->view()->url(), console.startPage);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<MainWindowTest>(argc, argv);
}

#include "tst_main_window.moc"
