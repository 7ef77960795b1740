/*
 * Reads a date-time column from a native value or its stored text.
 */
#include "DbTime.h"

QDateTime dbDateTime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    QString text = value.toString();
    // Replaces the space at index 10 with 'T' so that ISO parsing accepts the stored form.
    if (text.size() > 10 && text.at(10) == u' ')
        text[10] = u'T';
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}
