// Each attendant's web session is their own, through a real view and the HTTPS test server whose
// "/signin" sets a session cookie and whose "/whoami" page is titled with the cookie the server
// received ("anonimo" without one): on the pane directly, and on the console as attendants sign in and
// out one after the other.
#include "MainWindowFixture.h"
#include "main/PictureButton.h"
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebPage.h"
#include "web/WebPane.h"
#include "web/WebPermissions.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include <signal.h>

namespace {

// The title of the page at path once loaded in the pane's current view.
QString titleAt(WebPane* pane, const QUrl& address)
{
    pane->view()->setUrl(address);
    if (!waitForLoad(pane->view()->page()))
        return QStringLiteral("<not loaded>");
    return pane->view()->title();
}

// The title the pane's view shows once its current load is done.
QString settledTitle(WebPane* pane, const QString& expected)
{
    (void)QTest::qWaitFor([&] { return pane->view()->title() == expected; }, 20000);
    return pane->view()->title();
}

} // namespace

class WebAttendantsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachAttendantHasTheirOwnSession();
    void permissionsAndZoomFollowTheAttendant();
    void nextAttendantOnTheConsoleStartsWithoutTheSession();

private:
    QUrl whoami() const { return m_server->url(QStringLiteral("/whoami")); }
    QUrl signIn(const QString& user, bool keep = false) const
    {
        return m_server->url(
            QStringLiteral("/signin?user=%1%2").arg(user, keep ? QStringLiteral("&keep=1") : QString()));
    }

    std::unique_ptr<WebTestServer> m_server;
};

void WebAttendantsTest::initTestCase()
{
    m_server = std::make_unique<WebTestServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
}

void WebAttendantsTest::eachAttendantHasTheirOwnSession()
{
    QTemporaryDir program;
    WebPane pane;
    pane.setProgramFolder(program.path());
    pane.resize(800, 600);
    pane.show();
    pane.Navigate(whoami());
    QVERIFY(waitForLoad(pane.view()->page()));
    // Before anyone signs in: a neutral profile that keeps nothing.
    QVERIFY(pane.profile()->isOffTheRecord());
    QCOMPARE(pane.view()->title(), QStringLiteral("anonimo"));

    // Ana signs in to the console, then to the web application.
    pane.setAttendant(QStringLiteral("1"));
    QCOMPARE(settledTitle(&pane, QStringLiteral("anonimo")), QStringLiteral("anonimo"));
    QCOMPARE(titleAt(&pane, signIn(QStringLiteral("ana"))), QStringLiteral("Entrou ana"));
    QCOMPARE(titleAt(&pane, whoami()), QStringLiteral("ana"));

    // Log-out: the start page again, without Ana's session.
    pane.signOut();
    QVERIFY(pane.profile()->isOffTheRecord());
    QCOMPARE(settledTitle(&pane, QStringLiteral("anonimo")), QStringLiteral("anonimo"));

    // Bia signs in: the server receives her requests without Ana's cookie.
    pane.setAttendant(QStringLiteral("2"));
    QCOMPARE(settledTitle(&pane, QStringLiteral("anonimo")), QStringLiteral("anonimo"));
    QCOMPARE(titleAt(&pane, whoami()), QStringLiteral("anonimo"));
    QCOMPARE(titleAt(&pane, signIn(QStringLiteral("bia"))), QStringLiteral("Entrou bia"));
    pane.signOut();

    // Ana again: her session is there, and Bia's is Bia's.
    pane.setAttendant(QStringLiteral("1"));
    QCOMPARE(settledTitle(&pane, QStringLiteral("ana")), QStringLiteral("ana"));
    pane.signOut();
    pane.setAttendant(QStringLiteral("2"));
    QCOMPARE(settledTitle(&pane, QStringLiteral("bia")), QStringLiteral("bia"));

    const QDir web(QDir(program.path()).filePath(WebPane::profileFolderName()));
    QCOMPARE(QDir::cleanPath(pane.profile()->persistentStoragePath()),
             QDir::cleanPath(web.filePath(QStringLiteral("2"))));
}

