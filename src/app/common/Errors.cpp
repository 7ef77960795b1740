/*
 * Converts decimal text to an int; empty, non-numeric or out-of-range text, such as "2147483648",
 * throws ConvertError.
 */
#include "Errors.h"

int StrToInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value for %2 type")
                               .arg(text, QStringLiteral("Integer")));
    return value;
}
