// Permission requests of the web page: who may ask, the question, and the answers kept per site.
#include "WebFeatureFixture.h"
#include "support/WebEngineTestMain.h"
#include "web/WebPane.h"
#include "web/WebPermissions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// The same markup is served under both names; the permission tests look only at the title and
// never at the content.
const QByteArray page = "<html><head><title>pronto</title></head><body>Atendimento</body></html>";

// Each request ends by writing "granted" or "denied" into the page's title.
QString requestScript(QWebEnginePage::Feature feature)
{
    // Each branch ends by writing 'granted' or 'denied' into the title. For location, any error
    // other than PERMISSION_DENIED still counts as granted, because the permission was given even
    // if no position could be found.
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("Notification.requestPermission().then(r => document.title = r)");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("navigator.geolocation.getCurrentPosition(() => document.title = 'granted',"
                              " e => document.title = e.code == e.PERMISSION_DENIED ? 'denied' : 'granted')");
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture: {
        // Audio is requested unless only video is wanted, and video unless only audio is wanted,
        // so MediaAudioVideoCapture asks for both.
        const bool audio = feature != QWebEnginePage::MediaVideoCapture;
        const bool video = feature != QWebEnginePage::MediaAudioCapture;
        return QStringLiteral("navigator.mediaDevices.getUserMedia({audio: %1, video: %2})"
                              ".then(() => document.title = 'granted',"
                              " e => document.title = e.name == 'NotAllowedError' ? 'denied' : e.name)")
            .arg(audio ? QStringLiteral("true") : QStringLiteral("false"),
                 video ? QStringLiteral("true") : QStringLiteral("false"));
    }
    default:
        break;
    }
    // Any other feature gets an empty script.
    return QString();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // The parent folders are created first, because the profile folder does not exist yet in a new
    // program folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

} // namespace

class WebPermissionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void onlyTheOwnOriginMayAsk_data();
    void onlyTheOwnOriginMayAsk();
    void answersSurviveARestartAndAReset();
    void unreadableAnswersAreForgotten();

    void askNamesSiteAndFeatureAndRemembers_data();
    void askNamesSiteAndFeatureAndRemembers();
    void otherOriginRefusedWithoutAsking_data();
    void otherOriginRefusedWithoutAsking();
    void earlierAnswerInProfileFolderIsUsed();
    void clipboardReadingIsRefusedWithoutAsking();
    void contextMenuResetsTheAnswers();

private:
    // Points at the fixture held by m_owned, from initTestCase on.
    WebFeatureFixture* m_fixture = nullptr;
    std::unique_ptr<WebFeatureFixture> m_owned;
};

void WebPermissionsTest::initTestCase()
{
    // There is no init or cleanup: the server starts once here, and each test function opens and
    // closes the pane itself.
    m_owned = std::make_unique<WebFeatureFixture>();
    m_fixture = m_owned.get();
    QString error;
    QVERIFY2(m_fixture->startServer(&error), qPrintable(error));
    m_fixture->addFile(QStringLiteral("start.html"), page);
    // The same page under a second name, loaded from the fixture's other site when a request must
    // come from a foreign origin.
    m_fixture->addFile(QStringLiteral("outra.html"), page);
}

void WebPermissionsTest::onlyTheOwnOriginMayAsk_data()
{
    QTest::addColumn<QString>("requesting");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("mayAsk");

    // The own URL carries a path; only its scheme, host and port count, so the root of the same
    // host may ask.
    const QString own = QStringLiteral("https://atendimento.taruvi.com.br/login/password");
    QTest::newRow("same origin") << QStringLiteral("https://atendimento.taruvi.com.br/") << own << true;
    // Port 443 written out is the same origin as the https default.
    QTest::newRow("default port written out")
        << QStringLiteral("https://atendimento.taruvi.com.br:443") << own << true;
    // Host names are compared regardless of letter case.
    QTest::newRow("host in capitals") << QStringLiteral("https://ATENDIMENTO.taruvi.com.br/") << own << true;
    // The rows from here to the local file all differ in scheme, port or host from the own origin
    // and are refused.
    QTest::newRow("other port") << QStringLiteral("https://atendimento.taruvi.com.br:8443/") << own << false;
    QTest::newRow("plain http") << QStringLiteral("http://atendimento.taruvi.com.br/") << own << false;
    QTest::newRow("sub-domain") << QStringLiteral("https://x.atendimento.taruvi.com.br/") << own << false;
    QTest::newRow("look-alike suffix")
        << QStringLiteral("https://atendimento.taruvi.com.br.example/") << own << false;
    QTest::newRow("other site") << QStringLiteral("https://example.com/") << own << false;
    QTest::newRow("local file") << QStringLiteral("file:///tmp/x.html") << own << false;
    // With no own origin, no site may ask.
    QTest::newRow("no own origin") << QStringLiteral("https://atendimento.taruvi.com.br/") << QString()
                                   << false;
    // A non-default port must match on both sides.
    QTest::newRow("own host with port") << QStringLiteral("http://127.0.0.1:8080/")
                                        << QStringLiteral("http://127.0.0.1:8080/start.html") << true;
    // Hosts are compared as written: localhost is not resolved to 127.0.0.1.
    QTest::newRow("localhost is not 127.0.0.1")
        << QStringLiteral("http://localhost:8080/") << QStringLiteral("http://127.0.0.1:8080/start.html")
        << false;
}

