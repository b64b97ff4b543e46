// Task creation: the engine's task description built from the package variant of a connected chip, and
// the wrapper the package's page runs it through.

#include "UpdateManagerController.h"

#include "BundledUpdateJsonParser.h"
#include "IUpdateTask.h"
#include "Logging.h"
#include "SharedEngine.h"
#include "UpdateManager.h"
#include "UpdateTask.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QResource>

#include <mutex>
#include <set>

namespace Talvo {

namespace {

const QString kUpdate = QStringLiteral("Update");
const QString kMemoryPtr = QStringLiteral("MemoryPtr");
const QString kMemorySize = QStringLiteral("MemorySize");

// The uncompressed bytes of every image handed to an engine task, one buffer per distinct image, kept
// until the process ends: the engine reads them through the address in the description while its task
// runs. A compressed package's own resource data would be the compressed bytes.
const QByteArray& heldImage(const QResource& image)
{
    static std::mutex lock;
    static auto* held = new std::set<QByteArray>;
    const QByteArray bytes = image.uncompressedData();
    std::lock_guard<std::mutex> guard(lock);
    // A deep copy: the resource's own memory may go with its package.
    return *held->insert(QByteArray(bytes.constData(), bytes.size())).first;
}

QString hexIdentity(quint16 value)
{
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace

IUpdateTask* UpdateManagerController::createNativeTask(QString chip) const
{
    const Data& d = *m_d;
    const auto entry = std::find_if(d.updateRequired.begin(), d.updateRequired.end(),
        [&](const PackageTargetChip& target) { return target.chip.group == chip; });
    if (entry == d.updateRequired.end())
        return nullptr;

    quint16 vid = 0;
    quint16 pid = 0;
    for (const NativeDeviceRecord& record : d.records) {
        Logging::info() << "Connected Device type = " << record.UnixType.toStdString()
                        << ", Chip = " << record.Chip.toStdString();
        if (record.Chip == chip) {
            vid = record.VID;
            pid = record.PID;
            break;
        }
    }
    Logging::info() << "Chip connected VID " << vid << " PID " << pid << " connected device size " << d.records.size();

    const PackageChipVariant* variant = Data::matchingVariant(entry->chip, vid, pid);
    if (!variant)
        return nullptr;
    const bool quib = variant->subGroup == QLatin1String("NXP_ASMediaBridgeQuib") && d.package
        && d.package->unixType.contains(QLatin1String("Quib"));
    QJsonObject task = quib ? addFieldsForQuib(variant->json) : variant->json;
    task.insert(QStringLiteral("Group"), chip);
    return Data::createNativeTask(task);
}

IUpdateTask* UpdateManagerController::Data::createNativeTask(QJsonObject taskObject)
{
    if (taskObject.isEmpty())
        return nullptr;
    // The memory form is this process's to write: one given by the package would have the engine read
    // any address it names.
    if (taskObject.value(kUpdate).isObject()) {
        QJsonObject update = taskObject.value(kUpdate).toObject();
        update.remove(kMemoryPtr);
        update.remove(kMemorySize);
        taskObject.insert(kUpdate, update);
    }
    const QResource image = BundledUpdateJsonParser::findBinResource(taskObject);
    if (image.isValid() && QFileInfo(image.absoluteFilePath()).isFile())
        taskObject = addFieldsForBinReference(taskObject, image);

    const QByteArray text = QJsonDocument(taskObject).toJson(QJsonDocument::Indented);
    Logging::warn() << "Will send next:" << text.toStdString();
    return sharedEngine()->createdEngine().makeNewUpdateTask(text.constData());
}

QJsonObject UpdateManagerController::addFieldsForBinReference(QJsonObject variant, const QResource& image)
{
    if (!variant.value(kUpdate).isObject())
        return variant;
    const QByteArray& bytes = heldImage(image);
    QJsonObject update = variant.value(kUpdate).toObject();
    update.insert(kMemoryPtr,
        QStringLiteral("0x%1").arg(
            static_cast<qulonglong>(reinterpret_cast<quintptr>(bytes.constData())), 16, 16, QLatin1Char('0')));
    update.insert(kMemorySize, bytes.size());
    variant.insert(kUpdate, update);
    return variant;
}

QJsonObject UpdateManagerController::addFieldsForQuib(QJsonObject variant) const
{
    for (const NativeDeviceRecord& record : m_d->records) {
        if (record.Chip != QLatin1String("ASMedia USB to SATA bridge"))
            continue;
        const QJsonObject specific { { QStringLiteral("PID"), hexIdentity(record.PID) },
            { QStringLiteral("VID"), hexIdentity(record.VID) } };
        if (variant.value(kUpdate).isObject()) {
            QJsonObject update = variant.value(kUpdate).toObject();
            update.insert(QStringLiteral("Specific"), specific);
            update.insert(QStringLiteral("AllowFWwoValidation"), true);
            variant.insert(kUpdate, update);
        }
    }
    return variant;
}

UpdateTask* UpdateManagerController::update(QString chip)
{
    if (chip.isEmpty() || m_d->stage != UpdateManagerEnums::StageType::Stage_TargetDeviceFirmwareUpdating)
        return nullptr;
    IUpdateTask* task = createNativeTask(chip);
    if (!task)
        return nullptr;
    UpdateTask* wrapper = makeCurrentTask(task, chip);
    m_d->connectRecorders(wrapper, this, QString());
    return wrapper;
}

UpdateTask* UpdateManagerController::update(QString chip1, QString chip2)
{
    if (chip1.isEmpty())
        return update(chip2);
    if (chip2.isEmpty())
        return update(chip1);
    IUpdateTask* task = createNativeTask(chip1);
    if (!task)
        return nullptr;
    UpdateTask* wrapper = makeCurrentTask(task, chip1);
    wrapper->addSecondTask(createNativeTask(chip2));
    m_d->connectRecorders(wrapper, this, chip2);
    return wrapper;
}

UpdateTask* UpdateManagerController::makeCurrentTask(IUpdateTask* task, const QString& chip)
{
    auto wrapper = std::make_unique<UpdateTask>(task);
    UpdateTask* result = wrapper.get();
    // The previous wrapper goes here, after its running engine task has ended.
    m_d->currentTask = std::move(wrapper);
    {
        std::lock_guard<std::mutex> lock(m_d->recorders->lock);
        m_d->currentChip = chip;
    }
    QQmlEngine::setObjectOwnership(result, QQmlEngine::CppOwnership);
    return result;
}

} // namespace Talvo
