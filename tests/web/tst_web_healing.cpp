// The web view heals, through a real view against the HTTPS test server: a page whose renderer process
// is killed comes back by itself once, a page killed on every load ends on the console's own page
// with "Recarregar" and no loop, and a page of the own site that the server does not answer comes
// back by itself on the retry schedule, at once on "Tentar agora", F5 or the network's return. A
// certificate refusal is never tried again by itself.
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebHealing.h"
#include "web/WebPage.h"
#include "web/WebPane.h"
#include "web/WebWindow.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// The parent of a process, from /proc; 0 when it is gone.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid …": the name may hold blanks and brackets, so read after the last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// Kills the renderer serving the page: the process the engine names for it, checked to be one of this
// program's own web-engine processes (its parent chain reaches us), since on Debian every renderer
// carries the zygote's command line and cannot be told apart by it.
bool killRenderer(QWebEnginePage* page, int signal)
{
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0)
        return false;
    for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
        if (up == qint64(getpid()))
            return ::kill(pid_t(pid), signal) == 0;
    }
    return false;
}

int requestsFor(WebTestServer& server, const QString& path)
{
    int count = 0;
    for (const QString& line : server.requests())
        count += line == QStringLiteral("GET ") + path ? 1 : 0;
    return count;
}

QByteArray titledPage(const QString& title)
{
    return QStringLiteral("<html><head><title>%1</title></head><body>%1</body></html>").arg(title).toUtf8();
}

} // namespace

class WebHealingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void retrySchedule();
    void networkFailures_data();
    void networkFailures();
    void killedRendererIsReloadedOnce_data();
    void killedRendererIsReloadedOnce();
    void rendererKilledOnEveryLoadStops();
    void windowOfTheOwnSiteHeals();
    void siteDownAtStartLoadsWhenItAnswers();
    void siteBackIsTriedAtOnce_data();
    void siteBackIsTriedAtOnce();
    void otherSiteIsNotRetried();
    void certificateRefusalIsNotRetried();

private:
    // A pane shown with its own site on the server, opening path there.
    void open(const QString& path, const QList<int>& retryDelays = {});

    std::unique_ptr<WebTestServer> m_server;
    std::unique_ptr<WebPane> m_pane;
};

void WebHealingTest::initTestCase()
{
    m_server = std::make_unique<WebTestServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_server->writeFile(QStringLiteral("pagina.html"), titledPage(QStringLiteral("Atendimento")));
}

void WebHealingTest::init()
{
    if (!m_server->isListening())
        QVERIFY(m_server->restart());
}

void WebHealingTest::cleanup()
{
    m_pane.reset();
}

void WebHealingTest::open(const QString& path, const QList<int>& retryDelays)
{
    m_pane = std::make_unique<WebPane>();
    if (!retryDelays.isEmpty())
        m_pane->setRetryDelays(retryDelays);
    m_pane->resize(800, 600);
    m_pane->show();
    m_pane->Navigate(m_server->url(path));
}

void WebHealingTest::retrySchedule()
{
    RetrySchedule schedule;
    QList<int> waits;
    for (int i = 0; i < 6; ++i)
        waits << schedule.next();
    QCOMPARE(waits, (QList<int>{5000, 10000, 30000, 60000, 60000, 60000}));
    schedule.reset();
    QCOMPARE(schedule.next(), 5000);
    // An empty list would wait nothing between tries: the usual waits are used.
    QCOMPARE(RetrySchedule(QList<int>()).delays(), RetrySchedule::defaultDelays());
}

