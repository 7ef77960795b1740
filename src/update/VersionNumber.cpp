/*
 * Parses dotted decimal version texts into lists of numbers and compares them. isNewerRelease
 * parses both sides, treats an unreadable installed version as 0, and lets the padded comparison
 * decide.
 */
#include "VersionNumber.h"

#include <QStringList>

#include <algorithm>

QList<quint64> parseVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QList<quint64> parts;
    const QStringList pieces = trimmed.split(u'.');
    for (const QString& piece : pieces) {
        // Digits only: toULongLong alone would accept signs and blanks.
        if (piece.isEmpty() || piece.size() > 18)
            return {};
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                return {};
        }
        parts << piece.toULongLong();
    }
    return parts;
}

int compareVersions(const QList<quint64>& a, const QList<quint64>& b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter list is padded with zeros: [1,0] against [1,0,0] compares 0 with 0 at index
        // 2 and returns 0.
        const quint64 x = i < a.size() ? a.at(i) : 0;
        const quint64 y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool isNewerRelease(const QString& serverText, const QString& localText)
{
    const QList<quint64> server = parseVersion(serverText);
    if (server.isEmpty())
        return false;
    QList<quint64> local = parseVersion(localText);
    if (local.isEmpty())
        local = {0};
    return compareVersions(server, local) > 0;
}
