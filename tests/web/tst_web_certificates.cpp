// A server whose certificate is not trusted, through a real view: refused, never silently accepted;
// the attendant reads in Portuguese that the connection is not safe, and nothing of it loads.
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebPane.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

class WebCertificatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void untrustedStartPageIsRefused();
    void untrustedPartsOfATrustedPageAreRefused();

private:
    std::unique_ptr<WebTestServer> m_trusted;
    std::unique_ptr<WebTestServer> m_untrusted;
};

void WebCertificatesTest::initTestCase()
{
    m_trusted = std::make_unique<WebTestServer>();
    QVERIFY2(m_trusted->isRunning(), qPrintable(m_trusted->errorText()));
    m_untrusted = std::make_unique<WebTestServer>(WebTestServer::Trust::Untrusted);
    QVERIFY2(m_untrusted->isRunning(), qPrintable(m_untrusted->errorText()));
}

void WebCertificatesTest::untrustedStartPageIsRefused()
{
    m_untrusted->writeFile(QStringLiteral("login/password"),
                           "<html><head><title>Entrar</title></head><body>Atendimento</body></html>");
    WebPane pane;
    pane.resize(800, 600);
    pane.show();
    pane.Navigate(m_untrusted->url(QStringLiteral("/login/password")));
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT((text = pageText(pane.view()->page()))
                                 .contains(QStringLiteral("A conexão com este site não é segura")),
                             20000);
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nada deste endereço foi carregado")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Atendimento")), qPrintable(text));
    QCOMPARE(pane.view()->title(), QStringLiteral("Conexão não segura"));
    // Not one request reached the server: the connection ended at the certificate.
    QCOMPARE(m_untrusted->requests(), QStringList{});

    // Trying again asks the server again and is refused again.
    QVERIFY(text.contains(QStringLiteral("Tentar novamente")));
    evaluate(pane.view()->page(), QStringLiteral("document.body.innerHTML += '<p id=marca>marca</p>'"));
    QVERIFY(pageText(pane.view()->page()).contains(QStringLiteral("marca")));
    evaluate(pane.view()->page(), QStringLiteral("document.getElementById('retry').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(!pageText(pane.view()->page()).contains(QStringLiteral("marca")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pageText(pane.view()->page()).contains(QStringLiteral("não é segura")), 20000);
    QCOMPARE(m_untrusted->requests(), QStringList{});
}

// An image and a script from the untrusted server inside a page of the trusted one: neither is
// fetched, and the page itself stays.
void WebCertificatesTest::untrustedPartsOfATrustedPageAreRefused()
{
    m_trusted->writeFile(QStringLiteral("misto.html"),
                         QStringLiteral("<html><head><title>Misto</title></head><body>Página boa"
                                        "<img src='%1'><script src='%2'></script></body></html>")
                             .arg(m_untrusted->url(QStringLiteral("/foto.png")).toString(),
                                  m_untrusted->url(QStringLiteral("/codigo.js")).toString())
                             .toUtf8());
    WebPane pane;
    pane.resize(800, 600);
    pane.show();
    pane.Navigate(m_trusted->url(QStringLiteral("/misto.html")));
    QVERIFY(waitForLoad(pane.view()->page()));
    QTest::qWait(500);
    QCOMPARE(pane.view()->title(), QStringLiteral("Misto"));
    QVERIFY(pageText(pane.view()->page()).contains(QStringLiteral("Página boa")));
    QCOMPARE(m_untrusted->requests(), QStringList{});
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebCertificatesTest>(argc, argv);
}

#include "tst_web_certificates.moc"
