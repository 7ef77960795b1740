// Links and new windows of the web view, through a real view on a real HTTPS server: the web
// application's own site opens in a console window signed in on the same profile, other web
// addresses and mailto:/tel: go to the system's opener (a stand-in that records them), every other
// scheme goes nowhere. Runs on Xvfb: the offscreen platform hands nothing to the system.
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebLinks.h"
#include "web/WebPage.h"
#include "web/WebPane.h"
#include "web/WebPopupNotice.h"
#include "web/WebWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

// One pane, signed in once, is shared by every case; its windows and the opener's record are
// emptied after each case, so counts in a case start at zero.
class WebLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void routes_data();
    void routes();
    void linksAndWindows_data();
    void linksAndWindows();
    void consoleWindowClosesWhenThePageAsks();
    void windowsWithoutAClickAreRefused();

private:
    // opened() and waitForOpened() read the addresses handed to the system, and clear() empties
    // that record.
    std::unique_ptr<SystemOpenerStandIn> m_opener;
    std::unique_ptr<WebTestServer> m_server;
    // Lives for the whole run so the session cookie set in initTestCase is there for every case.
    std::unique_ptr<WebPane> m_pane;
};

// The /signin request signs in as ana, and the title "Entrou ana" confirms it before any case
// relies on the session.
void WebLinksTest::initTestCase()
{
    m_opener = std::make_unique<SystemOpenerStandIn>();
    m_server = std::make_unique<WebTestServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_pane = std::make_unique<WebPane>();
    m_pane->resize(800, 600);
    m_pane->show();
    // Signed in: the session cookie lives in the pane's profile.
    m_pane->Navigate(m_server->url(QStringLiteral("/signin?user=ana")));
    QVERIFY(waitForLoad(m_pane->view()->page()));
    QCOMPARE(m_pane->view()->title(), QStringLiteral("Entrou ana"));
}

void WebLinksTest::cleanupTestCase()
{
    m_pane.reset();
}

void WebLinksTest::cleanup()
{
    // Deleting each console window takes it off windows(), as consoleWindowClosesWhenThePageAsks
    // checks; clearing the opener keeps one row's addresses out of the next.
    qDeleteAll(m_pane->windows());
    m_opener->clear();
}

// Routes are held as int so they can be a test column. Per the rows, Console needs https, the home
// host compared without regard to case, and port 443, written or implied; http, another port, a
// sub-domain or a longer host ending in the home host all go to the system, as do mailto: and
// tel:; file, javascript, data, view-source, ftp, unknown schemes and an https address without a
// host are refused.
void WebLinksTest::routes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("route");
    const int console = int(WebLinks::Route::Console);
    const int system = int(WebLinks::Route::System);
    const int refused = int(WebLinks::Route::Refused);
    QTest::newRow("own site") << "https://atendimento.taruvi.com.br/chat/1" << console;
    QTest::newRow("own site, default port given") << "https://atendimento.taruvi.com.br:443/x" << console;
    QTest::newRow("own site, capitals") << "https://Atendimento.Taruvi.com.br/x" << console;
    QTest::newRow("own host over http") << "http://atendimento.taruvi.com.br/x" << system;
    QTest::newRow("own host, other port") << "https://atendimento.taruvi.com.br:8443/x" << system;
    QTest::newRow("a sub-domain") << "https://cdn.atendimento.taruvi.com.br/x" << system;
    QTest::newRow("look-alike") << "https://atendimento.taruvi.com.br.example.com/x" << system;
    QTest::newRow("other site") << "https://www.example.com/" << system;
    QTest::newRow("mail") << "mailto:cliente@example.com" << system;
    QTest::newRow("telephone") << "tel:+551130000000" << system;
    QTest::newRow("local file") << "file:///etc/passwd" << refused;
    QTest::newRow("script") << "javascript:alert(1)" << refused;
    QTest::newRow("inline document") << "data:text/html,<b>x</b>" << refused;
    QTest::newRow("custom scheme") << "quimbelo-teste:abrir" << refused;
    QTest::newRow("page source") << "view-source:https://atendimento.taruvi.com.br/" << refused;
    QTest::newRow("web address without host") << "https:///x" << refused;
    QTest::newRow("ftp") << "ftp://example.com/x" << refused;
}

// The home address is a login page and "own site" rows carry other paths, so only its scheme, host
// and port decide the route.
void WebLinksTest::routes()
{
    QFETCH(QString, target);
    QFETCH(int, route);
    const QUrl home(QStringLiteral("https://atendimento.taruvi.com.br/login/password"));
    QCOMPARE(int(WebLinks::route(QUrl(target), home)), route);
}

