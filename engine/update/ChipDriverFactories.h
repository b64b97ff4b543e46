#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"

#include <memory>

namespace Talvo {

class AbstractNXPChipEntryPoint;
class DFUEntryPoint;
class HIDEntryPoint;
class SCSItoNXPChipBridgeEntryPoint;

using ChipDriverPtr = std::unique_ptr<AbstractChipEntryPoint>;

// The NXP driver of a sub-group on any handle: the HID controller for 17 to 22, the bootloader drive
// for 23, none otherwise.
std::unique_ptr<AbstractNXPChipEntryPoint> makeNXPChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device);

// The driver of the SCSI bridge in front of an NXP, for sub-groups 13, 14 and 24; none otherwise.
std::unique_ptr<SCSItoNXPChipBridgeEntryPoint> makeSCSItoNXPBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& drive);

// One factory per chip group: the family's driver for a sub-group the group serves, none otherwise.
// A driver built here reads its chip in its constructor.
namespace ChipDriverFactories {

ChipDriverPtr asmediaBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr nxpDrive(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr nxpHid(ChipSubGroupType subGroup, const std::shared_ptr<HIDEntryPoint>& device);
ChipDriverPtr scsiToNxpBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr scsiToStm32Bridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr stm32DfuBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr hidDfuBridge(ChipSubGroupType subGroup, const std::shared_ptr<HIDEntryPoint>& device);
ChipDriverPtr dfuChip(ChipSubGroupType subGroup, const std::shared_ptr<DFUEntryPoint>& device);
ChipDriverPtr jmicronToNvme(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
ChipDriverPtr jmicronChip(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);

} // namespace ChipDriverFactories

} // namespace Talvo