void WebPermissionsTest::onlyTheOwnOriginMayAsk()
{
    QFETCH(QString, requesting);
    QFETCH(QString, own);
    QFETCH(bool, mayAsk);
    // The rule is called directly, with no page or view involved.
    QCOMPARE(WebPermissionRules::mayAsk(QUrl(requesting), QUrl(own)), mayAsk);
}

void WebPermissionsTest::answersSurviveARestartAndAReset()
{
    QTemporaryDir dir;
    // The "perfil" subfolder does not exist yet, and the answers must still reach disk: the second
    // store below reads them from this path.
    const QString path = dir.filePath(QStringLiteral("perfil/") + SitePermissionStore::fileName());
    const QUrl site(QStringLiteral("https://atendimento.taruvi.com.br/login/password"));
    const QUrl other(QStringLiteral("https://example.com/"));
    {
        SitePermissionStore store(path);
        QVERIFY(store.isEmpty());
        QVERIFY(store.remember(site, QWebEnginePage::Notifications, true));
        QVERIFY(store.remember(site, QWebEnginePage::MediaAudioCapture, false));
        QVERIFY(store.remember(other, QWebEnginePage::Geolocation, true));
        // A feature the console never offers is not kept.
        QVERIFY(!store.remember(site, QWebEnginePage::DesktopVideoCapture, true));
    }
    SitePermissionStore again(path);
    // Looking up with :443 and a different path still finds the notifications answer, because
    // answers are kept per origin.
    QCOMPARE(again.answer(QUrl(QStringLiteral("https://atendimento.taruvi.com.br:443/outra")),
                          QWebEnginePage::Notifications),
             std::optional<bool>(true));
    QCOMPARE(again.answer(site, QWebEnginePage::MediaAudioCapture), std::optional<bool>(false));
    // The microphone answer says nothing about the camera: each feature is kept on its own.
    QCOMPARE(again.answer(site, QWebEnginePage::MediaVideoCapture), std::nullopt);
    // The location answer given to the other site does not carry over to this one.
    QCOMPARE(again.answer(site, QWebEnginePage::Geolocation), std::nullopt);
    QCOMPARE(again.answer(other, QWebEnginePage::Geolocation), std::optional<bool>(true));

    // Clearing deletes the file, so a new store on the same path starts empty.
    QVERIFY(again.clear());
    QVERIFY(again.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(SitePermissionStore(path).answer(site, QWebEnginePage::Notifications), std::nullopt);
}

void WebPermissionsTest::unreadableAnswersAreForgotten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SitePermissionStore::fileName());
    // The value for notifications is a string instead of a boolean and the document breaks off, so
    // the whole file is dropped and no answer is taken from it.
    writeFile(path, "{\"https://atendimento.taruvi.com.br:443\": {\"notifications\": \"sim\"}, \"x\": [");
    SitePermissionStore store(path);
    QVERIFY(store.isEmpty());
    QCOMPARE(store.answer(QUrl(QStringLiteral("https://atendimento.taruvi.com.br")),
                          QWebEnginePage::Notifications),
             std::nullopt);
}

