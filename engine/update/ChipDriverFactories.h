#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"

#include <memory>

namespace Talvo {

class AbstractNXPChipEntryPoint;
class DFUEntryPoint;
class HIDEntryPoint;

using ChipDriverPtr = std::unique_ptr<AbstractChipEntryPoint>;

// One factory per chip group: the family's driver for a sub-group the group serves, none otherwise.
// A driver built here reads its chip in its constructor.
namespace ChipDriverFactories {

ChipDriverPtr asmediaBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);

} // namespace ChipDriverFactories

} // namespace Talvo