void WebHealingTest::networkFailures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");
    QTest::newRow("refused") << -102 << "O servidor recusou a conexão.";
    QTest::newRow("refused, without the sign") << 102 << "O servidor recusou a conexão.";
    QTest::newRow("name not found") << -105 << "O endereço do servidor não foi encontrado.";
    QTest::newRow("unreachable") << -109 << "O servidor não pode ser alcançado.";
    QTest::newRow("timed out") << -118 << "O servidor não respondeu a tempo.";
    QTest::newRow("reset") << -101 << "A conexão com o servidor foi interrompida.";
    QTest::newRow("no network") << -106 << "Este computador está sem conexão de rede.";
    // Not mended by the site's return: never tried again by themselves.
    QTest::newRow("certificate not trusted") << -202 << "";
    QTest::newRow("certificate expired") << -201 << "";
    QTest::newRow("protocol error") << -107 << "";
    QTest::newRow("aborted") << -3 << "";
    QTest::newRow("blocked") << -20 << "";
    QTest::newRow("none") << 0 << "";
}

void WebHealingTest::networkFailures()
{
    QFETCH(int, code);
    QFETCH(QString, words);
    QCOMPARE(WebHealing::networkFailure(code), words);
}

void WebHealingTest::killedRendererIsReloadedOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("crashed") << int(SIGSEGV);
}

// The page reports in again: the server sees it asked for once more and the view shows it.
void WebHealingTest::killedRendererIsReloadedOnce()
{
    QFETCH(int, signal);
    open(QStringLiteral("/pagina.html"));
    QVERIFY(waitForLoad(m_pane->view()->page()));
    const int before = requestsFor(*m_server, QStringLiteral("/pagina.html"));
    QSignalSpy ended(m_pane->page(), &QWebEnginePage::renderProcessTerminated);
    QVERIFY(killRenderer(m_pane->page(), signal));
    QVERIFY(ended.wait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(*m_server, QStringLiteral("/pagina.html")), before + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(m_pane->page()).trimmed(), QStringLiteral("Atendimento"), 20000);
    QCOMPARE(m_pane->view()->url(), m_server->url(QStringLiteral("/pagina.html")));
}

// A page whose renderer dies at every load is reloaded once, then the console's page says so and
// waits for the attendant; "Recarregar" tries once more and nothing loops.
void WebHealingTest::rendererKilledOnEveryLoadStops()
{
    open(QStringLiteral("/pagina.html"));
    WebPage* page = m_pane->page();
    int kills = 0;
    connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) {
        if (ok && page->url().scheme() == QLatin1String("https") && killRenderer(page, SIGKILL))
            ++kills;
    });
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("A página parou de funcionar"), 30000);
    QCOMPARE(kills, 2);
    const QString text = pageText(page);
    QVERIFY2(text.contains(QStringLiteral("foi encerrado pelo sistema")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Recarregar")), qPrintable(text));
    // It stays there.
    const int requests = requestsFor(*m_server, QStringLiteral("/pagina.html"));
    QTest::qWait(1500);
    QCOMPARE(kills, 2);
    QCOMPARE(requestsFor(*m_server, QStringLiteral("/pagina.html")), requests);

    // The attendant's "Recarregar" loads it again; it dies again and the page comes back at once.
    evaluate(page, QStringLiteral("document.getElementById('reload').onmousedown = "
                                  "function(){ window.pressed = this.id; }"));
    QVERIFY(clickElement(m_pane->view(), QStringLiteral("reload")));
    QTRY_COMPARE_WITH_TIMEOUT(kills, 3, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("A página parou de funcionar"), 20000);
    QTest::qWait(1500);
    QCOMPARE(kills, 3);
    QCOMPARE(requestsFor(*m_server, QStringLiteral("/pagina.html")), requests + 1);
}

void WebHealingTest::windowOfTheOwnSiteHeals()
{
    open(QStringLiteral("/pagina.html"));
    QVERIFY(waitForLoad(m_pane->view()->page()));
    WebPage* window = m_pane->openWindow();
    window->setUrl(m_server->url(QStringLiteral("/whoami")));
    QVERIFY(waitForLoad(window));
    const int before = requestsFor(*m_server, QStringLiteral("/whoami"));
    QVERIFY(killRenderer(window, SIGKILL));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(*m_server, QStringLiteral("/whoami")), before + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window->title(), QStringLiteral("anonimo"), 20000);
}

