/*
 * Moves the view's page into a top-level window shown full screen when the page asks for full
 * screen, and back into the console's view when it asks to leave. The constructor turns
 * full-screen support on and listens for the page's requests. onRequest builds the window with a
 * second view and an Esc action, and leave hands the page back, closes the window and refocuses
 * the console view. m_window is a guarded pointer, and it is non-null only while full screen is
 * on.
 */
#include "WebFullScreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

WebFullScreen::WebFullScreen(QWebEngineView* view) : QObject(view), m_view(view)
{
    view->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(view->page(), &QWebEnginePage::fullScreenRequested, this, &WebFullScreen::onRequest);
}

WebFullScreen::~WebFullScreen()
{
    qApp->removeEventFilter(this);
    delete m_window;
}

void WebFullScreen::onRequest(QWebEngineFullScreenRequest request)
{
    if (request.toggleOn()) {
        // A second request to go full screen, while already in it, is accepted without building
        // another window.
        if (m_window) {
            request.accept();
            return;
        }
        request.accept();
        // The page can be shown by one view at a time: a second view takes it for the full screen
        // and gives it back on leaving.
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("WebFullScreenWindow"));
        // Closing the window in leave() also frees it, together with its view and Esc action.
        // Because m_window is a QPointer, it turns null once the window is deleted.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(m_view->window()->windowTitle());
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* fullView = new QWebEngineView(window);
        layout->addWidget(fullView);
        auto* escape = new QAction(window);
        escape->setShortcut(Qt::Key_Escape);
        escape->setShortcutContext(Qt::WindowShortcut);
        window->addAction(escape);
        QWebEnginePage* page = m_view->page();
        // Esc does not close the window; it asks the page to exit full screen. The page's exit
        // request then comes back through onRequest to leave, which returns the page to the
        // console view before the window closes.
        connect(escape, &QAction::triggered, page,
                [page] { page->triggerAction(QWebEnginePage::ExitFullScreen); });
        fullView->setPage(page);
        m_window = window;
        window->showFullScreen();
        fullView->setFocus();
    } else {
        request.accept();
        leave();
    }
}

bool WebFullScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (m_window && widget && widget->window() == m_window) {
            if (m_page)
                m_page->triggerAction(QWebEnginePage::ExitFullScreen);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WebFullScreen::leave()
{
    if (!m_window)
        return;
    // The page is read from the full-screen view, not from m_view, because that view holds the
    // page while the window is open.
    auto* fullView = m_window->findChild<QWebEngineView*>();
    QWebEnginePage* page = fullView ? fullView->page() : nullptr;
    if (page)
        m_view->setPage(page);
    qApp->removeEventFilter(this);
    m_window->close();
    m_window = nullptr;
    m_view->setFocus();
}
