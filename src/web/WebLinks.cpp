/*
 * Decides where a link goes. isOwnSite accepts only valid https URLs whose host matches home's,
 * ignoring case, on the same port. route sends those to the console; it sends http or https links
 * with a host, and mailto or tel links, to the system; it refuses everything else.
 */
#include "WebLinks.h"

namespace WebLinks {

bool isOwnSite(const QUrl& url, const QUrl& home)
{
    const QString https = QStringLiteral("https");
    return url.isValid() && home.isValid() && url.scheme() == https && home.scheme() == https &&
           !url.host().isEmpty() && url.host().compare(home.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == home.port(443);
}

Route route(const QUrl& target, const QUrl& home)
{
    if (!target.isValid())
        return Route::Refused;
    if (isOwnSite(target, home))
        return Route::Console;
    const QString scheme = target.scheme();
    if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !target.host().isEmpty())
        return Route::System;
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel"))
        return Route::System;
    return Route::Refused;
}

} // namespace WebLinks
