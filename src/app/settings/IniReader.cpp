/*
 * Reads INI text into sections of key-value pairs whose names match without regard to case.
 * fromFile decodes the file's bytes and passes the text to fromText. fromText splits it into
 * lines, and readLine sorts each line into a section header, a key or nothing. hasSection and
 * value lower-case their arguments, just as the parser lower-cased the stored names.
 */
#include "IniReader.h"

#include <QFile>
#include <QStringDecoder>

IniReader IniReader::fromFile(const QString& path, bool* readable)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // Lets a caller tell an unreadable file from an empty one; both give a reader with no
    // sections.
    if (readable)
        *readable = opened;
    if (!opened)
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Notepad of older Windows saves in the ANSI code page.
    if (utf8.hasError())
        text = QString::fromLocal8Bit(bytes);
    return fromText(text);
}

IniReader IniReader::fromText(QString text)
{
    IniReader reader;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Windows and old Mac line ends both become \n before the split, so "a\r\nb" gives two lines,
    // not three.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    QHash<QString, QString>* section = nullptr;
    for (const QString& line : text.split(u'\n')) {
        const Line read = readLine(line);
        if (read.kind == Line::Kind::Section) {
            // A repeated header reuses the same map, so its keys merge with the earlier ones. Keys
            // before any header are dropped while section is still null.
            section = &reader.m_sections[read.name.toLower()];
        } else if (read.kind == Line::Kind::Key && section) {
            const QString key = read.name.toLower();
            // The first value of a key wins.
            if (!section->contains(key))
                section->insert(key, read.value);
        }
    }
    return reader;
}

IniReader::Line IniReader::readLine(const QString& line)
{
    Line read;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return read;
    const qsizetype close = trimmed.indexOf(u']');
    if (trimmed.startsWith(u'[') && close > 0) {
        // Whatever follows the closing bracket (a comment) is no part of the name.
        read.kind = Line::Kind::Section;
        read.name = trimmed.mid(1, close - 1).trimmed();
        return read;
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    // An eq of 0 means an empty name, as in "=x", and such a line is skipped.
    if (eq <= 0)
        return read;
    read.kind = Line::Kind::Key;
    read.name = trimmed.left(eq).trimmed();
    read.value = trimmed.mid(eq + 1).trimmed();
    // Strips one pair of enclosing quotes, so "\"a\"" gives a; a lone quote stays.
    if (read.value.size() >= 2 && read.value.startsWith(u'"') && read.value.endsWith(u'"'))
        read.value = read.value.mid(1, read.value.size() - 2);
    return read;
}

bool IniReader::sameName(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

bool IniReader::hasSection(const QString& section) const
{
    return m_sections.contains(section.toLower());
}

std::optional<QString> IniReader::value(const QString& section, const QString& key) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return std::nullopt;
    const auto v = s->constFind(key.toLower());
    if (v == s->constEnd())
        return std::nullopt;
    return *v;
}
