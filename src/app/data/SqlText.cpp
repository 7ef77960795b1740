/*
 * Rewrites named parameters as positional markers and checks text values against what the tables'
 * single-byte columns can hold. parseSqlParams walks the statement once, copying quoted and
 * bracketed runs as they stand. The character check runs on each text value a query writes, before
 * its statement is built.
 */
#include "SqlText.h"

#include "app/common/Errors.h"

#include <QVariant>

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
        // A quoted or bracketed run is copied up to and including its closing character, so a
        // marker inside it stays text; an unclosed run copies to the end. Example: "WHERE ID = :id
        // AND T = ':x'" gives "WHERE ID = ? AND T = ':x'" with the single name id.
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
        // A name runs over letters, digits and underscores. A colon followed by anything else is
        // copied as it is.
        if (c == u':' && i + 1 < n && isNameChar(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            out.paramNames << sql.mid(i + 1, j - i - 1);
            out.text += u'?';
            // i is left on the name's last character because the loop's increment moves past it.
            i = j - 1;
            continue;
        }
        out.text += c;
    }
    return out;
}

namespace {

// What code page 1252 holds besides ISO 8859-1: its characters at 0x80 to 0x9F.
constexpr char16_t kWindows1252Extras[] = {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178,
};

bool fitsTextColumns(char32_t c)
{
    // Code points below 0x80 and from 0xA0 to 0xFF are accepted directly; any other character must
    // be one of the listed ones.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (const char16_t extra : kWindows1252Extras) {
        if (c == extra)
            return true;
    }
    return false;
}

} // namespace

QString charactersOutsideTextColumns(const QString& text)
{
    QString refused;
    // toUcs4 joins surrogate pairs, so a character beyond the 16-bit range is judged whole. It can
    // never equal a 16-bit table entry, so it is always refused. Example: "ok" followed by the
    // same emoji twice returns that emoji once.
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        const char32_t c = code;
        if (fitsTextColumns(c))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        if (!refused.contains(character))
            refused += character;
    }
    return refused;
}

QString refusedCharactersMessage(const QString& field, const QString& characters)
{
    return QStringLiteral("O campo %1 contém caracteres que o banco de dados não pode guardar (%2): use "
                          "apenas letras, números e sinais do alfabeto latino. Nada foi gravado")
        .arg(field, characters);
}

// A text the columns cannot hold is refused before it reaches the driver: stored, it would come
// back altered; sent, it fails the statement inside the driver and can leave the connection unusable.
void requireStorableText(const QString& name, const QVariant& value)
{
    // Only values held as QString are checked; numbers, dates and other types pass unchecked.
    if (value.metaType().id() != QMetaType::QString)
        return;
    const QString refused = charactersOutsideTextColumns(value.toString());
    if (!refused.isEmpty())
        throw DbError(refusedCharactersMessage(name, refused));
}
