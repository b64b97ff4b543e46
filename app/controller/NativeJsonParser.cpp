/*
 * Reads the engine's device report: the text is parsed once into a JSON array kept in Data, and
 * parse maps each usable element to a NativeDeviceRecord. fillJson replaces the array, so one
 * parser can serve later reports. The record list's metatype registration also lives here, so that
 * the records can travel in queued signals.
 */
#include "NativeJsonParser.h"

#include "JsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Talvo {

void registerNativeDeviceRecordList()
{
    // The string must match the type name the signals declare, or queued connections can't find
    // the type.
    qRegisterMetaType<std::vector<NativeDeviceRecord>>("std::vector<NativeDeviceRecord>");
}

struct NativeJsonParser::Data {
    QJsonArray array;

    explicit Data(const QByteArray& text)
        : array(process(text))
    {
    }

    // A null pointer gives an empty array without any parsing.
    explicit Data(const char* text)
        : array(text ? process(QByteArray(text)) : QJsonArray())
    {
    }

    // Invalid JSON, or a document whose top level is an object, gives an empty array.
    static QJsonArray process(const QByteArray& text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        return document.isArray() ? document.array() : QJsonArray();
    }
};

NativeJsonParser::NativeJsonParser(const QByteArray& text)
    : d(std::make_unique<Data>(text))
{
}

NativeJsonParser::NativeJsonParser(const char* text)
    : d(std::make_unique<Data>(text))
{
}

NativeJsonParser::~NativeJsonParser() = default;
NativeJsonParser::NativeJsonParser(NativeJsonParser&&) noexcept = default;
NativeJsonParser& NativeJsonParser::operator=(NativeJsonParser&&) noexcept = default;

// Discards the previous array even when the new text is not a valid array.
void NativeJsonParser::fillJson(const QByteArray& text)
{
    d->array = Data::process(text);
}

// Records keep the array's order. An element is skipped unless it is an object holding Device and
// Specific objects; reading keys of a non-object gives undefined values, so the one check covers
// every case.
std::vector<NativeDeviceRecord> NativeJsonParser::parse() const
{
    std::vector<NativeDeviceRecord> records;
    if (d->array.isEmpty())
        return records;
    records.reserve(std::size_t(d->array.size()));
    for (const QJsonValue& element : d->array) {
        const QJsonValue device = element.toObject().value(QStringLiteral("Device"));
        const QJsonValue specific = element.toObject().value(QStringLiteral("Specific"));
        if (!element.isObject() || !device.isObject() || !specific.isObject())
            continue;
        const QJsonObject fields = device.toObject();
        // Text fields that are missing or not strings become null; hex fields that are missing,
        // not strings or not 16-bit become 0.
        const auto text = [&](const char* key) { return jsonText(fields.value(QLatin1String(key))); };
        const auto hex = [&](const char* key) { return jsonHexValue(fields.value(QLatin1String(key))); };
        NativeDeviceRecord record;
        record.UnixType = text("UnixType");
        record.Chip = text("Chip");
        record.USBBridgeSerial = text("USBBridgeSerial");
        record.VID = hex("VID");
        record.PID = hex("PID");
        record.DeviceVID = hex("DeviceVID");
        record.DevicePID = hex("DevicePID");
        record.FirmwareVersion = text("FirmwareVersion");
        // Specific is kept whole, as a variant map.
        record.Specific = specific.toObject().toVariantMap();
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace Talvo
