#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes the STM32 of a HID device through USB DFU (chip group 6, sub-groups
// 31, 32, 33, and 36 for the hub-control device it falls back to) through one
// bridge driver held for the run.
class UpdateTask_HIDdfuChipBridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_HIDdfuChipBridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_HIDdfuChipBridge() override;
};

} // namespace Talvo
