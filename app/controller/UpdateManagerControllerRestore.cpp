// The forced restore of a bridge without (working) firmware, run by the command line without a window.

#include "UpdateManagerController.h"

#include "Clock.h"
#include "IUpdateTask.h"
#include "Logging.h"
#include "SharedEngine.h"
#include "UpdateManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <memory>

namespace Talvo {

namespace {

const QString kGroup = QStringLiteral("Group");
const QString kUpdate = QStringLiteral("Update");
const QString kChips = QStringLiteral("Chips");
const QString kDevice = QStringLiteral("Device");
const QString kUnixType = QStringLiteral("UnixType");
const QString kConfig = QStringLiteral("Config");
// The same text marks a bridge element's Group in the package and a device's Chip in the engine's
// report, so one constant ties the package to the report.
const QString kBridgeGroup = QStringLiteral("ASMedia USB to SATA bridge");

// The restore loop checks the task's status once per interval, so a task's end is seen at most
// about 200 ms late.
constexpr std::chrono::milliseconds kRestorePoll { 200 };

bool isText(const QJsonValue& value, const QString& text)
{
    return value.isString() && value.toString() == text;
}

// True only for an object element with the bridge Group, one of the two SubGroup names and an
// array Config; any other shape leaves its element as it is.
bool qualifiesForTamselPairs(const QJsonValue& element)
{
    const QJsonObject chip = element.toObject();
    if (!element.isObject() || chip.isEmpty() || !isText(chip.value(kGroup), kBridgeGroup))
        return false;
    const QJsonValue subGroup = chip.value(QStringLiteral("SubGroup"));
    return (isText(subGroup, QStringLiteral("ASMTamsel")) || isText(subGroup, QStringLiteral("ASM235CM")))
        && chip.value(kConfig).isArray();
}

QJsonObject identity(const char* vid, const char* pid)
{
    return QJsonObject { { QStringLiteral("VID"), QLatin1String(vid) }, { QStringLiteral("PID"), QLatin1String(pid) } };
}

} // namespace

// One description with the added identities feeds the engine's report, the device-type check and
// the bridge element, so the task's Config carries those identities too.
bool UpdateManagerController::forceUpdateASM(const QJsonObject& package)
{
    const UpdateManager& engine = sharedEngine()->createdEngine();
    const QJsonObject withPairs = addFieldsTamselForForceUpdate(package);

    const QByteArray description = QJsonDocument(withPairs).toJson(QJsonDocument::Indented);
    // A null report is logged as empty, and checkConnectedDevices then parses empty bytes, fails,
    // and the restore stops.
    const char* report = engine.fillJSON(description.constData());
    Logging::info() << "Devices " << (report != nullptr ? report : "");
    if (!checkConnectedDevices(report, getDeviceType(withPairs))) {
        Logging::error() << "Invalid set devices for restore from brick ASM operation.";
        return false;
    }

    const QJsonObject bridge = getASMUpdateInfo(withPairs);
    if (bridge.isEmpty()) {
        Logging::error() << "Invalid update JSON for restore from brick ASM operation.";
        return false;
    }
    // Built as task creation builds it: the package's own image address never reaches the engine.
    const std::unique_ptr<IUpdateTask> task(Data::createNativeTask(bridge));
    if (!task) {
        Logging::error() << "Task for restore from brick ASM operation can not been created.";
        return false;
    }

    // Every task reaches Finished whatever its outcome, so the wait needs no limit of its own.
    task->start();
    while (task->getStatus() != TaskStatus::Finished)
        Clock::sleepFor(kRestorePoll);
    // Only result 0 counts as success; any other value is logged and returns false.
    const auto result = static_cast<int>(task->getResult());
    if (result != 0)
        Logging::error() << "There are error " << result << " when process restore from brick ASM operation.";
    return result == 0;
}

// Returns the package unchanged unless Chips is an array and Device.UnixType is text starting with
// "Tamsel".
QJsonObject UpdateManagerController::addFieldsTamselForForceUpdate(const QJsonObject& package)
{
    QJsonObject result = package;
    const QJsonValue device = package.value(kDevice);
    const QJsonValue unixType = device.toObject().value(kUnixType);
    if (package.isEmpty() || !package.value(kChips).isArray() || !device.isObject() || !unixType.isString()
        || !unixType.toString().startsWith(QLatin1String("Tamsel")))
        return result;

    QJsonArray chips = package.value(kChips).toArray();
    // Only the first qualifying element is extended, so a Config holding one identity leaves with
    // three; later elements keep theirs.
    for (int i = 0; i < chips.size(); ++i) {
        if (!qualifiesForTamselPairs(chips.at(i)))
            continue;
        // A Tamsel bridge whose firmware is gone reports the bridge maker's own identities.
        QJsonObject chip = chips.at(i).toObject();
        QJsonArray config = chip.value(kConfig).toArray();
        config.append(identity("0x174C", "0x1153"));
        config.append(identity("0x174C", "0x225C"));
        chip.insert(kConfig, config);
        chips.replace(i, chip);
        // QJsonArray and QJsonObject are values here, so the edited array must be written back for
        // the result to hold it.
        result.insert(kChips, chips);
        return result;
    }
    return result;
}

// Empty text when Device is missing, not an object, empty, or has no text UnixType.
QString UpdateManagerController::getDeviceType(const QJsonObject& package)
{
    const QJsonValue device = package.value(kDevice);
    const QJsonValue unixType = device.toObject().value(kUnixType);
    if (package.isEmpty() || !device.isObject() || device.toObject().isEmpty() || !unixType.isString())
        return QString();
    return unixType.toString();
}

// Counts report entries whose Device has the bridge Chip and the given UnixType; none or two
// matches give false, as does a report that is not a non-empty JSON array.
bool UpdateManagerController::checkConnectedDevices(const char* report, const QString& deviceType)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(report));
    if (!document.isArray() || document.array().isEmpty())
        return false;
    int bridges = 0;
    for (const QJsonValue& element : document.array()) {
        const QJsonValue device = element.toObject().value(kDevice);
        const QJsonObject fields = device.toObject();
        if (element.isObject() && !element.toObject().isEmpty() && device.isObject() && !fields.isEmpty()
            && isText(fields.value(QStringLiteral("Chip")), kBridgeGroup)
            && isText(fields.value(kUnixType), deviceType))
            ++bridges;
    }
    return bridges == 1;
}

// Unlike qualifiesForTamselPairs, only the Group is checked here, so a bridge element with any
// SubGroup or Config is returned.
QJsonObject UpdateManagerController::getASMUpdateInfo(const QJsonObject& package)
{
    if (package.isEmpty() || !package.value(kChips).isArray())
        return QJsonObject();
    for (const QJsonValue& element : package.value(kChips).toArray()) {
        if (element.isObject() && isText(element.toObject().value(kGroup), kBridgeGroup))
            return element.toObject();
    }
    return QJsonObject();
}

} // namespace Talvo