void WebPermissionsTest::askNamesSiteAndFeatureAndRemembers_data()
{
    QTest::addColumn<QWebEnginePage::Feature>("feature");
    // wants is the phrase the question uses for the feature, answer is the button clicked, and
    // result is the title the page writes.
    QTest::addColumn<QString>("wants");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("result");

    QTest::newRow("notifications allowed")
        << QWebEnginePage::Notifications << QStringLiteral("enviar notificações")
        << QStringLiteral("Permitir") << QStringLiteral("granted");
    QTest::newRow("notifications blocked")
        << QWebEnginePage::Notifications << QStringLiteral("enviar notificações")
        << QStringLiteral("Bloquear") << QStringLiteral("denied");
    QTest::newRow("microphone allowed")
        << QWebEnginePage::MediaAudioCapture << QStringLiteral("usar o microfone")
        << QStringLiteral("Permitir") << QStringLiteral("granted");
    QTest::newRow("microphone blocked")
        << QWebEnginePage::MediaAudioCapture << QStringLiteral("usar o microfone")
        << QStringLiteral("Bloquear") << QStringLiteral("denied");
    QTest::newRow("camera allowed") << QWebEnginePage::MediaVideoCapture << QStringLiteral("usar a câmera")
                                    << QStringLiteral("Permitir") << QStringLiteral("granted");
    QTest::newRow("microphone and camera blocked")
        << QWebEnginePage::MediaAudioVideoCapture << QStringLiteral("usar o microfone e a câmera")
        << QStringLiteral("Bloquear") << QStringLiteral("denied");
    QTest::newRow("location blocked")
        << QWebEnginePage::Geolocation << QStringLiteral("saber a sua localização")
        << QStringLiteral("Bloquear") << QStringLiteral("denied");
}

// The question names the site and what it wants; the answer reaches the page and is kept, so the
// same request after a restart of the view is answered without a question.
void WebPermissionsTest::askNamesSiteAndFeatureAndRemembers()
{
    QFETCH(QWebEnginePage::Feature, feature);
    QFETCH(QString, wants);
    QFETCH(QString, answer);
    QFETCH(QString, result);

    QTemporaryDir program;
    const QUrl start = m_fixture->server->url(QStringLiteral("/start.html"));
    QVERIFY(m_fixture->open(start, program.path()));
    // This handler clicks the row's button in any modal that appears.
    ModalAnswerer answerer([&](QWidget* modal) { return ModalAnswerer::clickButton(modal, answer); });
    m_fixture->run(requestScript(feature));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), result, 20000);
    QCOMPARE(answerer.seen().size(), 1);
    const QString site = QStringLiteral("https://127.0.0.1:%1").arg(m_fixture->server->port());
    QCOMPARE(answerer.seen().first(),
             WebPermissions::promptTitle() + QStringLiteral("\nO site %1 quer %2.").arg(site, wants));
    // The store keeps true only when the row's answer was "Permitir".
    QCOMPARE(m_fixture->pane->sitePermissions()->answer(start, feature),
             std::optional<bool>(answer == u"Permitir"));
    m_fixture->close();

    // Reopening on the same program folder gives a new view that reads the same profile folder.
    QVERIFY(m_fixture->open(start, program.path()));
    // The handler answers nothing; any dialog it records makes the following check fail.
    ModalAnswerer none([](QWidget*) { return false; });
    m_fixture->run(requestScript(feature));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), result, 20000);
    QVERIFY2(none.seen().isEmpty(), qPrintable(none.seen().join(u'\n')));
    m_fixture->close();
}

void WebPermissionsTest::otherOriginRefusedWithoutAsking_data()
{
    QTest::addColumn<QWebEnginePage::Feature>("feature");
    QTest::newRow("notifications") << QWebEnginePage::Notifications;
    QTest::newRow("microphone") << QWebEnginePage::MediaAudioCapture;
    QTest::newRow("camera") << QWebEnginePage::MediaVideoCapture;
    QTest::newRow("location") << QWebEnginePage::Geolocation;
}

void WebPermissionsTest::otherOriginRefusedWithoutAsking()
{
    QFETCH(QWebEnginePage::Feature, feature);
    QTemporaryDir program;
    QVERIFY(m_fixture->open(m_fixture->server->url(QStringLiteral("/start.html")), program.path()));
    // The foreign page is loaded into the pane that was opened on the own site, so the request
    // comes from an origin other than the pane's own.
    QVERIFY(m_fixture->load(m_fixture->otherSite->url(QStringLiteral("/outra.html"))));
    ModalAnswerer answerer(
        [](QWidget* modal) { return ModalAnswerer::clickButton(modal, QStringLiteral("Permitir")); });
    m_fixture->run(requestScript(feature));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("denied"), 20000);
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().join(u'\n')));
    // The refusal of a foreign origin leaves nothing in the store.
    QVERIFY(m_fixture->pane->sitePermissions()->isEmpty());
    m_fixture->close();
}

