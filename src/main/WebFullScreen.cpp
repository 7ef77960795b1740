/*
 * Moves a web view's page into a separate full-screen window when the page asks for full screen,
 * and hands it back when the page asks to leave. The constructor turns on the engine's full-screen
 * support and listens for the page's requests; onRequest builds the window on entering and calls
 * leave on leaving. m_window is the only shared state: non-null exactly while the page is shown
 * full screen, and deleted with this object if still open. Escape in that window asks the page
 * itself to exit full screen rather than closing the window directly.
 */
#include "WebFullScreen.h"

#include <QAction>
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
    delete m_window;
}

void WebFullScreen::onRequest(QWebEngineFullScreenRequest request)
{
    if (request.toggleOn()) {
        // A second request to enter while already full screen is accepted without building another
        // window.
        if (m_window) {
            request.accept();
            return;
        }
        request.accept();
        // The page can be shown by one view at a time: a second view takes it for the full screen
        // and gives it back on leaving.
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("WebFullScreenWindow"));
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

void WebFullScreen::leave()
{
    if (!m_window)
        return;
    // The page is found again through the full-screen window's view rather than kept in a field.
    auto* fullView = m_window->findChild<QWebEngineView*>();
    QWebEnginePage* page = fullView ? fullView->page() : nullptr;
    if (page)
        m_view->setPage(page);
    m_window->close();
    // Cleared so the destructor does not delete a window that close has already disposed of
    // through WA_DeleteOnClose.
    m_window = nullptr;
    m_view->setFocus();
}
