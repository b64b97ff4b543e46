/*
 * Binds the JMicron-to-NVMe bridge task to the shared drive-task record, with a factory that
 * builds a driver only for the JMCXKSSD sub-group.
 */
#include "UpdateTask_JmicronToNVMEbridge.h"

#include "DriveTaskData.h"
#include "JMicronToNVMEChipBridgeEntryPoint.h"

namespace Talvo {

namespace {

std::unique_ptr<AbstractChipEntryPoint> makeNVMEDriver(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Every other sub-group gives a null driver.
    if (subGroup != ChipSubGroupType::JMCXKSSD)
        return nullptr;
    return std::make_unique<JMicronToNVMEChipBridgeEntryPoint>(subGroup, drive);
}

} // namespace

class UpdateTask_JmicronToNVMEbridge::Data final : public DriveTaskData {
public:
    using DriveTaskData::DriveTaskData;
};

UpdateTask_JmicronToNVMEbridge::UpdateTask_JmicronToNVMEbridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(
        std::make_unique<Data>(configuration, update, subGroup, IEntryPoint::AccessMode(3), &makeNVMEDriver))
{
}

UpdateTask_JmicronToNVMEbridge::~UpdateTask_JmicronToNVMEbridge()
{
    // The worker must end before the record is destroyed.
    waitForWorker();
}

} // namespace Talvo
