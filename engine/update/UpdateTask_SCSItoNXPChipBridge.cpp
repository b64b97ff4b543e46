/*
 * Flashes an NXP behind a SCSI bridge. The worker commands the bridge into update mode and waits
 * for exactly one bootloader drive of the configured identities. It then waits for the volume,
 * copies the firmware through an NXP flash-drive driver, checks the copy, pauses, ejects and
 * finishes. The finishing step's switchBack commands the bridge back to normal mode, finding it
 * again through the update description's "Specific" identity.
 */
#include "UpdateTask_SCSItoNXPChipBridge.h"

#include "AbstractNXPChipEntryPoint.h"
#include "ChipDriverFactories.h"
#include "DeviceDiscovery.h"
#include "DeviceJsonUtils.h"
#include "DriveWaits.h"
#include "Logging.h"
#include "SCSItoNXPChipBridgeEntryPoint.h"

#include <chrono>

namespace Talvo {

namespace {

// Upper bound for the repeated search for the bootloader drive after the switch.
constexpr std::chrono::seconds kSearchLimit { 20 };
constexpr std::chrono::seconds kVolumeLimit { 20 };
// Waited after the copy, whatever its outcome, before the eject.
constexpr std::chrono::seconds kPauseBeforeEject { 2 };
// The eject fails only while its output file cannot be written, which does not
// pass by waiting: give up after this long and let the run finish with what the
// copy and its check gave.
constexpr std::chrono::seconds kEjectLimit { 10 };

// The bridge drive's identity under "Specific". A zero half would match every
// attached drive in discovery, so it counts as unreadable.
bool specificIdentity(const nlohmann::json& selector, VidPidType& identity)
{
    const auto specific = selector.find("Specific");
    if (specific == selector.end() || !specific->is_object())
        return false;
    // Exceptions thrown while reading the values are caught by collectNewState, which then finds
    // nothing.
    return DeviceJsonUtils::getVidOrPid("VID", *specific, identity.vid)
        && DeviceJsonUtils::getVidOrPid("PID", *specific, identity.pid) && identity.isComplete();
}

} // namespace

class UpdateTask_SCSItoNXPChipBridge::Data final : public UpdateTaskData {
public:
    using UpdateTaskData::UpdateTaskData;

    DriveHandles collectNewState(const nlohmann::json& selector) const
    {
        // Null, an empty array and an empty object all select the configuration list; findDrive
        // passes null for that reason. A non-empty object is read as a "Specific" selector.
        const bool empty = selector.is_null() || ((selector.is_array() || selector.is_object()) && selector.empty());
        if (empty)
            return connectedDrivesOf(configuration(), IEntryPoint::AccessMode(3));
        // A non-empty array, a string or a number finds no drive.
        if (!selector.is_object())
            return {};
        try {
            VidPidType identity;
            if (!specificIdentity(selector, identity))
                return {};
            return connectedDrivesOf({ identity }, IEntryPoint::AccessMode(3));
        } catch (const nlohmann::json::exception&) {
            return {};
        }
    }

    bool switchChipToUpdateState() const { return switchBridge(&SCSItoNXPChipBridgeEntryPoint::switchToUpdateMode); }
    bool switchChipToNormalState() const { return switchBridge(&SCSItoNXPChipBridgeEntryPoint::switchToNormalMode); }

private:
    void runSteps() override
    {
        if (const std::shared_ptr<AbstractDriveEntryPoint> drive = findDrive())
            processDrive(drive);
        else
            finalizeAsync(TaskResult::UpdatingError);
    }

    void switchBack() override { switchChipToNormalState(); }

    bool switchBridge(bool (SCSItoNXPChipBridgeEntryPoint::*operation)()) const
    {
        // The bridge is found through the update description, which finalizeAsync still holds
        // while switchBack runs.
        const DriveHandles drives = collectNewState(update());
        if (drives.empty())
            return false;
        const std::unique_ptr<SCSItoNXPChipBridgeEntryPoint> bridge
            = makeSCSItoNXPBridgeEntryPoint(subGroup(), drives.front());
        // A null bridge, from a sub-group the factory declines, counts as a failed switch.
        return bridge && ((*bridge).*operation)();
    }

    std::shared_ptr<AbstractDriveEntryPoint> findDrive()
    {
        setStatus(TaskStatus::SearchingDevice);
        // When the bridge cannot be switched no search is made, and runSteps finishes with
        // UpdatingError.
        if (!switchChipToUpdateState())
            return nullptr;
        const DriveHandles drives = searchUntilFound([this] { return collectNewState(nullptr); }, kSearchLimit);
        // Zero drives, or more than one, stops here: with two bootloader drives the target would
        // be ambiguous.
        if (drives.size() != 1)
            return nullptr;
        // The wait's result is not checked; the drive is returned even if the volume did not
        // appear in time.
        waitForVolume(*drives.front(), kVolumeLimit, true);
        return drives.front();
    }

    void processDrive(const std::shared_ptr<AbstractDriveEntryPoint>& drive)
    {
        setStatus(TaskStatus::Updating);
        const std::unique_ptr<AbstractNXPChipEntryPoint> flash
            = makeNXPChipEntryPoint(ChipSubGroupType::NXP_FlashDrive, drive);
        TaskResult result = TaskResult::Success;
        // Three outcomes. A failed copy keeps failureKind and the driver's code. A passed check
        // copies the driver's code and keeps Success. A failed check sets FirmwareCheckCopyFailed
        // and UpdatingError.
        if (!flash->update(update())) {
            result = failureKind(*flash);
            setErrorCode(flash->updatingErrorCode(), flash->updatingErrorDescription());
        } else if (flash->validateFirmwareAfterCopy(update())) {
            setErrorCode(flash->updatingErrorCode(), flash->updatingErrorDescription());
        } else {
            const ChipUpdateErrorType checkFailed = ChipUpdateErrorType::FirmwareCheckCopyFailed;
            setErrorCode(checkFailed, AbstractChipEntryPoint::getErrorDescription(checkFailed));
            result = TaskResult::UpdatingError;
        }
        Clock::sleepFor(kPauseBeforeEject);
        // A failed eject is only logged; the result from the copy stands.
        if (!ejectWithin(*drive, kEjectLimit))
            Logging::error() << "*** Error - UpdateTask_SCSItoNXPChipBridge::processDrive - the "
                                "bootloader drive "
                                "could not be ejected within "
                             << kEjectLimit.count() << " s";
        // The finishing step also switches the bridge back to normal mode.
        finalizeAsync(result);
    }
};

UpdateTask_SCSItoNXPChipBridge::UpdateTask_SCSItoNXPChipBridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

UpdateTask_SCSItoNXPChipBridge::~UpdateTask_SCSItoNXPChipBridge()
{
    // The worker must end before the record is destroyed.
    waitForWorker();
}

} // namespace Talvo
