#include "UpdateTask_ASMediaUSBtoSATAbridge.h"

#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "DriveTaskData.h"

namespace Talvo {

class UpdateTask_ASMediaUSBtoSATAbridge::Data final : public DriveTaskData {
public:
    Data(const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
        : DriveTaskData(configuration, update, subGroup, IEntryPoint::AccessMode(3))
    {
    }

private:
    std::unique_ptr<AbstractChipEntryPoint> makeDriver(
        const std::shared_ptr<AbstractDriveEntryPoint>& drive) const override
    {
        const auto value = static_cast<int>(subGroup());
        if (value < static_cast<int>(ChipSubGroupType::ASMRecovery)
            || value > static_cast<int>(ChipSubGroupType::ASMQuorrin))
            return nullptr;
        return std::make_unique<AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(subGroup(), drive);
    }
};

UpdateTask_ASMediaUSBtoSATAbridge::UpdateTask_ASMediaUSBtoSATAbridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

} // namespace Talvo
