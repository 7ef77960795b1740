/*
 * Test helpers for the web pane tests. ModalAnswerer polls every 20 ms for the active modal
 * widget, records its title and text, and hands it to a handler until the handler marks it
 * answered. WebFeatureFixture starts two test servers and copies each added file into both. It
 * then builds, shows and navigates a WebPane, waiting up to 30 seconds for each load to report
 * success. startServer must run before addFile. open must run before view, title, run, load or
 * openContextMenu, since they dereference the pane.
 */
#include "WebFeatureFixture.h"

#include "web/WebPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

ModalAnswerer::ModalAnswerer(std::function<bool(QWidget*)> handler) : m_handler(std::move(handler))
{
    // The timer belongs to the object, so polling stops when the answerer is destroyed.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // The answered property keeps a handled window from being handled again. A handler that
    // returns false gets the same window on the next tick, and its text is added to m_seen each
    // time.
    if (!modal || !modal->isVisible() || modal->property("answered").toBool())
        return;
    m_seen << textOf(modal);
    if (m_handler(modal))
        modal->setProperty("answered", true);
}

bool ModalAnswerer::clickButton(QWidget* window, const QString& caption)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // Mnemonic ampersands are removed before comparing, so a button shown as "&Sim" matches
        // the caption "Sim".
        if (button->text().remove(u'&') == caption) {
            button->click();
            return true;
        }
    }
    return false;
}

QString ModalAnswerer::textOf(QWidget* window)
{
    QStringList lines{window->windowTitle()};
    // A message box gives only its main text; any other window gives the text of every QLabel
    // under it, in findChildren order.
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        lines << box->text();
    } else {
        for (QLabel* label : window->findChildren<QLabel*>())
            lines << label->text();
    }
    return lines.join(u'\n');
}

WebFeatureFixture::WebFeatureFixture() = default;

bool WebFeatureFixture::startServer(QString* error)
{
    server = std::make_unique<WebTestServer>();
    otherSite = std::make_unique<WebTestServer>();
    // Both servers must be running; error gets the text of the first that is not, and must point
    // to a string.
    for (const WebTestServer* each : {server.get(), otherSite.get()}) {
        if (!each->isRunning()) {
            *error = each->errorText();
            return false;
        }
    }
    return true;
}

void WebFeatureFixture::addFile(const QString& name, const QByteArray& content)
{
    server->writeFile(name, content);
    otherSite->writeFile(name, content);
}

WebFeatureFixture::~WebFeatureFixture()
{
    close();
}

bool WebFeatureFixture::open(const QUrl& start, const QString& programFolder,
                             NotificationPresenter* presenter)
{
    pane = std::make_unique<WebPane>();
    pane->setProgramFolder(programFolder);
    pane->setAttendant(attendant());
    if (presenter)
        pane->setNotificationPresenter(presenter);
    pane->resize(800, 600);
    pane->show();
    pane->Navigate(start);
    QSignalSpy loaded(pane->view(), &QWebEngineView::loadFinished);
    // Succeeds only when the first loadFinished within 30 seconds reports success; a later load's
    // result is not looked at.
    return loaded.wait(30000) && loaded.first().first().toBool();
}

QString WebFeatureFixture::profileFolder(const QString& programFolder)
{
    return WebPane::attendantFolder(QDir(programFolder).filePath(WebPane::profileFolderName()), attendant());
}

bool WebFeatureFixture::load(const QUrl& address)
{
    QSignalSpy loaded(pane->view(), &QWebEngineView::loadFinished);
    pane->view()->setUrl(address);
    return loaded.wait(30000) && loaded.first().first().toBool();
}

void WebFeatureFixture::close()
{
    pane.reset();
}

QWebEngineView* WebFeatureFixture::view() const
{
    return pane->view();
}

QString WebFeatureFixture::title() const
{
    return pane->view()->title();
}

void WebFeatureFixture::run(const QString& script)
{
    pane->view()->page()->runJavaScript(script);
}

QMenu* WebFeatureFixture::openContextMenu(const QPoint& position)
{
    // Input goes to the view's focus proxy when it has one, falling back to the view itself.
    QWidget* target = pane->view()->focusProxy() ? pane->view()->focusProxy() : pane->view();
    QTest::mouseMove(target, position);
    QTest::mousePress(target, Qt::RightButton, {}, position);
    QTest::mouseRelease(target, Qt::RightButton, {}, position);
    QMenu* menu = nullptr;
    // Polls for up to 10 seconds until the active popup is a QMenu; the lambda keeps the last
    // value it checked in menu.
    const bool shown = QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 10000);
    return shown ? menu : nullptr;
}
