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

    // How one line reads: a comment or nothing, a section header, or a key with its value. Names
    // come as written (trimmed); they match when their lower-case forms are equal (sameName). A
    // writer that keeps a file's lines finds its section and key with these, so that what it
    // writes is what this reader reads.
    struct Line
    {
        enum class Kind
        {
            Other,
            Section,
            Key,
        };
        Kind kind = Kind::Other;
        QString name; // the section's or the key's
        QString value;
    };
    static Line readLine(const QString& line);
    static bool sameName(const QString& a, const QString& b);

private:
    // lower-case section name -> lower-case key name -> value
    QHash<QString, QHash<QString, QString>> m_sections;
};
