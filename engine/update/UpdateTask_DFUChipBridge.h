#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes an STM32 that is attached in USB DFU mode already (chip group 6,
// sub-groups 34 and 35).
class UpdateTask_DFUChipBridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_DFUChipBridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_DFUChipBridge() override;
};

} // namespace Talvo
