#include "ReleaseEntryNames.h"

#include <QStringList>
#include <QStringView>

QString shownEntryName(const QString& name)
{
    // A message box has room for a name, not for five thousand folders of one.
    constexpr qsizetype head = 80;
    constexpr qsizetype tail = 40;
    if (name.size() <= head + tail + 3)
        return name;
    return name.left(head) + QStringLiteral("…") + name.right(tail);
}

namespace {

// Device names that Windows gives a meaning of their own, whatever extension follows them.
bool isDeviceName(const QString& piece)
{
    QString base = piece.section(u'.', 0, 0);
    while (base.endsWith(u' '))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                     QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                     QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    if (base.size() == 4 &&
        (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar n = base.at(3);
        return (n >= u'1' && n <= u'9') || n == QChar(0x00B9) || n == QChar(0x00B2) || n == QChar(0x00B3);
    }
    return false;
}

// A name Windows would refuse, or read as another name: the release must install the same on
// every system, and "Quimbelo.ini." is "Quimbelo.ini" there.
bool portablePiece(const QString& piece)
{
    if (piece.endsWith(u'.') || piece.endsWith(u' '))
        return false;
    for (const QChar c : piece) {
        // Control characters (line breaks among them) have no place in a file name either; the
        // install journal holds one name per line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (QStringView(u"<>:\"|?*").contains(c))
            return false;
    }
    return !isDeviceName(piece);
}

} // namespace

std::optional<QString> releaseEntryPath(const QString& entryName, QString* problem)
{
    auto refuse = [problem, &entryName](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = why.contains(QLatin1String("%1")) ? why.arg(shownEntryName(entryName)) : why;
        return std::nullopt;
    };
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return refuse(QStringLiteral("entrada sem nome"));
    // Lengths first: nothing below may work on a name of unbounded size.
    if (name.toUtf8().size() > kMaxReleasePathBytes)
        return refuse(QStringLiteral("a entrada \"%1\" tem um nome longo demais (mais de ") +
                      QString::number(kMaxReleasePathBytes) + QStringLiteral(" bytes)"));
    if (name.startsWith(u'/'))
        return refuse(QStringLiteral("a entrada \"%1\" tem caminho absoluto"));
    // A colon is a drive letter ("C:x") or an alternate data stream on Windows: never a plain name.
    if (name.contains(u':'))
        return refuse(QStringLiteral("a entrada \"%1\" indica uma unidade de disco"));
    QStringList parts;
    const QStringList pieces = name.split(u'/');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece == QLatin1String(".."))
            return refuse(QStringLiteral("a entrada \"%1\" sai da pasta do programa"));
        if (piece.isEmpty() || piece == QLatin1String(".")) {
            if (i + 1 == pieces.size() || piece == QLatin1String("."))
                continue; // trailing slash of a folder entry, or "./"
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome inválido"));
        }
        if (piece.toUtf8().size() > kMaxReleaseNameBytes)
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome longo demais (mais de ") +
                          QString::number(kMaxReleaseNameBytes) + QStringLiteral(" bytes)"));
        if (!portablePiece(piece))
            return refuse(QStringLiteral("a entrada \"%1\" tem um nome que não vale em todos os sistemas"));
        parts << piece;
        if (parts.size() > kMaxReleaseDepth)
            return refuse(QStringLiteral("a entrada \"%1\" está em pastas aninhadas demais (mais de ") +
                          QString::number(kMaxReleaseDepth) + QStringLiteral(" níveis)"));
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("a entrada \"%1\" não tem nome de arquivo"));
    return parts.join(u'/');
}
