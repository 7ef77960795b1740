#pragma once

#include <QDateTime>
#include <QVariant>

// A date-time column as the driver returns it: a date-time, or the text form the embedded database
// keeps ("yyyy-MM-dd HH:mm:ss.zzz"). Local time, as the consoles write it.
QDateTime dbDateTime(const QVariant& value);