void WebLinksTest::linksAndWindows_data()
{
    // kind: "link" (an anchor, with target), or "open" (a button calling window.open).
    // address: "own:" + path on the test server, or taken as written.
    // outcome: "window" (a console window showing that address), "here" (the main view goes there),
    // "system" (the opener gets the address), "nowhere".
    QTest::addColumn<QString>("kind");
    // target is the anchor's target attribute, empty for the same window; rows of kind "open"
    // leave it empty.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("own site, new window") << "link"
                                          << "_blank"
                                          << "own:/whoami"
                                          << "window";
    QTest::newRow("own site, window.open") << "open"
                                           << ""
                                           << "own:/whoami"
                                           << "window";
    QTest::newRow("own site, same window") << "link"
                                           << ""
                                           << "own:/whoami"
                                           << "here";
    QTest::newRow("other site, new window") << "link"
                                            << "_blank"
                                            << "https://elsewhere.example/pagina"
                                            << "system";
    QTest::newRow("other site, same window") << "link"
                                             << ""
                                             << "https://elsewhere.example/mesma"
                                             << "system";
    QTest::newRow("other site, window.open") << "open"
                                             << ""
                                             << "https://elsewhere.example/aberta"
                                             << "system";
    QTest::newRow("plain http") << "link"
                                << "_blank"
                                << "http://elsewhere.example/http"
                                << "system";
    QTest::newRow("mail") << "link"
                          << ""
                          << "mailto:cliente@example.com"
                          << "system";
    QTest::newRow("mail, new window") << "link"
                                      << "_blank"
                                      << "mailto:outro@example.com"
                                      << "system";
    QTest::newRow("telephone") << "link"
                               << ""
                               << "tel:+551130000000"
                               << "system";
    QTest::newRow("custom scheme") << "link"
                                   << ""
                                   << "quimbelo-teste:abrir"
                                   << "nowhere";
    QTest::newRow("custom scheme, new window") << "link"
                                               << "_blank"
                                               << "quimbelo-teste:janela"
                                               << "nowhere";
    QTest::newRow("local file") << "link"
                                << ""
                                << "file:///etc/hostname"
                                << "nowhere";
    QTest::newRow("local file, window.open") << "open"
                                             << ""
                                             << "file:///etc/hostname"
                                             << "nowhere";
    QTest::newRow("script, window.open") << "open"
                                         << ""
                                         << "javascript:document.title='x'"
                                         << "nowhere";
}

void WebLinksTest::linksAndWindows()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QFETCH(QString, address);
    QFETCH(QString, outcome);
    // "own:/whoami" becomes the test server's address for /whoami, since mid(4) drops the four
    // characters of "own:".
    const QString resolved =
        address.startsWith(QLatin1String("own:")) ? m_server->url(address.mid(4)).toString() : address;
    // The case fills the top half of the page; the bottom half is a marker sent to the system, so
    // that once the marker has arrived anything the case sent has arrived too.
    const QString style =
        QStringLiteral("position:fixed;left:0;width:100%;height:50%;display:block;margin:0");
    // Both kinds record their id in window.pressed on mousedown; the button's click runs
    // window.open with the address, the anchor follows href with the row's target.
    QString element;
    if (kind == QLatin1String("open"))
        element = QStringLiteral("<button id=caso style='%1;top:0' onmousedown='window.pressed=this.id' "
                                 "onclick='window.open(\"%2\")'>caso</button>")
                      .arg(style, resolved);
    else
        element = QStringLiteral("<a id=caso style='%1;top:0' onmousedown='window.pressed=this.id' href='%2' "
                                 "target='%3'>caso</a>")
                      .arg(style, resolved, target);
    // The marker always opens in a new window at an outside address, so it always reaches the
    // system, whatever the case did.
    const QString marker = QStringLiteral("https://marcador.example/fim");
    const QByteArray html =
        QStringLiteral("<html><head><title>Links</title></head><body style='margin:0'>%1"
                       "<a id=marcador style='%2;top:50%' onmousedown='window.pressed=this.id' href='%3' "
                       "target=_blank>marcador</a></body></html>")
            .arg(element, style, marker)
            .toUtf8();
    m_server->writeFile(QStringLiteral("links.html"), html);
    QWebEngineView* view = m_pane->view();
    view->setUrl(m_server->url(QStringLiteral("/links.html")));
    QVERIFY(waitForLoad(view->page()));
    // Kept to check at the end that the main view did not move.
    const QUrl page = view->url();

    QVERIFY(clickElement(view, QStringLiteral("caso")));
    if (outcome == QLatin1String("window")) {
        // The window must share the pane's profile, so its cookies carry the session and /whoami
        // answers with "ana".
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->windows().size(), 1, 20000);
        WebWindow* window = m_pane->windows().first();
        QCOMPARE(window->page()->profile(), m_pane->profile());
        QVERIFY(window->isVisible());
        // Signed in there too: the server knows the session.
        QTRY_COMPARE_WITH_TIMEOUT(window->page()->title(), QStringLiteral("ana"), 20000);
        QCOMPARE(window->page()->url().toString(), resolved);
    } else if (outcome == QLatin1String("here")) {
        QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), resolved, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("ana"), 20000);
        // The main view has left links.html, so the marker cannot be clicked; the case ends here.
        return;
    }
    if (outcome == QLatin1String("system"))
        QVERIFY2(m_opener->waitForOpened(1), "the system was not asked to open the address");

    QVERIFY(clickElement(view, QStringLiteral("marcador")));
    // The marker alone makes one opened address; a "system" row adds the case's address, 2 in all.
    const int expected = outcome == QLatin1String("system") ? 2 : 1;
    QVERIFY2(m_opener->waitForOpened(expected), qPrintable(m_opener->opened().join(u' ')));
    // A short wait lets a late duplicate arrive, so that exactly once is really checked.
    QTest::qWait(300);
    QStringList opened = m_opener->opened();
    QStringList wanted{marker};
    if (outcome == QLatin1String("system"))
        wanted.prepend(resolved);
    // The system gets the address exactly, and once.
    opened.sort();
    wanted.sort();
    QCOMPARE(opened, wanted);
    if (outcome != QLatin1String("window"))
        QCOMPARE(m_pane->windows().size(), 0);
    // The main view stays where it was.
    QCOMPARE(view->url(), page);
}

