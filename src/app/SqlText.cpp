/*
 * Copies the SQL in one pass, turning each ":name" into "?" and recording its name. For example,
 * "a = :id and b = 'x:y'" becomes "a = ? and b = 'x:y'" with names ["id"].
 */
#include "SqlText.h"

namespace {
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}
} // namespace

ParsedSql parseSqlParams(const QString& sql)
{
    ParsedSql out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        // The span is copied up to and including its closing character. An unclosed quote or
        // bracket copies everything to the end.
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            out.text += c;
            while (++i < n) {
                out.text += sql.at(i);
                if (sql.at(i) == close)
                    break;
            }
            continue;
        }
        if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            out.text += u':';
            ++i;
            continue;
        }
        // A lone colon not followed by a name character is copied unchanged.
        if (c == u':' && i + 1 < n && isNameChar(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            out.paramNames << sql.mid(i + 1, j - i - 1);
            out.text += u'?';
            // Setting i to j - 1 lets the loop's ++i land on the first character after the name.
            i = j - 1;
            continue;
        }
        out.text += c;
    }
    return out;
}
