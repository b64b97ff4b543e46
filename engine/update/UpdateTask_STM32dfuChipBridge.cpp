/*
 * Sets up the STM32 DFU update. Data holds one bridge driver, opened on the configuration's
 * connected drives with access mode 0. It accepts only sub-groups 16 and 27, and it does not
 * override afterSwitch.
 */
#include "UpdateTask_STM32dfuChipBridge.h"

#include "DriveTaskData.h"
#include "HeldBridgeTaskData.h"
#include "STM32dfuChipBridgeEntryPoint.h"

namespace Talvo {

class UpdateTask_STM32dfuChipBridge::Data final : public HeldBridgeTaskData<STM32dfuChipBridgeEntryPoint> {
public:
    using HeldBridgeTaskData::HeldBridgeTaskData;

    DriveHandles collectNewState() const { return connectedDrivesOf(configuration(), IEntryPoint::AccessMode(0)); }

private:
    // The driver's switch ends with its own pause, and its update looks for the
    // STM32 in DFU mode.
    bool makeChipEntryPoint() override { return holdDriverOn(collectNewState()); }

    bool accepts(ChipSubGroupType subGroup) const override
    {
        return subGroup == ChipSubGroupType::ASMQuorrin || subGroup == ChipSubGroupType::STM32dfuASMQuorrin;
    }
};

UpdateTask_STM32dfuChipBridge::UpdateTask_STM32dfuChipBridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

UpdateTask_STM32dfuChipBridge::~UpdateTask_STM32dfuChipBridge()
{
    // Running in the derived destructor, the wait ends the worker before UpdateTaskFront's own
    // destructor begins.
    waitForWorker();
}

} // namespace Talvo
