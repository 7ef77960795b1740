// The main window with the keyboard alone, and as assistive technology sees it (through Qt's
// accessibility interface, the one screen readers reach over AT-SPI): real widgets offscreen, the real
// web engine, a real database file.
#include "MainWindowFixture.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/AppInfo.h"
#include "app/data/GridQuery.h"
#include "main/MainKeyboard.h"
#include "main/PictureButton.h"
#include "main/PresenceLogView.h"
#include "web/WebPane.h"
#include "widgets/ElidedLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLayout>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWebEngineView>

namespace {

// Ana is added with type "A" and Bruno with type "U" in Keyboard, so `start(true)` signs in an
// administrator and `start(false)` an ordinary attendant.
const QString AdminEmail = QStringLiteral("ana@taruvi.com.br");
const QString AdminPassword = QStringLiteral("s3nha");
const QString UserEmail = QStringLiteral("bruno@taruvi.com.br");
const QString UserPassword = QStringLiteral("b");

// Null when no widget in the application has the focus.
QWidget* focused()
{
    return QApplication::focusWidget();
}

QString focusName()
{
    return focused() ? focused()->objectName() : QStringLiteral("<none>");
}

// A key as the attendant presses it: where the focus is.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Falls back to the active window when no widget has the focus, so window-level shortcuts
    // still receive the key.
    QWidget* target = focused() ? focused() : QApplication::activeWindow();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// The login dialog answered from the keyboard alone, in its tab order: e-mail (where the focus
// starts), password, "Lembrar Senha" (unticked with Space, so no credential store is involved),
// "Entrar" pressed with Space.
Console::LoginStep signInByKeyboard(const QString& email, const QString& password)
{
    // Each key goes to whatever widget holds the dialog's focus at that moment, so the step relies
    // on the dialog's tab order and on the focus starting in the e-mail edit.
    return [email, password](QDialog* dialog) {
        const auto keyClicks = [dialog](const QString& text) {
            QTest::keyClicks(dialog->focusWidget(), text);
        };
        const auto key = [dialog](int k) { QTest::keyClick(dialog->focusWidget(), Qt::Key(k)); };
        keyClicks(email);
        key(Qt::Key_Tab);
        keyClicks(password);
        key(Qt::Key_Tab);
        // Space is pressed only when the box is ticked, because Space toggles it; if the third
        // stop is not a check box, nothing is pressed there and the next Tab still moves on.
        if (auto* remember = qobject_cast<QCheckBox*>(dialog->focusWidget());
            remember && remember->isChecked())
            key(Qt::Key_Space);
        key(Qt::Key_Tab);
        key(Qt::Key_Space);
    };
}

struct Keyboard
{
    // Both attendants exist in the database before any test starts the window, so either of them
    // can sign in.
    Keyboard()
    {
        ana = console.db.addAttendant(QStringLiteral("Ana Souza"), AdminEmail, AdminPassword,
                                      QStringLiteral("A"));
        bruno = console.db.addAttendant(QStringLiteral("Bruno Lima"), UserEmail, UserPassword,
                                        QStringLiteral("U"));
    }
    // Returns null when the sign-in header never appears or the web pane never creates its view;
    // tests check the result with QVERIFY before using it.
    TFMain* start(bool administrator)
    {
        window = administrator ? console.startSignedIn(AdminEmail, AdminPassword)
                               : console.startSignedIn(UserEmail, UserPassword);
        if (window) {
            // The window is activated so that focus set on its widgets becomes the application's
            // focus widget, which `press()` sends keys to.
            window->activateWindow();
            if (!QTest::qWaitFor([this] { return window->Browser->view() != nullptr; }))
                window = nullptr;
        }
        return window;
    }
    // The focus into the web view, where the attendant works most of the day.
    bool focusThePage()
    {
        window->Browser->view()->setFocus(Qt::OtherFocusReason);
        // The wait accepts the focus anywhere under `Pagina`, because it may settle on a child of
        // the view rather than on the view itself.
        return QTest::qWaitFor([this] { return focused() && window->Pagina->isAncestorOf(focused()); });
    }

