#include "IniFile.h"

#include "app/common/Errors.h"
#include "app/common/WholeFile.h"
#include "app/settings/IniReader.h"

#include <QFile>

IniFile::IniFile(const QString& path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    // Every byte-order mark an editor left, not only the first: the file is written back without
    // them, and the lines read now must be the lines read after writing.
    qsizetype marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    m_lines = text.split(u'\n');
    if (!m_lines.isEmpty() && m_lines.constLast().isEmpty())
        m_lines.removeLast();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    // Read as the console reads its own settings; only writing keeps the file's lines as they are.
    return IniReader::fromText(m_lines.join(u'\n')).value(section, key).value_or(defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString entry = key + u'=' + value;
    bool inSection = false;
    qsizetype sectionEnd = -1; // index after the last line of the matching section
    bool written = false;
    // Lines are told apart exactly as the reader tells them, so that the number written here is the
    // one read back: a section header followed by a remark, or a name that differs only in letter
    // case, must lead both to the same place.
    for (qsizetype i = 0; i < m_lines.size() && !written; ++i) {
        const IniReader::Line line = IniReader::readLine(m_lines.at(i));
        if (line.kind == IniReader::Line::Kind::Section) {
            if (inSection)
                break;
            inSection = IniReader::sameName(line.name, section);
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection) {
            if (line.kind == IniReader::Line::Kind::Key && IniReader::sameName(line.name, key)) {
                m_lines[i] = line.name + u'=' + value;
                written = true;
            } else if (!m_lines.at(i).trimmed().isEmpty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionEnd >= 0) {
            m_lines.insert(sectionEnd, entry);
        } else {
            if (!m_lines.isEmpty() && !m_lines.constLast().trimmed().isEmpty())
                m_lines << QString();
            m_lines << u'[' + section + u']' << entry;
        }
    }

    const QString problem =
        writeWholeFile(m_path, (m_lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    if (!problem.isEmpty())
        throw AppError(problem.left(1).toUpper() + problem.mid(1));
}
