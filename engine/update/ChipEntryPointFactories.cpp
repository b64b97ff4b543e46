/*
 * Picks the NXP-side driver for a sub-group. Each switch covers only the sub-groups it lists, and
 * every other sub-group returns null, so a caller can test the result to see whether the sub-group
 * belongs to that kind of driver.
 */
#include "ChipEntryPointFactories.h"

#include "NXP_FlashDrive_ChipEntryPoint.h"
#include "NXP_HID_ChipEntryPoint.h"

namespace Talvo {

std::unique_ptr<AbstractNXPChipEntryPoint> makeNXPChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device)
{
    switch (subGroup) {
    case ChipSubGroupType::NXP_PaironDock:
    case ChipSubGroupType::NXP_GrelmRAIDPro:
    case ChipSubGroupType::NXP_Wexamb:
    case ChipSubGroupType::NXP_GrelmShuttle:
    case ChipSubGroupType::NXP_Stoven:
    case ChipSubGroupType::NXP_PirelkHDD:
        // The six HID sub-groups share one driver class; the class does not receive the sub-group.
        return std::make_unique<NXP_HID_ChipEntryPoint>(device);
    case ChipSubGroupType::NXP_FlashDrive:
        return std::make_unique<NXP_FlashDrive_ChipEntryPoint>(device);
    default:
        return nullptr;
    }
}

std::unique_ptr<SCSItoNXPChipBridgeEntryPoint> makeSCSItoNXPBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& drive)
{
    switch (subGroup) {
    case ChipSubGroupType::Quib:
    case ChipSubGroupType::Quib_NewChipSet:
    case ChipSubGroupType::NXP_ASMediaBridgeQuib:
        // Unlike the NXP drivers, the bridge driver is told which of its three sub-groups it
        // serves.
        return std::make_unique<SCSItoNXPChipBridgeEntryPoint>(subGroup, drive);
    default:
        return nullptr;
    }
}

} // namespace Talvo
