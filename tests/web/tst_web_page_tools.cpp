// What a page asks of the console beyond its own window: a sign-in, the printer, the full screen.
#include "WebFeatureFixture.h"
#include "support/WebEngineTestMain.h"
#include "web/WebAuthPrompt.h"
#include "web/WebFullScreen.h"
#include "web/WebPane.h"
#include "web/WebPrinting.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A ModalAnswerer's handler that answers the print dialog with `answer` and leaves other windows.
std::function<bool(QWidget*)> answerPrintDialog(std::function<void(QPrintDialog*)> answer)
{
    // The lambda takes ownership of answer by moving it. Any modal that is not a QPrintDialog
    // makes qobject_cast return null, and false is then returned, the same value the other
    // handlers give for a window they leave alone.
    return [answer = std::move(answer)](QWidget* modal) {
        auto* dialog = qobject_cast<QPrintDialog*>(modal);
        if (!dialog)
            return false;
        answer(dialog);
        return true;
    };
}

} // namespace

// The server and both pages are set up once for the whole case. Each test function gets a new
// program folder from init, opens its own pane, and cleanup closes that pane again.
class WebPageToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInAsked_data();
    void signInAsked();
    void printsThePageToTheChosenPrinter();
    void printDialogCancelledPrintsNothing();
    void fullScreenFillsTheScreenAndEscLeaves();
    void scriptDialogsNameTheSite_data();
    void scriptDialogsNameTheSite();

private:
    WebFeatureFixture m_fixture;
    std::unique_ptr<QTemporaryDir> m_program;
};

void WebPageToolsTest::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.startServer(&error), qPrintable(error));
    // The print test later searches the PDF's text for this receipt heading and the client line.
    m_fixture.addFile(QStringLiteral("start.html"),
                      "<html><head><meta charset=\"utf-8\"><title>pronto</title></head><body>"
                      "<h1>Recibo do atendimento 4711</h1><p>Cliente: Joana Prado</p></body></html>");
    // A click anywhere on the body asks for full screen on the player. The fullscreenchange
    // handler writes 'cheia' or 'normal' into the title, so the test reads the full-screen state
    // from the title.
    m_fixture.addFile(QStringLiteral("video.html"),
                      "<html><head><title>normal</title></head>"
                      "<body style=\"margin:0\"><div id=\"player\" "
                      "style=\"width:320px;height:180px;background:#123\"></div>"
                      "<script>"
                      "document.body.onclick = () => "
                      "document.getElementById('player').requestFullscreen();"
                      "document.onfullscreenchange = () => document.title = "
                      "document.fullscreenElement ? 'cheia' : 'normal';"
                      "</script></body></html>");
}

void WebPageToolsTest::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir and removes its folder, so files
    // such as the printed PDF never reach a later test.
    m_program = std::make_unique<QTemporaryDir>();
}

void WebPageToolsTest::cleanup()
{
    m_fixture.close();
}

void WebPageToolsTest::signInAsked_data()
{
    // Each entry answers one sign-in dialog, in the order the dialogs appear; "wrong then right"
    // therefore expects the server to ask a second time after the wrong password.
    QTest::addColumn<QStringList>("answers"); // "user:password" to sign in, empty to cancel, in turn
    QTest::addColumn<QString>("title");

    QTest::newRow("right password") << QStringList{QStringLiteral("ana:segredo")}
                                    << QStringLiteral("Autorizado");
    QTest::newRow("cancelled") << QStringList{QString()} << QStringLiteral("Negado");
    QTest::newRow("wrong then right")
        << QStringList{QStringLiteral("ana:errada"), QStringLiteral("ana:segredo")}
        << QStringLiteral("Autorizado");
    QTest::newRow("wrong then cancelled")
        << QStringList{QStringLiteral("ana:errada"), QString()} << QStringLiteral("Negado");
}