    Console console;
    TFMain* window = nullptr;
    qint64 ana = 0;
    qint64 bruno = 0;
};

// `findChild` searches the whole window tree, so a picture inside the side menu is found even
// while the menu is hidden.
PictureButton* pictureNamed(const TFMain* window, const QString& name)
{
    return window->findChild<PictureButton*>(name);
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void picturesAreNamedPushButtons_data();
    void picturesAreNamedPushButtons();
    void keysPressAPicture_data();
    void keysPressAPicture();
    void tabGoesThroughThePicturesIntoThePage_data();
    void tabGoesThroughThePicturesIntoThePage();
    void f6MovesBetweenMenuAndPage_data();
    void f6MovesBetweenMenuAndPage();
    void shortcuts_data();
    void shortcuts();
    void outsideTextsNeverWidenTheWindow_data();
    void outsideTextsNeverWidenTheWindow();
    void workingDayWithoutTheMouse();
};

// Clears any terminate request left by `leave()` or a log-out, so the next test's console does not
// inherit it.
void KeyboardTest::cleanup()
{
    resetTerminateRequest();
}

// Each row gives a picture's object name, the accessible name it must expose and the fixed size it
// must keep.
void KeyboardTest::picturesAreNamedPushButtons_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("avatar") << "imgUser"
                            << "Menu" << QSize(64, 64);
    QTest::newRow("minimise") << "Image1"
                              << "Minimizar" << QSize(66, 60);
    QTest::newRow("log out") << "btnSair"
                             << "Deslogar" << QSize(66, 60);
    QTest::newRow("password") << "imgSenha"
                              << "Senha" << QSize(75, 64);
    QTest::newRow("log") << "imgLog"
                         << "LOG" << QSize(75, 64);
    QTest::newRow("users") << "imgUsers"
                           << "Usuários" << QSize(75, 64);
    QTest::newRow("team") << "imgEquipe"
                          << "Equipe" << QSize(75, 64);
    QTest::newRow("update") << "imgAtualiza"
                            << "Atualizar" << QSize(75, 64);
}

void KeyboardTest::picturesAreNamedPushButtons()
{
    QFETCH(QString, picture);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    Keyboard k;
    TFMain* w = k.start(true);
    QVERIFY(w);
    // Shows the side menu so that its pictures are visible for the checks below.
    w->imgUserClick(); // the side menu shown
    PictureButton* button = pictureNamed(w, picture);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->size(), size);

    // To assistive technology each picture must be a focusable Button with a press action, named
    // with the text from the table.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY(accessible->state().focusable);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // Tab reaches it, and the focus shows on it.
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    // The picture is grabbed before and after it takes the focus; if the two images are equal,
    // nothing shows the focus.
    const QImage unfocused = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    QVERIFY(accessible->state().focused);
    QVERIFY2(button->grab().toImage() != unfocused, "nothing shows that the picture has the focus");
}

void KeyboardTest::keysPressAPicture_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Keypad Enter carries KeypadModifier, as a real keypad press does.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void KeyboardTest::keysPressAPicture()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Keyboard k;
    // An attendant's session, so the keys are checked without administrator rights.
    TFMain* w = k.start(false);
    QVERIFY(w);

    // The avatar shows the menu; "LOG" opens the attendant's history.
    w->imgUser->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->imgUser->hasFocus());
    press(key, Qt::KeyboardModifiers(modifiers));
    QVERIFY(!w->pnMenu->isHidden());
    w->imgLog->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->imgLog->hasFocus());
    press(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w->Pagina->currentIndex(), TFMain::SheetLog);
    // Column 1 of the history grid is the status; the history must hold exactly one row, the ON
    // from this sign-in.
    QCOMPARE(gridColumn(w->DSLog, 1), QStringList{QStringLiteral("ON")});
    QVERIFY2(k.console.errors.isEmpty(), qPrintable(k.console.errors.join(u'\n')));
}

void KeyboardTest::tabGoesThroughThePicturesIntoThePage_data()
{
    QTest::addColumn<bool>("menuShown");
    QTest::addColumn<QStringList>("order");
    // Tab must visit the three header pictures, followed by the five menu pictures only when the
    // menu is shown.
    const QStringList header{QStringLiteral("imgUser"), QStringLiteral("Image1"), QStringLiteral("btnSair")};
    QTest::newRow("menu shown") << true
                                << header + QStringList{QStringLiteral("imgSenha"), QStringLiteral("imgLog"),
                                                        QStringLiteral("imgUsers"),
                                                        QStringLiteral("imgEquipe"),
                                                        QStringLiteral("imgAtualiza")};
    QTest::newRow("menu hidden") << false << header;
}

