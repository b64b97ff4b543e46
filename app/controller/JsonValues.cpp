#include "JsonValues.h"

namespace Talvo {

quint16 jsonHexValue(const QJsonValue& value)
{
    if (!value.isString())
        return 0;
    bool ok = false;
    const quint16 number = value.toString().toUShort(&ok, 16);
    return ok ? number : 0;
}

QString jsonText(const QJsonValue& value)
{
    if (!value.isString())
        return QString();
    const QString text = value.toString();
    // Callers tell "no text" from "empty text" by isNull().
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace Talvo