// The question names the site and the server's realm; "Cancelar" leaves the server's own refusal.
void WebPageToolsTest::signInAsked()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, title);

    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program->path()));
    // The handler consumes this copy. Once it is empty the handler returns false, so an unexpected
    // extra dialog goes unanswered and the check on pending and seen() catches it.
    QStringList pending = answers;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<WebAuthDialog*>(modal);
        if (!dialog || pending.isEmpty())
            return false;
        const QString answer = pending.takeFirst();
        if (answer.isEmpty())
            return ModalAnswerer::clickButton(dialog, QStringLiteral("Cancelar"));
        // section(u':', 0, 0) takes the text before the first colon as the user, and section(u':',
        // 1) takes everything after it as the password, so "a:b:c" gives user "a" and password
        // "b:c".
        dialog->findChild<QLineEdit*>(QStringLiteral("user"))->setText(answer.section(u':', 0, 0));
        dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(answer.section(u':', 1));
        return ModalAnswerer::clickButton(dialog, QStringLiteral("Entrar"));
    });
    // The answering handler is installed before this load, because loading this protected address
    // is what raises the sign-in dialog.
    m_fixture.view()->setUrl(m_fixture.server->url(QStringLiteral("/basic?user=ana&password=segredo")));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.title(), title, 20000);
    QVERIFY(pending.isEmpty());
    // One recorded dialog per answer: the server asked exactly as many times as the row expects.
    QCOMPARE(answerer.seen().size(), answers.size());
    // The first dialog's text is expected to hold its window title, the site with the server's
    // port, the server's realm and the two field labels, separated by newlines.
    const QString expected =
        QStringLiteral("Autenticação\nO site https://127.0.0.1:%1 pede usuário e senha.\n"
                       "Atendimento\nUsuário:\nSenha:")
            .arg(m_fixture.server->port());
    QCOMPARE(answerer.seen().first(), expected);
}

void WebPageToolsTest::printsThePageToTheChosenPrinter()
{
    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program->path()));
    // The PDF goes inside the test's temporary folder, so it is removed together with that folder.
    const QString pdf = m_program->filePath(QStringLiteral("recibo.pdf"));
    ModalAnswerer answerer(answerPrintDialog([&](QPrintDialog* dialog) {
        // The attendant picks printing to a file: where no printer is installed, the dialog's own
        // file field decides where the file goes.
        if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(pdf);
        // Setting the printer's output file directly as well makes the PDF path hold whether or
        // not the dialog has a file field.
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    }));
    // WebPrinting is found as a child of the view, and its finished signal carries whether
    // printing succeeded.
    auto* printing = m_fixture.view()->findChild<WebPrinting*>();
    QVERIFY(printing);
    QSignalSpy finished(printing, &WebPrinting::finished);
    m_fixture.run(QStringLiteral("window.print()"));
    // Printing may take a while, so this waits up to 30 seconds, and the signal's first argument
    // must then be true.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(answerer.seen().size(), 1);

    QProcess text;
    // The PDF is read back with the external pdftotext tool, where "-" sends the text to standard
    // output. If the tool cannot be started, waitForFinished returns false and the check that
    // follows fails.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(text.waitForFinished(30000), "pdftotext did not finish");
    QCOMPARE(text.exitCode(), 0);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains(QStringLiteral("Recibo do atendimento 4711")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("Cliente: Joana Prado")), qPrintable(printed));
}

void WebPageToolsTest::printDialogCancelledPrintsNothing()
{
    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program->path()));
    const QString pdf = m_program->filePath(QStringLiteral("recibo.pdf"));
    ModalAnswerer answerer(answerPrintDialog([&](QPrintDialog* dialog) {
        // A PDF path is set even though the dialog is rejected: if the file existed afterwards,
        // something would have printed in spite of the cancel.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        dialog->reject();
    }));
    auto* printing = m_fixture.view()->findChild<WebPrinting*>();
    QVERIFY(printing);
    QSignalSpy finished(printing, &WebPrinting::finished);
    // The title set after window.print() is awaited, and by then the dialog has already been
    // answered.
    m_fixture.run(QStringLiteral("window.print(); document.title = 'depois'"));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.title(), QStringLiteral("depois"), 20000);
    QCOMPARE(answerer.seen().size(), 1);
    // A cancelled dialog must not emit finished at all, not even with false.
    QCOMPARE(finished.size(), 0);
    QVERIFY(!QFile::exists(pdf));
}

