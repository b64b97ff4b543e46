#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes the STM32 behind a drive's SCSI bridge (chip group 4, sub-groups 15,
// 25 and 26) through one bridge driver held for the run: switch, wait for the
// drive to come back, write, switch back.
class UpdateTask_SCSItoSTM32ChipBridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_SCSItoSTM32ChipBridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_SCSItoSTM32ChipBridge() override;
};

} // namespace Talvo