void WebLinksTest::consoleWindowClosesWhenThePageAsks()
{
    // window.open returns a handle kept in the page's global janela, which the test later uses to
    // close that window.
    m_server->writeFile(QStringLiteral("abre.html"),
                        "<html><head><title>Abre</title></head><body style='margin:0'>"
                        "<button id=abre style='width:100%;height:200px' "
                        "onmousedown='window.pressed=this.id' "
                        "onclick=\"janela = window.open('/whoami')\">abre</button></body></html>");
    m_pane->view()->setUrl(m_server->url(QStringLiteral("/abre.html")));
    QVERIFY(waitForLoad(m_pane->view()->page()));
    QVERIFY(clickElement(m_pane->view(), QStringLiteral("abre")));
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->windows().size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->windows().first()->page()->title(), QStringLiteral("ana"), 20000);
    // QPointer turns null once the WebWindow is deleted, so closing from the page must destroy the
    // console window and not merely hide it.
    QPointer<WebWindow> window = m_pane->windows().first();
    m_pane->view()->page()->runJavaScript(QStringLiteral("janela.close()"));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    QCOMPARE(m_pane->windows().size(), 0);
}

// A page that opens 40 windows as it loads, without a click (half on the own site, half elsewhere):
// none opens, nothing goes to the system, and one notice names the site. Once the attendant allows
// pop-ups for the site, its windows open without a click.
void WebLinksTest::windowsWithoutAClickAreRefused()
{
    // Twenty passes open one own and one outside address each, 40 in all; the title is set after
    // the loop, so "feito" tells the script has run.
    m_server->writeFile(QStringLiteral("enxurrada.html"),
                        "<html><head><title>Enxurrada</title></head><body><script>"
                        "for (var i = 0; i < 20; ++i) { window.open('/whoami?' + i);"
                        " window.open('https://outro.example/' + i); }"
                        "document.title = 'feito';</script></body></html>");
    // uma.html opens one own-site window as it loads, with no click.
    m_server->writeFile(QStringLiteral("uma.html"),
                        "<html><head><title>Uma</title></head><body><script>"
                        "window.open('/whoami?uma'); document.title = 'feito';</script></body></html>");
    WebPopupNotice* notice = m_pane->popupNotice();
    QVERIFY(notice->isHidden());
    m_pane->view()->setUrl(m_server->url(QStringLiteral("/enxurrada.html")));
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->view()->title(), QStringLiteral("feito"), 20000);
    // A short wait lets any window that would open late appear before the counts are checked.
    QTest::qWait(500);
    QCOMPARE(m_pane->windows().size(), 0);
    QCOMPARE(m_opener->opened(), QStringList());
    QVERIFY(!notice->isHidden());
    // Refused windows on the own site count too, all 40 in a single notice.
    QCOMPARE(notice->refused(), 40);
    const QString site = QStringLiteral("https://%1").arg(m_server->hostAndPort());
    const QString text = notice->findChild<QLabel*>(QStringLiteral("PopupNoticeText"))->text();
    // The label must match WebPopupNotice::text for the site's root and the count, and hold the
    // site's https address with port and "40 janelas".
    QCOMPARE(text, WebPopupNotice::text(m_server->url(QStringLiteral("/")), 40));
    QVERIFY2(text.contains(site) && text.contains(QStringLiteral("40 janelas")), qPrintable(text));

    auto* allow = notice->findChild<QPushButton*>(QStringLiteral("AllowPopups"));
    QCOMPARE(allow->text(), QStringLiteral("Permitir pop-ups deste site"));
    // Allowing hides the notice and holds for the whole site: it is checked with another path, and
    // the next load of uma.html opens its window with no click and no new notice.
    allow->click();
    QVERIFY(notice->isHidden());
    QVERIFY(m_pane->popupsAllowed(m_server->url(QStringLiteral("/uma.html"))));
    m_pane->view()->setUrl(m_server->url(QStringLiteral("/uma.html")));
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->windows().size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->windows().first()->page()->title(), QStringLiteral("ana"), 20000);
    QVERIFY(notice->isHidden());
    // Clears the permission again so the pane leaves the case as it came.
    m_pane->resetSitePermissions();
    QVERIFY(!m_pane->popupsAllowed(m_server->url(QStringLiteral("/uma.html"))));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebLinksTest>(argc, argv);
}

#include "tst_web_links.moc"
