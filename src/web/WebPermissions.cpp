#include "WebPermissions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>

namespace {

// The store key for a feature; an empty result makes remember return false, so the answer is never
// stored.
QString featureKey(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("notifications");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("geolocation");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("microphone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("camera");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("microphone+camera");
    case QWebEnginePage::MouseLock:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        break;
    }
    return QString();
}

} // namespace

SitePermissionStore::SitePermissionStore(const QString& filePath) : m_filePath(filePath)
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // An unreadable file returns early, and text that is not a JSON object gives an empty object,
    // so both simply leave the store empty.
    const QJsonObject sites = QJsonDocument::fromJson(file.readAll()).object();
    for (auto site = sites.begin(); site != sites.end(); ++site) {
        const QJsonObject features = site.value().toObject();
        for (auto feature = features.begin(); feature != features.end(); ++feature) {
            // Values that are not booleans are skipped, and the other answers of the same site are
            // still loaded.
            if (feature.value().isBool())
                m_answers[site.key()][feature.key()] = feature.value().toBool();
        }
    }
}

QString SitePermissionStore::fileName()
{
    return QStringLiteral("permissoes-dos-sites.json");
}

QString SitePermissionStore::popupsKey()
{
    return QStringLiteral("popups");
}

std::optional<bool> SitePermissionStore::answer(const QUrl& origin, QWebEnginePage::Feature feature) const
{
    return answer(origin, featureKey(feature));
}

std::optional<bool> SitePermissionStore::answer(const QUrl& origin, const QString& key) const
{
    const auto site = m_answers.constFind(WebPermissionRules::originKey(origin));
    if (site == m_answers.constEnd())
        return std::nullopt;
    const auto found = site->constFind(key);
    if (found == site->constEnd())
        return std::nullopt;
    return *found;
}

bool SitePermissionStore::remember(const QUrl& origin, QWebEnginePage::Feature feature, bool allowed)
{
    return remember(origin, featureKey(feature), allowed);
}

bool SitePermissionStore::remember(const QUrl& origin, const QString& key, bool allowed)
{
    const QString site = WebPermissionRules::originKey(origin);
    // An address without a host, or a feature with no key, is neither kept in memory nor written.
    if (site.isEmpty() || key.isEmpty())
        return false;
    m_answers[site][key] = allowed;
    // The answer stays in memory even when the write fails, so it holds until the program ends.
    return save();
}

bool SitePermissionStore::clear()
{
    m_answers.clear();
    // True when there is no file to remove. An answer removed from memory does not come back even
    // if the file cannot be removed.
    return m_filePath.isEmpty() || !QFileInfo::exists(m_filePath) || QFile::remove(m_filePath);
}

bool SitePermissionStore::save() const
{
    if (m_filePath.isEmpty())
        return false;
    QJsonObject sites;
    for (auto site = m_answers.constBegin(); site != m_answers.constEnd(); ++site) {
        QJsonObject features;
        for (auto feature = site->constBegin(); feature != site->constEnd(); ++feature)
            features.insert(feature.key(), feature.value());
        sites.insert(site.key(), features);
    }
    // The profile's folder may not exist yet before the first answer is stored.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one only at commit, so a failed
    // write leaves the earlier file as it was.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(sites).toJson());
    // A short write shows only at the flush; an empty file must not replace the answers.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Discards the temporary file; the earlier file remains.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace WebPermissionRules {

QString originKey(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    int defaultPort = -1;
    if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else if (scheme == QLatin1String("http"))
        defaultPort = 80;
    const int port = url.port(defaultPort);
    QString key = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    if (port >= 0)
        key += u':' + QString::number(port);
    return key;
}

bool mayAsk(const QUrl& requestingOrigin, const QUrl& ownOrigin)
{
    const QString own = originKey(ownOrigin);
    // With no own origin set, or one without a host, every request is refused.
    return !own.isEmpty() && originKey(requestingOrigin) == own;
}

QString featureDescription(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("enviar notificações");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("saber a sua localização");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("usar o microfone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("usar a câmera");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("usar o microfone e a câmera");
    case QWebEnginePage::MouseLock:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        break;
    }
    return QString();
}

QString promptText(const QUrl& origin, QWebEnginePage::Feature feature)
{
    return QStringLiteral("O site %1 quer %2.").arg(originKey(origin), featureDescription(feature));
}

} // namespace WebPermissionRules

WebPermissions::WebPermissions(QWebEnginePage* page, SitePermissionStore* store, QWidget* dialogParent)
    : QObject(page), m_page(page), m_store(store), m_dialogParent(dialogParent)
{
    // The object is a child of the page, so it is destroyed with the page.
    connect(page, &QWebEnginePage::featurePermissionRequested, this, &WebPermissions::onRequest);
}

void WebPermissions::setOwnOrigin(const QUrl& origin)
{
    m_ownOrigin = origin;
    // Reduced to the origin key, so the engine receives the site itself, not a path under it.
    const QUrl site(WebPermissionRules::originKey(origin));
    // When there is no stored answer, nothing is set and the page's own request later reaches
    // onRequest.
    if (const std::optional<bool> earlier = m_store->answer(site, QWebEnginePage::Notifications)) {
        m_page->setFeaturePermission(site, QWebEnginePage::Notifications,
                                     *earlier ? QWebEnginePage::PermissionGrantedByUser
                                              : QWebEnginePage::PermissionDeniedByUser);
    }
}

QString WebPermissions::promptTitle()
{
    return QStringLiteral("Permissão do site");
}

void WebPermissions::onRequest(const QUrl& origin, QWebEnginePage::Feature feature)
{
    bool allowed = false;
    // A feature without a description, such as pointer lock or screen capture, is denied even for
    // the own site.
    if (WebPermissionRules::mayAsk(origin, m_ownOrigin) &&
        !WebPermissionRules::featureDescription(feature).isEmpty()) {
        if (const std::optional<bool> earlier = m_store->answer(origin, feature)) {
            allowed = *earlier;
        } else {
            // The page, and this with it, may be gone when the question returns.
            const QPointer<WebPermissions> alive(this);
            // exec runs a nested event loop, during which the page can be closed and this object
            // deleted with it.
            allowed = ask(origin, feature);
            if (!alive)
                return;
            m_store->remember(origin, feature, allowed);
        }
    }
    m_page->setFeaturePermission(origin, feature,
                                 allowed ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
}

bool WebPermissions::ask(const QUrl& origin, QWebEnginePage::Feature feature)
{
    QMessageBox box(QMessageBox::Question, promptTitle(), WebPermissionRules::promptText(origin, feature),
                    QMessageBox::NoButton, m_dialogParent);
    box.setObjectName(QStringLiteral("SitePermissionPrompt"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* allow = box.addButton(QStringLiteral("Permitir"), QMessageBox::AcceptRole);
    QPushButton* block = box.addButton(QStringLiteral("Bloquear"), QMessageBox::RejectRole);
    // Block is both the default and the escape button, so Enter, Esc or closing the box all count
    // as a refusal.
    box.setDefaultButton(block);
    box.setEscapeButton(block);
    box.exec();
    return box.clickedButton() == allow;
}