// The console started while the site was down: its page says so, tries on the schedule, and the
// start page loads by itself once the site answers.
void WebHealingTest::siteDownAtStartLoadsWhenItAnswers()
{
    m_server->stop();
    open(QStringLiteral("/pagina.html"), {200, 400});
    WebPage* page = m_pane->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Sem conexão com o site"), 20000);
    const QString text = pageText(page);
    QVERIFY2(text.contains(QStringLiteral("O servidor recusou a conexão.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Tentar agora")), qPrintable(text));
    // It keeps trying, on the schedule.
    QTRY_VERIFY_WITH_TIMEOUT(page->retryTries() >= 3, 20000);
    QVERIFY(page->isWaitingToRetry());

    QVERIFY(m_server->restart());
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Atendimento"), 20000);
    QCOMPARE(page->url(), m_server->url(QStringLiteral("/pagina.html")));
    // The title comes before the end of the load.
    QTRY_COMPARE_WITH_TIMEOUT(page->failedAddress(), QUrl(), 10000);
    QVERIFY(!page->isWaitingToRetry());
}

// The site goes away in the middle of the day and comes back while the next try is a minute away:
// what brings the page back at once.
void WebHealingTest::siteBackIsTriedAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Tentar agora") << "click";
    QTest::newRow("F5") << "F5";
    QTest::newRow("network back") << "network";
}

void WebHealingTest::siteBackIsTriedAtOnce()
{
    QFETCH(QString, how);
    open(QStringLiteral("/pagina.html"), {60000});
    WebPage* page = m_pane->page();
    QVERIFY(waitForLoad(page));
    m_server->stop();
    m_pane->view()->reload();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Sem conexão com o site"), 20000);
    QVERIFY(page->isWaitingToRetry());
    QVERIFY(m_server->restart());
    if (how == QLatin1String("click")) {
        evaluate(page, QStringLiteral("document.getElementById('retry').onmousedown = "
                                      "function(){ window.pressed = this.id; }"));
        QVERIFY(clickElement(m_pane->view(), QStringLiteral("retry")));
    } else if (how == QLatin1String("F5")) {
        QWidget* target = m_pane->view()->focusProxy() ? m_pane->view()->focusProxy() : m_pane->view();
        m_pane->view()->activateWindow();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F5);
    } else {
        m_pane->retryFailedPages();
    }
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Atendimento"), 10000);
}

// Only the web application's own site is waited for; any other address shows the engine's page.
void WebHealingTest::otherSiteIsNotRetried()
{
    WebTestServer other;
    QVERIFY2(other.isRunning(), qPrintable(other.errorText()));
    const QUrl gone = other.url(QStringLiteral("/x.html"));
    other.stop();
    open(QStringLiteral("/pagina.html"), {200});
    WebPage* page = m_pane->page();
    QVERIFY(waitForLoad(page));
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    page->setUrl(gone);
    QVERIFY(finished.wait(20000));
    QTest::qWait(800);
    QVERIFY(!page->isWaitingToRetry());
    QCOMPARE(page->retryTries(), 0);
    QVERIFY(page->title() != QStringLiteral("Sem conexão com o site"));
}

void WebHealingTest::certificateRefusalIsNotRetried()
{
    WebTestServer untrusted(WebTestServer::Trust::Untrusted);
    QVERIFY2(untrusted.isRunning(), qPrintable(untrusted.errorText()));
    m_pane = std::make_unique<WebPane>();
    m_pane->setRetryDelays({200});
    m_pane->resize(800, 600);
    m_pane->show();
    m_pane->Navigate(untrusted.url(QStringLiteral("/login/password")));
    WebPage* page = m_pane->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Conexão não segura"), 20000);
    QTest::qWait(800);
    QCOMPARE(page->title(), QStringLiteral("Conexão não segura"));
    QVERIFY(!page->isWaitingToRetry());
    QCOMPARE(page->retryTries(), 0);
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebHealingTest>(argc, argv);
}

#include "tst_web_healing.moc"
