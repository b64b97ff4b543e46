/*
 * Turns the engine's device report into the update flow's state: it keeps the latest records,
 * works out which package chips are connected, whether exactly one target device is present and
 * which chips need new firmware, and steps the pages through their stages. Reports arrive two
 * ways: synchronously from invalidate on the caller's thread, and from a device-change detector in
 * its own thread, whose reports reach invalidateWith as queued signals. Both ask the one shared
 * engine under its lock. invalidateWith drops a report equal to the last one and otherwise emits
 * signals for the differences.
 */
#include "UpdateManagerController.h"

#include "BundledUpdateJsonParser.h"
#include "DeviceChangeDetector.h"
#include "Logging.h"
#include "NativeJsonParser.h"
#include "SharedEngine.h"
#include "UpdateManager.h"
#include "UpdateTask.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace Talvo {

// The caller must already hold `lock`; the engine is created on the first call and the same one is
// returned afterwards.
const UpdateManager& SharedEngine::lockedEngine()
{
    if (!engine)
        engine = std::make_unique<UpdateManager>();
    return *engine;
}

// Same as lockedEngine but takes the lock itself; it must not be called with the lock held, since
// std::mutex is not recursive.
const UpdateManager& SharedEngine::createdEngine()
{
    std::lock_guard<std::mutex> held(lock);
    return lockedEngine();
}

std::shared_ptr<SharedEngine> sharedEngine()
{
    // A function-local static, so its creation is thread-safe; each caller gets a copy of the one
    // shared pointer.
    static const std::shared_ptr<SharedEngine> holder = std::make_shared<SharedEngine>();
    return holder;
}

namespace {

// Fetches the device report for the package content under the engine lock, on whichever thread
// calls. An exception from the engine is treated like a null text: a warning and an empty record
// list.
std::vector<NativeDeviceRecord> reportFrom(SharedEngine& shared, const QByteArray& package)
{
    const char* text = nullptr;
    try {
        std::lock_guard<std::mutex> lock(shared.lock);
        text = shared.lockedEngine().fillJSON(package.constData());
    } catch (...) {
        text = nullptr; // taken as no report
    }
    if (text)
        Logging::debug() << "Receive next:" << text;
    else
        Logging::warn() << "Receive EMPTY JSON!";
    // The text lives until this thread's next report: parsed now.
    return NativeJsonParser(text).parse();
}

// The PID with which a Benvast package counts as found from a single record; see
// isTargetDeviceFoundRequiredChips.
constexpr quint16 kBenvastSingleChipPid = 0x1102;

void warnEmptyChips()
{
    Logging::warn()
        << "Update JSON contains empty chips array. Can't validate newly found device with necessary chip count!";
}

// Counts distinct chip names: records NXP, NXP and Phison SSD give 2.
int distinctChips(const std::vector<const NativeDeviceRecord*>& records)
{
    std::set<QString> chips;
    for (const NativeDeviceRecord* record : records)
        chips.insert(record->Chip);
    return static_cast<int>(chips.size());
}

// True when one of the variant's configured identities has both this VID and this PID.
bool holdsIdentity(const PackageChipVariant& variant, quint16 vid, quint16 pid)
{
    return std::any_of(variant.config.begin(), variant.config.end(),
        [&](const VidPidType& identity) { return identity.vid == vid && identity.pid == pid; });
}

// The version pair that makes an SSD record comparable with the package's version at all.
bool comparableSsdVersions(const QString& connected, const QString& packaged)
{
    // Characters 1 to 5 must agree, and the first character must be equal or be 'T' connected
    // against 'S' packaged: "T12345a" against "S12345b" is comparable, "S12345a" against "T12345b"
    // is not.
    if (connected.mid(1, 5) != packaged.mid(1, 5))
        return false;
    return connected.left(1) == packaged.left(1)
        || (connected.startsWith(QLatin1Char('T')) && packaged.startsWith(QLatin1Char('S')));
}

bool sameReport(const std::vector<NativeDeviceRecord>& a, const std::vector<NativeDeviceRecord>& b)
{
    // Element by element in order, so the same records in another order count as a change, and
    // lengths must match; DeviceVID and DevicePID take no part.
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const NativeDeviceRecord& x, const NativeDeviceRecord& y) {
            return x.UnixType == y.UnixType && x.Chip == y.Chip && x.VID == y.VID && x.PID == y.PID
                && x.FirmwareVersion == y.FirmwareVersion && x.Specific == y.Specific
                && x.USBBridgeSerial == y.USBBridgeSerial;
        });
}

} // namespace

