/*
 * Binds the ASMedia bridge task to the shared drive-task record, with a factory that builds an
 * ASMedia driver for the task's sub-group.
 */
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"

#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "DriveTaskData.h"

namespace Talvo {

namespace {

std::unique_ptr<AbstractChipEntryPoint> makeASMediaDriver(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    const auto value = static_cast<int>(subGroup);
    // Accepts the whole numeric span from ASMRecovery to ASMQuorrin, so this test depends on the
    // enumerators' order. Any value outside it gives a null driver.
    if (value < static_cast<int>(ChipSubGroupType::ASMRecovery)
        || value > static_cast<int>(ChipSubGroupType::ASMQuorrin))
        return nullptr;
    return std::make_unique<AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(subGroup, drive);
}

} // namespace

class UpdateTask_ASMediaUSBtoSATAbridge::Data final : public DriveTaskData {
public:
    using DriveTaskData::DriveTaskData;
};

UpdateTask_ASMediaUSBtoSATAbridge::UpdateTask_ASMediaUSBtoSATAbridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(
        std::make_unique<Data>(configuration, update, subGroup, IEntryPoint::AccessMode(3), &makeASMediaDriver))
{
}

UpdateTask_ASMediaUSBtoSATAbridge::~UpdateTask_ASMediaUSBtoSATAbridge()
{
    // The worker must end before the record and its callbacks are torn down.
    waitForWorker();
}

} // namespace Talvo
