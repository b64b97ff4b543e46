#pragma once

#include "AbstractDriveEntryPoint.h"
#include "UpdateTaskData.h"

#include <memory>
#include <vector>

namespace Talvo {

using DriveHandles = std::vector<std::shared_ptr<AbstractDriveEntryPoint>>;

// The connected drives of each identity in turn, concatenated in that order; no de-duplication.
DriveHandles connectedDrivesOf(const std::vector<VidPidType>& identities, IEntryPoint::AccessMode access);

// The record of the tasks that flash the chip of a drive as they find it: one search, then the family's
// driver, built under status 3 on the first drive of the search.
class DriveTaskData : public UpdateTaskData {
public:
    // The family's driver for a sub-group on a drive; none for a sub-group the family does not serve.
    using DriverFactory = std::unique_ptr<AbstractChipEntryPoint> (*)(
        ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);

    DriveTaskData(std::vector<VidPidType> configuration, nlohmann::json update, ChipSubGroupType subGroup,
        IEntryPoint::AccessMode searchAccess, DriverFactory makeDriver);

    DriveHandles collectNewState() const;

protected:
    void runSteps() override;
    // Device step: the first drive of the search, null when there is none.
    virtual std::shared_ptr<AbstractDriveEntryPoint> findDrive();
    // Update step; the driver, and with it the hold on the drive, goes after the finishing step.
    void processDrive(const std::shared_ptr<AbstractDriveEntryPoint>& drive);

private:
    IEntryPoint::AccessMode m_searchAccess;
    DriverFactory m_makeDriver;
};

} // namespace Talvo
