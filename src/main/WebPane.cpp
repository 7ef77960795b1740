#include "WebPane.h"

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebPane::~WebPane()
{
    // The page must go before the profile it was made with; it is a child of the view.
    delete m_view;
    m_view = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

QString WebPane::profileName()
{
    return QStringLiteral("Quimbelo");
}

void WebPane::startEngine()
{
    m_profile = new QWebEngineProfile(profileName(), this);
    if (!m_userDataFolder.isEmpty()) {
        m_profile->setPersistentStoragePath(m_userDataFolder);
        m_profile->setCachePath(m_userDataFolder);
    }
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("BrowserView"));
    m_view->setPage(new QWebEnginePage(m_profile, m_view));
    layout()->addWidget(m_view);
}

void WebPane::Navigate(const QUrl& address)
{
    if (!m_view)
        startEngine();
    m_view->setUrl(address);
}
