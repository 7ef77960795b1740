#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Reads a Windows-style INI file the way an administrator writes it: every value is the text after
// the first '=' with the blanks around it removed, nothing else (commas, semicolons, braces and
// quotes stay as written); a value wrapped in double quotes loses only that pair of quotes. Section
// and key names match without regard to letter case. Lines starting with ';' or '#' are comments;
// lines without '=' are ignored; of a key given twice in a section the first one counts.
class IniReader
{
public:
    IniReader() = default;

    // Reads the file; `readable` (when given) tells whether it could be read. A missing or
    // unreadable file reads as empty.
    static IniReader fromFile(const QString& path, bool* readable = nullptr);
    static IniReader fromText(QString text);

    bool hasSection(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;

private:
    // lower-case section name -> lower-case key name -> value
    QHash<QString, QHash<QString, QString>> m_sections;
};