void WebPageToolsTest::fullScreenFillsTheScreenAndEscLeaves()
{
    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/video.html")), m_program->path()));
    QWebEnginePage* page = m_fixture.view()->page();
    auto* fullScreen = m_fixture.view()->findChild<WebFullScreen*>();
    QVERIFY(fullScreen);
    m_fixture.pane->activateWindow();
    QTRY_VERIFY(m_fixture.pane->isActiveWindow());
    // Only a gesture of the attendant may take the page to the full screen: a click, repeated until
    // the page, just loaded, takes input.
    QWidget* surface = m_fixture.view()->focusProxy();
    QVERIFY(surface);
    bool full = false;
    // Up to 20 clicks, each followed by a wait of up to 500 ms, so the page has about 10 seconds
    // to start taking input.
    for (int attempt = 0; attempt < 20 && !full; ++attempt) {
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        full = QTest::qWaitFor([&] { return page->title() == u"cheia"; }, 500);
    }
    QVERIFY2(full, qPrintable(page->title()));

    // A QPointer becomes null once the full-screen window is deleted, which the later
    // QTRY_VERIFY(!window) relies on.
    const QPointer<QWidget> window = fullScreen->window();
    QVERIFY(window);
    QTRY_VERIFY(window->isFullScreen());
    // The window covers the whole geometry of the screen it is shown on.
    QTRY_COMPARE(window->geometry(), window->screen()->geometry());
    auto* fullView = window->findChild<QWebEngineView*>();
    QVERIFY(fullView);
    // The full-screen view shows the very same QWebEnginePage object as the console's view, not a
    // second page.
    QCOMPARE(fullView->page(), page);

    // Keys go to the view's focus proxy when it has one, as the proxy is the widget that takes the
    // page's input; otherwise they go to the view itself.
    QTest::keyClick(fullView->focusProxy() ? fullView->focusProxy() : fullView, Qt::Key_Escape);
    // Leaving full screen fires fullscreenchange again, and the page sets its title back to
    // 'normal'.
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("normal"), 20000);
    QTRY_VERIFY(!window);
    // The page is back in the console's own view.
    QCOMPARE(m_fixture.view()->page(), page);
    // After leaving full screen, WebFullScreen holds no window any more.
    QVERIFY(!fullScreen->window());
}

void WebPageToolsTest::scriptDialogsNameTheSite_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("button"); // clicked in the dialog
    QTest::addColumn<QString>("said");   // what the dialog showed besides its title
    QTest::addColumn<QString>("title");  // the page's title afterwards

    // Markup from the page is shown as it is written, never drawn.
    QTest::newRow("alert") << "alert('<b>Atendimento</b> encerrado'); document.title = 'avisado'"
                           << "OK"
                           << "<b>Atendimento</b> encerrado"
                           << "avisado";
    QTest::newRow("confirm, OK") << "document.title = confirm('Encerrar?') ? 'sim' : 'nao'"
                                 << "OK"
                                 << "Encerrar?"
                                 << "sim";
    QTest::newRow("confirm, cancelled") << "document.title = confirm('Encerrar?') ? 'sim' : 'nao'"
                                        << "Cancel"
                                        << "Encerrar?"
                                        << "nao";
    // With OK, prompt returns its default '4711'; on cancel it returns null, and the || turns that
    // into 'nada'.
    QTest::newRow("prompt") << "document.title = prompt('Protocolo?', '4711') || 'nada'"
                            << "OK"
                            << "Protocolo?"
                            << "4711";
    QTest::newRow("prompt, cancelled") << "document.title = prompt('Protocolo?', '4711') || 'nada'"
                                       << "Cancel"
                                       << "Protocolo?"
                                       << "nada";
}

// The page's own dialogs say which site asks, in Portuguese, and show its words as plain text.
void WebPageToolsTest::scriptDialogsNameTheSite()
{
    QFETCH(QString, script);
    QFETCH(QString, button);
    QFETCH(QString, said);
    QFETCH(QString, title);

    QVERIFY(m_fixture.open(m_fixture.server->url(QStringLiteral("/start.html")), m_program->path()));
    // These are captured by reference and filled in by the handler from the dialog it answered.
    QString windowTitle;
    QString text;
    // The start value is AutoText, so if the handler never reads a text format, the final
    // PlainText check fails.
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswerer answerer([&](QWidget* modal) {
        windowTitle = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            format = box->textFormat();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            text = input->labelText();
            // findChild returns the first QLabel found in the dialog, and that label's format
            // stands for the prompt's text.
            if (auto* label = input->findChild<QLabel*>())
                format = label->textFormat();
        }
        // The button is found by its visible text, "OK" or "Cancel" from the row.
        return ModalAnswerer::clickButton(modal, button);
    });
    m_fixture.run(script);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.title(), title, 20000);
    // The window title names the page's origin, including the test server's port.
    QCOMPARE(windowTitle, QStringLiteral("Mensagem de https://127.0.0.1:%1").arg(m_fixture.server->port()));
    QCOMPARE(text, said);
    QCOMPARE(format, Qt::PlainText);
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebPageToolsTest>(argc, argv);
}

#include "tst_web_page_tools.moc"