void KeyboardTest::tabGoesThroughThePicturesIntoThePage()
{
    QFETCH(bool, menuShown);
    QFETCH(QStringList, order);
    Keyboard k;
    TFMain* w = k.start(true);
    QVERIFY(w);
    if (menuShown)
        w->imgUserClick();

    w->imgUser->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->imgUser->hasFocus());
    QStringList visited;
    // Tabs until the focus enters `Pagina`, with at most 20 presses, recording each stop; a focus
    // loop or a lost focus ends the walk, and the comparison below then fails.
    for (int i = 0; i < 20 && focused() && !w->Pagina->isAncestorOf(focused()); ++i) {
        visited << focusName();
        press(Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
    // From the last picture straight into the page shown (the one-tab strip is no stop).
    QVERIFY(focused());
    QVERIFY2(w->Browser->isAncestorOf(focused()), qPrintable(focusName()));

    // Shift+Tab from the first picture goes back round to the page.
    w->imgUser->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->imgUser->hasFocus());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(focused() && focused() != w->imgUser);
}

void KeyboardTest::f6MovesBetweenMenuAndPage_data()
{
    QTest::addColumn<bool>("menuShown");
    QTest::addColumn<QString>("reached"); // from the page
    // From the page, F6 lands on the first menu picture when the menu is shown, and on the avatar
    // otherwise.
    QTest::newRow("menu shown") << true << "imgSenha";
    QTest::newRow("menu hidden") << false << "imgUser";
}

void KeyboardTest::f6MovesBetweenMenuAndPage()
{
    QFETCH(bool, menuShown);
    QFETCH(QString, reached);
    Keyboard k;
    TFMain* w = k.start(false);
    QVERIFY(w);
    if (menuShown)
        w->imgUserClick();
    QVERIFY(k.focusThePage());

    // Two F6 presses make a round trip: from the page to the pictures and back into the browser.
    press(Qt::Key_F6);
    QTRY_COMPARE(focusName(), reached);
    press(Qt::Key_F6);
    QTRY_VERIFY(focused() && w->Browser->isAncestorOf(focused()));
    // Shift+F6 the same way, as browsers have it.
    press(Qt::Key_F6, Qt::ShiftModifier);
    QTRY_COMPARE(focusName(), reached);
}

void KeyboardTest::shortcuts_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("sheet");        // the view shown afterwards
    QTest::addColumn<bool>("menuShown");   // the side menu afterwards
    QTest::addColumn<QString>("question"); // asked, answered No; empty: none
    QTest::addColumn<QString>("dialog");   // the dialog that opened; empty: none
    QTest::addColumn<QString>("picture");  // whose tooltip names the key

    const int alt = Qt::AltModifier;
    // Columns in order: administrator, key, modifiers, sheet afterwards, menu afterwards,
    // question, dialog and the picture whose tooltip names the key.
    QTest::newRow("Alt+L: LOG") << false << int(Qt::Key_L) << alt << int(TFMain::SheetLog) << false
                                << QString() << QString() << "imgLog";
    QTest::newRow("Alt+M: the side menu") << false << int(Qt::Key_M) << alt << int(TFMain::SheetIndex) << true
                                          << QString() << QString() << "imgUser";
    QTest::newRow("Alt+S: password") << false << int(Qt::Key_S) << alt << int(TFMain::SheetIndex) << false
                                     << QString() << "FUsuarioAlterarSenha"
                                     << "imgSenha";
    QTest::newRow("Alt+U: the list, administrator")
        << true << int(Qt::Key_U) << alt << int(TFMain::SheetUsers) << false << QString() << QString()
        << "imgUsers";
    QTest::newRow("Alt+U: nothing for an attendant")
        << false << int(Qt::Key_U) << alt << int(TFMain::SheetIndex) << false << QString() << QString()
        << "imgUsers";
    QTest::newRow("Alt+E: the team, administrator") << true << int(Qt::Key_E) << alt << int(TFMain::SheetTeam)
                                                    << false << QString() << QString() << "imgEquipe";
    QTest::newRow("Alt+E: nothing for an attendant")
        << false << int(Qt::Key_E) << alt << int(TFMain::SheetIndex) << false << QString() << QString()
        << "imgEquipe";
    // The question is answered No (queued in `shortcuts`), so the session stays: the index sheet
    // is still shown and the status is still ON.
    QTest::newRow("Ctrl+Shift+Q: log out")
        << false << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::ShiftModifier) << int(TFMain::SheetIndex)
        << false << "Deseja realmente Deslogar do Sistema?" << QString() << "btnSair";
}

