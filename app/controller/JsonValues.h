#pragma once

#include <QJsonValue>
#include <QString>

// How the package description and the device report read their values.
namespace Talvo {

// A USB identifier given as hexadecimal text ("0x" optional). Anything else (a JSON number included), or
// a text that is not a 16-bit hexadecimal value, reads as 0.
quint16 jsonHexValue(const QJsonValue& value);

// The text of a string value (an empty string stays empty, not null); a null string for anything else.
QString jsonText(const QJsonValue& value);

} // namespace Talvo
