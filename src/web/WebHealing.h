#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

// What the console does when a page of the web application cannot be shown: the page's renderer
// process died, or the site did not answer. The rules and the pages shown live here, apart from the
// views, so that they can be checked without an engine.
namespace WebHealing {

// A renderer that dies again this soon after the console reloaded its page by itself is left dead:
// the page says so and waits for the attendant, so that a page that kills its renderer every time
// does not reload for ever.
constexpr int rendererRetryWindowMs = 30000;

// Words for a failed load that the site's return would mend (refused, unreachable, name not found,
// timed out, connection cut); empty for every other failure, certificate refusals included. The code
// is the engine's network error number.
QString networkFailure(int errorCode);

// How the renderer ended, in words for the attendant.
QString rendererEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

// The console's own pages. `address` is offered again behind "Recarregar" / "Tentar agora" (the
// links' ids are "reload" and "retry"); every outside text is escaped.
QString crashedPageHtml(const QUrl& address, const QString& reason);
QString offlinePageHtml(const QUrl& address, const QString& reason, int secondsToRetry);

} // namespace WebHealing

// The waits between tries at a site that does not answer: each try waits the next delay of the
// list, and once the list is used up, its last delay again.
class RetrySchedule
{
public:
    explicit RetrySchedule(QList<int> delaysMs = defaultDelays());

    int next();
    void reset() { m_tries = 0; }
    int tries() const { return m_tries; }
    QList<int> delays() const { return m_delays; }

    static QList<int> defaultDelays(); // 5 s, 10 s, 30 s, then every 60 s

private:
    QList<int> m_delays;
    int m_tries = 0;
};
