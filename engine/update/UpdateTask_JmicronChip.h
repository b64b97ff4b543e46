#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes a JMicron bridge chip (chip group 7, sub-groups 29 and 30).
class UpdateTask_JmicronChip final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_JmicronChip(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_JmicronChip() override;
};

} // namespace Talvo