UpdateManagerController::Data::Data(
    QPointer<BundledUpdateJsonParser> parser, QPointer<Telemetry::TelemetryManager> manager, bool ostrel)
    : telemetry(manager)
    , launchedByOstrel(ostrel)
    , engine(sharedEngine())
{
    // Lets the shared recorders reach this object until the destructor clears the pointer.
    recorders->data = this;
    if (!parser)
        return;
    // The content is kept even when getRecord gives nothing; `package` then stays empty and the
    // package-based queries answer false or empty.
    packageContent = parser->content();
    if (std::optional<PackageRecord> record = parser->getRecord())
        package = Package { record->unixType, record->chips };
}

UpdateManagerController::Data::~Data()
{
    // A report that runs now ends before the thread does; none starts after the disconnection.
    QObject::disconnect(relay);
    if (watchThread) {
        watchThread->quit();
        watchThread->wait();
        // Its own deferred deletion needs an event loop, which a controller deleted at the end of the
        // program no longer has.
        delete watchThread.data();
    }
    // Recorders still to come (a task that outlives this, a queued outcome) find nothing to change.
    {
        std::lock_guard<std::mutex> lock(recorders->lock);
        recorders->data = nullptr;
    }
    // Telemetry is finalized last, once recorders can no longer reach this object.
    finalizeTelemetry();
}

