/*
 * Registers one list of three fallback families, tried in order, for both Tahoma and Segoe UI in
 * Qt's font substitution table.
 */
#include "FontFallbacks.h"

#include <QFont>
#include <QStringList>

void installFontFallbacks()
{
    const QStringList narrowSans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                 QStringLiteral("DejaVu Sans Condensed")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrowSans);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), narrowSans);
}
