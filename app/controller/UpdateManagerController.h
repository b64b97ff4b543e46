#pragma once

#include "NativeDeviceRecord.h"
#include "PackageRecord.h"
#include "UpdateManagerEnums.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Talvo {

class BundledUpdateJsonParser;
class UpdateTask;

// One connected package chip, with the connected chip's firmware version and USB identity.
struct PackageTargetChip {
    PackageChip chip;
    QString connectedFirmwareVersion;
    quint16 vid = 0;
    quint16 pid = 0;
};

// What the package's update page drives a firmware update through: the last device report of the
// engine, compared with the package description, published as read-only properties and signals.
class UpdateManagerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Talvo::UpdateManagerEnums::StageType stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool targetDeviceFoundAllChips READ isTargetDeviceFoundAllChips NOTIFY deviceListChanged)
    Q_PROPERTY(bool multipleTargetDeviceFound READ isMultipleTargetDeviceFound NOTIFY deviceListChanged)
    Q_PROPERTY(bool multipleKnownDeviceFound READ isMultipleKnownDeviceFound NOTIFY deviceListChanged)
    Q_PROPERTY(bool targetDeviceReadyToUse READ isTargetDeviceReadyToUse NOTIFY deviceListChanged)
    Q_PROPERTY(bool multipleFirmwareUpdatesAvailable READ isMultipleFirmwareUpdatesAvailable NOTIFY deviceListChanged)
    Q_PROPERTY(bool singleFirmwareUpdateAvailable READ isSingleFirmwareUpdateAvailable NOTIFY deviceListChanged)
    Q_PROPERTY(bool firmwareUpToDate READ isFirmwareUpToDate NOTIFY deviceListChanged)
    Q_PROPERTY(bool nvmeFirmwareVersionValid READ isNvmeFirmwareVersionValid NOTIFY deviceListChanged)
    Q_PROPERTY(QStringList updateRequiredChipList READ updateRequiredChipList NOTIFY deviceListChanged)
    Q_PROPERTY(QStringList connectedTargetChipList READ connectedTargetChipList NOTIFY deviceListChanged)

public:
    struct Data;

    UpdateManagerController(QPointer<BundledUpdateJsonParser> parser, bool launchedByOstrel, QObject* parent = nullptr);
    ~UpdateManagerController() override;
    UpdateManagerController(const UpdateManagerController&) = delete;
    UpdateManagerController& operator=(const UpdateManagerController&) = delete;

    UpdateManagerEnums::StageType stage() const;
    bool isTargetDeviceFoundAllChips() const;
    bool isMultipleTargetDeviceFound() const;
    bool isMultipleKnownDeviceFound() const;
    bool isTargetDeviceReadyToUse() const;
    bool isMultipleFirmwareUpdatesAvailable() const;
    bool isSingleFirmwareUpdateAvailable() const;
    bool isFirmwareUpToDate() const;
    bool isNvmeFirmwareVersionValid() const;
    QStringList updateRequiredChipList() const;
    QStringList connectedTargetChipList() const;

    // Stores a report and signals what changed; a report equal to the stored one changes nothing.
    void invalidateWith(std::vector<NativeDeviceRecord> newRecords);

    const Data& data() const { return *m_d; }

signals:
    void stageChanged();
    void deviceListChanged();
    void targetDeviceConnected();
    void targetDeviceDisconnected();
    void targetChipConnected(QString chip);
    void targetChipDisconnected(QString chip);
    void apply(Talvo::UpdateManagerEnums::StageType stage);
    void forceInvalidateWith(std::vector<NativeDeviceRecord> records);
    void notifyAboutFinish();

private:
    std::unique_ptr<Data> m_d;
};

struct UpdateManagerController::Data {
    struct Package {
        QString unixType;
        std::vector<PackageChip> chips;
    };

    Data(QPointer<BundledUpdateJsonParser> parser, bool launchedByOstrel);

    bool initialized = false;
    QByteArray packageContent;
    std::optional<Package> package;
    QPointer<QThread> watchThread;
    UpdateManagerEnums::StageType stage = UpdateManagerEnums::StageType::Stage_NotStarted;
    std::vector<NativeDeviceRecord> records;
    std::vector<PackageTargetChip> updateRequired;
    std::unique_ptr<UpdateTask> currentTask;
    QString currentChip;
    bool launchedByOstrel = false;

    bool isTargetDeviceFoundRequiredChips() const;
    bool isMultipleTargetDeviceFound() const;
    bool isMultipleKnownDeviceFound() const;
    bool isTargetDeviceReadyToUse() const;
    std::vector<PackageTargetChip> filterBundledTargetChipByStatus(ChipFirmwareStatus status) const;
    std::map<QString, int> filterNativeConnectedChips(const QString& type) const;
    std::vector<quint16> getNativeConnectedChipsByType(const QString& type) const;
    bool isMultipleFirmwareUpdatesAvailable() const;
    bool isSingleFirmwareUpdateAvailable() const;
    bool isFirmwareUpToDate() const;
    bool isNvmeFirmwareVersionValid() const;
    QString getSerialNumber(const QString& chip) const;

    // The records of the package's device (all of them when the package names none).
    std::vector<const NativeDeviceRecord*> matchingRecords() const;
    // Distinct chip names of the matching records, sorted; empty without a package.
    QStringList connectedChipList() const;
};

} // namespace Talvo
