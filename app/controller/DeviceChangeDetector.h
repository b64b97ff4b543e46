#pragma once

#include <QObject>

#include <memory>

namespace Talvo {

// One signal for every device event that may change the engine's device report: disks and volumes,
// HID devices and devices in DFU mode coming and going, and any change of "/Volumes". It neither looks
// at what changed nor merges events; the receiver asks the engine again.
class DeviceChangeDetector : public QObject {
    Q_OBJECT

public:
    explicit DeviceChangeDetector(QObject* parent = nullptr);
    ~DeviceChangeDetector() override;

public slots:
    // Builds the observers and the watcher, replacing any built before.
    void init();

signals:
    void deviceListChanged();

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
