#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace Talvo {

// One connected chip as the engine's device report describes it.
struct NativeDeviceRecord {
    QString UnixType;
    QString Chip;
    QString USBBridgeSerial;
    quint16 VID = 0;
    quint16 PID = 0;
    quint16 DeviceVID = 0;
    quint16 DevicePID = 0;
    QString FirmwareVersion;
    QVariantMap Specific;
};

// Registers the record list under the name "std::vector<NativeDeviceRecord>", the name signals of this
// namespace declare it with, so that it can travel in queued signals. Called once at start-up.
void registerNativeDeviceRecordList();

} // namespace Talvo

Q_DECLARE_METATYPE(std::vector<Talvo::NativeDeviceRecord>)
