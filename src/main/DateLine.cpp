/*
 * Writes the header's date line. timeSeparator takes the hour-minute separator from the locale's
 * short time format, and dateLineText puts it between the zero-padded hour, minute and second,
 * with the locale's weekday and month names.
 */
#include "DateLine.h"

#include <QRegularExpression>

namespace {
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

QString timeSeparator(const QLocale& locale)
{
    // The separator is whatever stands between the hour field and the minute field.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separator is taken from after the run of H or h up to the next 'm': "HH:mm" gives ":"
    // and "h.mm" gives ".". With no hour field, or no text between the hour and minute fields, the
    // result is ":".
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
    if (hour >= 0) {
        qsizetype start = hour;
        while (start < format.size() && (format.at(start) == u'H' || format.at(start) == u'h'))
            ++start;
        const qsizetype minute = format.indexOf(u'm', start);
        if (minute > start)
            return format.mid(start, minute - start);
    }
    return QStringLiteral(":");
}

QString dateLineText(const QLocale& locale, const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    const QString sep = timeSeparator(locale);
    return QStringLiteral("Hoje é ") + locale.standaloneDayName(date.dayOfWeek(), QLocale::LongFormat) +
           QStringLiteral(", ") + QString::number(date.day()) + QStringLiteral(" de ") +
           locale.standaloneMonthName(date.month(), QLocale::LongFormat) + QStringLiteral(" de ") +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + QStringLiteral(". São ") +
           twoDigits(time.hour()) + sep + twoDigits(time.minute()) + sep + twoDigits(time.second()) +
           QStringLiteral(" horas.");
}
