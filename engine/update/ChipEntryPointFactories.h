#pragma once

#include "AbstractNXPChipEntryPoint.h"
#include "IEntryPoint.h"
#include "SCSItoNXPChipBridgeEntryPoint.h"

#include <memory>

namespace Talvo {

// The NXP driver of a sub-group on any device handle: 17 to 22 an NXP seen as a
// HID device, 23 an NXP in its mass-storage bootloader; none for any other
// sub-group.
std::unique_ptr<AbstractNXPChipEntryPoint> makeNXPChipEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& device);

// The driver of the SCSI bridge in front of an NXP, for sub-groups 13, 14 and
// 24; none otherwise.
std::unique_ptr<SCSItoNXPChipBridgeEntryPoint> makeSCSItoNXPBridgeEntryPoint(
    ChipSubGroupType subGroup, const std::shared_ptr<IEntryPoint>& drive);

} // namespace Talvo
