#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Updates the NXP behind a drive's SCSI bridge (chip group 3, sub-groups 13, 14
// and 24): the bridge named by "Specific" restarts the NXP into its
// mass-storage bootloader, the bootloader drive of the configuration list takes
// the image, is checked and ejected, and the bridge returns the NXP to normal.
class UpdateTask_SCSItoNXPChipBridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_SCSItoNXPChipBridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_SCSItoNXPChipBridge() override;
};

} // namespace Talvo