// Runs once per controller; later calls return at once. The detector is created here but moved to
// a new thread, and its init slot runs when that thread starts, so its observers and watcher live
// in that thread.
void UpdateManagerController::Data::init(UpdateManagerController* controller)
{
    if (!controller || initialized)
        return;
    if (watchThread)
        watchThread->quit();
    auto* thread = new QThread;
    watchThread = thread;
    auto* detector = new DeviceChangeDetector;
    detector->moveToThread(thread);
    QObject::connect(thread, &QThread::started, detector, &DeviceChangeDetector::init);
    QObject::connect(thread, &QThread::finished, detector, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // The lambda's context is the detector, so each report is fetched in the watch thread; it
    // captures copies of the package content and of the engine holder, not this Data. Its signal
    // reaches invalidateWith on the controller's thread as a queued call, which needs the record
    // list registered as a metatype.
    relay = QObject::connect(detector, &DeviceChangeDetector::deviceListChanged, detector,
        [content = packageContent, shared = engine, controller] {
            emit controller->forceInvalidateWith(reportFrom(*shared, content));
        });
    // Made only once, because the initialized flag keeps init from running again.
    QObject::connect(controller, &UpdateManagerController::forceInvalidateWith, controller,
        &UpdateManagerController::invalidateWith);
    initTelemetryLaunchEvents();
    initialized = true;
}

// The first variant whose identities include this VID and PID; without a match the first variant
// stands for the chip. Null only for a chip without variants; the pointer points into the package.
const PackageChipVariant* UpdateManagerController::Data::matchingVariant(
    const PackageChip& chip, quint16 vid, quint16 pid)
{
    if (chip.variants.empty())
        return nullptr;
    for (const PackageChipVariant& variant : chip.variants) {
        if (holdsIdentity(variant, vid, pid))
            return &variant;
    }
    return &chip.variants.front();
}

// The same report path as the controller's own, on the process-wide engine.
std::vector<NativeDeviceRecord> UpdateManagerController::Data::prepareNativeRecords(const QByteArray& package)
{
    return reportFrom(*sharedEngine(), package);
}

// Pointers into `records`, valid until the records are replaced. With no package, or a package
// with an empty UnixType, every record matches.
std::vector<const NativeDeviceRecord*> UpdateManagerController::Data::matchingRecords() const
{
    const QString unixType = package ? package->unixType : QString();
    std::vector<const NativeDeviceRecord*> result;
    for (const NativeDeviceRecord& record : records) {
        if (unixType.isEmpty() || record.UnixType == unixType)
            result.push_back(&record);
    }
    return result;
}

// Sorted and without duplicates through the std::set; empty without a package.
QStringList UpdateManagerController::Data::connectedChipList() const
{
    if (!package)
        return {};
    std::set<QString> chips;
    for (const NativeDeviceRecord* record : matchingRecords())
        chips.insert(record->Chip);
    QStringList list;
    for (const QString& chip : chips)
        list << chip;
    return list;
}

// Compares counts, not names: any two distinct chip names among the matching records satisfy a
// package of two chips. Example: package chips NXP and Phison SSD, matching records NXP and Phison
// SSD → 2 ≥ 2, found.
bool UpdateManagerController::Data::isTargetDeviceFoundRequiredChips() const
{
    if (!package)
        return false;
    const int required = static_cast<int>(package->chips.size());
    if (required == 0) {
        warnEmptyChips();
        return false;
    }
    // For a type ending in Benvast, exactly one record of that type carrying the single-chip PID
    // is enough whatever the chip count; sameType == 1 guarantees find_if found that record.
    if (package->unixType.endsWith(QLatin1String("Benvast"))) {
        const auto sameType = std::count_if(records.begin(), records.end(),
            [&](const NativeDeviceRecord& record) { return record.UnixType == package->unixType; });
        const auto single = std::find_if(records.begin(), records.end(),
            [&](const NativeDeviceRecord& record) { return record.UnixType == package->unixType; });
        if (sameType == 1 && single->PID == kBenvastSingleChipPid)
            return true;
    }
    return distinctChips(matchingRecords()) >= required;
}

// True when the matching records cover exactly the package's number of distinct chips and some
// chip name occurs twice or more: one package chip and records NXP, NXP → NXP counted 2 → true.
// With fewer or more distinct chips it answers false.
bool UpdateManagerController::Data::isMultipleTargetDeviceFound() const
{
    if (!package)
        return false;
    const int required = static_cast<int>(package->chips.size());
    if (required == 0) {
        warnEmptyChips();
        return false;
    }
    if (records.empty())
        return false;
    const std::vector<const NativeDeviceRecord*> matching = matchingRecords();
    if (distinctChips(matching) != required)
        return false;
    std::map<QString, int> counts;
    for (const NativeDeviceRecord* record : matching) {
        if (++counts[record->Chip] >= 2)
            return true;
    }
    return false;
}

// Counts distinct UnixTypes over all records, the empty type included; two or more means devices
// of different types are connected. For a Quib package, NXP records without a UnixType are
// skipped, so a Quib record plus such an NXP record count as one type.
bool UpdateManagerController::Data::isMultipleKnownDeviceFound() const
{
    const bool quib = package && package->unixType.contains(QLatin1String("Quib"));
    std::set<QString> unixTypes;
    for (const NativeDeviceRecord& record : records) {
        if (quib && record.Chip == QLatin1String("NXP") && record.UnixType.isEmpty())
            continue;
        unixTypes.insert(record.UnixType);
    }
    return unixTypes.size() >= 2;
}

bool UpdateManagerController::Data::isTargetDeviceReadyToUse() const
{
    return isTargetDeviceFoundRequiredChips() && !isMultipleTargetDeviceFound() && !isMultipleKnownDeviceFound();
}

// Walks the package chips in order and, for each, every record of that chip group without checking
// its UnixType, so two connected chips of one group give two entries. Phison SSD records whose
// version isn't comparable with the packaged one fall in neither list; a status other than the two
// handled selects nothing.
std::vector<PackageTargetChip> UpdateManagerController::Data::filterBundledTargetChipByStatus(
    ChipFirmwareStatus status) const
{
    std::vector<PackageTargetChip> result;
    if (!package)
        return result;
    for (const PackageChip& chip : package->chips) {
        for (const NativeDeviceRecord& record : records) {
            if (record.Chip != chip.group)
                continue;
            const PackageChipVariant* variant = matchingVariant(chip, record.VID, record.PID);
            if (!variant)
                continue;
            if (record.Chip == QLatin1String("Phison SSD")
                && !comparableSsdVersions(record.FirmwareVersion, variant->firmwareVersion))
                continue;
            const bool equal = record.FirmwareVersion == variant->firmwareVersion;
            const bool taken = (status == ChipFirmwareStatus::UpdateRequired && !equal)
                || (status == ChipFirmwareStatus::UpToDate && equal);
            if (taken)
                result.push_back({ chip, record.FirmwareVersion, record.VID, record.PID });
        }
    }
    return result;
}

// Records per chip name for one UnixType, or over all records when type is empty.
std::map<QString, int> UpdateManagerController::Data::filterNativeConnectedChips(const QString& type) const
{
    std::map<QString, int> counts;
    for (const NativeDeviceRecord& record : records) {
        if (type.isEmpty() || record.UnixType == type)
            ++counts[record.Chip];
    }
    return counts;
}

// PIDs in record order with duplicates kept; an empty type takes every record.
std::vector<quint16> UpdateManagerController::Data::getNativeConnectedChipsByType(const QString& type) const
{
    std::vector<quint16> pids;
    for (const NativeDeviceRecord& record : records) {
        if (type.isEmpty() || record.UnixType == type)
            pids.push_back(record.PID);
    }
    return pids;
}

// These three count entries of updateRequired, one per connected record, not distinct chips.
bool UpdateManagerController::Data::isMultipleFirmwareUpdatesAvailable() const
{
    return updateRequired.size() > 1;
}

bool UpdateManagerController::Data::isSingleFirmwareUpdateAvailable() const
{
    return updateRequired.size() == 1;
}

// Also true when nothing is connected, since updateRequired is then empty.
bool UpdateManagerController::Data::isFirmwareUpToDate() const
{
    return updateRequired.empty();
}

bool UpdateManagerController::Data::isNvmeFirmwareVersionValid() const
{
    // False when any record reports exactly this version; true when there are no records.
    return std::none_of(records.begin(), records.end(),
        [](const NativeDeviceRecord& record) { return record.FirmwareVersion == QLatin1String("KWPD.C0.01"); });
}

// The connected version first and the packaged one second, for the first record of this chip among
// those of the package's type; the second is null for a chip without variants. Empty when there is
// no package or the chip is not in it or not connected.
QStringList UpdateManagerController::chipFirmwareVersions(const QString& chip) const
{
    if (!m_d->package)
        return {};
    for (const PackageChip& packageChip : m_d->package->chips) {
        if (packageChip.group != chip)
            continue;
        for (const NativeDeviceRecord* record : m_d->matchingRecords()) {
            if (record->Chip != chip)
                continue;
            const PackageChipVariant* variant = Data::matchingVariant(packageChip, record->VID, record->PID);
            return { record->FirmwareVersion, variant ? variant->firmwareVersion : QString() };
        }
    }
    return {};
}

// The first record of this chip over all records, whatever its type; null when there is none.
QString UpdateManagerController::Data::getSerialNumber(const QString& chip) const
{
    for (const NativeDeviceRecord& record : records) {
        if (record.Chip == chip)
            return record.USBBridgeSerial;
    }
    return QString();
}

UpdateManagerController::UpdateManagerController(QPointer<BundledUpdateJsonParser> parser,
    QPointer<Telemetry::TelemetryManager> telemetry, bool launchedByOstrel, QObject* parent)
    : QObject(parent)
    , m_d(std::make_unique<Data>(parser, telemetry, launchedByOstrel))
{
    // Registered so apply can carry the stage through its queued connection; a stage asked for by
    // apply changes one event-loop turn later and update's result is dropped.
    qRegisterMetaType<UpdateManagerEnums::StageType>();
    connect(this, &UpdateManagerController::apply, this,
        qOverload<UpdateManagerEnums::StageType>(&UpdateManagerController::update), Qt::QueuedConnection);
}

UpdateManagerController::~UpdateManagerController() = default;

void UpdateManagerController::init()
{
    // Starts the watch thread once, then reads a first report synchronously.
    m_d->init(this);
    invalidate();
}

void UpdateManagerController::invalidate()
{
    // A synchronous report on the caller's thread, taking the engine lock.
    invalidateWith(reportFrom(*m_d->engine, m_d->packageContent));
}

void UpdateManagerController::setStage(UpdateManagerEnums::StageType stage)
{
    // stageChanged is emitted even when the stage stays the same.
    m_d->stage = stage;
    emit stageChanged();
}

// Allowed moves: not started to finding or validation; finding to validation and validation to
// updating, each only with a ready target device; validation back to finding; updating back to
// finding. Asking for the current stage, or any other move, changes nothing and returns false.
bool UpdateManagerController::update(UpdateManagerEnums::StageType requested)
{
    using Stage = UpdateManagerEnums::StageType;
    const Stage current = m_d->stage;
    if (requested == current)
        return false;
    if (current == Stage::Stage_NotStarted
        && (requested == Stage::Stage_TargetDeviceFinding
            || requested == Stage::Stage_TargetDeviceFirmwareValidation)) {
        // Init and a fresh report come first, so the readiness check and updateRequired below see
        // the devices present now.
        m_d->init(this);
        invalidate();
        // Telemetry events start here only for a ready device that needs no update; otherwise they
        // start on the move to updating.
        if (requested == Stage::Stage_TargetDeviceFirmwareValidation && m_d->isTargetDeviceReadyToUse()
            && m_d->updateRequired.empty())
            m_d->initTelemetryEvents();
        setStage(requested);
        return true;
    }
    if (current == Stage::Stage_TargetDeviceFinding && requested == Stage::Stage_TargetDeviceFirmwareValidation) {
        // A device not ready keeps the stage where it is.
        if (!m_d->isTargetDeviceReadyToUse())
            return false;
        if (m_d->updateRequired.empty())
            m_d->initTelemetryEvents();
        setStage(requested);
        return true;
    }
    if (current == Stage::Stage_TargetDeviceFirmwareValidation && requested == Stage::Stage_TargetDeviceFinding) {
        // Stage first, then a new report, which invalidateWith drops when nothing has changed.
        setStage(requested);
        invalidate();
        return true;
    }
    if (current == Stage::Stage_TargetDeviceFirmwareValidation
        && requested == Stage::Stage_TargetDeviceFirmwareUpdating) {
        if (!m_d->isTargetDeviceReadyToUse())
            return false;
        m_d->initTelemetryEvents();
        setStage(requested);
        return true;
    }
    if (current == Stage::Stage_TargetDeviceFirmwareUpdating && requested == Stage::Stage_TargetDeviceFinding) {
        setStage(requested);
        // Forgetting the records makes the next report differ from them even when the same devices
        // are there, so invalidateWith runs fully and announces the chips and the device again
        // after the update.
        m_d->records.clear();
        m_d->updateRequired.clear();
        m_d->currentTask.reset(); // waits for a running engine task
        // The pages learn that the list is empty before the new report arrives.
        emit deviceListChanged();
        invalidate();
        return true;
    }
    return false;
}

UpdateManagerEnums::StageType UpdateManagerController::stage() const
{
    return m_d->stage;
}

bool UpdateManagerController::isTargetDeviceFoundAllChips() const
{
    return m_d->isTargetDeviceFoundRequiredChips();
}

bool UpdateManagerController::isMultipleTargetDeviceFound() const
{
    return m_d->isMultipleTargetDeviceFound();
}

bool UpdateManagerController::isMultipleKnownDeviceFound() const
{
    return m_d->isMultipleKnownDeviceFound();
}

bool UpdateManagerController::isTargetDeviceReadyToUse() const
{
    return m_d->isTargetDeviceReadyToUse();
}

bool UpdateManagerController::isMultipleFirmwareUpdatesAvailable() const
{
    return m_d->isMultipleFirmwareUpdatesAvailable();
}

bool UpdateManagerController::isSingleFirmwareUpdateAvailable() const
{
    return m_d->isSingleFirmwareUpdateAvailable();
}

bool UpdateManagerController::isFirmwareUpToDate() const
{
    return m_d->isFirmwareUpToDate();
}

bool UpdateManagerController::isNvmeFirmwareVersionValid() const
{
    return m_d->isNvmeFirmwareVersionValid();
}

QStringList UpdateManagerController::updateRequiredChipList() const
{
    QStringList list;
    for (const PackageTargetChip& target : m_d->updateRequired)
        list << target.chip.group;
    return list;
}

QStringList UpdateManagerController::connectedTargetChipList() const
{
    return m_d->connectedChipList();
}

// Returns without any signal when the report equals the last one. Readiness and the chip list are
// read before the records are replaced, since both depend on them; updateRequired is recomputed
// before deviceListChanged goes out.
void UpdateManagerController::invalidateWith(std::vector<NativeDeviceRecord> newRecords)
{
    if (sameReport(newRecords, m_d->records))
        return;
    const bool wasReady = m_d->isTargetDeviceReadyToUse();
    const QStringList oldChips = m_d->connectedChipList();
    m_d->records = std::move(newRecords);
    m_d->updateRequired = m_d->filterBundledTargetChipByStatus(ChipFirmwareStatus::UpdateRequired);
    emit deviceListChanged();
    const QStringList newChips = m_d->connectedChipList();
    const bool isReady = m_d->isTargetDeviceReadyToUse();
    // The telemetry identity comes from the first record of the whole report, not of the matching
    // ones.
    if (m_d->telemetry && isReady)
        m_d->setTelemetryIdentity(m_d->records.front());
    // One signal per difference: old chips {NXP} and new {NXP, Phison SSD} emit
    // targetChipConnected for Phison SSD only.
    for (const QString& chip : newChips) {
        if (!oldChips.contains(chip)) {
            Logging::debug() << "targetChipConnected" << chip.toStdString();
            emit targetChipConnected(chip);
        }
    }
    for (const QString& chip : oldChips) {
        if (!newChips.contains(chip)) {
            Logging::debug() << "targetChipDisconnected" << chip.toStdString();
            emit targetChipDisconnected(chip);
        }
    }
    // Device-level signals go out only when readiness flips.
    if (isReady == wasReady)
        return;
    if (isReady) {
        Logging::debug() << "targetDeviceConnected";
        emit targetDeviceConnected();
    } else {
        Logging::debug() << "targetDeviceDisconnected";
        emit targetDeviceDisconnected();
    }
}

} // namespace Talvo
