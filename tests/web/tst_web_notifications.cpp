// The page's notifications reach the desktop through the presenter, and a click on one comes back.
#include "WebFeatureFixture.h"
#include "support/WebEngineTestMain.h"
#include "web/WebNotifications.h"
#include "web/WebPane.h"
#include "web/WebPermissions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// Keeps what it was handed, as the desktop's notification service would show it.
class RecordingPresenter : public NotificationPresenter
{
public:
    using NotificationPresenter::NotificationPresenter;
    // The map is keyed by the id the presenter was handed, so presenting the same id again
    // replaces its entry instead of adding one, and shown.size() counts the notices currently on
    // the desktop.
    void present(int id, const DesktopNotice& notice) override { shown.insert(id, notice); }
    // Removing the entry from shown and also appending the id to withdrawn lets a test tell a
    // withdrawn notice from one that was never shown, and in what order the withdrawals came.
    void withdraw(int id) override
    {
        shown.remove(id);
        withdrawn << id;
    }
    // A QMap keeps its keys in ascending order, so firstKey() and keys().first() give the smallest
    // id handed over.
    QMap<int, DesktopNotice> shown;
    QList<int> withdrawn;
};

} // namespace

class WebNotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void notificationHandedOverAndClickedBack();
    void closedAndReplacedNotificationsAreWithdrawn();

private:
    // One fixture serves every test function: its server starts once in initTestCase, while each
    // test opens and closes its own pane in init and cleanup.
    WebFeatureFixture m_fixture;
    std::unique_ptr<QTemporaryDir> m_program;
    // Owned by the test, not by the fixture: cleanup closes the fixture before deleting it, so the
    // presenter outlives the pane it was handed to.
    RecordingPresenter* m_presenter = nullptr;
    QUrl m_start;
};

void WebNotificationsTest::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.startServer(&error), qPrintable(error));
    m_fixture.addFile(QStringLiteral("start.html"),
                      "<html><head><title>pronto</title></head><body>Atendimento</body></html>");
    m_start = m_fixture.server->url(QStringLiteral("/start.html"));
}

// The attendant allowed the site's notifications on an earlier day.
void WebNotificationsTest::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder by
    // default, so no profile or kept answer carries over from one test to the next.
    m_program = std::make_unique<QTemporaryDir>();
    const QString profile = WebFeatureFixture::profileFolder(m_program->path());
    QVERIFY(QDir().mkpath(profile));
    QFile file(QDir(profile).filePath(SitePermissionStore::fileName()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The stored key comes from originKey(m_start), so it has the same form the store looks up for
    // this page; the page may then show notifications without asking.
    file.write(QStringLiteral("{\"%1\": {\"notifications\": true}}")
                   .arg(WebPermissionRules::originKey(m_start))
                   .toUtf8());
    file.close();
    // The presenter has to exist before open(), which receives it.
    m_presenter = new RecordingPresenter;
    QVERIFY(m_fixture.open(m_start, m_program->path(), m_presenter));
}

void WebNotificationsTest::cleanup()
{
    m_fixture.close();
    delete m_presenter;
    m_presenter = nullptr;
}

void WebNotificationsTest::notificationHandedOverAndClickedBack()
{
    // The console is in the background, behind another window.
    QWidget other;
    // A second window is shown and activated first so that the click can later be seen to bring
    // the console forward.
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(!m_fixture.pane->isActiveWindow());

    // The spy is attached before the script runs so that the emission on the click cannot be
    // missed.
    QSignalSpy activated(m_fixture.pane.get(), &WebPane::notificationActivated);
    m_fixture.run(
        QStringLiteral("var n = new Notification('Nova conversa', {body: 'Cliente <b>Ana</b> aguardando'});"
                       "n.onclick = () => document.title = 'clicada';"
                       "n.onshow = () => document.title = 'mostrada';"));
    // The first notification can take a while to reach the presenter, so this wait uses a
    // 20-second timeout.
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter->shown.size(), 1, 20000);
    const int id = m_presenter->shown.firstKey();
    const DesktopNotice notice = m_presenter->shown.first();
    QCOMPARE(notice.title, QStringLiteral("Nova conversa"));
    // The body reaches the presenter with its markup characters unchanged.
    QCOMPARE(notice.message, QStringLiteral("Cliente <b>Ana</b> aguardando"));
    QCOMPARE(notice.site, WebPermissionRules::originKey(m_start));
    // The page's onshow handler ran, so the page was told its notification is on screen.
    QTRY_COMPARE(m_fixture.title(), QStringLiteral("mostrada"));

    // This stands in for the desktop service reporting a click on the id it was given.
    emit m_presenter->clicked(id);
    QTRY_COMPARE(m_fixture.title(), QStringLiteral("clicada"));
    QCOMPARE(activated.size(), 1);
    // The pane is active again even though the other window held the focus before the click.
    QTRY_VERIFY(m_fixture.pane->isActiveWindow());

    // A click on a notification the console no longer knows does nothing.
    emit m_presenter->clicked(id + 100);
    QCOMPARE(activated.size(), 1);
}

void WebNotificationsTest::closedAndReplacedNotificationsAreWithdrawn()
{
    // The tagged notice and the untagged one get two separate presenter ids.
    m_fixture.run(QStringLiteral("window.a = new Notification('Primeira', {tag: 'fila'});"
                                 "window.b = new Notification('Outra', {body: 'sem marca'});"));
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter->shown.size(), 2, 20000);
    // Later the withdrawn id is compared with first.first(), the smaller key, so the test relies
    // on the first notification created getting the smaller id.
    const QList<int> first = m_presenter->shown.keys();

    // The same tag again replaces the first one.
    m_fixture.run(QStringLiteral("window.c = new Notification('Segunda', {tag: 'fila'});"));
    // The replacement withdraws the old notice and presents the new one, so exactly one id is
    // withdrawn while two notices stay shown.
    QTRY_COMPARE(m_presenter->withdrawn.size(), 1);
    QCOMPARE(m_presenter->withdrawn.first(), first.first());
    QCOMPARE(m_presenter->shown.size(), 2);
    QStringList titles;
    for (const DesktopNotice& notice : std::as_const(m_presenter->shown))
        titles << notice.title;
    // The QMap iterates in id order, so the titles are sorted to make the comparison independent
    // of which id each notice got.
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("Outra"), QStringLiteral("Segunda")}));

    // The page closes one itself.
    m_fixture.run(QStringLiteral("window.b.close();"));
    // Closing from the page withdraws only that notice; the tagged replacement stays.
    QTRY_COMPARE(m_presenter->shown.size(), 1);
    QCOMPARE(m_presenter->shown.first().title, QStringLiteral("Segunda"));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebNotificationsTest>(argc, argv);
}

#include "tst_web_notifications.moc"
