#include "IniFile.h"

#include "app/common/Errors.h"
#include "app/common/WholeFile.h"
#include "app/settings/IniReader.h"

#include <QFile>

namespace {

bool isSectionLine(const QString& trimmed, QString* name)
{
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return false;
    *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

bool isKeyLine(const QString& trimmed, QString* key, QString* value)
{
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return false;
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0)
        return false;
    *key = trimmed.left(eq).trimmed();
    if (value)
        *value = trimmed.mid(eq + 1).trimmed();
    return true;
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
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
    for (qsizetype i = 0; i < m_lines.size() && !written; ++i) {
        const QString trimmed = m_lines.at(i).trimmed();
        QString name, k;
        if (isSectionLine(trimmed, &name)) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection) {
            if (isKeyLine(trimmed, &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0) {
                m_lines[i] = k + u'=' + value;
                written = true;
            } else if (!trimmed.isEmpty()) {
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
