/*
 * Maps a chip sub-group to the driver of the family that serves it. Each factory takes the kind of
 * handle its family needs and returns null when the sub-group is not in its list. Lists are
 * matched on the enum's integer value. Sub-groups 13 and 14 appear in the ASMedia and SCSI-to-NXP
 * lists, 15 in the ASMedia and SCSI-to-STM32 lists, and 16 in the ASMedia and STM32 DFU lists, so
 * the driver built for those depends on which factory is called.
 */
#include "ChipDriverFactories.h"

#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"
#include "dfu/DFUEntryPoint.h"
#include "DfuChipEntryPoint.h"
#include "hid/HIDEntryPoint.h"
#include "HIDdfuChipBridgeEntryPoint.h"
#include "JMicronChipEntryPoint.h"
#include "JMicronToNVMEChipBridgeEntryPoint.h"
#include "NXP_FlashDrive_ChipEntryPoint.h"
#include "NXP_HID_ChipEntryPoint.h"
#include "SCSItoNXPChipBridgeEntryPoint.h"
#include "SCSItoSTM32ChipBridgeEntryPoint.h"
#include "STM32dfuChipBridgeEntryPoint.h"

#include <algorithm>
#include <initializer_list>

namespace Talvo {

namespace {

bool servedBy(ChipSubGroupType subGroup, std::initializer_list<int> served)
{
    // A linear search over the given values.
    return std::find(served.begin(), served.end(), static_cast<int>(subGroup)) != served.end();
}

// A family's driver, built from the sub-group and the handle, for the sub-groups it serves.
template <class Driver, class Handle>
ChipDriverPtr makeIfServed(
    ChipSubGroupType subGroup, const std::shared_ptr<Handle>& device, std::initializer_list<int> served)
{
    if (!servedBy(subGroup, served))
        return nullptr;
    // Every driver built here takes the sub-group together with the handle.
    return std::make_unique<Driver>(subGroup, device);
}

} // namespace

std::unique_ptr<AbstractNXPChipEntryPoint> makeNXPChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device)
{
    // Sub-groups 17 to 22 get the HID driver, which is given the handle only, not the sub-group.
    if (servedBy(subGroup, { 17, 18, 19, 20, 21, 22 }))
        return std::make_unique<NXP_HID_ChipEntryPoint>(device);
    // Apart from the listed values, only NXP_FlashDrive matches, compared by name; anything else
    // yields null.
    if (subGroup == ChipSubGroupType::NXP_FlashDrive)
        return std::make_unique<NXP_FlashDrive_ChipEntryPoint>(device);
    return nullptr;
}

std::unique_ptr<SCSItoNXPChipBridgeEntryPoint> makeSCSItoNXPBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& drive)
{
    if (!servedBy(subGroup, { 13, 14, 24 }))
        return nullptr;
    // Null for every sub-group other than 13, 14 and 24.
    return std::make_unique<SCSItoNXPChipBridgeEntryPoint>(subGroup, drive);
}

namespace ChipDriverFactories {

ChipDriverPtr asmediaBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // The ASMedia bridge serves sub-groups 1 to 16.
    return makeIfServed<AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(
        subGroup, drive, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
}

ChipDriverPtr nxpDrive(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Both NXP factories share makeNXPChipEntryPoint, so the sub-group alone chooses the HID or
    // the flash-drive driver, whichever kind of handle is passed.
    return makeNXPChipEntryPoint(subGroup, drive);
}

ChipDriverPtr nxpHid(ChipSubGroupType subGroup, const std::shared_ptr<HIDEntryPoint>& device)
{
    return makeNXPChipEntryPoint(subGroup, device);
}

ChipDriverPtr scsiToNxpBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    return makeSCSItoNXPBridgeEntryPoint(subGroup, drive);
}

ChipDriverPtr scsiToStm32Bridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Sub-group 15 is also in the ASMedia list, so the caller's choice of factory decides its
    // driver.
    return makeIfServed<SCSItoSTM32ChipBridgeEntryPoint>(subGroup, drive, { 15, 25, 26 });
}

ChipDriverPtr stm32DfuBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Sub-group 16 is also in the ASMedia list.
    return makeIfServed<STM32dfuChipBridgeEntryPoint>(subGroup, drive, { 16, 27 });
}

ChipDriverPtr hidDfuBridge(ChipSubGroupType subGroup, const std::shared_ptr<HIDEntryPoint>& device)
{
    // Sub-groups 34 and 35 go to dfuChip instead, which takes a DFU handle rather than an HID one.
    return makeIfServed<HIDdfuChipBridgeEntryPoint>(subGroup, device, { 31, 32, 33, 36 });
}

ChipDriverPtr dfuChip(ChipSubGroupType subGroup, const std::shared_ptr<DFUEntryPoint>& device)
{
    return makeIfServed<DfuChipEntryPoint>(subGroup, device, { 34, 35 });
}

ChipDriverPtr jmicronToNvme(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    return makeIfServed<JMicronToNVMEChipBridgeEntryPoint>(subGroup, drive, { 28 });
}

ChipDriverPtr jmicronChip(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    // Sub-group 28 goes to the NVMe bridge above; this factory serves only 29 and 30.
    return makeIfServed<JMicronChipEntryPoint>(subGroup, drive, { 29, 30 });
}

} // namespace ChipDriverFactories

} // namespace Talvo
