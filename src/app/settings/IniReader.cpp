#include "IniReader.h"

#include <QFile>
#include <QStringDecoder>

IniReader IniReader::fromFile(const QString& path, bool* readable)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    QHash<QString, QString>* section = nullptr;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        const qsizetype close = trimmed.indexOf(u']');
        if (trimmed.startsWith(u'[') && close > 0) {
            // Whatever follows the closing bracket (a comment) is no part of the name.
            section = &reader.m_sections[trimmed.mid(1, close - 1).trimmed().toLower()];
            continue;
        }
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq <= 0 || !section)
            continue;
        const QString key = trimmed.left(eq).trimmed().toLower();
        QString value = trimmed.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (!section->contains(key))
            section->insert(key, value);
    }
    return reader;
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
