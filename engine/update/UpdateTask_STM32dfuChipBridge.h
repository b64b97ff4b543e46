#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes the STM32 that a drive's bridge restarts into USB DFU mode (chip
// group 5, sub-groups 16 and 27) through one bridge driver held for the run.
class UpdateTask_STM32dfuChipBridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_STM32dfuChipBridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_STM32dfuChipBridge() override;
};

} // namespace Talvo
