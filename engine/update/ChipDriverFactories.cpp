#include "ChipDriverFactories.h"

#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"

#include <algorithm>
#include <initializer_list>

namespace Talvo {

namespace {

bool servedBy(ChipSubGroupType subGroup, int first, int last)
{
    const auto value = static_cast<int>(subGroup);
    return value >= first && value <= last;
}

} // namespace

namespace ChipDriverFactories {

ChipDriverPtr asmediaBridge(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive)
{
    if (!servedBy(subGroup, 1, 16))
        return nullptr;
    return std::make_unique<AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(subGroup, drive);
}

} // namespace ChipDriverFactories

} // namespace Talvo
