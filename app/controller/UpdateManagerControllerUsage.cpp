// The controller's usage events: the launch, one install action per connected package chip, the outcome
// of each chip's task and, when the controller goes, the finish action and the installation-complete
// event.

#include "UpdateManagerController.h"

#include "TelemetryActionEvent.h"
#include "TelemetryHelpers.h"
#include "TelemetryInstallingFirmwareCompleteHandler.h"
#include "UpdateTask.h"

#include <algorithm>

namespace Talvo {

using Telemetry::TelemetryActionEvent;

// Sends one Launch event, and only when a package with at least one chip and a telemetry object
// both exist; otherwise it sends nothing and returns false. The status is always Success, the
// source depends only on launchedByOstrel, and the result is sendEvent's.
bool UpdateManagerController::Data::initTelemetryLaunchEvents() const
{
    if (!package || package->chips.empty() || !telemetry)
        return false;
    auto event = std::make_shared<TelemetryActionEvent>();
    event->action = TelemetryActionEvent::Launch;
    event->packageId = telemetry->packageID();
    event->status = TelemetryActionEvent::Success;
    event->launchSource = launchedByOstrel ? TelemetryActionEvent::Ostrel : TelemetryActionEvent::Standalone;
    return telemetry->sendEvent(event);
}

// Builds the per-chip Install events once: when chipEvents already holds entries it returns true
// without rebuilding, so later calls keep the outcomes already recorded. It takes recorders->lock
// because the recorder handlers from connectRecorders read and change chipEvents under that lock
// on other threads.
bool UpdateManagerController::Data::initTelemetryEvents()
{
    if (!telemetry || !isTargetDeviceReadyToUse())
        return false;
    std::lock_guard<std::mutex> lock(recorders->lock);
    if (!chipEvents.empty())
        return true;
    // Events are keyed by chip group, so two targets of one group leave one event. The UpToDate
    // pass runs second, so a group found in both lists ends as NotNeeded.
    const auto record
        = [&](const PackageTargetChip& target, TelemetryActionEvent::StatusType status, const QString& reason) {
              auto event = std::make_shared<TelemetryActionEvent>();
              event->action = TelemetryActionEvent::Install;
              event->packageId = telemetry->packageID();
              // firmwareUpdateId is set only when a variant matches the chip's vid and pid; it is
              // built from "subGroup_firmwareVersion".
              if (const PackageChipVariant* variant = matchingVariant(target.chip, target.vid, target.pid))
                  event->firmwareUpdateId = Telemetry::TelemetryHelpers::generateFirmwarePackageID(
                      QStringLiteral("%1_%2").arg(variant->subGroup, variant->firmwareVersion));
              // This may be empty; finalizeTelemetry fills an empty serial with telemetry's
              // current serial.
              event->serialNumber = getSerialNumber(target.chip.group);
              event->status = status;
              event->failureReason = reason;
              event->currentFirmwareManufacturer = target.chip.group;
              event->currentFirmwareVersion = target.connectedFirmwareVersion;
              chipEvents[target.chip.group] = event;
          };
    // A chip that needs an update starts as failed with "Not started". A chip whose task never
    // reports an outcome is therefore sent as failed.
    for (const PackageTargetChip& target : filterBundledTargetChipByStatus(ChipFirmwareStatus::UpdateRequired))
        record(target, TelemetryActionEvent::Fail, QStringLiteral("Not started"));
    for (const PackageTargetChip& target : filterBundledTargetChipByStatus(ChipFirmwareStatus::UpToDate))
        record(target, TelemetryActionEvent::NotNeeded, QString());
    return true;
}

void UpdateManagerController::Data::addChipUpdateTelemetryEven(std::optional<QString> error)
{
    // Does nothing when currentChip has no event, for example before initTelemetryEvents has run.
    // The callers in connectRecorders already hold the recorder lock.
    const auto found = chipEvents.find(currentChip);
    if (found == chipEvents.end())
        return;
    TelemetryActionEvent& event = *found->second;
    // A failed task counts as failed also when its error text is empty (a search that found no drive).
    event.status = error ? TelemetryActionEvent::Fail : TelemetryActionEvent::Success;
    event.failureReason = error.value_or(QString());
    event.updateTimestamp();
}

// The event pointers are copied under the lock and then read unlocked. The Finish status follows
// the chip statuses: all NotNeeded gives NotNeeded, all Fail gives Fail, all Success gives
// Success, and any mix gives Partial. Example: one Success and one NotNeeded gives Partial. With
// no chips the status stays Fail and the outcome passed on is 0.
bool UpdateManagerController::Data::finalizeTelemetry()
{
    if (!telemetry)
        return false;
    std::vector<Telemetry::TelemetryEvent::Ptr> events;
    std::vector<std::shared_ptr<TelemetryActionEvent>> chips;
    {
        std::lock_guard<std::mutex> lock(recorders->lock);
        for (const auto& entry : chipEvents)
            chips.push_back(entry.second);
    }
    for (const std::shared_ptr<TelemetryActionEvent>& event : chips) {
        if (event->serialNumber.isEmpty())
            event->serialNumber = telemetry->currentSerial();
        events.push_back(event);
    }

    auto finish = std::make_shared<TelemetryActionEvent>();
    finish->action = TelemetryActionEvent::Finish;
    finish->packageId = telemetry->packageID();
    finish->serialNumber = telemetry->currentSerial();
    finish->status = TelemetryActionEvent::Fail;
    const auto all = [&](TelemetryActionEvent::StatusType status) {
        return std::all_of(chips.begin(), chips.end(), [&](const auto& event) { return event->status == status; });
    };
    int outcome = 0;
    if (chips.empty()) {
        outcome = 0;
    } else if (all(TelemetryActionEvent::NotNeeded)) {
        finish->status = TelemetryActionEvent::NotNeeded;
        outcome = TelemetryActionEvent::NotNeeded;
    } else if (all(TelemetryActionEvent::Fail)) {
        // Takes the first non-empty reason in chipEvents' iteration order. When every reason is
        // empty, the finish event has none.
        const auto reason = std::find_if(
            chips.begin(), chips.end(), [](const auto& event) { return !event->failureReason.isEmpty(); });
        if (reason != chips.end())
            finish->failureReason = (*reason)->failureReason;
        outcome = TelemetryActionEvent::Fail;
    } else if (all(TelemetryActionEvent::Success)) {
        finish->status = TelemetryActionEvent::Success;
        outcome = TelemetryActionEvent::Success;
    } else {
        finish->status = TelemetryActionEvent::Partial;
        outcome = TelemetryActionEvent::Partial;
    }
    events.push_back(finish);

    // The installation-complete event gets the TelemetryActionEvent status value cast to its own
    // status type. After that, all chip events and the Finish event go out in one sendEvent call,
    // whose result is returned.
    Telemetry::TelemetryInstallingFirmwareCompleteHandler(telemetry.data())
        .addEvent(static_cast<Telemetry::TelemetryInstallingFirmwareComplete::StatusType>(outcome));
    return telemetry->sendEvent(events);
}

// Unlike the other methods, this one does not check telemetry, so telemetry must be set before it
// is called.
void UpdateManagerController::Data::setTelemetryIdentity(const NativeDeviceRecord& record) const
{
    telemetry->setCurrentSerial(record.USBBridgeSerial);
    telemetry->setVid(record.DeviceVID);
    telemetry->setPid(record.DevicePID);
}

void UpdateManagerController::Data::connectRecorders(
    UpdateTask* wrapper, UpdateManagerController* controller, const QString& second)
{
    if (!telemetry)
        return;
    // The wrapper may be gone by the time a queued outcome runs; the controller's state may be gone by
    // the time a task that outlived it calls back.
    const QPointer<UpdateTask> task(wrapper);
    const std::shared_ptr<RecorderLink> link = recorders;
    const auto outcome = [task, link] {
        if (!task || !task->finished())
            return;
        std::optional<QString> error;
        if (task->hasError())
            error = task->errorDescription();
        std::lock_guard<std::mutex> lock(link->lock);
        if (link->data)
            link->data->addChipUpdateTelemetryEven(error);
    };
    // With no second task, the handler runs in the controller's context. It is queued when changed
    // is emitted on an engine thread, which is why it checks the QPointer.
    if (second.isEmpty()) {
        QObject::connect(wrapper, &UpdateTask::changed, controller, outcome);
        return;
    }
    // With a second task, both handlers run directly on the emitting thread, inside the wrapper's
    // callbackMutex, and then take link->lock. So the first task's outcome is recorded before
    // currentChip moves on.
    QObject::connect(wrapper, &UpdateTask::changed, wrapper, outcome, Qt::DirectConnection);
    QObject::connect(
        wrapper, &UpdateTask::switchedToAnotherTask, wrapper,
        [task, link, second] {
            // switchedToAnotherTask is emitted while the first task is still current, so
            // finished() here reads the first task.
            if (!task || !task->finished())
                return;
            std::lock_guard<std::mutex> lock(link->lock);
            Data* d = link->data;
            if (!d)
                return;
            const auto found = d->chipEvents.find(d->currentChip);
            if (found != d->chipEvents.end()) {
                // A switch happens only after the first task has succeeded, so its chip is marked
                // Success. currentChip then moves, and the second task's outcome lands on the
                // second chip's event.
                found->second->status = TelemetryActionEvent::Success;
                found->second->failureReason.clear();
                found->second->updateTimestamp();
            }
            d->currentChip = second;
        },
        Qt::DirectConnection);
}

} // namespace Talvo
