#pragma once

#include "NativeDeviceRecord.h"
#include "PackageRecord.h"
#include "TelemetryManager.h"
#include "UpdateManagerEnums.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QResource>
#include <QString>
#include <QStringList>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QResource;

namespace Talvo {

class BundledUpdateJsonParser;
class IUpdateTask;
class UpdateTask;
namespace Telemetry {
class TelemetryActionEvent;
}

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
    Q_PROPERTY(QStringList supportedDeviceList READ getSupportedDeviceList CONSTANT)
    Q_PROPERTY(QString tamselDeviceAlias READ getTamselConnectedDeviceAlias CONSTANT)
    Q_PROPERTY(QString tamsel2DeviceAlias READ getTamsel2ConnectedDeviceAlias CONSTANT)
    Q_PROPERTY(QString quorrinDeviceAlias READ getQuorrinConnectedDeviceAlias CONSTANT)

public:
    struct Data;

    UpdateManagerController(QPointer<BundledUpdateJsonParser> parser, QPointer<Telemetry::TelemetryManager> telemetry,
        bool launchedByOstrel, QObject* parent = nullptr);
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
    // The connected firmware version of a chip and the version its package variant brings, for the
    // package's page: from the first record of the package's device with that chip; empty when none.
    Q_INVOKABLE QStringList chipFirmwareVersions(const QString& chip) const;

    // Stores a report and signals what changed; a report equal to the stored one changes nothing.
    void invalidateWith(std::vector<NativeDeviceRecord> newRecords);
    // Takes a device report now, on the calling thread, and stores it.
    void invalidate();

    // The engine task of a chip that needs an update, from its package variant; null when it cannot.
    IUpdateTask* createNativeTask(QString chip) const;
    // The variant with the connected ASMedia bridge's identity and validation waived.
    QJsonObject addFieldsForQuib(QJsonObject variant) const;
    // The variant with the image's uncompressed bytes as the engine's memory image.
    static QJsonObject addFieldsForBinReference(QJsonObject variant, const QResource& image);

    // Restores the firmware of the package device's one connected ASMedia bridge, without a window;
    // true when the restore task ended with result 0. Blocks until the task has ended.
    static bool forceUpdateASM(const QJsonObject& package);
    // A Tamsel package whose bridge element also names the two identities of a bridge without firmware.
    static QJsonObject addFieldsTamselForForceUpdate(const QJsonObject& package);
    // Exactly one ASMedia bridge of the device type in the engine's report.
    static bool checkConnectedDevices(const char* report, const QString& deviceType);
    static QString getDeviceType(const QJsonObject& package);
    // The package's first ASMedia bridge element, or an empty object.
    static QJsonObject getASMUpdateInfo(const QJsonObject& package);

    // The engine's supported devices, one text per device.
    static QStringList getSupportedDeviceList();
    // The marketing name of the first connected device that a family's alias table knows, or "".
    QString getTamselConnectedDeviceAlias() const;
    QString getTamsel2ConnectedDeviceAlias() const;
    QString getQuorrinConnectedDeviceAlias() const;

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

public slots:
    // Starts the device watch (once) and takes a report.
    void init();
    // The stage machine; true when the stage changed.
    bool update(Talvo::UpdateManagerEnums::StageType stage);
    // A task for one chip, in the updating stage; null when none can be made.
    Talvo::UpdateTask* update(QString chip);
    // One wrapper that runs the task of chip1, then that of chip2.
    Talvo::UpdateTask* update(QString chip1, QString chip2);

private:
    void setStage(UpdateManagerEnums::StageType stage);
    // Wraps the task as the one current task, for the chip named; the previous wrapper goes.
    UpdateTask* makeCurrentTask(IUpdateTask* task, const QString& chip);

    std::unique_ptr<Data> m_d;
};

// The one engine of the process and the lock around its creation and its reports.
struct SharedEngine;

struct UpdateManagerController::Data {
    struct Package {
        QString unixType;
        std::vector<PackageChip> chips;
    };

    // What the usage-event recorders reach the controller's state through; `data` is null once the
    // controller is going, and the lock guards `chipEvents` and `currentChip` against them.
    struct RecorderLink {
        std::mutex lock;
        Data* data = nullptr;
    };

    Data(QPointer<BundledUpdateJsonParser> parser, QPointer<Telemetry::TelemetryManager> telemetry,
        bool launchedByOstrel);
    // Stops the device watch: no report reaches the controller afterwards.
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Sets up the device watch once.
    void init(UpdateManagerController* controller);
    // The device report for the package description, from the shared engine.
    static std::vector<NativeDeviceRecord> prepareNativeRecords(const QByteArray& package);
    // Turns a task object into the engine's task description and has the engine create the task.
    static IUpdateTask* createNativeTask(QJsonObject taskObject);

    bool initialized = false;
    QByteArray packageContent;
    std::optional<Package> package;
    QPointer<QThread> watchThread;
    UpdateManagerEnums::StageType stage = UpdateManagerEnums::StageType::Stage_NotStarted;
    std::vector<NativeDeviceRecord> records;
    std::vector<PackageTargetChip> updateRequired;
    std::unique_ptr<UpdateTask> currentTask;
    QPointer<Telemetry::TelemetryManager> telemetry;
    std::map<QString, std::shared_ptr<Telemetry::TelemetryActionEvent>> chipEvents;
    QString currentChip;
    bool launchedByOstrel = false;
    // Keeps the shared engine for as long as this controller or its watch may report.
    std::shared_ptr<SharedEngine> engine;
    QMetaObject::Connection relay;
    std::shared_ptr<RecorderLink> recorders = std::make_shared<RecorderLink>();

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

    bool initTelemetryLaunchEvents() const;
    bool initTelemetryEvents();
    // The outcome of the current chip's task: the failure's text (possibly empty), or none on success.
    // Called with the recorders' lock held.
    void addChipUpdateTelemetryEven(std::optional<QString> error);
    bool finalizeTelemetry();
    // Hands the manager the identity of a report's first record.
    void setTelemetryIdentity(const NativeDeviceRecord& record) const;
    // Connects the usage-event recorders to a wrapper: queued to the controller for one chip, direct on
    // the engine worker for two (`second` names the second chip).
    void connectRecorders(UpdateTask* wrapper, UpdateManagerController* controller, const QString& second);

    // The first variant whose config holds the identity, else the first variant; none without variants.
    static const PackageChipVariant* matchingVariant(const PackageChip& chip, quint16 vid, quint16 pid);

    // The records of the package's device (all of them when the package names none).
    std::vector<const NativeDeviceRecord*> matchingRecords() const;
    // Distinct chip names of the matching records, sorted; empty without a package.
    QStringList connectedChipList() const;
};

} // namespace Talvo
