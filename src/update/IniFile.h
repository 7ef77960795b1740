#pragma once

#include <QString>
#include <QStringList>

// A plain Windows-style INI file. Section and key names match without regard to letter case, as
// on Windows; comments, blank lines and the order of everything else are kept when writing.
class IniFile
{
public:
    explicit IniFile(const QString& path); // a missing file reads as empty

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Reaches the file at once; creates it when missing. Throws AppError when it cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
    QStringList m_lines;
};
