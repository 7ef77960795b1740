/*
 * Builds a top-level window owned by the web pane: a popup notice above a WebView whose WebPage
 * uses the pane's profile. Blocked popups feed the notice, and the notice's allow request goes to
 * the pane. The page's title becomes the window's title, and window.close() closes the window,
 * which then deletes itself.
 */
#include "WebWindow.h"

#include "WebPage.h"
#include "WebPane.h"
#include "WebPopupNotice.h"
#include "WebView.h"

#include <QVBoxLayout>

WebWindow::WebWindow(WebPane* pane) : QWidget(pane, Qt::Window)
{
    setObjectName(QStringLiteral("WebWindow"));
    // Closing deletes the window, so the destructor below runs on every close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Atendimento Taruvi"));
    resize(1000, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_popupNotice = new WebPopupNotice(this);
    layout->addWidget(m_popupNotice);
    m_view = new WebView(pane, this);
    m_page = new WebPage(pane->profile(), pane, m_view);
    m_view->setPage(m_page);
    layout->addWidget(m_view, 1);
    connect(m_page, &WebPage::popupBlocked, m_popupNotice, &WebPopupNotice::showFor);
    connect(m_popupNotice, &WebPopupNotice::allowRequested, pane, &WebPane::allowPopups);
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // An empty title shows the console's name alone; "Pedido 12" becomes "Pedido 12 -
        // Atendimento Taruvi".
        setWindowTitle(title.isEmpty() ? QStringLiteral("Atendimento Taruvi")
                                       : title + QStringLiteral(" - Atendimento Taruvi"));
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

WebWindow::~WebWindow()
{
    // The page goes before anything else of the profile's.
    delete m_view;
}
