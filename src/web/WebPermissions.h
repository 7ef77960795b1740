#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>

class QWidget;

// What the attendant answered, per site and per feature, in a small file of the web profile's folder.
// The engine forgets its permissions when it stops; this keeps them. A file that cannot be read is
// treated as empty, so at worst the attendant is asked again.
class SitePermissionStore
{
public:
    explicit SitePermissionStore(const QString& filePath = QString());

    std::optional<bool> answer(const QUrl& origin, QWebEnginePage::Feature feature) const;
    // Writes the file at once; false when it could not be written (the answer still holds for now).
    bool remember(const QUrl& origin, QWebEnginePage::Feature feature, bool allowed);
    // The same for a choice of the console's own, under its own key (popupsKey()).
    std::optional<bool> answer(const QUrl& origin, const QString& key) const;
    bool remember(const QUrl& origin, const QString& key, bool allowed);
    // Forgets every answer and removes the file.
    bool clear();
    bool isEmpty() const { return m_answers.isEmpty(); }
    QString filePath() const { return m_filePath; }

    static QString fileName(); // "permissoes-dos-sites.json"
    // Windows the site may open without the attendant's click.
    static QString popupsKey(); // "popups"

private:
    bool save() const;

    QString m_filePath;
    QHash<QString, QHash<QString, bool>> m_answers; // origin -> feature -> allowed
};

namespace WebPermissionRules {

// "scheme://host:port", with the scheme's default port written out; empty for an address without a
// host. Two addresses belong to the same site exactly when their keys are equal.
QString originKey(const QUrl& url);
// Only pages of the web application itself may ask; every other origin is refused without a prompt.
bool mayAsk(const QUrl& requestingOrigin, const QUrl& ownOrigin);
// What the site wants, in words for the prompt ("enviar notificações"); empty for a feature the
// console never grants (pointer lock, screen capture).
QString featureDescription(QWebEnginePage::Feature feature);
QString promptText(const QUrl& origin, QWebEnginePage::Feature feature);

} // namespace WebPermissionRules

// Answers a page's permission requests: an earlier answer of the attendant for the site when there is
// one, otherwise a modal question with "Permitir" and "Bloquear". Pages from outside the web
// application, and features the console does not offer, are refused without asking.
class WebPermissions : public QObject
{
    Q_OBJECT
public:
    WebPermissions(QWebEnginePage* page, SitePermissionStore* store, QWidget* dialogParent);

    // Also tells the engine the attendant's earlier answer on notifications for that site: a page
    // checks that permission before it asks, and the engine does not keep it between runs.
    void setOwnOrigin(const QUrl& origin);
    QUrl ownOrigin() const { return m_ownOrigin; }

    static QString promptTitle(); // "Permissão do site"

private:
    void onRequest(const QUrl& origin, QWebEnginePage::Feature feature);
    bool ask(const QUrl& origin, QWebEnginePage::Feature feature);

    QWebEnginePage* m_page;
    SitePermissionStore* m_store;
    QWidget* m_dialogParent;
    QUrl m_ownOrigin;
};