void WebAttendantsTest::permissionsAndZoomFollowTheAttendant()
{
    QTemporaryDir program;
    const QUrl site = m_server->url(QStringLiteral("/"));
    WebPane pane;
    pane.setProgramFolder(program.path());
    pane.setAttendant(QStringLiteral("1"));
    pane.resize(800, 600);
    pane.show();
    pane.Navigate(whoami());
    QVERIFY(waitForLoad(pane.view()->page()));
    pane.resetZoom();
    pane.zoomIn();
    pane.allowPopups(site);
    QVERIFY(pane.popupsAllowed(site));
    QVERIFY(pane.sitePermissions()->remember(site, QWebEnginePage::Notifications, true));

    pane.signOut();
    QVERIFY(!pane.popupsAllowed(site));
    pane.setAttendant(QStringLiteral("2"));
    QVERIFY(!pane.popupsAllowed(site));
    QCOMPARE(pane.sitePermissions()->answer(site, QWebEnginePage::Notifications), std::nullopt);
    QCOMPARE(pane.zoomFactor(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(pane.view()->zoomFactor(), 1.0, 10000);

    pane.signOut();
    pane.setAttendant(QStringLiteral("1"));
    QVERIFY(pane.popupsAllowed(site));
    QCOMPARE(pane.sitePermissions()->answer(site, QWebEnginePage::Notifications), std::optional<bool>(true));
    QCOMPARE(pane.zoomFactor(), 1.1);
    QTRY_COMPARE_WITH_TIMEOUT(pane.view()->zoomFactor(), 1.1, 10000);
    pane.resetZoom();
}

// On the console: Ana works in the web application and her page's renderer dies twice (so it stays
// dead), she logs out and Bia signs in. Behind the login dialog the view is alive on the start page
// without a session, Bia starts without Ana's, and Ana finds hers when she signs in again.
void WebAttendantsTest::nextAttendantOnTheConsoleStartsWithoutTheSession()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"));
    const qint64 bia = console.db.addAttendant(QStringLiteral("Bia"), QStringLiteral("bia@taruvi.com.br"),
                                               QStringLiteral("b"));
    console.startPage = whoami();
    TFMain* window = console.startSignedIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"));
    QVERIFY(window);
    WebPane* pane = window->Browser;
    QCOMPARE(settledTitle(pane, QStringLiteral("anonimo")), QStringLiteral("anonimo"));
    QCOMPARE(titleAt(pane, signIn(QStringLiteral("ana"))), QStringLiteral("Entrou ana"));
    for (int kill = 0; kill < 2; ++kill) {
        const qint64 pid = pane->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        // A new renderer serves the page again (the dead one's number goes to 0 first).
        QTRY_VERIFY_WITH_TIMEOUT(
            pane->page()->renderProcessPid() > 0 && pane->page()->renderProcessPid() != pid, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pane->page()->title(), QStringLiteral("A página parou de funcionar"), 20000);

    QString behindTheDialog;
    const auto next = [&](const QString& email, const QString& password) {
        return [&, email, password](QDialog* dialog) {
            behindTheDialog = settledTitle(pane, QStringLiteral("anonimo"));
            Console::signIn(email, password)(dialog);
        };
    };
    console.watcher.answer(QMessageBox::Yes);
    console.plan << next(QStringLiteral("bia@taruvi.com.br"), QStringLiteral("b"));
    QTest::mouseClick(window->btnSair, Qt::LeftButton);
    QCOMPARE(console.loginDialogs, 2);
    QCOMPARE(behindTheDialog, QStringLiteral("anonimo"));
    QVERIFY(pane->view()->isVisible());
    QCOMPARE(pane->attendant(), QString::number(bia));
    QCOMPARE(settledTitle(pane, QStringLiteral("anonimo")), QStringLiteral("anonimo"));
    QCOMPARE(titleAt(pane, whoami()), QStringLiteral("anonimo"));

    console.watcher.answer(QMessageBox::Yes);
    console.plan << next(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"));
    QTest::mouseClick(window->btnSair, Qt::LeftButton);
    QCOMPARE(console.loginDialogs, 3);
    QCOMPARE(settledTitle(pane, QStringLiteral("ana")), QStringLiteral("ana"));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebAttendantsTest>(argc, argv);
}

#include "tst_web_attendants.moc"