void KeyboardTest::shortcuts()
{
    QFETCH(bool, administrator);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, sheet);
    QFETCH(bool, menuShown);
    QFETCH(QString, question);
    QFETCH(QString, dialog);
    QFETCH(QString, picture);
    Keyboard k;
    QStringList dialogs;
    // Any other modal is recorded by object name and rejected, so a shortcut that opens a dialog,
    // such as Alt+S with the password dialog, does not hold up the test.
    k.console.otherDialogs = [&](QWidget* modal) {
        dialogs << modal->objectName();
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        return true;
    };
    TFMain* w = k.start(administrator);
    QVERIFY(w);
    // Pressed while the attendant types in the web page: the page does not swallow them.
    QVERIFY(k.focusThePage());
    // The No answer is queued before the key is pressed, since the question opens while the key is
    // being handled.
    k.console.watcher.answer(QMessageBox::No);
    press(key, Qt::KeyboardModifiers(modifiers));

    QTRY_COMPARE(w->Pagina->currentIndex(), sheet);
    QCOMPARE(!w->pnMenu->isHidden(), menuShown);
    QCOMPARE(k.console.watcher.texts(), question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(dialogs, dialog.isEmpty() ? QStringList() : QStringList{dialog});
    // Whatever the key did, the signed-in user stays ON; no shortcut in the table may change their
    // status.
    QCOMPARE(k.console.statusOf(administrator ? k.ana : k.bruno), QStringLiteral("ON"));

    // Key and modifiers combine into one sequence, e.g. Alt+L, and the tooltip must end with its
    // native text in parentheses, such as "(Alt+L)" where that is the platform's text.
    const QKeySequence sequence(key | modifiers);
    QVERIFY2(pictureNamed(w, picture)
                 ->toolTip()
                 .endsWith(QStringLiteral("(") + sequence.toString(QKeySequence::NativeText) +
                           QStringLiteral(")")),
             qPrintable(pictureNamed(w, picture)->toolTip()));
    QVERIFY2(k.console.errors.isEmpty(), qPrintable(k.console.errors.join(u'\n')));
}

void KeyboardTest::outsideTextsNeverWidenTheWindow_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QSize>("size");
    // Five places times two window sizes give ten rows.
    const QList<QPair<const char*, QSize>> sizes = {{"default size", QSize(884, 579)},
                                                    {"1366x768", QSize(1366, 768)}};
    for (const char* where :
         {"header e-mail", "header name", "history title", "export status line", "team sector"}) {
        for (const auto& [name, size] : sizes)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(where), QLatin1String(name))))
                << QString::fromLatin1(where) << size;
    }
}

