/*
 * Binds the JMicron chip task to the shared drive-task record, with a factory that accepts only
 * the two JMicron chip sub-groups.
 */
#include "UpdateTask_JmicronChip.h"

#include "DriveTaskData.h"
#include "JMicronChipEntryPoint.h"

namespace Talvo {

namespace {

std::unique_ptr<AbstractChipEntryPoint> makeJMicronDriver(
    ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Any other sub-group gives a null driver, so no update can run.
    if (subGroup != ChipSubGroupType::JMicronChip && subGroup != ChipSubGroupType::JMicronChipWithoutNVRAM)
        return nullptr;
    return std::make_unique<JMicronChipEntryPoint>(subGroup, drive);
}

} // namespace

class UpdateTask_JmicronChip::Data final : public DriveTaskData {
public:
    using DriveTaskData::DriveTaskData;
};

UpdateTask_JmicronChip::UpdateTask_JmicronChip(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(
        std::make_unique<Data>(configuration, update, subGroup, IEntryPoint::AccessMode(3), &makeJMicronDriver))
{
}

UpdateTask_JmicronChip::~UpdateTask_JmicronChip()
{
    // The worker must end before the record is destroyed.
    waitForWorker();
}

} // namespace Talvo
