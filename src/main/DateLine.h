#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The header's date line: "Hoje é " followed by the date and time written with the user's regional
// settings, like "Hoje é segunda-feira, 5 de junho de 2023. São 14:03:09 horas.". Weekday and month
// names are the locale's own (the nominative forms its calendar lists), the time separator is the
// one its short time format uses; the digits are always the plain ones.
QString dateLineText(const QLocale& locale, const QDateTime& moment);

// The separator between hours and minutes in the locale's short time format (":" when it has none).
QString timeSeparator(const QLocale& locale);