// Answers kept by an earlier run of the console, in the profile's folder, are given without asking.
void WebPermissionsTest::earlierAnswerInProfileFolderIsUsed()
{
    QTemporaryDir program;
    const QUrl start = m_fixture->server->url(QStringLiteral("/start.html"));
    const QString site = QStringLiteral("https://127.0.0.1:%1").arg(m_fixture->server->port());
    // The file is written before open, with notifications refused and the camera allowed.
    writeFile(
        QDir(WebFeatureFixture::profileFolder(program.path())).filePath(SitePermissionStore::fileName()),
        QStringLiteral("{\"%1\": {\"notifications\": false, \"camera\": true}}").arg(site).toUtf8());
    QVERIFY(m_fixture->open(start, program.path()));
    ModalAnswerer answerer(
        [](QWidget* modal) { return ModalAnswerer::clickButton(modal, QStringLiteral("Permitir")); });
    m_fixture->run(requestScript(QWebEnginePage::Notifications));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("denied"), 20000);
    // The title is reset between the two requests so the next wait cannot be met by the title left
    // over from the first one.
    m_fixture->run(QStringLiteral("document.title = 'pronto'"));
    QTRY_COMPARE(m_fixture->title(), QStringLiteral("pronto"));
    m_fixture->run(requestScript(QWebEnginePage::MediaVideoCapture));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("granted"), 20000);
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().join(u'\n')));
    m_fixture->close();
}

// The engine has no request to answer for reading the clipboard: the page's script never reads it,
// and nothing is asked. (The attendant's own Ctrl+V and "Colar" still paste.)
void WebPermissionsTest::clipboardReadingIsRefusedWithoutAsking()
{
    QTemporaryDir program;
    // Sensitive text is put on the clipboard: a successful read would show it in the title as
    // 'lido ...'.
    QGuiApplication::clipboard()->setText(QStringLiteral("senha do cliente"));
    QVERIFY(m_fixture->open(m_fixture->server->url(QStringLiteral("/start.html")), program.path()));
    ModalAnswerer answerer(
        [](QWidget* modal) { return ModalAnswerer::clickButton(modal, QStringLiteral("Permitir")); });
    m_fixture->run(QStringLiteral("navigator.clipboard.readText().then(t => document.title = 'lido ' + t,"
                                  " e => document.title = e.name)"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("NotAllowedError"), 20000);
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.seen().join(u'\n')));
    m_fixture->close();
}

void WebPermissionsTest::contextMenuResetsTheAnswers()
{
    QTemporaryDir program;
    const QUrl start = m_fixture->server->url(QStringLiteral("/start.html"));
    QVERIFY(m_fixture->open(start, program.path()));
    ModalAnswerer answerer(
        [](QWidget* modal) { return ModalAnswerer::clickButton(modal, QStringLiteral("Bloquear")); });
    m_fixture->run(requestScript(QWebEnginePage::MediaAudioCapture));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("denied"), 20000);
    // A refusal is saved too, so the file exists after "Bloquear".
    const QString file = m_fixture->pane->sitePermissions()->filePath();
    QVERIFY(QFileInfo::exists(file));

    QMenu* menu = m_fixture->openContextMenu(QPoint(20, 20));
    QVERIFY(menu);
    QAction* reset = nullptr;
    // The reset action is found by its visible text; if several matched, the last one would win.
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Redefinir permissões dos sites"))
            reset = action;
    }
    QVERIFY(reset);
    // The action is checked as enabled, at a moment when there is a saved answer to reset.
    QVERIFY(reset->isEnabled());
    reset->trigger();
    menu->close();
    QVERIFY(m_fixture->pane->sitePermissions()->isEmpty());
    // Resetting empties the store and deletes its file.
    QVERIFY(!QFileInfo::exists(file));

    // Asked again after the reset.
    m_fixture->run(QStringLiteral("document.title = 'pronto'"));
    // The title already reads 'denied', so the wait for 'pronto' comes first; only then can the
    // next wait for 'denied' be met by the second request's answer.
    QTRY_COMPARE(m_fixture->title(), QStringLiteral("pronto"));
    m_fixture->run(requestScript(QWebEnginePage::MediaAudioCapture));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->title(), QStringLiteral("denied"), 20000);
    // Two questions in total: the reset made the console ask again.
    QCOMPARE(answerer.seen().size(), 2);
    m_fixture->close();
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebPermissionsTest>(argc, argv);
}

#include "tst_web_permissions.moc"