void KeyboardTest::outsideTextsNeverWidenTheWindow()
{
    QFETCH(QString, where);
    QFETCH(QSize, size);
    Keyboard k;
    TFMain* w = k.start(true);
    QVERIFY(w);
    // A path of 300 characters, as a synced Documents folder gives; names and e-mails just as long.
    QString text;
    // The segment is repeated and then cut to exactly 300 characters.
    while (text.size() < 300)
        text += QStringLiteral("pasta-sincronizada-muito-longa/");
    text.truncate(300);

    // The team page carries both the sector box and the export status line; the history row opens
    // Bruno's history first so that its title label exists.
    if (where.startsWith(QLatin1String("team")) || where.startsWith(QLatin1String("export")))
        w->imgEquipeClick();
    else if (where.startsWith(QLatin1String("history")))
        w->showAttendantHistory(QString::number(k.bruno), QStringLiteral("Bruno Lima"));
    // `showNormal()` leaves any maximised state, so the resize takes effect and the wait below can
    // see it.
    w->showNormal();
    w->resize(size);
    QTRY_COMPARE(w->size(), size);
    // The layout is settled before measuring, so `width` and `minimumWidth` are the values that
    // the long text must leave unchanged.
    w->layout()->activate();
    const int width = w->width();
    const int minimumWidth = w->minimumSizeHint().width();

    QString full; // what the tooltip must hold
    QWidget* label = nullptr;
    if (where == QLatin1String("header e-mail")) {
        w->lblEmail->setText(QStringLiteral("     Email : ") + text);
        label = w->lblEmail;
        full = w->lblEmail->text();
    } else if (where == QLatin1String("header name")) {
        w->lblUsuario->setText(QStringLiteral(" Usuário : ") + text);
        label = w->lblUsuario;
        full = w->lblUsuario->text();
    } else if (where == QLatin1String("history title")) {
        w->showAttendantHistory(QString::number(k.bruno), text);
        label = w->pnTempoOnline->findChild<ElidedLabel*>();
        full = text;
    } else if (where == QLatin1String("export status line")) {
        // A real export to a path that long (folders of a nested, synced tree).
        QTemporaryDir scratch;
        QString folder = scratch.path();
        // Segments of 35 characters are added until the folder has at least 280; with
        // "/presenca.csv" the path then passes 290 characters.
        while (folder.size() < 280)
            folder += QStringLiteral("/documentos-sincronizados-da-equipe");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/presenca.csv");
        QVERIFY(w->pageEquipe->exportTo(QDate::currentDate(), QDate::currentDate(), path));
        label = w->pageEquipe->statusLabel();
        // The status line is expected to show the path with the platform's separators.
        full = QDir::toNativeSeparators(path);
    } else {
        auto* sectors = w->pageEquipe->findChild<QComboBox*>(QStringLiteral("cbSetor"));
        QVERIFY(sectors);
        sectors->addItem(text, text);
        sectors->setCurrentIndex(sectors->count() - 1);
        label = sectors;
        full = text;
    }
    QVERIFY(label);
    // Events are processed around a second layout pass, so any growth caused by the new text would
    // already have reached the window.
    QCoreApplication::processEvents();
    w->layout()->activate();
    QCoreApplication::processEvents();

    QCOMPARE(w->width(), width);
    QCOMPARE(w->minimumSizeHint().width(), minimumWidth);
    // The tooltip must carry the full text, either inside escaped rich text or exactly as it is.
    QVERIFY2(label->toolTip().contains(full.toHtmlEscaped()) || label->toolTip() == full,
             qPrintable(label->toolTip()));
    if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
        // An elided label must end its shown text with an ellipsis (U+2026) and stay inside the
        // window's width.
        QVERIFY2(elided->shownText().endsWith(QChar(0x2026)), qPrintable(elided->shownText()));
        QVERIFY(label->geometry().right() < w->width());
    }
}

