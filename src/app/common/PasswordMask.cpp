#include "PasswordMask.h"

#include <QRegularExpression>

namespace {

const QString kMask = QStringLiteral("********");

// Shorter passwords are ordinary words and syllables: masking them would garble the message, and
// they only reach it inside a PWD= attribute, which is masked anyway.
constexpr qsizetype kShortestMaskedWord = 4;

// An attribute PWD= or Password= (any letter case), its value braced (closing braces doubled) or
// running to the next ';' or line end.
const QRegularExpression& passwordAttribute()
{
    static const QRegularExpression re(
        QStringLiteral(R"(\b(?:PWD|PASSWORD)\s*=\s*(\{(?:[^}]|\}\})*\}?|[^;\r\n]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// True when the occurrence at `at` is not part of a longer word: where the password begins or ends
// with a word character, its neighbour on that side must not be one.
bool isWholeOccurrence(const QString& text, qsizetype at, const QString& password)
{
    const qsizetype end = at + password.size();
    if (isWordChar(password.front()) && at > 0 && isWordChar(text.at(at - 1)))
        return false;
    if (isWordChar(password.back()) && end < text.size() && isWordChar(text.at(end)))
        return false;
    return true;
}

} // namespace

QString maskPassword(const QString& text, const QString& password)
{
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = passwordAttribute().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(1) == 0)
            continue;
        result += QStringView(text).mid(copied, m.capturedStart(1) - copied);
        result += kMask;
        copied = m.capturedEnd(1);
    }
    result += QStringView(text).mid(copied);

    if (password.size() < kShortestMaskedWord)
        return result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = result.indexOf(password, from);
        if (at < 0)
            break;
        if (isWholeOccurrence(result, at, password)) {
            result.replace(at, password.size(), kMask);
            from = at + kMask.size();
        } else {
            from = at + 1;
        }
    }
    return result;
}

QString odbcPasswordOf(const QString& connectionString)
{
    const QRegularExpressionMatch m = passwordAttribute().match(connectionString);
    if (!m.hasMatch())
        return QString();
    QString value = m.captured(1);
    if (value.startsWith(u'{')) {
        value.remove(0, 1);
        if (value.endsWith(u'}'))
            value.chop(1);
        value.replace(QStringLiteral("}}"), QStringLiteral("}"));
        return value;
    }
    return value.trimmed();
}

QString maskDatabasePassword(const QString& text, const DatabaseSettings& settings)
{
    QString result = maskPassword(text, settings.password);
    if (settings.kind == DatabaseSettings::Kind::Odbc)
        result = maskPassword(result, odbcPasswordOf(settings.connectionString));
    return result;
}
