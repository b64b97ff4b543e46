/*
 * Binds the NXP task to the shared drive-task record. Its factory defers to makeNXPChipEntryPoint,
 * and its drive search records an error code when no bootloader drive is found.
 */
#include "UpdateTask_NXP.h"

#include "AbstractNXPChipEntryPoint.h"
#include "ChipDriverFactories.h"
#include "DriveTaskData.h"

namespace Talvo {

namespace {

std::unique_ptr<AbstractChipEntryPoint> makeNXPDriver(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    return makeNXPChipEntryPoint(subGroup, drive);
}

} // namespace

class UpdateTask_NXP::Data final : public DriveTaskData {
public:
    using DriveTaskData::DriveTaskData;

private:
    // An NXP is written only through its bootloader drive; without one the user
    // has not pressed the update button.
    std::shared_ptr<AbstractDriveEntryPoint> findDrive() override
    {
        // The base search does the finding; this override only adds the error code when it comes
        // back empty.
        std::shared_ptr<AbstractDriveEntryPoint> drive = DriveTaskData::findDrive();
        if (!drive) {
            const ChipUpdateErrorType notPressed = ChipUpdateErrorType::NxpUpdateButtonNotPressed;
            // The code and text are stored, and the error-code callback fires, before the null
            // drive is returned to the calling step.
            setErrorCode(notPressed, AbstractChipEntryPoint::getErrorDescription(notPressed));
        }
        return drive;
    }
};

UpdateTask_NXP::UpdateTask_NXP(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(
        std::make_unique<Data>(configuration, update, subGroup, IEntryPoint::AccessMode(0), &makeNXPDriver))
{
}

UpdateTask_NXP::~UpdateTask_NXP()
{
    // The worker must end before the record is destroyed.
    waitForWorker();
}

} // namespace Talvo