void KeyboardTest::workingDayWithoutTheMouse()
{
    Keyboard k;
    // Ana signs in by keyboard; after her log-out, Bruno does.
    k.console.plan << signInByKeyboard(AdminEmail, AdminPassword)
                   << signInByKeyboard(UserEmail, UserPassword);
    k.console.start();
    // `start()` on the console bypasses `Keyboard::start`, so `k.window` is set here for
    // `focusThePage()`.
    TFMain* w = k.window = k.console.window.get();
    QTRY_VERIFY(headerWritten(w, AdminEmail));
    w->activateWindow();
    QTRY_VERIFY(w->Browser->view());

    // F6 from the page reaches the avatar (the menu is hidden); Enter shows the menu.
    QVERIFY(k.focusThePage());
    press(Qt::Key_F6);
    QTRY_COMPARE(focusName(), QStringLiteral("imgUser"));
    press(Qt::Key_Return);
    QVERIFY(!w->pnMenu->isHidden());

    // Tab along the header to "LOG"; Space opens her history.
    for (const char* expected : {"Image1", "btnSair", "imgSenha", "imgLog"}) {
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QString::fromLatin1(expected));
    }
    press(Qt::Key_Space);
    QCOMPARE(w->Pagina->currentIndex(), TFMain::SheetLog);
    QCOMPARE(gridColumn(w->DSLog, 1), QStringList{QStringLiteral("ON")});
    // Into her history with F6 and out of it with Tab: the grid does not keep the focus.
    press(Qt::Key_F6);
    // F6 from the pictures goes into the grid of the sheet shown.
    QTRY_COMPARE(focused(), w->DBGrid1);
    press(Qt::Key_Tab);
    // Tab must take the focus out of `Pagina`, so the grid does not trap the keyboard.
    QVERIFY2(focused() && !w->Pagina->isAncestorOf(focused()), qPrintable(focusName()));

    // The list by its key, then into it with F6: Bruno ("OFF") comes first, on a shown column.
    press(Qt::Key_U, Qt::AltModifier);
    QCOMPARE(w->Pagina->currentIndex(), TFMain::SheetUsers);
    press(Qt::Key_F6);
    QTableView* grid = w->pageUsers->gridUsers();
    QTRY_COMPARE(focused(), grid);
    QVERIFY(!grid->isColumnHidden(grid->currentIndex().column()));
    press(Qt::Key_Down);
    // Bruno is row 0 and Ana row 1; Down moves to 1, Up returns to 0, and the query's current
    // record follows the grid back to Bruno.
    QCOMPARE(grid->currentIndex().row(), 1);
    press(Qt::Key_Up);
    QCOMPARE(w->pageUsers->SqlUsers()->FieldAsString(QStringLiteral("Nome")), QStringLiteral("Bruno Lima"));

    // The Menu key opens the list's menu (the desktop sends the key and then its context-menu
    // request); Down and Return take "Trocar Status", Return answers the question with its default.
    press(Qt::Key_Menu);
    // The Menu key alone does not open the menu here, so the keyboard context-menu request that a
    // desktop sends after it is sent by hand.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(grid, &request);
    QTRY_VERIFY(w->pageUsers->PopupMenu1()->isVisible());
    // Queued before the menu item runs, so the question it opens is answered with Return, its
    // default button.
    k.console.watcher.answerWithKey(Qt::Key_Return);
    QTest::keyClick(w->pageUsers->PopupMenu1(), Qt::Key_Down);
    QCOMPARE(w->pageUsers->PopupMenu1()->activeAction(), w->pageUsers->ppTrocarStatus());
    QTest::keyClick(w->pageUsers->PopupMenu1(), Qt::Key_Return);
    QTRY_COMPARE(k.console.statusOf(k.bruno), QStringLiteral("ON"));
    // Bruno's newest log row records ON, with a remark naming who made the change: Ana's e-mail
    // after " Alterado por ".
    QCOMPARE(k.console.logOf(k.bruno).constLast(),
             (QStringList{QStringLiteral("ON"), QStringLiteral(" Alterado por ") + AdminEmail}));

    // Tab leaves the list; Ctrl+Shift+Q logs out (Return: Yes), and Bruno signs in by keyboard. (A
    // desktop gives the window the focus back when the question closes; the offscreen platform does
    // not, so the test does.)
    w->activateWindow();
    QTRY_COMPARE(focused(), grid);
    press(Qt::Key_Tab);
    QVERIFY(focused() != grid);
    k.console.watcher.answerWithKey(Qt::Key_Return);
    // Return answers the log-out question Yes; the next login dialog then takes Bruno's step.
    press(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(headerWritten(w, UserEmail));
    // Exactly two login dialogs, one per planned step, with none unplanned.
    QCOMPARE(k.console.loginDialogs, 2);
    QCOMPARE(k.console.statusOf(k.ana), QStringLiteral("OFF"));
    QCOMPARE(k.console.logOf(k.ana).constLast(), (QStringList{QStringLiteral("OFF"), QString()}));
    // Two message boxes in all: the status question and the log-out question, which is the last.
    QCOMPARE(k.console.watcher.boxes().size(), 2);
    QCOMPARE(k.console.watcher.boxes().constLast().text,
             QStringLiteral("Deseja realmente Deslogar do Sistema?"));
    QVERIFY2(k.console.errors.isEmpty(), qPrintable(k.console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    // The test class is run through `webEngineTestMain` with the program's arguments, and its
    // result is the exit code.
    return webEngineTestMain<KeyboardTest>(argc, argv);
}

#include "tst_keyboard.moc"
