/*
 * Finds a connected drive by the task's identities and flashes it with the driver its family
 * builds. runSteps searches once under the searching status and takes the first drive found. Under
 * the updating status it then builds the driver and passes the result of updateThrough to
 * finalizeAsync.
 */
#include "DriveTaskData.h"

#include "DeviceDiscovery.h"

#include <utility>

namespace Talvo {

DriveHandles connectedDrivesOf(const std::vector<VidPidType>& identities, IEntryPoint::AccessMode access)
{
    DriveHandles drives;
    for (const VidPidType& identity : identities) {
        // The search order is the order of `identities`, so the first handle belongs to the
        // earliest identity that has any drive connected.
        DriveHandles found
            = DeviceDiscovery::getConnectedDrives(identity.vid, identity.pid, access, IEntryPoint::ShareMode(1));
        drives.insert(drives.end(), found.begin(), found.end());
    }
    return drives;
}

DriveTaskData::DriveTaskData(std::vector<VidPidType> configuration, nlohmann::json update, ChipSubGroupType subGroup,
    IEntryPoint::AccessMode searchAccess, DriverFactory makeDriver)
    : UpdateTaskData(std::move(configuration), std::move(update), subGroup)
    , m_searchAccess(searchAccess)
    , m_makeDriver(makeDriver)
{
}

DriveHandles DriveTaskData::collectNewState() const
{
    return connectedDrivesOf(configuration(), m_searchAccess);
}

void DriveTaskData::runSteps()
{
    // These are two different failures: no drive at all ends as UpdatingError, while a drive whose
    // sub-group gets no driver ends as OtherError.
    if (const std::shared_ptr<AbstractDriveEntryPoint> drive = findDrive())
        processDrive(drive);
    else
        finalizeAsync(TaskResult::UpdatingError);
}

std::shared_ptr<AbstractDriveEntryPoint> DriveTaskData::findDrive()
{
    setStatus(TaskStatus::SearchingDevice);
    const DriveHandles drives = collectNewState();
    return drives.empty() ? nullptr : drives.front();
}

void DriveTaskData::processDrive(const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    setStatus(TaskStatus::Updating);
    const std::unique_ptr<AbstractChipEntryPoint> driver = m_makeDriver(subGroup(), drive);
    finalizeAsync(driver ? updateThrough(*driver) : TaskResult::OtherError);
}

} // namespace Talvo
